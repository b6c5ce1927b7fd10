// word_list_test.cpp: the list operations, on small lists built for each case.
#include "word_list.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A list made by inserting words in the order given, so that the last of
// them is at the head. Freed when it goes.
struct List {
	// The words "one", "two" give the list two, one: each insertion moves head to the new node.
	explicit List(const std::vector<std::string> &words)
	{
		for (const std::string &w : words)
			insertAtHead(head, w);
	}
	~List() { freeLinkedList(head); }
	// A copy would share the nodes, and both destructors would free them.
	List(const List &) = delete;
	List &operator=(const List &) = delete;

	// Index 0 is the head. Nothing checks the end of the list, so index must be below its length:
	// with one to five inserted, at(2) passes five and four and gives three.
	[[nodiscard]] Word *at(int index) const
	{
		Word *node = head;
		while (index-- > 0)
			node = node->next;
		return node;
	}

	// Must be null before the first insertion, since that node's next takes the old head and so
	// ends the list.
	Word *head = nullptr;
};

// Takes over std::cout while it lives, and records what had been written
// each time the stream was flushed.
class CoutCapture : public std::stringbuf {
public:
	// rdbuf hands back the former buffer to be restored later. It also clears the stream's error
	// state, so a later good() tells only of what happened during the capture.
	CoutCapture() : saved_(std::cout.rdbuf(this)) {}
	// Put back before this buffer is destroyed, or std::cout would go on writing through a
	// dangling pointer.
	~CoutCapture() override { std::cout.rdbuf(saved_); }
	CoutCapture(const CoutCapture &) = delete;
	CoutCapture &operator=(const CoutCapture &) = delete;

	// What had been written at each flush.
	[[nodiscard]] const std::vector<std::string> &flushes() const
	{
		return flushes_;
	}

protected:
	// std::flush and std::endl reach this through the stream. Each entry is all the text since the
	// capture began, not just what came since the last flush; returning -1 instead of 0 would set
	// badbit on std::cout.
	int sync() override
	{
		flushes_.push_back(str());
		return 0;
	}

private:
	std::streambuf *saved_;
	std::vector<std::string> flushes_;
};

struct PrintCase {
	const char *name;
	std::vector<std::string> words;
	std::string line;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of a dump
// of the object's bytes.
void PrintTo(const PrintCase &c, std::ostream *os)
{
	*os << c.name;
}

class PrintTest : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintTest, WritesEveryWordWithSeparatorThenFlushedLineEnd)
{
	const List list(GetParam().words);
	// std::cout writes into the capture through the pointer that its
	// constructor gave it: a const capture would be an object modified.
	CoutCapture capture; // NOLINT(misc-const-correctness)

	printLinkedList(list.head);

	EXPECT_EQ(capture.str(), GetParam().line);
	// Has to be an ASSERT, as back() on an empty vector is undefined.
	ASSERT_FALSE(capture.flushes().empty()) << "line end not flushed";
	// Equal to the whole output only if nothing was written after the last flush.
	EXPECT_EQ(capture.flushes().back(), GetParam().line);
	EXPECT_TRUE(std::cout.good());
}

// The words stand in order of insertion, the line in order from the head. The s suffix keeps the
// NUL byte, at which a plain literal would end when turned into a string.
const PrintCase printCases[] = {
    {"Empty", {}, "(empty)\n"},
    {"OneWord", {"one"}, "one, \n"},
    {"FiveWordsNewestFirst",
     {"one", "two", "three", "four", "five"},
     "five, four, three, two, one, \n"},
    {"EmptyText", {""}, ", \n"},
    {"BytesUnquoted", {"a b", "\0x\xff"s}, "\0x\xff, a b, \n"s},
};

// The generator makes each case's name part of its test's name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, PrintTest, testing::ValuesIn(printCases),
                         [](const auto &c) { return c.param.name; });

