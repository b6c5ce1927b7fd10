// main.cpp: wordfind builds a list of five words, prints it, and then says of
// every word read from standard input whether the list holds it.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "word_list.h"

namespace {

// Writes "wordfind: what: reason" to standard error as one line. err is the
// errno value of the failed call; 0 means the cause is unknown.
void warn(const char *what, int err)
{
	std::string line = "wordfind: ";
	line += what;
	if (err != 0) {
		line += ": ";
		line += std::strerror(err);
	}
	line += '\n';
	std::cerr << line << std::flush;
}

// Reports a failed write to standard output and gives the exit status for it.
// errno must still hold the cause from the write that failed.
int writeError()
{
	warn("write error", errno);
	return 1;
}

// Runs the question-and-answer loop until standard input ends (0) or a read
// or a write fails (1). errno is cleared before each checked step, so that
// when a stream fails, errno names the cause of that failure alone.
int converse(Word *head)
{
	for (;;) {
		// Flushed here rather than by the tie to std::cin, so that a
		// write error ends the program before it waits for input.
		errno = 0;
		std::cout << "What word would you like to find?" << std::flush;
		if (!std::cout)
			return writeError();

		// Skips leading whitespace, then takes bytes up to the next
		// whitespace or the end of input. The streams keep the classic
		// locale, in which whitespace is exactly space, \t, \n, \v, \f
		// and \r. Nothing taken means the read failed; a failed read
		// may still have taken part of a word, if memory ran out while
		// it was growing.
		std::string text;
		errno = 0;
		std::cin >> text;
		const int readErrno = errno;

		errno = 0;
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
			return writeError();

		if (std::cin.bad()) {
			warn("read error", readErrno);
			return 1;
		}
		if (std::cin.fail())
			return 0;
	}
}

} // namespace

int main()
{
	// Unsynchronised, the standard streams call read(2) and write(2) on the
	// descriptors themselves, and a failed read marks std::cin bad instead
	// of passing for the end of input as it does through stdio.
	std::ios::sync_with_stdio(false);

	Word *head = nullptr;
	insertAtHead(head, "one");
	insertAtHead(head, "two");
	insertAtHead(head, "three");
	insertAtHead(head, "four");
	insertAtHead(head, "five");

	errno = 0;
	printLinkedList(head);
	int status = std::cout ? converse(head) : writeError();

	freeLinkedList(head);

	// Every answer is flushed as it is written; this makes sure of it.
	errno = 0;
	if (status == 0 && !std::cout.flush())
		status = writeError();
	return status;
}
