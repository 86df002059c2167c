// The metric-only font types (box, blank, tfm, invis) through the glyph entry points, on
// hand-built TFMs and on real ones whose widths TeX computed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/tfmfont.h"
#include "tfmbytes.h"

using namespace dvitest;

namespace {

const std::string kData = std::string(DVI_TEST_DATA) + "/tfm/";

// At 2^20 sp (16 pt) TeX's scaling is exact, and with one pixel per 2^16 sp a fix_word of
// n * 2^16 is n pixels.
constexpr int32_t kSize = 1 << 20;
constexpr int32_t Px(double n)
{
	return static_cast<int32_t>(n * 65536);
}

// Loads bytes as a font of the given type, the way the lookup does: a fresh Font with the
// caller's fields set, then the type's load on a descriptor of the file. Null when load fails
// (*err then holds load's reason).
Font *Load(FontType *type, const std::string &bytes, int32_t size = kSize, int *fdout = nullptr,
	int *err = nullptr)
{
	TempDir dir;
	std::string path = dir.file("f.tfm");
	WriteFileBytes(path, bytes);
	int fd = open(path.c_str(), O_RDONLY);
	if (fdout)
		*fdout = fd;
	auto *f = static_cast<Font *>(std::calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = type;
	f->fnt_path = SaveString(path.c_str());
	f->fnt_name = SaveString("f");
	f->fnt_scaledsize = f->fnt_designsize = size;
	f->fnt_scaled = 1000;
	errno = 0;
	if (type->ft_load(f, fd) != 0) {
		if (err)
			*err = errno;
		std::free(f->fnt_path);
		std::free(f->fnt_name);
		std::free(f);
		return nullptr;
	}
	return f;
}

std::string Rows(const char *raster, int h, int bpr)
{
	std::string s;
	char buf[4];
	for (int i = 0; i < h * bpr; i++) {
		std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(raster[i]));
		s += buf;
		s += (i + 1) % bpr == 0 ? (i + 1 < h * bpr ? " " : "") : ",";
	}
	return s;
}

class TfmFont : public ::testing::Test {
	protected:
	void SetUp() override { DVIConv.cv_topix = 1.0 / 65536; }
};

} // namespace

TEST_F(TfmFont, BoxRasters)
{
	struct Case {
		double w, h, d;          // pixels
		int32_t yorigin, height; // expected
		const char *rows;        // bytes of each row, rows apart
	} cases[] = {
		{9, 6, 0, 6, 6, "FF,80 FF,80 C1,80 C1,80 FF,80 FF,80"},
		{10, 6, 0, 6, 6, "FF,C0 FF,C0 C0,C0 C0,C0 FF,C0 FF,C0"},
		{3, 4, 1, 4, 5, "E0 E0 E0 E0 E0"}, // too narrow for an outline: solid
		{1, 2, 0, 2, 2, "80 80"},
		{4, 5, 0, 5, 5, "F0 F0 F0 F0 F0"}, // four wide: the two borders meet
		{8, 3, 1, 3, 4, "FF FF FF FF"},    // four rows or fewer: solid
		{16, 2, 3, 2, 5, "FF,FF FF,FF C0,03 FF,FF FF,FF"},
		{5, 7.2, 0, 7, 7, "F8 F8 D8 D8 D8 F8 F8"}, // 7.2 rows of height round to 7
		{5.5, 2.5, 2.4, 3, 5, "FC FC CC FC FC"},   // halves round away from zero: 6 wide
	};
	for (const Case &c : cases) {
		TfmSpec s;
		s.bc = 'A';
		s.ec = 'A';
		s.widths = {0, Px(c.w)};
		s.heights = {0, Px(c.h)};
		s.depths = {0, Px(c.d)};
		s.chars = {{'A', 1, 1, 1}};
		Font *f = Load(&box_fonttype, TfmBytes(s));
		ASSERT_NE(f, nullptr);
		Glyph *g = GetGlyph(f, 'A');
		ASSERT_NE(g, nullptr);
		EXPECT_EQ(g->gly_flags, GLY_EXISTS);
		EXPECT_EQ(g->gly_yorigin, c.yorigin) << c.rows;
		EXPECT_EQ(g->gly_height, c.height) << c.rows;
		EXPECT_EQ(g->gly_xorigin, 0);
		EXPECT_EQ(g->gly_dviwidth, Px(c.w));
		EXPECT_EQ(g->gly_hescape, GLY_UNSET);
		EXPECT_EQ(g->gly_vescape, GLY_UNSET);
		char *r = GetRaster(g, f, 0);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(Rows(r, g->gly_height, (g->gly_width + 7) / 8), c.rows) << c.w << "x" << c.h;
		EXPECT_EQ(GetRaster(g, f, 0), r); // kept, not rebuilt
		FreeFont(f);
	}
}

