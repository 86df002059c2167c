// The font lookup against real directory trees of font files: order of attempts with slop,
// engines, fontenv directory lists, fallbacks with their warnings, and the error numbers.
// Each case runs in a child, since the configuration is read once per process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"

namespace fs = std::filesystem;
using dvitest::ReadFileBytes;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

constexpr int32_t PT10 = 655360; // 10 points in scaled points

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
	for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
		s.replace(p, from.size(), to);
	return s;
}

// Font files for the tree: a real TFM where a TFM is wanted, a real PK for glyph files.
std::string FileFor(const std::string &rel)
{
	std::string ext = fs::path(rel).extension();
	if (ext == ".tfm" || ext == ".tf2")
		return ReadFileBytes(DVI_TEST_DATA "/fontlookup/cmr10.tfm");
	if (ext == ".bad")
		return ""; // an empty file: the type's load fails
	if (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "pxl") == 0)
		return std::string(2068, '\0') + std::string("\0\0\x03\xE9", 4); // empty PXL, id 1001
	return ReadFileBytes(DVI_TEST_DATA "/fontlookup/lmr10.300pk");
}

struct Lookup {
	const char *name = "cmr10";
	int32_t scaled = PT10, design = PT10;
	const char *engine = nullptr;
	bool rasters = true;
	double mag = 1.0;
	const char *env = nullptr; // value of FONTLOOKUP_DIRS
							   // name and env may use $D for the tree
};

// Builds the tree, reads cfg ("$D" stands for the tree) and looks the font up; returns what
// the child printed and the warnings it gave, with the tree's path written as $D.
struct Outcome {
	std::string out, err;
	int status;
};

Outcome RunLookup(const std::string &cfg, const std::vector<std::string> &files, const Lookup &l)
{
	TempDir dir;
	const std::string d = dir.path();
	for (const std::string &f : files) {
		fs::create_directories(fs::path(d + "/" + f).parent_path());
		WriteFileBytes(d + "/" + f, FileFor(f));
	}
	fs::create_directories(d + "/cwd");
	WriteFileBytes(d + "/fontdesc", Replace(cfg, "$D", d));
	auto r = RunInChild([&] {
		ProgramName = "t";
		if (l.env != nullptr)
			setenv("FONTLOOKUP_DIRS", Replace(l.env, "$D", d).c_str(), 1);
		if (chdir((d + "/cwd").c_str()) != 0)
			abort();
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = l.mag;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0 * l.mag;
		DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
		InitFonts((d + "/fontdesc").c_str());
		const std::string name = Replace(l.name, "$D", d);
		const char *path = "unset";
		errno = 0;
		Font *f = l.rasters ? FetchFont(name.c_str(), l.scaled, l.design, l.engine, &path)
							: FetchFontMetrics(name.c_str(), l.scaled, l.design, l.engine, &path);
		int err = errno;
		std::string p = path == nullptr ? "(null)" : path;
		// Which file opened is what the lookup is about; whether a glyph file then loads is
		// its reader's business (and the tree's PK file stands in for every glyph format).
		// Path out names the file that opened whether or not it loaded; with ENOENT it names
		// the first path tried.
		bool glyphfile = f != nullptr && f->fnt_type->ft_resfactor != 0.0;
		if ((f == nullptr && path != nullptr && err != ENOENT) || glyphfile)
			printf("%s opened\n", p.c_str());
		else if (f == nullptr)
			printf("%s errno %d\n", p.c_str(), err);
		else
			printf("%s loaded %s\n", p.c_str(), f->fnt_type->ft_name);
	});
	return {Replace(r.out, d, "$D"), Replace(r.err, d, "$D"), r.status};
}

// The configuration of the two-line example: glyph files first, then boxes from TFMs.
const std::string PkThenBox = "font pk * 2 $D/pk/%f.%dpk\nfont box * 0 $D/tfm/%f.tfm\n";

} // namespace

