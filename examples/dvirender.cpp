// dvirender: draws the pages of a DVI file into PBM images with the dvisupport library alone.
//
// It is the library's driver in miniature: OpenDVIState opens the file (through a temporary
// copy when it is a pipe) and loads every font through FetchFont; the opcode loop below reads
// the pages with the command classes, keeps the position registers in DVIPos/DVIStack, asks
// GetGlyph/GetRaster for characters (already turned for the -R option), DVIRule for rules and
// DecodeSpecial for specials, and writes DIR/page-NNN.pbm (binary P4) for every page drawn.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "dvisupport/dvisupport.h"

namespace {

const char Usage[] =
	"Usage: %s [-d dpi] [-m mag] [-D drift] [-p first-last] [-R quarterturns]\n"
	"          [-c fontdesc] [-e engine] [-o dir] file|-\n";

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
	"  -c FILE         font configuration file (default: $TEXFONTDESC, else\n"
	"                  /tex/fontdesc)\n"
	"  -e ENGINE       engine name to match in the configuration (default: any)\n"
	"  -o DIR          directory for the images (default: .)\n"
	"  --help          show this text\n"
	"\n"
	"FILE may be - for standard input. Fonts are found through the configuration\n"
	"file; a missing font is drawn as boxes when the configuration has a box entry.\n";

// Options.
int Dpi = 300;
int UserMag = 1000;
int MaxDrift = 2;
long FirstPage = 1, LastPage = -1;      // positions; LastPage -1 = to the end
int Turns = 0;
const char *Engine = nullptr;
std::string OutDir = ".";

// The page being drawn, in the unturned frame: PageW x PageH pixels, one byte per pixel row
// group like the raster layout, so a PBM row is a straight copy.
int32_t PageW, PageH;
size_t RowBytes;
std::vector<unsigned char> Page;
bool Drawing;                           // this page is selected
long PagePosition;                      // 1 for the file's first page

Font *CurFont;

// The turned page has OutW x OutH pixels; Turn maps an unturned pixel to it.
int32_t OutW, OutH;

void Turn(int32_t x, int32_t y, int32_t *tx, int32_t *ty)
{
	switch (Turns) {
	case 0: *tx = x; *ty = y; break;
	case 1: *tx = y; *ty = PageW - 1 - x; break;        // counter-clockwise
	case 2: *tx = PageW - 1 - x; *ty = PageH - 1 - y; break;
	default: *tx = PageH - 1 - y; *ty = x; break;       // clockwise
	}
}

void SetPixel(int32_t x, int32_t y)
{
	if (x < 0 || y < 0 || x >= OutW || y >= OutH)
		return;
	Page[static_cast<size_t>(y) * RowBytes + static_cast<size_t>(x >> 3)] |=
		static_cast<unsigned char>(0x80 >> (x & 7));
}

// Fills the rectangle of the turned page with corners (x0, y0) inclusive to (x1, y1)
// exclusive, clipped to the page.
void FillTurned(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
	if (x0 < 0) x0 = 0;
	if (y0 < 0) y0 = 0;
	if (x1 > OutW) x1 = OutW;
	if (y1 > OutH) y1 = OutH;
	for (int64_t y = y0; y < y1; y++)
		for (int64_t x = x0; x < x1; x++)
			SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

// A rule has its lower left corner at the reference point: rows vv-h+1 .. vv, columns
// hh .. hh+w-1 of the unturned page. Its two opposite corners are turned and the box between
// them filled.
void DrawRule(int32_t height, int32_t width)
{
	if (!Drawing || height <= 0 || width <= 0)
		return;
	int64_t x0 = DVIPos.pos_hh, x1 = static_cast<int64_t>(DVIPos.pos_hh) + width - 1;
	int64_t y1 = DVIPos.pos_vv, y0 = static_cast<int64_t>(DVIPos.pos_vv) - height + 1;
	// Clip in the unturned frame first so that the corners fit in 32 bits.
	if (x0 < 0) x0 = 0;
	if (y0 < 0) y0 = 0;
	if (x1 >= PageW) x1 = PageW - 1;
	if (y1 >= PageH) y1 = PageH - 1;
	if (x0 > x1 || y0 > y1)
		return;
	int32_t ax, ay, bx, by;
	Turn(static_cast<int32_t>(x0), static_cast<int32_t>(y0), &ax, &ay);
	Turn(static_cast<int32_t>(x1), static_cast<int32_t>(y1), &bx, &by);
	FillTurned(std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1);
}

// The glyph's raster comes from GetRaster already turned, with its reference point turned
// with the ink, so it goes where the turned reference point lands.
void DrawGlyph(Glyph *g)
{
	char *ras = GetRaster(g, CurFont, Turns);
	if (ras == nullptr)
		return;
	int32_t rx, ry;
	Turn(DVIPos.pos_hh, DVIPos.pos_vv, &rx, &ry);
	int64_t left = static_cast<int64_t>(rx) - g->gly_xorigin;
	int64_t top = static_cast<int64_t>(ry) - g->gly_yorigin;
	size_t bpr = (static_cast<size_t>(g->gly_width) + 7) / 8;
	for (int32_t r = 0; r < g->gly_height; r++) {
		int64_t y = top + r;
		if (y < 0 || y >= OutH)
			continue;
		const unsigned char *row = reinterpret_cast<unsigned char *>(ras) + static_cast<size_t>(r) * bpr;
		for (int32_t c = 0; c < g->gly_width; c++) {
			if (row[c >> 3] & (0x80 >> (c & 7))) {
				int64_t x = left + c;
				if (x >= 0 && x < OutW)
					SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
			}
		}
	}
}

int32_t RoundToPixels(double d)
{
	double r = d >= 0 ? d + 0.5 : d - 0.5;
	if (r >= 2147483647.0) return INT32_MAX;
	if (r <= -2147483648.0) return INT32_MIN;
	return static_cast<int32_t>(r);
}

int32_t ToPixels(int32_t dvi) { return RoundToPixels(dvi * DVIConv.cv_topix); }

// Keeps hh within MaxDrift pixels of the rounded true position.
void CorrectDrift()
{
	int32_t r = ToPixels(DVIPos.pos_h);
	if (DVIPos.pos_hh < r - MaxDrift) DVIPos.pos_hh = r - MaxDrift;
	else if (DVIPos.pos_hh > r + MaxDrift) DVIPos.pos_hh = r + MaxDrift;
}

// A horizontal move: small ones (within a word) move hh by their own rounded size, word spaces
// and larger moves resynchronise hh with the true position.
void MoveRight(int32_t d)
{
	DVIPos.pos_h = static_cast<int32_t>(static_cast<uint32_t>(DVIPos.pos_h) + static_cast<uint32_t>(d));
	bool big = CurFont == nullptr || d >= CurFont->fnt_wordspace || d <= CurFont->fnt_backspace;
	if (big)
		DVIPos.pos_hh = ToPixels(DVIPos.pos_h);
	else
		DVIPos.pos_hh += ToPixels(d);
	CorrectDrift();
}

void MoveDown(int32_t d)
{
	DVIPos.pos_v = static_cast<int32_t>(static_cast<uint32_t>(DVIPos.pos_v) + static_cast<uint32_t>(d));
	bool big = CurFont == nullptr || d >= CurFont->fnt_vertspace || d <= -CurFont->fnt_vertspace;
	if (big)
		DVIPos.pos_vv = ToPixels(DVIPos.pos_v);
	else
		DVIPos.pos_vv += ToPixels(d);
}

// Sets (advance) or puts one character of the current font.
void Character(int32_t code, bool advance)
{
	if (CurFont == nullptr) {
		Font none{};
		DiagNoCharacter(code, &none);     // ends the program: no font selected
	}
	Glyph *g = GetGlyph(CurFont, code);
	if (g == nullptr || !(g->gly_flags & GLY_EXISTS)) {
		DiagNoCharacter(code, CurFont);   // a warning; the character takes no room
		return;
	}
	if (Drawing)
		DrawGlyph(g);
	if (!advance)
		return;
	DVIPos.pos_h = static_cast<int32_t>(static_cast<uint32_t>(DVIPos.pos_h) +
	                                    static_cast<uint32_t>(g->gly_dviwidth));
	// The escapement is stated for the unturned glyph; FreeRaster-independent, since the
	// horizontal escapement never turns with the raster.
	if (g->gly_hescape != GLY_UNSET)
		DVIPos.pos_hh += (g->gly_hescape + 0x8000) >> 16;
	else
		DVIPos.pos_hh += ToPixels(g->gly_dviwidth);
	CorrectDrift();
}

// Specials: the keywords that TeX's and groff's output carry are known and skipped quietly;
// any other draws the decoder's warning.
void IgnoreRest(const char *, int32_t, const char *, int32_t unread)
{
	for (int32_t i = 0; i < unread; i++)
		if (getc(DVIInput) == EOF)
			DiagUnexpectedEOF();
}

SpecialKeyword Specials[] = {
	{"color", SDA_REST, IgnoreRest},
	{"header", SDA_REST, IgnoreRest},
	{"papersize", SDA_REST, IgnoreRest},
	{"pdf:", SDA_REST, IgnoreRest},
	{"ps:", SDA_REST, IgnoreRest},
	{"ps::", SDA_REST, IgnoreRest},
};

int BeginPage(int32_t *)
{
	PagePosition++;
	Drawing = PagePosition >= FirstPage && (LastPage < 0 || PagePosition <= LastPage);
	if (Drawing)
		std::fill(Page.begin(), Page.end(), 0);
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

void DefineFontInPage(int code)
{
	// The postamble already defined every font; a definition in the page repeats one.
	ReadDVIOperand(DVIInput, code);
	SkipFontDefinition(DVIInput);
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
			break;
		case OC_PUSH:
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
		case OC_XXX: {
			int32_t len = ReadDVIOperand(DVIInput, oplen);
			DecodeSpecial(DVIInput, len, Specials, sizeof Specials / sizeof Specials[0]);
			break;
		}
		case OC_FNTDEF:
			DefineFontInPage(oplen);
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
	if (end == text || *end != '\0' || errno != 0 || v < low || v > high) {
		ReportError(1, 0, "bad %s \"%s\" (want a number from %ld to %ld)", what, text, low, high);
	}
	return v;
}

void ParsePages(const char *text)
{
	char *end;
	FirstPage = std::strtol(text, &end, 10);
	if (end == text || FirstPage < 1)
		ReportError(1, 0, "bad page range \"%s\"", text);
	if (*end == '\0') {
		LastPage = FirstPage;
		return;
	}
	if (*end != '-')
		ReportError(1, 0, "bad page range \"%s\"", text);
	const char *rest = end + 1;
	if (*rest == '\0') {
		LastPage = -1;
		return;
	}
	LastPage = std::strtol(rest, &end, 10);
	if (end == rest || *end != '\0' || LastPage < FirstPage)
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
	while ((opt = NextOption(argc, argv, "d:m:D:p:R:c:e:o:")) != -1) {
		switch (opt) {
		case 'd': Dpi = static_cast<int>(ParseNumber(OptionArg, "resolution", 1, 30000)); break;
		case 'm': UserMag = static_cast<int>(ParseNumber(OptionArg, "magnification", 1, 32767)); break;
		case 'D': MaxDrift = static_cast<int>(ParseNumber(OptionArg, "drift", 0, 32767)); break;
		case 'p': ParsePages(OptionArg); break;
		case 'R': Turns = static_cast<int>(ParseNumber(OptionArg, "rotation", 0, 3)); break;
		case 'c': config = OptionArg; break;
		case 'e': Engine = OptionArg; break;
		case 'o': OutDir = OptionArg; break;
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

	InitFonts(config);
	DVIUserMag = static_cast<int16_t>(UserMag);
	DVIMaxDrift = static_cast<int16_t>(MaxDrift);
	OpenDVIState(in, LoadFont, Dpi, 0, 0);

	// The paper: the widest and tallest page plus the one-inch margins on every side.
	double w = DVIWidest * DVIConv.cv_topix + 2.0 * DVIOrigin.pos_hh;
	double h = DVITallest * DVIConv.cv_topix + 2.0 * DVIOrigin.pos_vv;
	if (!(w >= 1 && h >= 1 && w <= 100000 && h <= 100000))
		ReportError(1, 0, "page size %.0f x %.0f pixels is out of range", w, h);
	PageW = static_cast<int32_t>(std::ceil(w));
	PageH = static_cast<int32_t>(std::ceil(h));
	OutW = (Turns & 1) ? PageH : PageW;
	OutH = (Turns & 1) ? PageW : PageH;
	RowBytes = (static_cast<size_t>(OutW) + 7) / 8;
	Page.assign(RowBytes * static_cast<size_t>(OutH), 0);

	RenderPages();
	return 0;
}
