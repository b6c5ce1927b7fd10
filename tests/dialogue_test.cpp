// dialogue_test.cpp: wordfind, driven through pipes and a
// pseudo-terminal, with its output compared byte for byte.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "support.h"

using namespace std::string_literals;

// AddressSanitizer's runtime stops a process in which another library was
// loaded before it, as one preloaded is: in the test, as
// dialogue.preload-inherited starts it, and in the program, as the cases
// that preload the test library start it.
const char asanPreloaded[] = "verify_asan_link_order=0";
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" const char *__asan_default_options()
{
	return asanPreloaded;
}

namespace {

// A program that cannot be started ends the run at once, with one line
// that names it and the reason, rather than failing every case.
class ProgramStarts : public testing::Environment {
	void SetUp() override
	{
		try {
			const Child probe;
		} catch (const std::runtime_error &e) {
			std::cerr << "dialogue_test: " << e.what() << '\n';
			std::exit(1);
		}
	}
};

const testing::Environment *const programStarts =
    testing::AddGlobalTestEnvironment(new ProgramStarts);

const std::string list = "five, four, three, two, one, \n";
const std::string prompt = "What word would you like to find?";
const std::string atEnd = prompt + "\n"; // the prompt that meets end of input

std::string found(const std::string &word)
{
	return prompt + "Found it!: " + word + "\n\n";
}

const std::string missed = prompt + "Sorry, not found\n\n";

// A terminal turns each line feed into a carriage return and a line feed.
std::string onTerminal(const std::string &text)
{
	std::string out;
	for (const char c : text)
		out += c == '\n' ? "\r\n" : std::string(1, c);
	return out;
}

bool exitedWith(int status, int code)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool killedBy(int status, int sig)
{
	return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

std::string describe(const Result &r)
{
	if (r.timedOut)
		return "timed out";
	if (WIFEXITED(r.status))
		return "exited " + std::to_string(WEXITSTATUS(r.status));
	if (WIFSIGNALED(r.status))
		return "killed by signal " + std::to_string(WTERMSIG(r.status));
	return "status " + std::to_string(r.status);
}

std::string repeat(const std::string &s, size_t n)
{
	std::string all;
	all.reserve(s.size() * n);
	while (n-- > 0)
		all += s;
	return all;
}

// Whether got is expected, byte for byte. A failure gives the lengths and
// the first byte at which they part, for output too long for GoogleTest's
// own comparison of strings, whose line-by-line difference takes memory in
// the product of their lengths.
testing::AssertionResult sameBytes(const std::string &got,
                                   const std::string &expected)
{
	if (got == expected)
		return testing::AssertionSuccess();
	size_t at = 0;
	while (at < got.size() && at < expected.size() &&
	       got[at] == expected[at])
		++at;
	return testing::AssertionFailure()
	       << got.size() << " bytes, not " << expected.size()
	       << ", first apart at byte " << at << ": "
	       << testing::PrintToString(got.substr(at, 40)) << ", not "
	       << testing::PrintToString(expected.substr(at, 40));
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
	return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	return true;
#endif
#endif
	return false;
}

struct DialogueCase {
	const char *name;
	std::string input;
	std::string out;
	// Initialised, so that g++'s -Wmissing-field-initializers takes the
	// cases that leave them out as meant.
	// NOLINTBEGIN(readability-redundant-member-init)
	std::vector<std::string> args = {};
	std::vector<std::string> env = {};
	// NOLINTEND(readability-redundant-member-init)
};

void PrintTo(const DialogueCase &c, std::ostream *os)
{
	*os << c.name;
}

class DialogueTest : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, AnswersEveryWordAndEndsAtEndOfInput)
{
	const DialogueCase &c = GetParam();
	Launch setup;
	setup.args = c.args;
	setup.env = c.env;

