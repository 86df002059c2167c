// The configuration file: word splitting, template expansion, and every check and message of
// the file reader (each in a child process, since the reader may run once per process and its
// errors end the program).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/split.h"

using dvitest::ChildResult;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

std::vector<std::string> Split(const std::string &text, int max = 20, int *count = nullptr)
{
	std::vector<char> line(text.begin(), text.end());
	line.push_back('\0');
	char *words[40];
	int n = SplitWords(line.data(), words, max);
	if (count != nullptr)
		*count = n;
	std::vector<std::string> out;
	for (int i = 0; i < (n < 0 ? max : n); i++)
		out.emplace_back(words[i]);
	return out;
}

using Words = std::vector<std::string>;

} // namespace

TEST(SplitWords, QuotesEscapesAndComments)
{
	struct Case {
		std::string in;
		Words want;
	};
	const Case cases[] = {
		{"", {}},
		{" \t\v\f\r\n ", {}},
		{"# a comment", {}},
		{"  font pk  * 2 /p/%f.%dpk", {"font", "pk", "*", "2", "/p/%f.%dpk"}},
		{"a 'b c' d", {"a", "b c", "d"}},
		{"a'b c'd", {"ab cd"}}, // quotes join text into one word
		{"''", {""}},
		{"a\"\"b", {"ab"}},
		{"x #y", {"x"}},                 // a comment where a word could start
		{"x#y /p/#f", {"x#y", "/p/#f"}}, // inside a word it is text
		{"\"a #b\" 'c #d'", {"a #b", "c #d"}},
		{"\\#x", {"#x"}},
		{"a\\ b", {"a b"}},
		{"\\b\\f\\n\\r\\t", {"\b\f\n\r\t"}},
		{"\\q\\\\\\'\\\"", {"q\\'\""}}, // other characters stand for themselves
		{"\\101", {"A"}},
		{"\\777", {"\xff"}},                     // shifts stay within 8 bits
		{"\\0101", {std::string("\010") + "1"}}, // at most three digits
		{"\\18", {std::string("\001") + "8"}},   // ends at the first non-octal character
		{"\\12", {"\n"}},                        // cut short by the end of the line
		{"\\1 x", {"\001", "x"}},                // ... or by white space, which ends the word
		{"'a\\nb'", {"a\\nb"}},                  // no escapes in single quotes
		{"\"a\\tb\\\"c\"", {"a\tb\"c"}},         // escapes in double quotes
		{"\"\\101\"", {"A"}},
		{"'ab", {"ab"}}, // an open quote ends with the line
		{"\"ab\\", {"ab"}},
		{"ab\\", {"ab"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Split(c.in), c.want) << "input: " << c.in;
}

TEST(SplitWords, WordLimit)
{
	int n;
	EXPECT_EQ(Split("a b", 2, &n), (Words{"a", "b"}));
	EXPECT_EQ(n, 2);
	EXPECT_EQ(Split("a b c", 2, &n), (Words{"a", "b"})); // the words stored so far stay
	EXPECT_EQ(n, -1);
	EXPECT_EQ(Split("a b # c d", 2, &n), (Words{"a", "b"}));
	EXPECT_EQ(n, 2);
	EXPECT_EQ(Split("a", 0, &n), Words{});
	EXPECT_EQ(n, -1);
}

TEST(ExpandFontPath, Escapes)
{
	struct Case {
		std::string tmpl, name;
		int32_t num;
		std::string want;
	};
	const Case cases[] = {
		{"/fonts/pk/%f.%dpk", "cmr10", 300, "/fonts/pk/cmr10.300pk"},
		{"%n|%s|%f", "cmr10", 0, "cmr10|cmr10|cmr10"},
		{"/%b/%f.%m", "cmr10", 1500, "/cmr/cmr10.1500"},
		{"%b", "logo8", 0, "logo"},
		{"%b", "1234", 0, ""},
		{"%b.%b", "cmbx12", 0, "cmbx.cmbx"},
		{"%d", "x", -3, "-3"},
		{"%%d", "x", 300, "%d"},
		{"%x%/%.", "x", 0, "x/."},
		{"abc%", "x", 0, "abc%"},
		{"", "x", 0, ""},
		// Real install paths are long: anything up to the system's limit fits, NUL included.
		{std::string(143, 'a'), "x", 0, std::string(143, 'a')},
		{"/p/%f", std::string(255, 'n'), 0, "/p/" + std::string(255, 'n')},
		{std::string(FONT_PATH_MAX - 1, 'a'), "x", 0, std::string(FONT_PATH_MAX - 1, 'a')},
		{std::string(FONT_PATH_MAX - 5, 'a') + "%d", "x", 300,
			std::string(FONT_PATH_MAX - 5, 'a') + "300"},
	};
	for (const Case &c : cases) {
		char buf[FONT_PATH_MAX];
		ExpandFontPath(buf, c.tmpl.c_str(), c.name.c_str(), c.num);
		EXPECT_EQ(std::string(buf), c.want) << c.tmpl;
	}
}

TEST(ExpandFontPath, TooLongIsFatal)
{
	struct Case {
		std::string tmpl, name, err;
	};
	const std::string n255 = std::string(255, 'n'), n256 = std::string(256, 'n');
	const Case cases[] = {
		{std::string(FONT_PATH_MAX, 'a'), "x",
			"t: font path `" + std::string(FONT_PATH_MAX, 'a') + "' too long (sorry)\n"},
		{std::string(FONT_PATH_MAX - 3, 'a') + "%d", "x",
			"t: font path `" + std::string(FONT_PATH_MAX - 3, 'a') + "%d' too long (sorry)\n"},
		{"/p/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f", n255,
			"t: font path `/p/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f/%f' too long (sorry)\n"},
		// The base name is checked before it is placed; digits do not count.
		{"%b", n256 + "10", "t: font name `" + n256 + "10' too long for %b (sorry)\n"},
	};
	for (const Case &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			char buf[FONT_PATH_MAX];
			ExpandFontPath(buf, c.tmpl.c_str(), c.name.c_str(), 300);
		});
		EXPECT_EQ(r.status, 1) << c.tmpl;
		EXPECT_EQ(r.err, c.err) << c.tmpl;
	}
	EXPECT_STREQ(FontBaseName((n255 + "99").c_str()), n255.c_str());
}

