// Classification of the 256 DVI command bytes: DVI_DT(c) is the command's class, DVI_OpLen(c)
// the width and signedness of its first operand. A reader fetches a byte, reads the operand
// with ReadDVIOperand(f, DVI_OpLen(c)) and dispatches on the class; further operands (rules,
// bop, xxx text, fnt_def, pre, post, post_post) are read by the class's handler.
#ifndef DVISUPPORT_DVICLASS_H
#define DVISUPPORT_DVICLASS_H

#include <cstdint>
#include <cstdio>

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

// Operand codes. There is no unsigned 4-byte code: 4-byte operands are always signed.
constexpr int OL_NONE = 0; // no operand described by the table
constexpr int OL_S1 = 1;   // 1 byte, signed
constexpr int OL_S2 = 2;
constexpr int OL_S3 = 3;
constexpr int OL_S4 = 4;   // 4 bytes, signed
constexpr int OL_U1 = 5;   // 1 byte, unsigned
constexpr int OL_U2 = 6;
constexpr int OL_U3 = 7;   // 3 bytes, unsigned

extern const unsigned char DVI_DTTable[256];
extern const unsigned char DVI_OpLenTable[256];

// c must be 0..255.
inline DviOpClass DVI_DT(int c)
{
	return static_cast<DviOpClass>(DVI_DTTable[c]);
}

inline int DVI_OpLen(int c)
{
	return DVI_OpLenTable[c];
}

// Read an operand of the given code: codes 1..4 are sign-extended, 5..7 zero-extended; OL_NONE
// reads nothing and gives 0. End of file is fatal as in the readers of fio.h.
int32_t ReadDVIOperand(FILE *f, int code);

#endif
