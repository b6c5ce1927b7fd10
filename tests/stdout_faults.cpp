// stdout_faults.cpp: preloaded into the program under test, makes its
// standard output fail in ways that no device at hand does, as
// WORDFIND_FAULT says:
//   close          close(2) closes it, then reports EIO, as a network file
//                  system may when it writes the file back only then;
//   write-nothing  write(2) returns 0 without an error, writing nothing.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
	static const auto next =
	    real<ssize_t (*)(int, const void *, size_t)>("write");
	if (fd == STDOUT_FILENO && fault("write-nothing"))
		return 0;
	return next(fd, buf, n);
}
