// The \special decoder, read from real streams: each case is a special's text, and the expected
// transcript of handler calls and warning lines (prefix "W:") in the order they happened.
#include "dvisupport/sdecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

using dvitest::ChildResult;
using dvitest::RunInChild;

namespace {

std::vector<std::string> Log;
FILE *Stream;               // the stream being decoded, for the SDA_REST handler
bool RestShowsSplit = true; // log where the buffered part of an SDA_REST text ends

std::string Num(double v)
{
	char b[64];
	std::snprintf(b, sizeof b, "%g", v);
	return b;
}

void Call(const char *name, const std::string &args)
{
	Log.push_back(std::string(name) + "(" + args + ")");
}

void HNone(const char *n)
{
	Call(n, "");
}
void HS(const char *n, const char *w)
{
	Call(n, w);
}
void HD(const char *n, int32_t a)
{
	Call(n, std::to_string(a));
}
void HF(const char *n, double a)
{
	Call(n, Num(a));
}
void HDD(const char *n, int32_t a, int32_t b)
{
	Call(n, std::to_string(a) + "," + std::to_string(b));
}
void HFF(const char *n, double a, double b)
{
	Call(n, Num(a) + "," + Num(b));
}
void HDDDDFF(const char *n, int32_t a, int32_t b, int32_t c, int32_t d, double e, double f)
{
	Call(n,
		std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
			std::to_string(d) + "," + Num(e) + "," + Num(f));
}
void HList(const char *n, int count, const int32_t *v)
{
	std::string s = std::to_string(count) + ":";
	for (int i = 0; i < count; i++) {
		if (i)
			s += ',';
		s += std::to_string(v[i]);
	}
	Call(n, s);
}
// Reads the unread part itself, as a real handler must, so the stream stays in step.
void HRest(const char *n, int32_t len, const char *text, int32_t unread)
{
	std::string more(static_cast<size_t>(unread), '\0');
	size_t got = std::fread(more.data(), 1, more.size(), Stream);
	EXPECT_EQ(got, more.size());
	std::string s(text, static_cast<size_t>(len));
	Call(n, RestShowsSplit ? s + "|" + more : s + more);
}

// Sorted in byte order; the last keyword begins with a byte above 127.
const SpecialKeyword Table[] = {
	{"d", SDA_D, HD},
	{"dd", SDA_DD, HDD},
	{"ddddff", SDA_DDDDFF, HDDDDFF},
	{"dlist", SDA_DLIST, HList},
	{"f", SDA_F, HF},
	{"ff", SDA_FF, HFF},
	{"none", SDA_NONE, HNone},
	{"rest", SDA_REST, HRest},
	{"s", SDA_S, HS},
	{"xlist", SDA_XLIST, HList},
	{"\xc3\xa9t\xc3\xa9", SDA_NONE, HNone},
};
constexpr int TableSize = sizeof Table / sizeof Table[0];

void Trap(int status, const char *text)
{
	std::string t(text);
	if (!t.empty() && t.back() == '\n')
		t.pop_back();
	Log.push_back("W:" + t);
	if (status != 0)
		throw std::runtime_error("fatal: " + t);
}

// Decode text as one special from a memory stream with a sentinel byte behind it, and check
// that exactly the special's bytes were consumed.
std::vector<std::string> Decode(
	const std::string &text, const SpecialKeyword *table = Table, int count = TableSize)
{
	Log.clear();
	std::string bytes = text + "Z";
	FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
	EXPECT_NE(f, nullptr);
	Stream = f;
	DecodeSpecial(f, static_cast<int32_t>(text.size()), table, count);
	EXPECT_EQ(std::getc(f), 'Z') << "the decoder must read exactly the special's bytes";
	std::fclose(f);
	return Log;
}

class SpecialTest : public ::testing::Test {
	protected:
	void SetUp() override
	{
		InstallErrorTrap(Trap);
		SetSpecialChars(nullptr, nullptr);
		RestShowsSplit = true;
	}
	void TearDown() override { InstallErrorTrap(nullptr); }
};

std::string W(const std::string &s)
{
	return "W:" + s;
}
std::string Extra(const char *kw)
{
	return W(std::string("Warning: extra arguments to \\special `") + kw + "' ignored");
}
std::string Unknown(const std::string &kw)
{
	return W("Warning: unrecognised \\special keyword `" + kw + "' ignored");
}
std::string Missing(const char *kind, const char *kw)
{
	return W(std::string("missing ") + kind + " argument for \\special `" + kw + "'");
}
const std::string Ignored = W("(this part of the \\special will be ignored)");
std::vector<std::string> Bad(const char *kind, const char *kw, const std::string &word)
{
	return {W(std::string("bad ") + kind + " argument to \\special `" + kw + "': `" + word + "'"),
		Ignored};
}

struct Case {
	const char *what;
	std::string text;
	std::vector<std::string> log;
};

std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts)
{
	std::vector<std::string> r;
	for (auto &p : parts)
		r.insert(r.end(), p.begin(), p.end());
	return r;
}

