// Turning a glyph's raster by quarter turns. Rotation r counts quarter turns counter-clockwise
// from the stored form: 0 as stored, 1 a quarter turn counter-clockwise, 2 a half turn, 3 a
// quarter turn clockwise. Every turn exchanges the metrics with the pixels, so height, width and
// reference point always describe the raster the glyph holds.
#ifndef DVISUPPORT_ROTATE_H
#define DVISUPPORT_ROTATE_H

#pragma GCC visibility push(default)

struct Glyph;

// Brings the glyph to rotation (0..3; anything else is fatal: "bad rotation value %d"). Without
// a raster only gly_rotation changes; otherwise the raster is turned clockwise one quarter at a
// time, (gly_rotation - rotation) mod 4 times, each turn a fresh allocation.
void ApplyRotation(Glyph *g, int rotation);

// Turns the raster held one quarter turn clockwise and exchanges the metrics: old pixel
// (row y, column x) becomes (row x, column H - 1 - y). gly_rotation is the caller's business.
// Out of memory (or a size that cannot be allocated) is fatal: "out of memory".
void RotateQuarter(Glyph *g);

// The metric exchange of one quarter turn alone, for a glyph whose raster is being dropped.
void RotateMetricsQuarter(Glyph *g);

#pragma GCC visibility pop

#endif
