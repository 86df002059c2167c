// dvirender: draws the pages of DVI files as PNG, PGM, PBM or SVG images with the dvisupport
// library.
//
// It is the library's driver in miniature. Each input file is opened as a document (dvidoc.h:
// through a temporary copy when it is a pipe), whose fonts the loader below finds through the
// font configuration, once for the whole run; the page index says where each page begins. The
// library's page interpreter runs the pages chosen (with -p only the selected ones, and of
// those before them the ones whose specials set what a later page inherits), keeping positions
// with its drift correction, and calls the hooks below, which draw on the page canvas of
// render/page.h: glyphs in grey where the font has grey rasters (outlines), else from the
// library's bits (already turned for -R), rules, colour specials and tpic drawings. For
// anti-aliasing the interpreter runs at -a times the image's resolution and the canvas averages
// those subpixels. With -f svg the same hooks record the page as vector drawing instead
// (render/svg.h); EPS figures are drawn through Ghostscript (render/figure.h), one process for
// the whole run. Each page drawn is written under the name the template gives
// (DIR/page-NNN.EXT by default) through a temporary file renamed when complete
// (render/tempfiles.h removes it should the program be ended first).
//
// The program's state comes in three layers, so that pages can be drawn apart:
//   RenderOptions  the command line, set before the first file is opened, only read afterwards;
//   RenderFile     one input file: its document, the pages chosen and what is said about it
//                  once (missing characters, unknown keywords), under its own lock;
//   RenderRun      one drawing of pages in order, on one thread: its run record of the
//                  document, the page canvas and everything a page inherits from the ones
//                  before it (colours, background, paper, tpic pen).
// With -j the pages of a file are drawn on several threads, each with a run of its own, taking
// a few pages at a time in order. A run that goes on at a later page first passes over the
// pages before it for their specials (PassOver), so that it draws each page exactly as a run
// from the first page would: the images do not depend on the number of threads.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dvisupport/dvisupport.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif
#include "dvisupport/pageindex.h"
#include "render/canvas.h"
#include "render/figure.h"
#include "render/page.h"
#include "render/report.h"
#include "render/tempfiles.h"

#ifndef DVIRENDER_VERSION
#define DVIRENDER_VERSION "unknown"
#endif

namespace {

// fnt_clientdata of a font found nowhere: its characters are left out without a word each.
constexpr int32_t FONT_ABSENT = 1;

const char Usage[] =
	"Usage: %s [-d dpi] [-m mag] [-D drift] [-p pages]... [-R quarterturns]\n"
	"          [-P paper] [-f png|pgm|pbm|svg] [-a factor] [-b colour] [-T tight]\n"
	"          [-M margin] [-L pixels] [-c fontdesc] [-e engine] [-o dir|-] [-n template]\n"
	"          [-j threads] [-s] [--strict] [-I dir]... [--depth] [--height]\n"
	"          [--metrics json] [--figure-boxes] [--figure-time s] file|-...\n"
	"       %s [options] --batch < list-of-files\n";

const char Help[] =
	"Draw the pages of DVI files as images (DIR/page-NNN.EXT, NNN the page's position\n"
	"in the file, as many digits as the last page's position needs, at least three).\n"
	"\n"
	"  -d DPI          device resolution in pixels per inch, 1 to 30000 (default 300)\n"
	"  -m MAG          user magnification in thousandths, 1 to 32767 (default 1000)\n"
	"  -D PIXELS       largest drift between pixel and true positions, 0 to 1000\n"
	"                  (default 2; 0 with anti-aliasing)\n"
	"  -p PAGES        draw only these pages (repeatable; see below)\n"
	"  -R TURNS        turn every page TURNS quarter turns counter-clockwise, 0 to 3\n"
	"                  (1 = landscape, 2 = upside down, 3 = a clockwise turn)\n"
	"  -P PAPER        paper size: a0 to a6, b4 to b6, letter, legal, ledger, tabloid,\n"
	"                  executive, or WIDTH,HEIGHT with units (in, cm, mm, pt, bp, pc, dd,\n"
	"                  cc, sp), e.g. 4in,3in; it overrides papersize specials (default:\n"
	"                  the file's papersize special, else letter)\n"
	"  -f FORMAT       png (grey or colour, the default), pgm (grey), pbm (black and\n"
	"                  white) or svg (vector drawing: outline glyphs as paths, bitmap\n"
	"                  glyphs as their pixels; the image's size at DPI)\n"
	"  -a FACTOR       anti-aliasing: draw at FACTOR times the resolution and average,\n"
	"                  1 to 8 (default 8 for png, pgm and svg, 1 for pbm; at most 30000/DPI);\n"
	"                  bitmap fonts are looked up at FACTOR times DPI\n"
	"  -b COLOUR       background: a colour (white, Yellow, #ffffe0, \"rgb 1 1 0.8\",\n"
	"                  \"gray 0.9\", \"cmyk 0 0 0.2 0\") or transparent (png, svg)\n"
	"                  (default white; background specials change it)\n"
	"  -T tight        crop each image to its ink plus the margin\n"
	"  -M PIXELS       the margin of -T tight, 0 to 10000 (default 1)\n"
	"  -L PIXELS       largest page drawn, in pixels of the image, 1 to 2000000000\n"
	"                  (default 200000000: a letter page at 1400 dpi)\n"
	"  -c FILE         font configuration file (default: $TEXFONTDESC, else the\n"
	"                  one installed with the program, which finds Latin Modern)\n"
	"  -e ENGINE       engine name to match in the configuration (default: any)\n"
	"  -o DIR          directory for the images (default: .); -o - writes the image of\n"
	"                  a single page to standard output\n"
	"  -n TEMPLATE     image names: %p the page's position (zero-padded), %c its\n"
	"                  \\count0, %f the input's name without its directory and .dvi, %%\n"
	"                  a percent sign (default page-%p.EXT; %f-page-%p.EXT when there\n"
	"                  is more than one input or with --batch)\n"
	"  -j THREADS      draw pages on this many threads, 1 to 256 (default: the number of\n"
	"                  processors); the images do not depend on it\n"
	"  -s              silent: no progress line\n"
	"  --strict        a missing font, a missing character or a figure not drawn makes\n"
	"                  the run fail (status 1); the images are still written\n"
	"  --batch         read DVI file names from standard input, one a line, and print a\n"
	"                  line for each file on standard output as soon as it is drawn\n"
	"  -I DIR          look for figure files (PSfile=, psfile=) in DIR too, after the\n"
	"                  DVI file's directory and the working directory (repeatable)\n"
	"  --depth         print each image's depth below the baseline, \"[N depth=D]\"\n"
	"  --height        print its height above the baseline and width, \"[N height=H\n"
	"                  width=W]\" (with --depth: \"[N depth=D height=H width=W]\")\n"
	"  --metrics json  print one JSON object per image: its name, page, and width,\n"
	"                  height and depth in pixels and in points\n"
	"  --figure-boxes  outline the box of a figure that cannot be drawn\n"
	"  --figure-time S Ghostscript's time for one figure, 1 to 3600 seconds (default 20)\n"
	"  --help          show this text\n"
	"  --version       show the program's version\n"
	"\n"
	"FILE may be - for standard input. The page's top left corner is the paper's;\n"
	"the DVI origin lies one inch right of and below it. Fonts are found through the\n"
	"configuration file; a font found nowhere is one warning, and its characters are\n"
	"left out (drawn as boxes where the configuration has a box entry for it).\n"
	"Specials drawn: color (push, pop, rgb, gray, cmyk, hsb and the color package's\n"
	"named colours), background, papersize, the tpic drawings (pn pa fp ip da dt\n"
	"sp ar ia sh wh bk tx) that groff's \\D escapes and pic write, and EPS figures\n"
	"(PSfile= and psfile=), drawn by Ghostscript (gs, or $DVIRENDER_GS).\n"
	"\n"
	"Pages: lists of up to ten period-separated \\count fields, separated by blanks or\n"
	"commas. A field is n, n-m, n-, -m, -, *, empty, even or odd (':' may stand for '-',\n"
	"'_' is a minus sign: _3 is -3). A list '=F' matches F against the page's position\n"
	"in the file. Examples: -p 1-3  -p 5:  -p _3-_1  -p 1.2  -p =3  -p =even  -p 1,3,5\n"
	"A page is drawn when any list matches it.\n";

// The paper of a page: its size and where it came from, for messages.
struct Paper {
	double pp_width = 8.5, pp_height = 11; // inches
	std::string pp_source = "the default paper (letter)";
};

// The command line's choices: set before the first file is opened, only read from then on
// (by every drawing thread).
struct RenderOptions {
	int ro_dpi = 300;
	int ro_mag = 1000;
	int ro_drift = -1;                   // -D; -1 until chosen
	int ro_scale = 0;                    // -a; 0 until chosen
	int ro_jobs = 0;                     // -j; 0 until chosen
	PageSelection *ro_pages = nullptr;   // -p lists; null: every page
	const char *ro_engine = nullptr;     // -e
	const char *ro_config = nullptr;     // -c
	std::string ro_dir = ".";            // -o
	bool ro_stdout = false;              // -o -
	std::string ro_names;                // -n, with the extension's default filled in
	bool ro_paperfixed = false;          // -P given: papersize specials are ignored
	Paper ro_paper;                      // -P, else the default
	int64_t ro_maxarea = 200000000;      // -L
	ImageOptions ro_image;               // -f, -b, -T, -M
	bool ro_backgroundfixed = false;     // -b given: background specials are ignored
	bool ro_silent = false;              // -s
	bool ro_strict = false;              // --strict
	bool ro_batch = false;               // --batch
	bool ro_several = false;             // more than one input: progress lines name the file
	bool ro_depth = false;               // --depth
	bool ro_height = false;              // --height
	bool ro_json = false;                // --metrics json
	std::vector<std::string> ro_figdirs; // -I
	RenderSettings ro_settings;          // -R, -a
};

RenderOptions Opt;

// The figures' setup and the run's one Ghostscript process, shared by every thread (DrawFigure
// takes its lock).
FigureSetup Figures;

const char *ExtensionOf(ImageFormat f)
{
	return f == IMG_PNG ? "png" : f == IMG_PGM ? "pgm" : f == IMG_SVG ? "svg" : "pbm";
}

// ---- What the program says ----
//
// Messages and the progress line share standard error; one lock keeps every line whole when
// pages are drawn on several threads. A message ends an unfinished progress line first.

std::mutex SayLock;
int ProgressColumn;         // under SayLock: the progress line's length; 0: no line open
std::string ProgressPrefix; // under SayLock: what the next file's first piece comes after

// Under SayLock.
void EndProgressLocked()
{
	if (ProgressColumn > 0) {
		std::fputc('\n', stderr);
		ProgressColumn = 0;
	}
}

// Under SayLock: one message line, with the bytes a terminal would act on (ESC, BEL, ... from
// font names and specials in the file) shown escaped. The library lays some messages out in
// several lines with tabs; the texts of specials, which could bring their own, are escaped
// before they get here.
void SayLocked(std::string line)
{
	if (!line.empty() && line.back() == '\n')
		line.pop_back();
	std::fflush(stdout);
	EndProgressLocked();
	std::fprintf(stderr, "%s: %s\n", ProgramName, Printable(line.c_str(), true).c_str());
	std::fflush(stderr);
}

std::string Format(const char *format, va_list ap)
{
	va_list copy;
	va_copy(copy, ap);
	int n = std::vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
	if (n > 0)
		std::vsnprintf(text.data(), text.size() + 1, format, ap);
	return text;
}

void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	std::string text = Format(format, ap);
	va_end(ap);
	std::lock_guard<std::mutex> hold(SayLock);
	SayLocked(text);
}

