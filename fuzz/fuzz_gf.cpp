// The GF reader on arbitrary bytes: load, then every glyph of the font, its raster in every
// rotation, and a redraw after FreeRaster. The input is the whole GF file, handed to gf_load
// through an in-memory descriptor. Fatal reports (a damaged character, a failed rotation) throw
// out of the error trap; a panic, crash, hang or sanitizer report is a bug.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gffont.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

// Rotation turns pixel by pixel; beyond this size a glyph is only fetched unturned, which
// keeps one input's work to milliseconds.
constexpr int64_t MAX_TURNED_PIXELS = int64_t(1) << 20;

volatile uint64_t Sink;

void Touch(const Glyph *g)
{
	if (g->gly_raster == nullptr)
		return;
	int64_t n = (int64_t(g->gly_width) + 7) / 8 * g->gly_height;
	uint64_t s = 0;
	for (int64_t i = 0; i < n; i++)
		s += static_cast<unsigned char>(g->gly_raster[i]);
	Sink = Sink + s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = false;
	if (!ready) {
		ProgramName = "fuzz_gf";
		InstallErrorTrap(Trap);
		ready = true;
	}
	int fd = fuzzsupport::MemoryFile("fuzz_gf", data, size);
	if (fd < 0)
		return 0;

	Font *f = static_cast<Font *>(std::calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = &gf_fonttype;
	f->fnt_path = SaveString("fuzz.gf");
	f->fnt_name = SaveString("fuzz");
	f->fnt_scaledsize = f->fnt_designsize = 10 << 16;
	f->fnt_scaled = 1000;
	if (gf_load(f, fd) != 0) {
		std::free(f->fnt_path);
		std::free(f->fnt_name);
		std::free(f);
		return 0;
	}
	try {
		for (int code = f->fnt_lowch; code < f->fnt_endch; code++) {
			Glyph *g = GetGlyph(f, code);
			if (g == nullptr || !(g->gly_flags & GLY_EXISTS))
				continue;
			bool small = int64_t(g->gly_width) * g->gly_height <= MAX_TURNED_PIXELS;
			for (int rot : {0, 1, 2, 3, 0}) {
				if (rot != 0 && !small)
					continue;
				GetRaster(g, f, rot);
				Touch(g);
			}
			FreeRaster(g);
			GetRaster(g, f, small ? 2 : 0); // drawn again from the data in memory
			Touch(g);
		}
	} catch (const Fatal &) {
	}
	FreeFont(f);
	return 0;
}
