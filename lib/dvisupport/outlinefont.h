// The outline font type "outline": Type 1 (.pfb, .pfa), OpenType (.otf) and TrueType (.ttf)
// fonts drawn through FreeType, at any size, in 1-bit rasters through GetRaster and in grey
// levels through GetGreyRaster (greyraster.h).
//
// This is the optional component dvisupport_outline (built where CMake finds FreeType; link it
// and call RegisterOutlineFonts before InitFonts). The core library does not depend on it.
//
// Which glyph a character code draws: found through a "fontmap" configuration line (font.h),
// the map line's encoding file names the glyph of each code and its SlantFont / ExtendFont
// transform applies; without an encoding, the font's own encoding (Type 1) or Unicode
// (OpenType, TrueType; codes 0 to 255 as Latin-1) decides. Widths come from the TeX font's TFM
// file where the configuration finds one, else from the outline's advance widths taken relative
// to the em, the em being the font's size as dvips scales PostScript fonts. A code whose glyph
// name the font lacks is drawn as a box of the TFM's sizes (one warning per font), or left out
// without a TFM.
//
// A file FreeType cannot read, a missing or damaged encoding file: load warns naming the font
// and the file and fails (errno EINVAL or the system's error), so the lookup goes on to the
// next configuration entries (a "box" line gives the box fallback).
//
// Character identity (chartext.h): RegisterOutlineFonts gives the type its identifier, which
// names a code's glyph by the map line's encoding, else by the font file's own glyph names, else
// (a font without names drawn through its Unicode charmap) takes the code as its character.
//
// Glyphs are drawn unhinted: their shapes and positions are the outline's own at the size and
// resolution of the font (DVIConv's pixels per DVI unit times the scaled size is the em).
#ifndef DVISUPPORT_OUTLINEFONT_H
#define DVISUPPORT_OUTLINEFONT_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Font;
struct FontType;

extern FontType outline_fonttype;

// Registers outline_fonttype and its grey rasteriser (RegisterFontType, SetGreyRasteriser).
void RegisterOutlineFonts(void);

// The limits of one font: an em of more pixels than this is refused by load (EINVAL; FreeType
// keeps sizes in 16 bits), and a glyph whose box passes OUTLINE_GLYPH_MAX pixels on a side or
// OUTLINE_GLYPH_AREA pixels in all (a 1-byte-a-pixel grey raster of 64 MiB) is drawn blank.
// A 300-point letter drawn at 2400 dpi (300 dpi, 8 times over for anti-aliasing) has an em of
// 10000 pixels and fits.
constexpr double OUTLINE_PPEM_MAX = 30000.0;
constexpr int32_t OUTLINE_GLYPH_MAX = 32768;
constexpr int64_t OUTLINE_GLYPH_AREA = 64LL << 20;
// The same relative to the em, which bounds the work a glyph costs at the font's size: a glyph
// reaching more than OUTLINE_GLYPH_EMS ems on a side or covering more than OUTLINE_GLYPH_EM_AREA
// square ems is drawn blank too (no real font has such a glyph: TeX's tallest delimiters and
// widest accents stay within four ems). Below OUTLINE_GLYPH_FLOOR pixels on a side the em
// bounds do not apply, so that tiny sizes keep their glyphs whatever their shape.
constexpr double OUTLINE_GLYPH_EMS = 16.0;
constexpr double OUTLINE_GLYPH_EM_AREA = 32.0;
constexpr int32_t OUTLINE_GLYPH_FLOOR = 256;
// Font files larger than this are refused (EFBIG).
constexpr long OUTLINE_FILE_MAX = 64L << 20;

int16_t outline_load(Font *f, int fd);
int16_t outline_getgly(Font *f, int start, int end);
int16_t outline_rasterise(Font *f, int start, int end);
void outline_release(Font *f);

#pragma GCC visibility pop

#endif
