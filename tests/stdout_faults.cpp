// stdout_faults.cpp: preloaded into the program under test, makes its
// standard output fail in ways that no device at hand does, as
// WORDFIND_FAULT says:
//   close          close(2) closes it, then reports EIO, as a network file
//                  system may when it writes the file back only then;
//   write-nothing  write(2) returns 0 without an error, writing nothing.
// With WORDFIND_WRITES naming a file, it also records there each write(2)
// to standard output as the decimal count of bytes it wrote, a line feed,
// and those bytes.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Appends the record of a write that put n bytes of buf. The program
// sees the write's own result; a record that cannot be made ends it with
// status 124, so that the test cannot take a lost one for a write never
// made.
void record(const void *buf, ssize_t n)
{
	static const char *const path = std::getenv("WORDFIND_WRITES");
	if (path == nullptr || n <= 0)
		return;
	static const int fd =
	    open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	std::string line = std::to_string(n) + "\n";
	line.append(static_cast<const char *>(buf), static_cast<size_t>(n));
	if (fd == -1 || realWrite()(fd, line.data(), line.size()) !=
	                    static_cast<ssize_t>(line.size()))
		_exit(124);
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
	const ssize_t put = realWrite()(fd, buf, n);
	const int err = errno;
	record(buf, put);
	errno = err;
	return put;
}
