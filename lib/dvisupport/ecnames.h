// The names of the EC and TC fonts (the European Computer Modern fonts in the T1 and TS1
// encodings: ecrm1000, ecti1200, tcrm1000, ...) and the Latin Modern fonts with the same layout
// (ec-lmr10, ec-lmri12, ts1-lmr10, ...), so that a document that names the EC fonts can be drawn
// with Latin Modern where the EC fonts themselves are not installed.
//
// An EC or TC name is the prefix "ec" or "tc", two letters for the family and shape, and the
// size in hundredths of a point in four digits (ecrm1095: roman at 10.95 points); ecssdc10 is
// the one name without that form. Latin Modern has each family at a few design sizes; the
// candidates are given nearest first (ties to the smaller size).
#ifndef DVISUPPORT_ECNAMES_H
#define DVISUPPORT_ECNAMES_H

#include <cstddef>

#pragma GCC visibility push(default)

// Most Latin Modern design sizes of one family.
constexpr int EC_MAX_CANDIDATES = 8;

// Fills names[0..n) with the Latin Modern names for the EC or TC font name, nearest design size
// first, and returns n: 0 when name is no EC or TC name that Latin Modern covers, else at most
// max (and at most EC_MAX_CANDIDATES).
int LatinModernNames(const char *name, char names[][32], int max);

#pragma GCC visibility pop

#endif
