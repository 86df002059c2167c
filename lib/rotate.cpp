// Quarter turns of glyph rasters (rows top first, ceil(width / 8) bytes a row, leftmost pixel
// in the top bit).
#include "dvisupport/rotate.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

void RotateMetricsQuarter(Glyph *g)
{
	int32_t h = g->gly_height, w = g->gly_width, xo = g->gly_xorigin, yo = g->gly_yorigin;
	g->gly_yorigin = xo;
	// H - 1 - yorigin, wrapped rather than overflowing on absurd metrics
	g->gly_xorigin =
		static_cast<int32_t>(static_cast<uint32_t>(h) - 1u - static_cast<uint32_t>(yo));
	g->gly_height = w;
	g->gly_width = h;
}

void RotateQuarter(Glyph *g)
{
	int32_t h = g->gly_height, w = g->gly_width;
	if (h <= 0 || w <= 0)
		Panic("RotateQuarter %ldx%ld", static_cast<long>(w), static_cast<long>(h));
	size_t oldbpr = (static_cast<size_t>(w) + 7) / 8;
	size_t newbpr = (static_cast<size_t>(h) + 7) / 8;
	size_t size;
	// The turned size is checked anew: with other row padding it can be up to eight times the
	// old one. Rasters are bounded by what 32-bit sizes can describe.
	if (__builtin_mul_overflow(newbpr, static_cast<size_t>(w), &size) || size > INT32_MAX) {
		ReportError(1, ENOMEM, "out of memory");
		return;
	}
	auto *nr = static_cast<unsigned char *>(std::calloc(size, 1));
	if (nr == nullptr) {
		ReportError(1, -1, "out of memory");
		return;
	}
	const auto *old = reinterpret_cast<const unsigned char *>(g->gly_raster);
	for (int32_t y = 0; y < h; y++) {
		const unsigned char *row = old + static_cast<size_t>(y) * oldbpr;
		// old (y, x) goes to new (x, h - 1 - y): one fixed bit of each new row
		size_t col = static_cast<size_t>(h - 1 - y);
		unsigned char bit = static_cast<unsigned char>(0x80 >> (col & 7));
		unsigned char *dst = nr + col / 8;
		for (size_t bx = 0; bx < oldbpr; bx++) {
			unsigned b = row[bx];
			if (b == 0)
				continue;
			for (int i = 0; i < 8; i++)
				if (b & (0x80u >> i)) {
					size_t x = bx * 8 + static_cast<size_t>(i);
					if (x < static_cast<size_t>(w))
						dst[x * newbpr] |= bit;
				}
		}
	}
	std::free(g->gly_raster);
	g->gly_raster = reinterpret_cast<char *>(nr);
	RotateMetricsQuarter(g);
}

void ApplyRotation(Glyph *g, int rotation)
{
	if (rotation < 0 || rotation > 3) {
		ReportError(1, 0, "bad rotation value %d", rotation);
		return;
	}
	if (g->gly_raster == nullptr) {
		g->gly_rotation = static_cast<int16_t>(rotation);
		return;
	}
	while (g->gly_rotation != rotation) {
		RotateQuarter(g);
		g->gly_rotation = static_cast<int16_t>((g->gly_rotation + 3) & 3);
	}
}
