// The DVI walker: what every reader of DVI pages (the page interpreter, the page index,
// pagecull, pageimpose) stands on, in three layers.
//
// 1. The page-structure rules: what each command does to the structure of the pages, by where
//    it stands (between pages or in a page), and which commands are errors where. A reader
//    enforces them under a policy (DW_* bits below): the rules are one table for everyone, the
//    policy only says which of the checks that concern drawing a reader makes. The policies in
//    use, and why they differ:
//      DW_INTERPRET  the page interpreter: everything, since it keeps the stack and the fonts;
//      DW_COPY       pagecull and the page index: the structure a copy needs (bop and eop in
//                    pairs, post between pages, no pre or post_post in the body, no undefined
//                    command byte, byte 255 taken as a command of one operand byte). They do
//                    not interpret pages, so the stack and the font selection are not checked:
//                    a page that pops an empty stack is copied as it is;
//      DW_IMPOSE     pageimpose: DW_COPY and a pop on an empty page stack, which would pop the
//                    sheet's own push and move every later page on the sheet (pushes left open
//                    at eop it closes itself).
//    Messages: a fault is "unexpected WHAT in DVI file" with WHAT from the rules, or "undefined
//    DVI opcode N" (both as DiagUnexpected / DiagUndefinedOpcode print them).
//
// 2. The skip layer: runs of commands that need nothing but their lengths (DVI_CmdLenTable and
//    DVICommandLength in dviclass.h give them), found in a byte span by a threaded scan that
//    costs about one table lookup per command and nothing per set_char byte. A run holds only
//    commands that the rules allow in a page under every policy; for a reader whose policy
//    checks the stack it counts pushes and pops and stops at a pop on an empty page stack, so
//    that the caller applies its policy there.
//
// 3. A read-ahead reader (DVIReadAhead): the byte pieces of a file descriptor, read by a second
//    thread one buffer ahead of the caller when the input is a regular file.
//
// Thread-safety: the tables are constant; the run functions and DVIWalkStep touch only their
// arguments, so any number of threads may walk their own spans at once. A DVIReadAhead belongs
// to one calling thread (its own reader thread is internal).
#ifndef DVISUPPORT_DVIWALK_H
#define DVISUPPORT_DVIWALK_H

#include "dvisupport/dviclass.h"

#include <pthread.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// ---------------------------------------------------------------------------------------------
// Page-structure rules

// Where a command stands.
constexpr int DW_BETWEEN = 0; // after the preamble or an eop, before the next bop
constexpr int DW_PAGE = 1;    // after a bop, before its eop
constexpr int DW_PACKET = 2;  // in a span with fonts of its own (a virtual font's character
							  // packet): a page's commands, but no bop, eop or fnt_def

// What a command does to the structure (DVIStructRules[where][c].sr_action).
constexpr unsigned char SA_NONE = 0;       // nothing (movements, rules, nop, xxx, fnt_def)
constexpr unsigned char SA_CHAR = 1;       // a character: needs a font under DW_NOFONT
constexpr unsigned char SA_FONT = 2;       // selects a font (fnt_num, fnt1..4)
constexpr unsigned char SA_PUSH = 3;       // push
constexpr unsigned char SA_POP = 4;        // pop
constexpr unsigned char SA_BEGIN = 5;      // bop between pages: a page begins
constexpr unsigned char SA_END = 6;        // eop in a page: the page ends
constexpr unsigned char SA_FINISH = 7;     // post between pages: the pages are over
constexpr unsigned char SA_OUTSIDE = 8;    // a page's command between pages: refused under
										   // DW_OUTSIDE, else nothing
constexpr unsigned char SA_OP255 = 9;      // byte 255: a command under DW_OP255, else undefined
constexpr unsigned char SA_WRONG = 10;     // refused under every policy (sr_what says why)
constexpr unsigned char SA_UNDEFINED = 11; // 250..254: undefined under every policy

// Policy bits: the checks a reader makes beyond those of every policy.
constexpr int DW_POPEMPTY = 1;  // pop on an empty page stack: "POP (stack empty)"
constexpr int DW_EOPSTACK = 2;  // eop with pushes open: "EOP (stack not empty)"
constexpr int DW_PUSHDEPTH = 4; // push beyond dw_maxdepth: "PUSH (deeper than the postamble's
								// stack depth)"
constexpr int DW_NOFONT = 8;    // a character before the page's first font selection:
								// "character (no font selected)"
constexpr int DW_OUTSIDE = 16;  // only nop and fnt_def between pages: "NAME (outside page)"
constexpr int DW_OP255 = 32;    // byte 255 is a command with one unsigned operand byte (pTeX's
								// dir in the pages of its files; with DW_OUTSIDE, in pages only)

