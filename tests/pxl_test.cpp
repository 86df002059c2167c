// PXL reader: files from the test writer (nothing else here writes PXL), through the glyph
// entry points.
#include <gtest/gtest.h>

#include <cerrno>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/pxlfont.h"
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

Font *LoadPxl(
	const TempDir &dir, const std::string &bytes, uint16_t flags = FNT_RASTERS, int *err = nullptr)
{
	return LoadFontBytes(&pxl_fonttype, dir, bytes, flags, err, "test.pxl");
}

// Rows are 32-bit padded in the file; the padding is dropped, and bits beyond the width in
// the last kept byte are cleared.
TEST(PadRowsToBytes, DropsEachRowsPadding)
{
	struct {
		int width, rows;
		std::string source, raster;
	} cases[] = {
		{1, 2, "\x80\xFF\xFF\xFF\x7F\x00\x00\x00"s, "\x80\x00"s},
		{12, 2, "\xAB\xCF\xEE\xEE\x12\x3F\xEE\xEE"s, "\xAB\xC0\x12\x30"s}, // bpr 2, pad 2
		{32, 2, "\x01\x02\x03\x04\x05\x06\x07\x08"s, "\x01\x02\x03\x04\x05\x06\x07\x08"s},
		{33, 1, "\x01\x02\x03\x04\xFF\xEE\xEE\xEE"s, "\x01\x02\x03\x04\x80"s}, // bpr 5, pad 3
		{25, 1, "\x01\x02\x03\xFF"s, "\x01\x02\x03\x80"s},                     // bpr 4, pad 0
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.width);
		char *r = PadRowsToBytes(c.rows, c.width, c.source.data());
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(std::string(r, c.raster.size()), c.raster);
		free(r);
	}
}

// Sizes 1, 12, 32 and 33 wide, a blank character, negative offsets, a TFM width with the top
// bytes 00 07: every code of the directory exists, and every raster comes back in all four
// rotations.
TEST(PxlReader, DirectoryAndRasters)
{
	PxlFont pf;
	pf.chars[1] = {.rows = Rows(9, std::string(32, '#')), .xoff = 3, .yoff = 9}; // words 1..9
	pf.chars[2] = {.rows = {"#", ".", "#", "#", "."}, .xoff = -2, .yoff = -1};   // word 10
	pf.chars[3] = {.rows = {"#..........#", ".##########."}, .tfm = 0x00078E38};
	pf.chars[4] = {.rows = {std::string(32, '#'), std::string(1, '#').append(31, '.')}};
	pf.chars[5] = {.rows = {std::string(33, '#'), std::string(32, '.') + "#"}};
	pf.chars[127] = {.rows = {"##", "#."}, .xoff = 1, .yoff = 1};
	pf.checksum = 0xFEEDF00D;
	pf.design = 0x00A00000;
	const std::string bytes = PxlFile(pf);
	// Character 2's five rows are the first bytes of the words at 40, 44, ... 56, and its
	// directory entry says word 10.
	const size_t dir = bytes.size() - 2068;
	EXPECT_EQ(bytes.substr(dir + 2 * 16 + 8, 4), "\x00\x00\x00\x0A"s);
	EXPECT_EQ(bytes.substr(40, 20), "\x80\0\0\0\0\0\0\0\x80\0\0\0\x80\0\0\0\0\0\0\0"s);

	TempDir d;
	Font *f = LoadPxl(d, bytes);
	ASSERT_NE(f, nullptr);
	FontCloser close{f};
	EXPECT_EQ(f->fnt_lowch, 0);
	EXPECT_EQ(f->fnt_endch, 128);
	EXPECT_EQ(f->fnt_checksum, 0xFEEDF00Du);
	EXPECT_EQ(f->fnt_filedesign, 0x00A00000);
	EXPECT_EQ(f->fnt_hppp, 0);
	EXPECT_EQ(GetGlyph(f, 128), nullptr);

	for (int code = 0; code < 128; code++) {
		SCOPED_TRACE(code);
		Glyph *g = GetGlyph(f, code);
		ASSERT_NE(g, nullptr);
		EXPECT_TRUE(g->gly_flags & GLY_EXISTS);
		EXPECT_EQ(g->gly_hescape, GLY_UNSET);
		EXPECT_EQ(g->gly_vescape, GLY_UNSET);
		auto it = pf.chars.find(code);
		if (it == pf.chars.end()) {
			EXPECT_EQ(g->gly_width, 0);
			EXPECT_EQ(g->gly_height, 0);
			EXPECT_EQ(GetRaster(g, f, 0), nullptr);
			continue;
		}
		const PxlChar &c = it->second;
		EXPECT_EQ(g->gly_width, int32_t(c.rows[0].size()));
		EXPECT_EQ(g->gly_height, int32_t(c.rows.size()));
		EXPECT_EQ(g->gly_xorigin, c.xoff);
		EXPECT_EQ(g->gly_yorigin, c.yoff);
		EXPECT_EQ(g->gly_tfmwidth, c.tfm);
		for (int r : {0, 3, 2, 1, 0}) {
			ASSERT_NE(GetRaster(g, f, r), nullptr);
			EXPECT_EQ(RasterRows(g), TurnedTo(c.rows, r)) << "rotation " << r;
		}
	}
}

