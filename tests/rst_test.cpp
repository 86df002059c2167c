// RST reader: files from the test writer (nothing else here writes RST), through the glyph
// entry points with the rst type's record (the lookup does not know the type).
#include <gtest/gtest.h>

#include <cerrno>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/rstfont.h"
#include "glyphcheck.h"
#include "pkwriter.h"

using namespace dvitest;
using namespace std::string_literals;

namespace {

struct FontCloser {
	Font *f;
	~FontCloser()
	{
		if (f)
			FreeFont(f);
	}
};

Font *LoadRst(
	const TempDir &dir, const std::string &bytes, uint16_t flags = FNT_RASTERS, int *err = nullptr)
{
	return LoadFontBytes(&rst_fonttype, dir, bytes, flags, err, "test.rst");
}

RstFont Printable(int16_t L)
{
	RstFont rf;
	rf.L = L;
	rf.bc = 32;
	rf.ec = 126;
	rf.chars[32] = {.rows = {"#..", ".#.", "..#"}, .xoff = -1, .yoff = 2, .tfm = 0x123456};
	rf.chars[65] = {.rows = {"#########", "........#"}, .xoff = 4, .yoff = -3};
	rf.chars[126] = {.rows = {std::string(16, '#'), std::string(16, '.')}};
	rf.chars[100] = {.w = 0, .h = 9};
	return rf;
}

// Directory at 10 + L (L = 32 puts it right after the preamble, L = 40 at offset 50), codes bc
// to ec with slots exactly there, the first raster at the raster data's start, metrics and
// rasters in all four rotations.
TEST(RstReader, DirectoryAndRasters)
{
	for (int16_t L : {32, 40}) {
		SCOPED_TRACE(L);
		const RstFont rf = Printable(L);
		const std::string bytes = RstFile(rf);
		// Character 32's entry opens the directory, and its raster pointer is the offset right
		// after the directory (the raster data's start).
		const size_t dir = size_t(10 + L), rasoff = dir + 95 * 15;
		EXPECT_EQ(bytes.substr(dir, 2), "\x00\x03"s);
		const std::string ptr = {char(rasoff >> 16), char(rasoff >> 8), char(rasoff)};
		EXPECT_EQ(bytes.substr(dir + 12, 3), ptr);
		TempDir d;
		Font *f = LoadRst(d, bytes);
		ASSERT_NE(f, nullptr);
		FontCloser close{f};
		EXPECT_EQ(f->fnt_lowch, 32);
		EXPECT_EQ(f->fnt_endch, 127);
		EXPECT_EQ(f->fnt_checksum, 0xCAFEu);
		EXPECT_EQ(f->fnt_filedesign, 10 << 20);
		EXPECT_EQ(GetGlyph(f, 31), nullptr);
		EXPECT_EQ(GetGlyph(f, 127), nullptr);
		for (int code = 32; code <= 126; code++) {
			SCOPED_TRACE(code);
			Glyph *g = GetGlyph(f, code);
			ASSERT_NE(g, nullptr);
			EXPECT_TRUE(g->gly_flags & GLY_EXISTS);
			EXPECT_EQ(g->gly_hescape, GLY_UNSET);
			auto it = rf.chars.find(code);
			if (it == rf.chars.end() || it->second.rows.empty()) {
				EXPECT_EQ(g->gly_width, 0);
				EXPECT_EQ(GetRaster(g, f, 0), nullptr);
				continue;
			}
			const RstChar &c = it->second;
			EXPECT_EQ(g->gly_width, int32_t(c.rows[0].size()));
			EXPECT_EQ(g->gly_height, int32_t(c.rows.size()));
			EXPECT_EQ(g->gly_xorigin, c.xoff);
			EXPECT_EQ(g->gly_yorigin, c.yoff);
			EXPECT_EQ(g->gly_tfmwidth, c.tfm);
			for (int r : {0, 1, 2, 3, 0}) {
				ASSERT_NE(GetRaster(g, f, r), nullptr);
				EXPECT_EQ(RasterRows(g), TurnedTo(c.rows, r)) << "rotation " << r;
			}
		}
	}
}

// Bits beyond a glyph's width in its last byte are cleared.
TEST(RstReader, PaddingBitsAreCleared)
{
	RstFont rf;
	rf.bc = rf.ec = 5;
	rf.chars[5] = {.rows = {"########"}};
	std::string bytes = RstFile(rf);
	// Shrink the glyph to 3 columns: its byte still holds 8 set bits.
	bytes[size_t(10 + rf.L) + 2] = 0;
	bytes[size_t(10 + rf.L) + 3] = 3;
	TempDir d;
	Font *f = LoadRst(d, bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	Glyph *g = GetGlyph(f, 5);
	ASSERT_NE(GetRaster(g, f, 0), nullptr);
	EXPECT_EQ(RasterRows(g), Rows{"###"});
	EXPECT_EQ(uint8_t(g->gly_raster[0]), 0xE0);
}

// A font for metrics only never reads the raster data, so cut-off rasters do not matter to it;
// empty code ranges load with no slot; impossible ranges and versions fail with EINVAL.
TEST(RstReader, LoadOutcomes)
{
	TempDir d;
	RstFont cut = Printable(32);
	cut.cut = 5; // all of 126's raster bytes and one of 65's
	Font *f = LoadRst(d, RstFile(cut), 0);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(GetGlyph(f, 126)->gly_width, 16);
	FreeFont(f);

	RstFont none;
	none.bc = 10;
	none.ec = 9;
	f = LoadRst(d, RstFile(none));
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->fnt_lowch, 10);
	EXPECT_EQ(f->fnt_endch, 10);
	FreeFont(f);

	RstFont backwards;
	backwards.bc = 10;
	backwards.ec = 7;
	RstFont toohigh; // one past 32767 does not fit a glyph table
	toohigh.bc = 32767;
	toohigh.ec = 32767;
	for (const RstFont *rf : {&backwards, &toohigh}) {
		TrapReports trap;
		int err = 0;
		EXPECT_EQ(LoadRst(d, RstFile(*rf), FNT_RASTERS, &err), nullptr);
		EXPECT_EQ(err, EINVAL);
		EXPECT_EQ(TrapReports::Texts(), "");
	}
	std::string beforeBytes = RstFile(Printable(32));
	beforeBytes[8] = char(0xFF); // L = -11: the directory would start at offset -1
	beforeBytes[9] = char(0xF5);
	{
		TrapReports trap;
		int err = 0;
		EXPECT_EQ(LoadRst(d, beforeBytes, FNT_RASTERS, &err), nullptr);
		EXPECT_EQ(err, EINVAL);
	}

	RstFont v1 = Printable(32);
	v1.version = 1;
	TrapReports trap;
	int err = 0;
	EXPECT_EQ(LoadRst(d, RstFile(v1), FNT_RASTERS, &err), nullptr);
	EXPECT_EQ(err, FONT_NOT_FORMAT);
	EXPECT_EQ(FontLoadReason(),
		"strange RST version (1) (are you sure \"" + d.file("test.rst") + "\" is a RST file?)");
	EXPECT_EQ(TrapReports::Texts(), "");
}

// A file cut inside its preamble or directory fails to load with a reason; the program goes on.
TEST(RstReader, CutFilesFailToLoad)
{
	TempDir d;
	const std::string path = d.file("test.rst");
	RstFont cutdir = Printable(32);
	cutdir.cut = std::string(RstFile(cutdir)).size() - 42 - 100; // ends inside the directory
	struct {
		const char *what;
		std::string bytes;
		uint16_t flags;
		std::string reason;
	} cases[] = {
		{"directory cut, rasters", RstFile(cutdir), FNT_RASTERS, "file ends inside the directory"},
		{"directory cut, metrics", RstFile(cutdir), 0, "file ends inside the directory"},
		{"41 bytes", RstFile(Printable(32)).substr(0, 41), 0, "file ends inside the preamble"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = RunInChild([&] {
			ProgramName = "rsttest";
			WriteFileBytes(path, c.bytes);
			int err = 0;
			Font *f = LoadFontFile(&rst_fonttype, path, c.flags, &err);
			printf("%d %d %s\n", f == nullptr, err, FontLoadReason());
		});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out,
			"1 " + std::to_string(FONT_DAMAGED) + " " + c.reason + " (are you sure \"" + path +
				"\" is a RST file?)\n");
		EXPECT_EQ(r.err, "");
	}
}

// Bad glyphs end the program with the reader's messages.
TEST(RstReader, FatalMessages)
{
	TempDir d;
	const std::string path = d.file("test.rst");
	RstFont cutras = Printable(32);
	cutras.cut = 2; // the last glyph's bytes are gone
	RstFont nopointer = Printable(32);
	nopointer.chars[65].rasterptr = 0;
	struct {
		const char *what;
		RstFont font;
		uint16_t flags;
		int code;
		std::string err;
	} cases[] = {
		{"raster past the data", cutras, FNT_RASTERS, 126, "bad RST glyph 126 in \"" + path + "\""},
		{"no raster pointer", nopointer, FNT_RASTERS, 65, "bad RST glyph 65 in \"" + path + "\""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = RunInChild([&] {
			ProgramName = "rsttest";
			WriteFileBytes(path, RstFile(c.font));
			Font *f = LoadFontFile(&rst_fonttype, path, c.flags);
			printf("loaded\n");
			GetRaster(GetGlyph(f, c.code), f, 0);
		});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, c.code < 0 ? "" : "loaded\n");
		EXPECT_EQ(r.err, "rsttest: " + c.err + "\n");
	}
}

} // namespace