// Widths-only types: the glyphs carry widths and no pixels. Absent codes stay fresh glyphs,
// codes outside bc..ec have no glyph at all.
TEST_F(TfmFont, WidthsOnlyTypesAndAbsentCodes)
{
	TfmSpec s;
	s.bc = 40;
	s.ec = 43;
	s.widths = {0, Px(7), static_cast<int32_t>(0xFFF80000)};
	s.heights = {0, Px(5)};
	s.depths = {0, Px(1)};
	s.chars = {{40, 1, 1, 1}, {42, 2, 1, 0}};
	for (FontType *t : {&tfm_fonttype, &invis_fonttype, &blank_fonttype, &box_fonttype}) {
		Font *f = Load(t, TfmBytes(s));
		ASSERT_NE(f, nullptr) << t->ft_name;
		EXPECT_EQ(f->fnt_lowch, 40);
		EXPECT_EQ(f->fnt_endch, 44);
		// The header's checksum and design size, for the checksum comparison with the DVI file.
		EXPECT_EQ(f->fnt_checksum, 0x12345678u);
		EXPECT_EQ(f->fnt_filedesign, 10 << 20);
		EXPECT_EQ(GetGlyph(f, 39), nullptr);
		EXPECT_EQ(GetGlyph(f, 44), nullptr);
		bool boxes = t == &box_fonttype;
		Glyph *g = GetGlyph(f, 40);
		EXPECT_EQ(g->gly_flags, GLY_EXISTS) << t->ft_name;
		EXPECT_EQ(g->gly_tfmwidth, Px(7));
		EXPECT_EQ(g->gly_dviwidth, Px(7));
		EXPECT_EQ(g->gly_width, boxes ? 7 : 0) << t->ft_name;
		EXPECT_EQ(g->gly_height, boxes ? 6 : 0) << t->ft_name;
		EXPECT_EQ(g->gly_yorigin, boxes ? 5 : 0) << t->ft_name;
		EXPECT_EQ(GetRaster(g, f, 0) != nullptr, boxes) << t->ft_name;
		Glyph *neg = GetGlyph(f, 42);
		EXPECT_EQ(neg->gly_dviwidth, -(kSize / 2));
		EXPECT_EQ(GetRaster(neg, f, 1), nullptr) << t->ft_name; // negative width: no pixels
		Glyph *absent = GetGlyph(f, 41);
		ASSERT_NE(absent, nullptr);
		EXPECT_EQ(absent->gly_flags, 0) << t->ft_name;
		EXPECT_EQ(absent->gly_dviwidth, 0);
		EXPECT_EQ(GetRaster(absent, f, 0), nullptr);
		FreeFont(f);
	}
}

// A box turned, dropped and rebuilt: the metrics come back, and getgly does not overwrite the
// metrics of a glyph that holds a turned raster.
TEST_F(TfmFont, BoxRotation)
{
	TfmSpec s;
	s.bc = s.ec = 1;
	s.widths = {0, Px(9)};
	s.heights = {0, Px(4)};
	s.depths = {0, Px(2)};
	s.chars = {{1, 1, 1, 1}};
	Font *f = Load(&box_fonttype, TfmBytes(s));
	ASSERT_NE(f, nullptr);
	Glyph *g = GetGlyph(f, 1);
	ASSERT_NE(GetRaster(g, f, 1), nullptr);
	EXPECT_EQ(g->gly_width, 6);
	EXPECT_EQ(g->gly_height, 9);
	EXPECT_EQ(g->gly_yorigin, 8); // the left edge, now at the bottom
	EXPECT_EQ(g->gly_xorigin, 4);
	EXPECT_EQ(GetGlyph(f, 1), g);
	EXPECT_EQ(g->gly_width, 6);
	FreeRaster(g);
	EXPECT_EQ(g->gly_width, 9);
	EXPECT_EQ(g->gly_height, 6);
	EXPECT_EQ(g->gly_yorigin, 4);
	EXPECT_EQ(g->gly_xorigin, 0);
	char *r = GetRaster(g, f, 0);
	EXPECT_EQ(Rows(r, 6, 2), "FF,80 FF,80 C1,80 C1,80 FF,80 FF,80");
	FreeFont(f);
}