// One progress piece ("[c0.c1...]", zeros shown only before a later non-zero count) on standard
// error, after a space, or on a new line when the line would reach column 75.
void ProgressPiece(const int32_t counts[10])
{
	char text[160];
	int len = std::snprintf(text, sizeof text, "[%ld", static_cast<long>(counts[0]));
	int zeros = 0;
	for (int i = 1; i < 10; i++) {
		if (counts[i] == 0) {
			zeros++;
			continue;
		}
		for (; zeros > 0; zeros--)
			len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), ".0");
		len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), ".%ld",
			static_cast<long>(counts[i]));
	}
	len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "]");
	std::lock_guard<std::mutex> hold(SayLock);
	if (ProgressColumn == 0 && !ProgressPrefix.empty()) {
		std::fputs(ProgressPrefix.c_str(), stderr);
		ProgressColumn = static_cast<int>(ProgressPrefix.size());
		ProgressPrefix.clear();
	} else if (ProgressColumn > 0) {
		if (ProgressColumn + 1 + len >= 75) {
			std::fputc('\n', stderr);
			ProgressColumn = 0;
		} else {
			std::fputc(' ', stderr);
			ProgressColumn++;
		}
	}
	std::fwrite(text, 1, static_cast<size_t>(len), stderr);
	ProgressColumn += len;
	std::fflush(stderr);
}

// The \count values as TeX shows them: "15", "3.0.2" (trailing zeros dropped).
std::string CountsText(const int32_t counts[10])
{
	int last = 9;
	while (last > 0 && counts[last] == 0)
		last--;
	std::string text;
	char buf[16];
	for (int i = 0; i <= last; i++) {
		std::snprintf(buf, sizeof buf, i ? ".%ld" : "%ld", static_cast<long>(counts[i]));
		text += buf;
	}
	return text;
}

// What ends the work on one file: the reason has been said; the files after it are still read.
struct FileFailure {};

// ---- Files and runs ----

struct RenderFile;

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

// One drawing of pages in file order, on one thread: its run record of the document, the page
// canvas, and everything a page inherits from the pages before it. Kept from file to file, so
// that the canvas memory and the glyph cache are reused.
struct RenderRun {
	RenderFile *file = nullptr;
	DVIRun *dvirun = nullptr;
	RenderPage page;
	Paper paper;            // from -P, the default or the papersize specials so far
	bool drawing = false;   // this page is chosen
	bool allocated = false; // this page's canvas is set up (at its first ink)
	bool speaking = false;  // this run says what this page's specials want said
	int64_t position = 0;   // 1 for the file's first page
	size_t ordinal = 0;     // the page's place among the pages chosen
	int32_t counts[10] = {};
	int64_t next = 1;    // the first page neither drawn nor passed over by this run
	std::string failure; // a failure of this program's own on the page being run
	ScanWindow window;
	// -f svg: the page's drawing, and the glyphs defined for the file's pages on this run.
	SvgGlyphs svgglyphs;
	SvgPage svg;
	FormulaMetrics measured{}; // the image just written
	// Before the first page of a file: what the inherited state starts as.
	void Reset(RenderFile *f);
};

// One input file: its document, and what its runs share (under the lock).
struct RenderFile {
	std::string name;     // as given ("-" for standard input)
	std::string shown;    // in messages: the name, or `stdin'
	std::string stem;     // %f of the name template
	struct stat input {}; // the input file, which no image may replace
	bool inputknown = false;
	DVIDoc *doc = nullptr;
	RenderSettings settings;     // the options' with this file's tpic unit
	std::vector<int64_t> chosen; // positions of the pages to draw, in order
	int absentfonts = 0;         // fonts found nowhere or drawn as boxes
	std::mutex lock;
	std::set<std::pair<Font *, int32_t>> missing; // characters reported missing
	KeywordTally unknown;                         // special keywords this program does not know
	std::set<std::string> badpapers;      // unusable papersize specials already warned about
	std::set<std::string> badfigures;     // figures not drawn, already warned about, by file name
	std::string figuredir;                // where the file is: its figures are looked for there
	int64_t unusable = 0;                 // specials whose arguments could not be used
	int64_t missingchars = 0;             // character uses without a glyph
	int64_t missingfigures = 0;           // figures not drawn
	std::vector<std::string> images;      // by ordinal: the image written ("" if none)
	std::vector<std::string> metrics;     // by ordinal: ImageMetrics of the image written
	std::vector<bool> done;               // by ordinal: drawn (for the progress line in order)
	std::vector<std::string> metriclines; // by ordinal: the image's metrics lines, until out
	size_t measuredout = 0;               // pages whose metrics lines are out
	// By position: a run has passed over the page, which is not chosen. Its specials' warnings
	// and counts are the first such run's only, however many runs pass over it.
	std::vector<bool> claimed;
	size_t progressed = 0;              // pages whose progress piece is out
	size_t stopped = SIZE_MAX;          // the ordinal of the first page that failed
	long long failpage = INT64_MAX;     // the first page that failed, by position
	std::vector<std::string> faillines; // what is said about it
	bool failed = false;
};

