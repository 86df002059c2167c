// Splitting a line of text into words, shell fashion: white space separates words, single and
// double quotes join text into one word, backslash escapes (\b \f \n \r \t, up to three octal
// digits, any other character for itself; none inside single quotes), and a number sign where
// a word could start begins a comment that runs to the end of the line.
#ifndef DVISUPPORT_SPLIT_H
#define DVISUPPORT_SPLIT_H

#include <cstdint>

#pragma GCC visibility push(default)

// Splits line in place: each word's text is written back into the line's storage and ends with
// a NUL, and words[i] points to the start of word i. Returns the number of words, or -1 as soon
// as a word would start while max words are already stored (those stay stored).
int16_t SplitWords(char *line, char **words, int max);

#pragma GCC visibility pop

#endif
