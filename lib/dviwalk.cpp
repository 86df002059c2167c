// The DVI walker: the page-structure rules, the runs of the skip layer and the read-ahead reader.
#include "dvisupport/dviwalk.h"

#include "dvisupport/gripes0.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------------------------
// Page-structure rules

namespace {

// "NAME (outside page)" for the commands of a page met between pages, by class.
constexpr const char *OutsideText[] = {
	"SETCHAR (outside page)",
	"SET (outside page)",
	"SETRULE (outside page)",
	"PUT (outside page)",
	"PUTRULE (outside page)",
	"NOP (outside page)",
	"BOP (outside page)",
	"EOP (outside page)",
	"PUSH (outside page)",
	"POP (outside page)",
	"RIGHT (outside page)",
	"W0 (outside page)",
	"W (outside page)",
	"X0 (outside page)",
	"X (outside page)",
	"DOWN (outside page)",
	"Y0 (outside page)",
	"Y (outside page)",
	"Z0 (outside page)",
	"Z (outside page)",
	"FNTNUM (outside page)",
	"FNT (outside page)",
	"XXX (outside page)",
};

// The DVI_DT class of c, as a constant expression (the library's table is not one).
constexpr int ClassOf(int c)
{
	if (c <= DVI_SETCHAR127)
		return OC_SETCHAR;
	if (c <= DVI_SET4)
		return OC_SET;
	if (c == DVI_SETRULE)
		return OC_SETRULE;
	if (c <= DVI_PUT4)
		return OC_PUT;
	if (c == DVI_PUTRULE)
		return OC_PUTRULE;
	if (c <= DVI_POP)
		return OC_NOP + (c - DVI_NOP);
	if (c <= DVI_RIGHT4)
		return OC_RIGHT;
	if (c == DVI_W0)
		return OC_W0;
	if (c <= DVI_W4)
		return OC_W;
	if (c == DVI_X0)
		return OC_X0;
	if (c <= DVI_X4)
		return OC_X;
	if (c <= DVI_DOWN4)
		return OC_DOWN;
	if (c == DVI_Y0)
		return OC_Y0;
	if (c <= DVI_Y4)
		return OC_Y;
	if (c == DVI_Z0)
		return OC_Z0;
	if (c <= DVI_Z4)
		return OC_Z;
	if (c <= DVI_FNTNUM63)
		return OC_FNTNUM;
	if (c <= DVI_FNT4)
		return OC_FNT;
	if (c <= DVI_XXX4)
		return OC_XXX;
	if (c <= DVI_FNTDEF4)
		return OC_FNTDEF;
	if (c == DVI_PRE)
		return OC_PRE;
	if (c == DVI_POST)
		return OC_POST;
	if (c == DVI_POSTPOST)
		return OC_POSTPOST;
	return c == DVI_OP255 ? OC_OP255 : OC_UNDEF;
}

constexpr DVIStructRule Rule(int where, int c)
{
	int cls = ClassOf(c);
	if (where == DW_PACKET) {
		switch (cls) {
		case OC_BOP:
			return {SA_WRONG, "BOP (in a character packet)"};
		case OC_EOP:
			return {SA_WRONG, "EOP (in a character packet)"};
		case OC_FNTDEF:
			return {SA_WRONG, "FNTDEF (in a character packet)"};
		case OC_OP255: // pTeX's dir stands in pages only
			return {SA_UNDEFINED, nullptr};
		default:
			return Rule(DW_PAGE, c);
		}
	}
	switch (cls) {
	case OC_PRE:
		return {SA_WRONG, "PRE"};
	case OC_POSTPOST:
		return {SA_WRONG, "POSTPOST"};
	case OC_UNDEF:
		return {SA_UNDEFINED, nullptr};
	case OC_OP255:
		return {SA_OP255, nullptr};
	case OC_FNTDEF: // font definitions stand anywhere
		return {SA_NONE, nullptr};
	case OC_BOP:
		return where == DW_BETWEEN ? DVIStructRule{SA_BEGIN, nullptr}
								   : DVIStructRule{SA_WRONG, "BOP (during page)"};
	case OC_EOP:
		return where == DW_PAGE ? DVIStructRule{SA_END, nullptr}
								: DVIStructRule{SA_WRONG, "EOP (outside page)"};
	case OC_POST:
		return where == DW_BETWEEN ? DVIStructRule{SA_FINISH, nullptr}
								   : DVIStructRule{SA_WRONG, "POST (inside page)"};
	default:
		break;
	}
	if (where == DW_BETWEEN)
		return {cls == OC_NOP ? SA_NONE : SA_OUTSIDE, OutsideText[cls]};
	switch (cls) {
	case OC_SETCHAR:
	case OC_SET:
	case OC_PUT:
		return {SA_CHAR, nullptr};
	case OC_FNTNUM:
	case OC_FNT:
		return {SA_FONT, nullptr};
	case OC_PUSH:
		return {SA_PUSH, nullptr};
	case OC_POP:
		return {SA_POP, nullptr};
	default:
		return {SA_NONE, nullptr};
	}
}

constexpr std::array<std::array<DVIStructRule, 256>, 3> MakeRules()
{
	std::array<std::array<DVIStructRule, 256>, 3> t{};
	for (int where = 0; where < 3; where++)
		for (int c = 0; c < 256; c++)
			t[where][c] = Rule(where, c);
	return t;
}

constexpr auto Rules = MakeRules();

} // namespace

