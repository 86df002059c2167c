// Magnification factors. TeX's \magstep values are powers of 1.2 rounded to thousandths; the
// five below are not exact thousandths, so the true power is taken from the table.
#include "dvisupport/magfactor.h"

namespace {
struct MagEntry {
	int me_mag;
	double me_factor;
};

constexpr MagEntry MagTable[] = {
	{1095, 1.095445}, // \magstephalf, sqrt(1.2)
	{1315, 1.314534}, // 1.2^1.5
	{2074, 2.0736},   // 1.2^4
	{2488, 2.48832},  // 1.2^5
	{2986, 2.985984}, // 1.2^6
};
} // namespace

double MagnificationFactor(int m)
{
	for (const MagEntry &e : MagTable)
		if (e.me_mag == m)
			return e.me_factor;
	return m / 1000.0;
}
