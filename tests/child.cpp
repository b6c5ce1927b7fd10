// child.cpp: spawning wordfind under test and moving bytes to and from it.
#include "child.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"

namespace {

[[noreturn]] void fail(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " +
	                         std::strerror(errno));
}

// The program under test: the one WORDFIND_PROGRAM names, such as an
// installed one, or else the one built with the tests.
std::string program()
{
	const char *p = std::getenv("WORDFIND_PROGRAM");
	return p != nullptr && *p != '\0' ? p : WORDFIND_BUILT_PROGRAM;
}

// The null-terminated array of pointers that execve(2) takes.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> p(strings.size() + 1, nullptr);
	// A non-const string's data() is the char * that execve(2) takes.
	std::transform(strings.begin(), strings.end(), p.begin(),
	               // cppcheck-suppress constParameterReference
	               [](std::string &s) { return s.data(); });
	return p;
}

// The test's and the child's ends of the child's standard streams.
struct Plumbing {
	int in[2] = {-1, -1};
	int out[2] = {-1, -1};
	int err[2] = {-1, -1};
	int master = -1;    // of the terminal, if there is one
	int masterDup = -1; // the test's writing end on a terminal's master
	std::string slave;
	int slaveFd = -1; // the child's stdin, if it reads the slave alone
	// The child's report of a failure to start, which exec closes.
	int report[2] = {-1, -1};

	// The ends the test takes over are set to -1 first; the rest are
	// closed here, and so are all of them if making them fails part way:
	// the constructor below delegates to this default one, so that this
	// destructor runs if its body throws.
	Plumbing() = default;
	~Plumbing()
	{
		for (int *fd :
		     {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1],
		      &master, &masterDup, &slaveFd, &report[0], &report[1]})
			closeFd(*fd);
	}
	Plumbing(const Plumbing &) = delete;
	Plumbing &operator=(const Plumbing &) = delete;

	explicit Plumbing(const Launch &launch) : Plumbing()
	{
		refuseMismatch(launch);
		if (launch.in == Stream::Terminal ||
		    launch.in == Stream::TerminalSlave)
			openTerminal(launch.in == Stream::Terminal);
		if (launch.in == Stream::Pipe && pipe2(in, O_CLOEXEC) == -1)
			fail("pipe2");
		if (launch.in == Stream::Socket &&
		    socketpair(AF_UNIX, launch.socketType | SOCK_CLOEXEC, 0,
		               in) == -1)
			fail("socketpair");
		if (launch.out == Stream::Pipe && pipe2(out, O_CLOEXEC) == -1)
			fail("pipe2");
		if (pipe2(err, O_CLOEXEC) == -1 ||
		    pipe2(report, O_CLOEXEC) == -1)
			fail("pipe2");
		// The test's ends are non-blocking, so that no write waits on
		// a child that does not read, and every wait is poll(2)'s,
		// bounded by patience. The flag is on the test's own open file
		// descriptions: the child's ends of the pipes, and the slave
		// side of a terminal, are others.
		for (const int fd : {in[1], out[0], err[0], master})
			if (fd != -1 && !setNonblocking(fd))
				fail("fcntl");
		if (launch.fullErr)
			fillWithDots(err[1]);
	}

	// Throws for a launch that puts a stream where it cannot be.
	static void refuseMismatch(const Launch &launch)
	{
		if ((launch.in == Stream::Terminal) !=
		    (launch.out == Stream::Terminal))
			throw std::invalid_argument(
			    "a terminal must be both input and output");
		if (launch.out == Stream::TerminalSlave)
			throw std::invalid_argument(
			    "a terminal the test does not share is input only");
		if (launch.out == Stream::Socket ||
		    launch.in == Stream::Descriptor)
			throw std::invalid_argument(
			    "a socket is input only, a descriptor output only");
	}

	// Opens a pseudo-terminal: shared, its master for the test to read
	// and write, or else with its slave open for the child's input alone.
	void openTerminal(bool shared)
	{
		master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (master == -1 || grantpt(master) == -1 ||
		    unlockpt(master) == -1)
			fail("posix_openpt");
		slave = ptsname(master);
		if (shared) {
			masterDup = fcntl(master, F_DUPFD_CLOEXEC, 0);
			if (masterDup == -1)
				fail("fcntl");
			return;
		}
		// Opened before the child starts, so that it is open when the
		// test closes the master.
		slaveFd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (slaveFd == -1)
			fail("open");
	}

	// Fills the pipe whose writing end is fd with '.' bytes, leaving fd
	// as blocking as it was.
	static void fillWithDots(int fd)
	{
		const int flags = fcntl(fd, F_GETFL);
		if (flags == -1 || !setNonblocking(fd))
			fail("fcntl");
		(void)fill(fd, std::string(4096, '.'));
		if (fcntl(fd, F_SETFL, flags) == -1)
			fail("fcntl");
	}
};

