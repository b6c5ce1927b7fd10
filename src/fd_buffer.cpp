// fd_buffer.cpp: the descriptor stream buffers.
#include "fd_buffer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

// Calls get until it succeeds or fails for good, as again() decides for
// fd: its result, or -1 with errno set.
template <typename Get>
ssize_t retried(int fd, short events, Get get)
{
	ssize_t n = 0;
	while ((n = get()) == -1 && again(fd, events)) {
	}
	return n;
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

// Whether fd is a socket that keeps message boundaries, from which read(2)
// would take the first bytes of a message and drop the rest.
[[gnu::cold]] bool keepsMessages(int fd)
{
	int type = 0;
	socklen_t size = sizeof type;
	return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
	       (type == SOCK_SEQPACKET || type == SOCK_DGRAM);
}

// After recv(2) on the message socket fd gave 0 bytes, as it does for an
// empty message and at the end of input alike, with no flag to tell them
// apart: 1 if it was the end, 0 if an empty message, -1 with errno set if
// poll(2) or ioctl(2) fails. The end is a socket shut down for reading (as
// the peer's close or shutdown(2) leaves a SOCK_SEQPACKET one) that holds
// no more bytes, only empty messages if any, which add nothing. No message
// comes once it is shut down, so the count of bytes queued is final.
[[gnu::cold]] int atEnd(int fd)
{
	pollfd p{fd, POLLRDHUP, 0};
	if (poll(&p, 1, 0) == -1)
		return -1;
	if ((p.revents & POLLRDHUP) == 0)
		return 0;
	int queued = 0;
	if (ioctl(fd, FIONREAD, &queued) == -1)
		return -1;
	return queued == 0 ? 1 : 0;
}

} // namespace

// After a write(2) that gave put (0 or -1): whether to call it again, or
// else, with errno set, to fail. Off the path of a write that succeeds.
bool OutputBuffer::mayWriteAgain(ssize_t put) const
{
	// A write(2) that writes nothing of a non-empty buffer and reports no
	// error would be retried for ever: it is taken for a full device.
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
	if (kind_ != Kind::Bytes)
		return underflowOther();
	return took(readBytes());
}

InputBuffer::int_type InputBuffer::underflowOther()
{
	if (kind_ == Kind::Unknown)
		kind_ = keepsMessages(fd_) ? Kind::Messages : Kind::Bytes;
	switch (kind_) {
	case Kind::Bytes: return took(readBytes());
	case Kind::Messages:
		return took(retried(fd_, POLLIN, [this] { return receive(); }));
	case Kind::Unknown:
	case Kind::Failed: break;
	}
	return traits_type::eof();
}

ssize_t InputBuffer::readBytes()
{
	return retried(fd_, POLLIN,
	               [this] { return read(fd_, buf_.data(), buf_.size()); });
}

ssize_t InputBuffer::receive()
{
	ssize_t got = 0;
	while ((got = recv(fd_, buf_.data(), buf_.size(), MSG_TRUNC)) == 0) {
		const int end = atEnd(fd_);
		if (end != 0)
			return end == 1 ? 0 : -1;
	}
	if (got > static_cast<ssize_t>(buf_.size())) {
		errno = EMSGSIZE;
		return -1;
	}
	return got;
}

InputBuffer::int_type InputBuffer::took(ssize_t got)
{
	if (got > 0) {
		setg(buf_.data(), buf_.data(), buf_.data() + got);
		return traits_type::to_int_type(*gptr());
	}
	if (got == -1)
		fail(errno);
	else if (hungUp(fd_))
		fail(EIO);
	return traits_type::eof();
}

void InputBuffer::fail(int error)
{
	error_ = error;
	kind_ = Kind::Failed;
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
