// Glyph memory, glyph-slot tables, and the glyph and raster entry points.
//
// Glyph records come from blocks of GLYPHS_PER_BLOCK taken from the system and never given
// back; free records sit on one library-wide list linked through gly_nextfree. A new block is
// threaded so that its records are handed out in address order; a released record goes on the
// front of the list, so the last one freed is the first one reused.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/rotate.h"
#include "dvisupport/scaletfm.h"

namespace {

constexpr int GLYPHS_PER_BLOCK = 128;

Glyph *FreeGlyphs; // head of the free list
std::mutex FreeGlyphsLock;

// Fonts' locks for the shared glyph functions, by the font's address.
constexpr int FONT_LOCKS = 64;
std::mutex FontLocks[FONT_LOCKS];

std::mutex &LockOf(const Font *f)
{
	auto a = reinterpret_cast<uintptr_t>(f);
	return FontLocks[(a >> 4 ^ a >> 10) % FONT_LOCKS];
}

// What GetGlyphShared keeps in fnt_shared: one flag per run of four codes whose metrics are
// filled.
struct SharedGlyphs {
	int sg_first; // run number (code >> 2) of flag 0
	int sg_count;
	unsigned char sg_done[1];
};

Glyph *NextFree(const Glyph *g)
{
	return reinterpret_cast<Glyph *>(g->gly_nextfree);
}

// The caller holds FreeGlyphsLock.
void PushFree(Glyph *g)
{
	g->gly_nextfree = reinterpret_cast<intptr_t>(FreeGlyphs);
	FreeGlyphs = g;
}

void DropRaster(Glyph *g)
{
	free(g->gly_raster);
	g->gly_raster = nullptr;
}

// The run of code: its aligned group of four, clipped to the font's slot range.
void RunOf(const Font *f, int code, int *start, int *end)
{
	int s = code & ~3;
	int e = s + 4;
	*start = s < f->fnt_lowch ? f->fnt_lowch : s;
	*end = e > f->fnt_endch ? f->fnt_endch : e;
}

} // namespace

namespace {

thread_local char LoadReason[512]; // FontLoadReason; long paths are cut, the line stays whole

} // namespace

const char *FontLoadReason(void)
{
	return LoadReason;
}

void ClearFontLoadReason(void)
{
	LoadReason[0] = '\0';
}

int SetFontLoadReason(const Font *f, int err, const char *kind, const char *format, ...)
{
	char text[256];
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(text, sizeof text, format, ap);
	va_end(ap);
	std::snprintf(LoadReason, sizeof LoadReason, "%s (are you sure \"%s\" is a %s file?)", text,
		f->fnt_path != nullptr ? f->fnt_path : "", kind);
	return err;
}

int SetFontLoadText(int err, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(LoadReason, sizeof LoadReason, format, ap);
	va_end(ap);
	return err;
}

int16_t InitGlyphTable(Font *f, int low, int end)
{
	// The slot bounds are 16-bit fields; a range that does not fit would silently wrap into
	// a table of the wrong size, so a damaged file's range is refused instead.
	if (low < INT16_MIN || low > INT16_MAX || end < INT16_MIN || end > INT16_MAX) {
		errno = EINVAL;
		return -1;
	}
	f->fnt_lowch = static_cast<int16_t>(low);
	f->fnt_endch = static_cast<int16_t>(end);
	f->fnt_glyphs = nullptr;
	if (low >= end)
		return 0;
	f->fnt_glyphs = static_cast<Glyph **>(calloc(static_cast<size_t>(end - low), sizeof(Glyph *)));
	if (f->fnt_glyphs == nullptr) {
		errno = ENOMEM;
		return -1;
	}
	return 0;
}

Glyph *NewGlyph(int code)
{
	std::unique_lock<std::mutex> hold(FreeGlyphsLock);
	if (FreeGlyphs == nullptr) {
		auto *block = static_cast<Glyph *>(malloc(GLYPHS_PER_BLOCK * sizeof(Glyph)));
		if (block == nullptr) {
			hold.unlock();
			ReportError(1, -1, "out of glyph memory");
		}
		for (int i = GLYPHS_PER_BLOCK - 1; i >= 0; i--)
			PushFree(&block[i]);
	}
	Glyph *g = FreeGlyphs;
	FreeGlyphs = NextFree(g);
	memset(g, 0, sizeof *g);
	g->gly_code = static_cast<int16_t>(code);
	g->gly_hescape = GLY_UNSET;
	g->gly_vescape = GLY_UNSET;
	return g;
}

void FreeGlyph(Font *f, Glyph *g)
{
	int code = g->gly_code;
	DropRaster(g);
	{
		std::lock_guard<std::mutex> hold(FreeGlyphsLock);
		PushFree(g);
	}
	if (code >= f->fnt_lowch && code < f->fnt_endch && f->fnt_glyphs[code - f->fnt_lowch] == g) {
		f->fnt_glyphs[code - f->fnt_lowch] = nullptr;
		// GetGlyphShared makes the slot again on the next use.
		if (auto *sg = static_cast<SharedGlyphs *>(f->fnt_shared))
			sg->sg_done[(code >> 2) - sg->sg_first] = 0;
	}
}