const DVIStructRule DVIStructRules[3][256] = {
#define R8(w, c)                                                                                   \
	Rules[w][c], Rules[w][c + 1], Rules[w][c + 2], Rules[w][c + 3], Rules[w][c + 4],               \
		Rules[w][c + 5], Rules[w][c + 6], Rules[w][c + 7]
#define R64(w, c)                                                                                  \
	R8(w, c), R8(w, c + 8), R8(w, c + 16), R8(w, c + 24), R8(w, c + 32), R8(w, c + 40),            \
		R8(w, c + 48), R8(w, c + 56)
	{R64(0, 0), R64(0, 64), R64(0, 128), R64(0, 192)},
	{R64(1, 0), R64(1, 64), R64(1, 128), R64(1, 192)},
	{R64(2, 0), R64(2, 64), R64(2, 128), R64(2, 192)},
#undef R64
#undef R8
};

const char DVINegativeSpecial[] = "special with a negative length";

void DVIWalkStart(DVIWalk *w, int policy, int32_t maxdepth)
{
	w->dw_policy = static_cast<int16_t>(policy);
	w->dw_where = DW_BETWEEN;
	w->dw_font = 0;
	w->dw_depth = 0;
	w->dw_maxdepth = maxdepth;
}

void DVIWalkStartPacket(DVIWalk *w, int policy, int32_t maxdepth)
{
	DVIWalkStart(w, policy, maxdepth);
	w->dw_where = DW_PACKET;
}

int DVIWalkEndPacket(const DVIWalk *w, const char **what)
{
	if ((w->dw_policy & DW_EOPSTACK) && w->dw_depth != 0) {
		*what = "end of character packet (stack not empty)";
		return DW_UNEXPECTED;
	}
	return DW_OK;
}

int DVIWalkStep(DVIWalk *w, int c, const char **what)
{
	const DVIStructRule &r = DVIStructRules[w->dw_where][c & 0xFF];
	int policy = w->dw_policy;
	switch (r.sr_action) {
	case SA_NONE:
		return DW_OK;
	case SA_CHAR:
		if ((policy & DW_NOFONT) && !w->dw_font) {
			*what = "character (no font selected)";
			return DW_UNEXPECTED;
		}
		return DW_OK;
	case SA_FONT:
		w->dw_font = 1;
		return DW_OK;
	case SA_PUSH:
		if ((policy & DW_PUSHDEPTH) && w->dw_maxdepth >= 0 && w->dw_depth >= w->dw_maxdepth) {
			*what = "PUSH (deeper than the postamble's stack depth)";
			return DW_UNEXPECTED;
		}
		w->dw_depth++;
		return DW_OK;
	case SA_POP:
		if (w->dw_depth <= 0) {
			if (policy & DW_POPEMPTY) {
				*what = "POP (stack empty)";
				return DW_UNEXPECTED;
			}
			return DW_OK; // the depth counts the page's own pushes, never below 0
		}
		w->dw_depth--;
		return DW_OK;
	case SA_BEGIN:
		w->dw_where = DW_PAGE;
		w->dw_font = 0;
		w->dw_depth = 0;
		return DW_OK;
	case SA_END:
		if ((policy & DW_EOPSTACK) && w->dw_depth != 0) {
			*what = "EOP (stack not empty)";
			return DW_UNEXPECTED;
		}
		w->dw_where = DW_BETWEEN;
		return DW_OK;
	case SA_FINISH:
		return DW_OK;
	case SA_OUTSIDE:
		if (policy & DW_OUTSIDE) {
			*what = r.sr_what;
			return DW_UNEXPECTED;
		}
		return DW_OK;
	case SA_OP255: // between pages, under DW_OUTSIDE, undefined like any byte without a place
		if (!(policy & DW_OP255) || (w->dw_where == DW_BETWEEN && (policy & DW_OUTSIDE)))
			return DW_UNDEFINED;
		return DW_OK;
	case SA_WRONG:
		*what = r.sr_what;
		return DW_UNEXPECTED;
	default:
		return DW_UNDEFINED;
	}
}

