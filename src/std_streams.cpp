// std_streams.cpp: puts the program's own buffers under std::cin and
// std::cout.
#include "std_streams.h"

#include <unistd.h>

#include <iostream>

StdStreams::StdStreams()
    : in_(STDIN_FILENO), out_(STDOUT_FILENO), savedIn_(std::cin.rdbuf(&in_)),
      savedOut_(std::cout.rdbuf(&out_))
{}

// The library flushes std::cout once more as the process exits, after
// main's locals, these buffers among them, are gone: the streams get their
// own buffers back first, so that flush finds a live buffer with nothing in
// it.
StdStreams::~StdStreams()
{
	std::cin.rdbuf(savedIn_);
	std::cout.rdbuf(savedOut_);
}

int StdStreams::readError() const
{
	return in_.error();
}

int StdStreams::writeError() const
{
	return out_.error();
}
