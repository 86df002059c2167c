// Scaling TFM widths to DVI units exactly as TeX does when it loads a font (TeX's
// store_scaled): the fix_word's bytes are multiplied by the size one at a time, so that every
// product fits in 32 bits, and the size is first halved until it is below 2^23.
#include "dvisupport/scaletfm.h"

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

namespace {

constexpr int32_t kMaxExactSize = 1 << 27; // TeX refuses fonts of 2048 pt and more

// The size-dependent part of the method, computed once per font.
struct Scaler {
	bool exact;    // z inside TeX's range: TeX's method applies
	int32_t z;     // the given size, halved until below 2^23
	int32_t alpha; // the value of one design size (16 * z before halving, low bits dropped)
	int shift;     // 4 less the number of halvings
	int32_t given; // the size as given, for the out-of-range product
};

Scaler MakeScaler(int32_t z)
{
	Scaler s{};
	s.given = z;
	s.exact = z >= 0 && z < kMaxExactSize;
	if (!s.exact)
		return s;
	// alpha is taken from the halved z, as TeX takes it: computing 16 * z before halving
	// would keep z's dropped low bits and make negative widths differ from TeX's by up to 15.
	int32_t unit = 16;
	s.shift = 4;
	while (z >= (1 << 23)) {
		z >>= 1;
		unit += unit;
		s.shift--;
	}
	s.z = z;
	s.alpha = unit * z;
	return s;
}

// Whether w's top byte makes it a width TFM allows (below 16 design sizes in magnitude).
bool GoodWidth(int32_t w)
{
	uint32_t b0 = static_cast<uint32_t>(w) >> 24;
	return b0 == 0 || b0 == 255;
}

int32_t Scale(const Scaler &s, int32_t w)
{
	if (w == 0)
		return 0;
	if (!s.exact) {
		// Beyond what TeX accepts: the plain fixed-point product, without overflow.
		int64_t p = static_cast<int64_t>(w) * s.given;
		return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 20)));
	}
	uint32_t u = static_cast<uint32_t>(w);
	int32_t b0 = static_cast<int32_t>(u >> 24), b1 = static_cast<int32_t>(u >> 16 & 255),
			b2 = static_cast<int32_t>(u >> 8 & 255), b3 = static_cast<int32_t>(u & 255);
	// z < 2^23, so each product and sum stays below 2^31.
	int32_t r = (b3 * s.z) >> 8;
	r = (r + b2 * s.z) >> 8;
	r = (r + b1 * s.z) >> s.shift;
	return b0 == 0 ? r : r - s.alpha;
}

} // namespace

int32_t ScaleOneWidth(int32_t w, int32_t z)
{
	if (w == 0)
		return 0;
	if (!GoodWidth(w))
		ReportError(0, 0, "bad TFM width! [ScaleOneWidth]");
	return Scale(MakeScaler(z), w);
}

void ScaleGlyphWidths(Font *f, int start, int end)
{
	Scaler s = MakeScaler(f->fnt_scaledsize);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr)
			continue;
		int32_t w = g->gly_tfmwidth;
		if (w != 0 && !GoodWidth(w))
			ReportError(0, 0, "\"%s\", glyph %d: bad TFM width", f->fnt_path ? f->fnt_path : "", c);
		g->gly_dviwidth = Scale(s, w);
	}
}
