// Conversion factors between DVI units and device pixels.
//
// num/den is the size of a DVI unit in units of 10^-7 m, and 254000 of those make an inch.
// The operations are done in this exact order (and not simplified) so that every driver
// built on the library rounds positions identically.
#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/magfactor.h"

#include <cmath>

void ComputeConversion(Conversion *c, int dpi, int usermag, int32_t num, int32_t den, int32_t mag)
{
	// mag is passed whole: TeX allows \mag up to 32768, which a 16-bit value would turn negative.
	double m = MagnificationFactor(mag) * MagnificationFactor(usermag);

	c->cv_mag = m;
	c->cv_dpi = dpi;
	c->cv_topix = ((dpi / static_cast<double>(den)) * (num / 254000.0)) * m;
	c->cv_frompix = ((den / static_cast<double>(dpi)) * (254000.0 / num)) * (1.0 / m);
}

int32_t SaturateInt32(double v)
{
	if (std::isnan(v))
		return 0;
	// Both bounds are exact doubles; everything strictly between truncates into range.
	if (v >= 2147483647.0)
		return INT32_MAX;
	if (v <= -2147483648.0)
		return INT32_MIN;
	return static_cast<int32_t>(v);
}

int32_t RoundInt32(double v)
{
	return SaturateInt32(v >= 0 ? v + 0.5 : v - 0.5);
}

int32_t CeilInt32(double v)
{
	int32_t n = SaturateInt32(v);
	return n < v && n < INT32_MAX ? n + 1 : n;
}

namespace {

thread_local const Conversion *ThreadConversion;

} // namespace

const Conversion *ActiveConversion()
{
	return ThreadConversion != nullptr ? ThreadConversion : &DVIConv;
}

const Conversion *SetActiveConversion(const Conversion *cv)
{
	const Conversion *old = ThreadConversion;
	ThreadConversion = cv;
	return old;
}
