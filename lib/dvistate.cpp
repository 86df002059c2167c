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

namespace {

DVIFontLoader Loader;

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

int UsePostamble(PostambleHead *ph)
{
	DVIPrevPage = ph->ph_lastbop;
	DVINum = ph->ph_num;
	DVIDen = ph->ph_den;
	DVIMag = ph->ph_mag;
	DVITallest = ph->ph_tallest;
	DVIWidest = ph->ph_widest;
	// t is an unsigned 16-bit field; the count is kept wider so that it cannot turn negative.
	DVIPageCount = static_cast<uint16_t>(ph->ph_npages);

	// Units that are not positive make every conversion factor 0, infinite or negative, and
	// every font size and position nonsense; TeX never writes them.
	if (DVINum <= 0 || DVIDen <= 0 || DVIMag <= 0)
		DiagBadUnits("postamble", DVINum, DVIDen, DVIMag);
	// 0 is what a program that never set the magnification leaves: it means none, not a
	// magnification that makes everything 0 pixels large.
	if (DVIUserMag < 0)
		FatalError(0, "user magnification %d is not positive", static_cast<int>(DVIUserMag));
	int usermag = DVIUserMag == 0 ? 1000 : DVIUserMag;
	ComputeConversion(&DVIConv, DVIDpi, usermag, DVINum, DVIDen, DVIMag);

	DVIOrigin.pos_h = RoundInt32(DVIOrigin.pos_hh * DVIConv.cv_frompix);
	DVIOrigin.pos_v = RoundInt32(DVIOrigin.pos_vv * DVIConv.cv_frompix);
	DVIOrigin.pos_w = DVIOrigin.pos_x = DVIOrigin.pos_y = DVIOrigin.pos_z = 0;

	// s is unsigned 16-bit too. A depth of 0 still gets a valid (empty) stack: DVIStackEnd
	// equals DVIStack, so the driver's first push is seen to overflow.
	size_t depth = static_cast<uint16_t>(ph->ph_stackdepth);
	DVIStack = static_cast<DVIPosition *>(std::calloc(depth > 0 ? depth : 1, sizeof(DVIPosition)));
	if (DVIStack == nullptr)
		DiagOutOfMemory(static_cast<int>(depth * sizeof(DVIPosition)), "DVI stack");
	DVIStackPtr = DVIStack;
	DVIStackEnd = DVIStack + depth;
	return 0;
}

int DefineDVIFont(PostambleFontDef *pfd)
{
	int16_t flags = LK_CREATE | LK_EXCLUSIVE;
	if (LookupKey(DVIFontTable, pfd->pfd_id, &flags) == nullptr) {
		if (flags & LK_EXISTS)
			DiagFontRedefined(pfd->pfd_id);
		ReportError(1, 0, "cannot stash font %ld (out of memory?)", static_cast<long>(pfd->pfd_id));
	}

	// TeX writes only positive sizes; anything else would reach the font lookup as a negative or
	// infinite magnification.
	if (pfd->pfd_scale <= 0 || pfd->pfd_design <= 0)
		DiagBadFontSize(pfd->pfd_id, pfd->pfd_scale, pfd->pfd_design);

	Font *f = Loader(pfd->pfd_name, pfd->pfd_scale, pfd->pfd_design);
	if (f == nullptr) {
		DVIMissingFonts++; // reported once, after the whole postamble
		return 0;
	}
	// Looked up again: the loader is the caller's code, and the record's address is only
	// promised until the table next changes. The definition is kept so that a repetition of
	// it inside the pages can be checked.
	flags = 0;
	auto *def = static_cast<DVIFontDef *>(LookupKey(DVIFontTable, pfd->pfd_id, &flags));
	def->fd_font = f;
	def->fd_checksum = pfd->pfd_checksum;
	def->fd_scale = pfd->pfd_scale;
	def->fd_design = pfd->pfd_design;
	def->fd_name = SaveString(pfd->pfd_name);

	uint32_t dvisum = static_cast<uint32_t>(pfd->pfd_checksum);
	if (dvisum != 0 && f->fnt_checksum != 0 && dvisum != f->fnt_checksum)
		DiagChecksumMismatch(f->fnt_path != nullptr ? f->fnt_path : pfd->pfd_name,
			pfd->pfd_checksum, static_cast<int32_t>(f->fnt_checksum));
	return 0;
}

void FreeFontRecord(void *record, int32_t)
{
	auto *def = static_cast<DVIFontDef *>(record);
	if (def->fd_font != nullptr)
		FreeFont(def->fd_font);
	free(def->fd_name);
	def->fd_font = nullptr;
	def->fd_name = nullptr;
}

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

// pre i[1] num[4] den[4] mag[4] k[1] x[k]
void CheckPreamble()
{
	rewind(DVIInput);
	if (ReadU8(DVIInput) != DVI_PRE)
		DiagMissing("PRE");
	if (ReadU8(DVIInput) != DVI_ID)
		DiagMismatched("version number");
	int32_t num = ReadS32(DVIInput);
	int32_t den = ReadS32(DVIInput);
	int32_t mag = ReadS32(DVIInput);
	if (num <= 0 || den <= 0 || mag <= 0)
		DiagBadUnits("preamble", num, den, mag);
	if (num != DVINum)
		DiagMismatched("numerator");
	if (den != DVIDen)
		DiagMismatched("denominator");
	if (mag != DVIMag)
		DiagMismatched("\\magnification");
	for (int k = ReadU8(DVIInput); k > 0; k--)
		(void)ReadU8(DVIInput);
}

} // namespace

void OpenDVIState(FILE *input, DVIFontLoader loader, int dpi, int hoffset, int voffset)
{
	// A failed fopen passed on unchecked would otherwise crash deep inside the stdio calls.
	if (input == nullptr)
		ReportError(1, 0, "no DVI input to read (OpenDVIState needs an open stream)");
	DVIInput = EnsureSeekable(input);
	if (DVIInput == nullptr)
		ReportError(1, -1, "unable to copy input to temp file (disk full?)");

	// One inch right and down, moved by the offsets (thousandths of an inch). Computed wide
	// and kept to 32 bits, so that no offset makes the arithmetic overflow.
	DVIOrigin.pos_hh = static_cast<int32_t>((1000 + int64_t(hoffset)) * dpi / 1000);
	DVIOrigin.pos_vv = static_cast<int32_t>(int64_t(dpi) * (1000 + int64_t(voffset)) / 1000);

	DVIFontTable = NewSearchTable(sizeof(DVIFontDef));
	if (DVIFontTable == nullptr)
		ReportError(1, 0, "cannot create font table (out of memory?)");

	DVIMissingFonts = 0;
	DVIDpi = static_cast<int16_t>(dpi);
	Loader = loader;

	WalkPostamble(DVIInput, UsePostamble, DefineDVIFont);
	if (DVIMissingFonts != 0)
		DiagMissingFonts(DVIMissingFonts);
	CheckPreamble();
}

void CloseDVIState()
{
	// Fonts first: a font type may keep its own file open, and FreeFont closes it.
	if (DVIFontTable != nullptr) {
		ForEachEntry(DVIFontTable, FreeFontRecord);
		FreeSearchTable(DVIFontTable);
	}
	// The input is the caller's stream or the anonymous copy made of it; the copy has no name,
	// so closing it removes it.
	if (DVIInput != nullptr)
		fclose(DVIInput);
	free(DVIStack);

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
		DiagNoFont(name, scaledsize, designsize, nullptr, tried);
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
