// \special decoder: splits the text of an xxx command into parts and words straight from the
// DVI stream, through one fixed buffer, and hands typed arguments to the caller's handlers.
//
//   xxx1..xxx4  k[1..4]  x[k]      (the caller has read k; x is what is decoded here)
//
// Words are built in place in the buffer: the scanner only drops characters (separators,
// quotes, backquotes), so a word never outruns the input it is made from. When the buffer runs
// dry in the middle of a word, the partial word moves to the front and the rest of the buffer is
// refilled behind it, which is why a word may be at most BUF_TEXT - 20 characters long.
#include "dvisupport/sdecode.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvisupport/dviwalk.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

namespace {

constexpr int BUF_TEXT = 532; // bytes of text the buffer holds (plus one for a NUL)
constexpr int MAX_WORD = 512; // longer words are cut to this many characters
constexpr int LIST_STEP = 10; // list arrays grow by this many values

constexpr uint8_t CL_WHITE = 1;
constexpr uint8_t CL_STOP = 2;

uint8_t classes[256]; // built before main, changed only by SetSpecialChars
bool classes_built;
thread_local char buffer[BUF_TEXT + 1]; // each thread decodes in a buffer of its own

// Scanner states.
enum : int16_t {
	S_BETWEEN = 0, // between words
	S_WORD = 1,    // inside a word
	S_QUOTED = 2,  // inside double quotes
	S_BQ = 3,      // after a backquote outside quotes
	S_QBQ = 4,     // after a backquote inside quotes
	S_DONE = 5,    // word complete (ended by a separator)
};

struct SpecialState {
	int16_t ss_avail; // undecoded bytes left in the buffer
	char *ss_next;    // the next undecoded byte
	int32_t ss_left;  // bytes of the \special not yet read from the stream
	FILE *ss_fp;
	int16_t ss_state;     // scanner state
	int16_t ss_end;       // the current part, or the whole \special, has ended
	char *ss_word;        // the word last returned; null after an argument was found missing
	char *ss_keyword;     // the keyword now being processed
	int16_t ss_keyinbuf;  // ss_keyword still points into the buffer
	int16_t ss_truncated; // the word last returned was cut to MAX_WORD characters
};

void OverLongWarning(const char *word)
{
	ReportError(0, 0, "over-long word in \\special: `%.20s...'", word);
	ReportError(0, 0, "(truncated to %d characters)", MAX_WORD);
}

void BuildClasses(const char *white, const char *stop)
{
	std::memset(classes, 0, sizeof classes);
	for (const char *p = white ? white : "\b\t\n\f\r "; *p; p++)
		classes[static_cast<unsigned char>(*p)] |= CL_WHITE;
	for (const char *p = stop ? stop : ";\n"; *p; p++)
		classes[static_cast<unsigned char>(*p)] |= CL_STOP;
	classes_built = true;
}

// Scan bytes into the current word: the characters are written back starting where this call
// began reading. Returns the number of characters written. Stops at once when the word is
// complete; when the bytes run out the state is kept, so a word or a quoted stretch continues
// across refills (and across the end of the \special, where NextWord finishes it).
int canon(SpecialState *ss)
{
	char *const begin = ss->ss_next;
	char *in = begin;
	char *out = begin;
	int avail = ss->ss_avail;
	int16_t state = ss->ss_state;

	while (avail > 0 && state != S_DONE) {
		char c = *in++;
		avail--;
		uint8_t cl = classes[static_cast<unsigned char>(c)];
		switch (state) {
		case S_BETWEEN:
			if (cl)
				break; // a stop here does not end the part
			state = S_WORD;
			[[fallthrough]];
		case S_WORD:
			if (c == '"')
				state = S_QUOTED;
			else if (c == '`')
				state = S_BQ;
			else if (cl & CL_STOP) {
				ss->ss_end = 1;
				state = S_DONE;
			} else if (cl & CL_WHITE)
				state = S_DONE;
			else
				*out++ = c;
			break;
		case S_QUOTED:
			if (c == '`')
				state = S_QBQ;
			else if (c == '"')
				state = S_WORD;
			else
				*out++ = c;
			break;
		case S_BQ:
			*out++ = c;
			state = S_WORD;
			break;
		case S_QBQ:
			*out++ = c;
			state = S_QUOTED;
			break;
		default:
			Panic("sdecode canon");
		}
	}
	ss->ss_next = in;
	ss->ss_avail = static_cast<int16_t>(avail);
	ss->ss_state = state;
	return static_cast<int>(out - begin);
}

// Refill the empty buffer behind the partial word of len characters that starts at *start.
// Returns false when the \special is exhausted.
bool Refill(SpecialState *ss, char **start, int len)
{
	int32_t amount = BUF_TEXT - len;
	if (amount > ss->ss_left)
		amount = ss->ss_left;
	if (amount == 0)
		return false;
	if (ss->ss_keyinbuf) {
		ss->ss_keyword = SaveString(ss->ss_keyword);
		ss->ss_keyinbuf = 0;
	}
	std::memmove(buffer, *start, static_cast<size_t>(len));
	*start = buffer;
	size_t got = std::fread(buffer + len, 1, static_cast<size_t>(amount), ss->ss_fp);
	if (got != static_cast<size_t>(amount)) {
		if (std::ferror(ss->ss_fp))
			ReportError(1, -1, "error reading %s", DiagInputName());
		DiagUnexpectedEOF();
	}
	ss->ss_left -= amount;
	ss->ss_avail = static_cast<int16_t>(amount);
	ss->ss_next = buffer + len;
	return true;
}

// Deliver the next word of the \special (null when it is exhausted), refilling the buffer as
// needed. quiet suppresses the over-long-word warnings for words that are only being skipped.
char *NextWord(SpecialState *ss, bool quiet)
{
	char *start = ss->ss_next;
	int len = 0;
	bool truncated = false;
	ss->ss_state = S_BETWEEN;

	for (;;) {
		if (ss->ss_avail == 0 && !Refill(ss, &start, len)) {
			ss->ss_end = 1;
			if (ss->ss_state == S_BETWEEN) {
				ss->ss_word = nullptr;
				return nullptr;
			}
			break;
		}
		len += canon(ss);
		if (len > MAX_WORD) {
			len = MAX_WORD;
			truncated = true;
		}
		if (ss->ss_state == S_DONE)
			break;
	}
	start[len] = '\0';
	ss->ss_truncated = truncated;
	if (truncated && !quiet)
		OverLongWarning(start);
	ss->ss_word = start;
	return start;
}

// An entry whose name ends in '*' matches every keyword that begins with the rest of its name
// ("ps:*", "color*"); "*" alone matches any keyword.
bool IsPattern(const SpecialKeyword *kw)
{
	size_t n = std::strlen(kw->sd_name);
	return n > 0 && kw->sd_name[n - 1] == '*';
}

// Binary search of the caller's table, in strcmp order. (The first characters are compared as
// unsigned bytes too, so that keywords beginning with bytes of 128 and above are found in a
// table sorted in byte order.) Without an exact entry, the pattern entry with the longest
// matching prefix wins; patterns are few, so they are searched one by one.
const SpecialKeyword *FindKeyword(const char *word, const SpecialKeyword *table, int count)
{
	const SpecialKeyword *base = table;
	int all = count;
	while (count > 0) {
		const SpecialKeyword *mid = table + count / 2;
		int d = static_cast<unsigned char>(*word) - static_cast<unsigned char>(*mid->sd_name);
		if (d == 0)
			d = std::strcmp(word, mid->sd_name);
		if (d == 0)
			return mid;
		if (d > 0) {
			table = mid + 1;
			count = (count - 1) / 2;
		} else
			count /= 2;
	}
	const SpecialKeyword *best = nullptr;
	size_t bestlen = 0;
	for (const SpecialKeyword *kw = base; kw < base + all; kw++) {
		if (!IsPattern(kw))
			continue;
		size_t n = std::strlen(kw->sd_name) - 1;
		if (std::strncmp(word, kw->sd_name, n) == 0 && (best == nullptr || n > bestlen)) {
			best = kw;
			bestlen = n;
		}
	}
	return best;
}

// One number, as formatted input reads it ("%ld%c" yielding exactly one item): leading white
// space, a sign, digits (for 'x' hexadecimal digits, with an optional 0x), and nothing after.
// Values must fit the 32-bit long of the DVI world: decimal in [-2^31, 2^31 - 1]; hexadecimal,
// as an unsigned 32-bit pattern, up to FFFFFFFF (so FFFFFFFF is -1), a sign negating it.
bool ScanLong(const char *word, int kind, int32_t *value)
{
	const char *p = word;
	while (std::isspace(static_cast<unsigned char>(*p)))
		p++;
	char *end;
	errno = 0;
	if (kind == 'x') {
		// The sign is taken here so that the magnitude is range-checked as 32 bits; a digit
		// must follow it (strtoull would skip more white space or take a second sign).
		bool neg = *p == '-';
		const char *q = (*p == '-' || *p == '+') ? p + 1 : p;
		if (!std::isxdigit(static_cast<unsigned char>(*q)))
			return false;
		unsigned long long v = std::strtoull(q, &end, 16);
		// "0x" with no digit after it leaves end at the x.
		if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull)
			return false;
		uint32_t u = static_cast<uint32_t>(v);
		if (neg)
			u = 0u - u;
		*value = static_cast<int32_t>(u);
		return true;
	}
	long long v = std::strtoll(p, &end, 10);
	if (*end != '\0' || end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
		return false;
	*value = static_cast<int32_t>(v);
	return true;
}

// One floating number as "%lf%c" reads it, with nothing after it. Infinities, NaNs and values
// too large for a double are refused: no handler can use them as a size or an angle.
bool ScanDouble(const char *word, double *value)
{
	char *end;
	errno = 0;
	double v = std::strtod(word, &end);
	if (end == word || *end != '\0' || !std::isfinite(v))
		return false;
	*value = v;
	return true;
}

// Report a bad or missing argument of the kind named by letter.
void badarg(SpecialState *ss, int letter)
{
	const char *kind;
	switch (letter) {
	case 'd':
		kind = "decimal";
		break;
	case 'f':
		kind = "floating";
		break;
	case 's':
		kind = "string";
		break;
	case 'x':
		kind = "hexadecimal";
		break;
	default:
		Panic("sdecode badarg(%c)", letter);
	}
	if (ss->ss_word == nullptr) {
		ReportError(0, 0, "missing %s argument for \\special `%s'", kind, ss->ss_keyword);
		return;
	}
	ReportError(0, 0, "bad %s argument to \\special `%s': `%s'", kind, ss->ss_keyword, ss->ss_word);
	ReportError(0, 0, "(this part of the \\special will be ignored)");
	while (!ss->ss_end)
		NextWord(ss, true);
}

// Read argument words by a type string: 'd' and 'x' into longs, 'f' into doubles, 's' leaves
// the word in ss_word. Returns 0 on success, else the letter at which it failed.
int scan(SpecialState *ss, const char *fmt, int32_t *longs, double *doubles)
{
	for (; *fmt; fmt++) {
		if (ss->ss_end || NextWord(ss, false) == nullptr) {
			ss->ss_word = nullptr;
			return *fmt;
		}
		bool ok = true;
		switch (*fmt) {
		case 'd':
		case 'x':
			ok = ScanLong(ss->ss_word, *fmt, longs++);
			break;
		case 'f':
			ok = ScanDouble(ss->ss_word, doubles++);
			break;
		case 's':
			break;
		default:
			Panic("sdecode scan() *fmt=%c", *fmt);
		}
		if (!ok)
			return *fmt;
	}
	return 0;
}

// The handler of the entry, through the signature its type string promises.
template <typename Fn>
Fn Handler(const SpecialKeyword *kw)
{
	const Fn *fn = std::get_if<Fn>(&kw->sd_fn);
	if (fn == nullptr || *fn == nullptr)
		Panic("sdecode args(): sd_fn of `%s' does not fit sd_argtype %d", kw->sd_name,
			kw->sd_argtype);
	return *fn;
}

// The list array; freed however the list ends (an error trap may throw out of a fatal report).
struct ListArray {
	int32_t *values = nullptr;
	~ListArray() { std::free(values); }
};

// The name a handler is given: a pattern entry's is the keyword met, which reading the
// arguments may have moved out of the buffer (Refill copies it), so it is taken only when the
// handler is called.
const char *HandlerName(const SpecialState *ss, const SpecialKeyword *kw);

// Collect a list of decimal or hexadecimal numbers up to the end of the part.
void ListArgs(SpecialState *ss, const SpecialKeyword *kw, int kind)
{
	SpecialFnList fn = Handler<SpecialFnList>(kw);
	ListArray list;
	size_t cap = LIST_STEP;
	list.values = static_cast<int32_t *>(std::malloc(cap * sizeof *list.values));
	if (list.values == nullptr)
		ReportError(1, -1, "ran out of memory allocating %zu bytes for \\special `%s'",
			cap * sizeof *list.values, ss->ss_keyword);
	size_t n = 0;
	while (!ss->ss_end && NextWord(ss, false) != nullptr) {
		int32_t v;
		if (!ScanLong(ss->ss_word, kind, &v)) {
			badarg(ss, kind);
			return;
		}
		if (n == cap) {
			// The count goes to the handler as an int and the size must fit a size_t. A
			// \special holds fewer than 2^30 values, so on a 64-bit host neither limit is
			// reachable; they are checked rather than assumed.
			if (cap > static_cast<size_t>(INT_MAX) - LIST_STEP ||
				cap > SIZE_MAX / sizeof *list.values - LIST_STEP)
				ReportError(1, ENOMEM, "ran out of memory allocating %zu bytes for \\special `%s'",
					SIZE_MAX, ss->ss_keyword);
			cap += LIST_STEP;
			void *grown = std::realloc(list.values, cap * sizeof *list.values);
			if (grown == nullptr)
				ReportError(1, -1, "ran out of memory allocating %zu bytes for \\special `%s'",
					cap * sizeof *list.values, ss->ss_keyword);
			list.values = static_cast<int32_t *>(grown);
		}
		list.values[n++] = v;
	}
	fn(HandlerName(ss, kw), static_cast<int>(n), list.values);
}

const char *HandlerName(const SpecialState *ss, const SpecialKeyword *kw)
{
	return IsPattern(kw) ? ss->ss_keyword : kw->sd_name;
}

// Collect the arguments of one keyword and call its handler.
void args(SpecialState *ss, const SpecialKeyword *kw)
{
	static const char *const types[] = {nullptr, "s", "d", "f", "dd", "ff", "ddddff"};
	int32_t l[4] = {};
	double f[2] = {};
	// A pattern entry's handler is told which keyword it met; the keyword stays in place until
	// an argument is read.
	const char *name = HandlerName(ss, kw);

	switch (kw->sd_argtype) {
	case SDA_NONE:
		Handler<SpecialFnNone>(kw)(name);
		return;
	case SDA_S:
	case SDA_D:
	case SDA_F:
	case SDA_DD:
	case SDA_FF:
	case SDA_DDDDFF:
		if (int letter = scan(ss, types[kw->sd_argtype], l, f); letter != 0) {
			badarg(ss, letter);
			return;
		}
		break;
	case SDA_DLIST:
		ListArgs(ss, kw, 'd');
		return;
	case SDA_XLIST:
		ListArgs(ss, kw, 'x');
		return;
	case SDA_REST:
		Handler<SpecialFnRest>(kw)(name, ss->ss_avail, ss->ss_next, ss->ss_left);
		ss->ss_end = 1;
		ss->ss_avail = 0;
		ss->ss_left = 0;
		return;
	case SDA_IGNORE: {
		// The rest of the \special, stop characters and all, is another program's text.
		SkipSpecial(ss->ss_fp, ss->ss_left);
		ss->ss_end = 1;
		ss->ss_avail = 0;
		ss->ss_left = 0;
		const SpecialFnNone *fn = std::get_if<SpecialFnNone>(&kw->sd_fn);
		if (fn == nullptr)
			Panic("sdecode args(): sd_fn of `%s' does not fit sd_argtype %d", kw->sd_name,
				kw->sd_argtype);
		if (*fn != nullptr)
			(*fn)(name);
		return;
	}
	default:
		Panic("sdecode args(): sd_argtype");
	}

	name = HandlerName(ss, kw);
	switch (kw->sd_argtype) {
	case SDA_S:
		Handler<SpecialFnS>(kw)(name, ss->ss_word);
		break;
	case SDA_D:
		Handler<SpecialFnD>(kw)(name, l[0]);
		break;
	case SDA_F:
		Handler<SpecialFnF>(kw)(name, f[0]);
		break;
	case SDA_DD:
		Handler<SpecialFnDD>(kw)(name, l[0], l[1]);
		break;
	case SDA_FF:
		Handler<SpecialFnFF>(kw)(name, f[0], f[1]);
		break;
	case SDA_DDDDFF:
		Handler<SpecialFnDDDDFF>(kw)(name, l[0], l[1], l[2], l[3], f[0], f[1]);
		break;
	}
}

} // namespace

