// Ready-made messages for failures that every DVI-reading program meets. The DVI-file ones
// print two lines: the problem (a warning, status 0), then
//     (are you sure NAME is a DVI file?)
// with status 1, so a damaged DVI file always gives exactly these two lines and exit status 1.
// All fatal diagnostics end the program (an error trap that throws is the only way out).
#ifndef DVISUPPORT_GRIPES0_H
#define DVISUPPORT_GRIPES0_H

#include <cstdint>

#pragma GCC visibility push(default)

// The DVI input's name as it should be shown (e.g. "`stdin'"), or null for "the input".
extern const char *InputName;

// InputName, or "the input" when it is null.
const char *DiagInputName();

// "ran out of memory allocating NBYTES bytes for WHAT" + system error text; status 1.
[[noreturn]] void DiagOutOfMemory(int nbytes, const char *what);
[[noreturn]] void DiagUndefinedFont(
	int32_t fontnum); // "DVI file wants font N, which it never defined"
[[noreturn]] void DiagFontRedefined(int32_t fontnum); // "DVI file redefines font N"
[[noreturn]] void DiagUnexpectedEOF();                // "unexpected end of file in DVI file"
[[noreturn]] void DiagUnexpected(const char *what);   // "unexpected WHAT in DVI file"
[[noreturn]] void DiagMissing(const char *what);      // "missing WHAT in DVI file"
[[noreturn]] void DiagNoPostamble();                  // "cannot find postamble"
[[noreturn]] void DiagMismatched(const char *what);   // "mismatched WHAT in DVI file"
[[noreturn]] void DiagUndefinedOpcode(int opcode);    // "undefined DVI opcode N"
// "bad size for font N in DVI file (scaled S, design D)": a size that is not positive.
[[noreturn]] void DiagBadFontSize(int32_t fontnum, int32_t scaled, int32_t design);

// A preamble or postamble (what) whose num, den or mag is not positive, in the one-line form
// "Bad WHAT, num = N, den = D, mag = M" (status 1) that pagecull gives for its preamble.
[[noreturn]] void DiagBadUnits(const char *what, int32_t num, int32_t den, int32_t mag);

#pragma GCC visibility pop

#endif
