// dvirender: draws the pages of a DVI file into PBM images with the dvisupport library alone.
//
// It is the library's driver in miniature: OpenDVIState opens the file (through a temporary
// copy when it is a pipe) and loads every font through FetchFont; the opcode loop below reads
// the pages with the command classes, keeps the position registers in DVIPos/DVIStack, asks
// GetGlyph/GetRaster for characters (already turned for the -R option), DVIRule for rules and
// DecodeSpecial for specials, and writes DIR/page-NNN.pbm (binary P4) for every page drawn.
//
// Positions follow the rules every DVI driver uses so that letters neither collide nor drift
// apart: a character moves the pixel position hh by its own pixel escapement, a small move
// (within a word) by its own rounded size, and a word space or larger move puts hh back at the
// rounded true position; after every horizontal move hh is kept within the maximum drift of
// the rounded true position. Vertical moves work the same way with the font's vertical
// threshold.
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

#include "dvisupport/dvisupport.h"

namespace {

const char Usage[] =
	"Usage: %s [-d dpi] [-m mag] [-D drift] [-p first-last] [-R quarterturns]\n"
	"          [-P paper] [-c fontdesc] [-e engine] [-o dir] file|-\n";

const char Help[] =
	"Draw the pages of a DVI file as PBM images (DIR/page-NNN.pbm, NNN the page's\n"
	"position in the file, from 001).\n"
	"\n"
	"  -d DPI          device resolution in pixels per inch (default 300)\n"
	"  -m MAG          user magnification in thousandths (default 1000)\n"
	"  -D PIXELS       largest drift between pixel and true positions (default 2)\n"
	"  -p FIRST-LAST   draw only the pages at these positions (e.g. 2-5, 3, 4-)\n"
	"  -R TURNS        turn every page TURNS quarter turns counter-clockwise\n"
	"                  (1 = landscape, 2 = upside down, 3 = a clockwise turn)\n"
	"  -P PAPER        paper size: a4, a5, letter, legal, or WIDTH,HEIGHT with units\n"
	"                  (in, cm, mm, pt, bp, pc, dd, cc, sp), e.g. 4in,3in; it overrides\n"
	"                  papersize specials (default: the file's papersize special, else\n"
	"                  letter)\n"
	"  -c FILE         font configuration file (default: $TEXFONTDESC, else\n"
	"                  /tex/fontdesc)\n"
	"  -e ENGINE       engine name to match in the configuration (default: any)\n"
	"  -o DIR          directory for the images (default: .)\n"
	"  --help          show this text\n"
	"\n"
	"FILE may be - for standard input. The page's top left corner is the paper's;\n"
	"the DVI origin lies one inch right of and below it. Fonts are found through the\n"
	"configuration file; a missing font is drawn as boxes when the configuration has\n"
	"a box entry.\n";

// Options.
int Dpi = 300;
int UserMag = 1000;
int MaxDrift = 2;
long FirstPage = 1, LastPage = -1;      // positions; LastPage -1 = to the end
int Turns = 0;
const char *Engine = nullptr;
std::string OutDir = ".";
bool PaperFixed;                        // -P given: papersize specials are ignored
double PaperWidth = 8.5, PaperHeight = 11;   // inches

// The page being drawn. PageW x PageH pixels is the paper in the unturned frame, OutW x OutH
// the image after the turn; Page holds the image rows in PBM order (RowBytes a row).
int32_t PageW, PageH;
int32_t OutW, OutH;
size_t RowBytes;
std::vector<unsigned char> Page;
bool Drawing;                           // this page is selected
bool PageTouched;                       // something was drawn on it (or tried to be)
long PagePosition;                      // 1 for the file's first page

Font *CurFont;

// Characters already reported missing, so that a long document says so once per character.
std::set<std::pair<Font *, int32_t>> Missing;


// Allocates the blank page for the current paper size and rotation.
void SetupPage()
{
	double w = std::floor(PaperWidth * Dpi + 0.5), h = std::floor(PaperHeight * Dpi + 0.5);
	if (!(w >= 1 && h >= 1 && w <= 100000 && h <= 100000))
		ReportError(1, 0, "page size %.0f x %.0f pixels is out of range", w, h);
	PageW = static_cast<int32_t>(w);
	PageH = static_cast<int32_t>(h);
	OutW = (Turns & 1) ? PageH : PageW;
	OutH = (Turns & 1) ? PageW : PageH;
	RowBytes = (static_cast<size_t>(OutW) + 7) / 8;
	Page.assign(RowBytes * static_cast<size_t>(OutH), 0);
}

// Pixel positions are points on the pixel grid: (hh, vv) is the top left corner of pixel
// column hh, row vv, so the DVI origin at one inch is exactly dpi pixels from the paper's edge
// and ink above the baseline ends in row vv-1. TurnPoint maps such a point of the unturned
// page to the turned image (64-bit: positions may lie far off the page).
void TurnPoint(int64_t x, int64_t y, int64_t *tx, int64_t *ty)
{
	switch (Turns) {
	case 0: *tx = x; *ty = y; break;
	case 1: *tx = y; *ty = PageW - x; break;            // counter-clockwise
	case 2: *tx = PageW - x; *ty = PageH - y; break;
	default: *tx = PageH - y; *ty = x; break;           // clockwise
	}
}

// Fills [x0, x1) x [y0, y1) of the turned image, clipped to it.
void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
	x0 = std::max<int64_t>(x0, 0);
	y0 = std::max<int64_t>(y0, 0);
	x1 = std::min<int64_t>(x1, OutW);
	y1 = std::min<int64_t>(y1, OutH);
	for (int64_t y = y0; y < y1; y++) {
		unsigned char *row = Page.data() + static_cast<size_t>(y) * RowBytes;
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
void DrawRule(int32_t height, int32_t width)
{
	if (!Drawing)
		return;
	PageTouched = true;
	if (height <= 0 || width <= 0)
		return;
	int64_t ax, ay, bx, by;
	TurnPoint(DVIPos.pos_hh, static_cast<int64_t>(DVIPos.pos_vv) - height, &ax, &ay);
	TurnPoint(static_cast<int64_t>(DVIPos.pos_hh) + width, DVIPos.pos_vv, &bx, &by);
	Fill(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
}

// The glyph's raster comes from GetRaster already turned, its metrics describing the turned
// raster. The font's reference point is the lower left corner of the reference pixel
// (gly_xorigin, gly_yorigin); the turn takes that corner along with the pixel, to its lower
// right (one quarter turn counter-clockwise), upper right (half turn) or upper left corner
// (clockwise), which must land on the turned reference point. Whole source bytes are ORed in
// shifted; only bytes that cross the image's edge go pixel by pixel.
void DrawGlyph(Glyph *g)
{
	PageTouched = true;
	char *ras = GetRaster(g, CurFont, Turns);
	if (ras == nullptr)
		return;
	int64_t rx, ry;
	TurnPoint(DVIPos.pos_hh, DVIPos.pos_vv, &rx, &ry);
	static const int CornerX[4] = {0, 1, 1, 0}, CornerY[4] = {1, 1, 0, 0};
	int64_t left = rx - CornerX[Turns] - g->gly_xorigin;
	int64_t top = ry - CornerY[Turns] - g->gly_yorigin;
	if (left >= OutW || top >= OutH || left + g->gly_width <= 0 || top + g->gly_height <= 0)
		return;
	size_t bpr = (static_cast<size_t>(g->gly_width) + 7) / 8;
	int shift = static_cast<int>(((left % 8) + 8) % 8);
	for (int32_t r = 0; r < g->gly_height; r++) {
		int64_t y = top + r;
		if (y < 0 || y >= OutH)
			continue;
		const unsigned char *src = reinterpret_cast<unsigned char *>(ras) + static_cast<size_t>(r) * bpr;
		unsigned char *dst = Page.data() + static_cast<size_t>(y) * RowBytes;
		for (size_t b = 0; b < bpr; b++) {
			unsigned char bits = src[b];
			if (bits == 0)
				continue;
			int64_t x = left + static_cast<int64_t>(b) * 8;
			if (x >= 0 && x + 7 < OutW) {
				size_t at = static_cast<size_t>(x >> 3);
				dst[at] |= static_cast<unsigned char>(bits >> shift);
				if (shift != 0)
					dst[at + 1] |= static_cast<unsigned char>(bits << (8 - shift));
				continue;
			}
			for (int i = 0; i < 8; i++) {
				int64_t px = x + i;
				if ((bits & (0x80 >> i)) && px >= 0 && px < OutW)
					dst[px >> 3] |= static_cast<unsigned char>(0x80 >> (px & 7));
			}
		}
	}
}

// Nearest integer, halves away from zero, clamped to 32 bits.
int32_t RoundToPixels(double d)
{
	double r = d >= 0 ? d + 0.5 : d - 0.5;
	if (!(r < 2147483647.0)) return INT32_MAX;
	if (!(r > -2147483648.0)) return INT32_MIN;
	return static_cast<int32_t>(r);
}

int32_t ToPixels(int32_t dvi) { return RoundToPixels(dvi * DVIConv.cv_topix); }

// Keeps a pixel position within MaxDrift pixels of the rounded true position.
int32_t Drift(int32_t pixels, int32_t dvi)
{
	int64_t r = ToPixels(dvi);
	if (pixels < r - MaxDrift) return static_cast<int32_t>(r - MaxDrift);
	if (pixels > r + MaxDrift) return static_cast<int32_t>(r + MaxDrift);
	return pixels;
}

int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// A horizontal move: small ones (within a word) move hh by their own rounded size, word spaces
// and larger moves put hh at the rounded true position. Without a font every move is large.
void MoveRight(int32_t d)
{
	bool big = CurFont == nullptr || d >= CurFont->fnt_wordspace || d <= CurFont->fnt_backspace;
	DVIPos.pos_h = Add(DVIPos.pos_h, d);
	DVIPos.pos_hh = big ? ToPixels(DVIPos.pos_h) : Add(DVIPos.pos_hh, ToPixels(d));
	DVIPos.pos_hh = Drift(DVIPos.pos_hh, DVIPos.pos_h);
}

void MoveDown(int32_t d)
{
	bool big = CurFont == nullptr || d >= CurFont->fnt_vertspace || d <= -CurFont->fnt_vertspace;
	DVIPos.pos_v = Add(DVIPos.pos_v, d);
	DVIPos.pos_vv = big ? ToPixels(DVIPos.pos_v) : Add(DVIPos.pos_vv, ToPixels(d));
	DVIPos.pos_vv = Drift(DVIPos.pos_vv, DVIPos.pos_v);
}

// The pixel escapement of a glyph: the font file's (pixels * 2^16, rounded to whole pixels),
// else its DVI width rounded. Rotation turns the raster and its box, never the escapement,
// which stays that of the unturned glyph, as the positions here are.
int32_t PixelWidth(const Glyph *g)
{
	if (g->gly_hescape == GLY_UNSET)
		return ToPixels(g->gly_dviwidth);
	return static_cast<int32_t>((static_cast<int64_t>(g->gly_hescape) + 0x8000) >> 16);
}

// Sets (advance) or puts one character of the current font.
void Character(int32_t code, bool advance)
{
	if (CurFont == nullptr)
		DiagNoCharacter(code, nullptr);   // no font selected: a damaged file, fatal
	Glyph *g = GetGlyph(CurFont, code);
	if (g == nullptr || !(g->gly_flags & GLY_EXISTS)) {
		// A warning, once per character; with no width known the character takes no room.
		if (Missing.insert({CurFont, code}).second)
			DiagNoCharacter(code, CurFont);
		return;
	}
	if (Drawing)
		DrawGlyph(g);
	if (!advance)
		return;
	DVIPos.pos_h = Add(DVIPos.pos_h, g->gly_dviwidth);
	DVIPos.pos_hh = Drift(Add(DVIPos.pos_hh, PixelWidth(g)), DVIPos.pos_h);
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
	if (Drawing && !PageTouched)
		SetupPage();
}

// Specials that TeX's and groff's output carries and that this program does not draw: known,
// so skipped quietly (an unknown keyword draws the decoder's warning).
void IgnoreRest(const char *, int32_t, const char *, int32_t unread);
void IgnoreNone(const char *) {}

const SpecialKeyword Specials[] = {     // sorted by name, byte order
	{"ar", SDA_REST, IgnoreRest},       // tpic drawing commands (groff's \D)
	{"background", SDA_REST, IgnoreRest},
	{"bk", SDA_REST, IgnoreRest},
	{"color", SDA_REST, IgnoreRest},
	{"da", SDA_REST, IgnoreRest},
	{"dt", SDA_REST, IgnoreRest},
	{"fp", SDA_REST, IgnoreRest},
	{"header", SDA_REST, IgnoreRest},
	{"ia", SDA_REST, IgnoreRest},
	{"ip", SDA_REST, IgnoreRest},
	{"landscape", SDA_NONE, IgnoreNone},
	{"pa", SDA_REST, IgnoreRest},
	{"papersize", SDA_S, PaperSpecial},
	{"pn", SDA_REST, IgnoreRest},
	{"sh", SDA_REST, IgnoreRest},
	{"sp", SDA_REST, IgnoreRest},
	{"tx", SDA_REST, IgnoreRest},
	{"wh", SDA_REST, IgnoreRest},
};

// Reads and drops n bytes of the DVI input.
void SkipBytes(int64_t n)
{
	char buf[4096];
	while (n > 0) {
		size_t want = n < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(n) : sizeof buf;
		if (std::fread(buf, 1, want, DVIInput) != want)
			DiagUnexpectedEOF();
		n -= static_cast<int64_t>(want);
	}
}

void IgnoreRest(const char *, int32_t, const char *, int32_t unread)
{
	SkipBytes(unread);
}

// Specials addressed to other programs by a prefix (PostScript, PDF, hypertext, source
// positions...) are no business of a bitmap renderer: passed over unread by the decoder, which
// would take their first word for a keyword.
bool ForeignSpecial(const char *head, size_t n)
{
	static const char *const Prefixes[] = {
		"!", "PSfile=", "dvisvgm:", "em:", "html:", "pdf:", "ps:", "psfile=", "src:",
	};
	size_t i = 0;
	while (i < n && std::strchr(" \t\n\r\f\b", head[i]) != nullptr)
		i++;
	for (const char *p : Prefixes) {
		size_t len = std::strlen(p);
		if (n - i >= len && std::memcmp(head + i, p, len) == 0)
			return true;
	}
	return false;
}

void Special(int32_t len)
{
	if (len < 0)
		DiagUnexpected("\\special length");
	char head[16];
	size_t want = std::min<size_t>(static_cast<size_t>(len), sizeof head);
	long here = std::ftell(DVIInput);
	if (std::fread(head, 1, want, DVIInput) != want)
		DiagUnexpectedEOF();
	if (ForeignSpecial(head, want)) {
		SkipBytes(static_cast<int64_t>(len) - static_cast<int64_t>(want));
		return;
	}
	if (here < 0 || std::fseek(DVIInput, here, SEEK_SET) != 0)
		ReportError(1, -1, "cannot seek in %s", DiagInputName());
	DecodeSpecial(DVIInput, len, Specials, sizeof Specials / sizeof Specials[0]);
}

int BeginPage(int32_t *)
{
	PagePosition++;
	Drawing = PagePosition >= FirstPage && (LastPage < 0 || PagePosition <= LastPage);
	PageTouched = false;
	if (Drawing)
		SetupPage();
	return 0;
}

void WritePage()
{
	char name[64];
	std::snprintf(name, sizeof name, "/page-%03ld.pbm", PagePosition);
	std::string path = OutDir + name;
	FILE *out = std::fopen(path.c_str(), "wb");
	if (out == nullptr)
		ReportError(1, -1, "cannot write %s", path.c_str());
	std::fprintf(out, "P4\n%ld %ld\n", static_cast<long>(OutW), static_cast<long>(OutH));
	std::fwrite(Page.data(), 1, Page.size(), out);
	if (std::fflush(out) != 0 || std::ferror(out) || std::fclose(out) != 0)
		ReportError(1, -1, "error writing %s", path.c_str());
}

Font *LoadFont(const char *name, int32_t scaled, int32_t design)
{
	const char *tried = nullptr;
	Font *f = FetchFont(name, scaled, design, Engine, &tried);
	if (f == nullptr)
		DiagNoFont(name, scaled, design, Engine, tried);
	return f;
}

void RenderPages()
{
	int c;
	bool inPage = false;
	while ((c = getc(DVIInput)) != EOF) {
		int oplen = DVI_OpLen(c);
		switch (DVI_DT(c)) {
		case OC_SETCHAR:
			Character(c, true);
			break;
		case OC_SET:
			Character(ReadDVIOperand(DVIInput, oplen), true);
			break;
		case OC_PUT:
			Character(ReadDVIOperand(DVIInput, oplen), false);
			break;
		case OC_SETRULE:
			DVIRule(DrawRule, 1);
			break;
		case OC_PUTRULE:
			DVIRule(DrawRule, 0);
			break;
		case OC_NOP:
			break;
		case OC_BOP:
			if (inPage)
				DiagUnexpected("BOP (during page)");
			inPage = true;
			CurFont = nullptr;
			DVIBeginPage(BeginPage);
			break;
		case OC_EOP:
			if (!inPage)
				DiagUnexpected("EOP (outside page)");
			if (DVIStackPtr != DVIStack)
				DiagMismatched("push/pop");
			inPage = false;
			if (Drawing)
				WritePage();
			if (LastPage >= 0 && PagePosition >= LastPage)
				return;             // nothing more is wanted
			break;
		case OC_PUSH:
			if (!inPage)
				DiagUnexpected("PUSH (outside page)");
			if (DVIStackPtr >= DVIStackEnd)
				DiagUnexpected("push beyond the postamble's stack depth");
			*DVIStackPtr++ = DVIPos;
			break;
		case OC_POP:
			if (DVIStackPtr == DVIStack)
				DiagUnexpected("pop with an empty stack");
			DVIPos = *--DVIStackPtr;
			break;
		case OC_RIGHT:
			MoveRight(ReadDVIOperand(DVIInput, oplen));
			break;
		case OC_W:
			DVIPos.pos_w = ReadDVIOperand(DVIInput, oplen);
			[[fallthrough]];
		case OC_W0:
			MoveRight(DVIPos.pos_w);
			break;
		case OC_X:
			DVIPos.pos_x = ReadDVIOperand(DVIInput, oplen);
			[[fallthrough]];
		case OC_X0:
			MoveRight(DVIPos.pos_x);
			break;
		case OC_DOWN:
			MoveDown(ReadDVIOperand(DVIInput, oplen));
			break;
		case OC_Y:
			DVIPos.pos_y = ReadDVIOperand(DVIInput, oplen);
			[[fallthrough]];
		case OC_Y0:
			MoveDown(DVIPos.pos_y);
			break;
		case OC_Z:
			DVIPos.pos_z = ReadDVIOperand(DVIInput, oplen);
			[[fallthrough]];
		case OC_Z0:
			MoveDown(DVIPos.pos_z);
			break;
		case OC_FNTNUM:
			CurFont = FindDVIFont(c - 171);
			break;
		case OC_FNT:
			CurFont = FindDVIFont(ReadDVIOperand(DVIInput, oplen));
			break;
		case OC_XXX:
			Special(ReadDVIOperand(DVIInput, oplen));
			break;
		case OC_FNTDEF:
			// The postamble defined every font already; a definition in the pages repeats one.
			ReadDVIOperand(DVIInput, oplen);
			SkipFontDefinition(DVIInput);
			break;
		case OC_POST:
			if (inPage)
				DiagUnexpected("POST (inside page)");
			return;
		case OC_PRE:
			DiagUnexpected("PRE");
		case OC_POSTPOST:
			DiagUnexpected("POSTPOST");
		default:
			DiagUndefinedOpcode(c);
		}
	}
	DiagUnexpectedEOF();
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

// FIRST, FIRST- or FIRST-LAST, positions from 1.
void ParsePages(const char *text)
{
	char *end;
	errno = 0;
	FirstPage = std::strtol(text, &end, 10);
	bool ok = end != text && FirstPage >= 1 && errno == 0;
	if (ok && *end == '\0') {
		LastPage = FirstPage;
	} else if (ok && *end == '-' && end[1] == '\0') {
		LastPage = -1;
	} else if (ok && *end == '-') {
		const char *rest = end + 1;
		LastPage = std::strtol(rest, &end, 10);
		ok = end != rest && *end == '\0' && errno == 0 && LastPage >= FirstPage;
	} else {
		ok = false;
	}
	if (!ok)
		ReportError(1, 0, "bad page range \"%s\"", text);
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
		case 'p': ParsePages(OptionArg); break;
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
	InitFonts(config);
	DVIUserMag = static_cast<int16_t>(UserMag);
	DVIMaxDrift = static_cast<int16_t>(MaxDrift);
	OpenDVIState(in, LoadFont, Dpi, 0, 0);
	SetupPage();                        // fails early on a paper too large for the resolution
	RenderPages();
	// A -p range past the end of the file must not pass for success (a file without pages
	// drawn whole gives no images and no complaint).
	const char *plural = PagePosition == 1 ? "" : "s";
	if ((FirstPage > 1 || LastPage >= 0) && FirstPage > PagePosition)
		ReportError(1, 0, "no page drawn: %s has %ld page%s, none at position %ld", DiagInputName(),
			PagePosition, plural, FirstPage);
	if (LastPage > PagePosition)
		ReportError(0, 0, "Warning: %s has %ld page%s: drew positions %ld to %ld only",
			DiagInputName(), PagePosition, plural, FirstPage, PagePosition);
	return 0;
}
