// fd_buffer_test.cpp: the descriptor stream buffers, on temporary files and
// on descriptors that cannot be read or written.
#include "fd_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// A descriptor opened by name, closed when it goes.
class Opened {
public:
	Opened(const char *path, int flags) : fd_(open(path, flags | O_CLOEXEC))
	{}
	~Opened() { closeFd(fd_); }
	Opened(const Opened &) = delete;
	Opened &operator=(const Opened &) = delete;

	[[nodiscard]] int fd() const { return fd_; }

private:
	int fd_;
};

std::string bytes(size_t n)
{
	std::string s(n, '\0');
	for (size_t i = 0; i < n; ++i)
		s[i] = static_cast<char>(i * 7 % 251);
	return s;
}

// Sizes about the buffers' edges: 8 KiB for output, 64 KiB for input.
class SizeTest : public testing::TestWithParam<size_t> {};

TEST_P(SizeTest, OutputArrivesWholeOnceFlushed)
{
	const std::string data = bytes(GetParam());
	const TempFile file;
	OutputBuffer buffer(file.fd());
	std::ostream out(&buffer);

	out << data << std::flush;

	EXPECT_TRUE(out.good());
	EXPECT_EQ(buffer.error(), 0);
	EXPECT_EQ(file.contents(), data);
}

TEST_P(SizeTest, InputGivesEveryByteThenEnds)
{
	const std::string data = bytes(GetParam());
	const TempFile file;
	ASSERT_EQ(pwrite(file.fd(), data.data(), data.size(), 0),
	          static_cast<ssize_t>(data.size()));
	InputBuffer buffer(file.fd());
	std::istream in(&buffer);

	const std::string got{std::istreambuf_iterator<char>(in),
	                      std::istreambuf_iterator<char>()};

	EXPECT_EQ(got, data);
	EXPECT_EQ(buffer.error(), 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, SizeTest,
                         testing::Values(0, 1, 8191, 8192, 8193, 65535, 65536,
                                         65537, 300000));

TEST(InputErrorTest, FailedReadEndsInputAndKeepsErrno)
{
	const Opened dir("/", O_RDONLY | O_DIRECTORY);
	ASSERT_NE(dir.fd(), -1);
	InputBuffer buffer(dir.fd());
	std::istream in(&buffer);

	std::string word;
	in >> word;

	EXPECT_TRUE(in.fail());
	EXPECT_FALSE(in.bad());
	EXPECT_EQ(buffer.error(), EISDIR);
}

// A descriptor number that is closed at first and then names a working
// file: a fault that clears. Once a buffer has failed on it, it tries no
// call again, so no byte is read past a failure or written twice.
class ClearedFaultTest : public testing::Test {
public:
	ClearedFaultTest(const ClearedFaultTest &) = delete;
	ClearedFaultTest &operator=(const ClearedFaultTest &) = delete;

protected:
	ClearedFaultTest()
	{
		const Opened probe("/dev/null", O_RDONLY);
		fd_ = probe.fd(); // closed again here, and free
	}
	~ClearedFaultTest() override { closeFd(fd_); }

	[[nodiscard]] int fd() const { return fd_; }
	[[nodiscard]] const TempFile &file() const { return file_; }

	// Puts the file at the closed number, which then works.
	void clear() const { ASSERT_EQ(dup2(file_.fd(), fd_), fd_); }

private:
	TempFile file_; // opened before the number is chosen, so not at it
	int fd_ = -1;
};

TEST_F(ClearedFaultTest, FailedOutputStaysFailed)
{
	ASSERT_NE(fd(), -1);
	OutputBuffer buffer(fd());
	std::ostream out(&buffer);
	out << "five" << std::flush;
	ASSERT_EQ(buffer.error(), EBADF);

	clear();
	EXPECT_EQ(buffer.pubsync(), -1);
	out.clear();
	out << "four" << std::flush;

	EXPECT_TRUE(out.bad());
	EXPECT_EQ(buffer.error(), EBADF);
	EXPECT_EQ(file().contents(), "");
}

TEST_F(ClearedFaultTest, FailedInputStaysEnded)
{
	ASSERT_NE(fd(), -1);
	InputBuffer buffer(fd());
	std::istream in(&buffer);
	std::string word;
	in >> word;
	ASSERT_EQ(buffer.error(), EBADF);

	ASSERT_EQ(pwrite(file().fd(), "five\n", 5, 0), 5);
	clear();
	in.clear();
	in >> word;

	EXPECT_TRUE(in.fail());
	EXPECT_EQ(word, "");
	EXPECT_EQ(buffer.error(), EBADF);
}

// A write that fails, asked for by a flush or made because the buffer is
// full, fails the stream and keeps the cause.
struct OutputErrorCase {
	const char *name;
	const char *path;
	int flags;
	std::string data;
	bool flush;
	int error;
};

void PrintTo(const OutputErrorCase &c, std::ostream *os)
{
	*os << c.name;
}

class OutputErrorTest : public testing::TestWithParam<OutputErrorCase> {};

TEST_P(OutputErrorTest, FailsStreamAndKeepsErrno)
{
	const OutputErrorCase &c = GetParam();
	const Opened file(c.path, c.flags);
	ASSERT_NE(file.fd(), -1);
	OutputBuffer buffer(file.fd());
	std::ostream out(&buffer);

	out << c.data;
	if (c.flush)
		out << std::flush;

	EXPECT_TRUE(out.bad());
	EXPECT_EQ(buffer.error(), c.error);
}

const OutputErrorCase outputErrorCases[] = {
    {"Flushed", "/dev/null", O_RDONLY, "five", true, EBADF},
    // More than the buffer holds, written unasked.
    {"BufferFull", "/dev/full", O_WRONLY, bytes(100000), false, ENOSPC},
};

INSTANTIATE_TEST_SUITE_P(Table, OutputErrorTest,
                         testing::ValuesIn(outputErrorCases),
                         [](const auto &c) { return c.param.name; });

// The kinds of descriptor that carry a byte stream from one process to
// another: a pipe, and a stream socket pair of the local domain.
enum class Kind { pipe, socket };

void PrintTo(Kind kind, std::ostream *os)
{
	*os << (kind == Kind::pipe ? "pipe" : "socket");
}

// A pipe or a socket pair used one way: what is written at writer() comes
// out at reader(). Closed when it goes.
class Channel {
public:
	explicit Channel(Kind kind) : kind_(kind)
	{
		if (kind == Kind::pipe
		        ? pipe2(fds_, O_CLOEXEC) == -1
		        : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0,
		                     fds_) == -1)
			throw std::runtime_error(
			    std::string("making a channel: ") +
			    std::strerror(errno));
	}
	~Channel()
	{
		closeFd(fds_[0]);
		closeWriter();
	}
	Channel(const Channel &) = delete;
	Channel &operator=(const Channel &) = delete;

	[[nodiscard]] int reader() const { return fds_[0]; }
	[[nodiscard]] int writer() const { return fds_[1]; }
	void closeWriter() { closeFd(fds_[1]); }

	// Makes the writer's end hold the least it can: a pipe of a page, or a
	// socket whose send buffer is the smallest the kernel allows. Gives
	// the size, in bytes, that the descriptor then reports.
	[[nodiscard]] int shrink() const
	{
		int size = 1;
		socklen_t length = sizeof size;
		if (kind_ == Kind::pipe)
			size = fcntl(fds_[1], F_SETPIPE_SZ, size);
		else if (setsockopt(fds_[1], SOL_SOCKET, SO_SNDBUF, &size,
		                    length) == -1 ||
		         getsockopt(fds_[1], SOL_SOCKET, SO_SNDBUF, &size,
		                    &length) == -1)
			size = -1;
		if (size == -1)
			throw std::runtime_error(std::string("shrinking: ") +
			                         std::strerror(errno));
		return size;
	}

	// What comes out at the reader until n bytes have, or until the
	// writer closes, or until patience runs out with nothing to read.
	[[nodiscard]] std::string take(size_t n = SIZE_MAX) const
	{
		const auto deadline =
		    std::chrono::steady_clock::now() + patience();
		std::string all;
		char buf[4096];
		while (all.size() < n &&
		       awaitReady(fds_[0], POLLIN, deadline)) {
			const ssize_t got = read(
			    fds_[0], buf, std::min(sizeof buf, n - all.size()));
			if (got <= 0)
				break;
			all.append(buf, static_cast<size_t>(got));
		}
		return all;
	}

private:
	Kind kind_;
	int fds_[2] = {-1, -1};
};

