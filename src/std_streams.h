// std_streams.h: std::cin and std::cout as the dialogue uses them.
#ifndef WORDFIND_STD_STREAMS_H
#define WORDFIND_STD_STREAMS_H

// While one lives, std::cin reads standard input and std::cout writes
// standard output through buffers that keep the cause of a failed read or
// write. The streams keep the classic locale, in which whitespace is
// exactly space, \t, \n, \v, \f and \r.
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
