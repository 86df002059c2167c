// The page interpreter: one opcode loop for every driver, on the reader state of dvistate.
#include "dvisupport/dvipage.h"

#include <cstdio>
#include <cstring>

#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/sdecode.h"

namespace {

// Command names for "unexpected NAME (outside page)", by class (DviOpClass order).
const char *const ClassNames[] = {
	"SETCHAR",
	"SET",
	"SETRULE",
	"PUT",
	"PUTRULE",
	"NOP",
	"BOP",
	"EOP",
	"PUSH",
	"POP",
	"RIGHT",
	"W0",
	"W",
	"X0",
	"X",
	"DOWN",
	"Y0",
	"Y",
	"Z0",
	"Z",
	"FNTNUM",
	"FNT",
	"XXX",
	"FNTDEF",
	"PRE",
	"POST",
	"POSTPOST",
};

// DVI registers wrap at 32 bits, as in the DVI machine.
int32_t Add32(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Keeps a pixel position within DVIMaxDrift pixels of the rounded true position (64-bit, so
// that a position near the 32-bit limits cannot overflow; the result is clamped to 32 bits).
int32_t KeepNear(int32_t pixels, int32_t dvi)
{
	int64_t r = DVIToPixels(dvi);
	int64_t drift = DVIMaxDrift < 0 ? 0 : DVIMaxDrift;
	int64_t p = pixels;
	if (p < r - drift)
		p = r - drift;
	else if (p > r + drift)
		p = r + drift;
	if (p > INT32_MAX)
		return INT32_MAX;
	if (p < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(p);
}

void MoveRight(const Font *f, int32_t d)
{
	bool big = f == nullptr || d >= f->fnt_wordspace || d <= f->fnt_backspace;
	DVIPos.pos_h = Add32(DVIPos.pos_h, d);
	int32_t hh = big ? DVIToPixels(DVIPos.pos_h) : Add32(DVIPos.pos_hh, DVIToPixels(d));
	DVIPos.pos_hh = KeepNear(hh, DVIPos.pos_h);
}

void MoveDown(const Font *f, int32_t d)
{
	bool big = f == nullptr || d >= f->fnt_vertspace || d <= -f->fnt_vertspace;
	DVIPos.pos_v = Add32(DVIPos.pos_v, d);
	int32_t vv = big ? DVIToPixels(DVIPos.pos_v) : Add32(DVIPos.pos_vv, DVIToPixels(d));
	DVIPos.pos_vv = KeepNear(vv, DVIPos.pos_v);
}

// The pixel escapement of a glyph: the font file's (pixels * 2^16, rounded to whole pixels),
// else its DVI width rounded.
int32_t PixelWidth(const Glyph *g)
{
	if (g->gly_hescape == GLY_UNSET)
		return DVIToPixels(g->gly_dviwidth);
	return static_cast<int32_t>((static_cast<int64_t>(g->gly_hescape) + 0x8000) >> 16);
}

void Character(const DVIHooks *hooks, void *user, Font *f, int32_t code, int set)
{
	Glyph *g = GetGlyph(f, code);
	if (g != nullptr && !(g->gly_flags & GLY_EXISTS))
		g = nullptr;
	if (hooks->dh_char != nullptr)
		hooks->dh_char(user, f, g, code, set, DVIPos.pos_hh, DVIPos.pos_vv);
	if (g == nullptr || !set)
		return;
	DVIPos.pos_h = Add32(DVIPos.pos_h, g->gly_dviwidth);
	DVIPos.pos_hh = KeepNear(Add32(DVIPos.pos_hh, PixelWidth(g)), DVIPos.pos_h);
}

// set_rule / put_rule a[4] b[4]: height, then width.
void Rule(const DVIHooks *hooks, void *user, int set)
{
	int32_t a = ReadS32(DVIInput);
	int32_t b = ReadS32(DVIInput);
	int32_t height = DVIRuleToPixels(a);
	int32_t width = DVIRuleToPixels(b);
	if (hooks != nullptr && hooks->dh_rule != nullptr)
		hooks->dh_rule(user, DVIPos.pos_hh, DVIPos.pos_vv, width, height, set);
	if (!set)
		return;
	DVIPos.pos_h = Add32(DVIPos.pos_h, b);
	DVIPos.pos_hh = KeepNear(Add32(DVIPos.pos_hh, width), DVIPos.pos_h);
}

// xxxN k[N] x[k]. Whatever the hook leaves unread is skipped; a hook that reads past the
// special would take the next commands for text, which the interpreter cannot repair.
void Special(const DVIHooks *hooks, void *user, int32_t length)
{
	if (length < 0)
		DiagUnexpected("negative \\special length");
	if (hooks == nullptr || hooks->dh_special == nullptr) {
		SkipSpecial(DVIInput, length);
		return;
	}
	long start = std::ftell(DVIInput);
	hooks->dh_special(user, length);
	long end = std::ftell(DVIInput);
	if (start < 0 || end < 0)
		ReportError(1, -1, "cannot tell the position in %s", DiagInputName());
	long unread = start + static_cast<long>(length) - end;
	if (unread < 0)
		Panic("RunDVIPage: the special hook read %ld bytes past its special", -unread);
	if (unread > 0)
		SkipSpecial(DVIInput, static_cast<int32_t>(unread));
}

// fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l], its k already read. TeX repeats in the
// postamble each definition it wrote in the pages; one that differs describes another font
// under the same number, so the pages cannot be drawn with the postamble's fonts.
void FontDefinition(int32_t fontnum)
{
	int32_t checksum = ReadS32(DVIInput);
	int32_t scale = ReadS32(DVIInput);
	int32_t design = ReadS32(DVIInput);
	int n = ReadU8(DVIInput);
	n += ReadU8(DVIInput);
	char name[512];
	for (int i = 0; i < n; i++)
		name[i] = static_cast<char>(ReadU8(DVIInput));
	name[n] = '\0';
	const DVIFontDef *def = LookupDVIFontDef(fontnum);
	if (def == nullptr || def->fd_checksum != checksum || def->fd_scale != scale ||
		def->fd_design != design || std::strlen(def->fd_name) != static_cast<size_t>(n) ||
		std::memcmp(def->fd_name, name, static_cast<size_t>(n)) != 0) {
		char what[64];
		std::snprintf(what, sizeof what, "definition of font %ld", static_cast<long>(fontnum));
		DiagMismatched(what);
	}
}

// The commands between pages: nops and font definitions until a bop (1) or the post (0).
int BetweenPages()
{
	for (;;) {
		int c = std::getc(DVIInput);
		if (c == EOF)
			DiagUnexpectedEOF();
		switch (DVI_DT(c)) {
		case OC_NOP:
			break;
		case OC_FNTDEF:
			FontDefinition(ReadDVIOperand(DVIInput, DVI_OpLen(c)));
			break;
		case OC_BOP:
			return 1;
		case OC_POST:
			return 0;
		case OC_OP255:
		case OC_UNDEF:
			DiagUndefinedOpcode(c);
		default: {
			char what[32];
			std::snprintf(what, sizeof what, "%s (outside page)", ClassNames[DVI_DT(c)]);
			DiagUnexpected(what);
		}
		}
	}
}

// The page from just after its bop opcode to its eop. With hooks null the page is skipped:
// positions are not kept and no glyph is looked up, only the structure is checked; specials,
// when not null, then receives the page's specials (and nothing else).
void PageBody(const DVIHooks *hooks, const DVIHooks *specials, void *user)
{
	FILE *fp = DVIInput;
	bool draw = hooks != nullptr;
	Font *font = nullptr;
	bool haveFont = false;
	for (;;) {
		int c = std::getc(fp);
		if (c == EOF)
			DiagUnexpectedEOF();
		int oplen = DVI_OpLen(c);
		if (!draw && DVI_DT(c) >= OC_RIGHT && DVI_DT(c) <= OC_Z) {
			(void)ReadDVIOperand(fp, oplen); // a skipped page keeps no positions
			continue;
		}
		switch (DVI_DT(c)) {
		case OC_SETCHAR:
		case OC_SET:
		case OC_PUT: {
			int32_t code = DVI_DT(c) == OC_SETCHAR ? c : ReadDVIOperand(fp, oplen);
			if (!haveFont)
				DiagUnexpected("character (no font selected)");
			if (draw)
				Character(hooks, user, font, code, DVI_DT(c) != OC_PUT);
			break;
		}
		case OC_SETRULE:
		case OC_PUTRULE:
			if (draw) {
				Rule(hooks, user, DVI_DT(c) == OC_SETRULE);
			} else {
				(void)ReadS32(fp);
				(void)ReadS32(fp);
			}
			break;
		case OC_NOP:
			break;
		case OC_BOP:
			DiagUnexpected("BOP (during page)");
		case OC_EOP:
			if (DVIStackPtr != DVIStack)
				DiagUnexpected("EOP (stack not empty)");
			if (draw && hooks->dh_endpage != nullptr)
				hooks->dh_endpage(user);
			return;
		case OC_PUSH:
			if (DVIStackPtr >= DVIStackEnd)
				DiagUnexpected("PUSH (deeper than the postamble's stack depth)");
			*DVIStackPtr++ = DVIPos;
			break;
		case OC_POP:
			if (DVIStackPtr <= DVIStack)
				DiagUnexpected("POP (stack empty)");
			DVIPos = *--DVIStackPtr;
			break;
		case OC_RIGHT:
			MoveRight(font, ReadDVIOperand(fp, oplen));
			break;
		case OC_W:
			DVIPos.pos_w = ReadDVIOperand(fp, oplen);
			[[fallthrough]];
		case OC_W0:
			MoveRight(font, DVIPos.pos_w);
			break;
		case OC_X:
			DVIPos.pos_x = ReadDVIOperand(fp, oplen);
			[[fallthrough]];
		case OC_X0:
			MoveRight(font, DVIPos.pos_x);
			break;
		case OC_DOWN:
			MoveDown(font, ReadDVIOperand(fp, oplen));
			break;
		case OC_Y:
			DVIPos.pos_y = ReadDVIOperand(fp, oplen);
			[[fallthrough]];
		case OC_Y0:
			MoveDown(font, DVIPos.pos_y);
			break;
		case OC_Z:
			DVIPos.pos_z = ReadDVIOperand(fp, oplen);
			[[fallthrough]];
		case OC_Z0:
			MoveDown(font, DVIPos.pos_z);
			break;
		case OC_FNTNUM:
		case OC_FNT: {
			int32_t k = DVI_DT(c) == OC_FNTNUM ? c - DVI_FNTNUM0 : ReadDVIOperand(fp, oplen);
			font = FindDVIFont(k); // an undefined number ends the program
			haveFont = true;
			if (draw && hooks->dh_fontchange != nullptr)
				hooks->dh_fontchange(user, font, k);
			break;
		}
		case OC_XXX:
			Special(draw ? hooks : specials, user, ReadDVIOperand(fp, oplen));
			break;
		case OC_FNTDEF:
			FontDefinition(ReadDVIOperand(fp, oplen));
			break;
		case OC_PRE:
			DiagUnexpected("PRE");
		case OC_POST:
			DiagUnexpected("POST (inside page)");
		case OC_POSTPOST:
			DiagUnexpected("POSTPOST");
		case OC_OP255:
		case OC_UNDEF:
			DiagUndefinedOpcode(c);
		}
	}
}

const DVIHooks NoHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

int RunDVIPage(const DVIHooks *hooks, void *user, int64_t position)
{
	if (hooks == nullptr)
		hooks = &NoHooks;
	if (!BetweenPages())
		return 0;
	// bop c0[4] .. c9[4] p[4]: the ten \count values, then the previous bop's offset.
	int32_t counts[10];
	for (int32_t &k : counts)
		k = ReadS32(DVIInput);
	DVIPrevPage = ReadS32(DVIInput);
	DVIPos = DVIOrigin;
	DVIStackPtr = DVIStack;
	int how =
		hooks->dh_beginpage == nullptr ? DP_DRAW : hooks->dh_beginpage(user, counts, position);
	if (how == DP_SPECIALS)
		PageBody(nullptr, hooks, user);
	else
		PageBody(how != DP_SKIP ? hooks : nullptr, nullptr, user);
	return 1;
}

int64_t RunDVIPages(const DVIHooks *hooks, void *user)
{
	int64_t n = 0;
	while (RunDVIPage(hooks, user, n + 1))
		n++;
	return n;
}
