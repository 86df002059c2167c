// dvibbox: the ink bounding box of every page's characters and rules, in pixels from the
// paper's top left corner (the DVI origin one inch right and down), as dvirender draws them.
// A complete driver on the library's page interpreter.
//     usage: dvibbox [-d dpi] file.dvi      (fonts: $TEXFONTDESC, else /tex/fontdesc)
#include <dvisupport/dvisupport.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct Box { int64_t x0, y0, x1, y1, page; };   // ink pixels [x0, x1] x [y0, y1]

static void Ink(Box *b, int64_t x, int64_t y)
{
	b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
	b->x1 = std::max(b->x1, x), b->y1 = std::max(b->y1, y);
}
static int Begin(void *user, const int32_t *, int64_t position)
{
	*static_cast<Box *>(user) = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, position};
	return 1;
}
// A glyph's reference point is the lower left corner of pixel (gly_xorigin, gly_yorigin).
static void Char(void *user, Font *f, Glyph *g, int32_t, int, int32_t hh, int32_t vv)
{
	auto *ras = g ? reinterpret_cast<const unsigned char *>(GetRaster(g, f, 0)) : nullptr;
	int64_t left = int64_t(hh) - (g ? g->gly_xorigin : 0), top = int64_t(vv) - 1 - (g ? g->gly_yorigin : 0);
	for (int32_t r = 0; ras != nullptr && r < g->gly_height; r++)
		for (int32_t c = 0; c < g->gly_width; c++)
			if (ras[size_t(r) * size_t((g->gly_width + 7) / 8) + size_t(c / 8)] & (0x80 >> (c % 8)))
				Ink(static_cast<Box *>(user), left + c, top + r);
}
// A rule covers [hh, hh + width) x [vv - height, vv).
static void Rule(void *user, int32_t hh, int32_t vv, int32_t width, int32_t height, int)
{
	if (width > 0 && height > 0) {
		Ink(static_cast<Box *>(user), hh, int64_t(vv) - height);
		Ink(static_cast<Box *>(user), int64_t(hh) + width - 1, int64_t(vv) - 1);
	}
}
static void End(void *user)
{
	const Box *b = static_cast<Box *>(user);
	using ll = long long;
	if (b->x0 > b->x1)
		std::printf("page %lld: no ink\n", ll(b->page));
	else
		std::printf("page %lld: %lld %lld %lld %lld\n", ll(b->page), ll(b->x0), ll(b->y0), ll(b->x1), ll(b->y1));
}
static Font *Load(const char *name, int32_t scaled, int32_t design)
{
	const char *tried = nullptr;
	Font *f = FetchFont(name, scaled, design, nullptr, &tried);
	if (f == nullptr)
		DiagNoFont(name, scaled, design, nullptr, tried);   // counted; the open then ends
	return f;
}

int main(int argc, char **argv)
{
	ProgramName = "dvibbox";
	int dpi = argc == 4 && std::strcmp(argv[1], "-d") == 0 ? std::atoi(argv[2]) : 300;
	if ((argc != 2 && argc != 4) || dpi <= 0 || dpi > 30000)
		ReportError(1, 0, "usage: dvibbox [-d dpi] file.dvi");
	FILE *in = std::fopen(InputName = argv[argc - 1], "rb");
	if (in == nullptr)
		ReportError(1, -1, "cannot read %s", argv[argc - 1]);
	InitFonts(nullptr);
	DVIMaxDrift = 2;   // as dvirender draws
	OpenDVIState(in, Load, dpi, 0, 0);
	static const DVIHooks hooks = {Begin, Char, Rule, nullptr, nullptr, End};
	Box box;
	RunDVIPages(&hooks, &box);
	CloseDVIState();
	return 0;
}
