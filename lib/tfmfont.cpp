// The metric-only font types: glyphs made from a TFM file alone.
#include "dvisupport/tfmfont.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/span.h"
#include "dvisupport/tfm.h"

namespace {

TfmFontDetails *Details(Font *f)
{
	return static_cast<TfmFontDetails *>(f->fnt_details);
}

// Row r of a w-pixel box row: the pixels [from, to) set.
void SetPixels(unsigned char *row, int32_t from, int32_t to)
{
	for (int32_t x = from; x < to; x++)
		row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | 0x80 >> (x & 7));
}

} // namespace

int16_t LoadTfmFont(Font *f, int fd, int widthsonly)
{
	// lf is a 16-bit count of words, so no more than the first 4 * 32767 bytes can matter (TeX
	// ignores what follows the lf words, and so do we).
	struct stat st;
	size_t len = 0;
	uint8_t *bytes = nullptr;
	int e = 0;
	if (fstat(fd, &st) < 0) {
		e = errno;
	} else {
		len = st.st_size < 4 * 32767 ? size_t(st.st_size) : 4 * 32767;
		bytes = static_cast<uint8_t *>(std::malloc(len + 1));
		e = ENOMEM;
		if (bytes != nullptr && !ReadFileAt(fd, 0, bytes, len)) {
			e = errno;
			std::free(bytes);
			bytes = nullptr;
		}
	}
	close(fd); // everything needed is in memory
	if (bytes == nullptr) {
		errno = e;
		return -1;
	}
	auto *d = static_cast<TfmFontDetails *>(std::calloc(1, sizeof(TfmFontDetails)));
	if (d == nullptr) {
		std::free(bytes);
		errno = ENOMEM;
		return -1;
	}
	ByteSpan s = MakeSpan(bytes, len);
	const char *why = nullptr;
	int16_t r = ParseTfm(&s, &d->td_tfm, widthsonly, &why);
	e = errno;
	// header[0] is the checksum that TeX copies into the DVI file's font definition, header[1]
	// the design size (fix_word); a parsed file holds all lh header words after the 24 bytes
	// of counts. Kept so that the reader state can tell a TFM that is not the one TeX used.
	uint32_t checksum = 0, design = 0;
	if (r == 0) {
		ByteSpan h = MakeSpan(bytes, len);
		if (d->td_tfm.tf_lh >= 1 && !(SpanSeek(&h, 24) && SpanU32(&h, &checksum)))
			checksum = 0;
		if (d->td_tfm.tf_lh >= 2 && !SpanU32(&h, &design))
			design = 0;
	}
	std::free(bytes);
	if (r != 0) {
		std::free(d);
		errno = why != nullptr ? SetFontLoadReason(f, FONT_DAMAGED, "TFM", "%s", why) : e;
		return -1;
	}
	d->td_kind = widthsonly ? TD_WIDTHS : TD_BOXES;
	if (InitGlyphTable(f, d->td_tfm.tf_bc, d->td_tfm.tf_ec + 1) != 0) {
		e = errno ? errno : ENOMEM;
		FreeTfmData(&d->td_tfm);
		std::free(d);
		errno = e;
		return -1;
	}
	f->fnt_filedesign = static_cast<int32_t>(design);
	f->fnt_checksum = checksum;
	f->fnt_hppp = 0;
	f->fnt_vppp = 0;
	f->fnt_details = d;
	return 0;
}

int16_t box_load(Font *f, int fd)
{
	return LoadTfmFont(f, fd, 0);
}
int16_t blank_load(Font *f, int fd)
{
	return LoadTfmFont(f, fd, 1);
}
int16_t tfm_load(Font *f, int fd)
{
	return LoadTfmFont(f, fd, 1);
}