// What the child reports when it cannot start: the errno of the call that
// failed (0 if none did), and what failed.
struct Report {
	int error;
	char what[60];
};

// The rest run in the child, between fork and exec.

int reportFd = -1; // the child's end of Plumbing::report

// Ends the child with status 127, having reported why it cannot start:
// what failed, as a short fixed text, and errno.
[[noreturn]] void refuse(const char *what, int error = errno)
{
	Report r{error, {}};
	std::strncpy(r.what, what, sizeof r.what - 1);
	const ssize_t put = write(reportFd, &r, sizeof r);
	(void)put; // the status tells it all the same
	_exit(127);
}

// Puts fd at target with close-on-exec off.
void moveTo(int fd, int target)
{
	if (fd == target) {
		if (fcntl(fd, F_SETFD, 0) == -1)
			refuse("fcntl");
	} else if (dup2(fd, target) == -1) {
		refuse("dup2");
	}
}

void connect(Stream how, const std::string &path, int pipeEnd, int target)
{
	switch (how) {
	case Stream::Pipe:
	case Stream::Socket:
	case Stream::Descriptor: moveTo(pipeEnd, target); break;
	case Stream::Closed:
		if (close(target) == -1 && errno != EBADF)
			refuse("close");
		break;
	case Stream::Path: {
		const int flags = target == 0 ? O_RDONLY : O_WRONLY;
		const int fd = open(path.c_str(), flags | O_CLOEXEC);
		if (fd == -1)
			refuse(target == 0 ? "open fd 0's file"
			                   : "open fd 1's file");
		moveTo(fd, target);
		break;
	}
	case Stream::Terminal: break; // connected before
	case Stream::TerminalSlave: moveTo(pipeEnd, target); break;
	}
}

// A stream meant to be closed that is open as the program starts would
// test nothing; checked last before exec, when the child has opened all
// it opens.
void checkClosed(Stream how, int target)
{
	if (how == Stream::Closed && fcntl(target, F_GETFD) != -1)
		refuse(target == 0 ? "fd 0 is open, not closed"
		                   : "fd 1 is open, not closed",
		       0);
}

// Every signal at its default action and none blocked, whatever the test
// was started with (an ignored SIGINT stays ignored across exec, as under
// nohup), but for those the launch ignores.
void resetSignals(const Launch &launch)
{
	struct sigaction dfl = {};
	dfl.sa_handler = SIG_DFL;
	for (int sig = 1; sig < NSIG; ++sig)
		(void)sigaction(sig, &dfl, nullptr); // fails on KILL, STOP
	sigset_t none;
	sigemptyset(&none);
	if (sigprocmask(SIG_SETMASK, &none, nullptr) == -1)
		refuse("sigprocmask");
	for (const int sig : launch.ignored)
		if (std::signal(sig, SIG_IGN) == SIG_ERR)
			refuse("signal");
}

// A session of its own, with the terminal as its controlling terminal, so
// that ^C and ^D mean what they mean to a shell.
void takeTerminal(const std::string &slave, bool nonblocking)
{
	if (setsid() == -1)
		refuse("setsid");
	const int fd = open(slave.c_str(), O_RDWR | O_CLOEXEC |
	                                       (nonblocking ? O_NONBLOCK : 0));
	if (fd == -1 || ioctl(fd, TIOCSCTTY, 0) == -1)
		refuse("open the terminal");
	moveTo(fd, 0);
	moveTo(fd, 1);
}

