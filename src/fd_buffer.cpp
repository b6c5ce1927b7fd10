// fd_buffer.cpp: the descriptor stream buffers.
#include "fd_buffer.h"

#include <unistd.h>

#include <cerrno>

InputBuffer::int_type InputBuffer::underflow()
{
	if (gptr() < egptr())
		return traits_type::to_int_type(*gptr());
	if (error_ != 0)
		return traits_type::eof();

	ssize_t got = 0;
	do
		got = read(fd_, buf_.data(), buf_.size());
	while (got == -1 && errno == EINTR);
	if (got <= 0) {
		if (got == -1)
			error_ = errno;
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
		    write(fd_, p, static_cast<size_t>(pptr() - p));
		if (put == -1 && errno == EINTR)
			continue;
		if (put == -1) {
			error_ = errno;
			return false;
		}
		p += put;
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