// A channel with one end non-blocking, under the buffer being tested, and
// its other end worked by a thread in steps, each once this one, the
// buffer's, sleeps: the buffer has met a descriptor that is not ready and
// waits in poll(2), the only call that sleeps on the way.
class NonblockingBufferTest : public testing::TestWithParam<Kind> {
public:
	NonblockingBufferTest(const NonblockingBufferTest &) = delete;
	NonblockingBufferTest &
	operator=(const NonblockingBufferTest &) = delete;

protected:
	NonblockingBufferTest() : channel_(GetParam()) {}
	~NonblockingBufferTest() override { join(); }

	void SetUp() override
	{
		if (!procMounted())
			GTEST_SKIP() << procMissing;
	}

	Channel &channel() { return channel_; }

	// Runs the steps in turn on the other thread, each once this one
	// sleeps or once patience runs out, so that the test ends either way;
	// notes before each whether this one slept, and what the reader's end
	// held.
	void eachTimeAsleep(std::vector<std::function<void()>> steps)
	{
		const std::string stat =
		    "/proc/self/task/" + std::to_string(gettid()) + "/stat";
		other_ = std::thread([this, stat, steps = std::move(steps)] {
			for (const auto &step : steps) {
				if (!awaitProcState(
				        stat, patience(),
				        [](char s) { return s == 'S'; }))
					asleep_ = false;
				int n = -1;
				if (ioctl(channel_.reader(), FIONREAD, &n) ==
				    -1)
					n = -1;
				held_.push_back(n);
				step();
			}
		});
	}