// Every character of real TFMs at every size of the TeX-made table, through load and GetGlyph.
TEST_F(TfmFont, WidthsMatchTex)
{
	std::ifstream in(kData + "tex-widths.txt");
	std::string line;
	int lines = 0;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream ls(line);
		std::string font, sizetext;
		int32_t size;
		ls >> font >> sizetext >> size;
		Font *f = Load(&tfm_fonttype, ReadFileBytes(kData + font + ".tfm"), size);
		ASSERT_NE(f, nullptr) << font;
		for (int c = 0; c < 256; c++) {
			int32_t tex;
			ls >> tex;
			Glyph *g = GetGlyph(f, c);
			EXPECT_EQ(g ? g->gly_dviwidth : 0, tex) << font << " at " << sizetext << " code " << c;
			if (tex != 0) { // (a character may exist with width 0: ec-lmr10's code 23)
				EXPECT_TRUE(g != nullptr && g->gly_flags == GLY_EXISTS) << font << " code " << c;
			}
		}
		FreeFont(f);
		lines++;
	}
	EXPECT_EQ(lines, 44);
}

// A damaged or missing TFM fails the load with EINVAL and the descriptor closed.
TEST_F(TfmFont, LoadFailures)
{
	TfmSpec s;
	s.bc = s.ec = 1;
	s.widths = {0, Px(9)};
	s.chars = {{1, 1, 0, 0}};
	std::string good = TfmBytes(s);
	std::string badIndex = good;
	badIndex[24 + 8] = 2; // width index 2 of a table of 2
	struct Case {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"truncated", good.substr(0, good.size() - 1)},
		{"width index beyond its table", badIndex},
		{"empty", ""},
	};
	for (const Case &c : cases)
		for (FontType *t : {&box_fonttype, &tfm_fonttype}) {
			int fd = -1, err = 0;
			EXPECT_EQ(Load(t, c.bytes, kSize, &fd, &err), nullptr) << c.what;
			EXPECT_EQ(err, EINVAL) << c.what;
			EXPECT_EQ(fcntl(fd, F_GETFD), -1) << c.what << ": descriptor left open";
		}
	int fd = -1;
	Font *f = Load(&blank_fonttype, good, kSize, &fd);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the file is not needed after load";
	FreeFont(f);
}

// A box too large to hold is refused, not allocated (or overflowed).
TEST_F(TfmFont, HugeBoxIsOutOfMemory)
{
	TfmSpec s;
	s.bc = s.ec = 1;
	s.widths = {0, 0x00F00000};
	s.heights = {0, 0x00F00000};
	s.chars = {{1, 1, 1, 0}};
	std::string bytes = TfmBytes(s);
	ChildResult r = RunInChild([&] {
		ProgramName = "boxtest";
		DVIConv.cv_topix = 1e6; // a hostile magnification
		Font *f = Load(&box_fonttype, bytes, 655360);
		Glyph *g = GetGlyph(f, 1);
		std::printf("%ld %ld\n", static_cast<long>(g->gly_width), static_cast<long>(g->gly_height));
		GetRaster(g, f, 0);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "2147483647 2147483647\n");
	EXPECT_EQ(r.err, "boxtest: rasterise fails (out of memory?)\n");
}

TEST(TfmFontTypes, Records)
{
	struct Case {
		FontType *t;
		const char *name;
		int16_t flags;
		FontLoadFn load;
	} cases[] = {
		{&box_fonttype, "box", FT_SUBST_BOXES, box_load},
		{&blank_fonttype, "blank", FT_SUBST_BLANK, blank_load},
		{&tfm_fonttype, "tfm", 0, tfm_load},
		{&invis_fonttype, "invis", 0, tfm_load},
	};
	for (const Case &c : cases) {
		EXPECT_STREQ(c.t->ft_name, c.name);
		EXPECT_EQ(c.t->ft_flags, c.flags) << c.name;
		EXPECT_EQ(c.t->ft_resfactor, 0.0) << c.name;
		EXPECT_EQ(c.t->ft_load, c.load) << c.name;
		EXPECT_EQ(c.t->ft_getgly, tfm_getgly) << c.name;
		EXPECT_EQ(c.t->ft_rasterise, tfm_rasterise) << c.name;
		EXPECT_EQ(c.t->ft_release, tfm_release) << c.name;
	}
}
