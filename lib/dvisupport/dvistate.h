// DVI reader state for previewers and printer drivers: OpenDVIState prepares a seekable input,
// the conversion, the fonts and the stack in one call; the driver's opcode loop then reads and
// updates the variables below.
#ifndef DVISUPPORT_DVISTATE_H
#define DVISUPPORT_DVISTATE_H

#include <cstdint>
#include <cstdio>

#include "conv.h"
#include "font_subr.h"

struct SearchTable;

struct DVIPosition {
	int32_t pos_h, pos_v;     // DVI units
	int32_t pos_hh, pos_vv;   // device pixels
	int32_t pos_w, pos_x, pos_y, pos_z;
};

// The caller's font opener: name is the definition's area and name bytes; sizes in DVI units.
using DVIFontLoader = Font *(*)(const char *name, int32_t scaledsize, int32_t designsize);

extern int16_t DVIUserMag;        // set by the application before OpenDVIState (1000 = none)
extern int16_t DVIMaxDrift;       // largest allowed pixel drift after a rule
extern FILE *DVIInput;            // the seekable DVI input
extern int16_t DVIDpi;            // device resolution
extern SearchTable *DVIFontTable; // one record (a Font pointer) per DVI font number
extern int32_t DVINum, DVIDen, DVIMag;
extern int32_t DVITallest, DVIWidest;
extern int32_t DVIPrevPage;       // offset of the previous page's bop
extern int32_t DVIPageCount;      // the postamble's page count t (0..65535)
extern Conversion DVIConv;
extern DVIPosition DVIOrigin;
extern DVIPosition DVIPos;
extern DVIPosition *DVIStack;
extern DVIPosition *DVIStackPtr;
extern int32_t DVIMissingFonts;   // fonts for which the loader gave null

void OpenDVIState(FILE *input, DVIFontLoader loader, int dpi, int hoffset, int voffset);
Font *FindDVIFont(int32_t fontnum);
void DVIRule(void (*draw)(int32_t height, int32_t width), int advance);
int DVIBeginPage(int (*page)(int32_t *counts));

#endif
