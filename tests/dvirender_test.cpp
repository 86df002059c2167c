// dvirender as a program: a hand-built page against its golden image, the page turns against
// turning the image, rules at positions worked out here, options and failures with their exact
// messages, and damaged files that must end in a message, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::ReadFileBytes;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;
using namespace std::string_literals;

namespace {

const std::string Program = std::string(DVI_BUILD_DIR) + "/dvi/dvirender";
const std::string Fonts = std::string(DVI_TEST_DATA) + "/render/fonts";
const std::string Golden = std::string(DVI_TEST_DATA) + "/render/golden-page.pbm";

constexpr int32_t Pt = 65536;             // one TeX point in DVI units (sp)
constexpr int32_t Inch = 4736287;         // 72.27pt, rounded
constexpr uint32_t Cmr10Sum = 0x4BF16079; // the TFM's checksum, as TeX writes it

struct Image {
	int w = 0, h = 0;
	std::string bits; // P4 rows
	bool ink(int x, int y) const
	{
		size_t rb = (static_cast<size_t>(w) + 7) / 8;
		return (static_cast<unsigned char>(
					bits[static_cast<size_t>(y) * rb + static_cast<size_t>(x) / 8]) >>
				   (7 - x % 8)) &
			1;
	}
};

Image ReadPbm(const std::string &path)
{
	std::string data = ReadFileBytes(path);
	Image im;
	int consumed = 0;
	if (std::sscanf(data.c_str(), "P4\n%d %d\n%n", &im.w, &im.h, &consumed) != 2 || consumed == 0)
		return im;
	im.bits = data.substr(static_cast<size_t>(consumed));
	return im;
}

// The image turned a quarter turn counter-clockwise.
Image TurnLeft(const Image &a)
{
	Image b;
	b.w = a.h;
	b.h = a.w;
	size_t rb = (static_cast<size_t>(b.w) + 7) / 8;
	b.bits.assign(rb * static_cast<size_t>(b.h), '\0');
	for (int y = 0; y < a.h; y++)
		for (int x = 0; x < a.w; x++)
			if (a.ink(x, y)) {
				int nx = y, ny = a.w - 1 - x;
				b.bits[static_cast<size_t>(ny) * rb + static_cast<size_t>(nx) / 8] |=
					static_cast<char>(0x80 >> (nx % 8));
			}
	return b;
}

struct Fixture {
	TempDir dir;
	std::string config = dir.file("fontdesc");
	Fixture()
	{
		WriteFileBytes(
			config, "font pk * 0 " + Fonts + "/%f.%dpk\nfont box * 0 " + Fonts + "/%f.tfm\n");
		mkdir(dir.file("out").c_str(), 0777);
	}
	ChildResult Run(const std::string &dvi, std::vector<std::string> opts)
	{
		WriteFileBytes(dir.file("in.dvi"), dvi);
		// PBM, drawn without anti-aliasing: every pixel is the glyphs' and rules' own.
		std::vector<std::string> argv = {
			Program, "-s", "-f", "pbm", "-c", config, "-o", dir.file("out")};
		argv.insert(argv.end(), opts.begin(), opts.end());
		argv.push_back(dir.file("in.dvi"));
		return RunCommand(argv);
	}
	Image Page(int n)
	{
		char name[32];
		std::snprintf(name, sizeof name, "out/page-%03d.pbm", n);
		return ReadPbm(dir.file(name));
	}
};

// A page that leans on every positioning rule: characters whose pixel escapements add up to
// more than their true widths (drift), a kern below the word-space threshold and a word space
// above it, rules of one scaled point and of fractional pixel sizes, set_rule advancing, the
// w/x/y/z registers, push/pop, put_char, small and large vertical moves. The content is moved
// up and left so that a 1.2in x 0.5in paper holds it.
std::string GoldenDvi()
{
	DviWriter d;
	d.pre().bop(1).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").fnt(0);
	d.right(-Inch + Pt * 3).down(-Inch + 14 * Pt);
	d.push();
	for (char c : std::string("Typeset"))
		d.set_char(c);
	d.right(218453);                                     // a word space (10pt/3)
	d.set_char('A').right(-Pt * 83 / 100).set_char('V'); // TeX's kern between A and V
	d.right(Pt).set_rule(Pt * 4 / 10, 2 * Pt).set_char('x');
	d.w(Pt / 3).set_char('i').w0().set_char('i').x(-Pt / 5).set_char('l').x0().set_char('l');
	d.pop();
	d.down(14 * Pt).push();
	d.put_rule(1, 1).right(Pt * 3 / 2).set_rule(3 * Pt, Pt * 6 / 10).put_char('m');
	d.right(9 * Pt).y(Pt * 3 / 4).set_char('.').y0().set_char('.');
	d.z(-Pt * 5 / 4).set_char('-').z0().set_char('-');
	d.right(2 * Pt).down(-70 * Pt).set_char('!'); // a large move, back to the true position
	d.pop();
	d.set_rule(Pt / 2, 70 * Pt);
	d.eop();
	d.post(0, 0).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
	return d.bytes;
}

// Regenerate with DVIRENDER_UPDATE_GOLDEN=1 only after checking the new image by eye.
TEST(DviRender, GoldenPage)
{
	Fixture f;
	ChildResult r = f.Run(GoldenDvi(), {"-d", "150", "-P", "1.2in,0.5in"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	std::string got = ReadFileBytes(f.dir.file("out/page-001.pbm"));
	if (std::getenv("DVIRENDER_UPDATE_GOLDEN") != nullptr)
		WriteFileBytes(Golden, got);
	std::string want = ReadFileBytes(Golden);
	ASSERT_EQ(got.size(), want.size());
	if (got != want) {
		WriteFileBytes(std::string(DVI_BUILD_DIR) + "/golden-page.actual.pbm", got);
		Image a = ReadPbm(f.dir.file("out/page-001.pbm"));
		Image b = ReadPbm(Golden);
		for (int y = 0; y < a.h; y++)
			for (int x = 0; x < a.w; x++)
				if (a.ink(x, y) != b.ink(x, y))
					FAIL() << "first difference at column " << x << ", row " << y
						   << "; the image is in golden-page.actual.pbm of the build directory";
	}
}

// Turning the page by k quarter turns must give exactly the unturned image turned k times:
// glyph rasters come turned from the library and the reference points and rules are turned here.
TEST(DviRender, TurnsMatchTheTurnedImage)
{
	Fixture f;
	ASSERT_EQ(f.Run(GoldenDvi(), {"-d", "150", "-P", "1.2in,0.5in"}).status, 0);
	Image want = f.Page(1);
	ASSERT_EQ(want.w, 180);
	ASSERT_EQ(want.h, 75);
	for (int turns = 1; turns <= 3; turns++) {
		want = TurnLeft(want);
		ChildResult r =
			f.Run(GoldenDvi(), {"-d", "150", "-P", "1.2in,0.5in", "-R", std::to_string(turns)});
		ASSERT_EQ(r.status, 0) << r.err;
		Image got = f.Page(1);
		EXPECT_EQ(got.w, want.w) << turns;
		EXPECT_EQ(got.h, want.h) << turns;
		EXPECT_TRUE(got.bits == want.bits) << "turns " << turns;
	}
}

// Rules alone, where every pixel can be worked out: a rule covers columns
// [round(h), round(h) + ceil(width)) and rows [round(v) - ceil(height), round(v)), positions in
// pixels from the paper's corner (the DVI origin at one inch), and set_rule moves on by the
// rounded-up width, kept within the drift limit of the true position.
TEST(DviRender, RulesLandOnWorkedOutPixels)
{
	const double PxPerSp = 100.0 / Inch; // at 100 dpi: 25400000/473628672/254000*100
	struct Case {
		int32_t h, v, height, width;
	} cases[] = {
		{0, 0, 1, 1}, // 1sp: one pixel, at the origin
		{Inch / 2, Inch / 4, 3 * Pt, 10 * Pt},
		{-Inch / 2, -Inch / 2, Inch / 10, Inch / 5}, // left of and above the origin
		{Inch / 3 + 7, Inch / 3 + 11, Pt * 7 / 10, Pt * 13 / 10},
		{-Inch - 5 * Pt, Inch, 2 * Pt, 12 * Pt}, // partly off the paper's left edge
	};
	for (const Case &c : cases) {
		DviWriter d;
		d.pre().bop(1).right(c.h).down(c.v).set_rule(c.height, c.width).eop();
		d.post(0, 0).post_post();
		Fixture f;
		ChildResult r = f.Run(d.bytes, {"-d", "100", "-P", "3in,3in"});
		ASSERT_EQ(r.status, 0) << r.err;
		Image im = f.Page(1);
		ASSERT_EQ(im.w, 300);
		auto round = [](double x) { return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5); };
		auto up = [](double x) {
			int i = static_cast<int>(x);
			return i < x ? i + 1 : i;
		};
		int x0 = 100 + round(c.h * PxPerSp), y1 = 100 + round(c.v * PxPerSp);
		int x1 = x0 + up(c.width * PxPerSp), y0 = y1 - up(c.height * PxPerSp);
		for (int y = 0; y < im.h; y++)
			for (int x = 0; x < im.w; x++) {
				bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
				ASSERT_EQ(im.ink(x, y), inside)
					<< "rule at " << c.h << "," << c.v << ": pixel " << x << "," << y;
			}
	}
}

// The paper: -P, a papersize special at the head of the page (also honoured on later pages),
// one with no area (skipped), -P over the special, and the default.
TEST(DviRender, PaperSize)
{
	struct Case {
		const char *special; // first thing on page 1, or null
		const char *option;  // -P, or null
		int w, h;
		bool warned; // the special cannot be used: named, then letter
	} cases[] = {
		{nullptr, nullptr, 850, 1100, false}, // letter at 100 dpi
		{nullptr, "a4", 827, 1169, false}, {nullptr, "10cm,5cm", 394, 197, false},
		{"papersize=8.268in,11.693in", nullptr, 827, 1169, false}, // groff's
		{"papersize=614.295pt,794.96999pt", nullptr, 850, 1100, false},
		{"papersize=a5", nullptr, 583, 827, false},
		{"papersize=6.66666pt,0.0pt", nullptr, 850, 1100, true}, // TeX's standalone class
		{"papersize=1e999in,2in", nullptr, 850, 1100, true},
		{"papersize=", nullptr, 850, 1100, true}, {"papersize=2in,1in", "3in,3in", 300, 300, false},
		{"papersize=6.66666pt,0.0pt", "3in,3in", 300, 300, false}, // -P: specials not read
	};
	for (const Case &c : cases) {
		DviWriter d;
		d.pre().bop(1);
		if (c.special)
			d.xxx(c.special);
		d.set_rule(Pt, Pt).eop().bop(2).eop();
		d.post(0, 0).post_post();
		Fixture f;
		std::vector<std::string> opts = {"-d", "100"};
		if (c.option) {
			opts.push_back("-P");
			opts.push_back(c.option);
		}
		ChildResult r = f.Run(d.bytes, opts);
		ASSERT_EQ(r.status, 0) << r.err;
		std::string want = c.warned ? Program + ": Warning: cannot use \\special `" + c.special +
				"'; the default paper (letter) instead\n"
									: "";
		EXPECT_EQ(r.err, want) << c.special;
		for (int page = 1; page <= 2; page++) {
			Image im = f.Page(page);
			EXPECT_EQ(im.w, c.w) << (c.special ? c.special : "-") << " page " << page;
			EXPECT_EQ(im.h, c.h) << (c.special ? c.special : "-") << " page " << page;
		}
	}
	// An unusable special after a good one goes back to the default paper, and says so once.
	DviWriter d;
	d.pre().bop(1).xxx("papersize=2in,1in").eop();
	for (int p = 2; p <= 3; p++)
		d.bop(p).xxx("papersize=3in,0in").eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "100"});
	EXPECT_EQ(r.err,
		Program +
			": Warning: cannot use \\special `papersize=3in,0in'; the default paper (letter) "
			"instead\n");
	EXPECT_EQ(f.Page(1).w, 200);
	EXPECT_EQ(f.Page(2).w, 850);
	EXPECT_EQ(f.Page(3).w, 850);
}

