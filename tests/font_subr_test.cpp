// Glyph memory, glyph-slot tables, GetGlyph runs, GetRaster/FreeRaster, FreeFont and
// FontDisplayName, driven through a recording font type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

using dvitest::RunInChild;

namespace {

// What the recording type was asked to do.
std::vector<std::pair<int, int>> GetglyCalls, RasteriseCalls;
int ReleaseCalls;
int16_t GetglyResult, RasteriseResult;

// Every described code gets a 3x2 glyph whose raster is rows 0xA0, 0x40 (pixels 0 and 2, then
// pixel 1); code 0 is absent, and code 1 is a zero-width (blank) glyph.
int16_t RecGetgly(Font *f, int start, int end)
{
	GetglyCalls.emplace_back(start, end);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (c == 0 || g->gly_raster != nullptr)
			continue;
		g->gly_flags = GLY_EXISTS;
		g->gly_width = c == 1 ? 0 : 3;
		g->gly_height = 2;
		g->gly_yorigin = 1;
		g->gly_xorigin = 0;
		g->gly_tfmwidth = 0x00080000; // half the design size
	}
	return GetglyResult;
}

int16_t RecRasterise(Font *f, int start, int end)
{
	RasteriseCalls.emplace_back(start, end);
	if (RasteriseResult != 0)
		return RasteriseResult;
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || !(g->gly_flags & GLY_EXISTS) || g->gly_raster != nullptr ||
			g->gly_width == 0 || g->gly_height == 0)
			continue;
		g->gly_raster = static_cast<char *>(malloc(2));
		g->gly_raster[0] = static_cast<char>(0xA0);
		g->gly_raster[1] = 0x40;
		g->gly_rotation = 0;
	}
	return 0;
}

void RecRelease(Font *)
{
	ReleaseCalls++;
}

FontType RecType = {"rec", 0, 1.0, nullptr, RecGetgly, RecRasterise, RecRelease, nullptr};

Font *MakeFont(int low, int end, uint16_t flags = FNT_RASTERS)
{
	auto *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_type = &RecType;
	f->fnt_flags = flags;
	f->fnt_path = SaveString("/fonts/rec10.300pk");
	f->fnt_name = SaveString("rec10");
	f->fnt_scaledsize = 655360;
	f->fnt_designsize = 655360;
	f->fnt_scaled = 1000;
	EXPECT_EQ(InitGlyphTable(f, low, end), 0);
	return f;
}

void ResetRecorder()
{
	GetglyCalls.clear();
	RasteriseCalls.clear();
	ReleaseCalls = 0;
	GetglyResult = RasteriseResult = 0;
}

int SlotsFilled(const Font *f)
{
	int n = 0;
	for (int c = f->fnt_lowch; c < f->fnt_endch; c++)
		n += f->fnt_glyphs[c - f->fnt_lowch] != nullptr;
	return n;
}

} // namespace

TEST(GlyphTable, RangesAndRefusals)
{
	struct Case {
		int low, end;
		int16_t result;
		int err;
		bool table;
	};
	const Case cases[] = {
		{0, 128, 0, 0, true},
		{33, 127, 0, 0, true},
		{5, 5, 0, 0, false}, // empty: no slot, no allocation
		{10, 3, 0, 0, false},
		{0, 32767, 0, 0, true},
		{0, 40000, -1, EINVAL, false}, // does not fit the 16-bit bounds
		{-40000, 0, -1, EINVAL, false},
	};
	for (const Case &c : cases) {
		Font f{};
		errno = 0;
		EXPECT_EQ(InitGlyphTable(&f, c.low, c.end), c.result) << c.low << ".." << c.end;
		EXPECT_EQ(errno, c.err) << c.low << ".." << c.end;
		EXPECT_EQ(f.fnt_glyphs != nullptr, c.table) << c.low << ".." << c.end;
		if (c.result == 0) {
			EXPECT_EQ(f.fnt_lowch, c.low);
			EXPECT_EQ(f.fnt_endch, c.end);
			for (int i = 0; c.table && i < c.end - c.low; i++)
				ASSERT_EQ(f.fnt_glyphs[i], nullptr);
		}
		free(f.fnt_glyphs);
	}
}

