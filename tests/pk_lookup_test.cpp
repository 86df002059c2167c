// The raster readers through the public path: FetchFont on a font tree made here (a
// configuration file, PK files at several resolutions, a PXL file), then GetGlyph/GetRaster in
// all four rotations against the independent decodings.
#include <gtest/gtest.h>

#include <filesystem>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "glyphcheck.h"
#include "pkwriter.h"

using namespace dvitest;
namespace fs = std::filesystem;

namespace {

const std::string kData = std::string(DVI_TEST_DATA) + "/pk/";
// Ten points in scaled points, 10 * 65536, passed below as both size arguments of FetchFont.
constexpr int32_t PT10 = 655360;

// Keeps the factors consistent: cv_topix turns scaled points into pixels and cv_frompix is its
// reciprocal. At 300 dpi PT10 comes to 300 / 72.27 * 10, about 41.5 pixels.
void SetResolution(int dpi)
{
	DVIConv.cv_dpi = dpi;
	DVIConv.cv_mag = 1.0;
	DVIConv.cv_topix = dpi / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
}

TEST(RasterFontLookup, FetchFontServesTheDecodedGlyphs)
{
	TempDir d;
	fs::create_directories(d.file("pk"));
	fs::create_directories(d.file("pxl"));
	fs::copy_file(kData + "lmr10.300pk", d.file("pk/lmr10.300pk"));
	fs::copy_file(kData + "lmr10.1200pk", d.file("pk/lmr10.1200pk"));
	// No xforms file is named for 300 dpi, so the lookup must accept one that is 1 dpi off; its
	// glyphs are still those of xforms.300pk.
	fs::copy_file(kData + "xforms.300pk", d.file("pk/xforms.301pk")); // within the slop
	PxlFont pf;
	pf.chars[65] = {.rows = {"#.#.#.#.#.#.#", ".#.#.#.#.#.#."}, .xoff = 1, .yoff = 1};
	pf.chars[66] = {.rows = Rows(3, std::string(40, '#')), .xoff = -1, .yoff = 2};
	// PXL names carry five times the resolution: 1500 is what a request at 300 dpi must find.
	WriteFileBytes(d.file("pxl/grid.1500pxl"), PxlFile(pf));
	WriteFileBytes(d.file("fontdesc"),
		"font pk * 2 " + d.path() + "/pk/%f.%dpk\n" + "font pxl * 0 " + d.path() +
			"/pxl/%f.%dpxl\n");

	ResetFonts();
	InitFonts(d.file("fontdesc").c_str());
	struct {
		const char *name;
		int dpi;
		std::string path, type, expected;
	} cases[] = {
		{"lmr10", 300, "pk/lmr10.300pk", "pk", "lmr10.300pk"},
		{"lmr10", 1200, "pk/lmr10.1200pk", "pk", "lmr10.1200pk"},
		{"xforms", 300, "pk/xforms.301pk", "pk", "xforms.300pk"},
		{"grid", 300, "pxl/grid.1500pxl", "pxl", ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.path);
		// Must precede FetchFont: both lmr10 cases ask for the same name and size, so only the
		// resolution set here selects the file.
		SetResolution(c.dpi);
		const char *path = nullptr;
		Font *f = FetchFont(c.name, PT10, PT10, nullptr, &path);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(std::string(path), d.file(c.path));
		EXPECT_EQ(f->fnt_type->ft_name, c.type);
		if (!c.expected.empty()) {
			ExpectGlyphsMatch(f, ReadExpected(kData + c.expected + ".expected.txt"));
		} else {
			// The PXL font has no listing to compare with, so its glyphs are checked against the
			// rows it was written from.
			for (const auto &[code, pc] : pf.chars) {
				Glyph *g = GetGlyph(f, code);
				ASSERT_NE(g, nullptr);
				EXPECT_EQ(g->gly_xorigin, pc.xoff);
				EXPECT_EQ(g->gly_yorigin, pc.yoff);
				// The raster is not freed between turns, so each rotation after the first is
				// requested while the glyph holds the previous one.
				for (int r : {0, 1, 2, 3}) {
					ASSERT_NE(GetRaster(g, f, r), nullptr);
					EXPECT_EQ(RasterRows(g), TurnedTo(pc.rows, r)) << "rotation " << r;
				}
			}
		}
		FreeFont(f);
	}
	ResetFonts();
}

} // namespace