// Specials real files carry are passed over without a word; an unknown one gets the decoder's
// warning and the page is still drawn.
TEST(DviRender, Specials)
{
	DviWriter d;
	d.pre().bop(1);
	for (const char *s :
		{"color push gray 0", "color pop", "ps::[begin] 10 dict begin", "ps: SDict begin",
			"pdf:dest (x) [@thispage /XYZ @xpos @ypos null]", "header=texps.pro", "src:12file.tex",
			"! /x 1 def", "landscape", "pn 8", "pa 0 0", "pa 100 100", "fp", "html:<a href=\"x\">"})
		d.xxx(s);
	d.xxx("frobnicate 1 2").set_rule(Pt, Pt).eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "100"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, Program + ": Warning: unrecognised \\special keyword `frobnicate' ignored\n");
	EXPECT_EQ(f.Page(1).w, 850);
}

// Reading from a pipe gives the same images as reading the file; -p picks pages by position.
TEST(DviRender, PipeAndPageRange)
{
	DviWriter d;
	d.pre();
	for (int p = 1; p <= 4; p++)
		d.bop(p).right(p * Pt * 10).set_rule(Pt * 10, Pt * 10).eop();
	d.post(0, 0).post_post();
	Fixture f;
	ASSERT_EQ(f.Run(d.bytes, {"-d", "72", "-p", "2-3"}).status, 0);
	struct stat st;
	EXPECT_NE(stat(f.dir.file("out/page-001.pbm").c_str(), &st), 0);
	std::string two = ReadFileBytes(f.dir.file("out/page-002.pbm"));
	EXPECT_GT(two.size(), 0u);
	EXPECT_GT(ReadFileBytes(f.dir.file("out/page-003.pbm")).size(), 0u);
	EXPECT_NE(stat(f.dir.file("out/page-004.pbm").c_str(), &st), 0);
	TempDir other;
	ChildResult r = RunCommand(
		{Program, "-s", "-f", "pbm", "-d", "72", "-c", f.config, "-o", other.path(), "-"}, d.bytes);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadFileBytes(other.file("page-002.pbm")), two);
	EXPECT_EQ(ReadFileBytes(other.file("page-004.pbm")).size(), two.size());

	// Lists that select nothing are a failure; lists add up; a list may name pages that are
	// not there.
	const std::string in = f.dir.file("in.dvi");
	ChildResult none = f.Run(d.bytes, {"-d", "72", "-p", "5-", "-p", "=9"});
	EXPECT_EQ(none.status, 1);
	EXPECT_EQ(none.err,
		Program + ": no page drawn: " + in + " has 4 pages, and the page lists select none\n");
	TempDir sel;
	ChildResult r2 = RunCommand({Program, "-s", "-f", "pbm", "-d", "72", "-c", f.config, "-o",
		sel.path(), "-p", "=1", "-p", "4-9", in});
	EXPECT_EQ(r2.status, 0);
	EXPECT_EQ(r2.err, "");
	EXPECT_EQ(stat(sel.file("page-001.pbm").c_str(), &st), 0);
	EXPECT_NE(stat(sel.file("page-002.pbm").c_str(), &st), 0);
	EXPECT_NE(stat(sel.file("page-003.pbm").c_str(), &st), 0);
	EXPECT_EQ(stat(sel.file("page-004.pbm").c_str(), &st), 0);
}

