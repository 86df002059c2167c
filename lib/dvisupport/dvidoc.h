// Documents as values: any number of DVI files open at once, each with everything a reader needs
// (its input, the pre- and postamble facts, the conversion, its fonts and its page index), pages
// run by run records that hold the DVI registers, so that several threads may run pages of one
// document or of several, and every failure returned as a status with one line of text instead
// of ending the process.
//
//     DVIDocOptions opt = DVI_DOC_DEFAULTS;  // 300 dpi, name-only fonts
//     opt.do_dpi = 600;
//     opt.do_loader = RasterDocFont;         // glyphs from the font configuration
//     ErrorReport er;
//     DVIDoc *doc = OpenDVIDocPath("paper.dvi", &opt, &er);
//     if (doc == nullptr) { fprintf(stderr, "%s\n", er.er_text); ... }
//     DVIRun *run = NewDVIRun(doc, &er);           // one per thread
//     for (int64_t n = 1; n <= doc->doc_pages.pix_count; n++)
//         if (RunDVIDocPage(run, n, &hooks, user, &er) != 0) { ... er.er_text ... }
//     FreeDVIRun(run);
//     CloseDVIDoc(doc);
//
// Messages (ErrorReport.er_text) are one line without the program name: the document's name,
// then, for a failure inside a page, "page N, at byte B: " (N its position in the file, B the
// offset where reading stopped, just after the command that failed), then the reason, e.g.
//     paper.dvi: page 3, at byte 1200: unexpected POP (stack empty) in DVI file
//     paper.dvi: cannot find postamble
// A character packet's failures read "character packet, at byte B: REASON", B counted in the
// packet.
// A failure leaves the process, the other documents and their runs as they were. Warnings (a
// checksum mismatch, a broken back-pointer chain) go to do_warn, or to standard error.
//
// Identification bytes: DVI files (2) and pTeX's (3 after the postamble, 2 or 3 in the preamble;
// their dir command, opcode 255, reaches the rh_dir hook) are read; XeTeX's XDV files (5 to 7)
// are refused with a message naming the format. The reader state reads the same files.
//
// Threads: a document is read-only once open. Each thread runs pages through its own DVIRun;
// any number of runs of one document may run at the same time. Glyphs reach the hooks through
// the shared glyph functions (GetGlyphShared, GetRasterShared of font_subr.h): a hook that wants
// the raster calls GetRasterShared, and all threads drawing one document use one rotation.
// Opening and closing documents may happen on any thread at any time; the fonts are loaded
// through the font configuration, which is read once and then only read.
#ifndef DVISUPPORT_DVIDOC_H
#define DVISUPPORT_DVIDOC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "conv.h"
#include "dvipage.h"
#include "dvistate.h"
#include "error.h"
#include "font_subr.h"
#include "pageindex.h"

#pragma GCC visibility push(default)

struct SearchTable;

// ---- Font sets ----

// Fonts by DVI font number, with the units of the commands that use them: a document's fonts, or
// a virtual font's local fonts, which its character packets select.
struct DVIFontSet {
	SearchTable *fs_table; // DVIFontDef records (dvistate.h) by font number
	Conversion fs_conv;    // pixels per DVI unit of the positions (the document's)
	// 0: the commands' lengths are DVI units as they stand. Otherwise they are fix_words scaled by
	// this size (DVI units; a virtual font's scaled size, 0 < size < 2^27), as ScaleOneWidth does:
	// a character packet's movements and rules.
	int32_t fs_scale;
	int16_t fs_ownfonts; // 1: FreeDVIFontSet frees the fonts (FreeFont); 0: the caller does
	int16_t fs_maxdrift; // largest drift of hh, vv from the rounded true position, pixels
};

// A font set with no fonts, or null (with *er set) when memory runs out. cv is copied.
DVIFontSet *NewDVIFontSet(
	const Conversion *cv, int32_t scale, int ownfonts, int maxdrift, ErrorReport *er);

// Defines fontnum in fs as f (which may be null: a font that is absent, whose characters reach
// rh_char with f and g null and take no room), with the definition's checksum, sizes and name
// (copied). 0; 1 with *er set when fontnum is defined already or memory runs out (f is then the
// caller's still).
int AddDVIFontDef(DVIFontSet *fs, int32_t fontnum, Font *f, int32_t checksum, int32_t scale,
	int32_t design, const char *name, ErrorReport *er);

// The definition of fontnum, or null.
const DVIFontDef *FindDVIFontDef(const DVIFontSet *fs, int32_t fontnum);

// Frees the set, its definitions and (with fs_ownfonts) their fonts. Null does nothing.
void FreeDVIFontSet(DVIFontSet *fs);

