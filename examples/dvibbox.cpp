// dvibbox: the ink bounding box of every page's characters and rules, in pixels from the
// paper's top left corner (the DVI origin one inch right and down), as dvirender draws them.
// A complete driver on the library's page interpreter.
//     usage: dvibbox [-d dpi] file.dvi
// Fonts: those InitFonts(nullptr) finds ($TEXFONTDESC, else the configuration installed with the
// library). Glyph files give the ink of the characters; where the configuration has only a
// font's TFM file (no outline fonts are registered here), its characters' boxes stand for their
// ink; a font found nowhere is named and its characters left out.
#include <dvisupport/dvisupport.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct Box {
	long long x0, y0, x1, y1, page;
}; // ink pixels [x0, x1] x [y0, y1]

// Adds w x h pixels with the top left one at (x, y).
static void Ink(void *user, long long x, long long y, long long w, long long h)
{
	Box *b = static_cast<Box *>(user);
	b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
	b->x1 = std::max(b->x1, x + w - 1), b->y1 = std::max(b->y1, y + h - 1);
}
static int Begin(void *user, const int32_t *, int64_t position)
{
	*static_cast<Box *>(user) = {LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN, position};
	return 1;
}
// The glyph's reference pixel (gly_xorigin, gly_yorigin) lies just above and right of (hh, vv).
static void Char(void *user, Font *f, Glyph *g, int32_t, int, int32_t hh, int32_t vv)
{
	if (g != nullptr && !(f->fnt_flags & FNT_RASTERS)) { // metrics only: the character's box
		if (g->gly_width > 0 && g->gly_height > 0)
			Ink(user, 0LL + hh - g->gly_xorigin, 0LL + vv - 1 - g->gly_yorigin, g->gly_width,
				g->gly_height);
		return;
	}
	auto *ras = g ? reinterpret_cast<const unsigned char *>(GetRaster(g, f, 0)) : nullptr;
	for (int32_t r = 0; ras != nullptr && r < g->gly_height; r++)
		for (int32_t c = 0; c < g->gly_width; c++)
			if (ras[size_t(r) * size_t((g->gly_width + 7) / 8) + size_t(c / 8)] & (0x80 >> (c % 8)))
				Ink(user, 0LL + hh - g->gly_xorigin + c, 0LL + vv - 1 - g->gly_yorigin + r, 1, 1);
}
// A rule stands on (hh, vv): the pixels [hh, hh + width) x [vv - height, vv).
static void Rule(void *user, int32_t hh, int32_t vv, int32_t width, int32_t height, int)
{
	if (width > 0 && height > 0)
		Ink(user, hh, 0LL + vv - height, width, height);
}
static void End(void *user)
{
	const Box *b = static_cast<Box *>(user);
	if (b->x0 > b->x1)
		std::printf("page %lld: no ink\n", b->page);
	else
		std::printf("page %lld: %lld %lld %lld %lld\n", b->page, b->x0, b->y0, b->x1, b->y1);
}
// Fonts with rasters from the configured files, else their metrics (also each local font of a
// virtual font: the character hook looks at the flags of the font it is given); one found
// nowhere is named and stands in with no characters.
static Font *Load(const char *name, int32_t scaled, int32_t design)
{
	const char *tried = nullptr;
	Font *f = FetchFontOrMetrics(name, scaled, design, nullptr, &tried);
	if (f == nullptr) {
		DiagNoFontWarning(name, scaled, design, nullptr, tried);
		f = NameOnlyFont(name, scaled, design);
	}
	return f;
}

int main(int argc, char **argv)
{
	ProgramName = "dvibbox";
	bool d = argc == 4 && std::strcmp(argv[1], "-d") == 0;
	int dpi = d ? std::atoi(argv[2]) : 300;
	if ((argc != 2 && !d) || dpi <= 0 || dpi > 30000)
		ReportError(1, 0, "usage: dvibbox [-d dpi] file.dvi");
	FILE *in = std::fopen(InputName = argv[argc - 1], "rb");
	if (in == nullptr)
		ReportError(1, -1, "cannot read %s", InputName);
	DVIMaxDrift = 2; // as dvirender draws
	OpenDVIState(in, Load, dpi, 0, 0);
	static const DVIHooks hooks = {Begin, Char, Rule, nullptr, nullptr, End};
	Box box;
	RunDVIPages(&hooks, &box);
	CloseDVIState();
	return 0;
}