void DVIWalkFault(int fault, int c, const char *what)
{
	if (fault == DW_UNEXPECTED)
		DiagUnexpected(what);
	DiagUndefinedOpcode(c);
}

char *DVIWalkMessage(int fault, int c, const char *what, char *buf, size_t n)
{
	if (n == 0)
		return buf;
	if (fault == DW_UNEXPECTED)
		std::snprintf(buf, n, "unexpected %s in DVI file", what);
	else
		std::snprintf(buf, n, "undefined DVI opcode %d", c);
	return buf;
}

// ---------------------------------------------------------------------------------------------
// Runs
//
// Most of a DVI page is short runs of set_char between movements. The runs take the bytes 64 at
// a time as a mask of those that are not set_char, so that runs of characters cost nothing, and
// look up only the other bytes, one table lookup per command.

namespace {

// What a run does with a command byte: the label it jumps to.
enum Step : unsigned char {
	S_STOP,
	S_LEN1,
	S_LEN2,
	S_LEN3,
	S_LEN4,
	S_LEN5,
	S_LEN9,
	S_FONT1,
	S_FONT2,
	S_FONT3,
	S_FONT4,
	S_FONT5,
	S_PUSH,
	S_POP,
};

enum Kind { K_SKIP, K_COPY, K_PLAIN };

// The steps of a kind of run, from the rules (what a page may hold under every policy) and the
// command lengths.
constexpr std::array<unsigned char, 256> MakeSteps(Kind kind)
{
	std::array<unsigned char, 256> t{};
	for (int c = 0; c < 256; c++) {
		const DVIStructRule r = Rules[DW_PAGE][c];
		int len = DVI_CmdLenTable[c];
		bool in = false;
		switch (r.sr_action) {
		case SA_NONE: // fixed-length commands only: not xxx or fnt_def
			in = len != 0;
			break;
		case SA_CHAR:
			in = kind != K_PLAIN;
			break;
		case SA_FONT:
			in = kind == K_SKIP;
			break;
		case SA_PUSH:
			t[c] = S_PUSH;
			continue;
		case SA_POP:
			t[c] = S_POP;
			continue;
		default:
			break;
		}
		if (!in)
			continue;
		unsigned char s = len == 9 ? static_cast<unsigned char>(S_LEN9)
								   : static_cast<unsigned char>(S_LEN1 + len - 1);
		if (r.sr_action == SA_FONT)
			s = static_cast<unsigned char>(S_FONT1 + len - 1);
		t[c] = s;
	}
	return t;
}

constexpr auto SkipSteps = MakeSteps(K_SKIP);
constexpr auto CopySteps = MakeSteps(K_COPY);
constexpr auto PlainSteps = MakeSteps(K_PLAIN);
static_assert(SkipSteps[DVI_XXX1] == S_STOP && SkipSteps[DVI_FNTDEF4] == S_STOP &&
	SkipSteps[DVI_BOP] == S_STOP && SkipSteps[DVI_EOP] == S_STOP && SkipSteps[DVI_POST] == S_STOP &&
	SkipSteps[DVI_OP255] == S_STOP && SkipSteps[DVI_FNT4] == S_FONT5 &&
	SkipSteps[DVI_FNTNUM0] == S_FONT1 && SkipSteps[DVI_PUT4] == S_LEN5);
static_assert(CopySteps[DVI_FNTNUM0] == S_STOP && CopySteps[DVI_SET1] == S_LEN2 &&
	CopySteps[DVI_SETRULE] == S_LEN9 && CopySteps[DVI_POP] == S_POP && CopySteps['a'] == S_LEN1);
static_assert(PlainSteps['a'] == S_STOP && PlainSteps[DVI_SET1] == S_STOP &&
	PlainSteps[DVI_PUTRULE] == S_LEN9 && PlainSteps[DVI_Z4] == S_LEN5);

constexpr unsigned char StepLength[] = {0, 1, 2, 3, 4, 5, 9, 1, 2, 3, 4, 5, 1, 1};

constexpr const std::array<unsigned char, 256> &StepsOf(Kind kind)
{
	return kind == K_SKIP ? SkipSteps : kind == K_COPY ? CopySteps : PlainSteps;
}

// Bit i set when p[i] has its top bit set, for i = 0..63: every byte that is not set_char.
inline uint64_t HighBits64(const unsigned char *p)
{
#if defined(__SSE2__)
	auto part = [p](int i) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu);
	};
	return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
	uint64_t m = 0;
	for (int i = 0; i < 64; i++)
		m |= static_cast<uint64_t>(p[i] >> 7) << i;
	return m;