void RenderRun::Reset(RenderFile *f)
{
	file = f;
	page.rp_settings = &f->settings;
	page.rp_colour = ColourStack{};
	page.rp_background = Opt.ro_image.io_background;
	page.rp_tpic = TpicState{};
	paper = Opt.ro_paper;
	window = ScanWindow{};
	// Glyph definitions go with the file: its fonts' records may not outlive it.
	svgglyphs = SvgGlyphs{};
	if (Opt.ro_image.io_format == IMG_SVG) {
		svg.sv_glyphs = &svgglyphs;
		svg.sv_dpi = Opt.ro_dpi;
		page.rp_svg = &svg;
	}
	next = 1;
	allocated = drawing = false;
	failure.clear();
}

// The runs, one a thread, kept from file to file (their canvas memory and glyph caches are
// reused).
std::vector<std::unique_ptr<RenderRun>> Runs;

// A figure the page asked for that could not be drawn (its program or file missing, or failing):
// counted for --strict and the batch line's state. The caller has named it in a warning.
void FigureNotDrawn(RenderRun *r)
{
	std::lock_guard<std::mutex> hold(r->file->lock);
	r->file->missingfigures++;
}

thread_local RenderRun *Running; // the run whose page the interpreter is on
thread_local bool InFile;        // fatal reports end the file's work only

// The library's reports that no document call captured (the font configuration, the command
// line) go out as the program's own lines; a fatal one while a file is being read ends that
// file's work.
void PrintReport(int status, const char *text)
{
	{
		std::lock_guard<std::mutex> hold(SayLock);
		SayLocked(text);
	}
	if (status != 0 && InFile)
		throw FileFailure{};
}

// A document's warnings (a broken page chain, a font drawn as boxes, a missing character).
void DocWarning(void *, const char *text)
{
	Say("%s", text);
}

// A failure of this program's own on the file being read: said, and the file's work ends. On
// a page the interpreter is running, it ends the page as a damaged page would, and the run's
// caller says it.
[[noreturn]] void FileFails(const char *format, ...) __attribute__((format(printf, 1, 2)));
void FileFails(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	std::string text = Format(format, ap);
	va_end(ap);
	if (Running != nullptr && ErrorsCaptured()) {
		Running->failure = text;
		FatalError(0, "%s", text.c_str());
	}
	Say("%s", text.c_str());
	throw FileFailure{};
}

// The reasons of the DVI-file diagnostics, which the reader state follows with "(are you sure
// NAME is a DVI file?)"; a document's failure carries the reason alone.
bool DviProblem(const std::string &reason)
{
	auto starts = [&reason](const char *p) { return reason.rfind(p, 0) == 0; };
	return starts("unexpected ") || starts("missing ") || starts("mismatched ") ||
		starts("undefined DVI opcode ") || starts("cannot find postamble") ||
		starts("DVI file wants font ") || starts("DVI file redefines font ") ||
		(starts("bad size for font ") && reason.find(" in DVI file") != std::string::npos);
}

// A document's failure (er_text: "NAME: REASON", or "NAME: page N, at byte B: REASON") in the
// lines the reader state says it in: the reason, its follow-up where it has one, and for a
// failure on a page, a line naming the page by its \count values and its position and the byte
// where the reader stopped. *page is the page's position (0: none).
std::vector<std::string> DocFailureLines(
	const RenderFile *f, const char *text, const RenderRun *r, long long *page)
{
	std::string t = text, reason = t;
	long long byte = -1;
	*page = 0;
	std::string head = f->shown + ": ";
	if (t.rfind(head, 0) == 0) {
		reason = t.substr(head.size());
		int used = 0;
		if (std::sscanf(reason.c_str(), "page %lld, at byte %lld: %n", page, &byte, &used) == 2 &&
			used > 0)
			reason.erase(0, static_cast<size_t>(used));
		else if (std::sscanf(reason.c_str(), "page %lld (byte %lld): %n", page, &byte, &used) ==
				2 &&
			used > 0)
			reason.erase(0, static_cast<size_t>(used));
		else
			*page = 0;
	}
	std::vector<std::string> lines = {reason};
	if (DviProblem(reason))
		lines.push_back("(are you sure " + f->shown + " is a DVI file?)");
	if (*page > 0 && r != nullptr) {
		char buf[96];
		std::snprintf(
			buf, sizeof buf, " (position %lld in the file), at byte offset %lld", *page, byte);
		lines.push_back(f->shown + ": the damage is on page [" + CountsText(r->counts) + "]" + buf);
	}
	return lines;
}

void SayLines(const std::vector<std::string> &lines)
{
	std::lock_guard<std::mutex> hold(SayLock);
	for (const std::string &line : lines)
		SayLocked(line);
}

// ---- Pages ----

// The paper in image pixels before the turn, checked against the area limit.
void PaperPixels(const Paper &p, int32_t *w, int32_t *h)
{
	double fw = std::floor(p.pp_width * Opt.ro_dpi + 0.5),
		   fh = std::floor(p.pp_height * Opt.ro_dpi + 0.5);
	if (!(fw >= 1 && fh >= 1 && fw * fh <= static_cast<double>(Opt.ro_maxarea)))
		FileFails("page of %.0f x %.0f pixels from %s is larger than the limit of %lld pixels (set "
				  "with -L)",
			fw, fh, Printable(p.pp_source.c_str()).c_str(), static_cast<long long>(Opt.ro_maxarea));
	*w = static_cast<int32_t>(fw);
	*h = static_cast<int32_t>(fh);
}

// The memory a page could not have, in the words of the paper it was for.
[[noreturn]] void NoMemoryForPage(const RenderRun *r)
{
	int32_t w, h;
	PaperPixels(r->paper, &w, &h);
	bool turned = Opt.ro_settings.rs_turns & 1;
	FileFails("not enough memory for a %dx%d page (from %s)", turned ? h : w, turned ? w : h,
		Printable(r->paper.pp_source.c_str()).c_str());
}

// Sets up the blank page for the run's paper and the turn: at the page's first ink, or at its
// end, so that a papersize special at the head of the page gives the page its size before any
// memory is taken for it.
void SetupPage(RenderRun *r)
{
	int32_t w, h;
	PaperPixels(r->paper, &w, &h);
	if (StartRenderPage(&r->page, w, h) != 0)
		NoMemoryForPage(r);
	r->allocated = true;
}

inline void EnsurePage(RenderRun *r)
{
	if (!r->allocated)
		SetupPage(r);
}

// An image may not replace the file being read (say, -o . with an input named page-001.pbm):
// the same file by device and inode, through any name or link.
void RefuseInput(const RenderFile *f, const std::string &path)
{
	struct stat st;
	if (f->inputknown && stat(path.c_str(), &st) == 0 && st.st_dev == f->input.st_dev &&
		st.st_ino == f->input.st_ino)
		FileFails("will not write %s: it is the input file", Printable(path.c_str()).c_str());
}

// What a batch line says of an image after its name: words "NAME=VALUE" separated by blanks,
// measured on the page just drawn: its depth, height and width (FormulaMetrics), where
// --depth, --height or --metrics asks for them.
std::string ImageMetrics(const RenderRun *r)
{
	if (!Opt.ro_depth && !Opt.ro_height && !Opt.ro_json)
		return std::string();
	const FormulaMetrics &m = r->measured;
	return "depth=" + std::to_string(m.im_depth) + " height=" + std::to_string(m.im_height) +
		" width=" + std::to_string(m.im_width);
}

// The image's size and where the page's baseline (the DVI origin's row, one inch down, turned
// with the page) lies in it, for --depth, --height and --metrics.
FormulaMetrics Measure(RenderRun *r, const ImageOptions &opt)
{
	int64_t x0, y0, x1, y1;
	if (r->page.rp_svg != nullptr)
		SvgImageArea(r->page.rp_svg, &opt, &x0, &y0, &x1, &y1);
	else
		ImageArea(&r->page.rp_canvas, &opt, &x0, &y0, &x1, &y1);
	const int64_t o = Opt.ro_dpi, w = r->page.rp_width, h = r->page.rp_height;
	const int64_t Baseline[4] = {o, w - o, h - o, o};
	return MeasureImage(x0, y0, x1, y1, Baseline[Opt.ro_settings.rs_turns & 3], Opt.ro_dpi);
}

