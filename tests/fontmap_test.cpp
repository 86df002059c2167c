// Font map lines and encoding vectors: a table of real and damaged lines with the outcome of
// each, the warnings of a map file, and lmodern's own maps and encodings where installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/fontmap.h"

namespace fs = std::filesystem;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

// The last test skips itself unless both of these directories exist, so the suite also runs where
// lmodern is absent.
const char LmMaps[] = "/usr/share/texmf/fonts/map/dvips/lm";
const char LmEncs[] = "/usr/share/texmf/fonts/enc/dvips/lm";

// Turns a null field into the text "(null)", which the tables use for an absent value. Building a
// std::string from a null pointer is undefined, so a pointer that may be null goes through here
// before a comparison.
std::string Str(const char *s)
{
	return s != nullptr ? s : "(null)";
}

} // namespace

// Each row is parsed on its own and compared field by field. Rows with the same outcome differ in
// one detail, so a failing row, printed with its line, points at the rule that changed.
TEST(ParseMapLine, RealAndDamagedLines)
{
	// The defaults describe a line with only a TeX name, so a row lists its fields just as far as
	// the last one that differs: "lmr10 <lmr10.pfb" stops at the font file and still expects no
	// encoding, slant 0 and extend 1.
	struct Case {
		std::string line;
		int result;
		// for MAP_ENTRY: tfm, ps, font, enc, slant, extend; for MAP_BAD: the reason in tfm
		std::string tfm, ps = "(null)", font = "(null)", enc = "(null)";
		double slant = 0, extend = 1;
	};
	// Some rows mark limits: a slant of 2 is accepted and 2.01 is out of range, while extends of
	// 0, -1 and 100 are refused. "nan" and "1e999" count as no number at all, not as a value out
	// of range.
	const Case cases[] = {
		// lines as lmodern and other packages write them
		{"cmr10     LMRoman10-Regular        \"enclmrepcmrm ReEncodeFont\"  <lm-rep-cmrm.enc "
		 "<lmr10.pfb",
			MAP_ENTRY, "cmr10", "LMRoman10-Regular", "lmr10.pfb", "lm-rep-cmrm.enc"},
		{"ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb", MAP_ENTRY,
			"ec-lmr10", "LMRoman10-Regular", "lmr10.pfb", "lm-ec.enc"},
		{"cmsl10 LMRomanSlant10-Regular \"-0.167 SlantFont\" <lmr10.pfb", MAP_ENTRY, "cmsl10",
			"LMRomanSlant10-Regular", "lmr10.pfb", "(null)", -0.167},
		{"x X \".85 ExtendFont .1 SlantFont\" <<x.pfa", MAP_ENTRY, "x", "X", "x.pfa", "(null)", 0.1,
			0.85},
		{"x X \"TeXBase1Encoding ReEncodeFont\" <[8r.enc < x.pfb", MAP_ENTRY, "x", "X", "x.pfb",
			"8r.enc"},
		{"x X <[enc.vec <x.otf", MAP_ENTRY, "x", "X", "x.otf", "enc.vec"}, // <[ marks the encoding
		{"ptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc", MAP_ENTRY, "ptmr8r",
			"Times-Roman", "(null)", "8r.enc"}, // a printer-resident font: no font file
		{"lmr10 <lmr10.pfb", MAP_ENTRY, "lmr10", "(null)", "lmr10.pfb"},
		{"x X 4 <x.pfb", MAP_ENTRY, "x", "X", "x.pfb"}, // a flags field is ignored
		{"  x\tX\r", MAP_ENTRY, "x", "X"},
		{"x X \"\" <x.pfb", MAP_ENTRY, "x", "X", "x.pfb"},
		{"x X \"2 SlantFont\" <x.pfb", MAP_ENTRY, "x", "X", "x.pfb", "(null)", 2},
		// comments and empty lines
		{"", MAP_NONE, ""},
		{"   \t", MAP_NONE, ""},
		{"% cmr10 CMR10 <cmr10.pfb", MAP_NONE, ""},
		{"* x", MAP_NONE, ""},
		{"; x", MAP_NONE, ""},
		{"  # x", MAP_NONE, ""},
		// damaged lines
		{"x X \"-0.167 SlantFont <x.pfb", MAP_BAD, "unterminated quoted PostScript"},
		{"x X <", MAP_BAD, "'<' without a file name"},
		{"x X << ", MAP_BAD, "'<' without a file name"},
		{"x X < <x.pfb", MAP_BAD, "'<' without a file name"},
		{"x X <a.enc <b.enc <x.pfb", MAP_BAD, "two encoding files"},
		{"x X <a.pfb <b.pfb", MAP_BAD, "two font files"},
		{"x X Y <x.pfb", MAP_BAD, "more than two font names"},
		{"<x.pfb", MAP_BAD, "no TeX font name"},
		{"\"1 ExtendFont\"", MAP_BAD, "no TeX font name"},
		{"x X \"SlantFont\" <x.pfb", MAP_BAD, "SlantFont without a number"},
		{"x X \"a SlantFont\" <x.pfb", MAP_BAD, "SlantFont without a number"},
		{"x X \".1 ReEncodeFont SlantFont\"", MAP_BAD, "SlantFont without a number"},
		{"x X \"2.01 SlantFont\"", MAP_BAD, "SlantFont value out of range"},
		{"x X \"nan SlantFont\"", MAP_BAD, "SlantFont without a number"},
		{"x X \"1e999 SlantFont\"", MAP_BAD, "SlantFont without a number"},
		{"x X \"ExtendFont\"", MAP_BAD, "ExtendFont without a number"},
		{"x X \"0 ExtendFont\"", MAP_BAD, "ExtendFont value out of range"},
		{"x X \"-1 ExtendFont\"", MAP_BAD, "ExtendFont value out of range"},
		{"x X \"100 ExtendFont\"", MAP_BAD, "ExtendFont value out of range"},
	};
	for (const Case &c : cases) {
		// ParseMapLine gets a writable, NUL-terminated copy, so the table's own strings stay
		// intact for the failure messages. The copy lives until the row's last check, and the
		// entry's fields must not be read after that.
		std::vector<char> buf(c.line.begin(), c.line.end());
		buf.push_back('\0');
		FontMapEntry e;
		// Starts as null so that the message of the next assertion can print it even when the
		// parser gave no reason.
		const char *reason = nullptr;
		int r = ParseMapLine(buf.data(), &e, &reason);
		// An assertion, not an expectation: with the wrong outcome the fields below would mean
		// nothing, so the test stops here.
		ASSERT_EQ(r, c.result) << c.line << " -> " << Str(reason);
		if (r == MAP_BAD) {
			EXPECT_EQ(Str(reason), c.tfm) << c.line;
			continue;
		}
		if (r == MAP_NONE)
			continue;
		EXPECT_EQ(Str(e.fm_tfmname), c.tfm) << c.line;
		EXPECT_EQ(Str(e.fm_psname), c.ps) << c.line;
		EXPECT_EQ(Str(e.fm_fontfile), c.font) << c.line;
		EXPECT_EQ(Str(e.fm_encfile), c.enc) << c.line;
		EXPECT_DOUBLE_EQ(e.fm_slant, c.slant) << c.line;
		EXPECT_DOUBLE_EQ(e.fm_extend, c.extend) << c.line;
	}
}