#endif
}

// One command at a time: the last bytes before end, and the plain run (which has no
// characters, so nothing for the mask to pass over).
template <Kind K>
const unsigned char *RunTail(const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	const auto &steps = StepsOf(K);
	int32_t depth = run->sc_depth, deepest = run->sc_deepest;
	for (;;) {
		if constexpr (K != K_PLAIN)
			while (p < end && *p <= DVI_SETCHAR127)
				p++;
		if (p == end)
			break;
		unsigned s = steps[*p];
		unsigned len = StepLength[s];
		if (s == S_STOP || len > static_cast<size_t>(end - p))
			break;
		if (!run->sc_stack && s >= S_PUSH) {
			// passed like any other command
		} else if (s == S_PUSH) {
			if (++depth > deepest)
				deepest = depth;
		} else if (s == S_POP) {
			if (depth == 0)
				break;
			depth--;
		} else if (s >= S_FONT1) {
			run->sc_font = p;
		}
		p += len;
	}
	run->sc_depth = depth;
	run->sc_deepest = deepest;
	return p;
}

// The number of trailing zero bits of m, which is not 0. On x86-64, as one instruction with
// nothing around it: the compiler's own adds a zeroing of the result register on most targets.
[[gnu::always_inline]] inline uint64_t TrailingZeros(uint64_t m)
{
#if defined(__x86_64__)
	uint64_t n;
	asm("tzcnt %1, %0"
		: "=r"(n)
		: "r"(m)
		: "cc"); // bsf where there is no tzcnt: the same for m != 0
	return n;
#else
	return static_cast<unsigned>(__builtin_ctzll(m));
#endif
}

// The label of each command byte, by kind of run, built once from its steps by the run itself
// (Run with p null) under pthread_once: a function-local static would be as safe, but would tie
// the library to the C++ runtime's guard functions for this alone.
template <Kind K, bool Stack>
const unsigned char *Run(const unsigned char *p, const unsigned char *end, DVIScan *run);

const void *NextLabel[3][2][256]; // by kind, then whether the stack is counted
pthread_once_t NextOnce[3][2] = {{PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT},
	{PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT}, {PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT}};
int NextReady[3][2]; // set (release) once NextLabel[K][Stack] is built: a load, not a call

template <Kind K, bool Stack>
void MakeNextLabels()
{
	(void)Run<K, Stack>(nullptr, nullptr, nullptr);
	__atomic_store_n(&NextReady[K][Stack], 1, __ATOMIC_RELEASE);
}

