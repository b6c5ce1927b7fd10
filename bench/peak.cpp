// peak.cpp: runs a program and writes, to a file, the peak resident memory
// of that program alone in KiB and the processor time it took in seconds:
//
//	peak FILE PROGRAM [ARG...]
//
// A child's peak starts at the resident size of the process it was forked
// from, so the benchmark starts programs through this small launcher rather
// than from the interpreter that drives it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
	if (argc < 3) {
		(void)std::fputs("usage: peak FILE PROGRAM [ARG...]\n", stderr);
		return 2;
	}
	const pid_t pid = fork();
	if (pid == -1) {
		std::perror("peak: fork");
		return 2;
	}
	if (pid == 0) {
		execvp(argv[2], argv + 2);
		std::perror("peak: exec");
		_exit(127);
	}

	int status = 0;
	rusage usage{};
	if (wait4(pid, &status, 0, &usage) == -1) {
		std::perror("peak: wait4");
		return 2;
	}
	const auto seconds = [](const timeval &t) {
		return static_cast<double>(t.tv_sec) +
		       static_cast<double>(t.tv_usec) / 1e6;
	};
	FILE *out = std::fopen(argv[1], "w");
	if (out == nullptr) {
		std::perror(argv[1]);
		return 2;
	}
	const bool written = std::fprintf(out, "%ld %.6f\n", usage.ru_maxrss,
	                                  seconds(usage.ru_utime) +
	                                      seconds(usage.ru_stime)) >= 0;
	if (std::fclose(out) != 0 || !written) {
		std::perror(argv[1]);
		return 2;
	}
	if (WIFSIGNALED(status)) {
		(void)std::signal(WTERMSIG(status), SIG_DFL);
		(void)std::raise(WTERMSIG(status));
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