TEST(FontLookup, SlopOrderAndFallback)
{
	const std::string boxWarnings = "t: Warning: no font for cmr10\n"
									"t: (wanted, e.g., \"$D/pk/cmr10.300pk\")\n"
									"t: I will substitute boxes for the missing glyphs\n";
	struct Case {
		std::vector<std::string> files;
		std::string out, err;
	};
	// The numbers tried are 300, 301, 299, 302, 298; where two files exist the earlier wins.
	const Case cases[] = {
		{{"pk/cmr10.300pk", "pk/cmr10.301pk", "tfm/cmr10.tfm"}, "$D/pk/cmr10.300pk opened\n", ""},
		{{"pk/cmr10.301pk", "pk/cmr10.299pk"}, "$D/pk/cmr10.301pk opened\n", ""},
		{{"pk/cmr10.299pk", "pk/cmr10.302pk"}, "$D/pk/cmr10.299pk opened\n", ""},
		{{"pk/cmr10.302pk", "pk/cmr10.298pk"}, "$D/pk/cmr10.302pk opened\n", ""},
		{{"pk/cmr10.298pk", "tfm/cmr10.tfm"}, "$D/pk/cmr10.298pk opened\n", ""},
		// Beyond the slop, and nothing at all: the fallback, then nothing.
		{{"pk/cmr10.297pk", "pk/cmr10.303pk", "tfm/cmr10.tfm"}, "$D/tfm/cmr10.tfm loaded box\n",
			boxWarnings},
		{{"tfm/cmr10.tfm"}, "$D/tfm/cmr10.tfm loaded box\n", boxWarnings},
		{{}, "$D/pk/cmr10.300pk errno 2\n", ""},
	};
	for (const Case &c : cases) {
		auto o = RunLookup(PkThenBox, c.files, {});
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.out, c.out) << c.files.size() << " files";
		EXPECT_EQ(o.err, c.err);
	}
}

TEST(FontLookup, FallbacksOnlyAfterAMiss)
{
	struct Case {
		std::string cfg;
		std::vector<std::string> files;
		Lookup l;
		std::string out, err;
	};
	const Case cases[] = {
		// A fallback before every real entry is skipped and never looked at again.
		{"font box * 0 $D/tfm/%f.tfm\nfont pk * 2 $D/pk/%f.%dpk\n", {"tfm/cmr10.tfm"}, {},
			"$D/pk/cmr10.300pk errno 2\n", ""},
		// Only fallback entries, or none for the engine: nothing tried, error 6, no path.
		{"font box * 0 $D/tfm/%f.tfm\n", {"tfm/cmr10.tfm"}, {}, "(null) errno 6\n", ""},
		{"", {}, {}, "(null) errno 6\n", ""},
		{"font blank * 0 $D/tfm/%f.tfm\nfont pk * 0 $D/pk/%f.%dpk\nfont blank * 0 $D/tfm/%f.tfm\n",
			{"tfm/cmr10.tfm"}, {.name = "cmr10", .scaled = 786432},
			"$D/tfm/cmr10.tfm loaded blank\n",
			"t: Warning: no font for cmr10 scaled 1200\n"
			"t: (wanted, e.g., \"$D/pk/cmr10.360pk\")\n"
			"t: I will substitute white space for the missing glyphs\n"},
		// fnt_scaled does not wrap either.
		{PkThenBox, {"tfm/cmr10.tfm"}, {.scaled = 200 * PT10}, "$D/tfm/cmr10.tfm loaded box\n",
			"t: Warning: no font for cmr10 scaled 200000\n"
			"t: (wanted, e.g., \"$D/pk/cmr10.60000pk\")\n"
			"t: I will substitute boxes for the missing glyphs\n"},
		// The first path tried expanded to nothing: no "wanted" line.
		{"font pk * 0 ''\nfont box * 0 $D/tfm/%f.tfm\n", {"tfm/cmr10.tfm"}, {},
			"$D/tfm/cmr10.tfm loaded box\n",
			"t: Warning: no font for cmr10\nt: I will substitute boxes for the missing glyphs\n"},
		// A name with an area that is found nowhere still gets its boxes.
		{PkThenBox, {"tfm/sub/cmr10.tfm"}, {.name = "sub/cmr10"},
			"$D/tfm/sub/cmr10.tfm loaded box\n",
			"t: Warning: no font for sub/cmr10\n"
			"t: (wanted, e.g., \"$D/pk/sub/cmr10.300pk\")\n"
			"t: I will substitute boxes for the missing glyphs\n"},
		// A file that opens but does not load ends the lookup there, with its path.
		{"font tfm * 0 $D/%f.bad\nfont box * 0 $D/tfm/%f.tfm\n", {"cmr10.bad", "tfm/cmr10.tfm"}, {},
			"$D/cmr10.bad opened\n", ""},
	};
	for (const Case &c : cases) {
		auto o = RunLookup(c.cfg, c.files, c.l);
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.out, c.out) << c.cfg;
		EXPECT_EQ(o.err, c.err) << c.cfg;
	}
}

