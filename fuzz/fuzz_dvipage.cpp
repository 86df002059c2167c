// Fuzz target: the page interpreter on arbitrary bytes, run by a driver that draws with box
// fonts into a scratch page: every character has a raster whose size comes from its code, so
// glyph lookups, rasters, positions near the 32-bit limits, clipping, specials (decoded and
// skipped), skipped pages and one page reached by seeking all run. Fatal reports arrive at the
// error trap, which throws to end the input; a crash, hang, abort or sanitizer report is the bug.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/sdecode.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

// ---- Box fonts: every code has a glyph of 1..13 x 1..11 pixels (codes 3 mod 7 excepted) ----

int16_t BoxGetgly(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		g->gly_flags = c % 7 == 3 ? 0 : GLY_EXISTS;
		g->gly_width = 1 + c % 13;
		g->gly_height = 1 + c % 11;
		g->gly_xorigin = c % 3;
		g->gly_yorigin = g->gly_height - 1;
		g->gly_tfmwidth = (c * 4099) & 0xFFFFF; // below 1.0 design size: a good TFM width
		g->gly_hescape = c % 2 ? GLY_UNSET : g->gly_width << 16;
		g->gly_vescape = GLY_UNSET;
	}
	return 0;
}

int16_t BoxRasterise(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || g->gly_raster != nullptr || !(g->gly_flags & GLY_EXISTS))
			continue;
		size_t bytes =
			static_cast<size_t>((g->gly_width + 7) / 8) * static_cast<size_t>(g->gly_height);
		g->gly_raster = static_cast<char *>(malloc(bytes));
		if (g->gly_raster == nullptr)
			return -1;
		memset(g->gly_raster, 0xA5, bytes);
	}
	return 0;
}

void BoxRelease(Font *) {}

FontType BoxType = {"fuzzbox", 0, 1.0, nullptr, BoxGetgly, BoxRasterise, BoxRelease, nullptr};

Font *Loader(const char *name, int32_t scaled, int32_t design)
{
	Font *f = NameOnlyFont(name, scaled, design);
	f->fnt_type = &BoxType;
	f->fnt_flags = FNT_RASTERS;
	if (InitGlyphTable(f, 0, 256) != 0)
		abort();
	return f;
}

// ---- The scratch page ----

constexpr int W = 200, H = 120;
unsigned char Page[H][W];
int Turns;

void Plot(int64_t x, int64_t y)
{
	if (x >= 0 && x < W && y >= 0 && y < H)
		Page[y][x] = 1;
}

int BeginPage(void *, const int32_t *counts, int64_t position)
{
	memset(Page, 0, sizeof Page);
	// Even pages and the first are drawn; of the odd ones, some are skipped for their specials.
	if ((counts[0] & 1) == 0 || position == 1)
		return DP_DRAW;
	return (counts[0] & 2) != 0 ? DP_SPECIALS : DP_SKIP;
}

void Char(void *, Font *f, Glyph *g, int32_t, int, int32_t hh, int32_t vv)
{
	if (g == nullptr)
		return;
	char *ras = GetRaster(g, f, Turns);
	if (ras == nullptr)
		return;
	int64_t left = int64_t(hh) - g->gly_xorigin, top = int64_t(vv) - 1 - g->gly_yorigin;
	if (left >= W || top >= H || left + g->gly_width <= 0 || top + g->gly_height <= 0)
		return;
	int bpr = (g->gly_width + 7) / 8;
	for (int r = 0; r < g->gly_height; r++)
		for (int c = 0; c < g->gly_width; c++)
			if (static_cast<unsigned char>(ras[r * bpr + c / 8]) & (0x80 >> (c % 8)))
				Plot(left + c, top + r);
}

void Rule(void *, int32_t hh, int32_t vv, int32_t width, int32_t height, int)
{
	if (width <= 0 || height <= 0)
		return;
	int64_t x0 = hh < 0 ? 0 : hh, x1 = int64_t(hh) + width > W ? W : int64_t(hh) + width;
	int64_t y0 = int64_t(vv) - height < 0 ? 0 : int64_t(vv) - height, y1 = vv > H ? H : vv;
	for (int64_t y = y0; y < y1; y++)
		for (int64_t x = x0; x < x1; x++)
			Plot(x, y);
}

void Quiet(const char *) {}
void Words(const char *, const char *) {}
void Numbers(const char *, int count, const int32_t *)
{
	(void)count;
}
void Rest(const char *, int32_t, const char *, int32_t) {} // leaves its bytes unread

const SpecialKeyword Specials[] = {
	{"*", SDA_REST, Rest},
	{"color", SDA_S, Words},
	{"pa", SDA_DLIST, Numbers},
	{"ps:*", SDA_IGNORE, Quiet},
	{"sh", SDA_NONE, Quiet},
};

void Special(void *, int32_t length)
{
	// Some specials are decoded, others left to the interpreter to skip.
	if (length % 3 != 0)
		DecodeSpecial(DVIInput, length, Specials, sizeof Specials / sizeof Specials[0]);
}

void FontChange(void *, Font *, int32_t) {}
void EndPage(void *) {}

const DVIHooks Hooks = {BeginPage, Char, Rule, Special, FontChange, EndPage};

FILE *StreamOn(const uint8_t *data, size_t size)
{
	int fd = fuzzsupport::MemoryFile("fuzz_dvipage", data, size);
	if (fd < 0)
		abort();
	FILE *f = fdopen(fd, "rb");
	if (f == nullptr)
		abort();
	return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (InstallErrorTrap(Trap), true);
	(void)ready;
	SetSpecialChars(size > 2 && data[2] & 1 ? "\b\t\n\f\r =" : nullptr, nullptr);

	DVIUserMag = 1000;
	DVIMaxDrift = size > 0 ? data[0] % 4 : 0;
	Turns = size > 1 ? data[1] % 4 : 0;
	try {
		OpenDVIState(StreamOn(data, size), Loader, size > 3 ? 50 + data[3] : 300, 0, 0);
		long first = ftell(DVIInput);
		RunDVIPages(&Hooks, nullptr);
		// A page reached by seeking, as with a page index: wherever the last back pointer leads.
		if (DVIPrevPage > first && fseek(DVIInput, DVIPrevPage, SEEK_SET) == 0)
			RunDVIPage(&Hooks, nullptr, 1);
	} catch (const Fatal &) {
	}
	CloseDVIState();
	return 0;
}