// The metrics lines of an image (--depth, --height, --metrics json): on standard output, or on
// standard error where the image itself goes to standard output; in --batch they are the
// batch line's. Pages drawn on several threads keep the order of the pages, as on one thread
// (programs that read the lines may take them in order): a page's lines wait for the pages
// before it (SayMetrics), and those of pages written past one that failed come at the end.
void PrintMetrics(RenderRun *r, const std::string &path)
{
	if (Opt.ro_batch || !(Opt.ro_depth || Opt.ro_height || Opt.ro_json))
		return;
	std::string lines;
	if (Opt.ro_depth || Opt.ro_height)
		lines += MetricsWords(r->position, &r->measured, Opt.ro_depth, Opt.ro_height) + "\n";
	if (Opt.ro_json)
		lines += MetricsJson(path, r->position, &r->measured) + "\n";
	std::lock_guard<std::mutex> hold(r->file->lock);
	r->file->metriclines[r->ordinal] = lines;
}

// Puts out the metrics lines of the pages done in order from the last one out (all that are
// left when all is true); under the file's lock.
void SayMetrics(RenderFile *f, bool all)
{
	FILE *to = Opt.ro_stdout ? stderr : stdout;
	bool said = false;
	for (; f->measuredout < f->metriclines.size() && (all || f->done[f->measuredout]);
		 f->measuredout++) {
		std::string &lines = f->metriclines[f->measuredout];
		if (!lines.empty()) {
			std::fputs(lines.c_str(), to);
			said = true;
		}
		lines.clear();
	}
	if (said)
		std::fflush(to);
}

// Writes the page's image, PNG, PGM or PBM from the canvas or SVG from the drawing.
int WriteImage(RenderRun *r, const ImageOptions *opt, const std::string &path)
{
	if (r->page.rp_svg != nullptr)
		return WriteSvgImage(r->page.rp_svg, opt, opt->io_background, path);
	return WriteCanvasImage(&r->page.rp_canvas, opt, path);
}

// Image names given in this run, with the page each was for, so that a template that gives
// two pages one name (%c on a document whose \count0 repeats, %f of two files of one name)
// cannot have the second replace the first. The same page of a file of the same name may be
// drawn again (a batch given a formula's file once more, after it changed).
struct NameGiven {
	std::string ng_page; // "page [1] of NAME", for the message
	std::string ng_file; // the input's name as given
	int64_t ng_position;
};
std::mutex NamesLock;
std::map<std::string, NameGiven> NamesGiven;

void WritePage(RenderRun *r)
{
	RenderFile *f = r->file;
	ImageOptions opt = Opt.ro_image;
	if (!Opt.ro_backgroundfixed)
		opt.io_background = r->page.rp_background;
	if (Opt.ro_stdout) {
		errno = 0;
		int wrote = r->page.rp_svg != nullptr
			? WriteSvgStream(r->page.rp_svg, &opt, opt.io_background, stdout)
			: WriteCanvasStream(&r->page.rp_canvas, &opt, stdout);
		if (wrote != 0 || std::fflush(stdout) != 0) {
			if (errno == EPIPE)
				DieOfSignal(SIGPIPE);
			FileFails("error writing standard output%s%s", errno ? ": " : "",
				errno ? std::strerror(errno) : "");
		}
		f->images[r->ordinal].assign(1, '-');
		r->measured = Measure(r, opt);
		f->metrics[r->ordinal] = ImageMetrics(r);
		PrintMetrics(r, "-");
		return;
	}
	ImageNameFacts facts;
	facts.in_position = r->position;
	facts.in_last = f->doc->doc_pages.pix_count;
	facts.in_count0 = r->counts[0];
	facts.in_stem = f->stem;
	std::string path = Opt.ro_dir;
	path += '/';
	path += ExpandImageName(Opt.ro_names, facts);
	std::string page = "page [" + CountsText(r->counts) + "] of " + f->shown;
	{
		std::lock_guard<std::mutex> hold(NamesLock);
		auto given = NamesGiven.emplace(path, NameGiven{page, f->name, r->position});
		const NameGiven &was = given.first->second;
		if (!given.second && !(was.ng_file == f->name && was.ng_position == r->position)) {
			Say("will not write %s for %s: it is the image of %s", Printable(path.c_str()).c_str(),
				page.c_str(), was.ng_page.c_str());
			std::lock_guard<std::mutex> fhold(f->lock);
			f->failed = true;
			return;
		}
	}
	RefuseInput(f, path);
	if (WriteImage(r, &opt, path) != 0)
		FileFails("error writing %s: %s", Printable(path.c_str()).c_str(), std::strerror(errno));
	if (r->page.rp_svg != nullptr && r->page.rp_svg->sv_full)
		Say("Warning: %s: the drawing passed %zu MB; the rest of the page is left out",
			Printable(path.c_str()).c_str(), r->page.rp_svg->sv_limit >> 20);
	f->images[r->ordinal] = path;
	r->measured = Measure(r, opt);
	f->metrics[r->ordinal] = ImageMetrics(r);
	PrintMetrics(r, path);
}

// papersize=WIDTH,HEIGHT. It sets the paper from this page on; when nothing has been drawn on
// this page yet (the special comes first, as TeX macro packages and groff put it), this page
// too. One that cannot be used (not a size, or one without area, as some TeX setups write on
// their last pages) is named in a warning, once, and the default paper is used from there.
void PaperSpecial(RenderRun *r, const std::string &value)
{
	if (Opt.ro_paperfixed)
		return;
	double w, h;
	std::string special = "\\special `papersize=" + Shortened(value) + "'";
	if (ReadPaperSize(value.c_str(), &w, &h) == 0) {
		r->paper.pp_width = w / 72.27;
		r->paper.pp_height = h / 72.27;
		r->paper.pp_source = special;
	} else {
		RenderFile *f = r->file;
		bool first;
		{
			std::lock_guard<std::mutex> hold(f->lock);
			first = f->badpapers.size() < 100 && f->badpapers.insert(value).second;
		}
		if (first)
			Say("Warning: cannot use %s; the default paper (letter) instead",
				Printable(special.c_str()).c_str());
		r->paper = Paper{};
	}
	// A page with ink already keeps its size; the paper holds from the next page on.
	if (r->drawing && r->allocated && !r->page.rp_touched)
		SetupPage(r);
}

// ---- The interpreter's hooks ----

