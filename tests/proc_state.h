// proc_state.h: the run state of a process or thread, as /proc gives it.
#ifndef WORDFIND_TESTS_PROC_STATE_H
#define WORDFIND_TESTS_PROC_STATE_H

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// The state letter of the stat file at path (/proc/PID/stat, or
// /proc/PID/task/TID/stat for a thread): R running, S asleep in a call
// that waits, T stopped, Z ended, and so on; '?' if it cannot be read. It
// follows the command's name, which is in parentheses and may hold any
// byte.
inline char procState(const std::string &path)
{
	std::ifstream in(path);
	std::string stat;
	std::getline(in, stat);
	const size_t end = stat.rfind(')');
	return end == std::string::npos || end + 2 >= stat.size()
	           ? '?'
	           : stat[end + 2];
}

// Looks at the state in the stat file at path every millisecond until
// ready(state) holds (true), or until the process has ended or cannot be
// seen, or patience has run out (false).
template <typename Ready>
bool awaitProcState(const std::string &path, std::chrono::milliseconds patience,
                    Ready ready)
{
	const auto deadline = std::chrono::steady_clock::now() + patience;
	while (std::chrono::steady_clock::now() < deadline) {
		const char s = procState(path);
		if (s == 'Z' || s == '?')
			return false;
		if (ready(s))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

#endif
