// Font diagnostics.
#include "dvisupport/gripes1.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dvisupport/conv.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"

namespace {

// The magnification shown as " scaled N": N = 1000 * scaled / design, rounded. Saturated to
// 32 bits so that a design size of 0 or an absurd ratio still prints a number.
long ScaleNumber(int32_t scaledsize, int32_t designsize)
{
	// + 0.5 then truncation, as fnt_scaled is computed (not RoundInt32: a negative ratio
	// truncates toward zero the same way).
	return SaturateInt32(static_cast<double>(scaledsize) / designsize * 1000.0 + 0.5);
}

} // namespace

namespace {

void NoFontLines(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char *example, bool fatal)
{
	int saved = errno;
	char scale[32] = "";
	if (scaledsize != designsize)
		std::snprintf(scale, sizeof scale, " scaled %ld", ScaleNumber(scaledsize, designsize));

	// A file was found but its type could not load it: the reason names the file.
	const char *reason = FontLoadReason();
	if (reason[0] != '\0' && (saved == FONT_NOT_FORMAT || saved == FONT_DAMAGED)) {
		ReportError(0, 0, "no font for %s%s: %s", name != nullptr ? name : "", scale, reason);
		return;
	}
	// The system's text for ENXIO would say nothing true about fonts.
	if (saved == FONT_NOTHING_TRIED)
		ReportError(0, 0, "no font for %s%s: no configured place to look for it",
			name != nullptr ? name : "", scale);
	else
		ReportError(0, saved, "no font for %s%s", name != nullptr ? name : "", scale);
	if (example != nullptr) {
		ReportError(0, 0, "(wanted, e.g., \"%s\")", example);
		return;
	}
	// Under CaptureErrors a missing font is the loader's business (a document counts it), not
	// the end of the run.
	int status = fatal && !ErrorsCaptured() ? 1 : 0;
	if (engine != nullptr)
		ReportError(status, 0, "(there are no fonts for the %s engine!)", engine);
	else
		ReportError(status, 0, "(I cannot find any fonts!)");
}

} // namespace

void DiagNoFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char *example)
{
	NoFontLines(name, scaledsize, designsize, engine, example, true);
}

void DiagNoFontWarning(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char *example)
{
	NoFontLines(name, scaledsize, designsize, engine, example, false);
}

void DiagChecksumMismatch(const char *path, int32_t dvisum, int32_t fontsum)
{
	// The checksums are 32-bit words: show their bit patterns, not sign-extended longs.
	ReportError(0, 0,
		"WARNING: TeX and I have different checksums for font\n\t\"%s\"\n\t"
		"Please notify your TeX maintainer\n\t(TFM checksum = 0%lo, my checksum = 0%lo)",
		path != nullptr ? path : "", static_cast<unsigned long>(static_cast<uint32_t>(dvisum)),
		static_cast<unsigned long>(static_cast<uint32_t>(fontsum)));
}

void DiagMissingFonts(int n)
{
	FatalError(
		0, "%d missing font%s prevent%s output (sorry)", n, n > 1 ? "s" : "", n == 1 ? "s" : "");
}

void DiagNoCharacter(int32_t code, Font *font)
{
	if (font == nullptr || font->fnt_path == nullptr) {
		ReportError(0, 0, "bad %s: char without setfont", "DVI file");
		ReportError(1, 0, "(try checking %s with dvitype)", DiagInputName());
		return;
	}
	ReportError(0, 0, "there is no character %ld in %s!", static_cast<long>(code), font->fnt_path);
}