// The specials whose effect outlives their page: the colour stack, the background, the paper
// (from its page on) and the tpic pen, which stays until the next pn. A page drawn alone must
// get them from the pages before it exactly as when every page is drawn.
const std::vector<std::string> &InheritedWords()
{
	static const std::vector<std::string> words = Opt.ro_paperfixed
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

// Whether the special draws on the canvas (a tpic drawing), which must then be set up.
bool DrawingSpecial(const std::string &text)
{
	size_t at = text.find_first_not_of(" \t\n\r\f\b");
	if (at == std::string::npos)
		return false;
	if (IsFigureSpecial(text.c_str()))
		return true;
	size_t end = text.find_first_of(" \t\n\r\f\b=", at);
	return IsTpicKeyword(
		text.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str());
}

// ---- The interpreter's hooks ----
//
// They run inside the document's page calls, where a fatal report ends the page: memory that
// cannot be had is turned into one (a C++ exception must not cross the library's frames).

template <typename Body>
void Guarded(RenderRun *r, Body body)
{
	try {
		body();
	} catch (const std::bad_alloc &) {
		NoMemoryForPage(r);
	}
}

// A page not chosen is run only for the specials that set what the pages after it inherit
// (only those that may hold one are run): the interpreter skips it as it skips any page,
// without positions or glyphs, and hands over its specials.
int BeginPage(void *user, DVIRun *, const int32_t *counts, int64_t position)
{
	RenderRun *r = static_cast<RenderRun *>(user);
	r->position = position;
	std::copy(counts, counts + 10, r->counts);
	const std::vector<int64_t> &chosen = r->file->chosen;
	r->drawing = r->ordinal < chosen.size() && chosen[r->ordinal] == position;
	// A chosen page's specials are spoken for by the run that draws it (the others pass over
	// its inherited ones only); a page not chosen by the first run that passes over it.
	if (r->drawing) {
		r->speaking = true;
	} else if (std::binary_search(chosen.begin(), chosen.end(), position)) {
		r->speaking = false;
	} else {
		RenderFile *f = r->file;
		std::lock_guard<std::mutex> hold(f->lock);
		size_t at = static_cast<size_t>(position);
		r->speaking = at < f->claimed.size() && !f->claimed[at];
		if (r->speaking)
			f->claimed[at] = true;
	}
	r->allocated = false;
	r->page.rp_touched = false;
	return r->drawing ? DP_DRAW : DP_SPECIALS;
}

void Char(void *user, DVIRun *, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int)
{
	RenderRun *r = static_cast<RenderRun *>(user);
	if (!r->drawing)
		return;
	Guarded(r, [&] {
		if (g == nullptr) {
			// A warning, once per character; with no width known the character takes no room.
			// A font found nowhere was reported once already.
			r->page.rp_touched = true;
			RenderFile *file = r->file;
			bool absent = f == nullptr || f->fnt_clientdata == FONT_ABSENT;
			bool first;
			{
				std::lock_guard<std::mutex> hold(file->lock);
				if (!absent)
					file->missingchars++;
				first = !absent && file->missing.insert({f, code}).second;
			}
			if (first)
				DiagNoCharacter(code, f);
			return;
		}
		EnsurePage(r);
		r->page.rp_touched = true;
		DrawRenderGlyph(&r->page, f, g, at->pos_hh, at->pos_vv, code);
	});
}

// Drawn in whole pixels, a rule covers its sides rounded up, so that the thinnest rule still
// shows. Drawn in subpixels, it covers exactly its area, as on paper: its true place and sides.
void Rule(void *user, DVIRun *, const DVIPosition *at, int32_t height, int32_t width,
	int32_t hpixels, int32_t wpixels, int)
{
	RenderRun *r = static_cast<RenderRun *>(user);
	if (!r->drawing)
		return;
	Guarded(r, [&] {
		EnsurePage(r);
		if (r->file->settings.rs_scale == 1) {
			DrawRenderRule(&r->page, at->pos_hh, at->pos_vv, wpixels, hpixels);
			return;
		}
		const double k = r->file->doc->doc_fonts->fs_conv.cv_topix;
		DrawRenderRuleExact(&r->page, at->pos_h * k, at->pos_v * k, width * k, height * k);
	});
}

// A special's text is used whole up to this length; what is longer is for other programs.
// Colour and drawing specials are a few dozen bytes.
constexpr int32_t SpecialLimit = 65536;

void Special(void *user, DVIRun *, const DVIPosition *at, const char *bytes, int32_t length)
{
	RenderRun *r = static_cast<RenderRun *>(user);
	Guarded(r, [&] {
		// A NUL ends the text for the parsers; nothing after one is a keyword or an argument.
		std::string text(
			bytes, strnlen(bytes, static_cast<size_t>(std::min(length, SpecialLimit))));
		// On a page not drawn only the specials that later pages inherit count (InheritedWords);
		// drawings and unknown keywords matter on pages drawn only.
		std::string keyword, detail;
		if (!r->drawing && !InheritedSpecial(text))
			return;
		if (r->drawing && DrawingSpecial(text))
			EnsurePage(r);
		RenderFile *f = r->file;
		switch (RenderSpecial(&r->page, text.c_str(), at->pos_hh, at->pos_vv, &keyword, &detail)) {
		case SP_DONE:
		case SP_IGNORED:
			break;
		case SP_PAPER:
			PaperSpecial(r, detail);
			break;
		case SP_FIGURE: {
			if (!r->drawing)
				break;
			// At the special's true place, not its pixel's (as exact rules are): a figure is
			// drawn to the point.
			const double k = f->doc->doc_fonts->fs_conv.cv_topix;
			std::string name, why;
			if (DrawFigure(&r->page, &Figures, text.c_str(), at->pos_h * k, at->pos_v * k,
					f->figuredir, &name, &why) == 0)
				break;
			if (name.empty()) {
				// Not a figure the special could name: a special that cannot be used.
				bool named;
				{
					std::lock_guard<std::mutex> hold(f->lock);
					named = ++f->unusable <= 10;
				}
				if (named)
					Say("Warning: \\special `%s' ignored: %s",
						Printable(Shortened(text).c_str()).c_str(), Printable(why.c_str()).c_str());
				break;
			}
			FigureNotDrawn(r);
			bool first;
			{
				std::lock_guard<std::mutex> hold(f->lock);
				first = f->badfigures.size() < 1000 && f->badfigures.insert(name).second;
			}
			if (first)
				Say("Warning: figure `%s' not drawn: %s",
					Printable(Shortened(name).c_str()).c_str(), Printable(why.c_str()).c_str());
			break;
		}
		case SP_UNKNOWN: {
			if (!r->speaking)
				break;
			// A keyword may be the whole of a 64 KB special: it is counted and shown shortened.
			keyword = Shortened(keyword);
			bool first;
			{
				std::lock_guard<std::mutex> hold(f->lock);
				first = NoteKeyword(&f->unknown, keyword);
			}
			if (first)
				Say("Warning: unrecognised \\special keyword `%s' ignored",
					Printable(keyword.c_str()).c_str());
			break;
		}
		case SP_BAD: {
			if (!r->speaking)
				break;
			// The first few are named; a file full of them is summed up at the end.
			bool named;
			{
				std::lock_guard<std::mutex> hold(f->lock);
				named = ++f->unusable <= 10;
			}
			if (named)
				Say("Warning: \\special `%s' ignored: %s",
					Printable(Shortened(text).c_str()).c_str(),
					Printable(Shortened(detail).c_str()).c_str());
			break;
		}
		}
	});
}

void EndPage(void *user, DVIRun *)
{
	RenderRun *r = static_cast<RenderRun *>(user);
	if (!r->drawing)
		return;
	Guarded(r, [&] {
		EnsurePage(r);
		WritePage(r);
		RenderFile *f = r->file;
		// Progress in the order of the pages, whichever run drew them, up to a page that failed.
		std::lock_guard<std::mutex> hold(f->lock);
		f->done[r->ordinal] = true;
		SayMetrics(f, false);
		for (;
			 f->progressed < f->done.size() && f->progressed < f->stopped && f->done[f->progressed];
			 f->progressed++)
			if (!Opt.ro_silent)
				ProgressPiece(f->doc->doc_pages.pix_pages[f->chosen[f->progressed] - 1].pe_counts);
	});
}

const DVIRunHooks Hooks = {BeginPage, Char, Rule, Special, nullptr, EndPage, nullptr};

// ---- Pages not drawn ----

uint64_t PageOffset(const DVIPageIndex *pix, int64_t n)
{
	return static_cast<uint32_t>(pix->pix_pages[n - 1].pe_offset);
}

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
int64_t FindSpecial(int fd, const char *name, uint64_t from, uint64_t to,
	const std::vector<std::string> &words, ScanWindow *sw)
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
			sw->sw_start = from;
			sw->sw_size = 0;
			// The runs of one document read it at once on several threads: pread keeps no
			// shared offset.
			while (sw->sw_size < sw->sw_bytes.size()) {
				ssize_t n = pread(fd, sw->sw_bytes.data() + sw->sw_size,
					sw->sw_bytes.size() - sw->sw_size, static_cast<off_t>(from + sw->sw_size));
				if (n < 0 && errno == EINTR)
					continue;
				if (n < 0)
					FileFails("error reading %s: %s", name, std::strerror(errno));
				if (n == 0)
					break;
				sw->sw_size += static_cast<size_t>(n);
			}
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

// Runs page n of the run's document with the hooks; a failure is said, and ends the run's work
// on the file (FileFailure).
void RunPage(RenderRun *r, int64_t n)
{
	ErrorReport er;
	r->failure.clear();
	Running = r;
	int status = RunDVIDocPage(r->dvirun, n, &Hooks, r, &er);
	Running = nullptr;
	if (status == 0)
		return;
	// Said when the file's threads are done: of the failures they met, the one on the first
	// page in the file, which a single run would have met first.
	long long page = n;
	std::vector<std::string> lines = r->failure.empty()
		? DocFailureLines(r->file, er.er_text, r, &page)
		: std::vector<std::string>{r->failure};
	if (page <= 0)
		page = n;
	RenderFile *f = r->file;
	std::lock_guard<std::mutex> hold(f->lock);
	if (page < f->failpage) {
		f->failpage = page;
		f->faillines = lines;
	}
	throw FileFailure{};
}

// Pages from..to-1 are not drawn by this run, page to is: those among them that may hold a
// special whose effect page to inherits are run for their specials, in order, as a run that
// draws every page would run them.
void PassOver(RenderRun *r, int64_t from, int64_t to)
{
	const DVIPageIndex *pix = &r->file->doc->doc_pages;
	const std::vector<std::string> &words = InheritedWords();
	const uint64_t end = PageOffset(pix, to);
	const int fd = fileno(r->file->doc->doc_input);
	while (from < to) {
		int64_t hit =
			FindSpecial(fd, r->file->shown.c_str(), PageOffset(pix, from), end, words, &r->window);
		if (hit < 0)
			return;
		// The page holding the hit: the last one that begins at or before it.
		const DVIPageEntry *first = pix->pix_pages + (from - 1), *last = pix->pix_pages + (to - 1);
		const DVIPageEntry *at = std::upper_bound(
			first, last, static_cast<uint64_t>(hit), [](uint64_t off, const DVIPageEntry &e) {
				return off < static_cast<uint32_t>(e.pe_offset);
			});
		int64_t n = from + (at - first) - 1;
		RunPage(r, n);
		from = n + 1;
	}
}

// Draws the chosen pages of ordinals from..to-1, in order, passing over the pages between for
// their specials.
void DrawPages(RenderRun *r, size_t from, size_t to)
{
	RenderFile *f = r->file;
	for (size_t k = from; k < to; k++) {
		int64_t n = f->chosen[k];
		r->ordinal = k;
		PassOver(r, r->next, n);
		r->ordinal = k; // passing over may have looked at it
		RunPage(r, n);
		r->next = n + 1;
	}
}

// ---- Fonts ----
//
// Fonts are loaded once for the whole run, whatever the number of files (a batch of formulas
// uses the same few fonts in every file): the documents take them from the library's font cache,
// which calls the loader below for the fonts it does not hold yet.

DVIFontCache *Fonts;

// A font found nowhere (no outline, no bitmap, no TFM) is one warning; its characters are
// left out and every page is still drawn, as a previewer's users expect.
Font *LoadFont(void *, const char *name, int32_t scaled, int32_t design, const Conversion *cv)
{
	const Conversion *outer = SetActiveConversion(cv);
	const char *tried = nullptr;
	Font *f = FetchFont(name, scaled, design, Opt.ro_engine, &tried);
	SetActiveConversion(outer);
	if (f != nullptr)
		return f;
	Font probe{};
	probe.fnt_name = const_cast<char *>(name);
	probe.fnt_scaled = design > 0 ? static_cast<int32_t>(1000.0 * scaled / design + 0.5) : 1000;
	char shown[256];
	FontDisplayNameR(&probe, shown, sizeof shown);
	if (FontLoadReason()[0] != '\0')
		Say("no font for %s: %s; its characters are left out", shown, FontLoadReason());
	else
		Say("no font for %s; its characters are left out", shown);
	f = NameOnlyFont(name, scaled, design);
	f->fnt_clientdata = FONT_ABSENT;
	return f;
}

// Fonts of a document found nowhere or drawn as boxes or white space, for --strict.
thread_local int AbsentFonts;

void CountAbsentFont(void *record, int32_t)
{
	const Font *f = static_cast<const DVIFontDef *>(record)->fd_font;
	if (f == nullptr || f->fnt_clientdata == FONT_ABSENT ||
		(f->fnt_type != nullptr && f->fnt_type->ft_flags != 0))
		AbsentFonts++;
}

// ---- Files ----

// The name without its directory and a final ".dvi": the %f of the name template.
std::string StemOf(const std::string &name)
{
	if (name == "-")
		return "stdin";
	std::string stem = name.substr(name.find_last_of('/') + 1);
	if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".dvi") == 0)
		stem.resize(stem.size() - 4);
	return stem;
}