int16_t tfm_getgly(Font *f, int start, int end)
{
	TfmFontDetails *d = Details(f);
	const TfmData &t = d->td_tfm;
	int32_t z = f->fnt_scaledsize;
	double k = ActiveConversion()->cv_topix;
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || g->gly_raster != nullptr)
			continue; // a glyph with a raster keeps the metrics of that raster
		const TfmCharInfo &ci = t.tf_charinfo[c - t.tf_bc];
		if (ci.ci_width == 0)
			continue; // not in the font
		// ReadTfm has checked every index of an existing character against its table.
		g->gly_flags = GLY_EXISTS;
		g->gly_tfmwidth = t.tf_width[ci.ci_width];
		g->gly_xorigin = 0;
		if (d->td_kind == TD_BOXES) {
			int32_t ht = t.tf_height[ci.ci_heightdepth >> 4];
			int32_t dp = t.tf_depth[ci.ci_heightdepth & 15];
			g->gly_yorigin = RoundInt32(ScaleOneWidth(ht, z) * k);
			g->gly_width = RoundInt32(ScaleOneWidth(g->gly_tfmwidth, z) * k);
			int64_t h = static_cast<int64_t>(g->gly_yorigin) + RoundInt32(ScaleOneWidth(dp, z) * k);
			g->gly_height = h > INT32_MAX ? INT32_MAX
				: h < INT32_MIN           ? INT32_MIN
										  : static_cast<int32_t>(h);
		} else {
			g->gly_yorigin = 0;
			g->gly_width = 0;
			g->gly_height = 0;
		}
	}
	return 0;
}

int16_t tfm_rasterise(Font *f, int start, int end)
{
	TfmFontDetails *d = Details(f);
	if (d->td_kind == TD_WIDTHS)
		return 0;
	if (d->td_kind != TD_BOXES)
		Panic("tfm_rasterise");
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || !(g->gly_flags & GLY_EXISTS) || g->gly_raster != nullptr ||
			g->gly_width <= 0 || g->gly_height <= 0)
			continue;
		int32_t w = g->gly_width, h = g->gly_height;
		size_t bpr = (static_cast<size_t>(w) + 7) / 8, size;
		// Rasters are bounded by what 32-bit sizes can describe; a larger box is out of memory.
		if (__builtin_mul_overflow(bpr, static_cast<size_t>(h), &size) || size > INT32_MAX)
			return -1;
		auto *r = static_cast<unsigned char *>(std::calloc(size, 1));
		if (r == nullptr)
			return -1;
		g->gly_raster = reinterpret_cast<char *>(r);
		g->gly_rotation = 0;
		if (w < 4) {
			// too narrow for an outline: solid (w = 1, 2, 3 give 0x80, 0xC0, 0xE0)
			std::memset(r, static_cast<unsigned char>(0xF0 << (4 - w)), size);
			continue;
		}
		// A border two pixels thick; a box of height 4 or less is solid.
		for (int32_t y = 0; y < h; y++) {
			unsigned char *row = r + static_cast<size_t>(y) * bpr;
			if (y < 2 || y >= h - 2) {
				std::memset(row, 0xFF, bpr - 1);
				row[bpr - 1] = static_cast<unsigned char>(0xFF << ((8 - w % 8) % 8));
			} else {
				SetPixels(row, 0, 2);
				SetPixels(row, w - 2, w);
			}
		}
	}
	return 0;
}

void tfm_release(Font *f)
{
	TfmFontDetails *d = Details(f);
	if (d != nullptr) {
		FreeTfmData(&d->td_tfm);
		std::free(d);
	}
	f->fnt_details = nullptr;
}

FontType box_fonttype = {
	"box", FT_SUBST_BOXES, 0.0, box_load, tfm_getgly, tfm_rasterise, tfm_release, nullptr};
FontType blank_fonttype = {
	"blank", FT_SUBST_BLANK, 0.0, blank_load, tfm_getgly, tfm_rasterise, tfm_release, nullptr};
FontType tfm_fonttype = {"tfm", 0, 0.0, tfm_load, tfm_getgly, tfm_rasterise, tfm_release, nullptr};
FontType invis_fonttype = {
	"invis", 0, 0.0, tfm_load, tfm_getgly, tfm_rasterise, tfm_release, nullptr};
