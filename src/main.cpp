// main.cpp: wordfind builds a list of five words, prints it, and then says of
// every word read from standard input whether the list holds it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "std_streams.h"
#include "word_list.h"

namespace {

// Writes "wordfind: what: reason" to standard error as one line, in one
// write(2), and gives the exit status for a failure.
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

// Flushed here rather than by the tie to std::cin, so that a write that
// fails at the prompt ends the dialogue before it waits for input.
bool prompt()
{
	return static_cast<bool>(
	    std::cout << "What word would you like to find?" << std::flush);
}

// Reads the next word into text: skips leading whitespace, then takes bytes
// up to the next whitespace or the end of input. True if there is a word to
// answer. A word is whole only when whitespace or the end of input follows
// it: one cut short by a failed read (a terminal hanging up is one), or by
// memory running out as it grew (which leaves the stream bad), may have
// been the start of a longer word, and is not answered.
bool readWord(std::string &text)
{
	std::cin >> text;
	// The stream is good only if whitespace followed the word: the common
	// case, decided by one test.
	if (std::cin.good())
		return true;
	return !std::cin.bad() && StdStreams::readError() == 0 && !text.empty();
}

void answer(Word *head, std::string &&text)
{
	const Word *ptr = findNode(head, std::move(text));
	if (ptr != nullptr)
		std::cout << "Found it!: " << ptr->text << std::endl;
	else
		std::cout << "Sorry, not found" << std::endl;
	std::cout << std::endl;
}

// Asks for a word and answers it while both streams are sound; the read
// that finds no word leaves the prompt's line open, and this ends it.
void converse(Word *head)
{
	while (std::cin && prompt()) {
		std::string text;
		if (!readWord(text)) {
			std::cout << std::endl;
			return;
		}
		answer(head, std::move(text));
	}
}

// Decides how the dialogue ended, says so on standard error if it failed,
// and gives the exit status: 0 at the end of input, 1 if a read or a write
// failed. Standard output is closed here, after its last write, so that
// an error that only close(2) reports (a network file system, a full
// quota) is a write error too.
int finish()
{
	int status = 0;
	if (StdStreams::readError() != 0)
		status = fail("read error", StdStreams::readError());
	else if (std::cin.bad())
		status = fail("read error", ENOMEM);

	// Every line end was flushed as it was written, so a write that
	// failed, there or at a prompt, left the stream bad.
	if (!std::cout)
		return fail("write error", StdStreams::writeError());
	if (close(STDOUT_FILENO) == -1)
		return fail("write error", errno);
	return status;
}

} // namespace

int main()
{
	const StdStreams streams;

	Word *head = nullptr;
	insertAtHead(head, "one");
	insertAtHead(head, "two");
	insertAtHead(head, "three");
	insertAtHead(head, "four");
	insertAtHead(head, "five");

	printLinkedList(head);
	converse(head);
	freeLinkedList(head);
	return finish();
}