// With page lists the selected pages are reached through the page index: a page between them
// is not read at all (here its undefined opcode would end the run).
TEST(DviRender, SelectedPagesAreReachedDirectly)
{
	DviWriter d;
	d.pre();
	d.bop(1).set_rule(Pt, Pt).eop();
	d.bop(2).u8(250);
	d.eop();
	d.bop(3).set_rule(Pt, Pt).eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "72", "-P", "1in,1in", "-p", "1", "-p", "=3"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(f.Page(3).w, 72);
	EXPECT_EQ(f.Run(d.bytes, {"-d", "72", "-P", "1in,1in"}).status, 1); // every page: read
}

// What a page inherits from the pages before it (the colour stack, the background, the paper
// from its page on, the tpic pen) it gets also when it is drawn alone: each page drawn with -p
// is, byte for byte, the image of the same page when every page is drawn.
DviWriter InheritingDvi()
{
	DviWriter d;
	d.pre();
	d.fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10");
	auto mark = [&d]() { d.set_rule(Inch / 10, Inch / 10).right(Inch / 20); };
	auto page = [&d](int n) { d.bop(n).down(-Inch / 2).right(-Inch / 2); };
	page(1);
	d.xxx("papersize=2in,1in");
	mark();
	d.xxx("color push rgb 1 0 0").xxx("pn 40");
	mark();
	d.eop();
	page(2);
	mark(); // red, from page 1
	d.xxx("color push Blue").xxx("background gray 0.8");
	mark();
	d.eop();
	page(3);
	mark(); // blue
	d.xxx("color pop");
	mark(); // red
	d.xxx("  papersize=3in,1in").eop();
	page(4);
	mark(); // red: popped two pages after its push
	d.xxx("color pop");
	mark(); // black
	d.xxx("color push rgb 0 1 0").xxx("color push rgb 0 0 1").eop();
	page(5);
	mark();                   // blue
	d.xxx("color rgb 1 0 1"); // set: the stack is emptied
	mark();
	d.xxx("color pop").eop(); // a warning; black
	page(6);
	mark();
	// Characters that spell a keyword (set_char codes are ASCII) and a line in the pen of page 1.
	d.fnt(0).push();
	for (char c : std::string("color"))
		d.set_char(c);
	d.pop().down(Inch / 5).xxx("pa 0 0").xxx("pa 500 0").xxx("fp").eop();
	page(7);
	mark();
	d.eop();
	d.post(0, 0).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
	return d;
}

