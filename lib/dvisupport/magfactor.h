// The factor of a magnification given in thousandths.
#ifndef DVISUPPORT_MAGFACTOR_H
#define DVISUPPORT_MAGFACTOR_H

double MagnificationFactor(int m);

#endif