	// Whether the other thread saw this one asleep before every step; it
	// has ended when this returns.
	bool sawAsleep()
	{
		join();
		return asleep_;
	}

	// The count of bytes the reader's end held before each step.
	std::vector<int> held()
	{
		join();
		return held_;
	}

	void join()
	{
		if (other_.joinable())
			other_.join();
	}

private:
	Channel channel_;
	std::thread other_;
	bool asleep_ = true;
	std::vector<int> held_;
};

// Sets O_NONBLOCK on fd, or throws.
void nonblocking(int fd)
{
	if (!setNonblocking(fd))
		throw std::runtime_error(std::string("fcntl: ") +
		                         std::strerror(errno));
}

// The output buffer's size, and so the longest write(2) it makes.
const size_t outputBufferSize = 8192;

// Whether n bytes are some, but fewer than one write of the output buffer.
testing::AssertionResult fewerThanAWrite(size_t n)
{
	if (n > 0 && n < outputBufferSize)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << n << " bytes, not some but fewer than " << outputBufferSize;
}

// The writer's end at its smallest, non-blocking and full: full() is what
// filled it, fewer bytes than one of the output buffer's writes. A pipe of
// a page as large as those writes allows no short write: it takes a write
// no longer than a page whole or not at all.
class ShortWriteTest : public NonblockingBufferTest {
protected:
	void SetUp() override
	{
		NonblockingBufferTest::SetUp();
		if (IsSkipped())
			return;
		const int size = channel().shrink();
		if (GetParam() == Kind::pipe &&
		    static_cast<size_t>(size) >= outputBufferSize)
			GTEST_SKIP()
			    << "a pipe here holds at least " << size
			    << " bytes, a page, so the buffer's writes of "
			    << outputBufferSize << " bytes are never short";
		nonblocking(channel().writer());
		// In writes as long as the buffer's, as it will make them.
		full_ = fill(channel().writer(), bytes(outputBufferSize));
		ASSERT_TRUE(fewerThanAWrite(full_.size()))
		    << "what the empty " << testing::PrintToString(GetParam())
		    << ", of size " << size << ", took before EAGAIN: the "
		    << "buffer's writes need not be short";
	}

	[[nodiscard]] const std::string &full() const { return full_; }

private:
	std::string full_;
};

// The buffer's write(2) fails with EAGAIN and it waits, having written
// nothing. The other thread takes what filled the descriptor and waits until
// the buffer sleeps again, taking nothing meanwhile: the buffer's next write
// takes no more than the empty descriptor did, less than it asks (a short
// write), and the one after fails. Then the other thread drains the rest,
// which must follow, each byte once and in order.
TEST_P(ShortWriteTest, IsFinishedOnceDrained)
{
	std::string got;
	eachTimeAsleep({[&] { got = channel().take(full().size()); },
	                [&] { got += channel().take(); }});
	// Several of the buffer's writes.
	const std::string data = bytes(4 * outputBufferSize);
	OutputBuffer buffer(channel().writer());
	std::ostream out(&buffer);

	out << data << std::flush;
	channel().closeWriter();

	EXPECT_TRUE(sawAsleep());
	const std::vector<int> held = this->held();
	EXPECT_EQ(held[0], static_cast<int>(full().size()));
	EXPECT_TRUE(fewerThanAWrite(static_cast<size_t>(held[1])))
	    << "what the buffer's first write after the drain took: it was "
	       "not short";
	EXPECT_TRUE(out.good());
	EXPECT_EQ(buffer.error(), 0);
	EXPECT_EQ(got, full() + data);
}

TEST_P(NonblockingBufferTest, ReadWaitsForWriter)
{
	nonblocking(channel().reader());
	eachTimeAsleep({[&] {
		const std::string words = "five two";
		if (write(channel().writer(), words.data(), words.size()) !=
		    static_cast<ssize_t>(words.size()))
			std::terminate();
		channel().closeWriter();
	}});
	InputBuffer buffer(channel().reader());
	std::istream in(&buffer);
	std::string first;
	std::string second;

	in >> first >> second;

	EXPECT_TRUE(sawAsleep());
	EXPECT_EQ(first, "five");
	EXPECT_EQ(second, "two");
	EXPECT_TRUE(in.eof());
	EXPECT_EQ(buffer.error(), 0);
}

// Each case on a pipe and on a socket.
const Kind kinds[] = {Kind::pipe, Kind::socket};

std::string kindName(const testing::TestParamInfo<Kind> &info)
{
	return testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, NonblockingBufferTest,
                         testing::ValuesIn(kinds), kindName);
INSTANTIATE_TEST_SUITE_P(Descriptors, ShortWriteTest, testing::ValuesIn(kinds),
                         kindName);

} // namespace