TEST(FontMap, FileWarningsAndFirstEntryWins)
{
	// A damaged line is one warning naming the file and line; the lines around it still count.
	// A NUL byte ends a line's text; a CR before the newline is white space. The first line of
	// a name is its entry, its later lines follow in order, a line said again is kept once.
	const std::string text = std::string("% comment\r\n") +
		"cmr10 A <a.pfb\n"
		"cmr10 B <b.pfb\n"
		"cmr10 A <a.pfb\n"
		"bad X <x.pfb <y.pfb\n"
		"cmtt10 T <t.pfb" +
		std::string(1, '\0') +
		" ignored words\n"
		"last L <l.pfb";
	// The child's standard output and error are captured separately, which lets the test compare
	// the returned values and the warning text exactly. ProgramName is set only in the child.
	auto r = RunInChild([&] {
		ProgramName = "t";
		FontMap *m = NewFontMap();
		// The size is passed because the text holds a NUL, where a string function would stop. The
		// result is 3, one for each of cmr10, cmtt10 and last: further lines of a name and the
		// damaged line add nothing, and the last line counts without a newline.
		printf("%d\n", AddFontMapText(m, text.data(), text.size(), "my.map"));
		// "bad" must be absent because its only line was damaged, and "CMR10" because names are
		// matched with their case.
		for (const char *n : {"cmr10", "cmtt10", "last", "bad", "CMR10"}) {
			const FontMapEntry *e = LookupFontMap(m, n);
			printf("%s=%s\n", n, e != nullptr ? e->fm_psname : "-");
		}
		// Two lines of cmr10 are kept, since the third repeats the first. Indexes -1 and 2
		// therefore lie just outside the range and must give null.
		for (int i = -1; i < 3; i++) {
			const FontMapEntry *e = LookupFontMapNth(m, "cmr10", i);
			printf("cmr10[%d]=%s\n", i, e != nullptr ? e->fm_fontfile : "-");
		}
		FreeFontMap(m);
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
		"3\ncmr10=A\ncmtt10=T\nlast=L\nbad=-\nCMR10=-\n"
		"cmr10[-1]=-\ncmr10[0]=a.pfb\ncmr10[1]=b.pfb\ncmr10[2]=-\n");
	EXPECT_EQ(r.err, "t: \"my.map\", line 5: two font files (line ignored)\n");

	FontMap *m = NewFontMap();
	// Cleared first, so that ENOENT can only come from the call below.
	errno = 0;
	EXPECT_EQ(ReadFontMapFile(m, "/nonexistent/x.map"), -1);
	EXPECT_EQ(errno, ENOENT);
	// A name's lines are kept up to MAP_LINES_MAX.
	std::string many;
	char line[64];
	// Every line names a different font file, so none is dropped as a repeat and only the limit
	// can cut the list.
	for (int i = 0; i < MAP_LINES_MAX + 5; i++) {
		snprintf(line, sizeof line, "x X <f%d.pfb\n", i);
		many += line;
	}
	// The result is 1 although many lines were added: it counts names, not lines.
	EXPECT_EQ(AddFontMapText(m, many.data(), many.size(), "many.map"), 1);
	// The last index kept holds the file of the same number, which shows that the earliest lines
	// stay and the five beyond the limit are dropped.
	snprintf(line, sizeof line, "f%d.pfb", MAP_LINES_MAX - 1);
	ASSERT_NE(LookupFontMapNth(m, "x", MAP_LINES_MAX - 1), nullptr);
	EXPECT_STREQ(LookupFontMapNth(m, "x", MAP_LINES_MAX - 1)->fm_fontfile, line);
	EXPECT_EQ(LookupFontMapNth(m, "x", MAP_LINES_MAX), nullptr);
	FreeFontMap(m);
}

TEST(ParseEncoding, RealAndDamagedVectors)
{
	struct Case {
		std::string text;
		int result;
		// The expected fe_name when result is 0, otherwise the expected reason.
		std::string nameOrReason;
		std::vector<std::string> first; // the first glyph names, "-" for none
		// Failing rows leave this at -1, as the loop moves on before the count is compared.
		int count = -1;                 // number of codes with a name, when checked
	};
	std::string n256, n257;
	for (int i = 0; i < 256; i++)
		n256 += " /g" + std::to_string(i);
	n257 = n256 + " /extra";
	// In the first row /.notdef takes code 2 but leaves it without a name, so C lands on code 3
	// and the count is 3. Limits are tested in pairs: 256 names pass and 257 fail, a name of 127
	// characters passes and one of 128 fails. The last row gives its length, 12, because a
	// std::string made from the bare literal would end at the NUL.
	const Case cases[] = {
		{"% comment [ /x ]\n/enc [ /A /B % c\n/.notdef /C ] def\n", 0, "enc",
			{"A", "B", "-", "C", "-"}, 3},
		{"/e[/a/b]def", 0, "e", {"a", "b", "-"}, 2},
		{"[ /a ]", 0, "(null)", {"a"}, 1}, // no name before the vector
		{"/e [ ] readonly def", 0, "e", {"-"}, 0},
		{"/e [" + n256 + " ] def", 0, "e", {"g0", "g1"}, 256},
		{"/e [ /a ]\r% a comment ended by CR\r", 0, "e", {"a"}, 1},
		{"/e [ /a ] def /f [ junk", 0, "e", {"a"}, 1}, // text after the vector is left
		{"", -1, "no encoding vector", {}}, {"% only a comment", -1, "no encoding vector", {}},
		{"/e [ /a /b", -1, "no closing ]", {}},
		{"/e [" + n257 + " ]", -1, "more than 256 glyph names", {}},
		{"/e [ a ]", -1, "a word that is not a /name in the vector", {}},
		{"/e [ /a (x) ]", -1, "unexpected character", {}},
		{"def /e [ /a ]", -1, "expected /NAME [", {}}, {"/e /f [ /a ]", -1, "expected /NAME [", {}},
		{"/e [ / ]", -1, "an empty /name", {}}, {"/e [ [ /a ] ]", -1, "a second [", {}},
		{"/e ] /a", -1, "] before [", {}},
		{"/e [ /" + std::string(128, 'n') + " ]", -1, "a name longer than 127 characters", {}},
		{"/e [ /" + std::string(127, 'n') + " ]", 0, "e", {std::string(127, 'n')}, 1},
		{std::string("/e [ /a\0/b ]", 12), 0, "e", {"a", "b"}, 2}, // NUL separates like space
	};
	for (const Case &c : cases) {
		FontEncoding enc;
		const char *reason = nullptr;
		int r = ParseEncoding(c.text.data(), c.text.size(), &enc, &reason);
		ASSERT_EQ(r, c.result) << c.text.substr(0, 60) << " -> " << Str(reason);
		// A failed parse must leave no name and no first glyph behind, and the loop goes on
		// without calling FreeEncoding.
		if (r != 0) {
			EXPECT_EQ(Str(reason), c.nameOrReason) << c.text.substr(0, 60);
			EXPECT_EQ(enc.fe_name, nullptr);
			EXPECT_EQ(enc.fe_glyph[0], nullptr);
			continue;
		}
		EXPECT_EQ(Str(enc.fe_name), c.nameOrReason);
		// A closing "-" in a row checks the code just after the last name, so a stray extra glyph
		// is noticed.
		for (size_t i = 0; i < c.first.size(); i++)
			EXPECT_EQ(enc.fe_glyph[i] != nullptr ? enc.fe_glyph[i] : "-", c.first[i])
				<< c.text.substr(0, 60) << " code " << i;
		// Counting over the whole table also catches names at codes the row does not list.
		int count = 0;
		for (const char *g : enc.fe_glyph)
			count += g != nullptr;
		EXPECT_EQ(count, c.count) << c.text.substr(0, 60);
		FreeEncoding(&enc);
	}
}

TEST(LoadEncodingFile, KeptAndFailuresReported)
{
	TempDir dir;
	WriteFileBytes(dir.file("a.enc"), "/a [ /x /y ] def\n");
	WriteFileBytes(dir.file("bad.enc"), "/a [ /x");
	const char *reason = nullptr;
	const FontEncoding *a = LoadEncodingFile(dir.file("a.enc").c_str(), &reason);
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->fe_glyph[1], "y");
	// Read once: a changed file is not read again.
	WriteFileBytes(dir.file("a.enc"), "/a [ /z ] def\n");
	// The same pointer must come back, not merely equal contents.
	EXPECT_EQ(LoadEncodingFile(dir.file("a.enc").c_str(), &reason), a);
	EXPECT_EQ(LoadEncodingFile(dir.file("bad.enc").c_str(), &reason), nullptr);
	EXPECT_STREQ(reason, "no closing ]");
	EXPECT_EQ(LoadEncodingFile(dir.file("none.enc").c_str(), &reason), nullptr);
	EXPECT_STREQ(reason, strerror(ENOENT));
	// The pointer held in a is not used after the reset but fetched anew. The file now holds only
	// /z, so finding "z" at code 0 proves that it was read again.
	ResetEncodingCache();
	a = LoadEncodingFile(dir.file("a.enc").c_str(), &reason);
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->fe_glyph[0], "z");
	// Leaves no cached encoding for tests that run later in the same process.
	ResetEncodingCache();
}

