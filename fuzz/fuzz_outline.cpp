// Fuzz target: the outline font type's load of a damaged font file, then every glyph through
// GetGlyph, GetRaster (upright and turned) and GetGreyRaster, once with the font's own encoding
// and once through a map line with an encoding and a slant. A failed load is a normal outcome;
// a crash, hang or sanitizer report is the bug.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/fontmap.h"
#include "dvisupport/greyraster.h"
#include "dvisupport/outlinefont.h"
#include "fuzz_support.h"

namespace {

std::string EncPath;

void Setup()
{
	InstallErrorTrap(fuzzsupport::Trap);
	RegisterOutlineFonts();
	// 10 points at 300 dpi: glyphs of some 40 pixels an em.
	DVIConv.cv_dpi = 300;
	DVIConv.cv_mag = 1;
	DVIConv.cv_topix = 300 / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1 / DVIConv.cv_topix;
	char name[512];
	int fd = CreateTempFile(name);
	if (fd < 0)
		abort();
	const char enc[] = "/e [ /space /A /nosuch /o /l /.notdef /B ] def\n";
	if (write(fd, enc, sizeof enc - 1) != static_cast<ssize_t>(sizeof enc - 1))
		abort();
	close(fd);
	EncPath = name;
}

void Run(const uint8_t *data, size_t size, const FontMapping *mapping)
{
	int fd = fuzzsupport::MemoryFile("outline", data, size);
	if (fd < 0)
		return;
	auto *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = &outline_fonttype;
	f->fnt_path = SaveString("fuzz.pfb");
	f->fnt_name = SaveString("fuzz10");
	f->fnt_scaledsize = f->fnt_designsize = 10 * 65536;
	f->fnt_scaled = 1000;
	SetCurrentFontMapping(mapping);
	int16_t r = outline_fonttype.ft_load(f, fd);
	SetCurrentFontMapping(nullptr);
	if (r != 0) {
		free(f->fnt_glyphs);
		free(f->fnt_path);
		free(f->fnt_name);
		free(f);
		return;
	}
	for (int c = f->fnt_lowch; c < f->fnt_endch; c++) {
		Glyph *g = GetGlyph(f, c);
		if (g == nullptr || (g->gly_flags & GLY_EXISTS) == 0)
			continue;
		GetRaster(g, f, 0);
		GetGreyRaster(g, f, 3);
		GetRaster(g, f, 1);
		GetGreyRaster(g, f, 0);
	}
	FreeFont(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (Setup(), true);
	(void)ready;
	try {
		Run(data, size, nullptr);
		FontMapEntry e{"fuzz10", "Fuzz", "fuzz.pfb", "e.enc", 0.3, 0.8};
		FontMapping m{&e, EncPath.c_str(), nullptr};
		Run(data, size, &m);
	} catch (const fuzzsupport::Fatal &) {
	}
	return 0;
}
