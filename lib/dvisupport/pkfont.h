// The "pk" font type: packed raster fonts (PK files). pk_fonttype (font_subr.h) binds these four
// operations; they are public so that a tool can drive a PK font without the font lookup.
//
// pk_load reads the whole file into memory, checks the preamble, indexes the packets and closes
// the descriptor; pk_getgly takes metrics from the packet headers; pk_rasterise decodes bitmaps
// on demand (again after FreeRaster); pk_release frees the file's copy and the index.
//
// Damage that the preamble or the packet walk finds fails the load without a message: -1, errno
// FONT_NOT_FORMAT or FONT_DAMAGED, and FontLoadReason (font_subr.h). A packet whose header or
// bitmap turns out bad later is a fatal report (status 1) in two lines, the reason and
// "(are you sure PATH is a PK file?)". Nothing is ever read outside the file's bytes or outside
// the packet a character belongs to.
#ifndef DVISUPPORT_PKFONT_H
#define DVISUPPORT_PKFONT_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;

int16_t pk_load(Font *f, int fd);
int16_t pk_getgly(Font *f, int start, int end);
int16_t pk_rasterise(Font *f, int start, int end);
void pk_release(Font *f);

#pragma GCC visibility pop

#endif