Glyph *GetGlyph(Font *f, int code)
{
	if (code < f->fnt_lowch || code >= f->fnt_endch)
		return nullptr;
	int start, end;
	RunOf(f, code, &start, &end);
	for (int c = start; c < end; c++) {
		Glyph **slot = &f->fnt_glyphs[c - f->fnt_lowch];
		if (*slot == nullptr)
			*slot = NewGlyph(c);
	}
	if (f->fnt_type->ft_getgly(f, start, end) != 0)
		Panic("getgly fails and I am confused ... help!");
	ScaleGlyphWidths(f, start, end);
	return f->fnt_glyphs[code - f->fnt_lowch];
}

char *GetRaster(Glyph *g, Font *f, int rotation)
{
	if ((f->fnt_flags & FNT_RASTERS) == 0)
		Panic("GetRaster(%s)", f->fnt_path);
	if (g->gly_raster == nullptr) {
		// A blank character has no raster. Negative sizes (a box glyph of a TFM with a
		// negative width, say) have none either rather than reaching an allocator.
		if (g->gly_height <= 0 || g->gly_width <= 0)
			return nullptr;
		int start, end;
		RunOf(f, g->gly_code, &start, &end);
		if (f->fnt_type->ft_rasterise(f, start, end) != 0)
			ReportError(1, 0, "rasterise fails (out of memory?)");
	}
	if (rotation != g->gly_rotation)
		ApplyRotation(g, rotation);
	return g->gly_raster;
}

void FreeRaster(Glyph *g)
{
	if (g->gly_raster == nullptr)
		return;
	// Each clockwise quarter turn lowers gly_rotation by one, so r more turns bring the metrics
	// back to rotation 0; only the metrics are turned, the raster is dropped.
	for (int r = g->gly_rotation & 3; r > 0; r--)
		RotateMetricsQuarter(g);
	g->gly_rotation = 0;
	DropRaster(g);
}

void FreeFont(Font *f)
{
	{
		std::lock_guard<std::mutex> hold(FreeGlyphsLock);
		for (int c = f->fnt_lowch; c < f->fnt_endch; c++) {
			Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
			if (g != nullptr) {
				DropRaster(g);
				PushFree(g);
			}
		}
	}
	free(f->fnt_glyphs);
	free(f->fnt_shared);
	f->fnt_shared = nullptr;
	f->fnt_glyphs = nullptr;
	f->fnt_type->ft_release(f);
	free(f->fnt_path);
	free(f->fnt_name);
	free(f);
}

Glyph *GetGlyphShared(Font *f, int code)
{
	if (code < f->fnt_lowch || code >= f->fnt_endch)
		return nullptr;
	std::lock_guard<std::mutex> hold(LockOf(f));
	auto *sg = static_cast<SharedGlyphs *>(f->fnt_shared);
	if (sg == nullptr) {
		int first = f->fnt_lowch >> 2, count = ((f->fnt_endch - 1) >> 2) - first + 1;
		sg = static_cast<SharedGlyphs *>(calloc(1, sizeof(SharedGlyphs) + size_t(count)));
		if (sg == nullptr)
			ReportError(1, -1, "out of glyph memory");
		sg->sg_first = first;
		sg->sg_count = count;
		f->fnt_shared = sg;
	}
	int run = (code >> 2) - sg->sg_first;
	if (sg->sg_done[run])
		return f->fnt_glyphs[code - f->fnt_lowch];
	Glyph *g = GetGlyph(f, code);
	sg->sg_done[run] = 1;
	return g;
}

void LockFont(const Font *f)
{
	LockOf(f).lock();
}

void UnlockFont(const Font *f)
{
	LockOf(f).unlock();
}

char *GetRasterShared(Glyph *g, Font *f, int rotation)
{
	std::lock_guard<std::mutex> hold(LockOf(f));
	return GetRaster(g, f, rotation);
}

char *FontDisplayNameR(const Font *f, char *buf, size_t size)
{
	if (size == 0)
		return buf;
	if (f->fnt_scaled == 1000)
		snprintf(buf, size, "%s", f->fnt_name);
	else
		snprintf(buf, size, "%s scaled %ld", f->fnt_name, static_cast<long>(f->fnt_scaled));
	return buf;
}

const char *FontDisplayName(Font *f)
{
	if (f->fnt_scaled == 1000)
		return f->fnt_name;
	// Grown to fit: a font name from a DVI file may be up to 510 bytes, one from a caller any
	// length. One buffer per thread, given back when the thread ends.
	thread_local std::string buf;
	buf.assign(strlen(f->fnt_name) + sizeof " scaled -2147483648", '\0');
	snprintf(
		buf.data(), buf.size(), "%s scaled %ld", f->fnt_name, static_cast<long>(f->fnt_scaled));
	return buf.c_str();
}
