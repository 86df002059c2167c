// Conversion between DVI units and device pixels.
#ifndef DVISUPPORT_CONV_H
#define DVISUPPORT_CONV_H

#include <cstdint>

#pragma GCC visibility push(default)

struct Conversion {
	double cv_topix;   // pixels per DVI unit
	double cv_frompix; // DVI units per pixel
	double cv_mag;     // combined magnification factor (1.0 = none)
	double cv_dpi;     // device resolution, pixels per inch
};

// Fills c for a device of dpi pixels per inch, a user magnification usermag (thousandths)
// and the DVI file's num, den and mag.
void ComputeConversion(Conversion *c, int dpi, int usermag, int32_t num, int32_t den, int32_t mag);

// A double as a 32-bit integer without undefined behaviour (a hostile num, den or magnification
// can make any product huge): beyond the range it saturates to INT32_MAX or INT32_MIN, and NaN
// gives 0. SaturateInt32 truncates toward zero, RoundInt32 rounds to the nearest integer with
// halves away from zero, CeilInt32 rounds up (a rule of 1 DVI unit is still one pixel).
int32_t SaturateInt32(double v);

// The conversion the font lookup and the font types use (the wanted resolution, box sizes,
// outline sizes): the one this thread set with SetActiveConversion (the document calls of
// dvidoc.h set their document's for their duration), else the reader state's DVIConv.
const Conversion *ActiveConversion();
// Sets this thread's active conversion (null: DVIConv again); returns the one it replaces.
const Conversion *SetActiveConversion(const Conversion *cv);
int32_t RoundInt32(double v);
int32_t CeilInt32(double v);

#pragma GCC visibility pop

#endif
