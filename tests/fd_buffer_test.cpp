// fd_buffer_test.cpp: the descriptor stream buffers, on temporary files and
// on descriptors that cannot be read or written.
#include "fd_buffer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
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

// A pipe, closed when it goes.
class Pipe {
public:
	Pipe()
	{
		if (pipe2(fds_, O_CLOEXEC) == -1)
			throw std::runtime_error("pipe2 failed");
	}
	~Pipe()
	{
		closeReader();
		closeWriter();
	}
	Pipe(const Pipe &) = delete;
	Pipe &operator=(const Pipe &) = delete;

	[[nodiscard]] int reader() const { return fds_[0]; }
	[[nodiscard]] int writer() const { return fds_[1]; }
	void closeReader() { closeFd(fds_[0]); }
	void closeWriter() { closeFd(fds_[1]); }

	// Everything that comes out of the pipe until its writer closes.
	[[nodiscard]] std::string drain() const
	{
		std::string all;
		char buf[4096];
		ssize_t got = 0;
		while ((got = read(fds_[0], buf, sizeof buf)) > 0)
			all.append(buf, static_cast<size_t>(got));
		return all;
	}

private:
	int fds_[2] = {-1, -1};
};

// A pipe with one end non-blocking, under the buffer being tested, and its
// other end worked by a thread that waits until this one, the buffer's,
// sleeps: the buffer has met a pipe that is not ready and waits in
// poll(2), the only call that sleeps on the way.
class NonblockingBufferTest : public testing::Test {
public:
	NonblockingBufferTest(const NonblockingBufferTest &) = delete;
	NonblockingBufferTest &
	operator=(const NonblockingBufferTest &) = delete;

protected:
	NonblockingBufferTest() = default;
	~NonblockingBufferTest() override { join(); }

	void SetUp() override
	{
		if (!procMounted())
			GTEST_SKIP() << procMissing;
	}

	Pipe &pipe() { return pipe_; }

	// Runs work on the other thread once this one sleeps, or once
	// patience runs out, so that the test ends either way; held is then
	// what the pipe held.
	void onceAsleep(std::function<void()> work)
	{
		const std::string stat =
		    "/proc/self/task/" + std::to_string(gettid()) + "/stat";
		other_ = std::thread([this, stat, work = std::move(work)] {
			asleep_ = awaitProcState(
			    stat, patience(), [](char s) { return s == 'S'; });
			if (ioctl(pipe_.reader(), FIONREAD, &held_) == -1)
				held_ = -1;
			work();
		});
	}

	// Whether the other thread saw this one asleep before it worked; it
	// has ended when this returns.
	bool sawAsleep()
	{
		join();
		return asleep_;
	}

	// The count of bytes the pipe held then.
	int held()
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
	Pipe pipe_;
	std::thread other_;
	bool asleep_ = false;
	int held_ = -1;
};

// Sets O_NONBLOCK on fd, or throws.
void nonblocking(int fd)
{
	if (!setNonblocking(fd))
		throw std::runtime_error(std::string("fcntl: ") +
		                         std::strerror(errno));
}

// Makes the pipe whose end is fd the smallest a pipe can be, a page, and
// gives its size then, as the pipe reports it.
int smallest(int fd)
{
	const int size = fcntl(fd, F_SETPIPE_SZ, 1);
	if (size == -1 || fcntl(fd, F_GETPIPE_SZ) != size)
		throw std::runtime_error(std::string("F_SETPIPE_SZ: ") +
		                         std::strerror(errno));
	return size;
}

// What fd takes until it fails with EAGAIN, as a non-blocking pipe's writer
// that fills it.
std::string fill(int fd)
{
	std::string all;
	const std::string chunk = bytes(1000);
	ssize_t put = 0;
	while ((put = write(fd, chunk.data(), chunk.size())) > 0)
		all.append(chunk, 0, static_cast<size_t>(put));
	if (errno != EAGAIN)
		throw std::runtime_error("filling the pipe failed");
	return all;
}

// The output buffer's size, and so the longest write(2) it makes.
const int outputBufferSize = 8192;

// A pipe of the smallest size, a page, full at first: the buffer's write(2)
// fails with EAGAIN and it waits, having written nothing. Then the pipe
// holds less than the buffer: each write takes part of it (a short write),
// then fails again until the reader makes room. The rest must follow, each
// byte once and in order. A page as large as the buffer allows no short
// write: a pipe takes a write no longer than a page whole or not at all.
TEST_F(NonblockingBufferTest, ShortWriteIsFinishedOncePipeDrains)
{
	const int size = smallest(pipe().writer());
	if (size >= outputBufferSize)
		GTEST_SKIP() << "a pipe here holds at least " << size
		             << " bytes, a page, so the buffer's writes of "
		             << outputBufferSize << " bytes are never short";
	nonblocking(pipe().writer());
	const std::string full = fill(pipe().writer());
	std::string got;
	onceAsleep([&] { got = pipe().drain(); });
	// Several of the buffer's writes, each full one more than the pipe
	// holds.
	const std::string data = bytes(5 * static_cast<size_t>(size));
	OutputBuffer buffer(pipe().writer());
	std::ostream out(&buffer);

	out << data << std::flush;
	pipe().closeWriter();

	EXPECT_TRUE(sawAsleep());
	EXPECT_EQ(held(), static_cast<int>(full.size()));
	EXPECT_TRUE(out.good());
	EXPECT_EQ(buffer.error(), 0);
	EXPECT_EQ(got, full + data);
}

TEST_F(NonblockingBufferTest, ReadWaitsForWriter)
{
	nonblocking(pipe().reader());
	onceAsleep([&] {
		const std::string words = "five two";
		if (write(pipe().writer(), words.data(), words.size()) !=
		    static_cast<ssize_t>(words.size()))
			std::terminate();
		pipe().closeWriter();
	});
	InputBuffer buffer(pipe().reader());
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

} // namespace