// A skipped or copied run: command after command, each found from the end of the one before.
// The run needs nothing from a command but its length, and the time goes into waiting for it:
// the byte, then its length, then the next command from the mask. So the run is threaded code:
// each length has a label of its own that moves on by that length and jumps to the label of the
// next command's byte. The processor predicts that jump from the commands before (a word space
// after a word, a word after a word space), goes on without waiting for the loads, and checks
// them later. A skipped run has a second set of labels for the font changes, which note where
// the last one stands; push and pop have labels that count the depth.
//
// The mask of the bytes that are not set_char is shifted along with the commands, so that the
// next command is one count of trailing zeros away. The block advances by 55 bytes while its
// mask spans 64, with bit 63 forced: a command that begins in the first 55 ends by byte 63 (9
// bytes at most), so the mask is never shifted to zero, and the search for the next command
// always stops by bit 63. A stop at the forced bit only says that everything before it is
// set_char.
//
// Labels as values are a GNU extension (GCC and Clang); elsewhere the run goes one command at a
// time.
#if defined(__GNUC__)
#define DVIWALK_THREADED
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#define DVIWALK_NO_TAIL_MERGE
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
// GCC would otherwise merge the labels' like tails into one shared jump, which the processor
// predicts far worse than a jump of each label's own.
#define DVIWALK_NO_TAIL_MERGE gnu::optimize("no-crossjumping", "no-tree-tail-merge")
#endif
#else
#define DVIWALK_NO_TAIL_MERGE
#endif
// The label addresses are those of one copy of the function: it is neither inlined nor cloned,
// or the table built in one copy would send the jumps of another into foreign code.
#if defined(__clang__)
#define DVIWALK_ONE_COPY gnu::noinline
#elif defined(__GNUC__)
#define DVIWALK_ONE_COPY gnu::noinline, gnu::noclone
#else
#define DVIWALK_ONE_COPY
#endif
// Without the stack counted (Stack false), push and pop go by like any other command of length
// 1, and the depths are neither read nor written.
template <Kind K, bool Stack>
[[DVIWALK_NO_TAIL_MERGE, DVIWALK_ONE_COPY]] const unsigned char *Run(
	const unsigned char *p, const unsigned char *end, DVIScan *run)
{
#ifdef DVIWALK_THREADED
	constexpr unsigned Stride = 55;
	if (!__atomic_load_n(&NextReady[K][Stack], __ATOMIC_ACQUIRE)) {
		if (p == nullptr) { // from MakeNextLabels, once: in the order of enum Step
			static const void *const labels[] = {&&stop, &&len1, &&len2, &&len3, &&len4, &&len5,
				&&len9, &&font1, &&font2, &&font3, &&font4, &&font5, &&push, &&pop};
			for (int c = 0; c < 256; c++) {
				unsigned step = StepsOf(K)[c];
				if (!Stack && (step == S_PUSH || step == S_POP))
					step = S_LEN1;
				NextLabel[K][Stack][c] = labels[step];
			}
			return nullptr;
		}
		pthread_once(&NextOnce[K][Stack], MakeNextLabels<K, Stack>);
	}
	if (end - p < 64)
		return RunTail<K>(p, end, run);
	const void *const *const Next = NextLabel[K][Stack];
	const unsigned char *block = p, *const last = end - 64; // the last block start with 64 bytes
	uint64_t off = 0; // from block: where the next command begins, or the block's end
	uint64_t mask;    // the block's mask shifted right by off
	int32_t depth = 0, deepest = 0;
	if constexpr (Stack) {
		depth = run->sc_depth;
		deepest = run->sc_deepest;
	}
	const unsigned char *font = run->sc_font;

	// Moves on by a command of length k, then past the set_char bytes after it. The empty asm,
	// different at each label, keeps the compiler from merging the labels' like tails into
	// one shared jump, which the processor predicts far worse than a jump of each label's own.
#define DVIWALK_STR2(x) #x
#define DVIWALK_STR(x) DVIWALK_STR2(x)
#define DVIWALK_STEP(k)                                                                            \
	{                                                                                              \
		mask >>= k;                                                                                \
		uint64_t chars = TrailingZeros(mask);                                                      \
		off += chars + k;                                                                          \
		mask >>= chars;                                                                            \
	}                                                                                              \
	if (off >= Stride)                                                                             \
		goto next_block;                                                                           \
	asm volatile("# step at line " DVIWALK_STR(__LINE__));                                         \
	goto *Next[block[off]];
#define DVIWALK_FONT(k)                                                                            \
	if constexpr (K == K_SKIP)                                                                     \
		font = block + off;                                                                        \
	DVIWALK_STEP(k)

	mask = HighBits64(block) | uint64_t{1} << 63;
	goto step;
next_block:
	block += Stride;
	off -= Stride;
	if (block > last) {
		if constexpr (Stack) {
			run->sc_depth = depth;
			run->sc_deepest = deepest;
		}
		if constexpr (K == K_SKIP)
			run->sc_font = font;
		return RunTail<K>(block + off, end, run);
	}
	mask = (HighBits64(block) | uint64_t{1} << 63) >> off;
step:
	DVIWALK_STEP(0)
len1:
	DVIWALK_STEP(1)
len2:
	DVIWALK_STEP(2)
len3:
	DVIWALK_STEP(3)
len4:
	DVIWALK_STEP(4)
len5:
	DVIWALK_STEP(5)
len9:
	DVIWALK_STEP(9)
font1:
	DVIWALK_FONT(1)
font2:
	DVIWALK_FONT(2)
font3:
	DVIWALK_FONT(3)
font4:
	DVIWALK_FONT(4)
font5:
	DVIWALK_FONT(5)
push:
	depth++;
	deepest = depth > deepest ? depth : deepest;
	DVIWALK_STEP(1)
pop:
	if (depth == 0)
		goto stop;
	depth--;
	DVIWALK_STEP(1)
#undef DVIWALK_FONT
#undef DVIWALK_STEP
stop:
	if constexpr (Stack) {
		run->sc_depth = depth;
		run->sc_deepest = deepest;
	}
	if constexpr (K == K_SKIP)
		run->sc_font = font;
	return block + off;
#else
	return RunTail<K>(p, end, run);
#endif
}
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

} // namespace