TEST(FontLookup, EnginesResolutionAndNames)
{
	const std::string engines = "font pk laser 0 $D/laser/%f.%dpk\n"
								"font pk * 0 $D/any/%f.%dpk\n"
								"font pk screen 0 $D/screen/%f.%dpk\n";
	const std::vector<std::string> all = {
		"laser/cmr10.300pk", "any/cmr10.300pk", "screen/cmr10.300pk"};
	struct Case {
		std::string cfg;
		std::vector<std::string> files;
		Lookup l;
		std::string out;
	};
	const Case cases[] = {
		{engines, all, {}, "$D/laser/cmr10.300pk opened\n"}, // no engine: all match
		{engines, all, {.engine = "laser"}, "$D/laser/cmr10.300pk opened\n"},
		{engines, all, {.engine = "screen"}, "$D/any/cmr10.300pk opened\n"}, // star first
		{engines, all, {.engine = "Laser"}, "$D/any/cmr10.300pk opened\n"},
		{"font pk laser 0 $D/laser/%f.%dpk\n", all, {.engine = "screen"}, "(null) errno 6\n"},
		// Resolution: magnification of the font and of the conversion, and the type's factor.
		{"font pk * 0 $D/%f.%dpk\n", {"cmr10.360pk"}, {.scaled = 786432},
			"$D/cmr10.360pk opened\n"},
		{"font pk * 0 $D/%f.%dpk\n", {"cmr10.600pk"}, {.mag = 2.0}, "$D/cmr10.600pk opened\n"},
		{"font pxl * 0 $D/%b/%f.%dpxl\n", {"cmr/cmr10.1500pxl"}, {},
			"$D/cmr/cmr10.1500pxl opened\n"},
		{"font tfm * 1 $D/%f.%d.tfm\n", {"cmr10.-1.tfm"}, {}, "$D/cmr10.-1.tfm loaded tfm\n"},
		// Slop words: negative or not a number give 0; a huge one saturates.
		{"font pk * -3 $D/%f.%dpk\n", {"cmr10.301pk"}, {}, "$D/cmr10.300pk errno 2\n"},
		{"font pk * x3 $D/%f.%dpk\n", {"cmr10.301pk"}, {}, "$D/cmr10.300pk errno 2\n"},
		{"font pk * ' +2x' $D/%f.%dpk\n", {"cmr10.298pk"}, {}, "$D/cmr10.298pk opened\n"},
		{"font pk * 99999999999 $D/%f.%dpk\n", {"cmr10.9000pk"}, {}, "$D/cmr10.9000pk opened\n"},
		// A DVI name carries its area: below the template's directory, or on its own.
		{"font tfm * 0 $D/tfm/%f.tfm\n", {"tfm/sub/x.tfm"}, {.name = "sub/x"},
			"$D/tfm/sub/x.tfm loaded tfm\n"},
		{"font pk * 0 %f.%dpk\n", {"pk/cmr10.300pk"}, {.name = "$D/pk/cmr10"},
			"$D/pk/cmr10.300pk opened\n"},
		// A large magnification does not wrap the number; a design size of 0 is no crash.
		{"font pk * 0 $D/%f.%dpk\n", {"cmr10.60000pk"}, {.scaled = 200 * PT10},
			"$D/cmr10.60000pk opened\n"},
		{"font pk * 0 $D/%f.%dpk\n", {}, {.design = 0}, "$D/cmr10.1073741824pk errno 2\n"},
	};
	for (const Case &c : cases) {
		auto o = RunLookup(c.cfg, c.files, c.l);
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.out, c.out) << c.cfg << (c.l.engine ? c.l.engine : "(any)");
		EXPECT_EQ(o.err, "");
	}
}

TEST(FontLookup, FontenvDirectoryLists)
{
	// The list $D/a::$D/b gives three entries: $D/a/SUFFIX, SUFFIX alone (relative to the
	// working directory, $D/cwd), $D/b/SUFFIX.
	const std::string cfg = "fontenv tfm * 0 FONTLOOKUP_DIRS %f.tfm\n";
	struct Case {
		std::string cfg;
		const char *env;
		std::vector<std::string> files;
		std::string out;
	};
	const Case cases[] = {
		{cfg, "$D/a::$D/b", {"a/cmr10.tfm", "cwd/cmr10.tfm", "b/cmr10.tfm"},
			"$D/a/cmr10.tfm loaded tfm\n"},
		{cfg, "$D/a::$D/b", {"cwd/cmr10.tfm", "b/cmr10.tfm"}, "cmr10.tfm loaded tfm\n"},
		{cfg, "$D/a::$D/b", {"b/cmr10.tfm"}, "$D/b/cmr10.tfm loaded tfm\n"},
		{cfg, "$D/a::$D/b", {}, "$D/a/cmr10.tfm errno 2\n"},
		{cfg, ":$D/b", {"cwd/cmr10.tfm"}, "cmr10.tfm loaded tfm\n"},
		{cfg, "$D/b:", {}, "$D/b/cmr10.tfm errno 2\n"},
		{cfg, nullptr, {"cwd/cmr10.tfm"}, "(null) errno 6\n"}, // unset: no entries
		// A second line naming the same variable still sees the whole list.
		{cfg + "fontenv tfm * 0 FONTLOOKUP_DIRS %f.tf2\n", "$D/a:$D/b", {"b/cmr10.tf2"},
			"$D/b/cmr10.tf2 loaded tfm\n"},
		// Entries of one line share type, engine and slop.
		{"fontenv tfm laser 1 FONTLOOKUP_DIRS %f.%d.tfm\n", "$D/a:$D/b", {"b/cmr10.-1.tfm"},
			"$D/b/cmr10.-1.tfm loaded tfm\n"},
	};
	for (const Case &c : cases) {
		auto o = RunLookup(c.cfg, c.files, {.env = c.env});
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.out, c.out) << (c.env ? c.env : "(unset)") << " " << c.files.size();
		EXPECT_EQ(o.err, "");
	}
	auto o = RunLookup("fontenv tfm laser 1 FONTLOOKUP_DIRS %f.%d.tfm\n", {"b/cmr10.-1.tfm"},
		{.engine = "screen", .env = "$D/a:$D/b"});
	EXPECT_EQ(o.out, "(null) errno 6\n");
}