TEST(DviRender, PagesDrawnAloneInheritWhatTheFileSet)
{
	const bool png =
		RunCommand({Program, "--help"}).out.find("built without libpng") == std::string::npos;
	const std::string dvi = InheritingDvi().bytes;
	const std::string warning =
		Program + ": Warning: \\special `color pop' ignored: pop without a push\n";
	for (std::string format : {"pgm", "png"}) {
		if (format == "png" && !png)
			continue;
		Fixture f;
		WriteFileBytes(f.dir.file("in.dvi"), dvi);
		auto run = [&](const std::string &out, std::vector<std::string> opts) {
			std::vector<std::string> argv = {
				Program, "-s", "-f", format, "-a", "1", "-d", "150", "-c", f.config, "-o", out};
			argv.insert(argv.end(), opts.begin(), opts.end());
			argv.push_back(f.dir.file("in.dvi"));
			return RunCommand(argv);
		};
		ChildResult all = run(f.dir.file("out"), {});
		ASSERT_EQ(all.status, 0) << all.err;
		EXPECT_EQ(all.err, warning);
		for (int n = 1; n <= 7; n++) {
			char name[32];
			std::snprintf(name, sizeof name, "page-%03d.%s", n, format.c_str());
			std::string whole = ReadFileBytes(f.dir.file("out/"s + name));
			ASSERT_FALSE(whole.empty()) << name;
			TempDir alone;
			char list[16];
			std::snprintf(list, sizeof list, "=%d", n);
			ChildResult r = run(alone.path(), {"-p", list});
			ASSERT_EQ(r.status, 0) << name << ": " << r.err;
			EXPECT_EQ(r.err, n >= 5 ? warning : "") << name;
			EXPECT_EQ(ReadFileBytes(alone.file(name)), whole) << name << " drawn alone";
		}
		// Pages 2 and 4 together, with page 3 between them passed over.
		TempDir pair;
		ASSERT_EQ(run(pair.path(), {"-p", "=2", "-p", "=4"}).status, 0);
		EXPECT_EQ(ReadFileBytes(pair.file("page-004."s + format)),
			ReadFileBytes(f.dir.file("out/page-004."s + format)));
	}
	// The images are worth comparing: the colours and the paper came from earlier pages.
	Fixture f;
	ASSERT_EQ(f.Run(dvi, {"-d", "150", "-p", "=4"}).status, 0);
	EXPECT_EQ(f.Page(4).w, 450);
	ChildResult grey = RunCommand({Program, "-s", "-f", "pgm", "-a", "1", "-d", "150", "-c",
		f.config, "-o", f.dir.file("out"), "-p", "=4", f.dir.file("in.dvi")});
	ASSERT_EQ(grey.status, 0);
	std::string pgm = ReadFileBytes(f.dir.file("out/page-004.pgm"));
	ASSERT_EQ(pgm.substr(0, 15), "P5\n450 150\n255\n");
	// Row 70: the red mark at x 75..89, the black one from 98, the background grey 0.8.
	auto at = [&](int x, int y) {
		return static_cast<unsigned char>(
			pgm[15 + static_cast<size_t>(y) * 450 + static_cast<size_t>(x)]);
	};
	EXPECT_EQ(at(60, 70), 204);
	EXPECT_NE(at(82, 70), 0);
	EXPECT_NE(at(82, 70), 204);
	EXPECT_EQ(at(105, 70), 0);
}

// The pages passed over are searched in blocks of 256 KB: a colour special whose command byte
// lies anywhere about a block's end, in any of the xxx forms, after white space, still reaches
// the page drawn alone.
TEST(DviRender, PassedOverSpecialsAtBlockEdges)
{
	constexpr size_t Block = 1 << 18;
	struct Case {
		size_t at; // offset of the special's command byte from page 1's bop
		int width; // xxx1 .. xxx4
		const char *text;
	} cases[] = {
		{Block - 70, 1, "color push rgb 1 0 0"},
		{Block - 64, 4, "color push rgb 1 0 0"},
		{Block - 20, 1, "   color push rgb 1 0 0"},
		{Block - 1, 2, "color push rgb 1 0 0"},
		{Block, 3, "color push rgb 1 0 0"},
		{Block + 3, 1, "background rgb 1 0 0"},
		{2 * Block - 10, 4, "\t\tbackground rgb 1 0 0"},
	};
	for (const Case &c : cases) {
		DviWriter d;
		d.pre();
		d.bop(1);
		const size_t bop = static_cast<size_t>(d.bops[0]);
		while (d.bytes.size() < bop + c.at)
			d.nop();
		d.xxx(c.text, c.width).eop();
		d.bop(2).set_rule(Inch / 2, Inch / 2).eop();
		d.post(0, 0).post_post();
		Fixture f;
		ASSERT_EQ(f.Run(d.bytes, {"-f", "pgm", "-d", "20", "-P", "2in,2in"}).status, 0) << c.at;
		std::string whole = ReadFileBytes(f.dir.file("out/page-002.pgm"));
		std::remove(f.dir.file("out/page-002.pgm").c_str());
		ChildResult r = f.Run(d.bytes, {"-f", "pgm", "-d", "20", "-P", "2in,2in", "-p", "=2"});
		ASSERT_EQ(r.status, 0) << c.at << ": " << r.err;
		EXPECT_EQ(ReadFileBytes(f.dir.file("out/page-002.pgm")), whole) << c.at << " " << c.text;
		// The rule is not black, or the paper not white: page 1's special made it so.
		bool background = std::string(c.text).find("background") != std::string::npos;
		EXPECT_EQ(whole.find(background ? '\xff' : '\0', 13), std::string::npos)
			<< c.at << " " << c.text;
	}
}

