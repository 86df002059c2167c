// Ready-made messages about fonts, in the style of the DVI diagnostics (gripes0.h).
#ifndef DVISUPPORT_GRIPES1_H
#define DVISUPPORT_GRIPES1_H

#include <cstdint>

#include "font_subr.h"

#pragma GCC visibility push(default)

// After a lookup whose file was found but failed to load with a reason (FontLoadReason):
// "no font for NAME[ scaled N]: REASON", and return. Otherwise:
// "no font for NAME[ scaled N]" (+ the system error text as it was on entry, or
// ": no configured place to look for it" when it is FONT_NOTHING_TRIED), then
// "(wanted, e.g., "EXAMPLE")" and return when an example path is given; otherwise
// "(there are no fonts for the ENGINE engine!)" or "(I cannot find any fonts!)" and the
// program ends with status 1.
void DiagNoFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char *example);

// The same lines as warnings only: the program goes on (MetricOnlyFont, loaders that stand in
// for a missing font).
void DiagNoFontWarning(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char *example);

// The four-line warning that the DVI file's and the font file's checksums differ (both shown
// in octal). Returns.
void DiagChecksumMismatch(const char *path, int32_t dvisum, int32_t fontsum);

// "N missing font(s) prevent(s) output (sorry)"; status 1, does not return.
[[noreturn]] void DiagMissingFonts(int n);

// "there is no character CODE in PATH!" (a warning), or, for a font without a path (a
// character set before any font was selected), a two-line DVI diagnostic that ends the program.
void DiagNoCharacter(int32_t code, Font *font);

#pragma GCC visibility pop

#endif
