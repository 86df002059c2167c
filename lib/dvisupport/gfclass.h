// GF commands: the class and first-operand length of every opcode byte, and the drawing of one
// character's paint/skip/new_row commands into a raster trimmed to its black pixels.
//
// Coordinates are GF's: m is the column, growing to the right; n is the row, growing upward. A
// character begins with
//     boc  67 c[4] p[4] min_m[4] max_m[4] min_n[4] max_n[4]    (signed fields)
//     boc1 68 c[1] del_m[1] max_m[1] del_n[1] max_n[1]        (min = max - del, unsigned bytes)
// and its commands run to eoc. Black pixels lie in columns min_m .. max_m - 1 (after the last run
// of a row m is at most max_m) and rows min_n .. max_n.
#ifndef DVISUPPORT_GFCLASS_H
#define DVISUPPORT_GFCLASS_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// The numbers are stored in the table and printed by panics: keep them.
enum GfOpClass {
	GT_PAINT0 = 0,     // 0..63      paint_0..paint_63
	GT_PAINT = 1,      // 64..66     paint1..paint3
	GT_BOC = 2,        // 67
	GT_BOC1 = 3,       // 68
	GT_EOC = 4,        // 69
	GT_SKIP0 = 5,      // 70
	GT_SKIP = 6,       // 71..73     skip1..skip3
	GT_NEW_ROW = 7,    // 74..238    new_row_0..new_row_164
	GT_XXX = 8,        // 239..242   xxx1..xxx4
	GT_YYY = 9,        // 243
	GT_NO_OP = 10,     // 244
	GT_CHAR_LOC = 11,  // 245
	GT_CHAR_LOC0 = 12, // 246
	GT_PRE = 13,       // 247
	GT_POST = 14,      // 248
	GT_POST_POST = 15, // 249
	GT_UNDEF = 16,     // 250..255
};

// Opcodes that readers test for by value.
constexpr int GF_PAINT1 = 64;
constexpr int GF_BOC = 67;
constexpr int GF_BOC1 = 68;
constexpr int GF_EOC = 69;
constexpr int GF_SKIP0 = 70;
constexpr int GF_SKIP1 = 71;
constexpr int GF_NEW_ROW_0 = 74;
constexpr int GF_XXX1 = 239;
constexpr int GF_YYY = 243;
constexpr int GF_NO_OP = 244;
constexpr int GF_CHAR_LOC = 245;
constexpr int GF_CHAR_LOC0 = 246;
constexpr int GF_PRE = 247;
constexpr int GF_POST = 248;
constexpr int GF_POSTPOST = 249;
constexpr int GF_ID = 131;   // identification byte after pre and post_post
constexpr int GF_FILL = 223; // trailer bytes after the final identification byte

// The tables behind GF_TYPE and GF_OpLen, one entry per command byte.
extern const unsigned char GF_TypeTable[256];
extern const unsigned char GF_OpLenTable[256];

// c must be 0..255.
inline GfOpClass GF_TYPE(int c)
{
	return static_cast<GfOpClass>(GF_TypeTable[c]);
}

// Bytes (0..4) of the first operand, unsigned big-endian: the count of paint1..3 and skip1..3,
// the text length of xxx1..4, the value of yyy. boc, boc1 and the locators read their own.
inline int GF_OpLen(int c)
{
	return GF_OpLenTable[c];
}

// The work raster and the last character's box and black bounds, shared by all GF fonts. The
// work raster is kept from one character to the next and grows to the largest one drawn so far;
// it is dropped only by being handed over as a character's tight raster.
struct GfDrawState {
	char *ds_buildraster;                         // work raster, or null
	size_t ds_capacity;                           // bytes of ds_buildraster, 0 when there is none
	int32_t ds_minm, ds_maxm, ds_minn, ds_maxn;   // character box clamped to the font's bounds
	int32_t ds_left, ds_right, ds_top, ds_bottom; // black bounds of the last character drawn
};
extern thread_local GfDrawState GfDraw; // each thread draws GF characters in its own

// Outcomes of drawchar.
constexpr int16_t DC_FAILED = -1; // memory ran out
constexpr int16_t DC_BLANK = 0;   // no black pixel, or an empty box
constexpr int16_t DC_RASTER = 1;  // *raster holds the character, described by GfDraw's bounds

// Draw one character. pos is the first box field (after the code of a boc1, after the code and
// back pointer of a boc); the data ends at end, which nothing is read at or beyond. The font's
// bounds clamp the box; pixels outside the clamped box are dropped. On DC_RASTER the caller owns
// *raster: GfDraw.ds_top - ds_bottom + 1 rows of (ds_right - ds_left + 8) / 8 bytes, where
// ds_right is the column just past the last black pixel (so the width ds_right - ds_left + 1
// includes one white column). A damaged character is fatal: "bad GF file \"PATH\"".
int16_t drawchar(const unsigned char *pos, const unsigned char *end, bool boc1, int32_t minm,
	int32_t maxm, int32_t minn, int32_t maxn, const char *path, char **raster);

// A new raster holding the black part of the work raster (GfDraw's bounds), or null when memory
// ran out. Used by drawchar.
char *copyit();

// Work rasters larger than this are not drawn: the character is reported as damaged. Twice the
// largest box METAFONT can ship (|coordinates| < 4096), so no real font comes near it.
constexpr size_t GF_MAX_WORK_RASTER = size_t(1) << 24;

#pragma GCC visibility pop

#endif