// A page passed over is run as when every page is drawn: a special cut short by the end of the
// file ends the run there, with the same message. A broken back-pointer chain, replaced by a
// scan, gives the same pages.
TEST(DviRender, PagesPassedOverInDamagedFiles)
{
	DviWriter d = InheritingDvi();
	Fixture f;
	ASSERT_EQ(f.Run(d.bytes, {"-d", "150"}).status, 0);
	const std::string five = ReadFileBytes(f.dir.file("out/page-005.pbm"));
	ASSERT_FALSE(five.empty());

	std::string broken = d.bytes;
	const size_t prev3 = static_cast<size_t>(d.bops[2]) + 41; // bop c[40] p[4]
	broken.replace(prev3, 4, "\0\0\0\7"s);
	const std::string in = f.dir.file("in.dvi");
	ChildResult all = f.Run(broken, {"-d", "150"});
	ASSERT_EQ(all.status, 0) << all.err;
	ASSERT_NE(all.err.find("Warning"), std::string::npos) << all.err;
	ChildResult alone = f.Run(broken, {"-d", "150", "-p", "=5"});
	ASSERT_EQ(alone.status, 0) << alone.err;
	EXPECT_EQ(alone.err, all.err.substr(0, alone.err.size()));
	EXPECT_EQ(ReadFileBytes(f.dir.file("out/page-005.pbm")), five);

	DviWriter cut;
	cut.pre();
	cut.bop(1).set_rule(Pt, Pt).eop();
	cut.bop(2).u8(DVI_XXX4).u32(100000).raw("color push rgb 1 0 0");
	cut.eop();
	cut.bop(3).set_rule(Pt, Pt).eop();
	cut.post(0, 0).post_post();
	ChildResult every = f.Run(cut.bytes, {"-d", "150"});
	EXPECT_EQ(every.status, 1);
	EXPECT_NE(every.err, "");
	ChildResult third = f.Run(cut.bytes, {"-d", "150", "-p", "=3"});
	EXPECT_EQ(third.status, 1);
	EXPECT_EQ(third.err, every.err);
	EXPECT_EQ(f.Run(cut.bytes, {"-d", "150", "-p", "=1"}).status, 0); // nothing before page 1
}

// A font without a PK file falls back to boxes from its TFM, with the library's three warnings;
// without a box entry the font is missing and nothing is drawn.
TEST(DviRender, MissingFontsAndConfiguration)
{
	DviWriter d;
	d.pre().bop(1).fnt_def(3, Cmr10Sum, 12 * Pt, 10 * Pt, "", "cmr10").fnt(3).set_char('A').eop();
	d.post(0, 0).fnt_def(3, Cmr10Sum, 12 * Pt, 10 * Pt, "", "cmr10").post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "150"}); // cmr10 at 180 dpi: no PK
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		Program + ": Warning: no font for cmr10 scaled 1200\n" + Program + ": (wanted, e.g., \"" +
			Fonts + "/cmr10.180pk\")\n" + Program +
			": I will substitute boxes for the missing glyphs\n");
	Image im = f.Page(1);
	int ink = 0;
	for (int y = 0; y < im.h; y++)
		for (int x = 0; x < im.w; x++)
			ink += im.ink(x, y);
	EXPECT_GT(ink, 20); // the outline of a box

	// A character the font lacks is reported once, however often it comes.
	DviWriter m;
	m.pre().bop(1).fnt(0).set_char(200).set_char('A').set_char(200).put_char(200).eop();
	m.post(0, 0).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
	r = f.Run(m.bytes, {"-d", "150"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, Program + ": there is no character 200 in " + Fonts + "/cmr10.150pk!\n");

	// Without the box entry the font is found nowhere: one warning, the page is still drawn.
	WriteFileBytes(f.config, "font pk * 0 " + Fonts + "/%f.%dpk\n");
	r = f.Run(d.bytes, {"-d", "150"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, Program + ": no font for cmr10 scaled 1200; its characters are left out\n");
	EXPECT_EQ(f.Page(1).w, 1275);

	r = RunCommand(
		{Program, "-c", f.dir.file("nonexistent"), "-o", f.dir.file("out"), f.dir.file("in.dvi")});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(f.dir.file("nonexistent")), std::string::npos) << r.err;
}

