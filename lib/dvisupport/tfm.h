// TeX font metric (TFM) files: the preamble counts, char_info words and the width, height and
// depth tables, as the metric-only font types need them.
#ifndef DVISUPPORT_TFM_H
#define DVISUPPORT_TFM_H

#include <cstdint>
#include <cstdio>

#include "span.h"

#pragma GCC visibility push(default)

// One char_info word, bytes in file order.
struct TfmCharInfo {
	uint8_t ci_width;       // width index; 0: the character does not exist
	uint8_t ci_heightdepth; // height index in the high four bits, depth index in the low four
	uint8_t ci_italictag;   // italic index (high six bits) and tag (low two); not used here
	uint8_t ci_remainder;   // lig/kern program, next larger character or extensible recipe
};

struct TfmData {
	// The preamble's twelve 16-bit words in file order, widened.
	int32_t tf_lf, tf_lh, tf_bc, tf_ec, tf_nw, tf_nh, tf_nd, tf_ni, tf_nl, tf_nk, tf_ne, tf_np;
	TfmCharInfo *tf_charinfo; // codes tf_bc .. tf_ec (owned)
	int32_t *tf_width;        // tf_nw fix_words (owned)
	int32_t *tf_height;       // tf_nh fix_words, null when only widths were read (owned)
	int32_t *tf_depth;        // tf_nd fix_words, null when only widths were read (owned)
};

// Reads a TFM file from the start of stream f: the preamble, char_info and widths, and with
// widthsonly 0 also the heights and depths. The header words and the tables after the depths
// are read over, not kept. Returns 0, or -1 (nothing allocated is left behind, nothing is
// printed) when the file ends before its lf words, its counts
// disagree with each other or with lf, a char_info word indexes beyond its table (errno EINVAL
// for these), or memory runs out (errno ENOMEM). Every index of an existing character is then
// known to lie within its table.
int16_t ReadTfm(FILE *f, TfmData *td, int widthsonly);

// The same from the bytes of s (from its cursor on, which it moves): the counts, the lf words
// they claim, the tables. *why (if why is not null) receives a static text saying what is
// wrong when the file is damaged (errno EINVAL), null when memory ran out (ENOMEM).
int16_t ParseTfm(ByteSpan *s, TfmData *td, int widthsonly, const char **why);

// Frees the tables that ReadTfm allocated and sets their pointers to null.
void FreeTfmData(TfmData *td);

#pragma GCC visibility pop

#endif
