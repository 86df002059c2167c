// dvirender: draws the pages of a DVI file into PBM images with the dvisupport library alone.
//
// It is the library's driver in miniature: OpenDVIState opens the file (through a temporary
// copy when it is a pipe) and loads every font through FetchFont; the library's page
// interpreter (dvipage.h) runs the pages, keeping positions with its drift correction, and
// calls the hooks below: each character's raster comes from GetRaster (already turned for the
// -R option), each rule is filled, specials go to DecodeSpecial. The page canvas is one 1-bit
// image per page, written as DIR/page-NNN.pbm (binary P4) at the end of every page drawn.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "dvisupport/dvisupport.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif

namespace {

// fnt_clientdata of a font found nowhere: its characters are left out without a word each.
constexpr int32_t FONT_ABSENT = 1;

const char Usage[] =
	"Usage: %s [-d dpi] [-m mag] [-D drift] [-p pages]... [-R quarterturns]\n"
	"          [-P paper] [-c fontdesc] [-e engine] [-o dir] file|-\n";

const char Help[] =
	"Draw the pages of a DVI file as PBM images (DIR/page-NNN.pbm, NNN the page's\n"
	"position in the file, from 001).\n"
	"\n"
	"  -d DPI          device resolution in pixels per inch (default 300)\n"
	"  -m MAG          user magnification in thousandths (default 1000)\n"
	"  -D PIXELS       largest drift between pixel and true positions (default 2)\n"
	"  -p PAGES        draw only these pages (repeatable; see below)\n"
	"  -R TURNS        turn every page TURNS quarter turns counter-clockwise\n"
	"                  (1 = landscape, 2 = upside down, 3 = a clockwise turn)\n"
	"  -P PAPER        paper size: a4, a5, letter, legal, or WIDTH,HEIGHT with units\n"
	"                  (in, cm, mm, pt, bp, pc, dd, cc, sp), e.g. 4in,3in; it overrides\n"
	"                  papersize specials (default: the file's papersize special, else\n"
	"                  letter)\n"
	"  -c FILE         font configuration file (default: $TEXFONTDESC, else the\n"
	"                  one installed with the program, which finds Latin Modern)\n"
	"  -e ENGINE       engine name to match in the configuration (default: any)\n"
	"  -o DIR          directory for the images (default: .)\n"
	"  --help          show this text\n"
	"\n"
	"FILE may be - for standard input. The page's top left corner is the paper's;\n"
	"the DVI origin lies one inch right of and below it. Fonts are found through the\n"
	"configuration file; a font found nowhere is one warning, and its characters are\n"
	"left out (drawn as boxes where the configuration has a box entry for it).\n"
	"\n"
	"Pages: lists of up to ten period-separated \\count fields, separated by blanks or\n"
	"commas. A field is n, n-m, n-, -m, -, *, empty, even or odd (':' may stand for '-',\n"
	"'_' is a minus sign: _3 is -3). A list '=F' matches F against the page's position\n"
	"in the file. Examples: -p 1-3  -p 5:  -p _3-_1  -p 1.2  -p =3  -p =even  -p 1,3,5\n"
	"A page is drawn when any list matches it.\n";

// Options.
int Dpi = 300;
int UserMag = 1000;
int MaxDrift = 2;
PageSelection *Selection;               // -p lists; null: every page
int Turns = 0;
const char *Engine = nullptr;
std::string OutDir = ".";
bool PaperFixed;                        // -P given: papersize specials are ignored
double PaperWidth = 8.5, PaperHeight = 11;   // inches

// The page canvas. PageW x PageH pixels is the paper in the unturned frame, OutW x OutH the
// image after the turn; Image holds the image rows in PBM order (RowBytes a row). Drawing code
// works on unturned device pixels and maps them with TurnPoint.
struct Canvas {
	int32_t PageW, PageH;
	int32_t OutW, OutH;
	size_t RowBytes;
	std::vector<unsigned char> Image;
};

// What the hooks share: the canvas and the page being run.
struct Render {
	Canvas canvas;
	bool drawing;                       // this page is selected
	bool touched;                       // something was drawn on it (or tried to be)
	int64_t position;                   // 1 for the file's first page
	int64_t drawn;                      // pages written
	// Characters already reported missing, so that a long document says so once per character.
	std::set<std::pair<Font *, int32_t>> missing;
};

Render *Current;                        // for the special handlers, which get no user pointer

// Allocates the blank page for the current paper size and rotation.
void SetupPage(Canvas *c)
{
	double w = std::floor(PaperWidth * Dpi + 0.5), h = std::floor(PaperHeight * Dpi + 0.5);
	if (!(w >= 1 && h >= 1 && w <= 100000 && h <= 100000))
		ReportError(1, 0, "page size %.0f x %.0f pixels is out of range", w, h);
	c->PageW = static_cast<int32_t>(w);
	c->PageH = static_cast<int32_t>(h);
	c->OutW = (Turns & 1) ? c->PageH : c->PageW;
	c->OutH = (Turns & 1) ? c->PageW : c->PageH;
	c->RowBytes = (static_cast<size_t>(c->OutW) + 7) / 8;
	c->Image.assign(c->RowBytes * static_cast<size_t>(c->OutH), 0);
}

// Pixel positions are points on the pixel grid: (hh, vv) is the top left corner of pixel
// column hh, row vv, so the DVI origin at one inch is exactly dpi pixels from the paper's edge
// and ink above the baseline ends in row vv-1. TurnPoint maps such a point of the unturned
// page to the turned image (64-bit: positions may lie far off the page).
void TurnPoint(const Canvas *c, int64_t x, int64_t y, int64_t *tx, int64_t *ty)
{
	switch (Turns) {
	case 0: *tx = x; *ty = y; break;
	case 1: *tx = y; *ty = c->PageW - x; break;         // counter-clockwise
	case 2: *tx = c->PageW - x; *ty = c->PageH - y; break;
	default: *tx = c->PageH - y; *ty = x; break;        // clockwise
	}
}

// Fills [x0, x1) x [y0, y1) of the turned image, clipped to it.
void Fill(Canvas *c, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
	x0 = std::max<int64_t>(x0, 0);
	y0 = std::max<int64_t>(y0, 0);
	x1 = std::min<int64_t>(x1, c->OutW);
	y1 = std::min<int64_t>(y1, c->OutH);
	for (int64_t y = y0; y < y1; y++) {
		unsigned char *row = c->Image.data() + static_cast<size_t>(y) * c->RowBytes;
		for (int64_t x = x0; x < x1;) {
			if ((x & 7) == 0 && x + 8 <= x1) {
				row[x >> 3] = 0xFF;
				x += 8;
			} else {
				row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
				x++;
			}
		}
	}
}

// A rule stands on the reference point: the area [hh, hh+width) x [vv-height, vv) of the
// unturned page, turned by its corners.
void DrawRule(Canvas *c, int32_t hh, int32_t vv, int32_t width, int32_t height)
{
	if (height <= 0 || width <= 0)
		return;
	int64_t ax, ay, bx, by;
	TurnPoint(c, hh, static_cast<int64_t>(vv) - height, &ax, &ay);
	TurnPoint(c, static_cast<int64_t>(hh) + width, vv, &bx, &by);
	Fill(c, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
}

// The glyph's raster comes from GetRaster already turned, its metrics describing the turned
// raster. The font's reference point is the lower left corner of the reference pixel
// (gly_xorigin, gly_yorigin); the turn takes that corner along with the pixel, to its lower
// right (one quarter turn counter-clockwise), upper right (half turn) or upper left corner
// (clockwise), which must land on the turned reference point. Whole source bytes are ORed in
// shifted; only bytes that cross the image's edge go pixel by pixel.
void DrawGlyph(Canvas *c, Font *f, Glyph *g, int32_t hh, int32_t vv)
{
	char *ras = GetRaster(g, f, Turns);
	if (ras == nullptr)
		return;
	int64_t rx, ry;
	TurnPoint(c, hh, vv, &rx, &ry);
	static const int CornerX[4] = {0, 1, 1, 0}, CornerY[4] = {1, 1, 0, 0};
	int64_t left = rx - CornerX[Turns] - g->gly_xorigin;
	int64_t top = ry - CornerY[Turns] - g->gly_yorigin;
	if (left >= c->OutW || top >= c->OutH || left + g->gly_width <= 0 || top + g->gly_height <= 0)
		return;
	size_t bpr = (static_cast<size_t>(g->gly_width) + 7) / 8;
	int shift = static_cast<int>(((left % 8) + 8) % 8);
	for (int32_t r = 0; r < g->gly_height; r++) {
		int64_t y = top + r;
		if (y < 0 || y >= c->OutH)
			continue;
		const unsigned char *src = reinterpret_cast<unsigned char *>(ras) + static_cast<size_t>(r) * bpr;
		unsigned char *dst = c->Image.data() + static_cast<size_t>(y) * c->RowBytes;
		for (size_t b = 0; b < bpr; b++) {
			unsigned char bits = src[b];
			if (bits == 0)
				continue;
			int64_t x = left + static_cast<int64_t>(b) * 8;
			if (x >= 0 && x + 7 < c->OutW) {
				size_t at = static_cast<size_t>(x >> 3);
				dst[at] |= static_cast<unsigned char>(bits >> shift);
				if (shift != 0)
					dst[at + 1] |= static_cast<unsigned char>(bits << (8 - shift));
				continue;
			}
			for (int i = 0; i < 8; i++) {
				int64_t px = x + i;
				if ((bits & (0x80 >> i)) && px >= 0 && px < c->OutW)
					dst[px >> 3] |= static_cast<unsigned char>(0x80 >> (px & 7));
			}
		}
	}
}

void WritePage(const Canvas *c, int64_t position)
{
	char name[64];
	std::snprintf(name, sizeof name, "/page-%03lld.pbm", static_cast<long long>(position));
	std::string path = OutDir + name;
	FILE *out = std::fopen(path.c_str(), "wb");
	if (out == nullptr)
		ReportError(1, -1, "cannot write %s", path.c_str());
	std::fprintf(out, "P4\n%ld %ld\n", static_cast<long>(c->OutW), static_cast<long>(c->OutH));
	std::fwrite(c->Image.data(), 1, c->Image.size(), out);
	if (std::fflush(out) != 0 || std::ferror(out) || std::fclose(out) != 0)
		ReportError(1, -1, "error writing %s", path.c_str());
}

// A TeX dimension "8.5in", "614.295pt", "21truecm" in inches; false when it is not one.
bool ParseLength(const char *text, const char **end, double *inches)
{
	static const struct { const char *unit; double perinch; } Units[] = {
		{"in", 1}, {"cm", 2.54}, {"mm", 25.4}, {"pt", 72.27}, {"bp", 72}, {"pc", 72.27 / 12},
		{"dd", 72.27 * 1157 / 1238}, {"cc", 72.27 * 1157 / 1238 / 12}, {"sp", 72.27 * 65536},
	};
	char *e;
	errno = 0;
	double v = std::strtod(text, &e);
	if (e == text || errno != 0 || !std::isfinite(v) || std::isnan(v))
		return false;
	if (std::strncmp(e, "true", 4) == 0)
		e += 4;
	for (const auto &u : Units) {
		if (std::strncmp(e, u.unit, 2) == 0) {
			*inches = v / u.perinch;
			*end = e + 2;
			return true;
		}
	}
	return false;
}

// "WIDTH,HEIGHT" or a paper name; false when the text is neither.
bool ParsePaper(const char *text, double *w, double *h)
{
	static const struct { const char *name; double w, h; } Papers[] = {
		{"a4", 210 / 25.4, 297 / 25.4}, {"a5", 148 / 25.4, 210 / 25.4},
		{"letter", 8.5, 11}, {"legal", 8.5, 14},
	};
	for (const auto &p : Papers) {
		if (std::strcmp(text, p.name) == 0) {
			*w = p.w;
			*h = p.h;
			return true;
		}
	}
	const char *e;
	if (!ParseLength(text, &e, w) || *e != ',' || !ParseLength(e + 1, &e, h) || *e != '\0')
		return false;
	return true;
}

// papersize=WIDTH,HEIGHT (the '=' is white space to the decoder). It sets the paper from this
// page on; when nothing has been drawn on this page yet (the special comes first, as TeX
// macro packages and groff put it), this page too. A paper without area (some TeX setups
// write one with a zero height) is no paper size at all and is passed over silently.
void PaperSpecial(const char *, const char *word)
{
	double w, h;
	if (!ParsePaper(word, &w, &h)) {
		ReportError(0, 0, "Warning: cannot read the paper size in \\special `papersize=%s'", word);
		return;
	}
	if (PaperFixed || !(w > 0 && h > 0))
		return;
	PaperWidth = w;
	PaperHeight = h;
	if (Current->drawing && !Current->touched)
		SetupPage(&Current->canvas);
}

// Specials that TeX's and groff's output carries and that this program does not draw: known,
// so passed over quietly (an unknown keyword draws the decoder's warning). The patterns take
// the specials addressed to other programs by a prefix (PostScript, PDF, hypertext, source
// positions...), whose text is no business of a bitmap renderer.
const SpecialKeyword Specials[] = {     // sorted by name, byte order
	{"!*", SDA_IGNORE, SpecialFnNone{}},
	{"PSfile", SDA_IGNORE, SpecialFnNone{}},   // PSfile=, '=' being white space
	{"ar", SDA_IGNORE, SpecialFnNone{}},       // tpic drawing commands (groff's \D)
	{"background", SDA_IGNORE, SpecialFnNone{}},
	{"bk", SDA_IGNORE, SpecialFnNone{}},
	{"color", SDA_IGNORE, SpecialFnNone{}},
	{"da", SDA_IGNORE, SpecialFnNone{}},
	{"dt", SDA_IGNORE, SpecialFnNone{}},
	{"dvisvgm:*", SDA_IGNORE, SpecialFnNone{}},
	{"em:*", SDA_IGNORE, SpecialFnNone{}},
	{"fp", SDA_IGNORE, SpecialFnNone{}},
	{"header", SDA_IGNORE, SpecialFnNone{}},
	{"html:*", SDA_IGNORE, SpecialFnNone{}},
	{"ia", SDA_IGNORE, SpecialFnNone{}},
	{"ip", SDA_IGNORE, SpecialFnNone{}},
	{"landscape", SDA_NONE, [](const char *) {}},
	{"pa", SDA_IGNORE, SpecialFnNone{}},
	{"papersize", SDA_S, PaperSpecial},
	{"pdf:*", SDA_IGNORE, SpecialFnNone{}},
	{"pn", SDA_IGNORE, SpecialFnNone{}},
	{"ps:*", SDA_IGNORE, SpecialFnNone{}},
	{"psfile", SDA_IGNORE, SpecialFnNone{}},
	{"sh", SDA_IGNORE, SpecialFnNone{}},
	{"sp", SDA_IGNORE, SpecialFnNone{}},
	{"src:*", SDA_IGNORE, SpecialFnNone{}},
	{"tx", SDA_IGNORE, SpecialFnNone{}},
	{"wh", SDA_IGNORE, SpecialFnNone{}},
};

// ---- The interpreter's hooks ----

// A page not selected is skipped by the interpreter, except the file's first page while the
// paper is not fixed: it is run without drawing, for its papersize special, which applies to
// every later page.
int BeginPage(void *user, const int32_t *counts, int64_t position)
{
	Render *r = static_cast<Render *>(user);
	r->position = position;
	r->drawing = Selection == nullptr || PageWanted(Selection, counts, position);
	r->touched = false;
	if (r->drawing)
		SetupPage(&r->canvas);
	return r->drawing || (position == 1 && !PaperFixed);
}

void Char(void *user, Font *f, Glyph *g, int32_t code, int, int32_t hh, int32_t vv)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	r->touched = true;
	if (g == nullptr) {
		// A warning, once per character; with no width known the character takes no room.
		// A font found nowhere was reported once already.
		if (f != nullptr && f->fnt_clientdata == FONT_ABSENT)
			return;
		if (r->missing.insert({f, code}).second)
			DiagNoCharacter(code, f);
		return;
	}
	DrawGlyph(&r->canvas, f, g, hh, vv);
}

void Rule(void *user, int32_t hh, int32_t vv, int32_t width, int32_t height, int)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	r->touched = true;
	DrawRule(&r->canvas, hh, vv, width, height);
}

