// word_list.h: a singly linked list of words that grows at the front.
#ifndef WORDFIND_WORD_LIST_H
#define WORDFIND_WORD_LIST_H

#include <string>

// One node. A list is named by a pointer to its first node, the head; a null
// head is the empty list. text holds the word exactly as given: any bytes, any
// length, the empty string included.
struct Word {
	std::string text;
	Word *next = nullptr;

	explicit Word(std::string _text);
};

// Puts newString in a new node at the front, in constant time: the node is
// made, with the word moved into it, before headArg is pointed at it and the
// former head linked behind it. If making it fails (std::bad_alloc), headArg
// and the list are left as they were.
void insertAtHead(Word *&headArg, std::string newString);

// Writes each word followed by ", ", or "(empty)" for the empty list, then ends
// the line and flushes std::cout. Write errors are left in the stream's state.
void printLinkedList(Word *headArg);

// Returns the node nearest the head whose text has the same bytes as
// textToFind, or null. No case folding, trimming or locale rule applies.
Word *findNode(Word *headArg, std::string textToFind);

// Frees every node and leaves headArg null.
void freeLinkedList(Word *&headArg);

#endif
