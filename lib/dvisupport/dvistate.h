// DVI reader state for previewers and printer drivers: OpenDVIState prepares a seekable input,
// the conversion, the fonts and the stack in one call, and CloseDVIState gives it all back.
// The variables below show one document, the library's default one, for programs that read
// one file on one thread and end at the first failure; dvidoc.h has documents as values (any
// number open, several threads, failures returned). The
// page interpreter (dvipage.h) then runs the pages on the variables below and calls the
// driver's hooks; that is the usual way. A driver with an opcode loop of its own may instead
// use DVIBeginPage (DVIPos to DVIOrigin) and DVIRule (set_rule moves DVIPos) and apply
// characters, right/w/x/down/y/z and push/pop itself, pixel positions (pos_hh, pos_vv) through
// DVIToPixels.
#ifndef DVISUPPORT_DVISTATE_H
#define DVISUPPORT_DVISTATE_H

#include <cstdint>
#include <cstdio>

#include "conv.h"
#include "font_subr.h"

#pragma GCC visibility push(default)

struct SearchTable;

struct DVIPosition {
	int32_t pos_h, pos_v;   // DVI units
	int32_t pos_hh, pos_vv; // device pixels
	int32_t pos_w, pos_x, pos_y, pos_z;
};

// The caller's font opener: name is the definition's area and name bytes; sizes in DVI units.
// DVIConv is set when it is called. Null means the font is missing: say why first (e.g. with
// FetchFont's path and DiagNoFont); OpenDVIState counts these and ends the program after the
// postamble with DiagMissingFonts. The fonts it returns belong to the reader state from then on:
// CloseDVIState frees each with FreeFont, so each must be a Font of its own made by the font
// lookup or by one of the two loaders below, never a static or shared record.
using DVIFontLoader = Font *(*)(const char *name, int32_t scaledsize, int32_t designsize);

// Loaders for drivers that need no glyph files; pass one to OpenDVIState as it is.
// NameOnlyFont: no file is looked up. The Font carries the definition's name (also as fnt_path),
// its sizes and the space thresholds, and no glyph slots: GetGlyph gives null for every code.
// Enough for a program that lists fonts or counts pages.
Font *NameOnlyFont(const char *name, int32_t scaledsize, int32_t designsize);
// MetricOnlyFont: FetchFontMetrics for any engine (widths and boxes from the configured TFM
// files, the "box" and "blank" lines included, no rasters); a font that is not found is named in
// warnings (DiagNoFontWarning) and counted missing, and the postamble goes on (OpenDVIState then
// ends the program after it, counting them all).
Font *MetricOnlyFont(const char *name, int32_t scaledsize, int32_t designsize);

extern int16_t DVIUserMag;        // set by the application before OpenDVIState (1000 = none);
								  // 0 (never set) also means none; negative is fatal
extern int16_t DVIMaxDrift;       // largest pixel drift allowed after a horizontal or vertical
								  // move: the page interpreter applies it after every one,
								  // DVIRule after a set_rule (0 at start)
extern FILE *DVIInput;            // the seekable DVI input
extern int16_t DVIDpi;            // device resolution
extern SearchTable *DVIFontTable; // one record (a Font pointer) per DVI font number
extern int32_t DVINum, DVIDen, DVIMag;
extern int32_t DVITallest, DVIWidest;
extern int32_t DVIPrevPage;  // offset of the previous page's bop
extern int32_t DVIPageCount; // the postamble's page count t (0..65535)
extern Conversion DVIConv;
extern DVIPosition DVIOrigin;
extern DVIPosition DVIPos;
extern DVIPosition *DVIStack;    // as many entries as the postamble's stack depth
extern DVIPosition *DVIStackPtr; // next free entry
extern DVIPosition *DVIStackEnd; // one past the last entry: a push here overflows
extern int32_t DVIMissingFonts;  // fonts for which the loader gave null
// The trailer's identification byte: DVI_ID (2), or DVI_PTEX_ID (3) for pTeX's files, whose dir
// commands (byte 255 with a one-byte operand, inside pages) RunDVIPage reads and passes over.
extern int16_t DVIIdentification;

// input must be an open stream (a null one is fatal). Makes it seekable (closing it if a copy is
// made; use DVIInput from then on), reads the postamble, loads every font through loader,
// allocates the stack and checks the preamble. pTeX's files (trailer identification 3, preamble
// 2 or 3) are read as DVI files are; XeTeX's XDV files (identification 5 to 7 in the preamble)
// end the program with one line, "NAME: an XDV file (XeTeX's extended DVI, identification
// byte N), not a DVI file".
// The origin lies one inch right of and below the paper's corner, moved by hoffset and voffset
// (thousandths of an inch). On return DVIInput is just after the preamble. Every failure ends
// the program, among them a num, den or mag that is not positive (DiagBadUnits) and a font
// definition whose scaled or design size is not positive (DiagBadFontSize). A missing font is
// counted, and all are reported together after the postamble. A font whose checksum differs
// from the definition's (both non-zero; the TFM-based types give the TFM's) gets a warning.
// The reader state owns input from here on. Call CloseDVIState before opening another file.
void OpenDVIState(FILE *input, DVIFontLoader loader, int dpi, int hoffset, int voffset);

// Closes what OpenDVIState opened: DVIInput (the caller's stream, or the anonymous temporary copy
// made of it, which goes with it), the stack, the font table and every font in it (FreeFont), and
// clears the reader-state variables except DVIUserMag and DVIMaxDrift. Also right after an
// OpenDVIState that an error trap left half done, and when nothing is open. OpenDVIState may then
// be called again.
void CloseDVIState();

// The font defined under fontnum; an undefined number is a fatal DVI diagnostic.
Font *FindDVIFont(int32_t fontnum);

// A font definition of the postamble as OpenDVIState keeps it, one per record of DVIFontTable.
struct DVIFontDef {
	Font *fd_font;       // what the loader gave
	int32_t fd_checksum; // c, as the definition gives it
	int32_t fd_scale;    // s, DVI units
	int32_t fd_design;   // d, DVI units
	char *fd_name;       // area then name bytes (a copy)
};

// The postamble's definition of fontnum, or null when it has none.
const DVIFontDef *LookupDVIFontDef(int32_t fontnum);

// DVI units to pixels with DVIConv: DVIToPixels to the nearest (halves away from zero),
// DVIRuleToPixels rounded up as rule sides are. Both saturate at the 32-bit limits.
int32_t DVIToPixels(int32_t dvi);
int32_t DVIRuleToPixels(int32_t dvi);

// After a set_rule (advance != 0) or put_rule (advance 0) opcode: reads the height and width,
// calls draw with both in pixels (rounded up) and, for set_rule, moves DVIPos right, keeping
// pos_hh within DVIMaxDrift pixels of the rounded true position.
void DVIRule(void (*draw)(int32_t height, int32_t width), int advance);

// After a bop opcode: reads the ten counts and the back pointer (into DVIPrevPage), resets
// DVIPos to DVIOrigin and empties the stack, then returns page(counts).
int DVIBeginPage(int (*page)(int32_t *counts));

#pragma GCC visibility pop

#endif
