// child.cpp: spawning wordfind under test and moving bytes to and from it.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

[[noreturn]] void fail(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<std::string> wrapper()
{
	std::vector<std::string> words;
	if (const char *w = std::getenv("WORDFIND_WRAPPER")) {
		std::istringstream in(w);
		for (std::string word; in >> word;)
			words.push_back(word);
	}
	return words;
}

// In the child, after fork: puts fd at target with close-on-exec off.
void moveTo(int fd, int target)
{
	if (fd == target) {
		if (fcntl(fd, F_SETFD, 0) == -1)
			_exit(126);
	} else if (dup2(fd, target) == -1) {
		_exit(126);
	}
}

void openTo(const std::string &path, int flags, int target)
{
	const int fd = open(path.c_str(), flags | O_CLOEXEC);
	if (fd == -1)
		_exit(126);
	moveTo(fd, target);
}

void closeFd(int &fd)
{
	if (fd != -1)
		close(fd);
	fd = -1;
}

} // namespace

bool wrapped() { return !wrapper().empty(); }

std::chrono::milliseconds patience()
{
	return std::chrono::seconds(wrapped() ? 120 : 20);
}

Child::Child(const Launch &setup)
{
	// A child that stops reading must not kill the test.
	std::signal(SIGPIPE, SIG_IGN);

	std::vector<std::string> argv = wrapper();
	argv.emplace_back(WORDFIND_PROGRAM);
	argv.insert(argv.end(), setup.args.begin(), setup.args.end());
	std::vector<char *> cargv;
	for (std::string &a : argv)
		cargv.push_back(a.data());
	cargv.push_back(nullptr);

	std::vector<std::string> env;
	for (char **e = environ; *e != nullptr; ++e)
		env.emplace_back(*e);
	env.insert(env.end(), setup.env.begin(), setup.env.end());
	std::vector<char *> cenv;
	for (std::string &e : env)
		cenv.push_back(e.data());
	cenv.push_back(nullptr);

	int inPipe[2] = {-1, -1};
	int outPipe[2] = {-1, -1};
	int errPipe[2] = {-1, -1};
	int master = -1;
	std::string slave;
	if (setup.in == Stream::Terminal || setup.out == Stream::Terminal) {
		if (setup.in != Stream::Terminal || setup.out != Stream::Terminal)
			throw std::invalid_argument("a terminal is both input and output");
		master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (master == -1 || grantpt(master) == -1 || unlockpt(master) == -1)
			fail("posix_openpt");
		slave = ptsname(master);
	}
	if (setup.in == Stream::Pipe && pipe2(inPipe, O_CLOEXEC) == -1)
		fail("pipe2");
	if (setup.out == Stream::Pipe && pipe2(outPipe, O_CLOEXEC) == -1)
		fail("pipe2");
	if (pipe2(errPipe, O_CLOEXEC) == -1)
		fail("pipe2");

	pid_ = fork();
	if (pid_ == -1)
		fail("fork");
	if (pid_ == 0) {
		std::signal(SIGPIPE, setup.ignoreSigpipe ? SIG_IGN : SIG_DFL);
		if (setup.addressSpace != RLIM_INFINITY) {
			const rlimit limit{setup.addressSpace, setup.addressSpace};
			if (setrlimit(RLIMIT_AS, &limit) == -1)
				_exit(126);
		}
		moveTo(errPipe[1], 2);
		if (master != -1) {
			// A session of its own, with the terminal as its controlling
			// terminal, so that ^C and ^D mean what they mean to a shell.
			if (setsid() == -1)
				_exit(126);
			const int fd = open(slave.c_str(), O_RDWR | O_CLOEXEC);
			if (fd == -1 || ioctl(fd, TIOCSCTTY, 0) == -1)
				_exit(126);
			moveTo(fd, 0);
			moveTo(fd, 1);
		}
		switch (setup.in) {
		case Stream::Pipe: moveTo(inPipe[0], 0); break;
		case Stream::Closed: close(0); break;
		case Stream::Path: openTo(setup.inPath, O_RDONLY, 0); break;
		case Stream::Terminal: break;
		}
		switch (setup.out) {
		case Stream::Pipe: moveTo(outPipe[1], 1); break;
		case Stream::Closed: close(1); break;
		case Stream::Path: openTo(setup.outPath, O_WRONLY, 1); break;
		case Stream::Terminal: break;
		}
		execve(cargv[0], cargv.data(), cenv.data());
		_exit(127);
	}

	closeFd(inPipe[0]);
	closeFd(outPipe[1]);
	closeFd(errPipe[1]);
	in_ = inPipe[1];
	out_ = outPipe[0];
	err_ = errPipe[0];
	if (master != -1) {
		out_ = master;
		in_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
	}
}

Child::~Child()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	closeFd(in_);
	closeFd(out_);
	closeFd(err_);
}

void Child::pump(const std::string &input, bool endless, size_t n, bool drain)
{
	const auto deadline = std::chrono::steady_clock::now() + patience();
	size_t sent = 0;
	char buf[65536];

	for (;;) {
		const bool writing = in_ != -1 && !input.empty() &&
		                     (endless || sent < input.size());
		const bool done = drain ? out_ == -1 && err_ == -1
		                        : !writing && (result_.out.size() >= n ||
		                                       out_ == -1);
		if (done)
			return;

		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			result_.timedOut = true;
			return;
		}

		pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0},
		                 {writing ? in_ : -1, POLLOUT, 0}};
		if (poll(fds, 3, static_cast<int>(left.count())) == -1) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}

		int *const fd[2] = {&out_, &err_};
		std::string *const to[2] = {&result_.out, &result_.err};
		for (int i = 0; i < 2; ++i) {
			if (fds[i].revents == 0)
				continue;
			const ssize_t got = read(*fd[i], buf, sizeof buf);
			if (got > 0)
				to[i]->append(buf, static_cast<size_t>(got));
			else if (got == 0 || errno != EINTR) // a terminal ends with EIO
				closeFd(*fd[i]);
		}
		if (fds[2].revents != 0) {
			const size_t at = sent % input.size();
			const ssize_t put = write(in_, input.data() + at, input.size() - at);
			if (put > 0)
				sent += static_cast<size_t>(put);
			else if (errno != EINTR && errno != EAGAIN)
				closeFd(in_); // the child has closed its input
		}
	}
}

void Child::closeOutput() { closeFd(out_); }

void Child::send(const std::string &bytes) { pump(bytes, false, 0, false); }

const std::string &Child::readOutput(size_t n)
{
	pump({}, false, n, false);
	return result_.out;
}

Result Child::finish(const std::string &input, bool endless)
{
	if (endless) {
		pump(input, true, 0, true);
	} else {
		pump(input, false, 0, false);
		if (in_ != -1 && isatty(in_) == 0)
			closeFd(in_);
		if (!result_.timedOut)
			pump({}, false, 0, true);
	}

	const auto deadline = std::chrono::steady_clock::now() + patience();
	int status = 0;
	pid_t got = 0;
	while (!result_.timedOut && (got = waitpid(pid_, &status, WNOHANG)) == 0) {
		if (std::chrono::steady_clock::now() > deadline)
			result_.timedOut = true;
		else
			usleep(1000);
	}
	if (result_.timedOut) {
		kill(pid_, SIGKILL);
		waitpid(pid_, &status, 0);
	}
	pid_ = -1;
	result_.status = status;
	return result_;
}
