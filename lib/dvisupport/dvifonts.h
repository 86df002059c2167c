// Font definitions of a DVI writer that copies pages: the input's fnt_def commands are stashed
// by input font number, and a font gets an output number (0, 1, 2... in order of first use) and
// its definition in the output only where a copied page first sets a character in it. The
// postamble then repeats the definitions of exactly the fonts used.
//
// The output goes through a small sink, so that each program keeps its own buffering; the
// writer's byte count (its output offset, from which back-pointers are made) is advanced by
// every command written here.
#ifndef DVISUPPORT_DVIFONTS_H
#define DVISUPPORT_DVIFONTS_H

#include "dvisupport/search.h"

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// The record kept in a font stash (a SearchTable keyed by input font number) for each fnt_def.
struct StashedFont {
	int32_t sf_outnum;      // output font number, set at first use
	int16_t sf_used;        // 0 until first used; 1 defined under sf_outnum; 2 shares the number
							// of an equal definition of another stash, which is written instead
	uint32_t sf_checksum;   // c
	int32_t sf_scale;       // s
	int32_t sf_design;      // d
	uint16_t sf_arealen;    // a, 0..255
	uint16_t sf_namelen;    // l, 0..255
	unsigned char *sf_name; // the a + l area and name bytes as read, no terminator; never freed
};

// Where font commands go, and the numbering of one output.
struct DVIFontOut {
	void (*fo_write)(void *user, const unsigned char *bytes, size_t n);
	void *fo_user;
	int64_t *fo_written; // the writer's output offset: each command adds its length
	int32_t fo_nextfont; // the next output font number to hand out; starts at 0
	// Non-zero: a font whose definition (checksum, sizes, area and name) equals one already
	// numbered from another stash takes that number instead of a new one. Joining files typeset
	// separately then defines each of their common fonts once.
	int16_t fo_share;
	int32_t fo_nshared; // fonts kept for sharing (copies of their records), by number
	int32_t fo_room;
	StashedFont *fo_shared;
};

// An empty stash of StashedFont records, or null when memory runs out.
SearchTable *NewFontStash();

// Stashes input font k: the rest of fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l], read
// byte by byte through readbyte (which gives 0..255, or -1 at the end of the input). Fatal: a
// second definition of k ("font %ld already defined"), no memory, the input ending inside it
// ("unexpected EOF, help").
void DefineFont(SearchTable *stash, int32_t k, int (*readbyte)(void *user), void *user);

// Makes input font curfont of stash defined and selected in the output: writes its definition on
// its first use, then the shortest selection command unless *outfont (the output font selected
// on the current page, -1 for none) is already its number; updates *outfont. Fatal when the
// stash has no such font ("DVI file requested font %ld without defining it").
void UseFont(SearchTable *stash, int32_t curfont, int32_t *outfont, DVIFontOut *out);

// The shortest selection of output font k (k >= 0): fnt_num_k, or fnt1..fnt4 k.
void WriteFontSelect(DVIFontOut *out, int32_t k);

// fnt_def1..4 under f's output number, with its checksum, sizes and name as read.
void WriteFontDef(DVIFontOut *out, const StashedFont *f);

// The output's postamble: everything after the last page.
struct PostambleOut {
	int32_t po_lastbop; // offset of the last bop written, -1 for none
	int32_t po_num, po_den, po_mag;
	int32_t po_tallest;     // l
	int32_t po_widest;      // u
	uint16_t po_stackdepth; // s
	uint16_t po_pages;      // t: the low 16 bits of the page count
	int16_t po_id;          // identification byte of the trailer: 2, or 3 after a byte-255 command
};

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], the definitions of the used fonts of each
// stash in turn (each stash in ascending input font number, fonts that share a number left out),
// post_post q[4] i[1] and four to seven bytes 223, so that the output's length (*fo_written) is
// a multiple of 4. Returns the offset of post.
int64_t WritePostamble(
	DVIFontOut *out, const PostambleOut *pa, SearchTable *const *stashes, int nstash);

#pragma GCC visibility pop

#endif
