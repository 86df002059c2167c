// Classification of the 256 DVI command bytes: DVI_DT(c) is the command's class, DVI_OpLen(c)
// the width and signedness of its first operand. A reader fetches a byte, reads the operand
// with ReadDVIOperand(f, DVI_OpLen(c)) and dispatches on the class; further operands (rules,
// bop, xxx text, fnt_def, pre, post, post_post) are read by the class's handler.
#ifndef DVISUPPORT_DVICLASS_H
#define DVISUPPORT_DVICLASS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#pragma GCC visibility push(default)

// The numbers are stored in the table and printed by diagnostics: keep them.
enum DviOpClass {
	OC_SETCHAR = 0,   // 0..127     set_char_0..127
	OC_SET = 1,       // 128..131   set1..set4
	OC_SETRULE = 2,   // 132        set_rule
	OC_PUT = 3,       // 133..136   put1..put4
	OC_PUTRULE = 4,   // 137        put_rule
	OC_NOP = 5,       // 138
	OC_BOP = 6,       // 139
	OC_EOP = 7,       // 140
	OC_PUSH = 8,      // 141
	OC_POP = 9,       // 142
	OC_RIGHT = 10,    // 143..146   right1..right4
	OC_W0 = 11,       // 147
	OC_W = 12,        // 148..151
	OC_X0 = 13,       // 152
	OC_X = 14,        // 153..156
	OC_DOWN = 15,     // 157..160
	OC_Y0 = 16,       // 161
	OC_Y = 17,        // 162..165
	OC_Z0 = 18,       // 166
	OC_Z = 19,        // 167..170
	OC_FNTNUM = 20,   // 171..234   fnt_num_0..63
	OC_FNT = 21,      // 235..238   fnt1..fnt4
	OC_XXX = 22,      // 239..242   xxx1..xxx4
	OC_FNTDEF = 23,   // 243..246   fnt_def1..fnt_def4
	OC_PRE = 24,      // 247
	OC_POST = 25,     // 248
	OC_POSTPOST = 26, // 249
	OC_OP255 = 27,    // 255, taken as a command with one unsigned byte of operand
	OC_UNDEF = 28,    // 250..254
};

// The command bytes by name. Ranges are named by their first and last members; set1..set4 and
// the other one-to-four-byte families are consecutive, so DVI_SET1 + (n - 1) is setn.
constexpr int DVI_SETCHAR0 = 0; // set_char_0..set_char_127
constexpr int DVI_SETCHAR127 = 127;
constexpr int DVI_SET1 = 128, DVI_SET2 = 129, DVI_SET3 = 130, DVI_SET4 = 131;
constexpr int DVI_SETRULE = 132;
constexpr int DVI_PUT1 = 133, DVI_PUT2 = 134, DVI_PUT3 = 135, DVI_PUT4 = 136;
constexpr int DVI_PUTRULE = 137;
constexpr int DVI_NOP = 138;
constexpr int DVI_BOP = 139;
constexpr int DVI_EOP = 140;
constexpr int DVI_PUSH = 141;
constexpr int DVI_POP = 142;
constexpr int DVI_RIGHT1 = 143, DVI_RIGHT2 = 144, DVI_RIGHT3 = 145, DVI_RIGHT4 = 146;
constexpr int DVI_W0 = 147;
constexpr int DVI_W1 = 148, DVI_W2 = 149, DVI_W3 = 150, DVI_W4 = 151;
constexpr int DVI_X0 = 152;
constexpr int DVI_X1 = 153, DVI_X2 = 154, DVI_X3 = 155, DVI_X4 = 156;
constexpr int DVI_DOWN1 = 157, DVI_DOWN2 = 158, DVI_DOWN3 = 159, DVI_DOWN4 = 160;
constexpr int DVI_Y0 = 161;
constexpr int DVI_Y1 = 162, DVI_Y2 = 163, DVI_Y3 = 164, DVI_Y4 = 165;
constexpr int DVI_Z0 = 166;
constexpr int DVI_Z1 = 167, DVI_Z2 = 168, DVI_Z3 = 169, DVI_Z4 = 170;
constexpr int DVI_FNTNUM0 = 171; // fnt_num_0..fnt_num_63
constexpr int DVI_FNTNUM63 = 234;
constexpr int DVI_FNT1 = 235, DVI_FNT2 = 236, DVI_FNT3 = 237, DVI_FNT4 = 238;
constexpr int DVI_XXX1 = 239, DVI_XXX2 = 240, DVI_XXX3 = 241, DVI_XXX4 = 242;
constexpr int DVI_FNTDEF1 = 243, DVI_FNTDEF2 = 244, DVI_FNTDEF3 = 245, DVI_FNTDEF4 = 246;
constexpr int DVI_PRE = 247;
constexpr int DVI_POST = 248;
constexpr int DVI_POSTPOST = 249;
constexpr int DVI_UNDEF250 = 250; // 250..254 are undefined
constexpr int DVI_UNDEF254 = 254;
constexpr int DVI_OP255 = 255;

