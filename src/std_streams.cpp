// std_streams.cpp: puts the program's own buffers under std::cin and
// std::cout.
#include "std_streams.h"

#include <unistd.h>

#include <iostream>
#include <streambuf>

#include "fd_buffer.h"

namespace {

InputBuffer in(STDIN_FILENO);
OutputBuffer out(STDOUT_FILENO);
std::streambuf *savedIn = nullptr;
std::streambuf *savedOut = nullptr;

} // namespace

StdStreams::StdStreams()
{
	savedIn = std::cin.rdbuf(&in);
	savedOut = std::cout.rdbuf(&out);
}

// The library flushes std::cout once more as the process exits, after
// these buffers may be gone: the streams get their own buffers back first,
// so that flush finds a live buffer with nothing in it.
StdStreams::~StdStreams()
{
	std::cin.rdbuf(savedIn);
	std::cout.rdbuf(savedOut);
}

int StdStreams::readError()
{
	return in.error();
}

int StdStreams::writeError()
{
	return out.error();
}
