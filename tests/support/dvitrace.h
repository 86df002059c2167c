// Test fonts and hook traces shared by the document tests: one trace format written through the
// reader state (OpenDVIState, RunDVIPages) and through documents (OpenDVIDocBytes,
// RunDVIDocPage), so that the two can be compared byte for byte.
#ifndef DVITEST_DVITRACE_H
#define DVITEST_DVITRACE_H

#include <cstdint>
#include <string>

#include "dvisupport/dvidoc.h"
#include "dvisupport/font_subr.h"

namespace dvitest {

// A font without a file: code c exists unless c % 7 == 3; its TFM width is (c % 13 + 1) / 16 of
// the design size, its raster (c % 5 + 1) pixels wide and (c % 4 + 1) high, its bits a pattern
// of the code; even codes carry a pixel escapement of (c % 13 + 1) pixels.
Font *BoxFont(const char *name, int32_t scaled, int32_t design);
Font *BoxDocFont(
	void *user, const char *name, int32_t scaled, int32_t design, const Conversion *cv);

// Every hook of every page, one line each; a failure ends the trace with "error: TEXT", TEXT the
// reason as one line (for the reader state: the problem line of a two-line DVI diagnostic). The
// character lines carry the raster's first byte (rotation 0) so that glyph data is compared too.
// dpi and drift as given; fonts from BoxFont.
std::string StateTrace(const std::string &dvi, int dpi, int drift);
// The same through a document and one run record; pages in order. error: lines carry the
// reason without the document's name and page prefix.
std::string DocTrace(const std::string &dvi, int dpi, int drift);
// The same with the caller's options (loader, resolution, drift).
std::string DocTraceWith(const std::string &dvi, const DVIDocOptions &opt);
// The same for a document opened already (which it closes).
std::string DocTraceOf(DVIDoc *doc);
// The same for pages first..last of a run's document.
std::string DocPagesTrace(DVIRun *run, int64_t first, int64_t last);

} // namespace dvitest

#endif
