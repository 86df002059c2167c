// The factor of a magnification given in thousandths.
#ifndef DVISUPPORT_MAGFACTOR_H
#define DVISUPPORT_MAGFACTOR_H

#pragma GCC visibility push(default)

double MagnificationFactor(int m);

#pragma GCC visibility pop

#endif
