// Test fonts and hook traces for the document tests.
#include "dvitrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/sdecode.h"

namespace dvitest {

namespace {

// Derives all metrics from the code alone, so two fonts loaded separately agree. Code 68 exists
// (68 % 7 is 5), is 4 pixels wide and 1 high, and has a TFM width of 4 << 16. A glyph that already
// has a raster is left as it is.
int16_t BoxGetgly(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g->gly_raster != nullptr)
			continue;
		g->gly_flags = c % 7 == 3 ? 0 : GLY_EXISTS;
		g->gly_width = c % 5 + 1;
		g->gly_height = c % 4 + 1;
		g->gly_xorigin = c % 3;
		g->gly_yorigin = g->gly_height - 1;
		g->gly_tfmwidth = (c % 13 + 1) << 16;
		// The same number serves in two units: for code 68, 4 << 16 is 4/16 of the design size as
		// a TFM width but 4 whole pixels as an escapement. Odd codes leave the escapement unset.
		g->gly_hescape = c % 2 == 0 ? (c % 13 + 1) << 16 : GLY_UNSET;
		g->gly_vescape = GLY_UNSET;
	}
	return 0;
}

int16_t BoxRasterise(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || g->gly_raster != nullptr || !(g->gly_flags & GLY_EXISTS))
			continue;
		// Rows are padded to whole bytes; with widths of 1 to 5 each row takes one byte.
		size_t bytes = static_cast<size_t>((g->gly_width + 7) / 8 * g->gly_height);
		g->gly_raster = static_cast<char *>(malloc(bytes));
		if (g->gly_raster == nullptr)
			return -1;
		// The mask clears the padding bits right of the glyph. For code 68, width 4, 68 * 37 is
		// 0x9D4, the mask 0xFF0 leaves 0x9D0, and the cast keeps 0xD0. The shift relies on widths
		// of at most 8.
		for (size_t i = 0; i < bytes; i++)
			g->gly_raster[i] = static_cast<char>((c * 37 + int(i)) & (0xFF << (8 - g->gly_width)));
		g->gly_rotation = 0;
	}
	return 0;
}

void BoxRelease(Font *) {}

FontType BoxType = {"testbox", 0, 1.0, nullptr, BoxGetgly, BoxRasterise, BoxRelease, nullptr};

thread_local std::string Out; // each thread traces on its own

