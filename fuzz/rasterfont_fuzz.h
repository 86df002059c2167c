// The body of the raster font fuzz targets (fuzz_pk, fuzz_pxl, fuzz_rst): the input is loaded
// as a font file of one type, then every glyph is fetched and its raster built and turned to
// each rotation, dropped with FreeRaster and built once more from the data kept in memory.
//
// Input: mode[1] file[...]; mode bit 0 set: the font is asked for with metrics only.
// A fatal report (status 1) is a normal end for a damaged file: the error trap throws, the font
// is freed and the next input runs. A crash, abort, hang or sanitizer report is the bug.
#ifndef DVIFUZZ_RASTERFONT_FUZZ_H
#define DVIFUZZ_RASTERFONT_FUZZ_H

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "fuzz_support.h"

namespace rasterfuzz {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

// Rasters above this many bytes are skipped: a few header bytes can ask for gigabytes, which
// the library would try to allocate (and report when it cannot), but which only slows fuzzing.
constexpr uint64_t kMaxRaster = 1 << 20;

// rasterise builds the rasters of the whole run (four codes) of c, so every glyph of it must be
// small; GetGlyph of c has just filled their metrics.
inline bool RunIsSmall(Font *f, int c)
{
	int start = c & ~3, end = start + 4;
	for (int k = start < f->fnt_lowch ? f->fnt_lowch : start; k < end && k < f->fnt_endch; k++) {
		Glyph *g = f->fnt_glyphs[k - f->fnt_lowch];
		if (g != nullptr && g->gly_width > 0 && g->gly_height > 0 &&
			(uint64_t(g->gly_width) + 7) / 8 * uint64_t(g->gly_height) > kMaxRaster)
			return false;
	}
	return true;
}

inline int Run(FontType *type, const char *name, const uint8_t *data, size_t size)
{
	static bool once = [name] {
		ProgramName = name;
		InstallErrorTrap(Trap);
		return true;
	}();
	(void)once;
	if (size < 1)
		return 0;
	const int mode = data[0];
	data++;
	size--;
	int fd = fuzzsupport::MemoryFile(name, data, size);
	if (fd < 0)
		return 0;
	auto *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_flags = (mode & 1) ? 0 : FNT_RASTERS;
	f->fnt_type = type;
	f->fnt_path = SaveString(name);
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = f->fnt_designsize = 10 << 16;
	f->fnt_scaled = 1000;
	int16_t loaded = -1;
	try {
		loaded = type->ft_load(f, fd);
	} catch (const Fatal &) {
		// The load owned the descriptor; a fatal report inside it may leave it open.
		if (fcntl(fd, F_GETFD) != -1)
			close(fd);
		if (f->fnt_details)
			type->ft_release(f);
		free(f->fnt_glyphs);
	}
	if (loaded != 0) {
		free(f->fnt_path);
		free(f->fnt_name);
		free(f);
		return 0;
	}
	try {
		for (int c = f->fnt_lowch; c < f->fnt_endch; c++) {
			Glyph *g = GetGlyph(f, c);
			if (g == nullptr || !(f->fnt_flags & FNT_RASTERS) || g->gly_width <= 0 ||
				g->gly_height <= 0 || !RunIsSmall(f, c))
				continue;
			for (int r : {0, 1, 2, 3})
				GetRaster(g, f, r);
			FreeRaster(g);
			GetRaster(g, f, mode >> 1 & 3);
		}
	} catch (const Fatal &) {
	}
	FreeFont(f);
	return 0;
}

} // namespace rasterfuzz

#endif
