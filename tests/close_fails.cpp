// close_fails.cpp: preloaded into the program under test, makes close(2) of
// standard output fail with EIO once it has closed it, as a network file
// system may when it writes the file back only then.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

extern "C" int close(int fd)
{
	using Close = int (*)(int);
	static const auto real =
	    reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
	const int r = real(fd);
	if (r == 0 && fd == STDOUT_FILENO) {
		errno = EIO;
		return -1;
	}
	return r;
}
