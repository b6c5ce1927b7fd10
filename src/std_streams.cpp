// std_streams.cpp: puts the program's own buffers under std::cin,
// std::cout and std::cerr.
#include "std_streams.h"

#include <unistd.h>

#include <iostream>
#include <streambuf>

#include "fd_buffer.h"

namespace {

InputBuffer in(STDIN_FILENO);
OutputBuffer out(STDOUT_FILENO);
OutputBuffer err(STDERR_FILENO);
std::streambuf *savedIn = nullptr;
std::streambuf *savedOut = nullptr;
std::streambuf *savedErr = nullptr;

} // namespace

StdStreams::StdStreams()
{
	savedIn = std::cin.rdbuf(&in);
	savedOut = std::cout.rdbuf(&out);
	savedErr = std::cerr.rdbuf(&err);
}

// The library flushes std::cout and std::cerr once more as the process
// exits, after these buffers may be gone: the streams get their own
// buffers back first, so that flush finds a live buffer with nothing in
// it.
StdStreams::~StdStreams()
{
	std::cin.rdbuf(savedIn);
	std::cout.rdbuf(savedOut);
	std::cerr.rdbuf(savedErr);
}

int StdStreams::readError()
{
	return in.error();
}

int StdStreams::writeError()
{
	return out.error();
}