namespace {

// Reads cfg as the configuration file in a child, then runs after(); the child's stderr and
// status tell what the reader said.
ChildResult RunConfig(
	const TempDir &dir, const std::string &cfg, const std::function<void()> &after = {})
{
	std::string path = dir.file("fontdesc");
	WriteFileBytes(path, cfg);
	return RunInChild([&] {
		ProgramName = "t";
		InitFonts(path.c_str());
		if (after)
			after();
	});
}

} // namespace

TEST(FontConfig, FatalLineErrors)
{
	TempDir dir;
	const std::string q = "t: \"" + dir.file("fontdesc") + "\", line ";
	std::string words21;
	for (int i = 0; i < 21; i++)
		words21 += "w ";
	struct Case {
		std::string cfg, err;
	};
	const Case cases[] = {
		{"font\n", q + "1: missing font typename\n"},
		{"\n# comment\nfont pk\n", q + "3: missing font spec (engine)\n"},
		{"fontenv pk *\n", q + "1: missing slop value\n"},
		{"font pk * 0\n", q + "1: need pathname\n"},
		{"fontenv pk * 0\n", q + "1: need environment variable\n"},
		{"fontenv pk * 0 HOME\n", q + "1: need suffix\n"},
		{"fontmap\n", q + "1: missing font typename\n"},
		{"fontmap box\n", q + "1: missing font spec (engine)\n"},
		{"fontmap box *\n", q + "1: need map file\n"},
		{"fontmap box * a.map\n", q + "1: need font file template\n"},
		// Checked before the type: an unknown type with too few words is still fatal.
		{"font nosuch\n", q + "1: missing font spec (engine)\n"},
		// Length and word count apply to every line, whatever its first word.
		{"x\n" + words21 + "\n", q + "2: too many words\n"},
		{std::string(511, 'x') + "\n", q + "1: line too long\n"},
		{"# ok\n" + std::string(511, ' '), q + "2: line too long\n"},
	};
	for (const Case &c : cases) {
		auto r = RunConfig(dir, c.cfg);
		EXPECT_EQ(r.status, 1) << c.cfg;
		EXPECT_EQ(r.err, c.err) << c.cfg;
	}
}

