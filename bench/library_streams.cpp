// library_streams.cpp: leaves std::cin and std::cout on the standard
// library's own buffers, synchronised with stdio when
// WORDFIND_SYNC_WITH_STDIO is 1, so that the benchmark can weigh the
// program's buffers against them. The program's buffers are members of the
// class but stay unused.
#include "std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

StdStreams::StdStreams() : in_(STDIN_FILENO), out_(STDOUT_FILENO)
{
	std::ios::sync_with_stdio(WORDFIND_SYNC_WITH_STDIO != 0);
}

StdStreams::~StdStreams() = default;

// The library's buffers do not keep the cause of a failure: any failed
// read counts as an I/O error. The benchmark's streams do not fail.
int StdStreams::readError() const
{
	return std::cin.bad() ? EIO : 0;
}

int StdStreams::writeError() const
{
	return std::cout.bad() ? EIO : 0;
}