[[noreturn]] void execChild(const Launch &launch, const Plumbing &p,
                            char *const argv[], char *const envp[])
{
	reportFd = p.report[1];
	resetSignals(launch);
	for (const auto &[resource, value] : launch.limits) {
		const rlimit limit{value, value};
		if (setrlimit(resource, &limit) == -1)
			refuse("setrlimit");
	}
	moveTo(p.err[1], 2);
	if (launch.in == Stream::Terminal)
		takeTerminal(p.slave, launch.nonblockingIn);
	const int inEnd =
	    launch.in == Stream::TerminalSlave ? p.slaveFd : p.in[0];
	connect(launch.in, launch.inPath, inEnd, 0);
	connect(launch.out, launch.outPath,
	        launch.out == Stream::Descriptor ? launch.outFd : p.out[1], 1);
	if (launch.nonblockingIn && launch.in != Stream::Terminal &&
	    !setNonblocking(0))
		refuse("fcntl");
	if (launch.nonblockingOut && !setNonblocking(1))
		refuse("fcntl");
	if (launch.nonblockingErr && !setNonblocking(2))
		refuse("fcntl");
	checkClosed(launch.in, 0);
	checkClosed(launch.out, 1);
	// A name without a slash is looked up in PATH, as a shell would. A
	// path is run as it is, without execvp's fallback, which hands a file
	// that exec refuses with ENOEXEC to the shell as a script: a program
	// built for another machine is reported as such.
	if (std::strchr(argv[0], '/') != nullptr)
		execve(argv[0], argv, envp);
	else
		execvpe(argv[0], argv, envp);
	refuse("");
}

} // namespace

bool wrapped()
{
	return !wrapper().empty();
}

// The test's own ELF header, which the linker maps with the program's first
// segment and names so.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" const ElfW(Ehdr) __ehdr_start;

