// The "pxl" font type: PXL raster fonts, 128 characters with a directory at the end of the file.
// pxl_fonttype (font_subr.h) binds the four operations. pxl_load reads the directory and, for a
// font asked for with rasters, the whole raster area, then closes the file; the other
// operations work from memory. A file of the wrong length fails the load with FONT_DAMAGED and
// FontLoadReason (font_subr.h); a glyph whose rows lie outside the raster area is fatal later.
#ifndef DVISUPPORT_PXLFONT_H
#define DVISUPPORT_PXLFONT_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;

int16_t pxl_load(Font *f, int fd);
int16_t pxl_getgly(Font *f, int start, int end);
int16_t pxl_rasterise(Font *f, int start, int end);
void pxl_release(Font *f);

// A fresh raster (malloc'ed, raster layout) of rows rows of width pixels taken from source,
// whose rows are padded to multiples of 32 bits; null when memory is short. Bits of a source
// row beyond width are not copied.
char *PadRowsToBytes(int rows, int width, const char *source);

#pragma GCC visibility pop

#endif
