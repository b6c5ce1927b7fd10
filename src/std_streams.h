// std_streams.h: the standard streams as the program uses them.
#ifndef WORDFIND_STD_STREAMS_H
#define WORDFIND_STD_STREAMS_H

// While one lives, std::cin reads standard input and std::cout writes
// standard output through buffers that keep the cause of a failed read or
// write, and std::cerr writes standard error through one such buffer too,
// so that it is waited on as standard output is when it is left
// non-blocking; a line of less than 8 KiB, flushed at once, is written by
// one write(2). The streams keep the classic locale, in which whitespace
// is exactly space, \t, \n, \v, \f and \r.
class StdStreams {
public:
	StdStreams();
	~StdStreams();
	StdStreams(const StdStreams &) = delete;
	StdStreams &operator=(const StdStreams &) = delete;

	// The errno of the read or the write that failed, or 0.
	[[nodiscard]] static int readError();
	[[nodiscard]] static int writeError();
};

#endif