TEST(SpecialTable, IsSortedInByteOrder)
{
	EXPECT_TRUE(std::is_sorted(
		std::begin(Table), std::end(Table), [](const SpecialKeyword &a, const SpecialKeyword &b) {
			return std::strcmp(a.sd_name, b.sd_name) < 0;
		}));
}

TEST_F(SpecialTest, TextModelAndArguments)
{
	const std::string w600 = [] {
		std::string s;
		for (int i = 0; i < 60; i++)
			s += "0123456789";
		return s;
	}();
	const std::vector<std::string> longWarn = {
		W("over-long word in \\special: `01234567890123456789...'"),
		W("(truncated to 512 characters)")};

	const Case cases[] = {
		// Parts, words and separators.
		{"length 0", "", {}},
		{"separators only", " ;;\n\t; \r\f\b ;", {}},
		{"no args, then stop", "none;", {"none()"}},
		{"no args, then end", "none", {"none()"}},
		{"no args, white then end", "none \t ", {"none()"}},
		{"no args, newline ends the part", "none\nnone", {"none()", "none()"}},
		{"surplus word", "none x; none", {"none()", Extra("none"), "none()"}},
		{"stop after white does not end the part", "none ; none", {"none()", Extra("none")}},
		{"stop after white: next keyword read as argument", "s ;none", {"s(none)"}},
		{"last argument, white, end", "dd 1 2  \n", {"dd(1,2)"}},
		{"unknown keyword skips its part", "foo 1 2; none", {Unknown("foo"), "none()"}},
		{"keyword beginning above 127", "\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9()"}},
		{"keywords are case-sensitive", "NONE", {Unknown("NONE")}},
		{"unknown, after every keyword", "\xff", {Unknown("\xff")}},
		{"unknown, before every keyword", "\"\"", {Unknown("")}},
		// Quotes and backquotes.
		{"quoted word", "s \"a b\"", {"s(a b)"}},
		{"quote inside a word", "s a\"; \"b", {"s(a; b)"}},
		{"stop inside quotes", "s \"a;b\";none", {"s(a;b)", "none()"}},
		{"backquote before a quote", "s `\"x", {"s(\"x)"}},
		{"backquote inside quotes", "s \"a`\"b\"", {"s(a\"b)"}},
		{"backquote before a stop", "s a`;b", {"s(a;b)"}},
		{"backquote before a backquote", "s ``", {"s(`)"}},
		{"empty quotes, empty word", "s \"\"", {"s()"}},
		{"quote left open at the end", "s \"ab c", {"s(ab c)"}},
		{"backquote at the very end", "s ab`", {"s(ab)"}},
		{"quoted keyword", "\"no\"ne", {"none()"}},
		// Over-long words.
		{"600-character argument", "s " + w600,
			Cat({longWarn, {"s(" + w600.substr(0, 512) + ")"}})},
		{"600-character keyword", w600 + " 1", Cat({longWarn, {Unknown(w600.substr(0, 512))}})},
		{"600-character surplus word is dropped quietly", "none " + w600,
			{"none()", Extra("none")}},
		{"512 characters is not over-long", "s " + w600.substr(0, 512),
			{"s(" + w600.substr(0, 512) + ")"}},
		{"513 characters is", "s " + w600.substr(0, 513),
			Cat({longWarn, {"s(" + w600.substr(0, 512) + ")"}})},
		// Missing and bad arguments.
		{"missing string", "s", {Missing("string", "s")}},
		{"missing string, part ended", "s; none", {Missing("string", "s"), "none()"}},
		{"missing second decimal", "dd 1;none", {Missing("decimal", "dd"), "none()"}},
		{"missing floating", "ddddff 1 2 3 4 5", {Missing("floating", "ddddff")}},
		{"bad decimal drops the part", "dd 1 x 3 4;none",
			Cat({Bad("decimal", "dd", "x"), {"none()"}})},
		{"bad floating", "ff 1 2..", Bad("floating", "ff", "2..")},
		// Numbers.
		{"decimal", "d -7", {"d(-7)"}},
		{"decimal with plus", "d +7", {"d(7)"}},
		{"decimal, white inside quotes", "d \" \t42\"", {"d(42)"}},
		{"decimal, white after it", "d \"42 \"", Bad("decimal", "d", "42 ")},
		{"decimal, letter after it", "d 12x", Bad("decimal", "d", "12x")},
		{"decimal, hex form", "d 0x10", Bad("decimal", "d", "0x10")},
		{"decimal, empty", "d \"\"", Bad("decimal", "d", "")},
		{"decimal, sign only", "d -", Bad("decimal", "d", "-")},
		{"decimal, space after sign", "d \"- 5\"", Bad("decimal", "d", "- 5")},
		{"decimal, largest", "d 2147483647", {"d(2147483647)"}},
		{"decimal, smallest", "d -2147483648", {"d(-2147483648)"}},
		{"decimal, too large", "d 2147483648", Bad("decimal", "d", "2147483648")},
		{"decimal, far too large", "d 99999999999999999999",
			Bad("decimal", "d", "99999999999999999999")},
		{"floating forms", "ff -2.5e3 .5", {"ff(-2500,0.5)"}},
		{"floating, integer and white", "f \" 3\"", {"f(3)"}},
		{"floating, overflow", "f 1e999", Bad("floating", "f", "1e999")},
		{"floating, nan", "f nan", Bad("floating", "f", "nan")},
		{"floating, letter after it", "f 1.5pt", Bad("floating", "f", "1.5pt")},
		{"floating, exponent without digits", "f 1e", Bad("floating", "f", "1e")},
		{"six arguments", "ddddff 1 -2 3 4 0.5 -0.25", {"ddddff(1,-2,3,4,0.5,-0.25)"}},
		// Lists.
		{"empty list", "dlist", {"dlist(0:)"}},
		{"empty list, stop", "dlist;none", {"dlist(0:)", "none()"}},
		{"one value", "dlist 5", {"dlist(1:5)"}},
		{"list ends at the part", "dlist 1 2;none", {"dlist(2:1,2)", "none()"}},
		{"25 values grow the array twice",
			"dlist 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25",
			{"dlist(25:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25)"}},
		{"bad list value, no call", "dlist 1 2 3x 4;none",
			Cat({Bad("decimal", "dlist", "3x"), {"none()"}})},
		{"hexadecimal list", "xlist 0x1F ff -1 FFFFFFFF 0X7fffffff",
			{"xlist(5:31,255,-1,-1,2147483647)"}},
		{"hexadecimal too large", "xlist 100000000", Bad("hexadecimal", "xlist", "100000000")},
		{"hexadecimal 0x alone", "xlist 0x", Bad("hexadecimal", "xlist", "0x")},
		{"hexadecimal bad digit", "xlist 1g", Bad("hexadecimal", "xlist", "1g")},
		// The undecoded rest.
		{"rest after a blank", "rest  a \"b\";c", {"rest( a \"b\";c|)"}},
		{"rest after a stop", "rest;x", {"rest(x|)"}},
		{"rest, nothing left", "rest", {"rest(|)"}},
		{"rest ends the special", "none;rest x;none", {"none()", "rest(x;none|)"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Decode(c.text), c.log) << c.what << ": " << c.text;
}

// SDA_REST gets the buffered remainder and the count still in the stream.
TEST_F(SpecialTest, RestSplitsAtTheBuffer)
{
	std::string tail(1000, 'x');
	// The first fill reads 532 bytes: "rest" and the blank leave 527 of them undecoded.
	EXPECT_EQ(Decode("rest " + tail),
		std::vector<std::string>{"rest(" + tail.substr(0, 527) + "|" + tail.substr(527) + ")"});
}

TEST_F(SpecialTest, CharacterSetsCanBeReplaced)
{
	SetSpecialChars(",=", "|");
	EXPECT_EQ(Decode("dd=1,2|s,a b;c|s\n"),
		(std::vector<std::string>{"dd(1,2)", "s(a b;c)", Unknown("s\n")}));
	SetSpecialChars(nullptr, "&");
	EXPECT_EQ(Decode("s\ta;none&none"), (std::vector<std::string>{"s(a;none)", "none()"}));
	SetSpecialChars(nullptr, nullptr);
	EXPECT_EQ(Decode("s a;none"), (std::vector<std::string>{"s(a)", "none()"}));
}

// Text that exercises every refill path: a keyword whose arguments come after a refill (the
// keyword must survive in the warnings), a quoted stretch, a 512-character word, a 600-character
// one (cut, with warnings showing its start), lists and a rest that straddle refills.
std::string Pattern(size_t n)
{
	std::string s;
	for (size_t i = 0; s.size() < n; i++)
		s += static_cast<char>('a' + i % 26);
	return s;
}

const std::string Body =
	"dd 12 34;s \"a b;c\";none;xlist 0x1F ff;dd 5 oops;dlist 1 2 3 4 5 6 7 8 9 10 11;"
	"s " +
	Pattern(512) + ";s \"" + Pattern(300) + " " + Pattern(299) + "\";ff 1.5;d 7 8;" +
	"ddddff 1 2 3 4 5;";
const std::vector<std::string> BodyLog = {
	"dd(12,34)",
	"s(a b;c)",
	"none()",
	"xlist(2:31,255)",
	W("bad decimal argument to \\special `dd': `oops'"),
	Ignored,
	"dlist(11:1,2,3,4,5,6,7,8,9,10,11)",
	"s(" + Pattern(512) + ")",
	W("over-long word in \\special: `" + Pattern(20) + "...'"),
	W("(truncated to 512 characters)"),
	"s(" + (Pattern(300) + " " + Pattern(299)).substr(0, 512) + ")",
	Missing("floating", "ff"),
	"d(7)",
	Extra("d"),
	Missing("floating", "ddddff"),
};

TEST_F(SpecialTest, SameCallsAtEveryBufferOffset)
{
	const std::vector<std::string> &expect = BodyLog;
	const std::string pad = " ;\n\t";
	RestShowsSplit = false;
	for (size_t k = 0; k <= 2 * 532 + 1; k++) {
		std::string lead;
		for (size_t i = 0; i < k; i++)
			lead += pad[i % pad.size()];
		ASSERT_EQ(Decode(lead + Body), expect) << "offset " << k;
		std::vector<std::string> withRest = expect;
		withRest.push_back("rest(" + Pattern(700) + "\"" + ")");
		ASSERT_EQ(Decode(lead + Body + ";rest " + Pattern(700) + "\""), withRest) << "offset " << k;
	}
}

TEST_F(SpecialTest, SpecialOver64K)
{
	std::string text;
	std::vector<std::string> expect;
	while (text.size() < 70000) {
		text += Body + ";";
		expect.insert(expect.end(), BodyLog.begin(), BodyLog.end());
	}
	EXPECT_EQ(Decode(text), expect);
	// One word that spans the whole 70000 bytes is cut to its first 512 characters.
	std::string huge = Pattern(70000);
	EXPECT_EQ(Decode("s " + huge),
		(std::vector<std::string>{W("over-long word in \\special: `" + Pattern(20) + "...'"),
			W("(truncated to 512 characters)"), "s(" + Pattern(512) + ")"}));
}

// Fatal ends, each in a child: the exit status and the exact lines on standard error.
ssize_t FailingRead(void *, char *, size_t)
{
	errno = EIO;
	return -1;
}

void DecodeFrom(FILE *f, int32_t length, const SpecialKeyword *table = Table, int count = TableSize)
{
	ProgramName = "sdtest";
	Stream = f;
	DecodeSpecial(f, length, table, count);
}

// Pattern entries: a prefix or any keyword, the longest pattern winning over shorter ones and an
// exact entry over every pattern; SDA_IGNORE drops the rest of the special, stop characters and
// all, unread. The handler of a pattern is told the keyword found.
TEST_F(SpecialTest, PatternEntries)
{
	static const SpecialKeyword table[] = {
		{"*", SDA_REST, HRest},
		{"color", SDA_S, HS},
		{"color*", SDA_NONE, HNone},
		{"papersize=*", SDA_NONE, HNone},
		{"ps:*", SDA_IGNORE, SpecialFnNone{}},
		{"ps::*", SDA_IGNORE, HNone},
		{"s", SDA_S, HS},
	};
	const int n = sizeof table / sizeof table[0];
	RestShowsSplit = false;
	Case cases[] = {
		{"exact entry", "color red", {"color(red)"}},
		{"prefix", "colorstack 1", {"colorstack()", Extra("colorstack")}},
		{"prefix equal to the word", "ps: a b;c\nd", {}},
		{"longest prefix wins", "ps::[begin] x", {"ps::[begin]()"}},
		{"keyword value", "papersize=210mm,297mm", {"papersize=210mm,297mm()"}},
		{"any other keyword", "tpic pa 1 2", {"tpic(pa 1 2)"}},
		{"parts before an ignored one", "s x;ps: y;s z", {"s(x)"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Decode(c.text, table, n), c.log) << c.what;
	// Without a catch-all, an unknown keyword is still warned about.
	EXPECT_EQ(Decode("tpic", table + 1, n - 1), std::vector<std::string>{Unknown("tpic")});
	// A long ignored special, far beyond the buffer.
	EXPECT_EQ(Decode("ps:" + std::string(100000, 'x') + " y\n z", table, n).size(), 0u);
}

// A pattern entry's handler gets the keyword met even when reading its argument refilled the
// decoder's buffer (the keyword was then copied out of it).
TEST_F(SpecialTest, PatternKeywordSurvivesARefill)
{
	static const SpecialKeyword table[] = {
		{"p*", SDA_S, HS},
		{"q", SDA_S, HS},
		{"x*", SDA_D, HD},
	};
	const int n = sizeof table / sizeof table[0];
	const std::string b600(600, 'b'), blanks(600, ' ');
	struct {
		std::string text, call;
	} cases[] = {
		{"px " + b600, "px(" + b600.substr(0, 512) + ")"},
		{"xy" + blanks + "5", "xy(5)"},
		{"q" + blanks + "w", "q(w)"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> log = Decode(c.text, table, n);
		std::vector<std::string> calls;
		std::copy_if(log.begin(), log.end(), std::back_inserter(calls),
			[](const std::string &l) { return l.rfind("W:", 0) != 0; });
		EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.text.substr(0, 4);
	}
}

// SkipSpecial reads exactly the special's bytes; too few bytes is a damaged file.
TEST(SkipSpecial, ReadsExactlyTheBytes)
{
	std::string bytes(10000, 'x');
	bytes += "Z";
	FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
	SkipSpecial(f, 10000);
	EXPECT_EQ(std::getc(f), 'Z');
	std::fclose(f);
	ChildResult r = RunInChild([] {
		ProgramName = "sdtest";
		InputName = nullptr;
		static char text[] = "abc";
		SkipSpecial(fmemopen(text, 3, "rb"), 5000);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"sdtest: unexpected end of file in DVI file\n"
		"sdtest: (are you sure the input is a DVI file?)\n");
}

TEST(SpecialFatal, CutShortByEndOfFile)
{
	// The first 532 bytes decode; the refill behind the partial word "no" meets the end.
	static const SpecialKeyword printing[] = {
		{"none", SDA_NONE, [](const char *n) { std::printf("%s\n", n); }}};
	ChildResult r = RunInChild([] {
		static std::string text;
		for (int i = 0; i < 120; i++)
			text += "none;";
		DecodeFrom(fmemopen(text.data(), text.size(), "rb"), 700, printing, 1);
	});
	std::string out;
	for (int i = 0; i < 106; i++)
		out += "none\n";
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err,
		"sdtest: unexpected end of file in DVI file\n"
		"sdtest: (are you sure the input is a DVI file?)\n");
}

TEST(SpecialFatal, ReadError)
{
	ChildResult r = RunInChild([] {
		InputName = "in.dvi";
		cookie_io_functions_t io = {FailingRead, nullptr, nullptr, nullptr};
		DecodeFrom(fopencookie(nullptr, "rb", io), 10);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "sdtest: error reading in.dvi: Input/output error\n");
}

TEST(SpecialFatal, NegativeLength)
{
	ChildResult r = RunInChild([] {
		static char text[] = "none";
		DecodeFrom(fmemopen(text, 4, "rb"), -4);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"sdtest: unexpected special with a negative length in DVI file\n"
		"sdtest: (are you sure the input is a DVI file?)\n");
}

// A table whose entries do not fit their types is a programming error: a panic, never a call
// through the wrong function type.
TEST(SpecialFatal, HandlerOfTheWrongType)
{
	static const SpecialKeyword bad[] = {{"a", SDA_D, HF}, {"b", 42, HNone}};
	struct {
		const char *text, *err;
	} cases[] = {
		{"a 1", "sdtest: panic: sdecode args(): sd_fn of `a' does not fit sd_argtype 2\n"},
		{"b", "sdtest: panic: sdecode args(): sd_argtype\n"},
	};
	for (auto &c : cases) {
		ChildResult r = RunInChild([&] {
			DecodeFrom(fmemopen(const_cast<char *>(c.text), std::strlen(c.text), "rb"),
				static_cast<int32_t>(std::strlen(c.text)), bad, 2);
		});
		EXPECT_EQ(r.signal, SIGABRT) << c.text;
		EXPECT_EQ(r.err, c.err);
	}
}

} // namespace
