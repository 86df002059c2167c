// The "gf" font type: glyphs from a GF file. gf_load reads the file, keeps the postamble's
// character locators and the whole character area in memory, and closes the file; gf_getgly
// draws each character (gfclass.h) and gives the glyph its metrics and its tight raster
// together. A load failure prints nothing: -1 with errno and FontLoadReason (font_subr.h); the
// strange-id warning is the load's only message. A damaged character is fatal later.
//
// File layout (big-endian; four-byte fields signed, shorter operands unsigned):
//     pre 247 i[1]=131 k[1] x[k]
//     characters: { xxx1..4 / yyy specials } boc|boc1 ... eoc        (offsets k+3 .. p-1)
//     post 248 p[4] ds[4] cs[4] hppp[4] vppp[4] min_m[4] max_m[4] min_n[4] max_n[4]   (at q)
//     locators: char_loc 245 c[1] dx[4] dy[4] w[4] p[4] | char_loc0 246 c[1] dm[1] w[4] p[4]
//     post_post 249 q[4] i[1]=131, then any number of 223
// A locator's p is the offset of the last boc written for code c; a boc's own p is the previous
// boc whose code is equal modulo 256 (-1 ends the chain; boc1 has none).
#ifndef DVISUPPORT_GFFONT_H
#define DVISUPPORT_GFFONT_H

#include <cstdint>

#include "font_subr.h"

#pragma GCC visibility push(default)

struct GfCharLoc {
	int32_t cl_dx;       // horizontal escapement, pixels * 2^16
	int32_t cl_dy;       // vertical escapement, pixels * 2^16
	int32_t cl_tfmwidth; // fix_word
	int32_t cl_boc;      // file offset of the code's last boc; -1 when there is no locator
};

// Hung on fnt_details by gf_load, freed by gf_release.
struct GfDetails {
	unsigned char *gd_area; // the character area, then one byte 248 that stops a runaway drawing
	int32_t gd_bias;    // file offset of gd_area[0] (k + 3): file offset o is gd_area[o - gd_bias]
	int32_t gd_arealen; // bytes of gd_area, the final 248 included
	int32_t gd_minm, gd_maxm, gd_minn, gd_maxn; // the postamble's bounds of all boxes
	GfCharLoc gd_chars[256];
};

// Scan back from the end over the 223 fill for the final 131 and take q from the four bytes
// before it (ScanTrailer, findpost.h, the scan the DVI postamble is found with). On success: *q, *postpost (the offset of the post_post byte, unchecked), the file
// positioned at q, result 0. Otherwise -1.
int16_t FindGfPostamble(int fd, int32_t *q, int32_t *postpost);

int16_t gf_load(Font *f, int fd);
int16_t gf_getgly(Font *f, int start, int end);
int16_t gf_rasterise(Font *f, int start, int end);
void gf_release(Font *f);

#pragma GCC visibility pop

#endif