// ---- Documents ----

// The font opener of a document: what DVIFontLoader is to OpenDVIState, with the caller's user
// pointer and the document's conversion (cv: the font's pixels). Null means the font is missing;
// the loader warns first (ReportError status 0, e.g. DiagNoFont), and the open then fails with
// "N missing font(s) prevent(s) output (sorry)" unless do_missingok is set. A fatal report made
// by the loader fails the open with its text. The fonts become the document's.
using DVIDocFontLoader = Font *(*)(void *user, const char *name, int32_t scaledsize,
	int32_t designsize, const Conversion *cv);

struct DVIDocOptions {
	int do_dpi;                 // device resolution, 1..30000
	int do_hoffset, do_voffset; // origin moved by these thousandths of an inch (from 1in, 1in)
	int16_t do_usermag;         // user magnification, thousandths (0: none)
	int16_t do_maxdrift;        // largest pixel drift after a move (see dvipage.h)
	DVIDocFontLoader do_loader; // null: NameOnlyDocFont
	void *do_loaderuser;
	int16_t do_missingok; // 1: fonts the loader does not give are counted (doc_missingfonts),
						  // and their characters take no room, instead of failing the open
	const char *do_name;  // name for messages (copied); null: the path, or "the input"
	WarningFn do_warn;    // warnings of this document's calls; null: standard error
	void *do_warnuser;
};

// Name-only fonts, at 300 dpi with no offsets and no magnification.
extern const DVIDocOptions DVI_DOC_DEFAULTS;

// Ready loaders: NameOnlyDocFont is NameOnlyFont; MetricOnlyDocFont is MetricOnlyFont (widths
// and boxes from the configured TFM files, a missing font named in a warning); RasterDocFont
// is FetchFont (rasters), a missing font named with DiagNoFont. Each looks up with cv, so that
// documents of different resolutions may load fonts at the same time.
Font *NameOnlyDocFont(void *user, const char *name, int32_t s, int32_t d, const Conversion *cv);
Font *MetricOnlyDocFont(void *user, const char *name, int32_t s, int32_t d, const Conversion *cv);
Font *RasterDocFont(void *user, const char *name, int32_t s, int32_t d, const Conversion *cv);

// Fonts loaded once for several documents (a batch of files, one after another or at once): a
// loader that keeps each font it loads and hands the same Font to every later document that
// defines it with the same name, sizes and resolution. Pass CachedDocFont as do_loader with the
// cache as do_loaderuser; the documents then leave their fonts to the cache (CloseDVIDoc does not
// free them), and FreeDVIFontCache frees them after the last document using them is closed.
// Fonts the loader does not give are not kept (each document then warns and counts them). Thread-
// safe: the cache is guarded, and shared fonts are used through the shared glyph functions.
struct DVIFontCache;
// loader (null: NameOnlyDocFont) loads what the cache does not hold yet. Null when out of memory.
DVIFontCache *NewDVIFontCache(DVIDocFontLoader loader, void *loaderuser);
Font *CachedDocFont(void *cache, const char *name, int32_t s, int32_t d, const Conversion *cv);
// The number of fonts held.
int32_t DVIFontCacheSize(const DVIFontCache *cache);
void FreeDVIFontCache(DVIFontCache *cache);

struct DVIDoc {
	char *doc_name;           // for messages (owned)
	FILE *doc_input;          // the seekable input (owned): the caller's stream, a copy of a pipe,
							  // or a stream on doc_bytes
	unsigned char *doc_bytes; // the bytes of a document opened from memory (owned copy), else null
	size_t doc_size;          // the input's size in bytes
	int16_t doc_id;           // identification byte: 2 (DVI) or 3 (pTeX)
	int32_t doc_num, doc_den, doc_mag;
	int32_t doc_tallest, doc_widest;
	int32_t doc_lastbop;    // the postamble's p
	int32_t doc_pagecount;  // the postamble's t (0..65535)
	int32_t doc_stackdepth; // the postamble's s (0..65535)
	int32_t doc_bodystart;  // offset just after the preamble
	int16_t doc_dpi;
	DVIPosition doc_origin;   // where every page starts
	DVIFontSet *doc_fonts;    // the postamble's fonts
	int32_t doc_missingfonts; // fonts the loader did not give (do_missingok)
	DVIPageIndex doc_pages;   // every page's bop and counts: doc_pages.pix_count pages
	void *doc_private;        // the library's
};

