// TFM widths (fix_words relative to the design size) scaled to a font's size in DVI units with
// TeX's own fixed-point method, so that drivers advance by exactly the widths TeX used.
#ifndef DVISUPPORT_SCALETFM_H
#define DVISUPPORT_SCALETFM_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;

// The fix_word w scaled to z (a scaled size in DVI units, 0 < z < 2^27, the range TeX allows),
// bit for bit as TeX scales char widths. A width whose top byte is neither 0 nor 255 (16 design
// sizes or more) draws the warning "bad TFM width! [ScaleOneWidth]" and is scaled as negative.
// Outside TeX's range of z the result is the exact product w * z / 2^20 rounded toward minus
// infinity, truncated to 32 bits.
int32_t ScaleOneWidth(int32_t w, int32_t z);

// gly_dviwidth = ScaleOneWidth(gly_tfmwidth, fnt_scaledsize) for every glyph of codes
// [start, end) (empty slots are skipped); the warning names the font file and the code.
void ScaleGlyphWidths(Font *f, int start, int end);

#pragma GCC visibility pop

#endif
