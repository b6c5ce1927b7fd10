// fd_buffer.cpp: the descriptor stream buffers.
#include "fd_buffer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

// Whether a call on fd that failed, as errno says, is to be made again:
// it was interrupted, or fd was not ready and poll(2) says it is now (or
// has hung up or failed, which the next call then reports). False, with
// errno set, for any other failure, and if poll(2) fails.
bool again(int fd, short events)
{
	if (errno == EINTR)
		return true;
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return false;
	pollfd p{fd, events, 0};
	int n = 0;
	do
		n = poll(&p, 1, -1);
	while (n == -1 && errno == EINTR);
	return n != -1;
}

// Whether fd, which read(2) has just found at its end, is a terminal that
// has hung up. Linux gives the end of input for it, as for ^D, unless a
// read was already waiting when it hung up; tcgetattr(3) tells them apart,
// failing with EIO once it has. Off the path of a read that gives bytes.
[[gnu::cold]] bool hungUp(int fd)
{
	termios t{};
	return tcgetattr(fd, &t) == -1 && errno == EIO;
}

} // namespace

// After a write(2) that gave put (0 or -1): whether to call it again, or
// else, with errno set, to fail. Off the path of a write that goes.
bool OutputBuffer::mayWriteAgain(ssize_t put) const
{
	// Nothing written of a non-empty buffer would be asked again for
	// ever; like a full device, it is a write that cannot go.
	if (put == 0) {
		errno = ENOSPC;
		return false;
	}
	return again(fd_, POLLOUT);
}

InputBuffer::int_type InputBuffer::underflow()
{
	if (gptr() < egptr())
		return traits_type::to_int_type(*gptr());
	if (error_ != 0)
		return traits_type::eof();

	ssize_t got = 0;
	while ((got = read(fd_, buf_.data(), buf_.size())) == -1) {
		if (again(fd_, POLLIN))
			continue;
		error_ = errno;
		return traits_type::eof();
	}
	if (got == 0) {
		if (hungUp(fd_))
			error_ = EIO;
		return traits_type::eof();
	}
	setg(buf_.data(), buf_.data(), buf_.data() + got);
	return traits_type::to_int_type(*gptr());
}

bool OutputBuffer::drain()
{
	if (error_ != 0)
		return false;
	for (const char *p = pbase(); p < pptr();) {
		const ssize_t put =
		    write(fd_, p, static_cast<std::size_t>(pptr() - p));
		if (put > 0)
			p += put;
		else if (!mayWriteAgain(put)) {
			error_ = errno;
			return false;
		}
	}
	empty();
	return true;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c)
{
	if (!drain())
		return traits_type::eof();
	if (!traits_type::eq_int_type(c, traits_type::eof())) {
		*pptr() = traits_type::to_char_type(c);
		pbump(1);
	}
	return traits_type::not_eof(c);
}

int OutputBuffer::sync()
{
	return drain() ? 0 : -1;
}