constexpr int DW_INTERPRET = DW_POPEMPTY | DW_EOPSTACK | DW_PUSHDEPTH | DW_NOFONT | DW_OUTSIDE;
constexpr int DW_COPY = DW_OP255;
constexpr int DW_IMPOSE = DW_COPY | DW_POPEMPTY;

struct DVIStructRule {
	unsigned char sr_action; // SA_*
	const char *sr_what;     // for SA_WRONG and SA_OUTSIDE: the WHAT of "unexpected WHAT"
};

// The rules, by where a command stands and its byte: DVIStructRules[DW_PAGE][DVI_POP] is pop in
// a page.
extern const DVIStructRule DVIStructRules[3][256];

// A walk's place in the structure. Start it with DVIWalkStart; DVIWalkStep moves it on.
struct DVIWalk {
	int16_t dw_policy;   // DW_* bits
	int16_t dw_where;    // DW_BETWEEN, DW_PAGE or DW_PACKET
	int16_t dw_font;     // 1 once a font was selected on the current page
	int32_t dw_depth;    // the current page's pushes less its pops
	int32_t dw_maxdepth; // the postamble's stack depth for DW_PUSHDEPTH; -1 when not known
};

// Faults that DVIWalkStep returns.
constexpr int DW_OK = 0;
constexpr int DW_UNEXPECTED = 1; // "unexpected WHAT in DVI file", *what set
constexpr int DW_UNDEFINED = 2;  // "undefined DVI opcode N" for the command byte

// A walk between pages (after the preamble) under policy, with the stack depth maxdepth (-1 when
// not known; DW_PUSHDEPTH then checks nothing).
void DVIWalkStart(DVIWalk *w, int policy, int32_t maxdepth);

// A walk through a packet (DW_PACKET) under policy, with room for maxdepth more pushes (-1: as
// many as there are). dw_font is 0; a packet whose font is selected from its start sets it to 1.
void DVIWalkStartPacket(DVIWalk *w, int policy, int32_t maxdepth);

// The end of a packet's span: DW_OK, or (under DW_EOPSTACK, with pushes open) DW_UNEXPECTED with
// *what "end of character packet (stack not empty)".
int DVIWalkEndPacket(const DVIWalk *w, const char **what);

// Applies command byte c (0..255) to the walk: DW_OK when the policy allows it there, and the
// walk then stands after it; else the fault, with *what set for DW_UNEXPECTED, and the walk
// unchanged. Pure: no message, no exit.
int DVIWalkStep(DVIWalk *w, int c, const char **what);

// Reports the fault of DVIWalkStep for byte c as the fatal two-line DVI diagnostic
// (DiagUnexpected or DiagUndefinedOpcode); does not return.
[[noreturn]] void DVIWalkFault(int fault, int c, const char *what);

// The fault's one-line message, as the diagnostic's first line words it after the program
// name ("unexpected POP (stack empty) in DVI file", "undefined DVI opcode 250"), into buf of
// size n (truncated, always terminated when n > 0). Returns buf.
char *DVIWalkMessage(int fault, int c, const char *what, char *buf, size_t n);

// The text of a negative special length (xxx4 with its top bit set), "unexpected WHAT".
extern const char DVINegativeSpecial[];

// ---------------------------------------------------------------------------------------------
// Skip layer: runs

// What a run noted; the caller keeps it across runs.
struct DVIScan {
	const unsigned char *sc_font; // DVISkipRun: the last font change passed over, else unchanged
	int32_t sc_depth;             // pushes less pops on the page so far (set to 0 at bop)
	int32_t sc_deepest;           // the largest sc_depth reached since the caller last set it
	int16_t sc_stack; // 1: count push and pop, and stop at a pop on an empty stack (for a
					  // policy that checks the stack); 0: pass them like any other command
};

// Each function passes over whole commands from p as long as they are complete before end and
// of its kind, and returns where the first other command (or an incomplete one, or end) begins.
// Every run passes set_char_0..127, set_rule, put_rule, nop, push, pop and the movements (right,
// w, x, down, y, z). With sc_stack set it counts push and pop in sc_depth and sc_deepest and
// stops at a pop on an empty page stack; without, push and pop cost nothing beyond their
// lookup and sc_depth is left alone. Every run stops at everything not named for it.
//   DVISkipRun   also set1..4, put1..4 and the font changes (fnt_num, fnt1..4), noting the last
//                font change in sc_font: for the pages a reader passes over. It stops at bop,
//                eop, xxx, fnt_def, pre, post, post_post, 250..255.
//   DVICopyRun   also set1..4 and put1..4: for a copied page once its font is selected. It
//                stops at font changes too.
//   DVIPlainRun  no characters at all (not set_char either): for a copied page before its
//                font is selected, up to the character that needs it.
// A reader whose policy refuses a character without a font (DW_NOFONT) or checks every font
// change passes over such commands itself; a run never stands between pages under DW_OUTSIDE.
const unsigned char *DVISkipRun(const unsigned char *p, const unsigned char *end, DVIScan *run);
const unsigned char *DVICopyRun(const unsigned char *p, const unsigned char *end, DVIScan *run);
inline const unsigned char *DVIPlainRun(
	const unsigned char *p, const unsigned char *end, DVIScan *run);

