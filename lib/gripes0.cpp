// The standard diagnostics for damaged or foreign DVI files and for exhausted memory.
#include "dvisupport/gripes0.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "dvisupport/error.h"
#include "interp.h"

// Words the fatal messages for bad DVI input and exhausted memory. A DVI diagnostic first reports
// the specific fault, then ends through AreYouSure, which names the input and doubts that it is a
// DVI file. Exhausted memory and bad units go straight to FatalError with a single message.
// InputName is the shared state: it has to be set before a diagnostic is raised for the message to
// carry the real name.
const char *InputName;

namespace {

thread_local const char *ThreadInputName; // the document of this thread's call

} // namespace

const char *SetThreadInputName(const char *name)
{
	const char *old = ThreadInputName;
	ThreadInputName = name;
	return old;
}

namespace {

const char DviFile[] = "DVI file";

// The second line of every DVI-file diagnostic; ends the program.
[[noreturn]] void AreYouSure()
{
	FatalError(0, "(are you sure %s is a %s?)", DiagInputName(), DviFile);
}

// The problem line, then the follow-up that ends the program. While errors are captured
// (CaptureErrors) the problem line itself is the failure: it says what is wrong, the follow-up
// does not.
[[noreturn]] __attribute__((format(printf, 1, 2))) void DviProblem(const char *format, ...)
{
	char text[768];
	va_list ap;
	va_start(ap, format);
	vsnprintf(text, sizeof text, format, ap);
	va_end(ap);
	if (ErrorsCaptured())
		FatalError(0, "%s", text);
	ReportError(0, 0, "%s", text);
	AreYouSure();
}

} // namespace

const char *DiagInputName()
{
	if (ThreadInputName != nullptr)
		return ThreadInputName;
	return InputName != nullptr ? InputName : "the input";
}

void DiagOutOfMemory(int nbytes, const char *what)
{
	FatalError(-1, "ran out of memory allocating %d bytes for %s", nbytes, what);
}

void DiagUndefinedFont(int32_t fontnum)
{
	DviProblem("%s wants font %ld, which it never defined", DviFile, static_cast<long>(fontnum));
}

void DiagFontRedefined(int32_t fontnum)
{
	DviProblem("%s redefines font %ld", DviFile, static_cast<long>(fontnum));
}

void DiagUnexpectedEOF()
{
	DiagUnexpected("end of file");
}

void DiagUnexpected(const char *what)
{
	DviProblem("unexpected %s in %s", what, DviFile);
}

void DiagMissing(const char *what)
{
	DviProblem("missing %s in %s", what, DviFile);
}

void DiagNoPostamble()
{
	DviProblem("cannot find postamble");
}

void DiagMismatched(const char *what)
{
	DviProblem("mismatched %s in %s", what, DviFile);
}

void DiagUndefinedOpcode(int opcode)
{
	DviProblem("undefined DVI opcode %d", opcode);
}

void DiagBadFontSize(int32_t fontnum, int32_t scaled, int32_t design)
{
	DviProblem("bad size for font %ld in %s (scaled %ld, design %ld)", static_cast<long>(fontnum),
		DviFile, static_cast<long>(scaled), static_cast<long>(design));
}

void DiagBadUnits(const char *what, int32_t num, int32_t den, int32_t mag)
{
	FatalError(0, "Bad %s, num = %ld, den = %ld, mag = %ld", what, static_cast<long>(num),
		static_cast<long>(den), static_cast<long>(mag));
}
