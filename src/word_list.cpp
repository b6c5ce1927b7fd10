// word_list.cpp: the list operations.
#include "word_list.h"

#include <iostream>
#include <string>
#include <utility>

Word::Word(std::string _text) : text(std::move(_text)) {}

void insertAtHead(Word *&headArg, std::string newString)
{
	Word *temp = headArg;

	headArg = new Word(std::move(newString));
	headArg->next = temp;
}

void printLinkedList(Word *headArg)
{
	if (headArg == nullptr)
		std::cout << "(empty)";
	for (Word *temp = headArg; temp != nullptr; temp = temp->next)
		std::cout << temp->text << ", ";
	std::cout << std::endl;
}

// textToFind is taken by value, as the list's interface has always taken
// it, and only compared; the dialogue moves each word it reads into it, so
// the word is not copied for the look-up.
// cppcheck-suppress passedByValue
// NOLINTNEXTLINE(performance-unnecessary-value-param)
Word *findNode(Word *headArg, std::string textToFind)
{
	for (Word *temp = headArg; temp != nullptr; temp = temp->next)
		if (temp->text == textToFind)
			return temp;
	return nullptr;
}

void freeLinkedList(Word *&headArg)
{
	while (headArg != nullptr) {
		Word *temp = headArg;
		headArg = temp->next;
		delete temp;
	}
}
