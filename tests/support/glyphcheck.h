// Helpers shared by the raster font reader tests: a Font made by hand around a format's load
// (no configuration file needed), the expected-glyph files of tests/data/pk, rasters as
// '#'/'.' rows, quarter turns of such rows, and an error trap that turns fatal reports into
// exceptions so that damaged-file cases can run in the test process.
#ifndef DVITEST_GLYPHCHECK_H
#define DVITEST_GLYPHCHECK_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "childproc.h"
#include "pkwriter.h"

struct Font;
struct FontType;
struct Glyph;

namespace dvitest {

// A Font as the lookup hands it to a load, for path, with fnt_flags flags. Loads it with the
// type's load on a descriptor of path; returns the font, or null with *err = errno (the
// half-built font is freed).
Font *LoadFontFile(FontType *type, const std::string &path, uint16_t flags, int *err = nullptr);

// The same for bytes written to a file named name in dir.
Font *LoadFontBytes(FontType *type, const TempDir &dir, const std::string &bytes, uint16_t flags,
	int *err = nullptr, const std::string &name = "font");

// The raster of g (as it is held) as rows of '#' and '.'.
Rows RasterRows(const Glyph *g);

// rows turned one quarter clockwise: pixel (y, x) goes to (x, H - 1 - y).
Rows TurnClockwise(const Rows &rows);

// rows as a glyph holds them at rotation r (quarter turns counter-clockwise, 0..3).
Rows TurnedTo(const Rows &rows, int r);

// 64-bit FNV-1a of bytes.
uint64_t Fnv1a64(const void *data, size_t n);

struct ExpectedGlyph {
	int code = 0;
	int w = 0, h = 0, xorigin = 0, yorigin = 0, dx = 0, dy = 0, tfm1000 = 0;
	bool hashed = false;
	uint64_t fnv = 0; // when hashed
	Rows rows;        // otherwise
};

// The glyphs of an .expected.txt file, by code.
std::map<int, ExpectedGlyph> ReadExpected(const std::string &path);

// Every code of f against the expected glyphs through GetGlyph and GetRaster (gtest
// expectations): codes not listed have no glyph; listed ones have the size, origins,
// escapements (whole pixels) and TFM width (within FontForge's rounding) and the raster, in all
// four rotations and again after FreeRaster. f must have FNT_RASTERS.
void ExpectGlyphsMatch(Font *f, const std::map<int, ExpectedGlyph> &expected);

// Fatal reports throw this (status != 0); warnings are collected in Warnings().
struct FatalReport : std::runtime_error {
	int status;
	FatalReport(int s, const std::string &text) : std::runtime_error(text), status(s) {}
};

// Installs the throwing trap for the lifetime of the object and clears the warning log.
class TrapReports {
	public:
	TrapReports();
	~TrapReports();
	TrapReports(const TrapReports &) = delete;
	TrapReports &operator=(const TrapReports &) = delete;
	// Every text the trap saw so far (warnings and the fatal one), each ending in a newline.
	static std::string Texts();
};

} // namespace dvitest

#endif