// Opens the file's document (its fonts and page index) and chooses its pages.
void OpenFile(RenderFile *f)
{
	FILE *in;
	if (f->name == "-") {
		in = stdin;
		f->shown = "`stdin'";
	} else {
		f->shown = f->name;
		in = std::fopen(f->name.c_str(), "rb");
		if (in == nullptr)
			FileFails(
				"cannot read %s: %s", Printable(f->name.c_str()).c_str(), std::strerror(errno));
	}
	f->stem = StemOf(f->name);
	// Its figures are looked for beside it first (a file read from standard input has no place).
	if (f->name != "-") {
		size_t slash = f->name.rfind('/');
		f->figuredir = slash == std::string::npos ? "." : f->name.substr(0, slash + 1);
	}
	f->inputknown = fstat(fileno(in), &f->input) == 0 && S_ISREG(f->input.st_mode);
	// A directory opens like a file, and every read of it then fails: say so plainly.
	if (S_ISDIR(f->input.st_mode)) {
		if (in != stdin)
			std::fclose(in);
		FileFails("cannot read %s: %s", Printable(f->name.c_str()).c_str(), std::strerror(EISDIR));
	}
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = Opt.ro_dpi * Opt.ro_scale;
	opt.do_usermag = static_cast<int16_t>(Opt.ro_mag);
	opt.do_maxdrift = static_cast<int16_t>(Opt.ro_drift * Opt.ro_scale);
	opt.do_loader = CachedDocFont;
	opt.do_loaderuser = Fonts;
	opt.do_missingok = 1;
	opt.do_name = f->shown.c_str();
	opt.do_warn = DocWarning;
	ErrorReport er;
	f->doc = OpenDVIDocStream(in, &opt, &er);
	if (f->doc == nullptr) {
		long long page;
		SayLines(DocFailureLines(f, er.er_text, nullptr, &page));
		throw FileFailure{};
	}
	AbsentFonts = 0;
	ForEachEntry(f->doc->doc_fonts->fs_table, CountAbsentFont);
	f->absentfonts = AbsentFonts;
	// tpic sizes are milli-inches of the magnified page.
	f->settings = Opt.ro_settings;
	f->settings.rs_tpicunit =
		Opt.ro_dpi * Opt.ro_scale * f->doc->doc_fonts->fs_conv.cv_mag / 1000.0;
	const DVIPageIndex &pix = f->doc->doc_pages;
	for (int64_t n = 1; n <= pix.pix_count; n++)
		if (Opt.ro_pages == nullptr || PageWanted(Opt.ro_pages, pix.pix_pages[n - 1].pe_counts, n))
			f->chosen.push_back(n);
	f->images.assign(f->chosen.size(), std::string());
	f->metrics.assign(f->chosen.size(), std::string());
	f->done.assign(f->chosen.size(), false);
	f->metriclines.assign(f->chosen.size(), std::string());
	f->claimed.assign(static_cast<size_t>(pix.pix_count) + 1, false);
	// Lists that select no page of the file must not pass for success.
	int64_t pages = pix.pix_count;
	if (Opt.ro_pages != nullptr && f->chosen.empty())
		FileFails("no page drawn: %s has %lld page%s, and the page lists select none",
			f->shown.c_str(), static_cast<long long>(pages), pages == 1 ? "" : "s");
	if (Opt.ro_stdout && f->chosen.size() != 1)
		FileFails("-o - writes the image of one page, and %s has %lld page%s%s: choose one with -p",
			f->shown.c_str(), static_cast<long long>(f->chosen.size()),
			f->chosen.size() == 1 ? "" : "s", Opt.ro_pages != nullptr ? " selected" : "");
}

// What a file's drawing leaves to say once it is over.
void Summarize(RenderFile *f)
{
	for (const std::string &line : TallyLines(&f->unknown))
		Say("Warning: unrecognised \\special keyword %s", Printable(line.c_str()).c_str());
	if (f->unusable > 10)
		Say("Warning: %lld specials in all were ignored for arguments that cannot be used",
			static_cast<long long>(f->unusable));
	if (Opt.ro_strict && !f->failed &&
		(f->absentfonts > 0 || f->missingchars > 0 || f->missingfigures > 0)) {
		std::string what;
		auto add = [&what](int64_t n, const char *one, const char *many) {
			if (n == 0)
				return;
			if (!what.empty())
				what += ", ";
			what += std::to_string(n) + " " + (n == 1 ? one : many);
		};
		add(f->absentfonts, "font", "fonts");
		add(f->missingchars, "character", "characters");
		add(f->missingfigures, "figure", "figures");
		Say("%s was drawn with %s missing (--strict)", f->shown.c_str(), what.c_str());
		f->failed = true;
	}
}

// Pages of one file taken by the threads a few at a time, in order: each thread draws the
// pages it takes and passes over those between for their specials.
struct PageQueue {
	std::mutex pq_lock;
	size_t pq_next = 0;  // the first ordinal not yet taken
	size_t pq_chunk = 1; // ordinals a take
};

