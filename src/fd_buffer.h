// fd_buffer.h: stream buffers that read and write a file descriptor with
// read(2) and write(2) themselves, and keep the cause of a failed call.
#ifndef WORDFIND_FD_BUFFER_H
#define WORDFIND_FD_BUFFER_H

#include <sys/types.h>

#include <array>
#include <streambuf>

// A descriptor left non-blocking by whoever opened it is waited on with
// poll(2) when it is not ready, so that it gives the same bytes as a
// blocking one; its flags are left as they are, since they belong to the
// open file description that the parent shares.

// Reads fd through a buffer. To the stream, a failed read(2) (or poll(2))
// is the end of input; error() then gives its errno, and no read is tried
// again. A terminal that has hung up is such a failure, with EIO, though
// read(2) may give it as the end of input. A socket that keeps message
// boundaries (SOCK_SEQPACKET, SOCK_DGRAM) gives its messages' bytes one
// after another: an empty message adds nothing, and one longer than the
// buffer is a failure with EMSGSIZE, none of it read.
class InputBuffer : public std::streambuf {
public:
	// buf_ is left unfilled: read(2) fills it before anything is taken
	// from it.
	// cppcheck-suppress uninitMemberVar
	explicit InputBuffer(int fd) noexcept : fd_(fd) {}
	InputBuffer(const InputBuffer &) = delete;
	InputBuffer &operator=(const InputBuffer &) = delete;
	~InputBuffer() override = default;

	[[nodiscard]] int error() const { return error_; }

protected:
	int_type underflow() override;

private:
	// How fd is read: decided at the first read, so that a read(2) that
	// gives bytes is the only path tested for on each refill.
	enum class Kind : unsigned char {
		Unknown,  // not read yet
		Bytes,    // by read(2)
		Messages, // by recv(2), a message at a time
		Failed,   // not at all, since a call failed
	};

	// underflow() for any kind but Bytes.
	[[gnu::cold]] int_type underflowOther();
	// Reads the next bytes into the buffer: their count, 0 at the end of
	// input, or -1 with errno set.
	ssize_t readBytes();
	// Receives the next message that holds bytes into the buffer, as
	// readBytes() reads bytes.
	[[gnu::cold]] ssize_t receive();
	// Gives the stream what a read gave: got bytes, the end of input (0)
	// or a failure (-1, errno set).
	int_type took(ssize_t got);
	[[gnu::cold]] void fail(int error);

	int fd_;
	int error_ = 0;
	Kind kind_ = Kind::Unknown;
	std::array<char, 65536> buf_;
};

// Writes to fd through a buffer, which sync() and a full buffer empty. A
// failed write(2) (or poll(2)) fails the stream; error() then gives its
// errno, and no write is tried again, so no byte is written twice.
class OutputBuffer : public std::streambuf {
public:
	explicit OutputBuffer(int fd) noexcept : fd_(fd) { empty(); }
	OutputBuffer(const OutputBuffer &) = delete;
	OutputBuffer &operator=(const OutputBuffer &) = delete;
	~OutputBuffer() override = default;

	[[nodiscard]] int error() const { return error_; }

protected:
	int_type overflow(int_type c) override;
	int sync() override;

private:
	bool drain();
	[[nodiscard, gnu::cold]] bool mayWriteAgain(ssize_t put) const;
	void empty() { setp(buf_.data(), buf_.data() + buf_.size()); }

	int fd_;
	int error_ = 0;
	std::array<char, 8192> buf_;
};

#endif
