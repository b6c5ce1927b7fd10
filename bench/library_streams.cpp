// library_streams.cpp: leaves std::cin and std::cout on the standard
// library's own buffers, synchronised with stdio when
// WORDFIND_SYNC_WITH_STDIO is 1, so that the benchmark can weigh the
// program's buffers against them.
#include "std_streams.h"

#include <cerrno>
#include <iostream>

StdStreams::StdStreams()
{
	std::ios::sync_with_stdio(WORDFIND_SYNC_WITH_STDIO != 0);
}

StdStreams::~StdStreams() = default;

// The library's buffers keep no cause of a failure: a stream that has gone
// bad is reported as an I/O error, and any other failed read is taken for
// the end of input. The benchmark's streams do not fail.
int StdStreams::readError()
{
	return std::cin.bad() ? EIO : 0;
}

int StdStreams::writeError()
{
	return std::cout.bad() ? EIO : 0;
}