void Work(RenderRun *r, PageQueue *q)
{
	InFile = true;
	try {
		for (;;) {
			size_t from, to;
			{
				// After a failure only the pages before it are still drawn: one of them may
				// fail first.
				std::lock_guard<std::mutex> hold(q->pq_lock);
				std::lock_guard<std::mutex> fhold(r->file->lock);
				if (q->pq_next >= r->file->chosen.size() || q->pq_next > r->file->stopped)
					break;
				from = q->pq_next;
				to = std::min(from + q->pq_chunk, r->file->chosen.size());
				q->pq_next = to;
			}
			try {
				DrawPages(r, from, to);
			} catch (const std::bad_alloc &) {
				// Outside the hooks: the pass over the pages between (its window).
				Say("not enough memory to draw %s", r->file->shown.c_str());
				throw FileFailure{};
			}
		}
	} catch (const FileFailure &) {
		RenderFile *f = r->file;
		std::lock_guard<std::mutex> hold(q->pq_lock);
		std::lock_guard<std::mutex> fhold(f->lock);
		f->failed = true;
		f->stopped = std::min(f->stopped, r->ordinal);
	}
	InFile = false;
}

// Draws one input file. Returns false when it failed (the reason has been said).
bool DrawFile(RenderFile *f)
{
	{
		std::lock_guard<std::mutex> hold(SayLock);
		EndProgressLocked();
		ProgressPrefix = Opt.ro_several && !Opt.ro_silent ? f->name + ": " : "";
	}
	InFile = true;
	try {
		OpenFile(f);
	} catch (const FileFailure &) {
		f->failed = true;
	}
	InFile = false;
	if (f->doc != nullptr && !f->failed) {
		size_t pages = f->chosen.size();
		size_t threads =
			std::min<size_t>(static_cast<size_t>(Opt.ro_jobs), std::max<size_t>(pages, 1));
		while (Runs.size() < threads)
			Runs.push_back(std::make_unique<RenderRun>());
		PageQueue queue;
		// Takes small enough that the threads finish together, large enough that each passes
		// over few pages between them.
		queue.pq_chunk = std::clamp<size_t>(pages / (threads * 8), 1, 16);
		bool ready = true;
		for (size_t t = 0; t < threads && ready; t++) {
			RenderRun *r = Runs[t].get();
			r->Reset(f);
			ErrorReport er;
			r->dvirun = NewDVIRun(f->doc, &er);
			if (r->dvirun == nullptr) {
				Say("%s", er.er_text);
				f->failed = true;
				ready = false;
			}
		}
		if (ready) {
			std::vector<std::thread> helpers;
			try {
				for (size_t t = 1; t < threads; t++)
					helpers.emplace_back(Work, Runs[t].get(), &queue);
			} catch (const std::system_error &) {
				// Fewer threads, the same images.
			}
			Work(Runs[0].get(), &queue);
			for (std::thread &h : helpers)
				h.join();
			SayMetrics(f, true);
			SayLines(f->faillines);
		}
		for (size_t t = 0; t < threads; t++) {
			FreeDVIRun(Runs[t]->dvirun);
			Runs[t]->dvirun = nullptr;
		}
	}
	CloseDVIDoc(f->doc);
	f->doc = nullptr;
	{
		std::lock_guard<std::mutex> hold(SayLock);
		EndProgressLocked();
		ProgressPrefix.clear();
	}
	Summarize(f);
	return !f->failed;
}

// The line --batch prints for a file: its state, its name and the images written, one field
// each, separated by tabs (names may hold blanks). An image's field goes on with the image's
// metrics (ImageMetrics) after a blank, where there are any.
std::string BatchLine(const RenderFile *f)
{
	bool missing = f->absentfonts > 0 || f->missingchars > 0 || f->missingfigures > 0;
	std::string line = f->failed ? "failed" : missing ? "incomplete" : "ok";
	line += "\t" + f->name;
	for (size_t k = 0; k < f->images.size(); k++)
		if (!f->images[k].empty())
			line += "\t" + f->images[k] + (f->metrics[k].empty() ? "" : " " + f->metrics[k]);
	return line + "\n";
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
	std::fprintf(stderr, Usage, ProgramName, ProgramName);
	std::exit(1);
}

// A usage error: what is wrong in one line, then the usage.
[[noreturn]] void UsageError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void UsageError(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	std::string text = Format(format, ap);
	va_end(ap);
	Say("%s", text.c_str());
	UsageExit();
}

