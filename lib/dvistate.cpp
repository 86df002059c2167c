// DVI reader state: one call prepares a driver's input, conversion, fonts and stack; three
// operations (FindDVIFont, DVIRule, DVIBeginPage) serve the driver's own opcode loop.
#include "dvisupport/dvistate.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/gripes1.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/search.h"
#include "dvisupport/seek.h"
#include "interp.h"

int16_t DVIUserMag;
int16_t DVIMaxDrift;
FILE *DVIInput;
int16_t DVIDpi;
SearchTable *DVIFontTable;
int32_t DVINum, DVIDen, DVIMag;
int32_t DVITallest, DVIWidest;
int32_t DVIPrevPage;
int32_t DVIPageCount;
Conversion DVIConv;
DVIPosition DVIOrigin;
DVIPosition DVIPos;
DVIPosition *DVIStack;
DVIPosition *DVIStackPtr;
DVIPosition *DVIStackEnd;
int32_t DVIMissingFonts;
int16_t DVIIdentification;

namespace {

DVIFontLoader Loader;

// The document behind the reader-state variables: OpenDVIState opens it, CloseDVIState closes
// it, and the variables above show what it holds.
DocPrivate DefaultPrivate;
DVIDoc DefaultDoc;

Font *LegacyLoader(void *, const char *name, int32_t s, int32_t d, const Conversion *)
{
	return Loader(name, s, d);
}

} // namespace

// The pixel size of a rule side: rounded up, so that a rule of 1 DVI unit is still visible.
int32_t DVIRuleToPixels(int32_t dvi)
{
	return CeilInt32(dvi * DVIConv.cv_topix);
}

int32_t DVIToPixels(int32_t dvi)
{
	return RoundInt32(dvi * DVIConv.cv_topix);
}

