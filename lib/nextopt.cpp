// Option scanner. See dvisupport/nextopt.h for the contract.
#include "dvisupport/nextopt.h"

#include <cstdio>
#include <cstring>

int OptionIndex = 0;
char *OptionArg = nullptr;

// Next option letter inside a word of grouped letters such as -si; null between words.
static char *ScanPos = nullptr;

int NextOption(int argc, char **argv, const char *spec)
{
	OptionArg = nullptr;
	if (OptionIndex == 0)
		ScanPos = nullptr; // a fresh scan: forget any word of an earlier one
	if (ScanPos == nullptr || *ScanPos == '\0') {
		if (OptionIndex == 0)
			OptionIndex = 1;
		if (OptionIndex >= argc)
			return -1;
		char *word = argv[OptionIndex];
		// A lone "-" is an operand (for the tool, a page list that selects everything).
		if (word[0] != '-' || word[1] == '\0')
			return -1;
		if (std::strcmp(word, "--") == 0) {
			OptionIndex++;
			return -1;
		}
		ScanPos = word + 1;
		OptionIndex++;
	}
	int c = (unsigned char)*ScanPos++;
	const char *where = c == ':' ? nullptr : std::strchr(spec, c);
	if (where == nullptr) {
		std::fprintf(stderr, "%s: unknown option -%c\n", argv[0], c);
		return '?';
	}
	if (where[1] != ':')
		return c;
	if (*ScanPos != '\0') { // -ifile
		OptionArg = ScanPos;
		ScanPos = nullptr;
		return c;
	}
	if (OptionIndex < argc) { // -i file
		OptionArg = argv[OptionIndex++];
		return c;
	}
	std::fprintf(stderr, "%s: missing argument after -%c\n", argv[0], c);
	return '?';
}
