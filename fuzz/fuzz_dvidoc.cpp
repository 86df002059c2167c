// Fuzz target: the document calls on arbitrary bytes. Opens a document from memory (test box
// fonts, some of them absent), runs its pages on two run records in turn (some drawn, some
// skipped, some for their specials, which are decoded from their text), runs the input's tail as
// a character packet with a font set of its own, and closes everything. Every failure must come
// back as an error report (never an exit: no error trap is installed, so a fatal report that
// escaped would end the process and be found), and nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvisupport/dvidoc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/sdecode.h"

namespace {

int16_t BoxGetgly(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g->gly_raster != nullptr)
			continue;
		g->gly_flags = c % 7 == 3 ? 0 : GLY_EXISTS;
		g->gly_width = 1 + c % 13;
		g->gly_height = 1 + c % 11;
		g->gly_xorigin = c % 3;
		g->gly_yorigin = g->gly_height - 1;
		g->gly_tfmwidth = (c * 4099) & 0xFFFFF;
		g->gly_hescape = c % 2 ? GLY_UNSET : g->gly_width << 16;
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
		size_t bytes =
			static_cast<size_t>((g->gly_width + 7) / 8) * static_cast<size_t>(g->gly_height);
		g->gly_raster = static_cast<char *>(malloc(bytes));
		if (g->gly_raster == nullptr)
			return -1;
		memset(g->gly_raster, 0x5A, bytes);
	}
	return 0;
}

void BoxRelease(Font *) {}

FontType BoxType = {"fuzzbox", 0, 1.0, nullptr, BoxGetgly, BoxRasterise, BoxRelease, nullptr};

Font *Box(const char *name, int32_t s, int32_t d)
{
	Font *f = NameOnlyFont(name, s, d);
	f->fnt_type = &BoxType;
	f->fnt_flags = FNT_RASTERS;
	if (InitGlyphTable(f, 0, 256) != 0)
		abort();
	return f;
}

// Fonts whose name begins with 'z' are absent.
Font *Loader(void *, const char *name, int32_t s, int32_t d, const Conversion *)
{
	if (name[0] == 'z')
		return nullptr;
	return Box(name, s, d);
}

unsigned Ink;

int Begin(void *, DVIRun *, const int32_t *counts, int64_t position)
{
	if ((counts[0] & 1) == 0 || position == 1)
		return DP_DRAW;
	return (counts[0] & 2) != 0 ? DP_SPECIALS : DP_SKIP;
}

void Char(void *, DVIRun *, const DVIPosition *at, Font *f, Glyph *g, int32_t, int)
{
	if (g == nullptr)
		return;
	char *r = GetRasterShared(g, f, 0);
	if (r != nullptr)
		Ink += static_cast<unsigned char>(r[0]) + unsigned(at->pos_hh) + unsigned(at->pos_vv);
}

void Rule(void *, DVIRun *, const DVIPosition *at, int32_t, int32_t, int32_t hp, int32_t wp, int)
{
	Ink += unsigned(at->pos_h) ^ unsigned(hp) ^ unsigned(wp);
}

void Words(const char *, const char *w)
{
	Ink += static_cast<unsigned char>(w[0]);
}
void Numbers(const char *, int count, const int32_t *v)
{
	if (count > 0)
		Ink += unsigned(v[0]);
}
void Quiet(const char *) {}

const SpecialKeyword Specials[] = {
	{"color", SDA_S, Words},
	{"pa", SDA_DLIST, Numbers},
	{"ps:*", SDA_IGNORE, Quiet},
};

void Special(void *, DVIRun *, const DVIPosition *, const char *text, int32_t length)
{
	if (length % 3 != 0)
		DecodeSpecialText(text, length, Specials, 3, nullptr);
}

void Dir(void *, DVIRun *, const DVIPosition *, int dir)
{
	Ink += unsigned(dir);
}

void Quietly(void *, const char *) {}

const DVIRunHooks Hooks = {Begin, Char, Rule, Special, nullptr, nullptr, Dir};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = size > 3 ? 50 + data[3] : 300;
	opt.do_maxdrift = size > 0 ? data[0] % 4 : 0;
	opt.do_missingok = size > 1 ? data[1] & 1 : 0;
	opt.do_loader = Loader;
	opt.do_warn = Quietly;
	ErrorReport er;
	DVIDoc *doc = OpenDVIDocBytes(data, size, &opt, &er);
	if (doc == nullptr)
		return 0;
	DVIRun *runs[2] = {NewDVIRun(doc, &er), NewDVIRun(doc, &er)};
	if (runs[0] == nullptr || runs[1] == nullptr)
		abort();
	int64_t pages = doc->doc_pages.pix_count;
	for (int64_t n = 1; n <= pages && n <= 64; n++)
		RunDVIDocPage(runs[n % 2], n, &Hooks, nullptr, &er);
	RunDVIDocPage(runs[0], pages + 1, &Hooks, nullptr, &er); // beyond the last: an error
	if (pages > 0)
		RunDVIDocPage(runs[1], 1, &Hooks, nullptr, &er); // again, after the others

	// The last quarter of the input as a character packet of the document's fonts, scaled.
	DVIFontSet *fs = NewDVIFontSet(
		&doc->doc_fonts->fs_conv, size > 2 ? 1 << (data[2] % 24) : 0, 0, opt.do_maxdrift, &er);
	if (fs == nullptr)
		abort();
	AddDVIFontDef(fs, 0, Box("local", 65536, 65536), 0, 65536, 65536, "local", &er);
	const DVIFontDef *first = FindDVIFontDef(fs, 0);
	DVIPosition start = doc->doc_origin;
	RunDVIPacket(runs[0], fs, data + size - size / 4, size / 4, &start, 0, &Hooks, nullptr, &er);
	FreeFont(first->fd_font);
	FreeDVIFontSet(fs);
	FreeDVIRun(runs[0]);
	FreeDVIRun(runs[1]);
	CloseDVIDoc(doc);
	return 0;
}
