// dvirender: draws the pages of a DVI file as PNG, PGM or PBM images with the dvisupport library.
//
// It is the library's driver in miniature: OpenDVIState opens the file (through a temporary
// copy when it is a pipe) and loads every font through FetchFont; the library's page
// interpreter (dvipage.h) runs the pages (with -p only the selected ones, reached through the
// page index, and those before them whose specials set what a later page inherits), keeping
// positions with its drift correction, and
// calls the hooks below, which draw on the page canvas of render/page.h: glyphs in grey where
// the font has grey rasters (outlines), else from GetRaster's bits (already turned for -R),
// rules, colour specials and tpic drawings. For anti-aliasing the interpreter runs at -a times
// the image's resolution and the canvas averages those subpixels. Each page drawn is written
// as DIR/page-NNN.EXT, through a temporary file renamed when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "dvisupport/dvisupport.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif
#include "dvisupport/pageindex.h"
#include "render/canvas.h"
#include "render/page.h"
#include "render/report.h"

namespace {

// fnt_clientdata of a font found nowhere: its characters are left out without a word each.
constexpr int32_t FONT_ABSENT = 1;

const char Usage[] =
	"Usage: %s [-d dpi] [-m mag] [-D drift] [-p pages]... [-R quarterturns]\n"
	"          [-P paper] [-f png|pgm|pbm] [-a factor] [-b colour] [-T tight] [-M margin]\n"
	"          [-L pixels] [-c fontdesc] [-e engine] [-o dir] file|-\n";

const char Help[] =
	"Draw the pages of a DVI file as images (DIR/page-NNN.EXT, NNN the page's position\n"
	"in the file, as many digits as the last page's position needs, at least three).\n"
	"\n"
	"  -d DPI          device resolution in pixels per inch, 1 to 30000 (default 300)\n"
	"  -m MAG          user magnification in thousandths, 1 to 32767 (default 1000)\n"
	"  -D PIXELS       largest drift between pixel and true positions, 0 to 1000\n"
	"                  (default 2; 0 with anti-aliasing)\n"
	"  -p PAGES        draw only these pages (repeatable; see below)\n"
	"  -R TURNS        turn every page TURNS quarter turns counter-clockwise, 0 to 3\n"
	"                  (1 = landscape, 2 = upside down, 3 = a clockwise turn)\n"
	"  -P PAPER        paper size: a4, a5, letter, legal, or WIDTH,HEIGHT with units\n"
	"                  (in, cm, mm, pt, bp, pc, dd, cc, sp), e.g. 4in,3in; it overrides\n"
	"                  papersize specials (default: the file's papersize special, else\n"
	"                  letter)\n"
	"  -f FORMAT       png (grey or colour, the default), pgm (grey) or pbm (black and\n"
	"                  white)\n"
	"  -a FACTOR       anti-aliasing: draw at FACTOR times the resolution and average,\n"
	"                  1 to 8 (default 8 for png and pgm, 1 for pbm; at most 30000/DPI);\n"
	"                  bitmap fonts are looked up at FACTOR times DPI\n"
	"  -b COLOUR       background: a colour (white, Yellow, #ffffe0, \"rgb 1 1 0.8\",\n"
	"                  \"gray 0.9\", \"cmyk 0 0 0.2 0\") or transparent (png only)\n"
	"                  (default white; background specials change it)\n"
	"  -T tight        crop each image to its ink plus the margin\n"
	"  -M PIXELS       the margin of -T tight, 0 to 10000 (default 1)\n"
	"  -L PIXELS       largest page drawn, in pixels of the image, 1 to 2000000000\n"
	"                  (default 200000000: a letter page at 1400 dpi)\n"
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
	"Specials drawn: color (push, pop, rgb, gray, cmyk, hsb and the color package's\n"
	"named colours), background, papersize and the tpic drawings (pn pa fp ip da dt\n"
	"sp ar ia sh wh bk tx) that groff's \\D escapes and pic write.\n"
	"\n"
	"Pages: lists of up to ten period-separated \\count fields, separated by blanks or\n"
	"commas. A field is n, n-m, n-, -m, -, *, empty, even or odd (':' may stand for '-',\n"
	"'_' is a minus sign: _3 is -3). A list '=F' matches F against the page's position\n"
	"in the file. Examples: -p 1-3  -p 5:  -p _3-_1  -p 1.2  -p =3  -p =even  -p 1,3,5\n"
	"A page is drawn when any list matches it.\n";

// Options.
int Dpi = 300;
int UserMag = 1000;
int MaxDrift = -1;        // -D; -1 until chosen
PageSelection *Selection; // -p lists; null: every page
const char *Engine = nullptr;
std::string OutDir = ".";
bool PaperFixed;                                        // -P given: papersize specials are ignored
double PaperWidth = 8.5, PaperHeight = 11;              // inches
std::string PaperSource = "the default paper (letter)"; // where the paper size came from
int64_t MaxArea = 200000000;                            // -L
int Scale = 0;                                          // -a; 0 until chosen
ImageOptions Output;                                    // -f, -b, -T, -M
bool BackgroundFixed;                                   // -b given: background specials are ignored
RenderSettings Settings;

// What the hooks share: the page being drawn and the file's facts.
struct Render {
	RenderPage page;
	bool drawing;     // this page is selected
	int64_t position; // 1 for the file's first page
	int64_t last;     // the file's last page position, for the image names
	int64_t drawn;    // pages written
	// Characters already reported missing, so that a long document says so once per character.
	std::set<std::pair<Font *, int32_t>> missing;
	KeywordTally unknown;            // special keywords this program does not know
	std::set<std::string> badpapers; // unusable papersize specials already warned about
	int64_t unusable;                // specials whose arguments could not be used
	struct stat input;               // the input file, which no image may replace
	bool inputknown;
};

Render *Current; // for reports about the page being set up

const char *ExtensionOf(ImageFormat f)
{
	return f == IMG_PNG ? "png" : f == IMG_PGM ? "pgm" : "pbm";
}

// The paper in image pixels before the turn, checked against the area limit.
void PaperPixels(int32_t *w, int32_t *h)
{
	double fw = std::floor(PaperWidth * Dpi + 0.5), fh = std::floor(PaperHeight * Dpi + 0.5);
	if (!(fw >= 1 && fh >= 1 && fw * fh <= static_cast<double>(MaxArea)))
		ReportError(1, 0,
			"page of %.0f x %.0f pixels from %s is larger than the limit of %lld pixels (set with "
			"-L)",
			fw, fh, Printable(PaperSource.c_str()).c_str(), static_cast<long long>(MaxArea));
	*w = static_cast<int32_t>(fw);
	*h = static_cast<int32_t>(fh);
}

// Allocates the blank page for the current paper size and rotation.
void SetupPage(Render *r)
{
	int32_t w, h;
	PaperPixels(&w, &h);
	if (StartRenderPage(&r->page, w, h) != 0) {
		bool turned = Settings.rs_turns & 1;
		ReportError(1, 0, "not enough memory for a %dx%d page", turned ? h : w, turned ? w : h);
	}
}

// An image may not replace the file being read (say, -o . with an input named page-001.pbm):
// the same file by device and inode, through any name or link.
void RefuseInput(const Render *r, const std::string &path)
{
	struct stat st;
	if (r->inputknown && stat(path.c_str(), &st) == 0 && st.st_dev == r->input.st_dev &&
		st.st_ino == r->input.st_ino)
		ReportError(
			1, 0, "will not write %s: it is the input file", Printable(path.c_str()).c_str());
}

void WritePage(Render *r)
{
	std::string path =
		OutDir + "/" + ImageName(r->position, r->last, ExtensionOf(Output.io_format));
	RefuseInput(r, path);
	ImageOptions opt = Output;
	if (!BackgroundFixed)
		opt.io_background = r->page.rp_background;
	if (WriteCanvasImage(&r->page.rp_canvas, &opt, path) != 0)
		ReportError(1, -1, "error writing %s", Printable(path.c_str()).c_str());
}

// A TeX dimension "8.5in", "614.295pt", "21truecm" in inches; false when it is not one.
bool ParseLength(const char *text, const char **end, double *inches)
{
	static const struct {
		const char *unit;
		double perinch;
	} Units[] = {
		{"in", 1},
		{"cm", 2.54},
		{"mm", 25.4},
		{"pt", 72.27},
		{"bp", 72},
		{"pc", 72.27 / 12},
		{"dd", 72.27 * 1157 / 1238},
		{"cc", 72.27 * 1157 / 1238 / 12},
		{"sp", 72.27 * 65536},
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
	static const struct {
		const char *name;
		double w, h;
	} Papers[] = {
		{"a4", 210 / 25.4, 297 / 25.4},
		{"a5", 148 / 25.4, 210 / 25.4},
		{"letter", 8.5, 11},
		{"legal", 8.5, 14},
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

// papersize=WIDTH,HEIGHT. It sets the paper from this page on; when nothing has been drawn on
// this page yet (the special comes first, as TeX macro packages and groff put it), this page
// too. One that cannot be used (not a size, or one without area, as some TeX setups write on
// their last pages) is named in a warning, once, and the default paper is used from there.
void PaperSpecial(Render *r, const std::string &value)
{
	if (PaperFixed)
		return;
	double w, h;
	std::string special = "\\special `papersize=" + value + "'";
	if (ParsePaper(value.c_str(), &w, &h) && w > 0 && h > 0) {
		PaperWidth = w;
		PaperHeight = h;
		PaperSource = special;
	} else {
		if (r->badpapers.size() < 100 && r->badpapers.insert(value).second)
			ReportError(0, 0, "Warning: cannot use %s; the default paper (letter) instead",
				Printable(special.c_str()).c_str());
		PaperWidth = 8.5;
		PaperHeight = 11;
		PaperSource = "the default paper (letter)";
	}
	if (r->drawing && !r->page.rp_touched)
		SetupPage(r);
}

// ---- The interpreter's hooks ----

// A page not selected is run only for the specials that set what the pages after it inherit
// (main runs only those that may hold one): the interpreter skips it as it skips any page,
// without positions or glyphs, and hands over its specials.
int BeginPage(void *user, const int32_t *counts, int64_t position)
{
	Render *r = static_cast<Render *>(user);
	r->position = position;
	r->drawing = Selection == nullptr || PageWanted(Selection, counts, position);
	if (r->drawing)
		SetupPage(r);
	r->page.rp_touched = false;
	return r->drawing ? DP_DRAW : DP_SPECIALS;
}

void Char(void *user, Font *f, Glyph *g, int32_t code, int, int32_t hh, int32_t vv)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	r->page.rp_touched = true;
	if (g == nullptr) {
		// A warning, once per character; with no width known the character takes no room.
		// A font found nowhere was reported once already.
		if (f != nullptr && f->fnt_clientdata == FONT_ABSENT)
			return;
		if (r->missing.insert({f, code}).second)
			DiagNoCharacter(code, f);
		return;
	}
	DrawRenderGlyph(&r->page, f, g, hh, vv);
}

// Drawn in whole pixels, a rule covers its sides rounded up, so that the thinnest rule still
// shows. Drawn in subpixels, it covers exactly its area, as on paper: the sides come from the
// rule's own a[4] b[4], the eight bytes the interpreter has just read (read again, leaving
// the input where it was), and its place from the true position.
void Rule(void *user, int32_t hh, int32_t vv, int32_t width, int32_t height, int)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	if (Settings.rs_scale == 1 || std::fseek(DVIInput, -8, SEEK_CUR) != 0) {
		DrawRenderRule(&r->page, hh, vv, width, height);
		return;
	}
	double a = ReadS32(DVIInput) * DVIConv.cv_topix, b = ReadS32(DVIInput) * DVIConv.cv_topix;
	DrawRenderRuleExact(
		&r->page, DVIPos.pos_h * DVIConv.cv_topix, DVIPos.pos_v * DVIConv.cv_topix, b, a);
}

// The specials whose effect outlives their page: the colour stack, the background, the paper
// (from its page on) and the tpic pen, which stays until the next pn. A page drawn alone must
// get them from the pages before it exactly as when every page is drawn.
const std::vector<std::string> &InheritedWords()
{
	static const std::vector<std::string> words = PaperFixed
		? std::vector<std::string>{"color", "background", "pn"}
		: std::vector<std::string>{"color", "background", "pn", "papersize"};
	return words;
}

// Whether a special's text (as read) begins with one of the inherited keywords. A longer word
// that only begins so ("colorful") goes on to RenderSpecial as it would on a page drawn, where
// it is an unknown keyword.
bool InheritedSpecial(const std::string &text)
{
	size_t at = text.find_first_not_of(" \t\n\r\f\b");
	if (at == std::string::npos)
		return false;
	for (const std::string &w : InheritedWords()) {
		if (text.compare(at, w.size(), w) == 0)
			return w != "pn" || at + 2 == text.size() ||
				std::strchr(" \t\n\r\f\b=", text[at + 2]) != nullptr;
	}
	return false;
}

// A special's text is read whole up to this length; the interpreter skips the rest. Colour and
// drawing specials are a few dozen bytes; what is longer is for other programs.
constexpr int32_t SpecialLimit = 65536;

void Special(void *user, int32_t length)
{
	Render *r = static_cast<Render *>(user);
	std::string text(static_cast<size_t>(std::min(length, SpecialLimit)), '\0');
	if (!text.empty() && std::fread(text.data(), 1, text.size(), DVIInput) != text.size()) {
		if (std::ferror(DVIInput))
			ReportError(1, -1, "error reading %s", DiagInputName());
		DiagUnexpectedEOF();
	}
	// A NUL ends the text for the parsers; nothing after one is a keyword or an argument.
	text.resize(std::strlen(text.c_str()));
	// On a page not drawn only the specials that later pages inherit count (InheritedWords);
	// drawings and unknown keywords matter on pages drawn only.
	std::string keyword, detail;
	if (!r->drawing && !InheritedSpecial(text))
		return;
	switch (
		RenderSpecial(&r->page, text.c_str(), DVIPos.pos_hh, DVIPos.pos_vv, &keyword, &detail)) {
	case SP_DONE:
	case SP_IGNORED:
		break;
	case SP_PAPER:
		PaperSpecial(r, detail);
		break;
	case SP_UNKNOWN:
		if (NoteKeyword(&r->unknown, keyword))
			ReportError(0, 0, "Warning: unrecognised \\special keyword `%s' ignored",
				Printable(keyword.c_str()).c_str());
		break;
	case SP_BAD:
		// The first few are named; a file full of them is summed up at the end.
		if (++r->unusable <= 10) {
			std::string shown = text.size() > 60 ? text.substr(0, 60) + "..." : text;
			ReportError(0, 0, "Warning: \\special `%s' ignored: %s",
				Printable(shown.c_str()).c_str(), detail.c_str());
		}
		break;
	}
}

void EndPage(void *user)
{
	Render *r = static_cast<Render *>(user);
	if (!r->drawing)
		return;
	WritePage(r);
	r->drawn++;
}

const DVIHooks Hooks = {BeginPage, Char, Rule, Special, nullptr, EndPage};

// ---- Pages not drawn ----

uint64_t PageOffset(const DVIPageIndex *pix, int64_t n)
{
	return static_cast<uint32_t>(pix->pix_pages[n - 1].pe_offset);
}

// A window on the input for FindSpecial, kept between calls: the next search usually begins
// a few bytes further on, in bytes read and searched already.
struct ScanWindow {
	std::vector<char> sw_bytes;
	uint64_t sw_start = 0; // file offset of sw_bytes[0]
	size_t sw_size = 0;    // bytes held
	bool sw_eof = false;   // the file ends at sw_start + sw_size
	// For each of xxx1..xxx4: searched from sw_from[k] (UINT64_MAX: not yet in this window),
	// its first byte there is at sw_hit[k] (UINT64_MAX: none in the window).
	uint64_t sw_from[4] = {}, sw_hit[4] = {};
};

// Whether the bytes at p (n of them) may be a special xxxK k[K] x[k] whose text begins, after
// white space, with one of the words: the test on the text of InheritedSpecial, made on the
// raw bytes. What runs past the bytes at hand may be one.
bool MaySpecial(const unsigned char *p, size_t n, const std::vector<std::string> &words)
{
	size_t k = static_cast<size_t>(p[0] - DVI_XXX1) + 1;
	if (n <= k)
		return true;
	uint64_t length = 0;
	for (size_t i = 1; i <= k; i++)
		length = length << 8 | p[i];
	size_t at = k + 1, end = k + 1 + static_cast<size_t>(std::min<uint64_t>(length, n));
	while (at < end && at < n && std::strchr(" \t\n\r\f\b", p[at]) != nullptr && p[at] != '\0')
		at++;
	if (at >= n)
		return true;
	for (const std::string &w : words) {
		size_t have = std::min(n - at, w.size());
		if (std::memcmp(p + at, w.data(), have) == 0 &&
			(have < w.size() || length >= at - (k + 1) + w.size()))
			return true;
	}
	return false;
}

// The offset of the first command byte in the file's bytes [from, to) that may begin a special
// with one of the words (MaySpecial), or -1 when none does. Such a special lies in the file in
// one piece, its command byte right before its length and text, so bytes without one hold none;
// operand bytes that happen to look like one only cost a page run for its specials. Searched
// for each command byte with memchr in large blocks, this is far cheaper than running the
// pages: a document without such specials costs little more than reading its bytes.
int64_t FindSpecial(
	FILE *fp, uint64_t from, uint64_t to, const std::vector<std::string> &words, ScanWindow *sw)
{
	constexpr size_t Block = 1 << 18;
	// Room after a command byte for MaySpecial to decide: the length, some white space, a word.
	constexpr size_t Reach = 64;
	while (from < to) {
		uint64_t end = sw->sw_start + sw->sw_size;
		uint64_t settled = sw->sw_eof ? end : end - std::min<uint64_t>(end, Reach);
		if (from < sw->sw_start || from >= settled) {
			if (sw->sw_eof && from >= end)
				return -1;
			sw->sw_bytes.resize(Block + Reach);
			if (std::fseek(fp, static_cast<long>(from), SEEK_SET) != 0)
				ReportError(1, -1, "cannot seek in %s", DiagInputName());
			sw->sw_start = from;
			sw->sw_size = std::fread(sw->sw_bytes.data(), 1, sw->sw_bytes.size(), fp);
			if (std::ferror(fp))
				ReportError(1, -1, "error reading %s", DiagInputName());
			sw->sw_eof = sw->sw_size < sw->sw_bytes.size();
			std::fill(std::begin(sw->sw_from), std::end(sw->sw_from), UINT64_MAX);
			continue;
		}
		const uint64_t stop = std::min(settled, to);
		const unsigned char *bytes = reinterpret_cast<const unsigned char *>(sw->sw_bytes.data());
		// The window's bytes are searched about once for each command byte, however many
		// candidates there are.
		uint64_t best = UINT64_MAX;
		int which = 0;
		for (int k = 0; k < 4; k++) {
			if (sw->sw_from[k] > from || sw->sw_hit[k] < from) {
				const void *hit = std::memchr(
					bytes + (from - sw->sw_start), DVI_XXX1 + k, static_cast<size_t>(end - from));
				sw->sw_from[k] = from;
				sw->sw_hit[k] = hit == nullptr ? UINT64_MAX
											   : sw->sw_start +
						static_cast<uint64_t>(static_cast<const unsigned char *>(hit) - bytes);
			}
			if (sw->sw_hit[k] < best) {
				best = sw->sw_hit[k];
				which = k;
			}
		}
		if (best >= stop) {
			from = stop;
			continue;
		}
		size_t at = static_cast<size_t>(best - sw->sw_start);
		if (MaySpecial(bytes + at, static_cast<size_t>(end - best), words))
			return static_cast<int64_t>(best);
		// Not one: that command byte's search goes on after it.
		sw->sw_hit[which] = UINT64_MAX;
		sw->sw_from[which] = UINT64_MAX;
		from = best + 1;
	}
	return -1;
}

// Pages from..to-1 are not drawn, page to is: those among them that may hold a special whose
// effect page to inherits are run for their specials, in order, as a run that draws every page
// would run them.
void PassOver(Render *r, const DVIPageIndex *pix, int64_t from, int64_t to)
{
	const std::vector<std::string> &words = InheritedWords();
	const uint64_t end = PageOffset(pix, to);
	static ScanWindow window;
	while (from < to) {
		int64_t hit = FindSpecial(DVIInput, PageOffset(pix, from), end, words, &window);
		if (hit < 0)
			return;
		// The page holding the hit: the last one that begins at or before it.
		const DVIPageEntry *first = pix->pix_pages + (from - 1), *last = pix->pix_pages + (to - 1);
		const DVIPageEntry *at = std::upper_bound(
			first, last, static_cast<uint64_t>(hit), [](uint64_t off, const DVIPageEntry &e) {
				return off < static_cast<uint32_t>(e.pe_offset);
			});
		int64_t n = from + (at - first) - 1;
		SeekDVIPage(DVIInput, pix, n);
		RunDVIPage(&Hooks, r, n);
		from = n + 1;
	}
}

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
		ReportError(0, 0, "no font for %s: %s; its characters are left out",
			FontDisplayName(&probe), FontLoadReason());
	else
		ReportError(0, 0, "no font for %s; its characters are left out", FontDisplayName(&probe));
	f = NameOnlyFont(name, scaled, design);
	f->fnt_clientdata = FONT_ABSENT;
	return f;
}

// The configuration installed with the library (beside the shared library dvirender runs with:
// the installed tree's, or the build tree's build/share), or null when it does not exist.
const char *DefaultFontConfig()
{
	return access(InstalledFontDesc(), R_OK) == 0 ? InstalledFontDesc() : nullptr;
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

// Every message goes out with the bytes a terminal would act on (ESC, BEL, ... from font names
// and specials in the file) shown escaped. The library lays some messages out in several lines
// with tabs; the texts of specials, which could bring their own, are escaped before they get
// here.
void PrintReport(int, const char *text)
{
	std::string line = text;
	if (!line.empty() && line.back() == '\n')
		line.pop_back();
	std::fflush(stdout);
	std::fprintf(stderr, "%s: %s\n", ProgramName, Printable(line.c_str(), true).c_str());
	std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = argv[0];
	if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
		std::printf(Usage, ProgramName);
		std::fputs(Help, stdout);
		if (!CanWritePng())
			std::fputs(
				"\nThis dvirender was built without libpng: it writes PGM and PBM only.\n", stdout);
		return 0;
	}
	InstallErrorTrap(PrintReport);
	Output.io_format = CanWritePng() ? IMG_PNG : IMG_PBM;
	const char *config = nullptr;
	int opt;
	for (;;) {
		// Long options other than --help are not single letters run together: say which.
		int at = OptionIndex == 0 ? 1 : OptionIndex;
		if (at < argc && std::strncmp(argv[at], "--", 2) == 0 && argv[at][2] != '\0') {
			ReportError(0, 0, "unknown option %s", argv[at]);
			UsageExit();
		}
		if ((opt = NextOption(argc, argv, "d:m:D:p:R:P:f:a:b:T:M:L:c:e:o:")) == -1)
			break;
		switch (opt) {
		case 'd':
			Dpi = static_cast<int>(ParseNumber(OptionArg, "resolution", 1, 30000));
			break;
		case 'm':
			UserMag = static_cast<int>(ParseNumber(OptionArg, "magnification", 1, 32767));
			break;
		case 'D':
			MaxDrift = static_cast<int>(ParseNumber(OptionArg, "drift", 0, 1000));
			break;
		case 'p':
			if (Selection == nullptr && (Selection = NewPageSelection()) == nullptr)
				DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
			if (ReadPageList(Selection, OptionArg) != 0)
				ReportError(1, 0, "bad page list \"%s\"", OptionArg);
			break;
		case 'R':
			Settings.rs_turns = static_cast<int>(ParseNumber(OptionArg, "rotation", 0, 3));
			break;
		case 'P':
			if (!ParsePaper(OptionArg, &PaperWidth, &PaperHeight) ||
				!(PaperWidth > 0 && PaperHeight > 0))
				ReportError(1, 0,
					"bad paper size \"%s\" (want a4, a5, letter, legal or WIDTH,HEIGHT, e.g. "
					"4in,3in)",
					OptionArg);
			PaperFixed = true;
			PaperSource = std::string("-P ") + OptionArg;
			break;
		case 'f':
			if (std::strcmp(OptionArg, "png") == 0 && CanWritePng())
				Output.io_format = IMG_PNG;
			else if (std::strcmp(OptionArg, "pgm") == 0)
				Output.io_format = IMG_PGM;
			else if (std::strcmp(OptionArg, "pbm") == 0)
				Output.io_format = IMG_PBM;
			else if (std::strcmp(OptionArg, "png") == 0)
				ReportError(1, 0, "this dvirender was built without libpng: use -f pgm or -f pbm");
			else
				ReportError(1, 0, "bad image format \"%s\" (want png, pgm or pbm)", OptionArg);
			break;
		case 'a':
			Scale = static_cast<int>(ParseNumber(OptionArg, "anti-aliasing factor", 1, 8));
			break;
		case 'b':
			if (std::strcmp(OptionArg, "transparent") == 0)
				Output.io_transparent = true;
			else if (ParseColour(OptionArg, &Output.io_background) != 0)
				ReportError(1, 0,
					"bad colour \"%s\" (want e.g. white, Yellow, #ffffe0, \"rgb 1 1 0.8\" or "
					"transparent)",
					OptionArg);
			BackgroundFixed = true;
			break;
		case 'T':
			if (std::strcmp(OptionArg, "tight") != 0)
				ReportError(1, 0, "bad -T \"%s\" (want tight)", OptionArg);
			Output.io_tight = true;
			if (Output.io_margin == 0)
				Output.io_margin = 1;
			break;
		case 'M':
			Output.io_margin = static_cast<int32_t>(ParseNumber(OptionArg, "margin", 0, 10000));
			break;
		case 'L':
			MaxArea = ParseNumber(OptionArg, "page area limit", 1, 2000000000);
			break;
		case 'c':
			config = OptionArg;
			break;
		case 'e':
			Engine = OptionArg;
			break;
		case 'o':
			// An empty name would put the images in the root directory ("/page-001.png").
			if (OptionArg[0] == '\0')
				ReportError(1, 0, "empty directory name after -o");
			OutDir = OptionArg;
			break;
		default:
			UsageExit();
		}
	}
	if (OptionIndex != argc - 1)
		UsageExit();
	if (Output.io_transparent && Output.io_format != IMG_PNG)
		ReportError(1, 0, "a transparent background needs -f png");
	// Grey images are drawn at eight times the resolution unless told otherwise; a black and
	// white one as it is, so that its pixels are exactly the glyphs' own. The interpreter's
	// resolution is a 16-bit number, which bounds the factor at high resolutions.
	if (Scale == 0)
		Scale = Output.io_format == IMG_PBM ? 1 : 8;
	Scale = std::max(1, std::min(Scale, 30000 / Dpi));
	// The drift limit lets a bitmap font's own escapements space its letters. Drawn in
	// subpixels, every character goes to its true position (rounded to the subpixel) instead,
	// as the outlines were designed: drift there only moves letters off their places.
	if (MaxDrift < 0)
		MaxDrift = Scale == 1 ? 2 : 0;
	Settings.rs_scale = Scale;
	// Pages of black ink in whole pixels (bitmap fonts, rules) are kept a bit a pixel until
	// something grey or coloured comes; the images do not change by it.
	Settings.rs_bilevel = Scale == 1;
	const char *file = argv[OptionIndex];
	static Render render;
	Current = &render;
	render.page.rp_settings = &Settings;
	render.page.rp_background = Output.io_background;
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
	render.inputknown = fstat(fileno(in), &render.input) == 0 && S_ISREG(render.input.st_mode);

#ifdef DVISUPPORT_HAVE_OUTLINE
	RegisterOutlineFonts();
#endif
	if (config == nullptr && std::getenv("TEXFONTDESC") == nullptr)
		config = DefaultFontConfig();
	InitFonts(config);
	DVIUserMag = static_cast<int16_t>(UserMag);
	DVIMaxDrift = static_cast<int16_t>(MaxDrift * Scale);
	OpenDVIState(in, LoadFont, Dpi * Scale, 0, 0);
	// tpic sizes are milli-inches of the magnified page.
	Settings.rs_tpicunit = Dpi * Scale * DVIConv.cv_mag / 1000.0;
	// The number of the last page, for image names that sort: from the page index, which
	// counts beyond the postamble's 16 bits.
	long start = std::ftell(DVIInput);
	DVIPageIndex pix;
	BuildPageIndex(DVIInput, &pix);
	render.last = pix.pix_count;
	if (start < 0 || std::fseek(DVIInput, start, SEEK_SET) != 0)
		ReportError(1, -1, "cannot seek in %s", DiagInputName());
	int64_t pages = 0;
	try {
		SetupPage(&render); // fails early on a paper too large for the limit
		if (Selection == nullptr) {
			pages = RunDVIPages(&Hooks, &render);
		} else {
			// Straight to the selected pages through the index; of the pages between them only
			// those that may set what a selected page inherits are run, for their specials.
			pages = pix.pix_count;
			int64_t next = 1; // the first page neither drawn nor passed over
			for (int64_t n = 1; n <= pages; n++) {
				if (PageWanted(Selection, pix.pix_pages[n - 1].pe_counts, n)) {
					PassOver(&render, &pix, next, n);
					SeekDVIPage(DVIInput, &pix, n);
					RunDVIPage(&Hooks, &render, n);
					next = n + 1;
				}
			}
		}
	} catch (const std::bad_alloc &) {
		const PageCanvas &pc = render.page.rp_canvas;
		ReportError(1, 0, "not enough memory for a %dx%d page", pc.pc_width, pc.pc_height);
	}
	FreePageIndex(&pix);
	for (const std::string &line : TallyLines(&render.unknown))
		ReportError(
			0, 0, "Warning: unrecognised \\special keyword %s", Printable(line.c_str()).c_str());
	if (render.unusable > 10)
		ReportError(0, 0,
			"Warning: %lld specials in all were ignored for arguments that cannot be used",
			static_cast<long long>(render.unusable));
	// Lists that select no page of the file must not pass for success.
	if (Selection != nullptr && render.drawn == 0)
		ReportError(1, 0, "no page drawn: %s has %lld page%s, and the page lists select none",
			DiagInputName(), static_cast<long long>(pages), pages == 1 ? "" : "s");
	return 0;
}
