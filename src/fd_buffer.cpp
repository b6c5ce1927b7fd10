// fd_buffer.cpp: the descriptor stream buffers.
#include "fd_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Whether errno says that a non-blocking descriptor is not ready yet.
bool notReady()
{
	return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Waits until fd is ready for events, or has hung up or failed, which the
// next call on it then reports. False, with errno set, if poll(2) fails.
bool await(int fd, short events)
{
	pollfd p{fd, events, 0};
	int n = 0;
	do
		n = poll(&p, 1, -1);
	while (n == -1 && errno == EINTR);
	return n != -1;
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
	return errno == EINTR || (notReady() && await(fd_, POLLOUT));
}

InputBuffer::int_type InputBuffer::underflow()
{
	if (gptr() < egptr())
		return traits_type::to_int_type(*gptr());
	if (error_ != 0)
		return traits_type::eof();

	ssize_t got = 0;
	while ((got = read(fd_, buf_.data(), buf_.size())) == -1) {
		if (errno == EINTR || (notReady() && await(fd_, POLLIN)))
			continue;
		error_ = errno;
		return traits_type::eof();
	}
	if (got == 0)
		return traits_type::eof();
	setg(buf_.data(), buf_.data(), buf_.data() + got);
	return traits_type::to_int_type(*gptr());
}

bool OutputBuffer::drain()
{
	if (error_ != 0)
		return false;
	for (const char *p = pbase(); p < pptr();) {
		const ssize_t put =
		    write(fd_, p, static_cast<size_t>(pptr() - p));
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
