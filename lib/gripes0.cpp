// The standard diagnostics for damaged or foreign DVI files and for exhausted memory.
#include "dvisupport/gripes0.h"

#include <cstdlib>

#include "dvisupport/error.h"

const char *InputName;

namespace {

const char DviFile[] = "DVI file";

// The second line of every DVI-file diagnostic; ends the program.
[[noreturn]] void AreYouSure()
{
	FatalError(0, "(are you sure %s is a %s?)", DiagInputName(), DviFile);
}

} // namespace

const char *DiagInputName()
{
	return InputName != nullptr ? InputName : "the input";
}

void DiagOutOfMemory(int nbytes, const char *what)
{
	FatalError(-1, "ran out of memory allocating %d bytes for %s", nbytes, what);
}

void DiagUndefinedFont(int32_t fontnum)
{
	ReportError(
		0, 0, "%s wants font %ld, which it never defined", DviFile, static_cast<long>(fontnum));
	AreYouSure();
}

void DiagFontRedefined(int32_t fontnum)
{
	ReportError(0, 0, "%s redefines font %ld", DviFile, static_cast<long>(fontnum));
	AreYouSure();
}

void DiagUnexpectedEOF()
{
	DiagUnexpected("end of file");
}

void DiagUnexpected(const char *what)
{
	ReportError(0, 0, "unexpected %s in %s", what, DviFile);
	AreYouSure();
}

void DiagMissing(const char *what)
{
	ReportError(0, 0, "missing %s in %s", what, DviFile);
	AreYouSure();
}

void DiagNoPostamble()
{
	ReportError(0, 0, "cannot find postamble");
	AreYouSure();
}

void DiagMismatched(const char *what)
{
	ReportError(0, 0, "mismatched %s in %s", what, DviFile);
	AreYouSure();
}

void DiagUndefinedOpcode(int opcode)
{
	ReportError(0, 0, "undefined DVI opcode %d", opcode);
	AreYouSure();
}

void DiagBadFontSize(int32_t fontnum, int32_t scaled, int32_t design)
{
	ReportError(0, 0, "bad size for font %ld in %s (scaled %ld, design %ld)",
		static_cast<long>(fontnum), DviFile, static_cast<long>(scaled), static_cast<long>(design));
	AreYouSure();
}

void DiagBadUnits(const char *what, int32_t num, int32_t den, int32_t mag)
{
	FatalError(0, "Bad %s, num = %ld, den = %ld, mag = %ld", what, static_cast<long>(num),
		static_cast<long>(den), static_cast<long>(mag));
}