TEST(GetGlyph, RunsOfFourAlignedCodes)
{
	struct Case {
		int low, end, code;
		int start, stop;
	}; // start < 0: null, nothing created
	const Case cases[] = {
		{0, 128, 5, 4, 8}, {0, 128, 4, 4, 8}, {0, 128, 7, 4, 8}, {0, 128, 127, 124, 128},
		{0, 128, 128, -1, -1}, {0, 128, -1, -1, -1}, {33, 127, 33, 33, 36}, {33, 127, 35, 33, 36},
		{33, 127, 126, 124, 127}, {33, 127, 32, -1, -1}, {10, 11, 10, 10, 11}, // a one-code font
		{5, 5, 5, -1, -1},                                                     // no slots at all
	};
	for (const Case &c : cases) {
		ResetRecorder();
		Font *f = MakeFont(c.low, c.end);
		Glyph *g = GetGlyph(f, c.code);
		std::string what = std::to_string(c.low) + ".." + std::to_string(c.end) + " code " +
			std::to_string(c.code);
		if (c.start < 0) {
			EXPECT_EQ(g, nullptr) << what;
			EXPECT_TRUE(GetglyCalls.empty()) << what;
			EXPECT_EQ(c.low < c.end ? SlotsFilled(f) : 0, 0) << what;
		} else {
			ASSERT_NE(g, nullptr) << what;
			EXPECT_EQ(g->gly_code, c.code) << what;
			ASSERT_EQ(GetglyCalls.size(), 1u) << what;
			EXPECT_EQ(GetglyCalls[0], std::make_pair(c.start, c.stop)) << what;
			EXPECT_EQ(SlotsFilled(f), c.stop - c.start) << what;
			for (int k = c.start; k < c.stop; k++)
				EXPECT_EQ(f->fnt_glyphs[k - c.low]->gly_code, k) << what;
		}
		FreeFont(f);
	}
}

TEST(GetGlyph, EveryCallAsksAgainAndScalesWidths)
{
	ResetRecorder();
	Font *f = MakeFont(0, 128);
	Glyph *g5 = GetGlyph(f, 5);
	Glyph *g6 = GetGlyph(f, 6);
	EXPECT_EQ(f->fnt_glyphs[5], g5);
	EXPECT_EQ(f->fnt_glyphs[6], g6);
	EXPECT_EQ(GetglyCalls.size(), 2u); // the run is asked for again, not cached
	EXPECT_EQ(GetGlyph(f, 5), g5);     // the same record, not a new one
	// Half the design size of a 10-point font, in scaled points.
	EXPECT_EQ(g5->gly_dviwidth, 327680);

	// A code the file does not describe is still a glyph: fresh, unset escapements, no raster.
	Glyph *g0 = GetGlyph(f, 0);
	ASSERT_NE(g0, nullptr);
	EXPECT_EQ(g0->gly_flags, 0);
	EXPECT_EQ(g0->gly_hescape, GLY_UNSET);
	EXPECT_EQ(g0->gly_vescape, GLY_UNSET);
	EXPECT_EQ(g0->gly_raster, nullptr);
	EXPECT_EQ(GetRaster(g0, f, 0), nullptr);
	FreeFont(f);
	EXPECT_EQ(ReleaseCalls, 1);
}

