// Grey-level (8-bit coverage) rasters, for drawing with anti-aliasing.
//
// A font type that can draw its glyphs in grey levels (the outline fonts, whose shapes are
// exact at any size) registers a grey rasteriser beside its four operations. A driver asks
// GetGreyRaster first and falls back to GetRaster's 1-bit raster where it returns null: fonts of
// the bitmap formats have no grey form here (a driver can draw them at a multiple of the
// resolution and average instead).
//
// Layout: gr_height rows from the top, each gr_width bytes with no padding; 0 is no ink, 255 is
// full ink, values between are the covered fraction of the pixel. gr_xorigin and gr_yorigin
// place the reference point exactly as gly_xorigin and gly_yorigin do for a 1-bit raster of the
// same rotation (so the corner rules for drawing a turned glyph are the same).
#ifndef DVISUPPORT_GREYRASTER_H
#define DVISUPPORT_GREYRASTER_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;
struct Glyph;
struct FontType;

struct GreyRaster {
	unsigned char *gr_pixels; // gr_height rows of gr_width coverage bytes (owned by the font)
	int32_t gr_width;         // columns
	int32_t gr_height;        // rows
	int32_t gr_xorigin;       // column of the reference point, from the left column
	int32_t gr_yorigin;       // row of the reference point, from the top row down
	int16_t gr_rotation;      // quarter turns counter-clockwise, 0..3, as for GetRaster
};

// The grey rasteriser of a font type: the raster of glyph g (which exists) of font f turned by
// rotation (0..3), kept by the font with the lifetime GetGreyRaster states; null when the glyph
// has no ink or cannot be drawn (errno ENOMEM, or EINVAL).
using FontGreyFn = const GreyRaster *(*)(Font *f, Glyph *g, int rotation);

// Makes fn the grey rasteriser of type t (null removes it). A few types at most.
void SetGreyRasteriser(FontType *t, FontGreyFn fn);

// Whether the font's type draws in grey, i.e. GetGreyRaster can give rasters for it.
int HasGreyRasters(const Font *f);

// The glyph's coverage raster turned by rotation quarter turns counter-clockwise (0..3, any
// other value is fatal as for GetRaster), or null when the font's type has no grey form, the
// glyph does not exist, has no ink, or memory ran out (then draw GetRaster's bits). The record
// and its pixels belong to the font: valid until the next GetGreyRaster for the same glyph with
// another rotation, or FreeFont. Panics on a metrics-only font, as GetRaster does.
const GreyRaster *GetGreyRaster(Glyph *g, Font *f, int rotation);

// GetGreyRaster under the font's lock (LockFont, font_subr.h), for fonts shared by threads: the
// raster stays valid as long as no thread asks for another rotation of the glyph.
const GreyRaster *GetGreyRasterShared(Glyph *g, Font *f, int rotation);
#pragma GCC visibility pop

#endif
