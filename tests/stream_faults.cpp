// stream_faults.cpp: preloaded into the program under test, makes its
// standard streams fail in ways that no device at hand does, as
// WORDFIND_FAULT says:
//   close              close(2) closes standard output, then reports EIO,
//                      as a network file system may when it writes the
//                      file back only then;
//   write-nothing      write(2) to standard output returns 0 without an
//                      error, writing nothing;
//   read-eintr         the first read(2) of standard input, or write(2)
//   write-eintr        to standard output, fails with EINTR, as under a
//                      signal handler installed without SA_RESTART;
//   read-poll-eintr    that first call fails with EAGAIN instead, as on a
//   write-poll-eintr   non-blocking descriptor that is not ready, and the
//                      first poll(2) of the stream fails with EINTR, as it
//                      does under any handler;
//   read-poll-enomem   likewise, but that poll(2) fails with ENOMEM.
//   write-poll-enomem
// With WORDFIND_FAULTS_MADE naming a file, it appends there a line for
// each fault made, such as "read EAGAIN".
// With WORDFIND_WRITES naming a file, it also records there each write(2)
// to standard output as the decimal count of bytes it wrote, a line feed,
// and those bytes.
// Whatever the fault, a poll(2) of a standard stream for reading or writing
// must wait, with no timeout: one with a timeout ends the program with
// status 123 and a line on standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

bool fault(const char *name)
{
	const char *f = std::getenv("WORDFIND_FAULT");
	return f != nullptr && std::strcmp(f, name) == 0;
}

template <typename Call>
Call real(const char *name)
{
	return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

using Write = ssize_t (*)(int, const void *, size_t);

Write realWrite()
{
	static const auto next = real<Write>("write");
	return next;
}

// Appends bytes to the file that the variable var names, if it is set. A
// record that cannot be made ends the program with status 124, so that
// the test cannot take a lost one for a call never made.
void append(const char *var, const std::string &bytes)
{
	const char *path = std::getenv(var);
	if (path == nullptr)
		return;
	const int fd =
	    open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (fd == -1 || realWrite()(fd, bytes.data(), bytes.size()) !=
	                    static_cast<ssize_t>(bytes.size()))
		_exit(124);
	(void)close(fd);
}

// Appends the record of a write that put n bytes of buf. The program
// sees the write's own result.
void record(const void *buf, ssize_t n)
{
	if (n <= 0)
		return;
	std::string line = std::to_string(n) + "\n";
	line.append(static_cast<const char *>(buf), static_cast<size_t>(n));
	append("WORDFIND_WRITES", line);
}

// A fault of the first read(2) or write(2) of a stream, and of the first
// poll(2) of it, if pollError is not 0.
struct Fault {
	const char *name;
	int fd;
	const char *call;
	int callError;
	int pollError;
};

const Fault faults[] = {
    {"read-eintr", STDIN_FILENO, "read", EINTR, 0},
    {"write-eintr", STDOUT_FILENO, "write", EINTR, 0},
    {"read-poll-eintr", STDIN_FILENO, "read", EAGAIN, EINTR},
    {"write-poll-eintr", STDOUT_FILENO, "write", EAGAIN, EINTR},
    {"read-poll-enomem", STDIN_FILENO, "read", EAGAIN, ENOMEM},
    {"write-poll-enomem", STDOUT_FILENO, "write", EAGAIN, ENOMEM},
};

const Fault *chosen()
{
	const Fault *f =
	    std::find_if(std::begin(faults), std::end(faults),
	                 [](const Fault &c) { return fault(c.name); });
	return f != std::end(faults) ? f : nullptr;
}

const Fault *const chosenFault = chosen();

// Notes the fault made in a call, and sets errno to err.
void made(const char *call, int err)
{
	append("WORDFIND_FAULTS_MADE",
	       std::string(call) + " " + strerrorname_np(err) + "\n");
	errno = err;
}

// Whether to fail this read(2) or write(2) of fd, once.
bool failCall(int fd)
{
	static bool done = false;
	const Fault *f = chosenFault;
	if (f == nullptr || done || fd != f->fd)
		return false;
	done = true;
	made(f->call, f->callError);
	return true;
}

// Whether to fail this poll(2) of fds, once; first ends the program if it
// polls a standard stream with a timeout.
bool failPoll(const pollfd *fds, nfds_t n, int timeout)
{
	static bool done = false;
	const Fault *f = chosenFault;
	bool fail = false;
	for (nfds_t i = 0; i < n; ++i) {
		const pollfd &p = fds[i];
		if (p.fd < 0 || p.fd > STDERR_FILENO)
			continue;
		if ((p.events & (POLLIN | POLLOUT)) != 0 && timeout != -1) {
			const std::string line =
			    "stream_faults: poll(2) of fd " +
			    std::to_string(p.fd) + " with a timeout of " +
			    std::to_string(timeout) + " ms\n";
			(void)realWrite()(STDERR_FILENO, line.data(),
			                  line.size());
			_exit(123);
		}
		fail = fail ||
		       (f != nullptr && f->pollError != 0 && p.fd == f->fd);
	}
	if (!fail || done)
		return false;
	done = true;
	made("poll", f->pollError);
	return true;
}

} // namespace

extern "C" int close(int fd)
{
	static const auto next = real<int (*)(int)>("close");
	const int r = next(fd);
	if (r == 0 && fd == STDOUT_FILENO && fault("close")) {
		errno = EIO;
		return -1;
	}
	return r;
}

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
	if (fd != STDOUT_FILENO)
		return realWrite()(fd, buf, n);
	if (fault("write-nothing"))
		return 0;
	if (failCall(fd))
		return -1;
	const ssize_t put = realWrite()(fd, buf, n);
	const int err = errno;
	record(buf, put);
	errno = err;
	return put;
}

extern "C" ssize_t read(int fd, void *buf, size_t nbytes)
{
	static const auto next = real<ssize_t (*)(int, void *, size_t)>("read");
	return failCall(fd) ? -1 : next(fd, buf, nbytes);
}

extern "C" int poll(pollfd *fds, nfds_t nfds, int timeout)
{
	static const auto next = real<int (*)(pollfd *, nfds_t, int)>("poll");
	return failPoll(fds, nfds, timeout) ? -1 : next(fds, nfds, timeout);
}