TEST(DviRender, CommandLine)
{
	struct Case {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{"-d", "0", "x.dvi"}, "bad resolution \"0\" (want a number from 1 to 30000)"},
		{{"-d", "300dpi", "x.dvi"}, "bad resolution \"300dpi\" (want a number from 1 to 30000)"},
		{{"-R", "4", "x.dvi"}, "bad rotation \"4\" (want a number from 0 to 3)"},
		{{"-p", "2-x", "x.dvi"}, "bad page list \"2-x\""},
		{{"-p", "=1.2", "x.dvi"}, "bad page list \"=1.2\""},
		{{"-P", "4in", "x.dvi"},
			"bad paper size \"4in\" (want a paper name such as a4 or letter, or WIDTH,HEIGHT, "
			"e.g. 4in,3in)"},
		{{"-P", "4in,0in", "x.dvi"},
			"bad paper size \"4in,0in\" (want a paper name such as a4 or letter, or "
			"WIDTH,HEIGHT, e.g. 4in,3in)"},
		{{"/nonexistent/x.dvi"}, "cannot read /nonexistent/x.dvi: No such file or directory"},
		{{"-o", "", "x.dvi"}, "empty directory name after -o"},
	};
	for (const Case &c : cases) {
		std::vector<std::string> argv = {Program};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		ChildResult r = RunCommand(argv);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, Program + ": " + c.err + "\n");
	}
	ChildResult r = RunCommand({Program, "--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("-R TURNS"), std::string::npos);
	// A page far too large for the resolution is refused before anything is drawn.
	DviWriter d;
	d.pre().bop(1).eop().post(0, 0).post_post();
	Fixture f;
	r = f.Run(d.bytes, {"-d", "30000", "-P", "letter"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program +
			": page of 255000 x 330000 pixels from -P letter is larger than the limit of 200000000 "
			"pixels (set with -L)\n");
}

// Damaged files end with a message and status 1, or are drawn; never a crash. Positions far
// off the paper, huge rules and characters outside the font are drawn (or not) safely.
TEST(DviRender, DamagedFilesNeverCrash)
{
	auto page = [](auto body) {
		DviWriter d;
		d.pre().bop(1).fnt_def(0, 0, 10 * Pt, 10 * Pt, "", "cmr10");
		body(d);
		d.eop().post(0, 0).fnt_def(0, 0, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
		return d.bytes;
	};
	struct Case {
		const char *what;
		std::string dvi;
		int status;
	} cases[] = {
		{"char before a font", page([](DviWriter &d) { d.set_char('A'); }), 1},
		{"far right and down", page([](DviWriter &d) {
			 d.fnt(0)
				 .right(INT32_MAX)
				 .down(INT32_MAX)
				 .set_char('A')
				 .set_char('A')
				 .right(INT32_MAX)
				 .set_char('A');
		 }),
			0},
		{"far left and up", page([](DviWriter &d) {
			 d.fnt(0).right(INT32_MIN).down(INT32_MIN).set_char('A').set_rule(INT32_MAX, INT32_MAX);
		 }),
			0},
		{"huge rules", page([](DviWriter &d) {
			 d.set_rule(INT32_MAX, INT32_MAX).put_rule(INT32_MAX, INT32_MIN).set_rule(-5, 7);
		 }),
			0},
		{"codes outside the font", page([](DviWriter &d) {
			 d.fnt(0).set_char(300).set_char(-1, 4).put_char(INT32_MIN, 4).set_char(200);
		 }),
			0},
		{"pop on an empty stack", page([](DviWriter &d) { d.pop(); }), 1},
		{"undefined font", page([](DviWriter &d) { d.fnt(9); }), 1},
		{"special longer than the file",
			page([](DviWriter &d) { d.u8(DVI_XXX4).u32(100000).raw("papersize"); }), 1},
		{"negative special length",
			page([](DviWriter &d) { d.u8(DVI_XXX4).u32(0x80000000u).raw("x"); }), 1},
		{"undefined opcode", page([](DviWriter &d) { d.u8(250); }), 1},
		{"bad paper special", page([](DviWriter &d) {
			 d.xxx("papersize=1e999in,2in").xxx("papersize=").xxx("papersize=-3in,2in");
		 }),
			0},
	};
	for (const Case &c : cases) {
		Fixture f;
		ChildResult r = f.Run(c.dvi, {"-d", "100"});
		EXPECT_EQ(r.signal, 0) << c.what << ": " << r.err;
		EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
		EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.what << ": " << r.err;
		EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.what << ": " << r.err;
	}
	// Truncated anywhere before the trailer's fill: a message and status 1.
	std::string whole = page(
		[](DviWriter &d) { d.fnt(0).xxx("color push gray 0").set_char('A').set_rule(Pt, Pt); });
	for (size_t n = 0; n + 8 < whole.size(); n += 3) {
		Fixture f;
		ChildResult r = f.Run(whole.substr(0, n), {"-d", "100"});
		EXPECT_EQ(r.signal, 0) << n;
		EXPECT_EQ(r.status, 1) << n;
		EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << n << ": " << r.err;
	}
}

} // namespace

namespace {

// The image of a PNG through netpbm (an independent reader): "P6 W H" or "P5 W H" and the bytes.
struct Picture {
	int w = 0, h = 0, channels = 0;
	std::string px;
	const unsigned char *at(int x, int y) const
	{
		return reinterpret_cast<const unsigned char *>(px.data()) +
			(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
			static_cast<size_t>(channels);
	}
};

Picture ReadPng(const std::string &path, bool alpha = false)
{
	ChildResult r = RunCommand({"pngtopnm", alpha ? "-alpha" : "-verbose", path});
	Picture p;
	char magic[3] = {};
	int max = 0, used = 0;
	if (std::sscanf(r.out.c_str(), "%2s %d %d %d%n", magic, &p.w, &p.h, &max, &used) != 4)
		return p;
	p.channels = magic[1] == '6' ? 3 : 1;
	p.px = r.out.substr(static_cast<size_t>(used) + 1);
	return p;
}

bool HavePng()
{
	return RunCommand({Program, "--help"}).out.find("built without libpng") == std::string::npos &&
		RunCommand({"pngtopnm", "-version"}).status != 127;
}

// Colour specials colour the rules and drawings after them, the stack across pages; a tpic
// line and a filled circle are drawn; PNG is the default; a black-only page is a grey PNG.
TEST(DviRender, ColourAndDrawingsInPng)
{
	if (!HavePng())
		GTEST_SKIP() << "no PNG output or no pngtopnm";
	DviWriter d;
	d.pre().bop(1);
	d.xxx("color push rgb 1 0 0").set_rule(Inch / 10, Inch / 10).xxx("color push Blue").eop();
	d.bop(2).set_rule(Inch / 10, Inch / 10).xxx("color pop").set_rule(Inch / 10, Inch / 10);
	d.xxx("color pop").set_rule(Inch / 10, Inch / 10);
	d.xxx("pn 20").xxx("pa 0 500").xxx("pa 1000 500").xxx("fp");
	d.xxx("sh 1").xxx("ia 500 800 100 100 0 6.28319").eop();
	d.bop(3).set_rule(Inch / 10, Inch / 10).eop();
	d.post(0, 0).post_post();
	Fixture f;
	WriteFileBytes(f.dir.file("in.dvi"), d.bytes);
	ChildResult r = RunCommand({Program, "-s", "-d", "100", "-P", "2in,2in", "-a", "1", "-c",
		f.config, "-o", f.dir.file("out"), f.dir.file("in.dvi")});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	Picture one = ReadPng(f.dir.file("out/page-001.png"));
	ASSERT_EQ(one.channels, 3);
	ASSERT_EQ(one.w, 200);
	// The rule: 10 x 10 pixels standing on the origin (100, 100).
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(one.at(105, 95)), 3), "\xff\x00\x00"s);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(one.at(105, 105)), 3), "\xff\xff\xff"s);
	Picture two = ReadPng(f.dir.file("out/page-002.png"));
	ASSERT_EQ(two.channels, 3);
	// Blue (pushed on page 1), red after one pop, black after the second.
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(two.at(105, 95)), 3), "\x00\x00\xff"s);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(two.at(115, 95)), 3), "\xff\x00\x00"s);
	EXPECT_EQ(
		std::string(reinterpret_cast<const char *>(two.at(125, 95)), 3), std::string(3, '\0'));
	// The line 2 pixels thick along y = 150 from x = 130 to 230 (clipped at 200), the disc of
	// radius 10 around (180, 180).
	EXPECT_EQ(two.at(150, 149)[0], 0);
	EXPECT_EQ(two.at(150, 150)[0], 0);
	EXPECT_EQ(two.at(150, 152)[0], 255);
	EXPECT_EQ(two.at(180, 180)[0], 0);
	EXPECT_EQ(two.at(180, 192)[0], 255);
	Picture three = ReadPng(f.dir.file("out/page-003.png"));
	EXPECT_EQ(three.channels, 1);
}

