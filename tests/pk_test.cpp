// PK reader: real files from pbmtopk against FontForge's decoding, hand-built packets for the
// field forms, packed numbers, repeat counts and plain bitmaps, and damaged files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/pkfont.h"
#include "glyphcheck.h"
#include "pkwriter.h"

using namespace dvitest;
using namespace std::string_literals;

namespace {

const std::string kData = std::string(DVI_TEST_DATA) + "/pk/";

struct FontCloser {
	Font *f;
	~FontCloser()
	{
		if (f)
			FreeFont(f);
	}
};

Font *LoadPk(const TempDir &dir, const std::string &bytes, int *err = nullptr)
{
	return LoadFontBytes(&pk_fonttype, dir, bytes, FNT_RASTERS, err, "test.pk");
}

// A one-character font around packet c.
std::string OneChar(const PkChar &c)
{
	PkWriter w;
	w.pre().packet(c).post();
	return w.bytes;
}

// The decoded image of code in bytes, or a FatalReport.
Rows Decode(const std::string &bytes, int code = 65)
{
	TempDir dir;
	Font *f = LoadPk(dir, bytes);
	if (!f)
		throw std::runtime_error("load failed");
	FontCloser close{f};
	Glyph *g = GetGlyph(f, code);
	if (!g || !(g->gly_flags & GLY_EXISTS))
		throw std::runtime_error("no glyph");
	if (!GetRaster(g, f, 0))
		return {};
	return RasterRows(g);
}

// ---- real files ----

struct RealFont {
	const char *file;
	int lowch, endch;
};

class PkRealFile : public ::testing::TestWithParam<RealFont> {};

// Every glyph's raster, size, origins and escapements equal FontForge's decoding, in all four
// rotations through GetGlyph/GetRaster, and again after FreeRaster; codes without a packet have
// no glyph.
TEST_P(PkRealFile, EveryGlyphMatchesTheIndependentDecoding)
{
	const RealFont &rf = GetParam();
	auto expected = ReadExpected(kData + rf.file + ".expected.txt");
	ASSERT_FALSE(expected.empty());
	Font *f = LoadFontFile(&pk_fonttype, kData + rf.file, FNT_RASTERS);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	EXPECT_EQ(f->fnt_lowch, rf.lowch);
	EXPECT_EQ(f->fnt_endch, rf.endch);
	EXPECT_EQ(f->fnt_filedesign, 10 << 20);
	EXPECT_EQ(f->fnt_hppp, f->fnt_vppp);

	ExpectGlyphsMatch(f, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PkRealFile,
	::testing::Values(RealFont{"lmr10.300pk", 0, 256}, RealFont{"xforms.300pk", 0, 256},
		RealFont{"lmr10.1200pk", 1, 123}, RealFont{"xlong.2400pk", 0, 201}),
	[](const auto &info) {
		std::string n = info.param.file;
		for (char &c : n)
			if (!isalnum(static_cast<unsigned char>(c)))
				c = '_';
		return n;
	});

// xforms' long packets carry exact escapements that are not whole pixels in neither field; the
// packet listing that came with the file states them.
TEST(PkReader, LongFormEscapementsAreTakenWhole)
{
	Font *f = LoadFontFile(&pk_fonttype, kData + "xforms.300pk", 0);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	struct {
		int code;
		int32_t tfm, dx, dy;
	} cases[] = {
		{1, 0x000B53F7, 1966080, 196608}, {5, 0x000A72B0, 0, -131072},
		{6, 0x00080000, 1507328, 65536}, {2, 0x000B8D4F, 1966080, 0}, // extended
		{95, 0x000C0000, 2097152, 0},                                 // short
	};
	for (auto &c : cases) {
		Glyph *g = GetGlyph(f, c.code);
		EXPECT_EQ(g->gly_tfmwidth, c.tfm) << c.code;
		EXPECT_EQ(g->gly_hescape, c.dx) << c.code;
		EXPECT_EQ(g->gly_vescape, c.dy) << c.code;
	}
}

// ---- decoding, from hand-built bitmaps ----

struct BitmapCase {
	const char *what;
	int dynf;
	bool black;
	int w, h;
	std::vector<int> nybbles; // run counts; empty: plain bytes below
	std::string plain;
	std::string raster; // expected raster bytes
};

TEST(PkReader, BitmapsDecodeToTheRasterLayout)
{
	const BitmapCase cases[] = {
		{"plain w3 h2", 14, false, 3, 2, {}, "\xF4", "\xE0\xA0"},
		{"plain w5 h2 across a byte", 14, false, 5, 2, {}, "\xF8\xC0", "\xF8\x18"},
		{"plain w8 copied whole", 14, false, 8, 2, {}, "\x81\x7E", "\x81\x7E"},
		{"plain w12 h2", 14, true, 12, 2, {}, "\xAB\xCD\xEF", "\xAB\xC0\xDE\xF0"},
		{"run across the row end", 8, true, 4, 2, {8}, "", "\xF0\xF0"},
		{"repeat applies to the next row", 5, true, 4, 3, {5, 15, 2, 1}, "", "\xF0\x90\x90"},
		{"repeat 14 n", 5, true, 4, 4, {5, 14, 2, 2, 1}, "", "\xF0\x90\x90\x90"},
		{"white first", 3, false, 3, 1, {1, 2}, "", "\x60"},
		// A repeat count beyond the rows left fills the raster and writes nothing past it
		// (the address sanitizer watches the copy).
		{"repeat beyond the last row", 5, true, 4, 3, {5, 14, 0, 0xF, 0xF, 2, 1}, "",
			"\xF0\x90\x90"},
		// A repeat read while the row is still being built; the last one read counts.
		{"two repeats in one row", 5, false, 16, 3, {1, 15, 14, 2, 6, 9}, "",
			std::string("\x7F\xFF\x7F\xFF\x7F\xFF", 6)},
	};
	for (const BitmapCase &c : cases) {
		SCOPED_TRACE(c.what);
		PkChar pc;
		pc.code = 65;
		pc.w = c.w;
		pc.h = c.h;
		pc.dynf = c.dynf;
		pc.black = c.black;
		pc.bitmap = c.nybbles.empty() ? c.plain : PkNybbles(c.nybbles);
		Rows got = Decode(OneChar(pc));
		EXPECT_EQ(RasterBytes(got), c.raster);
	}
}

// Packed numbers of the three lengths: a run of n black pixels then one white, in a row of
// n + 1, decodes only if the number read is n.
TEST(PkReader, PackedNumbers)
{
	struct {
		int dynf;
		std::vector<int> nybbles;
		int n;
	} cases[] = {
		{5, {3}, 3},
		{5, {6, 0}, 6},
		{5, {6, 3}, 9},
		{5, {13, 15}, 133},
		{5, {0, 1, 0}, 134},
		{5, {0, 2, 0}, 150},
		{0, {1, 0}, 1},
		{13, {13}, 13},
		{13, {0, 1, 0}, 14},
		{0, {0, 0, 1, 0, 0}, 449},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.n);
		std::vector<int> nyb = c.nybbles;
		std::vector<int> one = PkNumberNybbles(c.dynf, 1);
		nyb.insert(nyb.end(), one.begin(), one.end());
		PkChar pc;
		pc.code = 65;
		pc.w = c.n + 1;
		pc.h = 1;
		pc.dynf = c.dynf;
		pc.black = true;
		pc.bitmap = PkNybbles(nyb);
		Rows got = Decode(OneChar(pc));
		EXPECT_EQ(got, Rows{std::string(size_t(c.n), '#') + "."});
		// The writer's encoder agrees with the hand-written nybbles.
		EXPECT_EQ(PkNumberNybbles(c.dynf, uint32_t(c.n)), c.nybbles);
	}
}

// Images with runs at every bit offset, uniform and repeated rows, through every dyn_f and all
// three packet forms: the decoder gives the image back.
TEST(PkReader, EncodedImagesRoundTrip)
{
	std::mt19937 rnd(5);
	std::vector<Rows> images;
	for (int w : {1, 7, 8, 9, 17, 63, 64, 65, 200}) {
		Rows img;
		for (int y = 0; y < 23; y++) {
			if (y % 5 == 3 && !img.empty()) { // repeated rows
				img.push_back(img.back());
				continue;
			}
			std::string row;
			bool black = rnd() & 1;
			while (int(row.size()) < w) {
				int run = 1 + int(rnd() % (y % 4 == 0 ? 3 : 40));
				row.append(size_t(run), black ? '#' : '.');
				black = !black;
			}
			row.resize(size_t(w));
			if (y == 10)
				row.assign(size_t(w), '.');
			if (y == 11 || y == 12)
				row.assign(size_t(w), '#');
			img.push_back(row);
		}
		images.push_back(img);
	}
	for (size_t i = 0; i < images.size(); i++)
		for (int dynf = 0; dynf <= 14; dynf++)
			for (int form : {0, 1, 2}) {
				SCOPED_TRACE("image " + std::to_string(i) + " dyn_f " + std::to_string(dynf) +
					" form " + std::to_string(form));
				PkChar pc;
				pc.code = 65;
				pc.rows = images[i];
				pc.dynf = dynf;
				pc.form = form;
				if (form == 0 && (images[i][0].size() > 255))
					continue;
				EXPECT_EQ(Decode(OneChar(pc)), images[i]);
			}
}

// ---- packets, index and metrics ----

TEST(PkReader, MetricsFromEachForm)
{
	TempDir dir;
	PkWriter w;
	PkChar a{.code = 65, .rows = {"#"}, .hoff = -1, .voff = 5, .tfm = 0x0A0000, .dx = 12 << 16};
	PkChar b{.code = 66,
		.rows = {"#"},
		.form = 1,
		.hoff = -300,
		.voff = 400,
		.tfm = 0xFFFFFF,
		.dx = int32_t(0xFFFF0000u)};
	PkChar c{.code = 67,
		.rows = {"#"},
		.form = 2,
		.hoff = -70000,
		.voff = 1 << 20,
		.tfm = -5,
		.dx = 0x12345,
		.dy = -0x10000};
	// A short-form hoff byte of 255 is -1; an extended-form dm of 65535 wraps like the 32-bit
	// field it goes into.
	w.pre(0x00A00000, 0xDEADBEEF, 0x426AE, 0x426AF).packet(a).packet(b).packet(c).post();
	Font *f = LoadPk(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	EXPECT_EQ(f->fnt_filedesign, 0x00A00000);
	EXPECT_EQ(f->fnt_checksum, 0xDEADBEEFu);
	EXPECT_EQ(f->fnt_hppp, 0x426AE);
	EXPECT_EQ(f->fnt_vppp, 0x426AF);
	struct {
		int code;
		int32_t tfm, he, ve, xo, yo;
	} want[] = {
		{65, 0x0A0000, 12 << 16, 0, -1, 5},
		{66, 0xFFFFFF, int32_t(0xFFFF0000u), 0, -300, 400},
		{67, -5, 0x12345, -0x10000, -70000, 1 << 20},
	};
	for (auto &x : want) {
		Glyph *g = GetGlyph(f, x.code);
		ASSERT_TRUE(g->gly_flags & GLY_EXISTS) << x.code;
		EXPECT_EQ(g->gly_tfmwidth, x.tfm) << x.code;
		EXPECT_EQ(g->gly_hescape, x.he) << x.code;
		EXPECT_EQ(g->gly_vescape, x.ve) << x.code;
		EXPECT_EQ(g->gly_xorigin, x.xo) << x.code;
		EXPECT_EQ(g->gly_yorigin, x.yo) << x.code;
		EXPECT_EQ(g->gly_width, 1);
		EXPECT_EQ(g->gly_height, 1);
	}
}

TEST(PkReader, SpecialsAreSkippedAndTheRangeStartsAtOneOrZero)
{
	TempDir dir;
	PkWriter w;
	w.pre().xxx("abc", 1).yyy(7).no_op().xxx(std::string(300, 'x'), 2).xxx("", 4);
	w.packet({.code = 66, .rows = {"##"}}).xxx("between", 3).packet({.code = 65, .rows = {"#."}});
	w.no_op().post().raw("anything after post");
	Font *f = LoadPk(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	EXPECT_EQ(f->fnt_lowch, 1);
	EXPECT_EQ(f->fnt_endch, 67);
	Glyph *g = GetGlyph(f, 64);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(g->gly_flags, 0);
	EXPECT_EQ(GetGlyph(f, 0), nullptr);
	g = GetGlyph(f, 65);
	ASSERT_NE(GetRaster(g, f, 0), nullptr);
	EXPECT_EQ(RasterRows(g), Rows{"#."});

	// Character 0 moves the range to 0; no packets at all give no slot; a later packet for a
	// code replaces the earlier one.
	PkWriter z;
	z.pre().packet({.code = 0, .rows = {"#"}}).packet({.code = 0, .rows = {".#"}}).post();
	Font *f0 = LoadPk(dir, z.bytes);
	ASSERT_NE(f0, nullptr);
	FontCloser close0{f0};
	EXPECT_EQ(f0->fnt_lowch, 0);
	EXPECT_EQ(f0->fnt_endch, 1);
	g = GetGlyph(f0, 0);
	GetRaster(g, f0, 0);
	EXPECT_EQ(RasterRows(g), Rows{".#"});

	PkWriter e;
	e.pre().post();
	Font *fe = LoadPk(dir, e.bytes);
	ASSERT_NE(fe, nullptr);
	FontCloser closee{fe};
	EXPECT_EQ(fe->fnt_lowch, 1);
	EXPECT_EQ(fe->fnt_endch, 1);
	EXPECT_EQ(GetGlyph(fe, 1), nullptr);
}

TEST(PkReader, LongFormCodeBeyond255IsIgnoredWithTwoWarnings)
{
	TempDir dir;
	PkWriter w;
	w.pre().packet({.code = 300, .rows = {"#"}, .form = 2}).packet({.code = 70, .rows = {"#"}});
	w.post();
	TrapReports trap;
	Font *f = LoadPk(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	EXPECT_EQ(TrapReports::Texts(),
		"ignoring character 300 in \"" + dir.file("test.pk") +
			"\"\nbecause some darn programmer was lazy!\n");
	EXPECT_EQ(f->fnt_lowch, 1);
	EXPECT_EQ(f->fnt_endch, 71);
}

// A glyph of zero size gets no raster; in a run where one glyph holds a (rotated) raster the
// others are built and that one is left as it is, metrics included, by getgly and rasterise;
// after FreeRaster it is decoded again.
TEST(PkReader, RunsLeaveGlyphsWithRastersUntouched)
{
	TempDir dir;
	PkWriter w;
	w.pre().packet({.code = 64, .rows = {}, .w = 0, .h = 5});
	w.packet({.code = 65, .rows = {"##.", "#..", "..."}, .dynf = 3, .hoff = 1, .voff = 2});
	w.packet({.code = 66, .rows = {"#.#"}}).post();
	Font *f = LoadPk(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	Glyph *blank = GetGlyph(f, 64);
	EXPECT_TRUE(blank->gly_flags & GLY_EXISTS);
	EXPECT_EQ(GetRaster(blank, f, 0), nullptr);
	EXPECT_EQ(blank->gly_raster, nullptr);

	Glyph *a = GetGlyph(f, 65);
	char *turned = GetRaster(a, f, 1);
	ASSERT_NE(turned, nullptr);
	const Rows turnedRows = RasterRows(a);
	const int32_t xo = a->gly_xorigin, yo = a->gly_yorigin;
	EXPECT_EQ(GetGlyph(f, 66), GetGlyph(f, 66)); // getgly again for the whole run
	EXPECT_EQ(a->gly_raster, turned);
	EXPECT_EQ(a->gly_rotation, 1);
	EXPECT_EQ(a->gly_xorigin, xo);
	EXPECT_EQ(a->gly_yorigin, yo);
	Glyph *b = GetGlyph(f, 66);
	ASSERT_NE(GetRaster(b, f, 0), nullptr); // rasterise for the run
	EXPECT_EQ(a->gly_raster, turned);
	EXPECT_EQ(RasterRows(a), turnedRows);
	EXPECT_EQ(RasterRows(b), Rows{"#.#"});

	FreeRaster(a);
	EXPECT_EQ(a->gly_width, 3);
	ASSERT_NE(GetRaster(a, f, 0), nullptr);
	EXPECT_EQ(RasterRows(a), (Rows{"##.", "#..", "..."}));
	EXPECT_EQ(a->gly_xorigin, 1);
	EXPECT_EQ(a->gly_yorigin, 2);
}

// ---- damaged files ----

struct LoadFailure {
	const char *what;
	std::string bytes;
	std::string reason; // FontLoadReason without its "(are you sure ...)"
};

std::string Pre()
{
	PkWriter w;
	w.pre();
	return w.bytes;
}

std::string Packet(const PkChar &c)
{
	PkWriter w;
	w.packet(c);
	return w.bytes;
}

TEST(PkReader, DamagedFilesFailToLoadWithAReason)
{
	const std::string ok = Packet({.code = 65, .rows = {"#"}});
	const LoadFailure cases[] = {
		{"three bytes", "\xF7\x59\x00"s, "file is too small"},
		{"not PK_PRE", "\xF8\x59\x00\x00"s, "file does not begin with PK_PRE"},
		{"bad PK_ID", "\xF7\x58\x00\x00"s, "bad PK_ID"},
		{"preamble cut short", Pre().substr(0, Pre().size() - 1), "file ends inside the preamble"},
		{"comment longer than the file", std::string("\xF7\x59\xFF", 3) + std::string(20, 'x'),
			"file ends inside the preamble"},
		{"no pk_post", Pre() + ok, "file ends before PK_POST"},
		{"special past the end", Pre() + "\xF0\x05"s + "abc", "file ends before PK_POST"},
		{"pk_xxx4 length beyond the file", Pre() + "\xF3\xFF\xFF\xFF\xFF"s,
			"file ends before PK_POST"},
		{"pk_yyy cut", Pre() + "\xF4\x00\x00"s, "file ends before PK_POST"},
		{"packet header cut", Pre() + "\x07\x00\x00\x00"s, "file ends inside a character packet"},
		{"packet length beyond the file", Pre() + ok.substr(0, ok.size() - 1),
			"packet for character 65 runs past the end of the file"},
		{"negative long packet length",
			Pre() + Packet({.code = 66, .rows = {"#"}, .form = 2, .pl = -1}) + "\xF5",
			"packet for character 66 runs past the end of the file"},
		{"packet shorter than its header",
			Pre() + Packet({.code = 67, .rows = {"#"}, .form = 1, .pl = 12}) + "\xF5",
			"packet for character 67 is shorter than its header"},
	};
	TempDir dir;
	for (const LoadFailure &c : cases) {
		SCOPED_TRACE(c.what);
		TrapReports trap;
		int err = -1;
		EXPECT_EQ(LoadPk(dir, c.bytes, &err), nullptr);
		const bool foreign =
			c.reason == "file does not begin with PK_PRE" || c.reason == "bad PK_ID";
		EXPECT_EQ(err, foreign ? FONT_NOT_FORMAT : FONT_DAMAGED);
		EXPECT_EQ(FontLoadReason(),
			c.reason + " (are you sure \"" + dir.file("test.pk") + "\" is a PK file?)");
		EXPECT_EQ(TrapReports::Texts(), "");
	}
}

// Damage found while decoding ends the program in the same two-line form.
TEST(PkReader, DamagedBitmapsAreFatal)
{
	struct {
		const char *what;
		PkChar c;
		std::string reason;
	} cases[] = {
		{"nybbles run out",
			{.code = 65, .dynf = 8, .w = 4, .h = 2, .black = true, .bitmap = PkNybbles({4})},
			"bitmap of character 65 runs past the end of its packet"},
		{"plain bitmap short", {.code = 65, .dynf = 14, .w = 9, .h = 2, .bitmap = "\xFF\xFF"},
			"bitmap of character 65 runs past the end of its packet"},
		{"runs after the last row",
			{.code = 65, .dynf = 8, .w = 4, .h = 2, .black = true, .bitmap = PkNybbles({0, 1, 0})},
			"bitmap of character 65 has runs after its last row"},
		{"number of nine hex digits",
			{.code = 65,
				.dynf = 8,
				.w = 4,
				.h = 2,
				.bitmap = PkNybbles({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
			"bitmap of character 65 holds a run too long for any raster"},
		{"repeat flag stream",
			{.code = 65, .dynf = 8, .w = 4, .h = 2, .bitmap = std::string(64, '\xEE')},
			"bitmap of character 65 runs past the end of its packet"},
		{"negative long-form size", {.code = 65, .rows = {"#"}, .form = 2, .w = -3},
			"character 65 has a negative size"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		TrapReports trap;
		try {
			Decode(OneChar(c.c));
			ADD_FAILURE() << "no report";
		} catch (const FatalReport &r) {
			EXPECT_EQ(r.status, 1);
		}
		std::string texts = TrapReports::Texts();
		EXPECT_EQ(texts.substr(0, texts.find('\n')), c.reason);
		EXPECT_NE(texts.find(" is a PK file?)\n"), std::string::npos);
	}
}

// The exact lines on standard error, and the exit status, in a child process.
TEST(PkReader, MessagesOnStandardError)
{
	TempDir dir;
	const std::string path = dir.file("test.pk");
	auto run = [&](const std::string &bytes) {
		return RunInChild([&] {
			ProgramName = "pktest";
			WriteFileBytes(path, bytes);
			Font *f = LoadFontFile(&pk_fonttype, path, FNT_RASTERS);
			if (f) {
				for (int c = f->fnt_lowch; c < f->fnt_endch; c++)
					GetRaster(GetGlyph(f, c), f, 0);
				FreeFont(f);
			}
			printf("survived %d%s%s\n", f != nullptr, f ? "" : " ", f ? "" : FontLoadReason());
		});
	};
	// Load failures print nothing and end nothing: the caller has the reason.
	ChildResult r = run("\xF7\x59\x00"s);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(
		r.out, "survived 0 file is too small (are you sure \"" + path + "\" is a PK file?)\n");
	EXPECT_EQ(r.err, "");

	PkWriter w;
	w.pre().packet({.code = 65, .rows = {"#"}});
	const size_t at = w.bytes.size();
	w.u8(250);
	w.post();
	r = run(w.bytes);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
		"survived 0 invalid opcode 250 at offset " + std::to_string(at) + " (are you sure \"" +
			path + "\" is a PK file?)\n");
	EXPECT_EQ(r.err, "");

	PkWriter p;
	p.pre();
	p.u8(247);
	p.post();
	r = run(p.bytes);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
		"survived 0 unexpected PK_PRE at offset " + std::to_string(p.bytes.size() - 2) +
			" (are you sure \"" + path + "\" is a PK file?)\n");
	EXPECT_EQ(r.err, "");

	PkWriter b;
	b.pre()
		.packet(
			{.code = 65, .dynf = 8, .w = 4, .h = 2, .black = true, .bitmap = PkNybbles({0, 1, 0})})
		.post();
	r = run(b.bytes);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"pktest: bitmap of character 65 has runs after its last row\n"
		"pktest: (are you sure " +
			path + " is a PK file?)\n");
}

// A file that cannot be opened as a whole (here: a directory) fails without a message and
// leaves the system's reason.
TEST(PkReader, ReadFailureKeepsTheSystemError)
{
	TempDir dir;
	TrapReports trap;
	int err = 0;
	EXPECT_EQ(LoadFontFile(&pk_fonttype, dir.path(), FNT_RASTERS, &err), nullptr);
	EXPECT_EQ(err, EISDIR);
	EXPECT_EQ(TrapReports::Texts(), "");
}

} // namespace