// The attribute lets the compiler check the arguments of each call against its format string.
void Add(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Add(const char *format, ...)
{
	// A line longer than 599 characters is cut to fit, in both kinds of trace alike.
	char buf[600];
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	Out += buf;
	Out += '\n';
}

// A hash of the glyph's raster (rotation 0), -1 for none.
long RasterByte(Font *f, Glyph *g, bool shared)
{
	if (g == nullptr || !(f->fnt_flags & FNT_RASTERS))
		return -1;
	char *r = shared ? GetRasterShared(g, f, 0) : GetRaster(g, f, 0);
	if (r == nullptr)
		return -1;
	// 32-bit FNV-1a over every raster byte; the unsigned arithmetic wraps by design of the hash.
	uint32_t h = 2166136261u;
	size_t n = static_cast<size_t>((g->gly_width + 7) / 8) * static_cast<size_t>(g->gly_height);
	for (size_t i = 0; i < n; i++)
		h = (h ^ static_cast<unsigned char>(r[i])) * 16777619u;
	// The remainder lies between 0 and 999999, so it cannot be mistaken for the -1 that means no
	// raster.
	return static_cast<long>(h % 1000000);
}

// ---- through the reader state ----

thread_local long PageOffset; // of the bop being begun

// Shared by both begin hooks so that they make the same choice per page: a first count of 9 skips
// the page, 8 asks for specials only, and 10 draws. A negative count leaves a remainder of zero or
// below and so draws.
int Begin(const int32_t *counts, int64_t position)
{
	Add("page %lld at %ld [%d %d]", static_cast<long long>(position), PageOffset, counts[0],
		counts[1]);
	return counts[0] % 5 == 4 ? DP_SKIP : counts[0] % 5 == 3 ? DP_SPECIALS : DP_DRAW;
}

void OldChar(void *, Font *f, Glyph *g, int32_t code, int set, int32_t hh, int32_t vv)
{
	Add("char %s %d %d at %d,%d px %d,%d raster %ld", f->fnt_name, code, set, DVIPos.pos_h,
		DVIPos.pos_v, hh, vv, RasterByte(f, g, false));
}

void OldRule(void *, int32_t hh, int32_t vv, int32_t w, int32_t h, int set)
{
	Add("rule %d x %d px %d at %d,%d px %d,%d", h, w, set, DVIPos.pos_h, DVIPos.pos_v, hh, vv);
}

// This hook is given only the length, so it must read the text from DVIInput itself, which moves
// the stream past it.
void OldSpecial(void *, int32_t length)
{
	std::string text(static_cast<size_t>(length), '\0');
	if (length > 0 && fread(text.data(), 1, text.size(), DVIInput) != text.size())
		text = "(short)";
	Add("special %d \"%s\" at %d,%d px %d,%d", length, text.c_str(), DVIPos.pos_h, DVIPos.pos_v,
		DVIPos.pos_hh, DVIPos.pos_vv);
}

void OldFont(void *, Font *f, int32_t k)
{
	Add("font %d %s", k, f->fnt_name);
}

void OldEnd(void *)
{
	Add("eop");
}

int OldBegin(void *, const int32_t *counts, int64_t position)
{
	// The hook runs with the stream just behind the bop command: one opcode byte, ten counts of 4
	// bytes and a 4-byte back-pointer make 45. The result is comparable with pe_offset in
	// NewBegin.
	PageOffset = ftell(DVIInput) - 45;
	return Begin(counts, position);
}

const DVIHooks OldHooks = {OldBegin, OldChar, OldRule, OldSpecial, OldFont, OldEnd};

thread_local std::string LastWarning;

struct Escape {
	std::string text;
};

// Status 0 is a warning, which is only remembered. Any other status throws Escape, so control
// leaves the reader and lands in StateTrace. If the fatal text merely begins with "(are you sure",
// the warning before it holds the actual problem and is thrown instead.
void Trap(int status, const char *text)
{
	std::string t(text);
	if (!t.empty() && t.back() == '\n')
		t.pop_back();
	if (status == 0) {
		LastWarning = t;
		return;
	}
	throw Escape{t.rfind("(are you sure", 0) == 0 ? LastWarning : t};
}

// ---- through documents ----

int NewBegin(void *, DVIRun *run, const int32_t *counts, int64_t position)
{
	// Looked up in the document's page table, as there is no stream position to measure here.
	PageOffset = DVIDocPage(run->run_doc, position)->pe_offset;
	return Begin(counts, position);
}

// Takes the position from its argument where OldChar reads DVIPos, and asks for the shared raster;
// the line format must stay identical to OldChar's.
void NewChar(void *, DVIRun *, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int set)
{
	Add("char %s %d %d at %d,%d px %d,%d raster %ld", f->fnt_name, code, set, at->pos_h, at->pos_v,
		at->pos_hh, at->pos_vv, RasterByte(f, g, true));
}

void NewRule(
	void *, DVIRun *, const DVIPosition *at, int32_t, int32_t, int32_t hp, int32_t wp, int set)
{
	Add("rule %d x %d px %d at %d,%d px %d,%d", hp, wp, set, at->pos_h, at->pos_v, at->pos_hh,
		at->pos_vv);
}

void NewSpecial(void *, DVIRun *, const DVIPosition *at, const char *text, int32_t length)
{
	// Copied by length, so no terminator is needed after text; the %s still stops at a zero byte,
	// as it does in OldSpecial.
	Add("special %d \"%s\" at %d,%d px %d,%d", length, std::string(text, size_t(length)).c_str(),
		at->pos_h, at->pos_v, at->pos_hh, at->pos_vv);
}

void NewFont(void *, DVIRun *, Font *f, int32_t k)
{
	OldFont(nullptr, f, k);
}

void NewEnd(void *, DVIRun *)
{
	Add("eop");
}

const DVIRunHooks NewHooks = {NewBegin, NewChar, NewRule, NewSpecial, NewFont, NewEnd, nullptr};

// "NAME: page N, at byte B: REASON" or "NAME: REASON" without what comes before REASON.
std::string Reason(const char *text)
{
	// "the input: page 2, at byte 50: bad opcode" loses its first 11 characters, then everything
	// through the next colon and space, leaving "bad opcode".
	std::string t(text);
	if (t.rfind("the input: ", 0) == 0)
		t.erase(0, 11);
	if (t.rfind("page ", 0) == 0) {
		size_t colon = t.find(": ");
		if (colon != std::string::npos)
			t.erase(0, colon + 2);
	}
	return t;
}

} // namespace