// Anti-aliased, a rule covers exactly its area, its edges in grey; -T tight with a margin; -b for the background, transparent
// giving the ink as alpha.
TEST(DviRender, GreyLevelsCroppingBackground)
{
	if (!HavePng())
		GTEST_SKIP() << "no PNG output or no pngtopnm";
	DviWriter d;
	// At 100 dpi a rule from x = 100.5 to 103.25 pixels, 2 pixels high, standing on y = 100.
	d.pre().bop(1).right(Inch / 200).set_rule(Inch / 50, Inch * 11 / 400).eop();
	d.post(0, 0).post_post();
	Fixture f;
	WriteFileBytes(f.dir.file("in.dvi"), d.bytes);
	auto run = [&](std::vector<std::string> opts) {
		std::vector<std::string> argv = {
			Program, "-d", "100", "-P", "2in,2in", "-c", f.config, "-o", f.dir.file("out")};
		argv.insert(argv.end(), opts.begin(), opts.end());
		argv.push_back(f.dir.file("in.dvi"));
		return RunCommand(argv);
	};
	ASSERT_EQ(run({"-f", "pgm", "-T", "tight", "-M", "1"}).status, 0);
	std::string pgm = ReadFileBytes(f.dir.file("out/page-001.pgm"));
	// Columns 100 to 103 hold ink (half, full, full, a quarter), rows 98 and 99; one pixel of
	// margin each way: 6 x 4.
	ASSERT_EQ(pgm.substr(0, 11), "P5\n6 4\n255\n");
	// Within one level: the sides in DVI units are not exact fractions of a pixel.
	auto near = [](const std::string &got, std::vector<int> want) {
		if (got.size() != want.size())
			return false;
		for (size_t i = 0; i < want.size(); i++)
			if (std::abs(static_cast<unsigned char>(got[i]) - want[i]) > 1)
				return false;
		return true;
	};
	std::string row = pgm.substr(11 + 6, 6);
	EXPECT_TRUE(near(row, {255, 128, 0, 0, 191, 255}));
	EXPECT_EQ(pgm.substr(11, 6), std::string(6, '\xff'));

	ASSERT_EQ(run({"-T", "tight", "-M", "0", "-b", "rgb 1 1 0"}).status, 0);
	Picture yellow = ReadPng(f.dir.file("out/page-001.png"));
	ASSERT_EQ(yellow.w, 4);
	ASSERT_EQ(yellow.h, 2);
	EXPECT_TRUE(
		near(std::string(reinterpret_cast<const char *>(yellow.at(0, 0)), 3), {128, 128, 0}));
	EXPECT_EQ(
		std::string(reinterpret_cast<const char *>(yellow.at(1, 0)), 3), std::string(3, '\0'));

	ASSERT_EQ(run({"-T", "tight", "-M", "0", "-b", "transparent"}).status, 0);
	Picture alpha = ReadPng(f.dir.file("out/page-001.png"), true);
	ASSERT_EQ(alpha.w, 4);
	EXPECT_TRUE(near(alpha.px.substr(0, 4), {128, 255, 255, 64}));

	ChildResult r = run({"-f", "pbm", "-b", "transparent"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, Program + ": a transparent background needs -f png\n");
}

// Image names have as many digits as the last page's position needs.
TEST(DviRender, ImageNamesSort)
{
	DviWriter d;
	d.pre();
	for (int p = 1; p <= 1000; p++)
		d.bop(p).eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "10", "-P", "1in,1in", "-p", "=7", "-p", "=1000"});
	ASSERT_EQ(r.status, 0) << r.err;
	struct stat st;
	EXPECT_EQ(stat(f.dir.file("out/page-0007.pbm").c_str(), &st), 0);
	EXPECT_EQ(stat(f.dir.file("out/page-1000.pbm").c_str(), &st), 0);
}