void Special(void *, int32_t length)
{
	DecodeSpecial(DVIInput, length, Specials, sizeof Specials / sizeof Specials[0]);
}

void EndPage(void *user)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	WritePage(&r->canvas, r->position);
	r->drawn++;
}

const DVIHooks Hooks = {BeginPage, Char, Rule, Special, nullptr, EndPage};

// A font found nowhere (no outline, no bitmap, no TFM) is one warning; its characters are
// left out and every page is still drawn, as a previewer's users expect.
Font *LoadFont(const char *name, int32_t scaled, int32_t design)
{
	const char *tried = nullptr;
	Font *f = FetchFont(name, scaled, design, Engine, &tried);
	if (f != nullptr)
		return f;
	Font probe{};
	probe.fnt_name = const_cast<char *>(name);
	probe.fnt_scaled = design > 0 ? static_cast<int32_t>(1000.0 * scaled / design + 0.5) : 1000;
	if (FontLoadReason()[0] != '\0')
		ReportError(0, 0, "no font for %s: %s; its characters are left out", FontDisplayName(&probe),
			FontLoadReason());
	else
		ReportError(0, 0, "no font for %s; its characters are left out", FontDisplayName(&probe));
	f = NameOnlyFont(name, scaled, design);
	f->fnt_clientdata = FONT_ABSENT;
	return f;
}