const unsigned char *DVISkipRun(const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	return run->sc_stack ? Run<K_SKIP, true>(p, end, run) : Run<K_SKIP, false>(p, end, run);
}

const unsigned char *DVICopyRun(const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	return run->sc_stack ? Run<K_COPY, true>(p, end, run) : Run<K_COPY, false>(p, end, run);
}

// The header's plain run stands on the same steps as the others.
constexpr bool PlainLengthsAgree()
{
	for (int c = 0; c < 256; c++) {
		unsigned s = PlainSteps[c];
		unsigned want = s == S_PUSH ? DVI_PLAINPUSH | 1
			: s == S_POP            ? DVI_PLAINPOP | 1
									: StepLength[s];
		if (DVIPlainLength[c] != want)
			return false;
	}
	return true;
}
static_assert(PlainLengthsAgree());

int32_t DVIFontOf(const unsigned char *p)
{
	if (*p >= DVI_FNTNUM0 && *p <= DVI_FNTNUM63)
		return *p - DVI_FNTNUM0;
	int width = *p - DVI_FNT1 + 1;
	uint32_t v = 0;
	for (int i = 1; i <= width; i++)
		v = v << 8 | p[i];
	return static_cast<int32_t>(v); // 1..3 bytes unsigned, 4 wrap to signed
}

// ---------------------------------------------------------------------------------------------
// Read-ahead reader

namespace {

ssize_t ReadPiece(DVIReadAhead *ra, unsigned char *buf, int64_t offset, int *err)
{
	ssize_t n;
	do
		n = offset >= 0 ? pread(ra->ra_fd, buf, ra->ra_size, static_cast<off_t>(offset))
						: read(ra->ra_fd, buf, ra->ra_size);
	while (n < 0 && errno == EINTR);
	*err = n < 0 ? errno : 0;
	return n;
}

void *ReaderMain(void *arg)
{
	auto *ra = static_cast<DVIReadAhead *>(arg);
	int64_t offset = ra->ra_offset; // the thread's own from here on
	for (int k = 0;; k ^= 1) {
		pthread_mutex_lock(&ra->ra_lock);
		while (!ra->ra_free[k] && !ra->ra_stop)
			pthread_cond_wait(&ra->ra_cond, &ra->ra_lock);
		bool stop = ra->ra_stop;
		ra->ra_free[k] = false;
		pthread_mutex_unlock(&ra->ra_lock);
		if (stop)
			return nullptr;
		int err;
		ssize_t n = ReadPiece(ra, ra->ra_bufs[k], offset, &err);
		if (n > 0 && offset >= 0)
			offset += n;
		pthread_mutex_lock(&ra->ra_lock);
		ra->ra_length[k] = n;
		ra->ra_errno[k] = err;
		ra->ra_filled[k] = true;
		pthread_cond_broadcast(&ra->ra_cond);
		pthread_mutex_unlock(&ra->ra_lock);
		if (n <= 0) // the end: the caller reads no further
			return nullptr;
	}
}

void StopThread(DVIReadAhead *ra)
{
	if (ra->ra_thread == 1) {
		pthread_mutex_lock(&ra->ra_lock);
		ra->ra_stop = true;
		pthread_cond_broadcast(&ra->ra_cond);
		pthread_mutex_unlock(&ra->ra_lock);
		pthread_join(ra->ra_tid, nullptr);
	}
	ra->ra_thread = 0;
	ra->ra_free[0] = ra->ra_free[1] = true;
	ra->ra_filled[0] = ra->ra_filled[1] = false;
	ra->ra_stop = false;
	ra->ra_current = -1;
	ra->ra_next = 0;
}

} // namespace

