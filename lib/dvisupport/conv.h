// Conversion between DVI units and device pixels.
#ifndef DVISUPPORT_CONV_H
#define DVISUPPORT_CONV_H

#include <cstdint>

struct Conversion {
	double cv_topix;    // pixels per DVI unit
	double cv_frompix;  // DVI units per pixel
	double cv_mag;      // combined magnification factor (1.0 = none)
	double cv_dpi;      // device resolution, pixels per inch
};

// Fills c for a device of dpi pixels per inch, a user magnification usermag (thousandths)
// and the DVI file's num, den and mag.
void ComputeConversion(Conversion *c, int dpi, int usermag, int32_t num, int32_t den, int32_t mag);

#endif
