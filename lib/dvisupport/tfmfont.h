// Font types that need no glyph file, only a TFM: "box" draws each character as a rectangle
// outlined two pixels thick (a visible stand-in for a missing font), "blank" gives widths and no
// ink (an invisible stand-in), "tfm" and "invis" give the same widths-only glyphs as ordinary
// types. The records are box_fonttype, blank_fonttype, tfm_fonttype and invis_fonttype
// (font_subr.h).
#ifndef DVISUPPORT_TFMFONT_H
#define DVISUPPORT_TFMFONT_H

#include <cstdint>

#include "tfm.h"

#pragma GCC visibility push(default)

struct Font;

// td_kind
constexpr int16_t TD_WIDTHS = 0; // widths only: glyphs have no pixels
constexpr int16_t TD_BOXES = 2;  // full metrics: glyphs are boxes

// The private record behind fnt_details.
struct TfmFontDetails {
	int16_t td_kind; // TD_WIDTHS or TD_BOXES
	TfmData td_tfm;  // heights and depths only for TD_BOXES
};

// Reads the TFM on fd (always closed) and sets up the glyph slots for its codes bc..ec. 0, or
// -1 with errno set (FONT_DAMAGED with FontLoadReason for a damaged file, ENOMEM, a read error)
// and nothing left allocated.
int16_t LoadTfmFont(Font *f, int fd, int widthsonly);

// The types' operations (the four records hold them).
int16_t box_load(Font *f, int fd);   // LoadTfmFont(f, fd, 0)
int16_t blank_load(Font *f, int fd); // LoadTfmFont(f, fd, 1)
int16_t tfm_load(Font *f, int fd);   // LoadTfmFont(f, fd, 1); also invis
int16_t tfm_getgly(Font *f, int start, int end);
int16_t tfm_rasterise(Font *f, int start, int end);
void tfm_release(Font *f);

#pragma GCC visibility pop

#endif
