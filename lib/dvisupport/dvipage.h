// The page interpreter: runs the commands of DVI pages from DVIInput (opened by OpenDVIState)
// and calls the driver through a const record of hooks, each given the driver's user pointer.
// (The same interpreter runs the pages of documents, several at once and on several threads,
// and virtual fonts' character packets, with the hooks of DVIRunHooks: dvidoc.h.)
// The interpreter keeps h, v, w, x, y, z in DVIPos (DVI units) and the pixel positions
// pos_hh, pos_vv beside them, pushes and pops DVIStack, looks up fonts and glyphs, and checks
// the page structure; the driver only draws.
//
//     static void Char(void *user, Font *f, Glyph *g, int32_t, int, int32_t hh, int32_t vv)
//     {
//         if (g != nullptr) static_cast<Page *>(user)->Draw(GetRaster(g, f, 0), g, hh, vv);
//     }
//     static const DVIHooks Hooks = {nullptr, Char, nullptr, nullptr, nullptr, nullptr};
//     DVIMaxDrift = 2;                      // the default 0 keeps hh on the true position
//     OpenDVIState(in, loader, dpi, 0, 0);  // loader: FetchFont, naming misses with DiagNoFont
//     RunDVIPages(&Hooks, &page);
//     CloseDVIState();
//
// (hh, vv) is a corner between pixels: a glyph's reference pixel (gly_xorigin, gly_yorigin) is
// the one just above and right of it, so the raster's top left pixel is column hh - gly_xorigin,
// row vv - 1 - gly_yorigin; a rule covers columns hh .. hh + width - 1 and rows vv - height ..
// vv - 1. dvirender draws so, and examples/dvibbox.cpp is a whole driver in this form.
//
// Pixel positions follow the rules that keep letters from colliding or drifting apart:
// a character moves hh by its pixel escapement (the font file's, else its rounded DVI width),
// a rule by its rounded-up width, a small horizontal move by its own rounded size; a move at or
// beyond the font's word space (fnt_wordspace, or fnt_backspace to the left; every move when no
// font is selected) puts hh back at the rounded true position. After each horizontal move hh
// is kept within DVIMaxDrift pixels of the rounded true position (set it before running; it
// applies to every move, not only to rules). Vertical moves work the same with fnt_vertspace.
// Positions are those of the unturned page, in device pixels, with the DVI origin at DVIOrigin.
//
// Structure errors are fatal two-line DVI diagnostics (gripes0.h), "unexpected WHAT in DVI file",
// by the page-structure rules of dviwalk.h under the interpreter's policy, DW_INTERPRET:
//     BOP (during page)            EOP (outside page)          POST (inside page)
//     PRE                          POSTPOST                    CMD (outside page)
//     PUSH (deeper than the postamble's stack depth)           POP (stack empty)
//     EOP (stack not empty)        character (no font selected)
//     special with a negative length
// (CMD names the command's class: SETCHAR, FNTNUM, PUSH, ...) and "undefined DVI opcode N"
// (250..255; 255 is pTeX's dir, b[1], inside the pages of a file of identification 3, read and
// passed over: DVIIdentification); an undefined font number is DiagUndefinedFont, and a font definition inside the
// pages that differs from the postamble's definition of that number is "mismatched definition
// of font N in DVI file". Only nop and fnt_def may come between pages.
#ifndef DVISUPPORT_DVIPAGE_H
#define DVISUPPORT_DVIPAGE_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;
struct Glyph;

// What dh_beginpage returns for a page. DP_SPECIALS serves drivers whose specials carry state
// from page to page (a colour stack, a background, the paper): the pages before a drawn one are
// skipped as cheaply as with DP_SKIP, but their specials still reach dh_special.
constexpr int DP_SKIP = 0;     // only the page's structure is checked
constexpr int DP_DRAW = 1;     // every hook is called (so is any other value but DP_SPECIALS)
constexpr int DP_SPECIALS = 2; // skipped, except that each special goes to dh_special, with
							   // DVIPos left at the origin (positions are not kept)

// Every hook may be null: a null dh_beginpage draws every page, a null dh_special skips the
// special's bytes, the others do nothing.
struct DVIHooks {
	// At a bop, after DVIPos was reset: the ten \count values and the page's position (as the
	// caller counts it, from 1). DP_DRAW draws the page, DP_SKIP skips it: a skipped page is only
	// checked for its structure (no glyph lookups, no further hooks, not even dh_endpage).
	// DP_SPECIALS skips it too but calls dh_special for its specials.
	int (*dh_beginpage)(void *user, const int32_t *counts, int64_t position);
	// A character before its move: g is null when the font has no such character (which then
	// takes no room; DiagNoCharacter warns, if the driver wants that), else it has GLY_EXISTS
	// and GetRaster(g, f, turns) gives its bits (not for name- or metric-only fonts, which have
	// none). set is 1 for set_char/setN, 0 for putN.
	void (*dh_char)(void *user, Font *f, Glyph *g, int32_t code, int set, int32_t hh, int32_t vv);
	// A rule standing on (hh, vv): pixel sides rounded up (DVIRuleToPixels), possibly zero or
	// negative, which the driver decides whether to draw. set is 1 for set_rule.
	void (*dh_rule)(void *user, int32_t hh, int32_t vv, int32_t width, int32_t height, int set);
	// A special of length bytes, next in DVIInput: the hook decodes them (DecodeSpecial), skips
	// them (SkipSpecial) or reads them. Bytes it leaves are skipped; reading beyond is a panic.
	void (*dh_special)(void *user, int32_t length);
	// fnt_num / fntN selected font number fontnum.
	void (*dh_fontchange)(void *user, Font *f, int32_t fontnum);
	// At the eop of a drawn page.
	void (*dh_endpage)(void *user);
};

// Runs the next page of DVIInput: the nops and font definitions before it, then bop to eop.
// position goes to dh_beginpage. Returns 1 after the page's eop, or 0 when the postamble's post
// command came instead of a page (DVIInput is then just after it). DVIInput may also be seeked
// straight to a bop (e.g. with a page index) before the call.
int RunDVIPage(const DVIHooks *hooks, void *user, int64_t position);

// Runs every page from DVIInput's place (just after the preamble when OpenDVIState returns) to
// the postamble, with positions 1, 2, ...; returns the number of pages.
int64_t RunDVIPages(const DVIHooks *hooks, void *user);

#pragma GCC visibility pop

#endif