constexpr int DVI_ID = 2; // the identification byte of pre and post_post
// pTeX's files end with identification 3 when their pages hold its dir command (byte 255,
// b[1]: the typesetting direction); their preamble keeps 2 (3 is taken there too). XeTeX's XDV
// files carry 5, 6 or 7 in both places: they are not DVI files and are refused by name.
constexpr int DVI_PTEX_ID = 3;
constexpr int DVI_XDV_FIRST_ID = 5;
constexpr int DVI_XDV_LAST_ID = 7;
constexpr int DVI_FILL = 223; // the trailer's fill byte after post_post

// Operand codes. There is no unsigned 4-byte code: 4-byte operands are always signed.
constexpr int OL_NONE = 0; // no operand described by the table
constexpr int OL_S1 = 1;   // 1 byte, signed
constexpr int OL_S2 = 2;
constexpr int OL_S3 = 3;
constexpr int OL_S4 = 4; // 4 bytes, signed
constexpr int OL_U1 = 5; // 1 byte, unsigned
constexpr int OL_U2 = 6;
constexpr int OL_U3 = 7; // 3 bytes, unsigned

// The skip layer: whole-command lengths, for readers that copy or pass over commands without
// interpreting them. DVI_CmdLen(c) is the length of command c, command byte and every operand,
// where that is fixed by the byte: set_char and fnt_num 1, set1..4 / put1..4 / fnt1..4 and the
// movements 2..5, set_rule and put_rule 9, bop 45, eop, nop, push, pop, w0, x0, y0, z0 1, post 29
// (the postamble's font definitions follow it), post_post 6 (the 223 fill follows it), byte 255
// 2. It is 0 where the length depends on the operands (xxx, fnt_def, pre: see DVICommandLength)
// and for the undefined bytes 250..254.
inline constexpr unsigned char DVI_CmdLenTable[256] = {
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //   0.. 15
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  16.. 31
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  32.. 47
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  48.. 63
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  64.. 79
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  80.. 95
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  96..111
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 112..127
	2, 3, 4, 5, 9, 2, 3, 4, 5, 9, 1, 45, 1, 1, 1, 2, // 128..143
	3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 2, 3, 4,  // 144..159
	5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 1, 1, 1, 1,  // 160..175
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 176..191
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 192..207
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 208..223
	1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 0,  // 224..239
	0, 0, 0, 0, 0, 0, 0, 0, 29, 6, 0, 0, 0, 0, 0, 2, // 240..255
};

// c must be 0..255.
constexpr int DVI_CmdLen(int c)
{
	return DVI_CmdLenTable[c];
}

// The whole length of the command that begins at p, of which n bytes are at hand: for xxx1..4
// k[1..4] x[k] it is 1 + width + k, for fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l] it is
// 15 + width + a + l, for pre i[1] num[4] den[4] mag[4] k[1] x[k] it is 15 + k, and DVI_CmdLen
// for the others. Returns 1 with the length in *len; 0 when the bytes at hand do not yet tell
// (n too small); -1 for a byte that has no length (250..254) or an xxx4 whose length is negative.
int DVICommandLength(const unsigned char *p, size_t n, int64_t *len);

// The tables behind DVI_DT and DVI_OpLen: a DviOpClass and an OL_* code per command byte.
extern const unsigned char DVI_DTTable[256];
extern const unsigned char DVI_OpLenTable[256];

// c must be 0..255.
inline DviOpClass DVI_DT(int c)
{
	return static_cast<DviOpClass>(DVI_DTTable[c]);
}

// The OL_* code of command c's first operand (OL_NONE where the table describes none).
inline int DVI_OpLen(int c)
{
	return DVI_OpLenTable[c];
}

// Read an operand of the given code: codes 1..4 are sign-extended, 5..7 zero-extended; OL_NONE
// reads nothing and gives 0. End of file is fatal as in the readers of fio.h.
int32_t ReadDVIOperand(FILE *f, int code);

#pragma GCC visibility pop

#endif
