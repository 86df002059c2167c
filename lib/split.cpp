// Shell-style word splitting for configuration lines.
#include "dvisupport/split.h"

namespace {

bool IsSpace(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsOctal(char c)
{
	return c >= '0' && c <= '7';
}

enum State { BETWEEN, INWORD, SQUOTE, DQUOTE };

} // namespace

int16_t SplitWords(char *line, char **words, int max)
{
	char *in = line;  // reading position
	char *out = line; // writing position; never ahead of in, since every escape shrinks
	int n = 0;
	State st = BETWEEN;

	while (*in != '\0') {
		char c = *in;
		switch (st) {
		case BETWEEN:
			if (IsSpace(static_cast<unsigned char>(c))) {
				in++;
				continue;
			}
			if (c == '#')
				goto done;
			if (n >= max)
				return -1;
			words[n++] = out;
			st = INWORD;
			continue; // the same character again, now inside the word
		case INWORD:
			if (IsSpace(static_cast<unsigned char>(c))) {
				*out++ = '\0';
				in++;
				st = BETWEEN;
				continue;
			}
			if (c == '\'') {
				in++;
				st = SQUOTE;
				continue;
			}
			if (c == '"') {
				in++;
				st = DQUOTE;
				continue;
			}
			break; // backslash or ordinary character: below
		case SQUOTE:
			in++;
			if (c == '\'')
				st = INWORD;
			else
				*out++ = c;
			continue;
		case DQUOTE:
			if (c == '"') {
				in++;
				st = INWORD;
				continue;
			}
			break;
		}

		// In a word or inside double quotes: a backslash escape or an ordinary character.
		if (c != '\\') {
			*out++ = c;
			in++;
			continue;
		}
		in++; // past the backslash
		c = *in;
		if (c == '\0')
			break; // a backslash at the very end stands for nothing
		if (IsOctal(c)) {
			unsigned v = 0;
			for (int k = 0; k < 3 && IsOctal(*in); k++)
				v = ((v << 3) | static_cast<unsigned>(*in++ - '0')) & 0xFF;
			*out++ = static_cast<char>(v);
			continue;
		}
		in++;
		switch (c) {
		case 'b':
			c = '\b';
			break;
		case 'f':
			c = '\f';
			break;
		case 'n':
			c = '\n';
			break;
		case 'r':
			c = '\r';
			break;
		case 't':
			c = '\t';
			break;
		default:
			break;
		}
		*out++ = c;
	}
done:
	if (st != BETWEEN)
		*out = '\0';
	return static_cast<int16_t>(n);
}
