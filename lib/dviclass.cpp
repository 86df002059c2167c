// The DVI command tables: one class and one first-operand code per command byte.
#include "dvisupport/dviclass.h"

#include "dvisupport/fio.h"

// Rows of 16 bytes. 0..127 set_char, 128 set1..4, 132 set_rule, 133 put1..4, 137 put_rule,
// 138 nop, 139 bop, 140 eop, 141 push, 142 pop, 143 right1..4, 147 w0, 148 w1..4, 152 x0,
// 153 x1..4, 157 down1..4, 161 y0, 162 y1..4, 166 z0, 167 z1..4, 171 fnt_num_0..63,
// 235 fnt1..4, 239 xxx1..4, 243 fnt_def1..4, 247 pre, 248 post, 249 post_post,
// 250..254 undefined, 255 (one unsigned byte of operand).
const unsigned char DVI_DTTable[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //   0.. 15
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  16.. 31
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  32.. 47
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  48.. 63
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  64.. 79
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  80.. 95
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 //  96..111
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // 112..127
	1, 1, 1, 1, 2, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10,                // 128..143
	10, 10, 10, 11, 12, 12, 12, 12, 13, 14, 14, 14, 14, 15, 15, 15, // 144..159
	15, 16, 17, 17, 17, 17, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, // 160..175
	20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 176..191
	20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 192..207
	20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 208..223
	20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 22, // 224..239
	22, 22, 22, 23, 23, 23, 23, 24, 25, 26, 28, 28, 28, 28, 28, 27, // 240..255
};

// One-byte to three-byte forms of set, put, fnt, xxx and fnt_def are unsigned; their four-byte
// forms and every movement are signed.
const unsigned char DVI_OpLenTable[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //   0.. 15
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  16.. 31
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  32.. 47
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  48.. 63
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  64.. 79
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  80.. 95
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  96..111
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 112..127
	5, 6, 7, 4, 0, 5, 6, 7, 4, 0, 0, 0, 0, 0, 0, 1, // 128..143
	2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 1, 2, 3, // 144..159
	4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, // 160..175
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 176..191
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 192..207
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 208..223
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 4, 5, // 224..239
	6, 7, 4, 5, 6, 7, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, // 240..255
};

int32_t ReadDVIOperand(FILE *f, int code)
{
	switch (code) {
	case OL_S1:
		return static_cast<int8_t>(ReadU8(f));
	case OL_S2:
		return ReadS16(f);
	case OL_S3: {
		// Sign-extend bit 23 in unsigned arithmetic.
		uint32_t v = static_cast<uint32_t>(ReadU24(f));
		return static_cast<int32_t>((v ^ 0x800000u) - 0x800000u);
	}
	case OL_S4:
		return ReadS32(f);
	case OL_U1:
		return ReadU8(f);
	case OL_U2:
		return static_cast<uint16_t>(ReadS16(f));
	case OL_U3:
		return ReadU24(f);
	default:
		return 0;
	}
}

int DVICommandLength(const unsigned char *p, size_t n, int64_t *len)
{
	if (n == 0)
		return 0;
	int c = p[0];
	if (int fixed = DVI_CmdLen(c); fixed != 0) {
		*len = fixed;
		return 1;
	}
	if (c >= DVI_UNDEF250 && c <= DVI_UNDEF254)
		return -1;
	if (c == DVI_PRE) {
		if (n < 15)
			return 0;
		*len = 15 + p[14];
		return 1;
	}
	// xxx and fnt_def: the first operand's width is 1..4 in both families.
	int w = c >= DVI_FNTDEF1 ? c - DVI_FNTDEF1 + 1 : c - DVI_XXX1 + 1;
	if (c >= DVI_FNTDEF1) {
		if (n < static_cast<size_t>(w) + 15)
			return 0;
		*len = 15 + w + p[w + 13] + p[w + 14];
		return 1;
	}
	if (n < static_cast<size_t>(w) + 1)
		return 0;
	uint32_t k = 0;
	for (int i = 1; i <= w; i++)
		k = k << 8 | p[i];
	if (w == 4 && (k & 0x80000000u) != 0)
		return -1;
	*len = 1 + w + static_cast<int64_t>(k);
	return 1;
}
