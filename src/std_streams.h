// std_streams.h: std::cin and std::cout as the dialogue uses them.
#ifndef WORDFIND_STD_STREAMS_H
#define WORDFIND_STD_STREAMS_H

#include <streambuf>

#include "fd_buffer.h"

// While it lives, std::cin reads standard input and std::cout writes
// standard output through buffers of the program's own, which keep the
// cause of a failed read or write. The streams keep the classic locale, in
// which whitespace is exactly space, \t, \n, \v, \f and \r.
class StdStreams {
public:
	StdStreams();
	~StdStreams();
	StdStreams(const StdStreams &) = delete;
	StdStreams &operator=(const StdStreams &) = delete;

	// The errno of the read or the write that failed, or 0.
	[[nodiscard]] int readError() const;
	[[nodiscard]] int writeError() const;

private:
	InputBuffer in_;
	OutputBuffer out_;
	std::streambuf *savedIn_ = nullptr;
	std::streambuf *savedOut_ = nullptr;
};

#endif
