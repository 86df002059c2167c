// Fuzz target: a TFM file read as widths only and in full, then loaded as a box font and every
// glyph fetched (widths scaled), rasterised and turned.
//
// Input: mode[1] z[4] tfm[...]
//   mode bit 0: widths only (tfm type) instead of boxes; bits 1-2: the rotation asked for.
//   z: the font's scaled size, any 32-bit value (also outside TeX's range).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/tfm.h"
#include "dvisupport/tfmfont.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

void ReadBoth(const uint8_t *data, size_t size)
{
	for (int widthsonly = 0; widthsonly < 2; widthsonly++) {
		FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
		if (f == nullptr)
			return;
		TfmData td;
		if (ReadTfm(f, &td, widthsonly) == 0) {
			// Every index of an existing character must be inside its table.
			for (int32_t i = 0; i <= td.tf_ec - td.tf_bc; i++) {
				const TfmCharInfo &ci = td.tf_charinfo[i];
				if (ci.ci_width == 0)
					continue;
				volatile uint32_t sink = static_cast<uint32_t>(td.tf_width[ci.ci_width]);
				if (!widthsonly)
					sink = static_cast<uint32_t>(td.tf_height[ci.ci_heightdepth >> 4]) +
						static_cast<uint32_t>(td.tf_depth[ci.ci_heightdepth & 15]);
				(void)sink;
			}
			FreeTfmData(&td);
		}
		std::fclose(f);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool once = [] {
		ProgramName = "fuzz_tfm";
		InstallErrorTrap(Trap);
		return true;
	}();
	(void)once;
	if (size < 5)
		return 0;
	int mode = data[0];
	int32_t z = static_cast<int32_t>(
		static_cast<uint32_t>(data[1]) << 24 | data[2] << 16 | data[3] << 8 | data[4]);
	data += 5;
	size -= 5;
	ReadBoth(data, size);

	int fd = fuzzsupport::MemoryFile("fuzz_tfm", data, size);
	if (fd < 0)
		return 0;
	// At most 2048 pixels a side: a width of 16 design sizes at z < 2^31 is below 2^31 units.
	DVIConv.cv_topix = 1.0 / (1 << 20);
	static char path[] = "fuzz.tfm", name[] = "fuzz";
	auto *f = static_cast<Font *>(std::calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = (mode & 1) ? &tfm_fonttype : &box_fonttype;
	f->fnt_path = SaveString(path);
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = f->fnt_designsize = z;
	f->fnt_scaled = 1000;
	if (f->fnt_type->ft_load(f, fd) != 0) {
		std::free(f->fnt_path);
		std::free(f->fnt_name);
		std::free(f);
		return 0;
	}
	try {
		for (int c = f->fnt_lowch; c < f->fnt_endch; c++) {
			Glyph *g = GetGlyph(f, c);
			if (g != nullptr && GetRaster(g, f, mode >> 1 & 3) != nullptr)
				FreeRaster(g);
		}
	} catch (const Fatal &) {
	}
	FreeFont(f);
	return 0;
}