TEST(PxlReader, LoadFailuresAndWarnings)
{
	TempDir d;
	const std::string path = d.file("test.pxl");
	PxlFont empty;
	const std::string base = PxlFile(empty);
	ASSERT_EQ(base.size(), 2072u);
	struct {
		const char *what;
		std::string bytes;
	} bad[] = {
		{"2073 bytes", base + "x"},
		{"2068 bytes", base.substr(4)},
		{"empty", ""},
	};
	for (auto &c : bad) {
		SCOPED_TRACE(c.what);
		TrapReports trap;
		int err = 0;
		EXPECT_EQ(LoadPxl(d, c.bytes, FNT_RASTERS, &err), nullptr);
		EXPECT_EQ(err, EINVAL);
		EXPECT_EQ(TrapReports::Texts(), "");
	}

	PxlFont odd;
	odd.id = 1002;
	odd.chars[65] = {.rows = {"#"}};
	auto r = RunInChild([&] {
		ProgramName = "pxltest";
		WriteFileBytes(path, PxlFile(odd));
		Font *f = LoadFontFile(&pxl_fonttype, path, FNT_RASTERS);
		Glyph *g = GetGlyph(f, 65);
		printf("%d\n", GetRaster(g, f, 0)[0] == char(0x80));
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "1\n");
	EXPECT_EQ(r.err, "pxltest: Warning: strange PXL id (1002) in \"" + path + "\"\n");
}

// Damaged glyphs stop the program; a 2072-byte file has no raster area at all.
TEST(PxlReader, BadGlyphsAreFatal)
{
	TempDir d;
	const std::string path = d.file("test.pxl");
	PxlFont noarea;
	noarea.chars[7] = {.w = 3, .h = 2}; // size without rows: pointer 0
	noarea.chars[8] = {.w = 0, .h = 4};
	PxlFont nopointer = noarea;
	nopointer.chars[9] = {.rows = {"#"}};
	PxlFont beyond;
	beyond.chars[10] = {.rows = {"#", "#"}, .rasterptr = 2}; // second row past the area
	PxlFont negative;
	negative.chars[11] = {.rows = {"#"}, .rasterptr = -1};
	struct {
		const char *what;
		PxlFont font;
		int code;
		std::string err;
	} cases[] = {
		{"no raster area", noarea, 7, "bad PXL glyph 7 in \"" + path + "\""},
		{"size without pointer", nopointer, 7, "bad PXL glyph 7 in \"" + path + "\""},
		{"rows past the area", beyond, 10, "bad PXL glyph 10 in \"" + path + "\""},
		{"pointer before the file", negative, 11, "bad PXL glyph 11 in \"" + path + "\""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = RunInChild([&] {
			ProgramName = "pxltest";
			WriteFileBytes(path, PxlFile(c.font));
			Font *f = LoadFontFile(&pxl_fonttype, path, FNT_RASTERS);
			// A blank glyph gives no raster, whatever the file holds.
			printf("%d\n", GetRaster(GetGlyph(f, 8), f, 0) == nullptr);
			GetRaster(GetGlyph(f, c.code), f, 0);
		});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "1\n");
		EXPECT_EQ(r.err, "pxltest: " + c.err + "\n");
	}
}

} // namespace