void SkipSpecial(FILE *fp, int32_t length)
{
	if (length < 0)
		DiagUnexpected(DVINegativeSpecial);
	char chunk[4096];
	while (length > 0) {
		size_t want = length < static_cast<int32_t>(sizeof chunk) ? static_cast<size_t>(length)
																  : sizeof chunk;
		if (std::fread(chunk, 1, want, fp) != want) {
			if (std::ferror(fp))
				ReportError(1, -1, "error reading %s", DiagInputName());
			DiagUnexpectedEOF();
		}
		length -= static_cast<int32_t>(want);
	}
}

namespace {

// The default classes are in place before any thread can decode.
const bool DefaultClasses = (BuildClasses(nullptr, nullptr), true);

// A stream on a special's text, closed however decoding ends.
struct TextStream {
	FILE *ts_fp;
	~TextStream()
	{
		if (ts_fp != nullptr)
			std::fclose(ts_fp);
	}
};

struct TextCall {
	const char *tc_text;
	int32_t tc_length;
	const SpecialKeyword *tc_table;
	int tc_count;
};

void DecodeTextCall(void *arg)
{
	auto *tc = static_cast<TextCall *>(arg);
	if (tc->tc_length < 0)
		DiagUnexpected(DVINegativeSpecial);
	if (tc->tc_length == 0)
		return;
	TextStream ts{
		fmemopen(const_cast<char *>(tc->tc_text), static_cast<size_t>(tc->tc_length), "r")};
	if (ts.ts_fp == nullptr)
		ReportError(
			1, -1, "cannot decode a \\special of %ld bytes", static_cast<long>(tc->tc_length));
	DecodeSpecial(ts.ts_fp, tc->tc_length, tc->tc_table, tc->tc_count);
}

} // namespace