bool foreign()
{
	// The machine is compared as the files hold it, in their own byte
	// order; a file that is no ELF file, or cannot be read, is left for
	// the cases to report.
	std::ifstream in(program(), std::ios::binary);
	ElfW(Ehdr) header{};
	if (!in.read(reinterpret_cast<char *>(&header), sizeof header) ||
	    std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
		return false;
	return std::memcmp(&header.e_machine, &__ehdr_start.e_machine,
	                   sizeof header.e_machine) != 0;
}

Child::Child(const Launch &launch)
    : patience_(launch.patience.count() != 0 ? launch.patience : patience())
{
	// A child that stops reading must not kill the test; and the test
	// must wait for its children itself, which it cannot if SIGCHLD is
	// ignored, as whoever started it may have left it: the children are
	// then reaped unasked.
	(void)std::signal(SIGPIPE, SIG_IGN);
	(void)std::signal(SIGCHLD, SIG_DFL);

	std::vector<std::string> args;
	if (launch.program.empty()) {
		args = wrapper();
		args.push_back(program());
		// Under a wrapper, what starts is the wrapper: the program it
		// is to run is checked here, so that one that cannot run is
		// named.
		if (args.size() > 1 && access(args.back().c_str(), X_OK) == -1)
			throw std::runtime_error("cannot run " + args.back() +
			                         ": " + std::strerror(errno));
	} else {
		args.push_back(launch.program);
	}
	args.insert(args.end(), launch.args.begin(), launch.args.end());
	std::vector<std::string> env = launch.env;
	const auto named = [&](const std::string &var) {
		const std::string name = var.substr(0, var.find('=') + 1);
		return std::any_of(env.begin(), env.end(), [&](const auto &e) {
			return e.compare(0, name.size(), name) == 0;
		});
	};
	// A library preloaded into the test (as libfaketime is, to change the
	// time) is kept from the program, whose descriptors it could take:
	// opened before main, it would fill a standard stream left closed. The
	// launches that preload one of their own name it in env.
	const char preload[] = "LD_PRELOAD=";
	for (char **e = environ; *e != nullptr; ++e)
		if (!named(*e) &&
		    std::strncmp(*e, preload, sizeof preload - 1) != 0)
			env.emplace_back(*e);
	const std::vector<char *> argv = pointers(args);
	const std::vector<char *> envp = pointers(env);

	Plumbing p(launch);
	pid_ = fork();
	if (pid_ == -1)
		fail("fork");
	if (pid_ == 0)
		execChild(launch, p, argv.data(), envp.data());
	closeFd(p.report[1]);
	awaitStart(p.report[0], args.front());

	std::swap(in_, p.in[1]);
	std::swap(out_, p.out[0]);
	std::swap(err_, p.err[0]);
	if (launch.in == Stream::Terminal) {
		std::swap(out_, p.master);
		std::swap(in_, p.masterDup);
	} else if (launch.in == Stream::TerminalSlave) {
		std::swap(in_, p.master);
	}
}

void Child::awaitStart(int report, const std::string &command)
{
	Report r{};
	const bool ready = awaitReady(
	    report, POLLIN, std::chrono::steady_clock::now() + patience_);
	ssize_t got = -1;
	if (ready) {
		while ((got = read(report, &r, sizeof r)) == -1 &&
		       errno == EINTR) {
		}
	}
	if (got == 0)
		return; // closed by the exec
	(void)kill(pid_, SIGKILL);
	(void)waitpid(pid_, nullptr, 0);
	pid_ = -1;
	std::string why = "cannot run " + command + ": ";
	if (got != static_cast<ssize_t>(sizeof r))
		why += ready ? "its report is lost"
		             : "it did not start within patience";
	else if (r.what[0] == '\0')
		why += std::strerror(r.error);
	else if (r.error == 0)
		why += r.what;
	else
		why += std::string(r.what) + ": " + std::strerror(r.error);
	throw std::runtime_error(why);
}

namespace {

// What /proc says of the child: the line of /proc/PID/NAME that begins
// with key, or the whole first line if key is empty.
std::string procLine(pid_t pid, const std::string &name,
                     const std::string &key = {})
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
	for (std::string line; std::getline(in, line);)
		if (line.compare(0, key.size(), key) == 0)
			return line;
	return {};
}

// The child's run state, as procState gives it.
char state(pid_t pid)
{
	return procState("/proc/" + std::to_string(pid) + "/stat");
}

int pending(int fd)
{
	int n = 0;
	return fd != -1 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Waits, as awaitProcState does, for the child pid's state to be ready.
template <typename Ready>
bool awaitState(pid_t pid, std::chrono::milliseconds patience, Ready ready)
{
	return awaitProcState("/proc/" + std::to_string(pid) + "/stat",
	                      patience, ready);
}

// The line of procLine, which must be there: without it, /proc is not
// mounted or does not give what the case needs.
std::string needProcLine(pid_t pid, const std::string &name,
                         const std::string &key)
{
	std::string line = procLine(pid, name, key);
	if (line.empty())
		throw std::runtime_error(procMounted() ? "/proc/PID/" + name +
		                                             " gives no " + key
		                                       : procMissing);
	return line;
}

} // namespace

bool Child::awaitSleep() const
{
	return awaitState(pid_, patience_, [this](char s) {
		return s == 'S' && (!result_.out.empty() || pending(out_) > 0);
	});
}

size_t Child::bytesRead() const
{
	return std::stoul(needProcLine(pid_, "io", "rchar:").substr(6));
}

bool Child::awaitRead(size_t total) const
{
	// Counted once the read(2) has ended, so the sleep seen after it is in
	// a later call.
	return awaitState(pid_, patience_, [this, total](char) {
		return bytesRead() >= total && state(pid_) == 'S';
	});
}

void Child::signal(int sig) const
{
	if (kill(pid_, sig) == -1)
		fail("kill");
}

bool Child::awaitStopped() const
{
	return awaitState(pid_, patience_, [](char s) { return s == 'T'; });
}

size_t Child::addressSpace() const
{
	const std::string line = needProcLine(pid_, "status", "VmSize:");
	return std::stoul(line.substr(7)) * 1024; // in kB
}

void Child::limit(int resource, rlim_t value) const
{
	const rlimit limit{value, value};
	if (prlimit(pid_, static_cast<__rlimit_resource>(resource), &limit,
	            nullptr) == -1)
		fail("prlimit");
}

bool Child::nonblocking(int fd) const
{
	// The flags, in octal, as open(2) and fcntl(2) take them.
	const std::string line =
	    needProcLine(pid_, "fdinfo/" + std::to_string(fd), "flags:");
	return (std::stoul(line.substr(6), nullptr, 8) & O_NONBLOCK) != 0;
}

Child::~Child()
{
	if (pid_ > 0) {
		(void)kill(pid_, SIGKILL);
		(void)waitpid(pid_, nullptr, 0);
	}
	closeFd(in_);
	closeFd(out_);
	closeFd(err_);
}

namespace {

// Appends what one read(2) gives; closes fd at its end. A terminal's
// master ends with EIO once the child has closed the slave.
void readSome(int &fd, std::string &to)
{
	char buf[65536];
	const ssize_t got = read(fd, buf, sizeof buf);
	if (got > 0)
		to.append(buf, static_cast<size_t>(got));
	else if (got == 0 || (errno != EINTR && errno != EAGAIN))
		closeFd(fd);
}

// Writes what it can of input, which is sent over and over, from the
// count sent so far; closes fd when the child no longer reads.
void writeSome(int &fd, const std::string &input, size_t &sent)
{
	const size_t at = sent % input.size();
	const ssize_t put = write(fd, input.data() + at, input.size() - at);
	if (put > 0)
		sent += static_cast<size_t>(put);
	else if (errno != EINTR && errno != EAGAIN)
		closeFd(fd);
}

} // namespace

void Child::pump(const std::string &input, bool endless, size_t n, bool drain)
{
	const auto deadline = std::chrono::steady_clock::now() + patience_;
	size_t sent = 0;

	for (;;) {
		const bool writing = in_ != -1 && !input.empty() &&
		                     (endless || sent < input.size());
		const bool done =
		    drain ? out_ == -1 && err_ == -1
		          : !writing && (result_.out.size() >= n || out_ == -1);
		if (done)
			return;

		const auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			result_.timedOut = true;
			return;
		}

		pollfd fds[3] = {{out_, POLLIN, 0},
		                 {err_, POLLIN, 0},
		                 {writing ? in_ : -1, POLLOUT, 0}};
		if (poll(fds, 3, static_cast<int>(left.count())) == -1) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}
		if (fds[0].revents != 0)
			readSome(out_, result_.out);
		if (fds[1].revents != 0)
			readSome(err_, result_.err);
		if (fds[2].revents != 0)
			writeSome(in_, input, sent);
	}
}