Font *BoxFont(const char *name, int32_t scaled, int32_t design)
{
	Font *f = NameOnlyFont(name, scaled, design);
	f->fnt_type = &BoxType;
	f->fnt_flags = FNT_RASTERS;
	if (InitGlyphTable(f, 0, 256) != 0)
		abort();
	return f;
}

Font *BoxDocFont(void *, const char *name, int32_t scaled, int32_t design, const Conversion *)
{
	return BoxFont(name, scaled, design);
}

std::string StateTrace(const std::string &dvi, int dpi, int drift)
{
	Out.clear();
	LastWarning.clear();
	// A temporary file holds the input, as a real file would.
	char name[512];
	int fd = CreateTempFile(name);
	// Unlinked at once: the descriptor keeps the data, and no file stays behind even after an
	// abort.
	unlink(name);
	if (fd < 0 || write(fd, dvi.data(), dvi.size()) != static_cast<ssize_t>(dvi.size()))
		abort();
	lseek(fd, 0, SEEK_SET);
	// Installed before the state is opened, so that errors in the preamble or postamble end up in
	// the trace too.
	InstallErrorTrap(Trap);
	DVIUserMag = 1000;
	DVIMaxDrift = static_cast<int16_t>(drift);
	try {
		OpenDVIState(fdopen(fd, "rb"), BoxFont, dpi, 0, 0);
		RunDVIPages(&OldHooks, nullptr);
	} catch (const Escape &e) {
		Add("error: %s", e.text.c_str());
	}
	// Reached after a normal end and after a caught error alike. The trap and the drift are then
	// reset so that they do not carry over into the next test.
	CloseDVIState();
	InstallErrorTrap(nullptr);
	DVIMaxDrift = 0;
	return Out;
}

std::string DocPagesTrace(DVIRun *run, int64_t first, int64_t last)
{
	// Sets aside whatever this thread has traced so far. The second swap puts that back and leaves
	// the new trace in saved.
	std::string saved;
	saved.swap(Out);
	for (int64_t n = first; n <= last; n++) {
		ErrorReport er;
		if (RunDVIDocPage(run, n, &NewHooks, nullptr, &er) != 0) {
			Add("error: %s", Reason(er.er_text).c_str());
			break;
		}
	}
	saved.swap(Out);
	return saved;
}

std::string DocTrace(const std::string &dvi, int dpi, int drift)
{
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = dpi;
	opt.do_maxdrift = static_cast<int16_t>(drift);
	opt.do_loader = BoxDocFont;
	// Warnings are dropped, as StateTrace also keeps them out of its trace unless one explains a
	// fatal error.
	opt.do_warn = [](void *, const char *) {};
	return DocTraceWith(dvi, opt);
}

std::string DocTraceWith(const std::string &dvi, const DVIDocOptions &opt)
{
	ErrorReport er;
	DVIDoc *doc = OpenDVIDocBytes(dvi.data(), dvi.size(), &opt, &er);
	// A document that cannot be opened still yields a trace, made of the single error line.
	if (doc == nullptr)
		return "error: " + Reason(er.er_text) + "\n";
	return DocTraceOf(doc);
}

std::string DocTraceOf(DVIDoc *doc)
{
	ErrorReport er;
	DVIRun *run = NewDVIRun(doc, &er);
	std::string t = DocPagesTrace(run, 1, doc->doc_pages.pix_count);
	// The run refers to its document, so it is freed first.
	FreeDVIRun(run);
	CloseDVIDoc(doc);
	return t;
}

} // namespace dvitest