// The configuration installed with the program: ../share/dvisupport/fontdesc beside the
// directory of the running program (the installed layout, and the build tree's, where it is
// written into build/share), else where the install put it; null when neither exists.
const char *DefaultFontConfig()
{
	static std::string path;
	char exe[4096];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	if (n > 0) {
		exe[n] = '\0';
		std::string dir(exe);
		dir.erase(dir.find_last_of('/') + 1);
		path = dir + "../share/dvisupport/fontdesc";
		if (access(path.c_str(), R_OK) == 0)
			return path.c_str();
	}
#ifdef DVIRENDER_FONTDESC
	if (access(DVIRENDER_FONTDESC, R_OK) == 0)
		return DVIRENDER_FONTDESC;
#endif
	return nullptr;
}

long ParseNumber(const char *text, const char *what, long low, long high)
{
	char *end;
	errno = 0;
	long v = std::strtol(text, &end, 10);
	if (end == text || *end != '\0' || errno != 0 || v < low || v > high)
		ReportError(1, 0, "bad %s \"%s\" (want a number from %ld to %ld)", what, text, low, high);
	return v;
}

[[noreturn]] void UsageExit()
{
	std::fprintf(stderr, Usage, ProgramName);
	std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = argv[0];
	if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
		std::printf(Usage, ProgramName);
		std::fputs(Help, stdout);
		return 0;
	}
	const char *config = nullptr;
	int opt;
	while ((opt = NextOption(argc, argv, "d:m:D:p:R:P:c:e:o:")) != -1) {
		switch (opt) {
		case 'd': Dpi = static_cast<int>(ParseNumber(OptionArg, "resolution", 1, 30000)); break;
		case 'm': UserMag = static_cast<int>(ParseNumber(OptionArg, "magnification", 1, 32767)); break;
		case 'D': MaxDrift = static_cast<int>(ParseNumber(OptionArg, "drift", 0, 32767)); break;
		case 'p':
			if (Selection == nullptr && (Selection = NewPageSelection()) == nullptr)
				DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
			if (ReadPageList(Selection, OptionArg) != 0)
				ReportError(1, 0, "bad page list \"%s\"", OptionArg);
			break;
		case 'R': Turns = static_cast<int>(ParseNumber(OptionArg, "rotation", 0, 3)); break;
		case 'P':
			if (!ParsePaper(OptionArg, &PaperWidth, &PaperHeight) || !(PaperWidth > 0 && PaperHeight > 0))
				ReportError(1, 0, "bad paper size \"%s\" (want a4, a5, letter, legal or WIDTH,HEIGHT, e.g. 4in,3in)", OptionArg);
			PaperFixed = true;
			break;
		case 'c': config = OptionArg; break;
		case 'e': Engine = OptionArg; break;
		case 'o':
			// An empty name would put the images in the root directory ("/page-001.pbm").
			if (OptionArg[0] == '\0')
				ReportError(1, 0, "empty directory name after -o");
			OutDir = OptionArg;
			break;
		default: UsageExit();
		}
	}
	if (OptionIndex != argc - 1)
		UsageExit();
	const char *file = argv[OptionIndex];
	FILE *in;
	if (std::strcmp(file, "-") == 0) {
		in = stdin;
		InputName = "`stdin'";
	} else {
		in = std::fopen(file, "rb");
		if (in == nullptr)
			ReportError(1, -1, "cannot read %s", file);
		InputName = file;
	}

	// '=' separates a keyword from its value in papersize=, header= and the like.
	SetSpecialChars("\b\t\n\f\r =", nullptr);
#ifdef DVISUPPORT_HAVE_OUTLINE
	RegisterOutlineFonts();
#endif
	if (config == nullptr && std::getenv("TEXFONTDESC") == nullptr)
		config = DefaultFontConfig();
	InitFonts(config);
	DVIUserMag = static_cast<int16_t>(UserMag);
	DVIMaxDrift = static_cast<int16_t>(MaxDrift);
	OpenDVIState(in, LoadFont, Dpi, 0, 0);
	static Render render;
	Current = &render;
	SetupPage(&render.canvas);          // fails early on a paper too large for the resolution
	int64_t pages = RunDVIPages(&Hooks, &render);
	// Lists that select no page of the file must not pass for success.
	if (Selection != nullptr && render.drawn == 0)
		ReportError(1, 0, "no page drawn: %s has %lld page%s, and the page lists select none",
			DiagInputName(), static_cast<long long>(pages), pages == 1 ? "" : "s");
	return 0;
}
