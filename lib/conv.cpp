// Conversion factors between DVI units and device pixels.
//
// num/den is the size of a DVI unit in units of 10^-7 m, and 254000 of those make an inch.
// The operations are done in this exact order (and not simplified) so that every driver
// built on the library rounds positions identically.
#include "dvisupport/conv.h"
#include "dvisupport/magfactor.h"

void ComputeConversion(Conversion *c, int dpi, int usermag, int32_t num, int32_t den, int32_t mag)
{
	// mag is passed whole: TeX allows \mag up to 32768, which a 16-bit value would turn negative.
	double m = MagnificationFactor(mag) * MagnificationFactor(usermag);

	c->cv_mag = m;
	c->cv_dpi = dpi;
	c->cv_topix = ((dpi / static_cast<double>(den)) * (num / 254000.0)) * m;
	c->cv_frompix = ((den / static_cast<double>(dpi)) * (254000.0 / num)) * (1.0 / m);
}
