// Reading a DVI postamble: its values and each font definition go to two caller functions.
#ifndef DVISUPPORT_SCANPOST_H
#define DVISUPPORT_SCANPOST_H

#include <cstdint>
#include <cstdio>

#pragma GCC visibility push(default)

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
struct PostambleHead {
	int32_t ph_lastbop; // p: offset of the last page's bop (-1: no pages)
	int32_t ph_num;
	int32_t ph_den;
	int32_t ph_mag;        // thousandths
	int32_t ph_tallest;    // l: height plus depth of the tallest page
	int32_t ph_widest;     // u: width of the widest page
	int16_t ph_stackdepth; // s: maximum stack depth (an unsigned 16-bit field in the file)
	int16_t ph_npages;     // t: number of pages (an unsigned 16-bit field in the file)
};

// fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l]
struct PostambleFontDef {
	char *pfd_name;       // area then name bytes, NUL-terminated (WalkPostamble's buffer)
	int16_t pfd_arealen;  // a, 0..255
	int16_t pfd_namelen;  // l, 0..255
	int32_t pfd_id;       // k
	int32_t pfd_checksum; // c
	int32_t pfd_scale;    // s: scaled size, DVI units
	int32_t pfd_design;   // d: design size, DVI units
};

// Both records are valid only during the call; copy what you keep. The results are not used.
using PostambleHeadFn = int (*)(PostambleHead *head);
using PostambleFontFn = int (*)(PostambleFontDef *def);

// Finds the postamble (LocatePostamble), calls head once, then font once per font definition
// in file order, skipping nops; returns 0 with f just after post_post. Every failure ends the
// program with a DVI diagnostic.
int WalkPostamble(FILE *f, PostambleHeadFn head, PostambleFontFn font);

#pragma GCC visibility pop

#endif