// The plain run's table (inline, since its runs are short and frequent): the length of the
// commands it passes, with push and pop marked by DVI_PLAINPUSH and DVI_PLAINPOP, 0 for the others.
constexpr unsigned char DVI_PLAINPUSH = 0x40, DVI_PLAINPOP = 0x80;
constexpr std::array<unsigned char, 256> DVIMakePlainLength()
{
	std::array<unsigned char, 256> t{};
	for (int c = DVI_SETRULE; c <= DVI_Z4; c++)
		if (c != DVI_BOP && c != DVI_EOP && (c < DVI_PUT1 || c > DVI_PUT4))
			t[c] = DVI_CmdLenTable[c];
	t[DVI_PUSH] = DVI_PLAINPUSH | 1;
	t[DVI_POP] = DVI_PLAINPOP | 1;
	return t;
}
inline constexpr std::array<unsigned char, 256> DVIPlainLength = DVIMakePlainLength();

inline const unsigned char *DVIPlainRun(
	const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	if (!run->sc_stack) { // push and pop are commands of length 1 like the others
		while (p < end) {
			unsigned len = DVIPlainLength[*p] & 0x0F;
			if (len == 0 || len > static_cast<size_t>(end - p))
				break;
			p += len;
		}
		return p;
	}
	int32_t depth = run->sc_depth, deepest = run->sc_deepest;
	while (p < end) {
		unsigned len = DVIPlainLength[*p];
		if (len > 9) {
			if (!run->sc_stack) {
				// passed like any other command
			} else if (len & DVI_PLAINPUSH) {
				if (++depth > deepest)
					deepest = depth;
			} else if (depth == 0) {
				break;
			} else {
				depth--;
			}
			len = 1;
		}
		if (len == 0 || len > static_cast<size_t>(end - p))
			break;
		p += len;
	}
	run->sc_depth = depth;
	run->sc_deepest = deepest;
	return p;
}

// The font a complete fnt_num_k or fnt1..4 command at p selects (1 to 3 bytes unsigned, 4
// signed).
int32_t DVIFontOf(const unsigned char *p);

// ---------------------------------------------------------------------------------------------
// Read-ahead reader

// The pieces of a file descriptor in order, each up to ra_size bytes. From a regular file a
// reader thread reads the next piece while the caller works through the current one; it reads
// nothing the caller would not read next, and in the same pieces, so it never waits on anyone
// and is always joined soon. A pipe or terminal is read in the caller's thread, so that a read
// that waits for more input waits there. Where the thread cannot be started the caller reads.
// The fields are the reader's own; the caller only reads ra_fd and ra_size.
struct DVIReadAhead {
	int ra_fd;
	size_t ra_size;
	int64_t ra_offset; // file offset of the next read (pread), or -1 to read(2) the fd's position
	unsigned char *ra_bufs[2];
	int ra_thread; // 0: not tried, 1: running, -1: not running (not wanted, or failed)
	int ra_current, ra_next;
	pthread_t ra_tid;
	pthread_mutex_t ra_lock;
	pthread_cond_t ra_cond;
	bool ra_free[2], ra_filled[2], ra_stop; // under ra_lock
	ssize_t ra_length[2];                   // read's result for each buffer (under ra_lock)
	int ra_errno[2];
	bool ra_threads; // a reader thread may be started (OpenReadAhead's allowThread)
};

// Sets ra up to read fd from offset (from the descriptor's own position when offset is -1)
// in pieces of size bytes; allowThread 0 reads every piece in the caller's thread. Returns 0,
// or -1 with errno when the buffers cannot be had.
int OpenReadAhead(DVIReadAhead *ra, int fd, size_t size, int64_t offset, int allowThread);

// The next piece: its length (more than 0) with *bytes at it, valid until the next call; 0 at
// the end of the input; -1 with errno on a read error. The end and an error are sticky until
// SeekReadAhead.
ssize_t ReadAheadNext(DVIReadAhead *ra, const unsigned char **bytes);

// The next piece is read from offset (pread); stops the reader thread first, if one runs.
void SeekReadAhead(DVIReadAhead *ra, int64_t offset);

// Stops and joins the reader thread and frees the buffers; ra may then be opened again. The
// file descriptor is the caller's.
void CloseReadAhead(DVIReadAhead *ra);

#pragma GCC visibility pop

#endif