TEST(FontConfig, AcceptedLinesAndWarnings)
{
	TempDir dir;
	const std::string file = dir.file("fontdesc");
	std::string words20;
	for (int i = 0; i < 20; i++)
		words20 += "w ";
	struct Case {
		std::string cfg, err;
	};
	const Case cases[] = {
		{"", ""},
		{"other words are ignored\n", ""},
		{"Font pk * 0 /p\n", ""}, // case matters: not a font line
		{"font pk * 0 /p", ""},   // last line without a newline
		{std::string(510, 'x') + "\n" + std::string(510, 'y'), ""},
		{words20 + "\n", ""},
		{"font pk * 0 /p/%f # comment\n", ""},
		{"font pk * 0 /p/%f x y\n", "t: " + file + ", line 1: warning: 2 extra word(s) ignored\n"},
		{"\nfontenv pk * 0 V s x\n", "t: " + file + ", line 2: warning: 1 extra word(s) ignored\n"},
		{"font rst * 0 /p\n", "t: \"" + file + "\", line 1: unknown font type \"rst\" ignored\n"},
		{"font PK * 0 /p\n", "t: \"" + file + "\", line 1: unknown font type \"PK\" ignored\n"},
		{"font rst * 0 /p x\n",
			"t: " + file +
				", line 1: warning: 1 extra word(s) ignored\n"
				"t: \"" +
				file + "\", line 1: unknown font type \"rst\" ignored\n"},
		{"fontenv pk * 0 FONTLOOKUP_TEST_UNSET_VARIABLE s\n", ""},
		// fontmap: maps and templates, optionally encoding and TFM templates; no slop word.
		{"fontmap box * a.map:b.map /f/%f\n", ""},
		{"fontmap box eng a.map /f/%f /e/%f /t/%f.tfm\n", ""},
		{"fontmap box * a.map /f/%f /e/%f /t/%f.tfm x\n",
			"t: " + file + ", line 1: warning: 1 extra word(s) ignored\n"},
		{"fontmap rst * a.map /f/%f\n",
			"t: \"" + file + "\", line 1: unknown font type \"rst\" ignored\n"},
	};
	for (const Case &c : cases) {
		auto r = RunConfig(dir, c.cfg);
		EXPECT_EQ(r.status, 0) << c.cfg;
		EXPECT_EQ(r.err, c.err) << c.cfg;
	}
	// Every registered type is accepted by name, and only those.
	for (const char *t : {"pk", "gf", "pxl", "box", "blank", "tfm", "invis", "vf"}) {
		auto r = RunConfig(dir, std::string("font ") + t + " * 0 /p\n", [t] {
			FontType *ft = FindFontType(t);
			printf("%s\n", ft != nullptr ? ft->ft_name : "(none)");
		});
		EXPECT_EQ(r.err, "") << t;
		EXPECT_EQ(r.out, std::string(t) + "\n");
	}
}

TEST(FontConfig, OpeningAndReinit)
{
	TempDir dir;
	auto r = RunInChild([] {
		ProgramName = "t";
		InitFonts("/nonexistent/fontdesc");
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"t: cannot read font configuration file \"/nonexistent/fontdesc\": " +
			std::string(strerror(ENOENT)) + "\n");

	// Without a path the environment names the file, else /tex/fontdesc.
	std::string cfg = dir.file("fromenv");
	WriteFileBytes(cfg, "font\n");
	r = RunInChild([&] {
		ProgramName = "t";
		setenv("TEXFONTDESC", cfg.c_str(), 1);
		InitFonts(nullptr);
	});
	EXPECT_EQ(r.err, "t: \"" + cfg + "\", line 1: missing font typename\n");
	// (installed_config_test: the installed configuration, where it exists, comes after it.)
	if (access("/tex/fontdesc", F_OK) != 0 && access(InstalledFontDesc(), F_OK) != 0) {
		r = RunInChild([&] {
			ProgramName = "t";
			unsetenv("TEXFONTDESC");
			InitFonts(nullptr);
		});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("t: cannot read font configuration file \"/tex/fontdesc\": ", 0), 0u)
			<< r.err;
	}

	r = RunConfig(dir, "", [] { InitFonts(nullptr); });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "t: attempt to reinit fonts\n");
}

TEST(FontConfig, RegisteredTypes)
{
	// A type registered before InitFonts is named by configuration lines and searched after
	// the built-in ones; one registered later is found too; registering twice adds it once.
	static FontType extra = {"extra", 0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};
	static FontType late = {"late", 0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};
	TempDir dir;
	std::string path = dir.file("fontdesc");
	WriteFileBytes(path, "font extra * 0 /p\nfont late * 0 /p\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterFontType(&extra);
		RegisterFontType(&extra);
		InitFonts(path.c_str());
		RegisterFontType(&late);
		for (FontType *t = FindFontType("pk"); t != nullptr; t = t->ft_next)
			printf("%s ", t->ft_name);
	});
	EXPECT_EQ(r.err, "t: \"" + path + "\", line 2: unknown font type \"late\" ignored\n");
	EXPECT_EQ(r.out, "pk gf pxl box blank tfm invis vf extra late ");
}
