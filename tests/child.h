// child.h: runs wordfind as a child process with its standard
// streams connected the way a test asks, and collects what it writes.
#ifndef WORDFIND_TESTS_CHILD_H
#define WORDFIND_TESTS_CHILD_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

// Where a standard stream of the child goes.
enum class Stream {
	Pipe,     // a pipe to or from the test
	Closed,   // the descriptor is closed, as with <&- or >&-
	Path,     // a file opened by name, as with < / or >/dev/full
	Terminal, // the slave side of a pseudo-terminal (stdin and stdout only)
	TerminalSlave, // the slave side of one whose master the test writes
	               // to, which is not the child's controlling terminal,
	               // so that its hanging up sends no signal (stdin only)
	Socket,        // one end of a socketpair(2) of Launch::socketType, the
	               // test holding the other (stdin only)
	Descriptor,    // the test's descriptor Launch::outFd (stdout only)
};

struct Launch {
	Stream in = Stream::Pipe;
	std::string inPath;
	Stream out = Stream::Pipe;
	std::string outPath;
	std::vector<std::string> args; // after the program's name
	// A command run in place of the program under test and its wrapper,
	// looked up in PATH if it has no slash; and the time allowed for each
	// wait, in place of patience(), if not zero.
	std::string program;
	std::chrono::milliseconds patience{0};
	std::vector<std::string> env; // NAME=value, in place of the test's
	// The child starts with every signal at its default action and none
	// blocked, as a shell starts a foreground job, but for these, ignored.
	std::vector<int> ignored;
	std::vector<std::pair<int, rlim_t>> limits; // setrlimit(2) of the child
	bool nonblockingIn = false;  // the child's stdin has O_NONBLOCK set
	bool nonblockingOut = false; // the child's stdout has O_NONBLOCK set
	bool nonblockingErr = false; // the child's stderr has O_NONBLOCK set
	// The stderr pipe is full of '.' bytes as the child starts, which
	// Result::err begins with.
	bool fullErr = false;
	int socketType = 0; // SOCK_SEQPACKET or the like, for Stream::Socket
	int outFd = -1;     // for Stream::Descriptor
};

// What the child left when it ended.
struct Result {
	std::string out;
	std::string err;
	int status = -1;       // the wait status, for WIFEXITED and the like
	bool timedOut = false; // it had to be killed
};

// True when the program runs under a wrapper such as valgrind, named by the
// WORDFIND_WRAPPER environment variable (words separated by spaces, the
// first looked up in PATH if it has no slash).
bool wrapped();

// True when the program under test is built for another machine than the
// tests are, as a cross-built one that WORDFIND_WRAPPER runs under an
// emulator: its ELF header names another machine than the test's own.
bool foreign();

class Child {
public:
	// Starts the child, and returns once it runs the program. Throws
	// std::runtime_error, naming the program and the reason, if it cannot
	// be started: it cannot be found or run, or a stream or limit cannot
	// be set up as asked.
	explicit Child(const Launch &launch = {});
	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	// Writes bytes to the child's input, reading its output meanwhile,
	// until all are written or patience runs out.
	void send(const std::string &bytes);

	// Writes bytes to a socket input as one message, an empty one too,
	// in one write(2), once the socket has room for it, or throws if
	// patience runs out first.
	void sendMessage(const std::string &bytes) const;

	// Reads the child's standard output until n bytes in all have come, the
	// output ends, or patience runs out; returns all that has come so far.
	const std::string &readOutput(size_t n);

	// The calls from here to nonblocking() watch the child through /proc,
	// and throw std::runtime_error, with procMissing, where it is not
	// mounted.

	// Waits until the child, having written something, sleeps in a call
	// that waits, as it does when a stream is not ready; false if it ends
	// first or patience runs out.
	[[nodiscard]] bool awaitSleep() const;

	// The bytes that the child's read(2) calls have given it so far, the
	// files it opened itself included, as /proc/PID/io counts them.
	[[nodiscard]] size_t bytesRead() const;

	// Waits until the child has read total bytes (as bytesRead counts
	// them) and sleeps in a call that waits; false if it ends first or
	// patience runs out.
	[[nodiscard]] bool awaitRead(size_t total) const;

	// Sends the child a signal.
	void signal(int sig) const;

	// Waits until the child is stopped by a signal; false if it ends first
	// or patience runs out.
	[[nodiscard]] bool awaitStopped() const;

	// The size of the child's address space now, in bytes.
	[[nodiscard]] size_t addressSpace() const;

	// Sets a limit of the running child, as setrlimit(2) in it would.
	void limit(int resource, rlim_t value) const;

	// Whether the child's descriptor fd has O_NONBLOCK set.
	[[nodiscard]] bool nonblocking(int fd) const;

	// Closes the test's end of the output pipe, the pipe's only reader, so
	// that the child's writes to it fail with EPIPE (broken pipe).
	void closeOutput();

	// Closes the test's end of the input: a pipe's writer, or the master
	// side of a terminal whose slave the child reads alone, which hangs
	// that up.
	void closeInput();

	// Sends input (once, or over and over while the child reads when
	// endless), closes the input pipe, reads both output streams to their
	// end and waits for the child, which is killed if patience runs out. A
	// terminal is not closed: the test ends its input by what it types.
	Result finish(const std::string &input = {}, bool endless = false);

	// Reads both output streams to their end and waits for the child,
	// which is killed if patience runs out; its input is left as it is.
	Result wait();

private:
	// Returns once the child runs command, as the end of file on report
	// shows: report is the reading end of a close-on-exec pipe whose
	// writing end the exec closes. Throws, having reaped the child, if it
	// reports why it cannot run command, or takes longer than patience.
	void awaitStart(int report, const std::string &command);

	// Moves bytes until the input is written and n bytes of output have
	// come, or, with drain, until both output streams have ended.
	void pump(const std::string &input, bool endless, size_t n, bool drain);

	std::chrono::milliseconds patience_;
	pid_t pid_ = -1;
	// The test's ends, which are non-blocking: of the input pipe or the
	// terminal's master, of the output pipe or the terminal's master (the
	// same open file description), and of the standard error pipe.
	int in_ = -1;
	int out_ = -1;
	int err_ = -1;
	Result result_;
};

#endif
