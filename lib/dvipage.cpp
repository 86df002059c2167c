// The page interpreter: one opcode loop for every driver, on the reader state of dvistate.
#include "dvisupport/dvipage.h"

#include <cstdio>
#include <cstring>

#include "dvisupport/conv.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/dviwalk.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/sdecode.h"
#include "dvisupport/search.h"
#include "dvisupport/vffont.h"
#include "interp.h"
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// DVI registers wrap at 32 bits, as in the DVI machine.
int32_t Add32(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t ToPixels(const Interp *it, int32_t dvi)
{
	return RoundInt32(dvi * it->in_cv->cv_topix);
}

int32_t RuleToPixels(const Interp *it, int32_t dvi)
{
	return CeilInt32(dvi * it->in_cv->cv_topix);
}

// A length operand in DVI units: a packet's are fix_words of its font's size.
int32_t Length(const Interp *it, int32_t v)
{
	return it->in_scale != 0 ? ScaleOneWidth(v, it->in_scale) : v;
}

// Keeps a pixel position within the allowed drift of the rounded true position (64-bit, so
// that a position near the 32-bit limits cannot overflow; the result is clamped to 32 bits).
int32_t KeepNear(const Interp *it, int32_t pixels, int32_t dvi)
{
	int64_t r = ToPixels(it, dvi);
	int64_t drift = it->in_maxdrift < 0 ? 0 : it->in_maxdrift;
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

void MoveRight(Interp *it, const Font *f, int32_t d)
{
	DVIPosition &pos = *it->in_pos;
	bool big = f == nullptr || d >= f->fnt_wordspace || d <= f->fnt_backspace;
	pos.pos_h = Add32(pos.pos_h, d);
	int32_t hh = big ? ToPixels(it, pos.pos_h) : Add32(pos.pos_hh, ToPixels(it, d));
	pos.pos_hh = KeepNear(it, hh, pos.pos_h);
}

void MoveDown(Interp *it, const Font *f, int32_t d)
{
	DVIPosition &pos = *it->in_pos;
	bool big = f == nullptr || d >= f->fnt_vertspace || d <= -f->fnt_vertspace;
	pos.pos_v = Add32(pos.pos_v, d);
	int32_t vv = big ? ToPixels(it, pos.pos_v) : Add32(pos.pos_vv, ToPixels(it, d));
	pos.pos_vv = KeepNear(it, vv, pos.pos_v);
}

// The pixel escapement of a glyph: the font file's (pixels * 2^16, rounded to whole pixels),
// else its DVI width rounded.
int32_t PixelWidth(const Interp *it, const Glyph *g)
{
	if (g->gly_hescape == GLY_UNSET)
		return ToPixels(it, g->gly_dviwidth);
	return static_cast<int32_t>((static_cast<int64_t>(g->gly_hescape) + 0x8000) >> 16);
}

// The interpreter's state that a virtual character's packet changes, put back when it ends
// however it ends (a fatal report may leave by an exception): the stream (and DVIInput, which
// hooks of RunDVIPage read specials and rules from) and the position.
// The virtual characters whose packets run on this thread, outermost first (RunningVirtualChar).
constexpr int MAX_RUNNING = VF_MAX_DEPTH + 1;
thread_local Font *RunningFont[MAX_RUNNING];
thread_local int32_t RunningCode[MAX_RUNNING];
thread_local uint64_t RunningSerial[MAX_RUNNING];
thread_local int32_t RunningH[MAX_RUNNING], RunningV[MAX_RUNNING];
thread_local int RunningCount;
thread_local uint64_t PacketsStarted;

struct PacketScope {
	FILE *ps_fp;
	FILE *ps_input; // DVIInput before, or null when it was not switched
	DVIPosition *ps_pos;
	DVIPosition ps_saved;
	PacketScope(DVIPosition *pos, Font *f, int32_t code) : ps_fp(), ps_input(), ps_pos(pos)
	{
		ps_saved = *pos;
		if (RunningCount < MAX_RUNNING) {
			RunningFont[RunningCount] = f;
			RunningCode[RunningCount] = code;
			RunningSerial[RunningCount] = PacketsStarted;
			RunningH[RunningCount] = pos->pos_h;
			RunningV[RunningCount] = pos->pos_v;
		}
		RunningCount++;
		PacketsStarted++;
	}
	PacketScope(const PacketScope &) = delete;
	PacketScope &operator=(const PacketScope &) = delete;
	~PacketScope()
	{
		RunningCount--;
		*ps_pos = ps_saved;
		if (ps_input != nullptr)
			DVIInput = ps_input;
		if (ps_fp != nullptr)
			std::fclose(ps_fp);
	}
};

// A character of a virtual font: its packet runs where the character stands, with the virtual
// font's local fonts, a stack of its own and w, x, y, z 0, as if inside push and pop; its font
// selections are not the page's and reach no font-change hook. The character then moves by its
// width, as any character does.
void VirtualCharacter(Interp *it, Font *f, int32_t code, const VFPacket *p, int set)
{
	DVIPosition &pos = *it->in_pos;
	if (p->vp_len > 0) {
		PacketScope scope(&pos, f, code);
		scope.ps_fp = fmemopen(const_cast<uint8_t *>(p->vp_bytes), p->vp_len, "rb");
		if (scope.ps_fp == nullptr)
			DiagOutOfMemory(static_cast<int>(p->vp_len), "character packet");
		std::vector<DVIPosition> stack(p->vp_depth + 1u);
		DVIPosition *first = stack.data(), *sp = first, *end = first + p->vp_depth;
		DVIHooks old{};
		DVIRunHooks hk{};
		Interp sub = *it;
		sub.in_fp = scope.ps_fp;
		sub.in_stack = &first;
		sub.in_sp = &sp;
		sub.in_end = &end;
		sub.in_grow = nullptr;
		sub.in_fonts = VirtualFontTable(f);
		sub.in_scale = 0; // the packet's lengths are DVI units already
		if (it->in_old != nullptr) {
			old = *it->in_old;
			old.dh_fontchange = nullptr;
			sub.in_old = &old;
		}
		if (it->in_hk != nullptr) {
			hk = *it->in_hk;
			hk.rh_fontchange = nullptr;
			sub.in_hk = &hk;
		}
		if (it->in_fp == DVIInput) {
			scope.ps_input = DVIInput;
			DVIInput = scope.ps_fp;
		}
		pos.pos_w = pos.pos_x = pos.pos_y = pos.pos_z = 0;
		InterpretPacket(&sub, 0);
	}
	if (!set)
		return;
	pos.pos_h = Add32(pos.pos_h, p->vp_dviwidth);
	pos.pos_hh = KeepNear(it, Add32(pos.pos_hh, ToPixels(it, p->vp_dviwidth)), pos.pos_h);
}

void Character(Interp *it, Font *f, int32_t code, int set)
{
	if (const VFPacket *p = VirtualPacket(f, code); p != nullptr && p->vp_bytes != nullptr)
		return VirtualCharacter(it, f, code, p, set);
	Glyph *g = nullptr;
	if (f != nullptr)
		g = it->in_shared ? GetGlyphShared(f, code) : GetGlyph(f, code);
	if (g != nullptr && !(g->gly_flags & GLY_EXISTS))
		g = nullptr;
	DVIPosition &pos = *it->in_pos;
	if (it->in_old != nullptr && it->in_old->dh_char != nullptr)
		it->in_old->dh_char(it->in_user, f, g, code, set, pos.pos_hh, pos.pos_vv);
	if (it->in_hk != nullptr && it->in_hk->rh_char != nullptr) {
		DVIPosition at = pos;
		it->in_hk->rh_char(it->in_user, it->in_run, &at, f, g, code, set);
	}
	if (g == nullptr || !set)
		return;
	pos.pos_h = Add32(pos.pos_h, g->gly_dviwidth);
	pos.pos_hh = KeepNear(it, Add32(pos.pos_hh, PixelWidth(it, g)), pos.pos_h);
}

// set_rule / put_rule a[4] b[4]: height, then width.
void Rule(Interp *it, int set)
{
	int32_t a = Length(it, ReadS32(it->in_fp));
	int32_t b = Length(it, ReadS32(it->in_fp));
	int32_t height = RuleToPixels(it, a);
	int32_t width = RuleToPixels(it, b);
	DVIPosition &pos = *it->in_pos;
	if (it->in_old != nullptr && it->in_old->dh_rule != nullptr)
		it->in_old->dh_rule(it->in_user, pos.pos_hh, pos.pos_vv, width, height, set);
	if (it->in_hk != nullptr && it->in_hk->rh_rule != nullptr) {
		DVIPosition at = pos;
		it->in_hk->rh_rule(it->in_user, it->in_run, &at, a, b, height, width, set);
	}
	if (!set)
		return;
	pos.pos_h = Add32(pos.pos_h, b);
	pos.pos_hh = KeepNear(it, Add32(pos.pos_hh, width), pos.pos_h);
}

// xxxN k[N] x[k] for the hook of a run record: the bytes, read into the run's buffer as they
// come (so that a length beyond the file costs no more memory than the file holds).
void SpecialText(Interp *it, const DVIRunHooks *hooks, int32_t length)
{
	size_t have = 0, want = static_cast<size_t>(length);
	char *&buf = *it->in_text;
	size_t &cap = *it->in_textcap;
	while (have < want || cap == 0) {
		size_t chunk = want - have < 65536 ? want - have : 65536;
		if (have + chunk + 1 > cap) {
			size_t ncap = cap == 0 ? 256 : cap;
			while (ncap < have + chunk + 1)
				ncap *= 2;
			char *nb = static_cast<char *>(std::realloc(buf, ncap));
			if (nb == nullptr)
				DiagOutOfMemory(static_cast<int>(ncap > INT32_MAX ? INT32_MAX : ncap), "special");
			buf = nb;
			cap = ncap;
		}
		if (chunk == 0)
			break;
		if (std::fread(buf + have, 1, chunk, it->in_fp) != chunk)
			DiagUnexpectedEOF();
		have += chunk;
	}
	buf[have] = '\0';
	DVIPosition at = *it->in_pos;
	hooks->rh_special(it->in_user, it->in_run, &at, buf, length);
}

// xxxN k[N] x[k]. Whatever the hook leaves unread is skipped; a hook that reads past the
// special would take the next commands for text, which the interpreter cannot repair.
// deliver false: a skipped page's special, skipped.
void Special(Interp *it, bool deliver, int32_t length)
{
	if (length < 0)
		DiagUnexpected(DVINegativeSpecial);
	if (!deliver) {
		SkipSpecial(it->in_fp, length);
		return;
	}
	if (it->in_hk != nullptr && it->in_hk->rh_special != nullptr) {
		SpecialText(it, it->in_hk, length);
		return;
	}
	const DVIHooks *hooks = it->in_old;
	FILE *fp = it->in_fp;
	if (hooks == nullptr || hooks->dh_special == nullptr) {
		SkipSpecial(fp, length);
		return;
	}
	long start = std::ftell(fp);
	hooks->dh_special(it->in_user, length);
	long end = std::ftell(fp);
	if (start < 0 || end < 0)
		ReportError(1, -1, "cannot tell the position in %s", DiagInputName());
	long unread = start + static_cast<long>(length) - end;
	if (unread < 0)
		Panic("RunDVIPage: the special hook read %ld bytes past its special", -unread);
	if (unread > 0)
		SkipSpecial(fp, static_cast<int32_t>(unread));
}

const DVIFontDef *FontDef(const Interp *it, int32_t fontnum)
{
	int16_t flags = 0;
	return static_cast<const DVIFontDef *>(LookupKey(it->in_fonts, fontnum, &flags));
}

// fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l], its k already read. TeX repeats in the
// postamble each definition it wrote in the pages; one that differs describes another font
// under the same number, so the pages cannot be drawn with the postamble's fonts.
void FontDefinition(Interp *it, int32_t fontnum)
{
	FILE *fp = it->in_fp;
	int32_t checksum = ReadS32(fp);
	int32_t scale = ReadS32(fp);
	int32_t design = ReadS32(fp);
	int n = ReadU8(fp);
	n += ReadU8(fp);
	char name[512];
	for (int i = 0; i < n; i++)
		name[i] = static_cast<char>(ReadU8(fp));
	name[n] = '\0';
	const DVIFontDef *def = FontDef(it, fontnum);
	if (def == nullptr || def->fd_checksum != checksum || def->fd_scale != scale ||
		def->fd_design != design || std::strlen(def->fd_name) != static_cast<size_t>(n) ||
		std::memcmp(def->fd_name, name, static_cast<size_t>(n)) != 0) {
		char what[64];
		std::snprintf(what, sizeof what, "definition of font %ld", static_cast<long>(fontnum));
		DiagMismatched(what);
	}
}

// The font selected by fnt_num / fntN k: undefined numbers are fatal.
Font *SelectFont(const Interp *it, int32_t k)
{
	const DVIFontDef *def = FontDef(it, k);
	if (def == nullptr)
		DiagUndefinedFont(k);
	return def->fd_font;
}

// ---- Page-structure rules ----
//
// Where each command may stand is the walker's table (dviwalk.h), under the interpreter's policy
// DW_INTERPRET: between pages only nop, fnt_def, bop and post; inside a page everything but bop,
// pre, post and post_post, the stack within its depth and empty at eop, a character only after a
// font selection; in a packet (a span with fonts of its own) neither bop, eop nor fnt_def, and
// the stack balanced at its end. Byte 255 is pTeX's dir inside pages of its files (DW_OP255),
// undefined elsewhere, as are 250..254.

int Policy(const Interp *it)
{
	return DW_INTERPRET | (it->in_dir ? DW_OP255 : 0);
}

// Applies command c to the walk; a command that cannot stand where it is never returns. The
// commands that change nothing in the structure (movements, rules, specials, a character once a
// font is selected: most of a page) are told from the table here, without the call.
inline void Step(DVIWalk *walk, int c)
{
	if (c <= DVI_SETCHAR127 && walk->dw_font)
		return;
	unsigned action = DVIStructRules[walk->dw_where][c].sr_action;
	if (action == SA_NONE || (action == SA_CHAR && walk->dw_font))
		return;
	const char *what = nullptr;
	if (int fault = DVIWalkStep(walk, c, &what); fault != DW_OK)
		DVIWalkFault(fault, c, what);
}

// ---- The opcode loop ----

// A push beyond a growing run's stack: doubles it (up to 2^20 entries).
void GrowStack(Interp *it)
{
	DVIRun *r = it->in_grow;
	size_t used = static_cast<size_t>(r->run_sp - r->run_stack);
	size_t room = static_cast<size_t>(r->run_end - r->run_stack);
	size_t nroom = room < 16 ? 16 : room * 2;
	if (nroom > (size_t(1) << 20))
		DiagUnexpected("PUSH (more than 1048576 levels deep)");
	auto *ns = static_cast<DVIPosition *>(std::realloc(r->run_stack, nroom * sizeof(DVIPosition)));
	if (ns == nullptr)
		DiagOutOfMemory(static_cast<int>(nroom * sizeof(DVIPosition)), "DVI stack");
	r->run_stack = ns;
	r->run_sp = ns + used;
	r->run_end = ns + nroom;
}

// The commands of a page from just after its bop opcode to its eop, or of a packet to the end of
// its bytes. With draw false the page is skipped: positions are not kept and no glyph is looked
// up, only the structure is checked; specialsOnly then hands its specials (and nothing else) to
// the special hook. A packet is always drawn.
void Body(Interp *it, bool draw, bool specialsOnly, bool packet, Font *font, bool haveFont)
{
	FILE *fp = it->in_fp;
	// The walk checks the structure: a packet's pushes stand above what its caller pushed, and a
	// growing stack has no depth to keep within.
	int32_t room = it->in_grow != nullptr ? -1 : static_cast<int32_t>(*it->in_end - *it->in_sp);
	DVIWalk walk;
	if (packet) {
		DVIWalkStartPacket(&walk, Policy(it), room);
	} else {
		DVIWalkStart(&walk, Policy(it), room);
		Step(&walk, DVI_BOP);
	}
	walk.dw_font = haveFont;
	for (;;) {
		int c = getc_unlocked(fp);
		if (c == EOF) {
			if (!packet || std::ferror(fp))
				DiagUnexpectedEOF();
			const char *what = nullptr;
			if (int fault = DVIWalkEndPacket(&walk, &what); fault != DW_OK)
				DVIWalkFault(fault, c, what);
			return;
		}
		Step(&walk, c);
		int oplen = DVI_OpLen(c);
		if (!draw && DVI_DT(c) >= OC_RIGHT && DVI_DT(c) <= OC_Z) {
			(void)ReadDVIOperand(fp, oplen); // a skipped page keeps no positions
			continue;
		}
		DVIPosition &pos = *it->in_pos;
		switch (DVI_DT(c)) {
		case OC_SETCHAR:
		case OC_SET:
		case OC_PUT: {
			int32_t code = DVI_DT(c) == OC_SETCHAR ? c : ReadDVIOperand(fp, oplen);
			if (draw)
				Character(it, font, code, DVI_DT(c) != OC_PUT);
			break;
		}
		case OC_SETRULE:
		case OC_PUTRULE:
			if (draw) {
				Rule(it, DVI_DT(c) == OC_SETRULE);
			} else {
				(void)ReadS32(fp);
				(void)ReadS32(fp);
			}
			break;
		case OC_NOP:
			break;
		case OC_EOP:
			if (draw && it->in_old != nullptr && it->in_old->dh_endpage != nullptr)
				it->in_old->dh_endpage(it->in_user);
			if (draw && it->in_hk != nullptr && it->in_hk->rh_endpage != nullptr)
				it->in_hk->rh_endpage(it->in_user, it->in_run);
			return;
		case OC_PUSH:
			if (*it->in_sp >= *it->in_end)
				GrowStack(it);
			*(*it->in_sp)++ = pos;
			break;
		case OC_POP:
			pos = *--*it->in_sp;
			break;
		case OC_RIGHT:
			MoveRight(it, font, Length(it, ReadDVIOperand(fp, oplen)));
			break;
		case OC_W:
			pos.pos_w = Length(it, ReadDVIOperand(fp, oplen));
			[[fallthrough]];
		case OC_W0:
			MoveRight(it, font, pos.pos_w);
			break;
		case OC_X:
			pos.pos_x = Length(it, ReadDVIOperand(fp, oplen));
			[[fallthrough]];
		case OC_X0:
			MoveRight(it, font, pos.pos_x);
			break;
		case OC_DOWN:
			MoveDown(it, font, Length(it, ReadDVIOperand(fp, oplen)));
			break;
		case OC_Y:
			pos.pos_y = Length(it, ReadDVIOperand(fp, oplen));
			[[fallthrough]];
		case OC_Y0:
			MoveDown(it, font, pos.pos_y);
			break;
		case OC_Z:
			pos.pos_z = Length(it, ReadDVIOperand(fp, oplen));
			[[fallthrough]];
		case OC_Z0:
			MoveDown(it, font, pos.pos_z);
			break;
		case OC_FNTNUM:
		case OC_FNT: {
			int32_t k = DVI_DT(c) == OC_FNTNUM ? c - DVI_FNTNUM0 : ReadDVIOperand(fp, oplen);
			font = SelectFont(it, k); // an undefined number is fatal
			if (draw && it->in_old != nullptr && it->in_old->dh_fontchange != nullptr)
				it->in_old->dh_fontchange(it->in_user, font, k);
			if (draw && it->in_hk != nullptr && it->in_hk->rh_fontchange != nullptr)
				it->in_hk->rh_fontchange(it->in_user, it->in_run, font, k);
			break;
		}
		case OC_XXX: {
			Special(it, draw || specialsOnly, ReadDVIOperand(fp, oplen));
			break;
		}
		case OC_FNTDEF:
			FontDefinition(it, ReadDVIOperand(fp, oplen));
			break;
		case OC_OP255: { // pTeX's dir (the walk allows it only there)
			int dir = ReadU8(fp);
			if (draw && it->in_hk != nullptr && it->in_hk->rh_dir != nullptr) {
				DVIPosition at = pos;
				it->in_hk->rh_dir(it->in_user, it->in_run, &at, dir);
			}
			break;
		}
		default: // bop, pre, post, post_post, 250..254: the walk refused them
			Panic("Body c=%d", c);
		}
	}
}

// The commands between pages: nops and font definitions until a bop (1) or the post (0).
int BetweenPages(Interp *it)
{
	DVIWalk walk;
	DVIWalkStart(&walk, Policy(it), -1);
	for (;;) {
		int c = getc_unlocked(it->in_fp);
		if (c == EOF)
			DiagUnexpectedEOF();
		Step(&walk, c);
		switch (DVI_DT(c)) {
		case OC_NOP:
			break;
		case OC_FNTDEF:
			FontDefinition(it, ReadDVIOperand(it->in_fp, DVI_OpLen(c)));
			break;
		case OC_BOP:
			return 1;
		case OC_POST:
			return 0;
		default: // the walk refused every other command here
			Panic("BetweenPages c=%d", c);
		}
	}
}

const DVIHooks NoHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

int InterpretPage(Interp *it, int64_t position)
{
	if (!BetweenPages(it))
		return 0;
	// bop c0[4] .. c9[4] p[4]: the ten \count values, then the previous bop's offset.
	int32_t counts[10];
	for (int32_t &k : counts)
		k = ReadS32(it->in_fp);
	*it->in_prevpage = ReadS32(it->in_fp);
	*it->in_pos = *it->in_origin;
	*it->in_sp = *it->in_stack;
	int how = DP_DRAW;
	if (it->in_old != nullptr && it->in_old->dh_beginpage != nullptr)
		how = it->in_old->dh_beginpage(it->in_user, counts, position);
	else if (it->in_hk != nullptr && it->in_hk->rh_beginpage != nullptr)
		how = it->in_hk->rh_beginpage(it->in_user, it->in_run, counts, position);
	if (how == DP_SPECIALS)
		Body(it, false, true, false, nullptr, false);
	else
		Body(it, how != DP_SKIP, false, false, nullptr, false);
	return 1;
}

void InterpretPacket(Interp *it, int32_t firstfont)
{
	const DVIFontDef *def = FontDef(it, firstfont);
	Font *font = def != nullptr ? def->fd_font : nullptr;
	Body(it, true, false, true, font, def != nullptr);
}

int RunningVirtualChar(int level, Font **f, int32_t *code, uint64_t *serial)
{
	int n = RunningCount < MAX_RUNNING ? RunningCount : MAX_RUNNING;
	if (level < 0 || level >= n)
		return n;
	if (f != nullptr)
		*f = RunningFont[level];
	if (code != nullptr)
		*code = RunningCode[level];
	if (serial != nullptr)
		*serial = RunningSerial[level];
	return n;
}

int RunningVirtualCharPosition(int level, int32_t *h, int32_t *v)
{
	int n = RunningCount < MAX_RUNNING ? RunningCount : MAX_RUNNING;
	if (level < 0 || level >= n)
		return n;
	if (h != nullptr)
		*h = RunningH[level];
	if (v != nullptr)
		*v = RunningV[level];
	return n;
}

int RunDVIPage(const DVIHooks *hooks, void *user, int64_t position)
{
	Interp it{};
	it.in_fp = DVIInput;
	it.in_pos = &DVIPos;
	it.in_origin = &DVIOrigin;
	it.in_stack = &DVIStack;
	it.in_sp = &DVIStackPtr;
	it.in_end = &DVIStackEnd;
	it.in_cv = &DVIConv;
	it.in_maxdrift = DVIMaxDrift;
	it.in_fonts = DVIFontTable;
	it.in_prevpage = &DVIPrevPage;
	it.in_dir = DVIIdentification == DVI_PTEX_ID; // read and passed over: DVIHooks has no place
	it.in_old = hooks != nullptr ? hooks : &NoHooks;
	it.in_user = user;
	return InterpretPage(&it, position);
}

int64_t RunDVIPages(const DVIHooks *hooks, void *user)
{
	int64_t n = 0;
	while (RunDVIPage(hooks, user, n + 1))
		n++;
	return n;
}
