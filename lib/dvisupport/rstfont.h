// The "rst" font type: RST raster fonts (a preamble, a directory of 15-byte entries for the codes
// bc..ec, byte-aligned rasters). rst_fonttype (font_subr.h) binds the four operations; the type
// is complete but not in the registered list, so the lookup never reaches it: a program uses it
// by calling its operations. rst_load reads the directory and, for a font asked for with
// rasters, all raster bytes, then closes the file.
//
// Fill the Font as the lookup does before calling rst_load: calloc it, then set fnt_type
// (&rst_fonttype), fnt_flags (FNT_RASTERS or 0), fnt_path and fnt_name (SaveString copies; a
// null fnt_path makes DiagNoCharacter take the font for "no font selected"), fnt_scaledsize,
// fnt_designsize, fnt_scaled, and fnt_wordspace = scaledsize / 6, fnt_backspace and
// fnt_vertspace as font_subr.h gives them. After a 0 from rst_load, GetGlyph, GetRaster and
// FreeFont work on it as on any font; after -1 (errno set; FontLoadReason says why for a cut,
// foreign or impossible file) free fnt_glyphs (a slot table the load may have made) and what
// you allocated.
#ifndef DVISUPPORT_RSTFONT_H
#define DVISUPPORT_RSTFONT_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;

int16_t rst_load(Font *f, int fd);
int16_t rst_getgly(Font *f, int start, int end);
int16_t rst_rasterise(Font *f, int start, int end);
void rst_release(Font *f);

#pragma GCC visibility pop

#endif