void Child::closeOutput()
{
	closeFd(out_);
}

void Child::closeInput()
{
	closeFd(in_);
}

void Child::send(const std::string &bytes)
{
	pump(bytes, false, 0, false);
}

void Child::sendMessage(const std::string &bytes) const
{
	const auto deadline = std::chrono::steady_clock::now() + patience_;
	ssize_t put = 0;
	while ((put = write(in_, bytes.data(), bytes.size())) == -1 &&
	       (errno == EINTR || errno == EAGAIN) &&
	       awaitReady(in_, POLLOUT, deadline)) {
	}
	if (put != static_cast<ssize_t>(bytes.size()))
		fail("sending a message");
}

const std::string &Child::readOutput(size_t n)
{
	pump({}, false, n, false);
	return result_.out;
}

Result Child::finish(const std::string &input, bool endless)
{
	if (endless) {
		pump(input, true, 0, true);
	} else {
		pump(input, false, 0, false);
		if (in_ != -1 && isatty(in_) == 0)
			closeFd(in_);
	}
	return wait();
}

Result Child::wait()
{
	if (!result_.timedOut)
		pump({}, false, 0, true);

	// A status is only ever one that waitpid(2) gave: a child it cannot
	// wait for is a failure of the test, not an exit of 0.
	const auto collect = [this](int &status, int options) {
		pid_t got = 0;
		while ((got = waitpid(pid_, &status, options)) == -1 &&
		       errno == EINTR) {
		}
		if (got == -1) {
			pid_ = -1;
			fail("waitpid");
		}
		return got != 0;
	};
	const auto deadline = std::chrono::steady_clock::now() + patience_;
	int status = 0;
	while (!result_.timedOut && !collect(status, WNOHANG)) {
		if (std::chrono::steady_clock::now() > deadline)
			result_.timedOut = true;
		else
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(1));
	}
	if (result_.timedOut) {
		(void)kill(pid_, SIGKILL);
		(void)collect(status, 0);
	}
	pid_ = -1;
	result_.status = status;
	return result_;
}