int OpenReadAhead(DVIReadAhead *ra, int fd, size_t size, int64_t offset, int allowThread)
{
	std::memset(static_cast<void *>(ra), 0, sizeof *ra);
	ra->ra_fd = fd;
	ra->ra_size = size;
	ra->ra_offset = offset;
	ra->ra_threads = allowThread != 0;
	pthread_mutex_init(&ra->ra_lock, nullptr);
	pthread_cond_init(&ra->ra_cond, nullptr);
	ra->ra_bufs[0] = static_cast<unsigned char *>(std::malloc(size));
	ra->ra_bufs[1] = static_cast<unsigned char *>(std::malloc(size));
	StopThread(ra);
	if (ra->ra_bufs[0] == nullptr || ra->ra_bufs[1] == nullptr) {
		CloseReadAhead(ra);
		errno = ENOMEM;
		return -1;
	}
	return 0;
}

ssize_t ReadAheadNext(DVIReadAhead *ra, const unsigned char **bytes)
{
	if (ra->ra_thread == 0) {
		ra->ra_thread = -1;
		struct stat st;
		if (ra->ra_threads && fstat(ra->ra_fd, &st) == 0 && S_ISREG(st.st_mode) &&
			pthread_create(&ra->ra_tid, nullptr, ReaderMain, ra) == 0)
			ra->ra_thread = 1;
	}
	ssize_t n;
	int err;
	if (ra->ra_thread == 1) {
		// Hands back the buffer just worked through and takes the one filled meanwhile.
		pthread_mutex_lock(&ra->ra_lock);
		if (ra->ra_current >= 0) {
			ra->ra_free[ra->ra_current] = true;
			pthread_cond_broadcast(&ra->ra_cond);
		}
		while (!ra->ra_filled[ra->ra_next])
			pthread_cond_wait(&ra->ra_cond, &ra->ra_lock);
		ra->ra_filled[ra->ra_next] = false;
		n = ra->ra_length[ra->ra_next];
		err = ra->ra_errno[ra->ra_next];
		if (n <= 0) // sticky: the thread has ended; the buffer is filled again for the next call
			ra->ra_filled[ra->ra_next] = true;
		pthread_mutex_unlock(&ra->ra_lock);
		if (n > 0) {
			ra->ra_current = ra->ra_next;
			ra->ra_next ^= 1;
		}
	} else {
		ra->ra_current = 0;
		n = ReadPiece(ra, ra->ra_bufs[0], ra->ra_offset, &err);
		if (n > 0 && ra->ra_offset >= 0)
			ra->ra_offset += n;
	}
	if (n < 0) {
		errno = err;
		return -1;
	}
	if (n > 0)
		*bytes = ra->ra_bufs[ra->ra_current];
	return n;
}

void SeekReadAhead(DVIReadAhead *ra, int64_t offset)
{
	StopThread(ra);
	ra->ra_offset = offset;
}

void CloseReadAhead(DVIReadAhead *ra)
{
	StopThread(ra);
	std::free(ra->ra_bufs[0]);
	std::free(ra->ra_bufs[1]);
	ra->ra_bufs[0] = ra->ra_bufs[1] = nullptr;
	pthread_cond_destroy(&ra->ra_cond);
	pthread_mutex_destroy(&ra->ra_lock);
}
