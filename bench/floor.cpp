// floor.cpp: the least a program can do to hold wordfind's dialogue, as the
// yardstick for it: read(2) into a buffer, and for every word exactly the
// writes that wordfind makes (the prompt, the answer line, the empty line).
// It keeps no more of a word than it needs to answer: its first six bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

const char prompt[] = "What word would you like to find?";

void put(const char *s, size_t n)
{
	while (n > 0) {
		const ssize_t w = write(1, s, n);
		if (w < 0)
			std::exit(1);
		s += w;
		n -= static_cast<size_t>(w);
	}
}

bool held(const char *word, size_t len)
{
	static const char *const words[] = {"five", "four", "three", "two",
	                                    "one"};
	return std::any_of(std::begin(words), std::end(words),
	                   [&](const char *w) {
		                   return std::strlen(w) == len &&
		                          std::memcmp(w, word, len) == 0;
	                   });
}

void answer(const char *word, size_t len)
{
	static const char found[] = "Found it!: ";
	static const char missed[] = "Sorry, not found\n";
	if (len <= 5 && held(word, len)) {
		char line[sizeof found + 8];
		std::memcpy(line, found, sizeof found - 1);
		std::memcpy(line + sizeof found - 1, word, len);
		line[sizeof found - 1 + len] = '\n';
		put(line, sizeof found + len);
	} else {
		put(missed, sizeof missed - 1);
	}
	put("\n", 1);
	put(prompt, sizeof prompt - 1);
}

} // namespace

int main()
{
	static char buf[1 << 16];
	static const char list[] = "five, four, three, two, one, \n";
	bool space[256] = {};
	char word[6];
	size_t len = 0; // of the word being read; 0 between words
	ssize_t got = 0;

	for (const char *c = " \t\n\v\f\r"; *c != '\0'; ++c)
		space[static_cast<unsigned char>(*c)] = true;
	put(list, sizeof list - 1);
	put(prompt, sizeof prompt - 1);
	while ((got = read(0, buf, sizeof buf)) > 0) {
		const char *p = buf;
		const char *const end = buf + got;
		while (p < end) {
			if (space[static_cast<unsigned char>(*p)]) {
				if (len > 0)
					answer(word, len);
				len = 0;
				++p;
				continue;
			}
			const char *const start = p;
			while (p < end &&
			       !space[static_cast<unsigned char>(*p)])
				++p;
			const auto n = static_cast<size_t>(p - start);
			if (len < sizeof word)
				std::memcpy(word + len, start,
				            std::min(n, sizeof word - len));
			len += n;
		}
	}
	if (got < 0)
		return 1;
	if (len > 0)
		answer(word, len);
	put("\n", 1);
	return 0;
}