// Open a document: from a file, from a stream (made seekable as EnsureSeekable does; the
// document owns it from here on, on failure too), or from size bytes at data (copied). opt null
// means DVI_DOC_DEFAULTS. Reads the postamble, loads the fonts, checks the preamble and indexes
// the pages. Null on failure, with *er (if er is not null) saying why.
DVIDoc *OpenDVIDocPath(const char *path, const DVIDocOptions *opt, ErrorReport *er);
DVIDoc *OpenDVIDocStream(FILE *input, const DVIDocOptions *opt, ErrorReport *er);
DVIDoc *OpenDVIDocBytes(const void *data, size_t size, const DVIDocOptions *opt, ErrorReport *er);

// Frees the document: its input (a temporary copy goes with it), fonts, index. No run of it may
// be running; its runs must be freed first. Null does nothing.
void CloseDVIDoc(DVIDoc *doc);

// ---- Runs ----

struct DVIRun {
	DVIDoc *run_doc;        // the document whose pages this runs, or null (packets only)
	DVIPosition run_pos;    // h, v, w, x, y, z (DVI units) and hh, vv (pixels)
	DVIPosition *run_stack; // the DVI stack: run_sp is the next free entry, run_end one past
	DVIPosition *run_sp;
	DVIPosition *run_end;
	int64_t run_page;     // position of the page being run, 0 when none
	int32_t run_prevpage; // the back-pointer of the last bop read
	void *run_private;    // the library's
};

// A run record for doc's pages (doc may be null for a record that only runs packets). Null with
// *er set when memory runs out. Free it with FreeDVIRun before closing the document.
DVIRun *NewDVIRun(DVIDoc *doc, ErrorReport *er);
void FreeDVIRun(DVIRun *run);

// What a hook sees: every hook may be null, as in DVIHooks. at is the position where the command
// acts, valid during the call: for a character, the position before its move (run->run_pos then
// moves by its width when set is 1); h, v in DVI units, hh, vv in device pixels.
struct DVIRunHooks {
	// At a bop: the ten \count values and the page's position; DP_DRAW, DP_SKIP or DP_SPECIALS.
	int (*rh_beginpage)(void *user, DVIRun *run, const int32_t *counts, int64_t position);
	// g null: the font has no such character (or f is absent); else it has GLY_EXISTS. Use
	// GetRasterShared(g, f, turns) for its bits.
	void (*rh_char)(
		void *user, DVIRun *run, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int set);
	// height and width in DVI units as the command gives them (after fs_scale), and in pixels
	// rounded up (DVIRuleToPixels); the rule stands on (at->pos_hh, at->pos_vv).
	void (*rh_rule)(void *user, DVIRun *run, const DVIPosition *at, int32_t height, int32_t width,
		int32_t hpixels, int32_t wpixels, int set);
	// A special's bytes (length of them, not NUL-terminated; text[length] is a NUL the
	// library adds). DecodeSpecialText (sdecode.h) decodes them.
	void (*rh_special)(
		void *user, DVIRun *run, const DVIPosition *at, const char *text, int32_t length);
	void (*rh_fontchange)(void *user, DVIRun *run, Font *f, int32_t fontnum);
	void (*rh_endpage)(void *user, DVIRun *run);
	// pTeX's dir command (opcode 255, documents of identification 3): the typesetting direction,
	// 0 horizontal, 1 vertical (right to left lines), 3 vertical as used for East Asian text.
	void (*rh_dir)(void *user, DVIRun *run, const DVIPosition *at, int dir);
};

// Runs page n (from 1, in file order) of the run's document: its bop to its eop, with the fonts
// of the document. 0, or 1 with *er set (the page, and the byte where it failed, named): a page
// beyond the document, a damaged page, a hook's fatal report. The run is usable afterwards.
int RunDVIDocPage(DVIRun *run, int64_t n, const DVIRunHooks *hooks, void *user, ErrorReport *er);

// Runs a span of DVI commands with a font set of its own: a virtual font's character packet.
// The span is commands only (no bop, eop, pre, post or font definitions); it starts at *start (a
// position in the document's DVI units and pixels; w, x, y, z as given, normally 0), with font
// firstfont of fonts selected (a number fonts lacks means none is), and pushes and pops the
// run's stack (which grows as needed) above what is on it already, which must balance at its end.
// The hooks see the positions as on a page. May be called from a hook of a page run only with a
// run record of its own (a nested packet needs another). 0, or 1 with *er set (the byte offset
// in the span named).
int RunDVIPacket(DVIRun *run, const DVIFontSet *fonts, const unsigned char *bytes, size_t n,
	const DVIPosition *start, int32_t firstfont, const DVIRunHooks *hooks, void *user,
	ErrorReport *er);

// The document's page of position n, or null beyond it.
const DVIPageEntry *DVIDocPage(const DVIDoc *doc, int64_t n);

#pragma GCC visibility pop

#endif