namespace {

// Positions wrap like the 32-bit registers of the DVI machine.
int32_t Add32(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

void PublishPostambleFacts(const DVIDoc *doc)
{
	DVIInput = doc->doc_input;
	DVIFontTable = doc->doc_fonts != nullptr ? doc->doc_fonts->fs_table : nullptr;
	DVIDpi = doc->doc_dpi;
	DVIOrigin.pos_hh = doc->doc_origin.pos_hh;
	DVIOrigin.pos_vv = doc->doc_origin.pos_vv;
	DVIMissingFonts = doc->doc_missingfonts;
	DVIPrevPage = doc->doc_lastbop;
	DVINum = doc->doc_num;
	DVIDen = doc->doc_den;
	DVIMag = doc->doc_mag;
	DVITallest = doc->doc_tallest;
	DVIWidest = doc->doc_widest;
	DVIPageCount = doc->doc_pagecount;
	DVIIdentification = doc->doc_id;
}

void PublishConversion(const DVIDoc *doc)
{
	DVIConv = doc->doc_fonts->fs_conv;
	DVIOrigin = doc->doc_origin;
	// A depth of 0 still gets a valid (empty) stack: DVIStackEnd equals DVIStack, so the
	// driver's first push is seen to overflow.
	size_t depth = static_cast<size_t>(doc->doc_stackdepth);
	DVIStack = static_cast<DVIPosition *>(std::calloc(depth > 0 ? depth : 1, sizeof(DVIPosition)));
	if (DVIStack == nullptr)
		DiagOutOfMemory(static_cast<int>(depth * sizeof(DVIPosition)), "DVI stack");
	DVIStackPtr = DVIStack;
	DVIStackEnd = DVIStack + depth;
}

namespace {

// The type behind NameOnlyFont: no file, no glyphs, nothing to free. It is never registered,
// so no configuration line can name it, and its load is never called.
int16_t NameOnlyLoad(Font *, int fd)
{
	close(fd);
	errno = EINVAL;
	return -1;
}

int16_t NameOnlyRun(Font *, int, int)
{
	return 0;
}

void NameOnlyRelease(Font *) {}

FontType NameOnlyType = {
	"name", 0, 0.0, NameOnlyLoad, NameOnlyRun, NameOnlyRun, NameOnlyRelease, nullptr};

} // namespace

void OpenDVIState(FILE *input, DVIFontLoader loader, int dpi, int hoffset, int voffset)
{
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = dpi;
	opt.do_hoffset = hoffset;
	opt.do_voffset = voffset;
	opt.do_usermag = DVIUserMag;
	opt.do_maxdrift = DVIMaxDrift;
	opt.do_loader = LegacyLoader;
	DefaultPrivate = DocPrivate{};
	DefaultPrivate.dp_opt = opt;
	DefaultPrivate.dp_fd = -1;
	DefaultDoc = DVIDoc{};
	DefaultDoc.doc_private = &DefaultPrivate;
	Loader = loader;
	OpenDocument(&DefaultDoc, input, &opt, true);
}

void CloseDVIState()
{
	ReleaseDocument(&DefaultDoc);
	free(DVIStack);
	DefaultDoc = DVIDoc{};

	DVIInput = nullptr;
	DVIFontTable = nullptr;
	DVIStack = DVIStackPtr = DVIStackEnd = nullptr;
	DVIDpi = 0;
	DVINum = DVIDen = DVIMag = 0;
	DVITallest = DVIWidest = 0;
	DVIPrevPage = 0;
	DVIPageCount = 0;
	DVIConv = Conversion{};
	DVIOrigin = DVIPosition{};
	DVIPos = DVIPosition{};
	DVIMissingFonts = 0;
	DVIIdentification = 0;
	Loader = nullptr;
}

Font *NameOnlyFont(const char *name, int32_t scaledsize, int32_t designsize)
{
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	if (f == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(Font)), "font");
	f->fnt_type = &NameOnlyType;
	// No file was opened; the name stands in for the path in messages about the font.
	f->fnt_path = SaveString(name);
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = scaledsize;
	f->fnt_designsize = designsize;
	f->fnt_scaled = designsize > 0
		? RoundInt32(static_cast<double>(scaledsize) / static_cast<double>(designsize) * 1000.0)
		: 0;
	f->fnt_wordspace = scaledsize / 6;
	f->fnt_backspace = -4 * f->fnt_wordspace;
	f->fnt_vertspace = 5 * f->fnt_wordspace;
	// No glyph slots, so GetGlyph gives null for every code.
	return f;
}

Font *MetricOnlyFont(const char *name, int32_t scaledsize, int32_t designsize)
{
	const char *tried = nullptr;
	Font *f = FetchFontMetrics(name, scaledsize, designsize, nullptr, &tried);
	if (f == nullptr)
		DiagNoFontWarning(name, scaledsize, designsize, nullptr, tried);
	return f;
}

Font *FindDVIFont(int32_t fontnum)
{
	int16_t flags = 0;
	auto *rec = static_cast<DVIFontDef *>(LookupKey(DVIFontTable, fontnum, &flags));
	if (rec == nullptr)
		DiagUndefinedFont(fontnum);
	return rec->fd_font;
}

const DVIFontDef *LookupDVIFontDef(int32_t fontnum)
{
	int16_t flags = 0;
	return static_cast<DVIFontDef *>(LookupKey(DVIFontTable, fontnum, &flags));
}

void DVIRule(void (*draw)(int32_t height, int32_t width), int advance)
{
	int32_t a = ReadS32(DVIInput); // height
	int32_t b = ReadS32(DVIInput); // width
	int32_t hh = DVIRuleToPixels(a);
	int32_t ww = DVIRuleToPixels(b);
	draw(hh, ww);
	if (advance == 0)
		return;

	DVIPos.pos_hh = Add32(DVIPos.pos_hh, ww);
	DVIPos.pos_h = Add32(DVIPos.pos_h, b);

	// Keep the pixel position within DVIMaxDrift of the true position, so that rounding
	// errors of many rules in a row do not add up.
	int64_t r = RoundInt32(DVIPos.pos_h * DVIConv.cv_topix);
	int64_t drift = DVIMaxDrift;
	if (DVIPos.pos_hh < r - drift)
		DVIPos.pos_hh = static_cast<int32_t>(r - drift);
	else if (DVIPos.pos_hh > r + drift)
		DVIPos.pos_hh = static_cast<int32_t>(r + drift);
}

int DVIBeginPage(int (*page)(int32_t *counts))
{
	// bop c0[4] .. c9[4] p[4]
	int32_t counts[10];
	for (int32_t &c : counts)
		c = ReadS32(DVIInput);
	DVIPrevPage = ReadS32(DVIInput);
	DVIPos = DVIOrigin;
	DVIStackPtr = DVIStack;
	return page(counts);
}