struct FindCase {
	const char *name;
	std::vector<std::string> words;
	std::string textToFind;
	int index; // counted from the head; -1 for no node
};

void PrintTo(const FindCase &c, std::ostream *os)
{
	*os << c.name;
}

class FindTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTest, GivesFirstExactMatchFromHead)
{
	const FindCase &c = GetParam();
	const List list(c.words);

	const Word *const found = findNode(list.head, c.textToFind);

	// Nodes are compared by address, not by text, so a later duplicate with the same text does not
	// pass.
	const Word *const expected = c.index < 0 ? nullptr : list.at(c.index);
	EXPECT_EQ(found, expected)
	    << "found " << (found != nullptr ? found->text : "no node");
}

// Must stay above findCases, which copies it: objects with dynamic initialization in one file are
// set up in order of definition.
const std::vector<std::string> five = {"one", "two", "three", "four", "five"};

// Indexes run against the order of insertion: of the five words, "five" is 0 and "one" is 4. In
// EmbeddedNul the head is "fi", so a comparison that stopped at the NUL would wrongly give 0
// instead of 1.
const FindCase findCases[] = {
    {"EmptyList", {}, "five", -1},
    {"Newest", five, "five", 0},
    {"Middle", five, "three", 2},
    {"Oldest", five, "one", 4},
    {"CaseDiffers", five, "Five", -1},
    {"TrailingComma", five, "one,", -1},
    {"TrailingSpace", five, "one ", -1},
    {"LeadingSpace", five, " one", -1},
    {"Prefix", five, "fiv", -1},
    {"Longer", five, "fives", -1},
    {"EmptyStringAbsent", five, "", -1},
    {"EmptyStringPresent", {"a", "", "b"}, "", 1},
    {"EmbeddedNul", {"fi\0ve"s, "fi"}, "fi\0ve"s, 1},
    {"HighBytesExact", {"caf\xc3\xa9"}, "caf\xc3\xa9", 0},
    {"HighBytesOtherCase", {"caf\xc3\xa9"}, "CAF\xc3\x89", -1},
    {"DuplicateGivesLastInserted", {"two", "one", "two"}, "two", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, FindTest, testing::ValuesIn(findCases),
                         [](const auto &c) { return c.param.name; });

TEST(InsertTest, OnEmptyListMakesOneNode)
{
	List list({});

	insertAtHead(list.head, "five");

	// Stops the test here on a null head, which the next checks would dereference.
	ASSERT_NE(list.head, nullptr);
	EXPECT_EQ(list.head->text, "five");
	EXPECT_EQ(list.head->next, nullptr);
}

TEST(InsertTest, LinksFormerHeadBehindNewNode)
{
	List list({"one", "two"});
	// Kept so that the test can tell the same node linked behind the new one from a copy with
	// equal text.
	Word *const former = list.head;

	insertAtHead(list.head, "three");

	EXPECT_EQ(list.head->text, "three");
	EXPECT_EQ(list.head->next, former);
	EXPECT_EQ(former->text, "two");
	EXPECT_EQ(former->next->text, "one");
	EXPECT_EQ(former->next->next, nullptr);
}

TEST(InsertTest, KeepsTextExactly)
{
	// Holds leading white space, a NUL, line-end bytes and a byte above 127, so trimming, cutting
	// at the NUL or converting would each show.
	const std::string text = " \tTwo\0\r\n\xa0"s;
	List list({});

	insertAtHead(list.head, text);

	EXPECT_EQ(list.head->text, text);
}

TEST(FreeTest, EmptiesList)
{
	Word *head = nullptr;
	freeLinkedList(head);
	EXPECT_EQ(head, nullptr);

	// The same variable is used again, which works only because freeing left it null: the new list
	// ends at that null.
	insertAtHead(head, "one");
	insertAtHead(head, "two");
	freeLinkedList(head);
	EXPECT_EQ(head, nullptr);
}

} // namespace
