// main.cpp: wordfind builds a list of five words, prints it, and then says of
// every word read from standard input whether the list holds it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "fd_buffer.h"
#include "word_list.h"

namespace {

// Puts the program's own buffers under std::cin and std::cout for as long
// as it lives, and gives the streams their own back after.
class Redirect {
public:
	Redirect(std::streambuf &in, std::streambuf &out)
	    : in_(std::cin.rdbuf(&in)), out_(std::cout.rdbuf(&out))
	{}
	~Redirect()
	{
		std::cin.rdbuf(in_);
		std::cout.rdbuf(out_);
	}
	Redirect(const Redirect &) = delete;
	Redirect &operator=(const Redirect &) = delete;

private:
	std::streambuf *in_;
	std::streambuf *out_;
};

// Writes "wordfind: what: reason" to standard error as one line, and gives
// the exit status for a failure.
int fail(const char *what, int err)
{
	std::string line = "wordfind: ";
	line += what;
	line += ": ";
	line += std::strerror(err);
	line += '\n';
	std::cerr << line << std::flush;
	return 1;
}

// Runs the question-and-answer loop until standard input ends (0) or a read
// or a write fails (1).
int converse(Word *head, const InputBuffer &in, const OutputBuffer &out)
{
	for (;;) {
		// Flushed here rather than by the tie to std::cin, so that a
		// write error ends the program before it waits for input.
		std::cout << "What word would you like to find?" << std::flush;
		if (!std::cout)
			break;

		// Skips leading whitespace, then takes bytes up to the next
		// whitespace or the end of input. The streams keep the classic
		// locale, in which whitespace is exactly space, \t, \n, \v, \f
		// and \r. Nothing taken means the input has ended or failed;
		// a failed read may still have taken part of a word.
		std::string text;
		std::cin >> text;

		if (text.empty()) {
			std::cout << std::endl;
		} else {
			const Word *ptr = findNode(head, std::move(text));
			if (ptr != nullptr)
				std::cout << "Found it!: " << ptr->text
				          << std::endl;
			else
				std::cout << "Sorry, not found" << std::endl;
			std::cout << std::endl;
		}
		if (!std::cout)
			break;

		// The stream goes bad only if the word could not grow.
		if (in.error() != 0 || std::cin.bad())
			return fail("read error",
			            in.error() != 0 ? in.error() : ENOMEM);
		if (std::cin.fail())
			return 0;
	}
	return fail("write error", out.error());
}

} // namespace

int main()
{
	InputBuffer in(STDIN_FILENO);
	OutputBuffer out(STDOUT_FILENO);
	const Redirect redirect(in, out);

	Word *head = nullptr;
	insertAtHead(head, "one");
	insertAtHead(head, "two");
	insertAtHead(head, "three");
	insertAtHead(head, "four");
	insertAtHead(head, "five");

	printLinkedList(head);
	int status = std::cout ? converse(head, in, out)
	                       : fail("write error", out.error());
	freeLinkedList(head);

	// Every answer is flushed as it is written; this makes sure of it.
	if (status == 0 && !std::cout.flush())
		status = fail("write error", out.error());
	return status;
}
