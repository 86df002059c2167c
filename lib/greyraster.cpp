// Dispatch of grey-level rasters to the font types that register a grey rasteriser.
#include "dvisupport/greyraster.h"

#include <cerrno>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

namespace {

// Only the outline type registers today; a fixed table keeps this free of allocation.
constexpr int MAX_GREY_TYPES = 8;

// A table slot is free when its type is null, so an entry's function counts only while the type is
// set. Zero-initialised static storage starts the table with every slot free.
struct GreyEntry {
	FontType *type;
	FontGreyFn fn;
};

GreyEntry GreyTypes[MAX_GREY_TYPES];

FontGreyFn GreyFnOf(const FontType *t)
{
	// Clearing an entry can leave a hole in the middle, so the scan covers the whole table. The
	// null test keeps a null type from matching a free slot.
	for (const GreyEntry &e : GreyTypes)
		if (e.type == t && t != nullptr)
			return e.fn;
	return nullptr;
}

} // namespace

void SetGreyRasteriser(FontType *t, FontGreyFn fn)
{
	// An existing entry is updated in place before a free slot is sought, so a type never takes
	// two slots.
	for (GreyEntry &e : GreyTypes)
		if (e.type == t) {
			e.fn = fn;
			if (fn == nullptr)
				e.type = nullptr;
			return;
		}
	if (fn == nullptr)
		return;
	for (GreyEntry &e : GreyTypes)
		if (e.type == nullptr) {
			e.type = t;
			e.fn = fn;
			return;
		}
	Panic("SetGreyRasteriser(%s): table full", t->ft_name);
}

int HasGreyRasters(const Font *f)
{
	return f != nullptr && GreyFnOf(f->fnt_type) != nullptr;
}

const GreyRaster *GetGreyRaster(Glyph *g, Font *f, int rotation)
{
	if ((f->fnt_flags & FNT_RASTERS) == 0)
		Panic("GetGreyRaster(%s)", f->fnt_path);
	if (rotation < 0 || rotation > 3) {
		ReportError(1, 0, "bad rotation value %d", rotation);
		return nullptr;
	}
	FontGreyFn fn = GreyFnOf(f->fnt_type);
	if (fn == nullptr || g == nullptr || (g->gly_flags & GLY_EXISTS) == 0)
		return nullptr;
	const GreyRaster *gr = fn(f, g, rotation);
	// A raster without pixels or area comes back as null, so callers have one case to test.
	if (gr == nullptr || gr->gr_pixels == nullptr || gr->gr_width <= 0 || gr->gr_height <= 0)
		return nullptr;
	return gr;
}

const GreyRaster *GetGreyRasterShared(Glyph *g, Font *f, int rotation)
{
	// Held through a fatal report too: the unwinding of CaptureErrors gives it back.
	struct Hold {
		Font *h_font;
		~Hold() { UnlockFont(h_font); }
	} hold{f};
	LockFont(f);
	return GetGreyRaster(g, f, rotation);
}