TEST(GlyphMemory, AddressOrderThenLastFreedFirst)
{
	// Earlier tests may have left records on the free list; once they are used up, a new
	// block of 128 is handed out in address order, first record first.
	auto r = RunInChild([] {
		std::vector<Glyph *> g;
		for (int i = 0; i < 2048; i++)
			g.push_back(NewGlyph(i));
		int run = 1, longest = 1;
		for (size_t i = 1; i < g.size(); i++) {
			run = g[i] == g[i - 1] + 1 ? run + 1 : 1;
			longest = std::max(longest, run);
		}
		printf("inorder %d\n", longest >= 128);

		// Last freed first, through FreeGlyph and through FreeFont.
		Font f{};
		f.fnt_type = &RecType;
		InitGlyphTable(&f, 0, 4);
		for (int i = 0; i < 3; i++) {
			f.fnt_glyphs[i] = g[i];
		}
		FreeGlyph(&f, g[0]);
		FreeGlyph(&f, g[1]);
		FreeGlyph(&f, g[2]);
		printf("slots %d %d %d\n", f.fnt_glyphs[0] != nullptr, f.fnt_glyphs[1] != nullptr,
			f.fnt_glyphs[2] != nullptr);
		Glyph *a = NewGlyph(7), *b = NewGlyph(8), *c = NewGlyph(9);
		printf("reuse %d %d %d\n", a == g[2], b == g[1], c == g[0]);
		// A reused record is fresh again.
		printf("fresh %d %d %d %d\n", a->gly_code, a->gly_flags, a->gly_hescape == GLY_UNSET,
			a->gly_raster == nullptr);

		Font *font = static_cast<Font *>(calloc(1, sizeof(Font)));
		font->fnt_type = &RecType;
		font->fnt_path = SaveString("p");
		font->fnt_name = SaveString("n");
		InitGlyphTable(font, 0, 4);
		for (int i = 0; i < 4; i++)
			font->fnt_glyphs[i] = g[10 + i];
		FreeFont(font); // frees codes 0..3 in order: code 3's record comes back first
		Glyph *d = NewGlyph(0), *e = NewGlyph(0);
		printf("after FreeFont %d %d\n", d == g[13], e == g[12]);
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "inorder 1\nslots 0 0 0\nreuse 1 1 1\nfresh 7 0 1 1\nafter FreeFont 1 1\n");
}

TEST(GetRaster, BlankGlyphsAndRotationZero)
{
	ResetRecorder();
	Font *f = MakeFont(0, 8);
	Glyph *blank = GetGlyph(f, 1);
	EXPECT_EQ(GetRaster(blank, f, 0), nullptr);
	EXPECT_TRUE(RasteriseCalls.empty()); // no raster asked for a zero-width glyph

	Glyph *g = GetGlyph(f, 2);
	char *r = GetRaster(g, f, 0);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(RasteriseCalls, (std::vector<std::pair<int, int>>{{0, 4}}));
	EXPECT_EQ(GetRaster(g, f, 0), r); // held: the same raster, no new work
	EXPECT_EQ(RasteriseCalls.size(), 1u);
	EXPECT_EQ(g->gly_rotation, 0);

	// FreeRaster drops it; the next GetRaster builds it again.
	FreeRaster(g);
	EXPECT_EQ(g->gly_raster, nullptr);
	ASSERT_NE(GetRaster(g, f, 0), nullptr);
	EXPECT_EQ(RasteriseCalls.size(), 2u);
	FreeFont(f);
}

TEST(FreeRaster, TurnsMetricsBackToRotationZero)
{
	// A glyph 4 wide and 10 high with its reference point at row 8, column -1, and the
	// metrics it has in each rotation (worked out by hand from the quarter-turn rule).
	struct Case {
		int rotation;
		int32_t h, w, yo, xo;
	};
	const Case cases[] = {
		{0, 10, 4, 8, -1}, {3, 4, 10, -1, 1}, // a quarter turn clockwise
		{2, 10, 4, 1, 4},                     // a half turn
		{1, 4, 10, 4, 8},                     // a quarter turn counter-clockwise
	};
	for (const Case &c : cases) {
		Glyph g{};
		g.gly_raster = static_cast<char *>(malloc(20));
		g.gly_rotation = static_cast<int16_t>(c.rotation);
		g.gly_height = c.h;
		g.gly_width = c.w;
		g.gly_yorigin = c.yo;
		g.gly_xorigin = c.xo;
		FreeRaster(&g);
		EXPECT_EQ(g.gly_raster, nullptr);
		EXPECT_EQ(g.gly_rotation, 0);
		EXPECT_EQ(g.gly_height, 10) << "rotation " << c.rotation;
		EXPECT_EQ(g.gly_width, 4) << "rotation " << c.rotation;
		EXPECT_EQ(g.gly_yorigin, 8) << "rotation " << c.rotation;
		EXPECT_EQ(g.gly_xorigin, -1) << "rotation " << c.rotation;
	}
	// Without a raster nothing changes.
	Glyph g{};
	g.gly_rotation = 3;
	g.gly_height = 4;
	FreeRaster(&g);
	EXPECT_EQ(g.gly_rotation, 3);
	EXPECT_EQ(g.gly_height, 4);
}

TEST(GetRaster, RotatedRasterAndBackAfterFreeRaster)
{
	// The 3 wide, 2 high glyph (rows 0xA0, 0x40, reference point row 1, column 0) asked for
	// straight away in each rotation: the freshly built raster is turned, metrics with it.
	struct Case {
		int rotation;
		int32_t h, w, yo, xo;
		std::string rows;
	};
	const Case cases[] = {
		{3, 3, 2, 0, 0, std::string("\x40\x80\x40", 3)}, // a quarter turn clockwise
		{2, 2, 3, 0, 2, std::string("\x40\xA0", 2)},     // a half turn
		{1, 3, 2, 2, 1, std::string("\x80\x40\x80", 3)}, // a quarter turn counter-clockwise
	};
	for (const Case &c : cases) {
		ResetRecorder();
		Font *f = MakeFont(0, 8);
		Glyph *g = GetGlyph(f, 3);
		char *r = GetRaster(g, f, c.rotation);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(RasteriseCalls.size(), 1u);
		EXPECT_EQ(g->gly_rotation, c.rotation);
		EXPECT_EQ(g->gly_height, c.h) << "rotation " << c.rotation;
		EXPECT_EQ(g->gly_width, c.w) << "rotation " << c.rotation;
		EXPECT_EQ(g->gly_yorigin, c.yo) << "rotation " << c.rotation;
		EXPECT_EQ(g->gly_xorigin, c.xo) << "rotation " << c.rotation;
		EXPECT_EQ(std::string(r, c.rows.size()), c.rows) << "rotation " << c.rotation;
		FreeRaster(g);
		EXPECT_EQ(g->gly_width, 3);
		EXPECT_EQ(g->gly_height, 2);
		EXPECT_EQ(g->gly_yorigin, 1);
		EXPECT_EQ(g->gly_xorigin, 0);
		r = GetRaster(g, f, 0);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(std::string(r, 2), std::string("\xA0\x40", 2));
		FreeFont(f);
	}
}

TEST(FontDisplayName, BareNameOrScaled)
{
	struct Case {
		int32_t scaled;
		std::string name, want;
	};
	const Case cases[] = {
		{1000, "cmr10", "cmr10"},
		{1200, "cmr10", "cmr10 scaled 1200"},
		{40000, "cmr10", "cmr10 scaled 40000"},
		{1200, std::string(600, 'x'), std::string(600, 'x') + " scaled 1200"},
	};
	for (const Case &c : cases) {
		Font f{};
		f.fnt_name = const_cast<char *>(c.name.c_str());
		f.fnt_scaled = c.scaled;
		EXPECT_EQ(FontDisplayName(&f), c.want);
	}
}

TEST(GlyphFailures, MessagesInAChild)
{
	struct Case {
		const char *what;
		int status, signal;
		std::string err;
	};
	const Case cases[] = {
		{"metrics-only", -1, SIGABRT, "t: panic: GetRaster(/fonts/rec10.300pk)\n"},
		{"getgly", -1, SIGABRT, "t: panic: getgly fails and I am confused ... help!\n"},
		{"rasterise", 1, 0, "t: rasterise fails (out of memory?)\n"},
	};
	for (const Case &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			ResetRecorder();
			std::string w = c.what;
			Font *f = MakeFont(0, 8, w == "metrics-only" ? 0 : FNT_RASTERS);
			if (w == "getgly")
				GetglyResult = 1;
			Glyph *g = GetGlyph(f, 2);
			if (w == "rasterise")
				RasteriseResult = -1;
			GetRaster(g, f, 0);
		});
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.signal, c.signal) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
	}
}