	const Result r = Child(setup).finish(c.input);

	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

const std::string longWord(1 << 20, 'a');

const DialogueCase dialogueCases[] = {
    {"EmptyInput", "", list + atEnd},
    {"Newest", "five\n", list + found("five") + atEnd},
    {"Oldest", "one\n", list + found("one") + atEnd},
    {"CaseDiffers", "Five\n", list + missed + atEnd},
    {"TrailingComma", "one,\n", list + missed + atEnd},
    {"LeadingBlanks", "  \t two\n", list + found("two") + atEnd},
    {"SeveralOnALine", "three two\n",
     list + found("three") + found("two") + atEnd},
    {"CarriageReturnLineEnds", "four\r\nfive\r\n",
     list + found("four") + found("five") + atEnd},
    {"AllSixWhitespaceBytes", " \t\n\v\f\rthree \t\n\v\f\r",
     list + found("three") + atEnd},
    {"BlankLinesOnly", "\n \t\n\r\n", list + atEnd},
    {"LastWordWithoutLineEnd", "two\nfive",
     list + found("two") + found("five") + atEnd},
    {"NulIsPartOfWord", "\0five\nfi\0ve\n"s, list + missed + missed + atEnd},
    {"NextLineIsPartOfWord", "five\x85\n", list + missed + atEnd},
    {"NoBreakSpaceIsPartOfWord",
     "\xa0"
     "five\n",
     list + missed + atEnd},
    {"Utf8SpacesArePartOfWord", "\xc2\xa0two two\xe2\x80\x83\n",
     list + missed + missed + atEnd},
    {"LongWord", longWord + " five\n", list + missed + found("five") + atEnd},
    {"ArgumentsIgnored",
     "two\n",
     list + found("two") + atEnd,
     {"--help", "-x", "one"}},
    {"LocaleIgnored",
     "\xc2\xa0two two\xc2\x85\n",
     list + missed + missed + atEnd,
     {},
     {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"}},
};

INSTANTIATE_TEST_SUITE_P(Table, DialogueTest, testing::ValuesIn(dialogueCases),
                         [](const auto &c) { return c.param.name; });

// Each stage of the dialogue must reach the other end of a pipe before
// the next word is sent, or a program reading the answers would hang.
TEST(PipeTest, EachAnswerArrivesBeforeNextWordIsSent)
{
	Child child;
	std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	const std::vector<std::pair<std::string, std::string>> steps = {
	    {"five\n", "Found it!: five\n\n" + prompt},
	    {"Five ", "Sorry, not found\n\n" + prompt},
	    {"\n\n", ""},
	    {"one two\n",
	     "Found it!: one\n\n" + prompt + "Found it!: two\n\n" + prompt},
	};
	for (const auto &[word, answer] : steps) {
		child.send(word);
		expected += answer;
		EXPECT_EQ(child.readOutput(expected.size()), expected)
		    << "after " << word;
	}

	const Result r = child.finish("three");
	EXPECT_EQ(r.out, expected + "Found it!: three\n\n" + atEnd);
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

// The program, waiting for a stream that is not ready yet, is asleep, and
// has left fd as the parent set it.
void expectAsleepOnNonblockingStream(const Child &child, int fd)
{
	ASSERT_TRUE(child.awaitSleep());
	EXPECT_TRUE(child.nonblocking(fd));
}

Launch terminal()
{
	Launch s;
	s.in = Stream::Terminal;
	s.out = Stream::Terminal;
	return s;
}

// A terminal that the parent left non-blocking gives the same session: the
// program waits for the typing, and leaves the flag set.
class TerminalSessionTest : public testing::TestWithParam<bool> {};

TEST_P(TerminalSessionTest, TypedWordsAnsweredAndCtrlDEndsOnFreshLine)
{
	if (GetParam() && !procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup = terminal();
	setup.nonblockingIn = GetParam();
	Child child(setup);
	std::string expected = onTerminal(list + prompt);
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	if (GetParam())
		expectAsleepOnNonblockingStream(child, 0);

	// What is typed shows through the terminal's echo, before the answer.
	child.send("three\n");
	expected += onTerminal("three\nFound it!: three\n\n" + prompt);
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	child.send("\x04");
	const Result r = child.finish();
	EXPECT_EQ(r.out, expected + "\r\n");
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Modes, TerminalSessionTest, testing::Bool(),
                         [](const auto &c) {
	                         return c.param ? "Nonblocking" : "Blocking";
                         });

TEST(TerminalTest, WordEndedByCtrlDIsAnsweredWhole)
{
	Child child(terminal());
	const std::string expected = onTerminal(list + prompt);
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	// ^D hands over what is typed so far; on an empty line it ends input.
	child.send("fi\x04");
	child.send("ve\x04");
	child.send("\x04");
	const Result r = child.finish();
	EXPECT_EQ(r.out,
	          expected + onTerminal("fiveFound it!: five\n\n" + atEnd));
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

TEST(TerminalTest, CtrlCEndsByDefaultAction)
{
	Child child(terminal());
	const std::string expected = onTerminal(list + prompt);
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	child.send("\x03");
	const Result r = child.finish();
	EXPECT_TRUE(killedBy(r.status, SIGINT)) << describe(r);
}

struct FaultCase {
	const char *name;
	Launch setup;
	std::string input; // sent over and over while the program reads
	std::string out;
	int status;
	std::string err;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
	*os << c.name;
}

Launch input(Stream in, const std::string &path = {})
{
	Launch s;
	s.in = in;
	s.inPath = path;
	return s;
}

Launch output(Stream out, const std::string &path = {})
{
	Launch s;
	s.out = out;
	s.outPath = path;
	return s;
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, EndsPromptlyWithStatusAndMessage)
{
	const FaultCase &c = GetParam();

	const Result r = Child(c.setup).finish(c.input, !c.input.empty());

	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(exitedWith(r.status, c.status)) << describe(r);
}

const FaultCase faultCases[] = {
    {"InputClosed", input(Stream::Closed), "", list + atEnd, 1,
     "wordfind: read error: Bad file descriptor\n"},
    {"InputIsDirectory", input(Stream::Path, "/"), "", list + atEnd, 1,
     "wordfind: read error: Is a directory\n"},
    {"OutputFull", output(Stream::Path, "/dev/full"), "five\n", "", 1,
     "wordfind: write error: No space left on device\n"},
    {"OutputClosed", output(Stream::Closed), "five\n", "", 1,
     "wordfind: write error: Bad file descriptor\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, FaultTest, testing::ValuesIn(faultCases),
                         [](const auto &c) { return c.param.name; });

// A write error whose errno is below EINTR's: standard output is a memory
// file sealed against writing, to which write(2) gives EPERM.
TEST(SealedOutputTest, RefusedWriteIsWriteError)
{
	const int fd =
	    memfd_create("wordfind-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	ASSERT_NE(fd, -1) << "memfd_create: " << std::strerror(errno);
	const int sealed = fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE);
	const int err = errno;
	if (sealed == -1)
		(void)close(fd);
	ASSERT_NE(sealed, -1) << "F_ADD_SEALS: " << std::strerror(err);
	Launch setup = output(Stream::Descriptor);
	setup.outFd = fd;
	Child child(setup);
	(void)close(fd);

	const Result r = child.finish("five\n");
	EXPECT_EQ(r.err, "wordfind: write error: Operation not permitted\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// Standard output's pipe loses its reader mid-dialogue, so that writes to it
// fail with EPIPE (broken pipe): with SIGPIPE at its default the program
// dies of it, as filters do; with SIGPIPE ignored it reports the failed
// write and stops instead of reading on.
TEST(BrokenPipeTest, DefaultSigpipeKills)
{
	Child child;
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	child.closeOutput();

	const Result r = child.finish("five\n", true);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(killedBy(r.status, SIGPIPE)) << describe(r);
}

TEST(BrokenPipeTest, IgnoredSigpipeIsWriteError)
{
	Launch setup;
	setup.ignored = {SIGPIPE};
	Child child(setup);
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	child.closeOutput();

	const Result r = child.finish("five\n", true);
	EXPECT_EQ(r.err, "wordfind: write error: Broken pipe\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// An endless word, read under a small address-space limit, exhausts memory
// while it is read: it is cut short, so not answered, and the read error
// ends the program.
TEST(MemoryTest, WordLargerThanMemoryIsReadError)
{
	if (sanitized() || wrapped())
		GTEST_SKIP()
		    << "needs the plain program: it limits its address space";
	Launch setup;
	setup.limits = {{RLIMIT_AS, rlim_t{64} << 20}};

	const Result r = Child(setup).finish(std::string(65536, 'a'), true);

	EXPECT_EQ(r.out, list + atEnd);
	EXPECT_EQ(r.err, "wordfind: read error: Cannot allocate memory\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// A status that the test could not collect is an error of the test, never
// an exit of 0: with SIGCHLD ignored, a child that ends is reaped unasked.
TEST(HarnessTest, ChildNotWaitedForIsError)
{
	Child child;
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	struct sigaction saved = {};
	ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);

	EXPECT_THROW(child.finish(), std::runtime_error);
	ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
}

// Every wait of the harness is bounded, whatever the program does: against
// one that stops reading its input, the case ends once patience has run
// out, with the harness's write unfinished, and reports the timeout.
TEST(HarnessTest, ProgramThatStopsReadingTimesOut)
{
	Launch setup;
	setup.program = "sh";
	setup.args = {"-c", "read -r word; exec sleep 60"};
	setup.patience = std::chrono::seconds(1);
	const auto start = std::chrono::steady_clock::now();

	const Result r =
	    Child(setup).finish("five\n" + std::string(1 << 20, 'x'));

	EXPECT_TRUE(r.timedOut) << describe(r);
	EXPECT_LT(std::chrono::steady_clock::now() - start,
	          std::chrono::seconds(10));
}

// A program that cannot be started is named, with the reason, as the
// harness starts it.
struct StartCase {
	const char *name;
	Launch setup;
	std::string error;
};

void PrintTo(const StartCase &c, std::ostream *os)
{
	*os << c.name;
}

Launch running(const std::string &program, Launch s = {})
{
	s.program = program;
	return s;
}

class StartFailureTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartFailureTest, NamesProgramAndReason)
{
	const StartCase &c = GetParam();
	try {
		const Child child(c.setup);
		ADD_FAILURE() << "started";
	} catch (const std::runtime_error &e) {
		EXPECT_EQ(std::string(e.what()), c.error);
	}
}

const StartCase startCases[] = {
    {"NoSuchProgram", running("/nonexistent/wordfind"),
     "cannot run /nonexistent/wordfind: No such file or directory"},
    {"NotInPath", running("wordfind-nonexistent"),
     "cannot run wordfind-nonexistent: No such file or directory"},
    {"NoSuchInput", running("sh", input(Stream::Path, "/nonexistent")),
     "cannot run sh: open fd 0's file: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Table, StartFailureTest, testing::ValuesIn(startCases),
                         [](const auto &c) { return c.param.name; });

// A parent may leave a standard stream non-blocking: a stream that is not
// ready yet is waited for, and gives every byte a blocking one gives. The
// flag belongs to the open file description, which the parent shares, so
// it stays set. Each case waits until the program is asleep on a stream
// that is not ready, so that the test goes on only once that has happened.
TEST(NonblockingTest, InputWaitsForWriter)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup;
	setup.nonblockingIn = true;
	Child child(setup);
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	expectAsleepOnNonblockingStream(child, 0);

	const Result r = child.finish("five\n");
	EXPECT_EQ(r.out, list + found("five") + atEnd);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

// Far more output than a pipe holds, and its reader late: the program must
// wait for room, not give up or drop what did not fit.
const size_t manyWords = 20000;

TEST(NonblockingTest, OutputWaitsForLateReader)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	const TempFile words(repeat("five\n", manyWords));
	Launch setup = input(Stream::Path, words.path());
	setup.nonblockingOut = true;
	Child child(setup);
	expectAsleepOnNonblockingStream(child, 1);

	const Result r = child.wait();
	EXPECT_TRUE(
	    sameBytes(r.out, list + repeat(found("five"), manyWords) + atEnd));
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

// The pipe loses its reader while the program waits for room in it, full.
TEST(NonblockingTest, BrokenPipeWhileWaitingIsWriteError)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	const TempFile words(repeat("five\n", manyWords));
	Launch setup = input(Stream::Path, words.path());
	setup.nonblockingOut = true;
	setup.ignored = {SIGPIPE};
	Child child(setup);
	ASSERT_TRUE(child.awaitSleep());
	child.closeOutput();

	const Result r = child.wait();
	EXPECT_EQ(r.err, "wordfind: write error: Broken pipe\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// Standard error is waited on too: a message that meets a full pipe
// arrives whole once its reader makes room. The read of a directory fails
// at once, and the program then sleeps only to wait for standard error.
TEST(NonblockingTest, ErrorWaitsForLateReader)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup = input(Stream::Path, "/");
	setup.nonblockingErr = true;
	setup.fullErr = true;
	Child child(setup);
	expectAsleepOnNonblockingStream(child, 2);

	const Result r = child.wait();
	const std::string message = "wordfind: read error: Is a directory\n";
	const size_t dots = r.err.find_first_not_of('.');
	ASSERT_NE(dots, std::string::npos) << "no message";
	EXPECT_GT(dots, 0U) << "the pipe was not full";
	EXPECT_EQ(r.err.substr(dots), message);
	EXPECT_EQ(r.out, list + atEnd);
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// A word is whole only once whitespace or the end of input follows it. The
// program reads a terminal's slave side, to which ^D hands "two five";
// "five" has no whitespace behind it when the master side closes while the
// next read waits, which then fails with EIO, so it may have been the start
// of a longer word, and is not answered.
TEST(CutWordTest, WordCutShortByReadErrorIsNotAnswered)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	Child child(input(Stream::TerminalSlave));
	std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	const size_t before = child.bytesRead();
	child.send("two five\x04");
	expected += found("two").substr(prompt.size()) + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	ASSERT_TRUE(child.awaitRead(before + 8));
	child.closeInput();

	const Result r = child.wait();
	EXPECT_EQ(r.out, expected + "\n");
	EXPECT_EQ(r.err, "wordfind: read error: Input/output error\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// Memory runs out as the word grows past its first part, "five", which the
// list holds: the program has read the 64 KiB that end with it and waits;
// then its address space is limited to what it has and 16 KiB more, room
// for the message but not for the next 64 KiB of the word, and malloc keeps
// no spare room at the top of its heap to take them from.
TEST(CutWordTest, WordCutShortByMemoryIsNotAnswered)
{
	if (sanitized() || wrapped())
		GTEST_SKIP()
		    << "needs the plain program: it limits its address space";
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup;
	setup.env = {"GLIBC_TUNABLES=glibc.malloc.top_pad=0"};
	Child child(setup);
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	const size_t before = child.bytesRead();
	child.send(std::string(65532, ' ') + "five");
	ASSERT_TRUE(child.awaitRead(before + 65536));
	// Room for the message, not for the word.
	child.limit(RLIMIT_AS, child.addressSpace() + 16384);

	const Result r = child.finish(std::string(1 << 20, 'x'));
	EXPECT_EQ(r.out, expected + "\n");
	EXPECT_EQ(r.err, "wordfind: read error: Cannot allocate memory\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// A terminal hangs up after "thr" was handed over by ^D, so the word may
// have been the start of a longer one: it is not answered, and the hang-up
// is a read error. Reading a hung-up terminal gives the end of input, as
// ^D does, unless a read already waited when it hung up: the program reads
// only after it, having been stopped across it, or reading non-blocking and
// woken by it. The terminal is not the program's controlling one, which
// would send it SIGHUP.
class HangUpTest : public testing::TestWithParam<bool> {};

// Closes the master, the last descriptor of it, with the program stopped
// across it or not.
void hangUp(Child &child, bool stopped)
{
	if (!stopped) {
		child.closeInput();
		return;
	}
	child.signal(SIGSTOP);
	ASSERT_TRUE(child.awaitStopped());
	child.closeInput();
	child.signal(SIGCONT);
}

TEST_P(HangUpTest, WordCutShortByHangUpIsNotAnswered)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	const bool nonblocking = GetParam();
	Launch setup = input(Stream::TerminalSlave);
	setup.nonblockingIn = nonblocking;
	Child child(setup);
	const std::string expected = list + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);

	const size_t before = child.bytesRead();
	child.send("thr\x04");
	ASSERT_TRUE(child.awaitRead(before + 3));
	hangUp(child, !nonblocking);

	const Result r = child.wait();
	EXPECT_EQ(r.out, expected + "\n");
	EXPECT_EQ(r.err, "wordfind: read error: Input/output error\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Modes, HangUpTest, testing::Bool(), [](const auto &c) {
	return c.param ? "Nonblocking" : "Stopped";
});

// A write that fails at the prompt ends the program at once, though its
// input stays open and silent: a file-size limit lets through exactly the
// list line and one answered word, and fails the next prompt.
TEST(PromptTest, WriteFailingAtPromptEndsAtOnce)
{
	const TempFile out;
	Launch setup = output(Stream::Path, out.path());
	setup.ignored = {SIGXFSZ};
	setup.limits = {{RLIMIT_FSIZE, list.size() + found("five").size()}};
	Child child(setup);
	child.send("five\n");

	const Result r = child.wait();
	EXPECT_EQ(out.contents(), list + found("five"));
	EXPECT_EQ(r.err, "wordfind: write error: File too large\n");
	EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r);
}

// Standard input a socket that keeps message boundaries, as a service
// started by socket activation may be handed. Its messages are read whole,
// one after another, as if they were one stream of bytes; one too long to
// be read whole is a read error. A datagram socket has no end of input:
// the program waits for the next datagram until a signal ends it.
struct MessageCase {
	const char *name;
	int type;
	int status; // or waiting
	std::vector<std::string> messages;
	std::string out;
	std::string err;
};

// The status of a case whose program is left waiting, which SIGTERM ends.
const int waiting = -1;

void PrintTo(const MessageCase &c, std::ostream *os)
{
	*os << c.name;
}

// Ends the program that waits for more, once it has written out.
void endWaiting(Child &child, const std::string &out)
{
	EXPECT_EQ(child.readOutput(out.size()), out);
	EXPECT_TRUE(child.awaitSleep());
	child.signal(SIGTERM);
}

class MessageSocketTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageSocketTest, NoMessageCutOrLost)
{
	const MessageCase &c = GetParam();
	if (c.status == waiting && !procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup = input(Stream::Socket);
	setup.socketType = c.type;
	Child child(setup);

	for (const std::string &m : c.messages)
		child.sendMessage(m);
	child.closeInput();
	if (c.status == waiting)
		endWaiting(child, c.out);

	const Result r = child.wait();
	EXPECT_TRUE(sameBytes(r.out, c.out));
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(c.status == waiting ? killedBy(r.status, SIGTERM)
	                                : exitedWith(r.status, c.status))
	    << describe(r);
}

// As many bytes as the program reads at a time; 4 bytes more, its word
// across the edge; and a message of 20,000 words.
const std::string fullMessage = std::string(65532, ' ') + "two\n";
const std::string longMessage = std::string(65533, ' ') + "twoXYZ\n";
const std::string manyWordsMessage = repeat("two ", 20000);
const std::string tooLong = "wordfind: read error: Message too long\n";
const std::vector<std::string> withEmpty = {"two\n", "", "three\n"};
const std::string bothAnswered = list + found("two") + found("three");

const MessageCase messageCases[] = {
    {"SeqpacketFillsBuffer",
     SOCK_SEQPACKET,
     0,
     {fullMessage},
     list + found("two") + atEnd,
     ""},
    {"SeqpacketTooLong",
     SOCK_SEQPACKET,
     1,
     {longMessage},
     list + atEnd,
     tooLong},
    {"SeqpacketManyWords",
     SOCK_SEQPACKET,
     1,
     {manyWordsMessage},
     list + atEnd,
     tooLong},
    {"SeqpacketEmptyMessage", SOCK_SEQPACKET, 0, withEmpty,
     bothAnswered + atEnd, ""},
    {"DatagramTooLong", SOCK_DGRAM, 1, {longMessage}, list + atEnd, tooLong},
    {"DatagramManyWords",
     SOCK_DGRAM,
     1,
     {manyWordsMessage},
     list + atEnd,
     tooLong},
    {"DatagramEmptyMessage", SOCK_DGRAM, waiting, withEmpty,
     bothAnswered + prompt, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, MessageSocketTest,
                         testing::ValuesIn(messageCases),
                         [](const auto &c) { return c.param.name; });

// An empty message that is the last one queued, its peer still open, is
// not the end either: the program has answered "two" and read the empty
// message when it sleeps, waiting for the next one.
TEST(EmptyMessageTest, LastQueuedIsNotEnd)
{
	if (!procMounted())
		GTEST_SKIP() << procMissing;
	Launch setup = input(Stream::Socket);
	setup.socketType = SOCK_SEQPACKET;
	Child child(setup);
	child.sendMessage("two\n");
	child.sendMessage("");
	const std::string expected = list + found("two") + prompt;
	EXPECT_EQ(child.readOutput(expected.size()), expected);
	ASSERT_TRUE(child.awaitSleep());

	child.sendMessage("three\n");
	child.closeInput();
	const Result r = child.wait();
	EXPECT_EQ(r.out, list + found("two") + found("three") + atEnd);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

// The environment that preloads the test library into the program, with
// the variables in env besides.
std::vector<std::string> preloading(std::vector<std::string> env)
{
	std::string asan = asanPreloaded;
	if (const char *given = std::getenv("ASAN_OPTIONS"))
		asan = std::string(given) + ":" + asan;
	env.emplace_back("LD_PRELOAD=" WORDFIND_STREAM_FAULTS);
	env.push_back("ASAN_OPTIONS=" + asan);
	return env;
}

// Faults of the standard streams that no device at hand shows, made by a
// preloaded library, which notes each one it made.
struct PreloadCase {
	const char *name;
	const char *fault;
	std::string out;
	int status;
	std::string err;
	std::string made; // the faults the library notes
};

void PrintTo(const PreloadCase &c, std::ostream *os)
{
	*os << c.name;
}

// Why the cases that preload the test library cannot run a program built
// for another machine.
const char *const preloadedIntoEmulator =
    "the preloaded library is built for this machine: it would go into the "
    "emulator, not the program";

class PreloadedFaultTest : public testing::TestWithParam<PreloadCase> {};

TEST_P(PreloadedFaultTest, EndsWithStatusAndMessage)
{
	const PreloadCase &c = GetParam();
	if (foreign())
		GTEST_SKIP() << preloadedIntoEmulator;
	const TempFile made;
	Launch setup;
	setup.env = preloading({std::string("WORDFIND_FAULT=") + c.fault,
	                        "WORDFIND_FAULTS_MADE=" + made.path()});

	const Result r = Child(setup).finish("five\n");
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(exitedWith(r.status, c.status)) << describe(r);
	EXPECT_EQ(made.contents(), c.made);
}

const std::string answered = list + found("five") + atEnd;
const std::string noMemory = "Cannot allocate memory\n";

const PreloadCase preloadCases[] = {
    // Some file systems report a failed write only when the file is
    // closed: standard output's close(2) is checked.
    {"FailedClose", "close", answered, 1,
     "wordfind: write error: Input/output error\n", ""},
    // A write(2) that writes nothing, and says no more, would be asked
    // again for ever: it is taken for a full device.
    {"WriteOfNothing", "write-nothing", "", 1,
     "wordfind: write error: No space left on device\n", ""},
    // A call interrupted by a signal is made again, and so is the wait of
    // poll(2) for a stream that is not ready: the dialogue goes on as if
    // nothing had happened.
    {"ReadInterrupted", "read-eintr", answered, 0, "", "read EINTR\n"},
    {"WriteInterrupted", "write-eintr", answered, 0, "", "write EINTR\n"},
    {"WaitToReadInterrupted", "read-poll-eintr", answered, 0, "",
     "read EAGAIN\npoll EINTR\n"},
    {"WaitToWriteInterrupted", "write-poll-eintr", answered, 0, "",
     "write EAGAIN\npoll EINTR\n"},
    // A wait that fails is the read or write error it stands for.
    {"WaitToReadFails", "read-poll-enomem", list + atEnd, 1,
     "wordfind: read error: " + noMemory, "read EAGAIN\npoll ENOMEM\n"},
    {"WaitToWriteFails", "write-poll-enomem", "", 1,
     "wordfind: write error: " + noMemory, "write EAGAIN\npoll ENOMEM\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, PreloadedFaultTest,
                         testing::ValuesIn(preloadCases),
                         [](const auto &c) { return c.param.name; });

// The writes that the test library recorded, each as the bytes it wrote.
std::vector<std::string> writesIn(const std::string &records)
{
	std::vector<std::string> writes;
	for (size_t at = 0; at < records.size();) {
		const size_t end = records.find('\n', at);
		if (end == std::string::npos)
			throw std::runtime_error("a record without its count");
		const size_t n = std::stoul(records.substr(at, end - at));
		if (records.size() - (end + 1) < n)
			throw std::runtime_error("a record cut short");
		writes.push_back(records.substr(end + 1, n));
		at = end + 1 + n;
	}
	return writes;
}

// Every line end goes out with a flush: each line in a write(2) of its own,
// seen by the reader once it is finished, whatever comes after it; and the
// prompt on its own, as the program begins to wait.
TEST(FlushTest, EachLineIsWrittenAsItEnds)
{
	if (foreign())
		GTEST_SKIP() << preloadedIntoEmulator;
	const TempFile writes;
	Launch setup;
	setup.env = preloading({"WORDFIND_WRITES=" + writes.path()});

	const Result r = Child(setup).finish("five Five\n");

	const std::vector<std::string> expected = {
	    list, prompt, "Found it!: five\n",
	    "\n", prompt, "Sorry, not found\n",
	    "\n", prompt, "\n"};
	EXPECT_EQ(writesIn(writes.contents()), expected);
	EXPECT_EQ(r.out, list + found("five") + missed + atEnd);
	EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r);
}

} // namespace