TEST(FontMap, LmodernMapsAndEncodingsReadCleanly)
{
	// Every line of lmodern's maps parses, and every encoding they name reads.
	if (!fs::is_directory(LmMaps) || !fs::is_directory(LmEncs))
		GTEST_SKIP() << "lmodern is not installed";
	// Warnings about map lines go to standard error, so an empty error text at the end shows that
	// no line was refused.
	auto r = RunInChild([] {
		ProgramName = "t";
		int entries = 0, encodings = 0;
		for (const auto &de : fs::directory_iterator(LmMaps)) {
			FontMap *m = NewFontMap();
			if (ReadFontMapFile(m, de.path().c_str()) != 0)
				printf("cannot read %s\n", de.path().c_str());
			FreeFontMap(m);
		}
		// A second pass over five named maps, this time counting. Each gets its own FontMap, so a
		// name found in two maps counts twice.
		for (const char *name :
			{"lm-rep-cmtext.map", "lm-rep-cmother.map", "lm-rm.map", "lm-ec.map", "lm-math.map"}) {
			std::string path = std::string(LmMaps) + "/" + name;
			std::string text = dvitest::ReadFileBytes(path);
			FontMap *m = NewFontMap();
			entries += AddFontMapText(m, text.data(), text.size(), name);
			FreeFontMap(m);
		}
		for (const auto &de : fs::directory_iterator(LmEncs)) {
			const char *reason;
			const FontEncoding *e = LoadEncodingFile(de.path().c_str(), &reason);
			if (e == nullptr)
				printf("%s: %s\n", de.path().c_str(), reason);
			else
				encodings++;
		}
		// Prints the outcome of each comparison, 1 or 0, instead of the totals, so the expected
		// text holds for any lmodern release with enough entries. A file that cannot be read adds
		// a line of its own and breaks the match.
		printf("entries>100 %d encodings>20 %d\n", entries > 100, encodings > 20);
	});
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "entries>100 1 encodings>20 1\n");
}
