// support.cpp: what the test programs share.
#include "support.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A throw from here skips the destructor, so once the file exists each failure path must unlink
// and close it by itself.
TempFile::TempFile(const std::string &contents)
{
	const char *dir = std::getenv("TMPDIR");
	path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
	        "/wordfind-test.XXXXXX";
	// mkostemp fills in the Xs inside path_ itself, so from here on path_ names the real file.
	fd_ = mkostemp(path_.data(), O_CLOEXEC);
	if (fd_ == -1)
		throw std::runtime_error("mkostemp: " + path_ + ": " +
		                         std::strerror(errno));
	// A write may take only part of the bytes: of 10, if 4 go out, the next turn writes 6 from
	// offset 4. EINTR just tries again.
	for (size_t at = 0; at < contents.size();) {
		const ssize_t put =
		    write(fd_, contents.data() + at, contents.size() - at);
		if (put > 0) {
			at += static_cast<size_t>(put);
		} else if (put == 0 || errno != EINTR) {
			// The error is kept before unlink and closeFd can change errno; a write that returns 0
			// sets none, so ENOSPC stands for it.
			const int err = put == 0 ? ENOSPC : errno;
			(void)unlink(path_.c_str());
			closeFd(fd_);
			throw std::runtime_error("write: " + path_ + ": " +
			                         std::strerror(err));
		}
	}
}

TempFile::~TempFile()
{
	(void)unlink(path_.c_str());
	closeFd(fd_);
}

std::string TempFile::contents() const
{
	std::string all;
	char buf[65536];
	ssize_t got = 0;
	off_t at = 0;
	// pread takes its own offset, so reading starts at byte 0 and leaves the descriptor's file
	// position where writers had it.
	while ((got = pread(fd_, buf, sizeof buf, at)) > 0) {
		all.append(buf, static_cast<size_t>(got));
		at += got;
	}
	if (got == -1)
		throw std::runtime_error("pread: " + path_ + ": " +
		                         std::strerror(errno));
	return all;
}

bool awaitReady(int fd, short events,
                std::chrono::steady_clock::time_point deadline)
{
	for (;;) {
		// Worked out anew each turn, so that interrupted polls cannot stretch the wait. Less than
		// a whole millisecond left counts as 0 and ends it.
		const auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		pollfd p{fd, events, 0};
		const int n = poll(&p, 1, static_cast<int>(left.count()));
		if (n == 1)
			return true;
		if (n == -1 && errno != EINTR)
			return false;
	}
}

std::string fill(int fd, const std::string &chunk)
{
	std::string all;
	ssize_t put = 0;
	// Each write starts again at the head of chunk, even after a partial one: "abcd" cut at 2 adds
	// "ab", so the result need not be whole chunks.
	while ((put = write(fd, chunk.data(), chunk.size())) > 0)
		all.append(chunk, 0, static_cast<size_t>(put));
	if (put == 0 || errno != EAGAIN)
		throw std::runtime_error(
		    std::string("filling: ") +
		    std::strerror(put == 0 ? ENOSPC : errno));
	return all;
}

std::vector<std::string> wrapper()
{
	std::vector<std::string> words;
	if (const char *w = std::getenv("WORDFIND_WRAPPER")) {
		// Splits at white space only; quotes have no effect, so no word can hold a space.
		std::istringstream in(w);
		for (std::string word; in >> word;)
			words.push_back(word);
	}
	return words;
}

std::chrono::milliseconds patience()
{
	return std::chrono::seconds(wrapper().empty() ? 20 : 120);
}

namespace {

// The state letter of the stat file at path, or '?'. It follows the
// command's name, which is in parentheses and may hold any byte.
char stateIn(const std::string &path)
{
	std::ifstream in(path);
	std::string stat;
	std::getline(in, stat);
	// The last parenthesis is the one that counts: in "12 (a) b) S 1" it is at index 8, and the
	// state S at 10. An unreadable file leaves stat empty, which gives '?'.
	const size_t end = stat.rfind(')');
	return end == std::string::npos || end + 2 >= stat.size()
	           ? '?'
	           : stat[end + 2];
}

} // namespace

bool procMounted()
{
	return stateIn("/proc/self/stat") != '?';
}

char procState(const std::string &path)
{
	const char s = stateIn(path);
	// '?' alone may mean just that the process has gone; only a failed look at this process's own
	// entry blames /proc.
	if (s == '?' && !procMounted())
		throw std::runtime_error(procMissing);
	return s;
}
