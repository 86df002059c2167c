// The "rst" font type: RST raster fonts (a preamble, a directory of 15-byte entries for the codes
// bc..ec, byte-aligned rasters). rst_fonttype (font_subr.h) binds the four operations; the type
// is complete but not in the registered list, so the lookup never reaches it: a program uses it
// by calling its operations. rst_load reads the directory and, for a font asked for with
// rasters, all raster bytes, then closes the file.
#ifndef DVISUPPORT_RSTFONT_H
#define DVISUPPORT_RSTFONT_H

#include <cstdint>

struct Font;

int16_t rst_load(Font *f, int fd);
int16_t rst_getgly(Font *f, int start, int end);
int16_t rst_rasterise(Font *f, int start, int end);
void rst_release(Font *f);

#endif
