// The factor of a magnification given in thousandths.
#ifndef DVISUPPORT_MAGFACTOR_H
#define DVISUPPORT_MAGFACTOR_H

#pragma GCC visibility push(default)

// The factor of magnification m (thousandths, as DVI files give it): m / 1000, except for the
// \magstep values that are not exact thousandths (1095, 1315, 2074, 2488, 2986), which give the
// true power of 1.2 (sqrt(1.2) for 1095).
double MagnificationFactor(int m);

#pragma GCC visibility pop

#endif