int DecodeSpecialText(
	const char *text, int32_t length, const SpecialKeyword *table, int count, ErrorReport *er)
{
	(void)DefaultClasses;
	TextCall tc{text, length, table, count};
	return CaptureErrors(DecodeTextCall, &tc, er, nullptr, nullptr);
}

void SetSpecialChars(const char *white, const char *stop)
{
	BuildClasses(white, stop);
}

void DecodeSpecial(FILE *fp, int32_t length, const SpecialKeyword *table, int count)
{
	if (!classes_built)
		BuildClasses(nullptr, nullptr);
	if (length < 0)
		DiagUnexpected(DVINegativeSpecial);

	SpecialState ss{};
	ss.ss_avail = 0;
	ss.ss_next = buffer;
	ss.ss_left = length;
	ss.ss_fp = fp;
	ss.ss_keyinbuf = 0;
	// Frees the keyword's copy however decoding ends (an error trap may throw out of a fatal
	// report).
	struct KeywordCopy {
		SpecialState &ss;
		~KeywordCopy()
		{
			if (!ss.ss_keyinbuf)
				std::free(ss.ss_keyword);
		}
	} copy{ss};

	for (;;) {
		ss.ss_end = 0;
		// The keyword's length is judged once its entry is known: an ignored special's first
		// word may well be long.
		char *word = NextWord(&ss, true);
		if (word == nullptr)
			return;
		const SpecialKeyword *kw = FindKeyword(word, table, count);
		if (ss.ss_truncated && (kw == nullptr || kw->sd_argtype != SDA_IGNORE))
			OverLongWarning(word);
		if (kw == nullptr)
			ReportError(0, 0, "Warning: unrecognised \\special keyword `%s' ignored", word);
		else {
			ss.ss_keyword = word;
			ss.ss_keyinbuf = 1;
			args(&ss, kw);
			if (!ss.ss_end && NextWord(&ss, true) != nullptr)
				ReportError(
					0, 0, "Warning: extra arguments to \\special `%s' ignored", ss.ss_keyword);
			if (!ss.ss_keyinbuf)
				std::free(ss.ss_keyword);
			ss.ss_keyword = nullptr;
			ss.ss_keyinbuf = 0;
		}
		while (!ss.ss_end)
			NextWord(&ss, true);
	}
}

const SpecialKeyword *FindSpecialKeyword(const char *word, const SpecialKeyword *table, int count)
{
	return FindKeyword(word, table, count);
}
