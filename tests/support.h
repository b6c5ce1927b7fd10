// support.h: what the test programs share: descriptors, temporary files,
// the time that any wait is allowed, and a process's run state from /proc.
#ifndef WORDFIND_TESTS_SUPPORT_H
#define WORDFIND_TESTS_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Closes fd unless it is -1, and sets it to -1.
inline void closeFd(int &fd)
{
	if (fd != -1)
		(void)close(fd);
	fd = -1;
}

// Sets O_NONBLOCK on the open file description behind fd; false, with
// errno set, if that fails. Safe between fork and exec.
inline bool setNonblocking(int fd)
{
	const int flags = fcntl(fd, F_GETFL);
	return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

// Waits until fd is ready for events (or has hung up or failed, which the
// next call on it reports), retrying poll(2) when a signal interrupts it:
// true then, false if deadline comes first or poll(2) fails.
bool awaitReady(int fd, short events,
                std::chrono::steady_clock::time_point deadline);

// Writes chunk to fd, which is non-blocking, until a write fails with
// EAGAIN; returns what it wrote. Throws std::runtime_error for any other
// failure.
std::string fill(int fd, const std::string &chunk);

// A file of the test's own in TMPDIR (or /tmp), holding contents at first,
// open at fd() and removed when it goes.
class TempFile {
public:
	explicit TempFile(const std::string &contents = {});
	~TempFile();
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;

	[[nodiscard]] const std::string &path() const { return path_; }
	[[nodiscard]] int fd() const { return fd_; }

	// What the file holds now, whoever wrote it.
	[[nodiscard]] std::string contents() const;

private:
	std::string path_;
	int fd_ = -1;
};

// The words of WORDFIND_WRAPPER, a command such as valgrind and its
// options that the program under test runs under; none if it is unset.
std::vector<std::string> wrapper();

// Time allowed for anything a test waits for: 20 s, or 120 s for a
// program run under a wrapper, which may make it many times slower.
std::chrono::milliseconds patience();

// Why a case that watches a process's state cannot run here.
inline constexpr const char *procMissing =
    "needs /proc to watch the process under test, and /proc is not mounted";

// Whether /proc is mounted and shows this process.
bool procMounted();

// The state letter of the stat file at path (/proc/PID/stat, or
// /proc/PID/task/TID/stat for a thread): R running, S asleep in a call
// that waits, T stopped, Z ended, and so on; '?' if it cannot be read,
// as once the process has been waited for. Throws std::runtime_error,
// with procMissing, if /proc is not mounted.
char procState(const std::string &path);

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
