// fd_buffer_test.cpp: the descriptor stream buffers, on temporary files and
// on descriptors that cannot be read or written.
#include "fd_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

// A temporary file, removed when it goes.
class TempFile {
public:
	TempFile() : fd_(fileno(file_)) {}
	~TempFile() { (void)std::fclose(file_); }
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;

	[[nodiscard]] int fd() const { return fd_; }

	[[nodiscard]] std::string contents() const
	{
		std::string all;
		char buf[4096];
		ssize_t got = 0;
		off_t at = 0;
		while ((got = pread(fd_, buf, sizeof buf, at)) > 0) {
			all.append(buf, static_cast<size_t>(got));
			at += got;
		}
		return all;
	}

private:
	FILE *file_ = std::tmpfile();
	int fd_;
};

// A descriptor opened by name, closed when it goes.
class Opened {
public:
	Opened(const char *path, int flags) : fd_(open(path, flags | O_CLOEXEC))
	{}
	~Opened()
	{
		if (fd_ != -1)
			(void)close(fd_);
	}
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
	TempFile file;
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
	TempFile file;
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

TEST(OutputErrorTest, FailedWriteFailsStreamAndKeepsErrno)
{
	const Opened readOnly("/dev/null", O_RDONLY);
	ASSERT_NE(readOnly.fd(), -1);
	OutputBuffer buffer(readOnly.fd());
	std::ostream out(&buffer);

	out << "five" << std::flush;

	EXPECT_TRUE(out.bad());
	EXPECT_EQ(buffer.error(), EBADF);
	EXPECT_EQ(buffer.pubsync(), -1) << "a failed buffer stays failed";
}

TEST(OutputErrorTest, FullBufferReportsFailure)
{
	const Opened full("/dev/full", O_WRONLY);
	ASSERT_NE(full.fd(), -1);
	OutputBuffer buffer(full.fd());
	std::ostream out(&buffer);

	out << bytes(100000); // more than the buffer holds: written unasked

	EXPECT_TRUE(out.bad());
	EXPECT_EQ(buffer.error(), ENOSPC);
}

} // namespace