TEST(FontLookup, FontRecordAndBoxGlyphs)
{
	TempDir dir;
	fs::create_directories(dir.file("tfm"));
	WriteFileBytes(dir.file("tfm/cmr10.tfm"), FileFor("x.tfm"));
	WriteFileBytes(dir.file("fontdesc"),
		"font pk * 0 " + dir.path() +
			"/%f.%dpk\n"
			"font box * 0 " +
			dir.path() + "/tfm/%f.tfm\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1.0;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
		InitFonts(dir.file("fontdesc").c_str());
		const char *path;
		Font *f = FetchFont("cmr10", 786432, PT10, nullptr, &path);
		if (f == nullptr)
			return;
		printf("%u %d %ld %ld %ld %d\n", f->fnt_flags, f->fnt_scaled, (long)f->fnt_wordspace,
			(long)f->fnt_backspace, (long)f->fnt_vertspace, path == f->fnt_path);
		printf("%s %s %d\n", f->fnt_name, fs::path(f->fnt_path).filename().c_str(),
			strcmp(f->fnt_path, path));
		Glyph *g = GetGlyph(f, 'A');
		printf("A %d %d\n", g->gly_flags, GetRaster(g, f, 0) != nullptr);
		FreeFont(f);
		f = FetchFontMetrics("cmr10", PT10, PT10, nullptr, &path);
		// TeX's own width of cmr10 "A" at 10 pt.
		printf("metrics %u %d %ld\n", f->fnt_flags, f->fnt_scaled,
			(long)GetGlyph(f, 'A')->gly_dviwidth);
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(
		r.out, "1 1200 131072 -524288 655360 0\ncmr10 cmr10.tfm 0\nA 1 1\nmetrics 0 1000 491521\n");
}

// A configuration with nothing for the lookup to try: the diagnostic says so in words rather
// than with the system's text for the error number that carries it. MetricOnlyFont warns and
// goes on (the reader state counts the font missing). For metrics a fallback line is a place to
// look like any other: its TFM file is tried, and found without a substitution warning.
TEST(FontLookup, NothingTriedIsSaidInWords)
{
	TempDir dir;
	WriteFileBytes(dir.file("empty"), "");
	WriteFileBytes(dir.file("fontdesc"), "font box * 0 " + dir.path() + "/%f.tfm\n");
	WriteFileBytes(dir.file("cmr10.tfm"), FileFor("x.tfm"));
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1.0;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
		InitFonts(dir.file("empty").c_str());
		printf("%p\n", static_cast<void *>(MetricOnlyFont("cmtt10", PT10, PT10)));
		ResetFonts();
		InitFonts(dir.file("fontdesc").c_str());
		Font *f = MetricOnlyFont("cmr10", PT10, PT10);
		printf("%s %s\n", f->fnt_type->ft_name, fs::path(f->fnt_path).filename().c_str());
		printf("%p\n", static_cast<void *>(MetricOnlyFont("cmtt10", PT10, PT10)));
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "(nil)\nbox cmr10.tfm\n(nil)\n");
	EXPECT_EQ(Replace(r.err, dir.path(), "$D"),
		"t: no font for cmtt10: no configured place to look for it\n"
		"t: (I cannot find any fonts!)\n"
		"t: no font for cmtt10: " +
			std::string(strerror(ENOENT)) +
			"\n"
			"t: (wanted, e.g., \"$D/cmtt10.tfm\")\n");
}