// Writes a batch line, or ends the program as a pipe's reader that has gone away would.
void PutBatchLine(const std::string &line)
{
	errno = 0;
	if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
		if (errno == EPIPE)
			DieOfSignal(SIGPIPE);
		ReportError(1, -1, "error writing standard output");
	}
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = argv[0];
	if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
		std::printf(Usage, ProgramName, ProgramName);
		std::fputs(Help, stdout);
		if (!CanWritePng())
			std::fputs(
				"\nThis dvirender was built without libpng: it writes PGM and PBM only.\n", stdout);
		return 0;
	}
	if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
		std::printf("dvirender %s\n", DVIRENDER_VERSION);
		return 0;
	}
	InstallErrorTrap(PrintReport);
	Opt.ro_image.io_format = CanWritePng() ? IMG_PNG : IMG_PBM;
	int opt;
	for (;;) {
		// Long options are not single letters run together: they are known, or named.
		int at = OptionIndex == 0 ? 1 : OptionIndex;
		if (at < argc && std::strncmp(argv[at], "--", 2) == 0 && argv[at][2] != '\0') {
			const char *w = argv[at];
			int used = 1;
			auto value = [&](size_t n) -> const char * {
				// --word=VALUE, or --word VALUE
				if (w[n] == '=')
					return w + n + 1;
				used = 2;
				return at + 1 < argc ? argv[at + 1] : "";
			};
			if (std::strcmp(w, "--strict") == 0)
				Opt.ro_strict = true;
			else if (std::strcmp(w, "--batch") == 0)
				Opt.ro_batch = true;
			else if (std::strcmp(w, "--depth") == 0)
				Opt.ro_depth = true;
			else if (std::strcmp(w, "--height") == 0)
				Opt.ro_height = true;
			else if (std::strcmp(w, "--figure-boxes") == 0)
				Figures.fu_outline = true;
			else if (std::strcmp(w, "--metrics") == 0 || std::strncmp(w, "--metrics=", 10) == 0) {
				const char *v = value(9);
				if (std::strcmp(v, "json") != 0)
					UsageError("bad --metrics \"%s\" (want json)", v);
				Opt.ro_json = true;
			} else if (std::strcmp(w, "--figure-time") == 0 ||
				std::strncmp(w, "--figure-time=", 14) == 0)
				Figures.fu_gs.fr_seconds =
					static_cast<double>(ParseNumber(value(13), "figure time", 1, 3600));
			else if (std::strcmp(argv[at], "--help") == 0 ||
				std::strcmp(argv[at], "--version") == 0)
				UsageError("%s goes alone", argv[at]);
			else
				UsageError("unknown option %s", argv[at]);
			OptionIndex = at + used;
			continue;
		}
		if ((opt = NextOption(argc, argv, "d:m:D:p:R:P:f:a:b:T:M:L:c:e:o:n:j:sI:")) == -1)
			break;
		switch (opt) {
		case 'd':
			Opt.ro_dpi = static_cast<int>(ParseNumber(OptionArg, "resolution", 1, 30000));
			break;
		case 'm':
			Opt.ro_mag = static_cast<int>(ParseNumber(OptionArg, "magnification", 1, 32767));
			break;
		case 'D':
			Opt.ro_drift = static_cast<int>(ParseNumber(OptionArg, "drift", 0, 1000));
			break;
		case 'p':
			if (Opt.ro_pages == nullptr && (Opt.ro_pages = NewPageSelection()) == nullptr)
				DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
			if (ReadPageList(Opt.ro_pages, OptionArg) != 0)
				ReportError(1, 0, "bad page list \"%s\"", OptionArg);
			break;
		case 'R':
			Opt.ro_settings.rs_turns = static_cast<int>(ParseNumber(OptionArg, "rotation", 0, 3));
			break;
		case 'P': {
			double w, h;
			if (ReadPaperSize(OptionArg, &w, &h) != 0)
				ReportError(1, 0,
					"bad paper size \"%s\" (want a paper name such as a4 or letter, or "
					"WIDTH,HEIGHT, e.g. 4in,3in)",
					OptionArg);
			Opt.ro_paperfixed = true;
			Opt.ro_paper.pp_width = w / 72.27;
			Opt.ro_paper.pp_height = h / 72.27;
			Opt.ro_paper.pp_source = std::string("-P ") + OptionArg;
			break;
		}
		case 'f':
			if (std::strcmp(OptionArg, "png") == 0 && CanWritePng())
				Opt.ro_image.io_format = IMG_PNG;
			else if (std::strcmp(OptionArg, "pgm") == 0)
				Opt.ro_image.io_format = IMG_PGM;
			else if (std::strcmp(OptionArg, "pbm") == 0)
				Opt.ro_image.io_format = IMG_PBM;
			else if (std::strcmp(OptionArg, "svg") == 0)
				Opt.ro_image.io_format = IMG_SVG;
			else if (std::strcmp(OptionArg, "png") == 0)
				ReportError(1, 0, "this dvirender was built without libpng: use -f pgm or -f pbm");
			else
				ReportError(1, 0, "bad image format \"%s\" (want png, pgm, pbm or svg)", OptionArg);
			break;
		case 'a':
			Opt.ro_scale = static_cast<int>(ParseNumber(OptionArg, "anti-aliasing factor", 1, 8));
			break;
		case 'b':
			if (std::strcmp(OptionArg, "transparent") == 0)
				Opt.ro_image.io_transparent = true;
			else if (ParseColour(OptionArg, &Opt.ro_image.io_background) != 0)
				ReportError(1, 0,
					"bad colour \"%s\" (want e.g. white, Yellow, #ffffe0, \"rgb 1 1 0.8\" or "
					"transparent)",
					OptionArg);
			Opt.ro_backgroundfixed = true;
			break;
		case 'T':
			if (std::strcmp(OptionArg, "tight") != 0)
				ReportError(1, 0, "bad -T \"%s\" (want tight)", OptionArg);
			Opt.ro_image.io_tight = true;
			if (Opt.ro_image.io_margin == 0)
				Opt.ro_image.io_margin = 1;
			break;
		case 'M':
			Opt.ro_image.io_margin =
				static_cast<int32_t>(ParseNumber(OptionArg, "margin", 0, 10000));
			break;
		case 'L':
			Opt.ro_maxarea = ParseNumber(OptionArg, "page area limit", 1, 2000000000);
			break;
		case 'c':
			Opt.ro_config = OptionArg;
			break;
		case 'I':
			Opt.ro_figdirs.push_back(OptionArg);
			break;
		case 'e':
			Opt.ro_engine = OptionArg;
			break;
		case 'o':
			// An empty name would put the images in the root directory ("/page-001.png").
			if (OptionArg[0] == '\0')
				ReportError(1, 0, "empty directory name after -o");
			Opt.ro_stdout = std::strcmp(OptionArg, "-") == 0;
			Opt.ro_dir = OptionArg;
			break;
		case 'n': {
			std::string why;
			if (!CheckNameTemplate(OptionArg, &why))
				ReportError(1, 0, "bad name template \"%s\": %s", OptionArg, why.c_str());
			Opt.ro_names = OptionArg;
			break;
		}
		case 'j':
			Opt.ro_jobs = static_cast<int>(ParseNumber(OptionArg, "number of threads", 1, 256));
			break;
		case 's':
			Opt.ro_silent = true;
			break;
		default:
			UsageExit();
		}
	}
	// The files: after the options, each once, standard input at most once.
	int files = argc - OptionIndex;
	bool ended = OptionIndex > 1 && std::strcmp(argv[OptionIndex - 1], "--") == 0;
	int stdins = 0;
	for (int i = OptionIndex; i < argc; i++) {
		if (std::strcmp(argv[i], "-") == 0)
			stdins++;
		else if (!ended && argv[i][0] == '-')
			UsageError("unexpected argument `%s' after the files", argv[i]);
	}
	if (Opt.ro_batch && files > 0)
		UsageError("--batch reads the file names from standard input: no file arguments");
	if (!Opt.ro_batch && files == 0)
		UsageError("no input file");
	if (stdins > 1)
		UsageError("standard input (-) given %d times", stdins);
	if (Opt.ro_stdout && (files > 1 || Opt.ro_batch))
		UsageError("-o - writes one page's image: it takes one input file");
	if (Opt.ro_image.io_transparent && Opt.ro_image.io_format != IMG_PNG &&
		Opt.ro_image.io_format != IMG_SVG)
		ReportError(1, 0, "a transparent background needs -f png or -f svg");
	Opt.ro_several = files > 1 || Opt.ro_batch;
	if (Opt.ro_names.empty())
		Opt.ro_names = std::string(Opt.ro_several ? "%f-page-%p." : "page-%p.") +
			ExtensionOf(Opt.ro_image.io_format);
	if (Opt.ro_jobs == 0)
		Opt.ro_jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u));
	// A batch's standard output is its lines; its progress would only be noise around them.
	if (Opt.ro_batch)
		Opt.ro_silent = true;
	// Grey images are drawn at eight times the resolution unless told otherwise; a black and
	// white one as it is, so that its pixels are exactly the glyphs' own. The interpreter's
	// resolution is a 16-bit number, which bounds the factor at high resolutions.
	if (Opt.ro_scale == 0)
		Opt.ro_scale = Opt.ro_image.io_format == IMG_PBM ? 1 : 8;
	Opt.ro_scale = std::max(1, std::min(Opt.ro_scale, 30000 / Opt.ro_dpi));
	// The drift limit lets a bitmap font's own escapements space its letters. Drawn in
	// subpixels, every character goes to its true position (rounded to the subpixel) instead,
	// as the outlines were designed: drift there only moves letters off their places.
	if (Opt.ro_drift < 0)
		Opt.ro_drift = Opt.ro_scale == 1 ? 2 : 0;
	Opt.ro_settings.rs_scale = Opt.ro_scale;
	Opt.ro_image.io_dpi = Opt.ro_dpi;
	// Figures: looked for beside each DVI file, in the working directory, then through -I;
	// drawn at the image's resolution in grey (made black and white as the page is);
	// Ghostscript's memory bounded by what the largest page needs.
	Figures.fu_dirs.push_back(".");
	Figures.fu_dirs.insert(Figures.fu_dirs.end(), Opt.ro_figdirs.begin(), Opt.ro_figdirs.end());
	Figures.fu_dpi = Opt.ro_dpi;
	Figures.fu_grey = true;
	Figures.fu_gs.fr_memory = (512LL << 20) + 4 * Opt.ro_maxarea;
	if (const char *gs = std::getenv("DVIRENDER_GS"); gs != nullptr && gs[0] != '\0')
		Figures.fu_gs.fr_program = gs;
	// Pages of black ink in whole pixels (bitmap fonts, rules) are kept a bit a pixel until
	// something grey or coloured comes; the images do not change by it.
	Opt.ro_settings.rs_bilevel = Opt.ro_scale == 1;

	// From here on a signal removes the image being written.
	GuardTempFiles();
#ifdef DVISUPPORT_HAVE_OUTLINE
	RegisterOutlineFonts();
#endif
	if (Opt.ro_config == nullptr && std::getenv("TEXFONTDESC") == nullptr)
		Opt.ro_config = DefaultFontConfig();
	InitFonts(Opt.ro_config);
	if ((Fonts = NewDVIFontCache(LoadFont, nullptr)) == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(void *)), "the font cache");

	int failed = 0;
	if (!Opt.ro_batch) {
		for (int i = OptionIndex; i < argc; i++) {
			RenderFile f;
			f.name = argv[i];
			if (!DrawFile(&f))
				failed++;
		}
	} else {
		// One name a line; each file's line goes out as soon as it is drawn, so that a program
		// can keep this one running and feed it files.
		char *line = nullptr;
		size_t room = 0;
		ssize_t n;
		while ((n = getline(&line, &room, stdin)) > 0) {
			std::string name(line, static_cast<size_t>(n));
			while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
				name.pop_back();
			if (name.empty())
				continue;
			RenderFile f;
			f.name = name;
			if (name == "-") {
				Say("cannot read - in a batch: standard input holds the file names");
				f.failed = true;
			} else if (!DrawFile(&f)) {
				failed++;
			}
			if (f.failed && name == "-")
				failed++;
			PutBatchLine(BatchLine(&f));
		}
		std::free(line);
		if (std::ferror(stdin))
			ReportError(1, -1, "error reading the file names from standard input");
	}
	Runs.clear();
	StopFigureRenderer(&Figures.fu_gs);
	FreeDVIFontCache(Fonts);
	FreePageSelection(Opt.ro_pages);
	return failed > 0 ? 1 : 0;
}