// What a new user and an attacker found, each reproduced: an image path that is the input, a
// failed write, too little memory, a page too large, an unknown keyword on every page, bytes a
// terminal acts on, a long option.
TEST(DviRender, ImagePathThatIsTheInputIsRefused)
{
	DviWriter d;
	d.pre().bop(1).set_rule(Pt, Pt).eop().post(0, 0).post_post();
	Fixture f;
	std::string in = f.dir.file("out/page-001.pbm");
	WriteFileBytes(in, d.bytes);
	ChildResult r =
		RunCommand({Program, "-s", "-f", "pbm", "-c", f.config, "-o", f.dir.file("out"), in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, Program + ": will not write " + in + ": it is the input file\n");
	EXPECT_EQ(ReadFileBytes(in), d.bytes);
	// Through another name of the same file.
	ASSERT_EQ(symlink(in.c_str(), f.dir.file("link.dvi").c_str()), 0);
	r = RunCommand({Program, "-s", "-f", "pbm", "-c", f.config, "-o", f.dir.file("out"),
		f.dir.file("link.dvi")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(ReadFileBytes(in), d.bytes);
	// And from standard input.
	r = RunCommand({"sh", "-c", "exec \"$0\" -f pbm -c \"$1\" -o \"$2\" - < \"$3\"", Program,
		f.config, f.dir.file("out"), in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program + ": will not write " + f.dir.file("out") +
			"/page-001.pbm: it is the input file\n");
	EXPECT_EQ(ReadFileBytes(in), d.bytes);
}

TEST(DviRender, FailedWriteKeepsTheOlderImage)
{
	DviWriter d;
	d.pre().bop(1).set_rule(Pt, Pt).eop().post(0, 0).post_post();
	Fixture f;
	WriteFileBytes(f.dir.file("in.dvi"), d.bytes);
	WriteFileBytes(f.dir.file("out/page-001.pbm"), "the older image");
	// Files of at most 4 KB (ulimit -f counts 1024-byte blocks in dash and bash), and a full
	// file reported as EFBIG instead of the signal.
	ChildResult r = RunCommand({"sh", "-c",
		"trap '' XFSZ; ulimit -f 4; exec \"$0\" -f pbm -d 300 -c \"$1\" -o \"$2\" \"$3\"", Program,
		f.config, f.dir.file("out"), f.dir.file("in.dvi")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program + ": error writing " + f.dir.file("out") + "/page-001.pbm: File too large\n");
	EXPECT_EQ(ReadFileBytes(f.dir.file("out/page-001.pbm")), "the older image");
	EXPECT_EQ(RunCommand({"ls", "-A", f.dir.file("out")}).out, "page-001.pbm\n");
}

TEST(DviRender, NotEnoughMemoryForAPage)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
#endif
	DviWriter d;
	d.pre().bop(1).set_rule(Pt, Pt).eop().post(0, 0).post_post();
	Fixture f;
	WriteFileBytes(f.dir.file("in.dvi"), d.bytes);
	// 40000 x 40000 pixels need 1.6 GB; the process may have 1 GB.
	ChildResult r = RunCommand({"sh", "-c",
		"ulimit -v 1000000; exec \"$0\" -s -f pbm -d 1000 -P 40in,40in -L 2000000000 -c \"$1\" -o "
		"\"$2\" \"$3\"",
		Program, f.config, f.dir.file("out"), f.dir.file("in.dvi")});
	EXPECT_EQ(r.signal, 0);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, Program + ": not enough memory for a 40000x40000 page (from -P 40in,40in)\n");
}

TEST(DviRender, PageAreaLimit)
{
	struct Case {
		const char *special;
		std::vector<std::string> opts;
		std::string source;
	} cases[] = {
		{nullptr, {"-L", "9999", "-P", "1in,1in"}, "-P 1in,1in"},
		{"papersize=20in,20in", {"-L", "1000000"}, "\\special `papersize=20in,20in'"},
		{nullptr, {"-L", "30000"}, "the default paper (letter)"},
	};
	for (const Case &c : cases) {
		DviWriter d;
		d.pre().bop(1);
		if (c.special)
			d.xxx(c.special);
		d.eop().post(0, 0).post_post();
		Fixture f;
		std::vector<std::string> opts = {"-d", "100"};
		opts.insert(opts.end(), c.opts.begin(), c.opts.end());
		ChildResult r = f.Run(d.bytes, opts);
		EXPECT_EQ(r.status, 1) << c.source;
		std::string size = c.special ? "2000 x 2000"
			: c.source[0] == '-'     ? "100 x 100"
									 : "850 x 1100";
		EXPECT_EQ(r.err,
			Program + ": page of " + size + " pixels from " + c.source +
				" is larger than the limit of " + c.opts[1] + " pixels (set with -L)\n");
	}
}

TEST(DviRender, UnknownKeywordsWarnedOnceEach)
{
	DviWriter d;
	d.pre();
	for (int p = 1; p <= 3; p++)
		d.bop(p)
			.xxx("frobnicate 1")
			.xxx("frobnicate 2")
			.xxx(p == 2 ? "zap" : "color push Red")
			.eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "10"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		Program + ": Warning: unrecognised \\special keyword `frobnicate' ignored\n" + Program +
			": Warning: unrecognised \\special keyword `zap' ignored\n" + Program +
			": Warning: unrecognised \\special keyword `frobnicate' ignored 6 times in all\n");
}

TEST(DviRender, BytesATerminalActsOnAreShownEscaped)
{
	DviWriter d;
	d.pre()
		.bop(1)
		.xxx("\x1b]0;owned\x07 1")
		.xxx("papersize=\x1b[2J")
		.xxx("color push \x9b"
			 "31m")
		.eop();
	d.post(0, 0).post_post();
	Fixture f;
	ChildResult r = f.Run(d.bytes, {"-d", "10"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		Program + ": Warning: unrecognised \\special keyword `\\x1b]0;owned\\x07' ignored\n" +
			Program +
			": Warning: cannot use \\special `papersize=\\x1b[2J'; the default paper (letter) "
			"instead\n" +
			Program + ": Warning: \\special `color push \\x9b31m' ignored: not a colour\n");
	// Library messages too: a font name with ESC in it.
	DviWriter g;
	g.pre().bop(1).eop().post(0, 0).fnt_def(0, 0, 10 * Pt, 10 * Pt, "", "cm\x1b[5mr10").post_post();
	r = f.Run(g.bytes, {"-d", "10"});
	EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("cm\\x1b[5mr10"), std::string::npos) << r.err;
}

TEST(DviRender, LongOptions)
{
	ChildResult r = RunCommand({Program, "--bogus", "x.dvi"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind(Program + ": unknown option --bogus\nUsage: ", 0), 0u) << r.err;
	r = RunCommand({Program, "-d", "100", "--frob=1", "x.dvi"});
	EXPECT_EQ(r.err.rfind(Program + ": unknown option --frob=1\n", 0), 0u) << r.err;
}

} // namespace
