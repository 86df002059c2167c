// pageimpose: reverse, join and impose the pages of DVI files (n-up sheets, booklets).
//
// Every output sheet is one DVI page. It places each of its input pages inside push ... pop
// after moves to the page's offset, with the page's own commands unchanged apart from font
// numbers; a page that is scaled (-S, or fitted to a -P sheet) or in other DVI units than the
// first input's is rewritten command by command instead, every dimension converted. Inputs are
// read by random access through their page index; what is kept in memory is the index and the
// stashed font definitions, never a page. The output is written strictly front to back (its
// back-pointers come from a count of the bytes written), so it may be a pipe; an input pipe is
// read through a seekable copy. A named output file is written beside its target and takes its
// place only when complete.
//
// Fonts: each input's definitions (from its postamble, and any a page adds) are stashed by its
// own font numbers; a font gets an output number, in order of first use, and its definition in
// the output where a sheet first sets a character in it (dvisupport/dvifonts.h). Equal
// definitions from different inputs share one number.
#include "dvisupport/dviclass.h"
#include "dvisupport/dvifonts.h"
#include "dvisupport/dviwalk.h"
#include "dvisupport/error.h"
#include "dvisupport/findpost.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/layout.h"
#include "dvisupport/nextopt.h"
#include "dvisupport/pageindex.h"
#include "dvisupport/pagelist.h"
#include "dvisupport/paper.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/search.h"
#include "dvisupport/seek.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef PAGEIMPOSE_VERSION
#define PAGEIMPOSE_VERSION "unknown"
#endif

// The largest output offset a DVI pointer (4 bytes, signed) holds.
#ifndef PAGEIMPOSE_MAX_OFFSET
#define PAGEIMPOSE_MAX_OFFSET INT32_MAX
#endif

// The tests build the tool with 16-byte buffers, so that buffer boundaries fall inside every
// command.
#ifndef PAGEIMPOSE_BUFSIZE
#define PAGEIMPOSE_BUFSIZE (1 << 17)
#endif
#define TOOL_BUFSIZE PAGEIMPOSE_BUFSIZE
#include "common/tool_io.h"
#include "common/tool_output.h"
#include "common/tool_writer.h"

static const char UsageText[] =
	"Usage: %s [-rs] [-n N | -b [SIGNATURE] | -l LAYOUT] [-x DIM] [-y DIM] [-P PAPER]\n"
	"       [-S SCALE] [-m MAG] [-p LIST]... [-o outfile] [file.dvi|-]...\n";
#include "common/tool_run.h"

// ---------------------------------------------------------------------------------------------
// Run state

struct InputFile {
	const char *in_name; // as shown in messages ("`stdin'" for standard input)
	FILE *in_file;       // seekable (a pipe is read through a copy)
	int in_fd;
	int32_t in_num, in_den, in_mag;
	int32_t in_tallest, in_widest; // the postamble's l and u
	uint16_t in_comment;           // preamble comment length k; the comment is at offset 15
	DVIPageIndex in_pages;
	SearchTable *in_fonts;       // StashedFont records by this input's font numbers
	int in_paper;                // a papersize special was found on the first page
	double in_paperw, in_paperh; // its size, TeX points
	// The output is in the first input's DVI units at its magnification, with the pages scaled
	// by -S or to fit -P. Every dimension of this input's pages is multiplied by in_factor (its
	// units and magnification against the first's, times the scale), a font's design size by
	// in_unitfactor (the units alone: the font keeps its magnification). in_rewrite: in_factor is
	// not 1, and the pages go through RewritePage instead of being copied as they are.
	double in_factor, in_unitfactor;
	bool in_rewrite;
	bool in_converted; // the stash's definitions are in output units: so is every one added
};

// One page of the joined stream of chosen pages.
struct StreamPage {
	int32_t sp_input; // index into Inputs
	int64_t sp_page;  // page number in its file, from 1
};

// Every input is kept until the program ends. The vector itself is never destroyed, so that
// what its records point to (page indexes, font stashes) stays reachable to the end: a static
// vector would be destroyed at exit, before the leak checker looks, and leave them dangling.
static std::vector<InputFile> &Inputs = *new std::vector<InputFile>;
static std::vector<StreamPage> Stream;
static FILE *OutFile;
static int OutFd = -1; // the named output, open before OutFile is made on it
static int Silent;
static int64_t PagesWritten;
static int32_t PrevBop;         // output offset of the last bop written, -1 before the first
static int32_t OutFont;         // output font selected on the current sheet, -1 from every bop
static bool SawOp255;           // a byte-255 command was copied: trailer identification 3
static int MaxDepth;            // deepest push nesting on a sheet as written
static int32_t Tallest, Widest; // the output postamble's l and u
static DVIFontOut FontOut;
static PageSelection *Pages;       // -p lists
static Layout RunLayout;           // the layout of the sheets
static const InputFile *PageInput; // the input of the page being read, else null
static int64_t PageNumber;         // its position in the file, from 1
static bool InBop;                 // its bop is being read

// ---------------------------------------------------------------------------------------------
// Input: the byte layer's buffer (common/tool_io.h), filled at any offset of the current input.
// Pages taken in file order (2-up, n-up, joined files) are read as one stream through the
// library's read-ahead reader, whose thread reads the next piece while this one is copied; a
// page taken out of order (reversing, booklets) is read by pread(2), about as far as the next
// page begins.

static_assert(BufSize >= 16);
static unsigned char InBuf[BufSize]; // pread's buffer
static const unsigned char *InStart; // the first byte in hand: InBuf or the reader's piece
static int InFd = -1;
static int64_t InPos;   // file offset of the byte at InEnd
static int64_t InUntil; // where what is being read probably ends (0: unknown, read on)
// Buffers filled in file order since the last jump. The reader (and its thread) is worth its
// start only for a stream, not for the few pages a booklet takes in order between its jumps.
static int SequentialFills;

static DVIReadAhead Reader;
static bool ReaderOpen;
static int ReaderFd = -1;
static int64_t ReaderPos; // file offset of the reader's next piece

// The tests turn this off to compare a run with the reader thread with one without.
static bool ReadAheadThread = true;

// Ends and joins the reader of a run, if there is one, and frees its buffers.
static void StopReader()
{
	if (ReaderOpen)
		CloseReadAhead(&Reader);
	ReaderOpen = false;
	ReaderFd = -1;
}

// Puts the input at offset of the file on fd; until, when known, is where the bytes wanted
// probably end. Within what the buffer holds, nothing is read again: pages taken in file order
// then stream like one front-to-back read.
static void SeekInput(int fd, int64_t offset, int64_t until = 0)
{
	if (fd == InFd && offset <= InPos && offset >= InPos - (InEnd - InStart)) {
		InPtr = InEnd - (InPos - offset);
		InEOF = false;
		InUntil = 0; // reading on in file order: whole pieces, read ahead
		return;
	}
	InUntil = until;
	InFd = fd;
	InPos = offset;
	InPtr = InEnd = InStart = InBuf;
	InEOF = false;
	SequentialFills = 0;
}

// The input offset of the command being read, for the message that says where damage is.
static int64_t CommandOffset;

static inline void NoteCommand()
{
	CommandOffset = InPos - (InEnd - InPtr);
}

// The next piece of the stream from InPos, from the read-ahead reader.
static bool ReadOn()
{
	if (!ReaderOpen || ReaderFd != InFd) {
		StopReader();
		if (OpenReadAhead(&Reader, InFd, BufSize, InPos, ReadAheadThread) != 0)
			DiagOutOfMemory(static_cast<int>(2 * BufSize), "input buffers");
		ReaderOpen = true;
		ReaderFd = InFd;
		ReaderPos = InPos;
	} else if (ReaderPos != InPos) {
		SeekReadAhead(&Reader, InPos);
		ReaderPos = InPos;
	}
	const unsigned char *bytes;
	ssize_t n = ReadAheadNext(&Reader, &bytes);
	if (n <= 0) { // a read error counts as the end of the input
		InEOF = true;
		return false;
	}
	InStart = InPtr = bytes;
	InEnd = bytes + n;
	InPos += n;
	ReaderPos += n;
	return true;
}

static bool FillInput()
{
	if (InEOF)
		return false;
	bool readerHere = ReaderOpen && ReaderFd == InFd && ReaderPos == InPos;
	if (InUntil == 0 && (readerHere || ++SequentialFills > 2))
		return ReadOn();
	// A page taken out of order is read as far as the next one begins, not a whole buffer:
	// reversing a file then reads it about once. At least a little more, for the command that
	// ends the page, and everything still reads on where the guess was short.
	size_t want = sizeof InBuf;
	if (InUntil > InPos && InUntil - InPos < static_cast<int64_t>(want))
		want = std::min(std::max<size_t>(static_cast<size_t>(InUntil - InPos), 4096), sizeof InBuf);
	ssize_t n;
	do
		n = pread(InFd, InBuf, want, static_cast<off_t>(InPos));
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		InEOF = true;
		return false;
	}
	InStart = InPtr = InBuf;
	InEnd = InBuf + n;
	InPos += n;
	return true;
}

// ---------------------------------------------------------------------------------------------
// Output: the byte layer's buffer (common/tool_io.h), written over write(2), in a silent run by
// the writer thread (common/tool_writer.h), as in pagecull; a failed write is reported at once.

// A failed write: the fault is the output's, not the page's.
static void OutputFailed(int err)
{
	PageInput = nullptr;
	WriteFailed(err);
}

static void FlushOutput()
{
	FlushOutputTo(fileno(OutFile), Silent != 0);
}

static void WriteOut(const unsigned char *p, size_t n)
{
	WriteOutTo(fileno(OutFile), p, n);
}

// ---------------------------------------------------------------------------------------------
// Reports. Before each, a write error of the writer thread is reported in its place, and an
// unfinished progress line is ended, so that the message stands on a line of its own. A fatal
// report made while a page is read is followed, at exit, by a line that names the page (its
// counts as the progress line shows them, and its position in its file) and the input offset
// of the command being read.

static std::string PageDamage; // the line to print at exit, once a fatal report came
static bool InReportHook;

static void BeforeReport(int status)
{
	if (InReportHook)
		return;
	InReportHook = true;
	SettleWriter();
	EndProgressLine();
	if (status != 0 && PageInput != nullptr && PageDamage.empty()) {
		// As pagecull words it: the page by its position in its file and its \count0.
		char head[64], tail[96];
		std::snprintf(head, sizeof head, "%s page %lld of ", InBop ? "in the bop of" : "in",
			static_cast<long long>(PageNumber));
		if (InBop)
			std::snprintf(
				tail, sizeof tail, ", at byte offset %lld", static_cast<long long>(CommandOffset));
		else
			std::snprintf(tail, sizeof tail, " (\\count0 %ld), at byte offset %lld",
				static_cast<long>(PageInput->in_pages.pix_pages[PageNumber - 1].pe_counts[0]),
				static_cast<long long>(CommandOffset));
		PageDamage = head + std::string(PageInput->in_name) + tail;
	}
	InReportHook = false;
}

// ---------------------------------------------------------------------------------------------
// A named output that is a regular file (or not there yet) is written to a temporary file beside
// it, which is renamed over it only once all of the output is written and closed
// (common/tool_output.h). Standard output, devices and pipes are written as they come.

// The complete output takes the target's place.
static void ReplaceTarget()
{
	if (int err = CommitTempOutput(); err != 0)
		ReportError(1, err, "cannot write %s", FinalPath);
}

// At exit after a failure, a temporary output is removed; an output written as it comes is
// left as written so far, buffer included (unless a write failed: the run stops at the first).
static void FlushAtExit()
{
	if (!PageDamage.empty()) {
		std::string line;
		line.swap(PageDamage);
		ReportError(0, 0, "%s", line.c_str());
	}
	int err;
	bool failed = WaitWriter(&err);
	if (TempLive) {
		OutLen = 0;
		DiscardTempOutput();
		return;
	}
	if (!failed)
		WriteRest(OutFile);
}

// The low n bytes of v, most significant first.
static void PutBE(uint32_t v, int n)
{
	unsigned char b[4];
	for (int i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
	PutBlock(b, static_cast<size_t>(n));
}

// Every back-pointer is taken from BytesWritten; past what 4 signed bytes hold it would wrap.
static void CheckOffset()
{
	if (BytesWritten > PAGEIMPOSE_MAX_OFFSET)
		ReportError(1, 0, "output too large: offset %lld does not fit in a DVI pointer",
			static_cast<long long>(BytesWritten));
}

// A movement by v with the shortest command of the family whose 1-byte form is base.
static void PutMove(int base, int32_t v)
{
	int w = v >= -128 && v < 128       ? 1
		: v >= -32768 && v < 32768     ? 2
		: v >= -8388608 && v < 8388608 ? 3
									   : 4;
	PutByte(base + w - 1);
	PutBE(static_cast<uint32_t>(v), w);
}

// ---------------------------------------------------------------------------------------------
// Page copying

// Total length of the commands that the one-command path copies byte for byte, or rewrites
// (rules, nop, push, pop and movements; push and pop are counted for the stack depth as well);
// 0 for all others. The runs of the library's skip layer take the same commands in bulk.
static constexpr std::array<unsigned char, 256> MakeCopyLength()
{
	std::array<unsigned char, 256> t{};
	t[DVI_SETRULE] = DVI_CmdLen(DVI_SETRULE);
	t[DVI_PUTRULE] = DVI_CmdLen(DVI_PUTRULE);
	for (int c = DVI_NOP; c <= DVI_Z4; c++)
		if (c != DVI_BOP && c != DVI_EOP)
			t[c] = DVI_CmdLen(c);
	return t;
}
static constexpr std::array<unsigned char, 256> CopyLength = MakeCopyLength();

// The input being copied, for DefineFont's byte reader.
static int FontByte(void *)
{
	return GetByte();
}

// ---------------------------------------------------------------------------------------------
// Pages in other units, or scaled

// v * factor + rest rounded to a whole DVI unit; fatal when that does not fit in 32 bits.
static int32_t ConvertDim(const InputFile *in, double v, double factor, double rest = 0)
{
	double r = std::nearbyint(v * factor + rest);
	if (!(r >= -2147483647.0 && r <= 2147483647.0))
		ReportError(1, 0, "a dimension of %s (%.0f) is too large for the output's DVI units",
			in->in_name, v);
	return static_cast<int32_t>(r);
}

// A stashed definition in output units: its size scaled with the page, its design size only
// converted, so that the font keeps its own magnification against its design size.
static void ConvertFont(const InputFile *in, StashedFont *f)
{
	// A size that the file gave as positive stays positive; what the file gave is not judged
	// here (a page copied as it is keeps its definitions as they are).
	int32_t scale = in->in_factor == 1.0 ? f->sf_scale : ConvertDim(in, f->sf_scale, in->in_factor);
	int32_t design =
		in->in_unitfactor == 1.0 ? f->sf_design : ConvertDim(in, f->sf_design, in->in_unitfactor);
	if ((f->sf_scale > 0 && scale <= 0) || (f->sf_design > 0 && design <= 0))
		ReportError(1, 0, "a font of %s is too small for the output's DVI units", in->in_name);
	f->sf_scale = scale;
	f->sf_design = design;
}

// ForEachEntry's function takes no context: the input whose stash is being converted.
static const InputFile *Converting;

static void ConvertStashed(void *record, int32_t)
{
	ConvertFont(Converting, static_cast<StashedFont *>(record));
}

// Reads the rest of a fnt_def for input font k met on a page: stashed when the postamble did not
// define k; else it must repeat the postamble's definition.
static void PageFontDef(InputFile *in, int32_t k)
{
	int16_t flags = 0;
	auto *f = static_cast<StashedFont *>(LookupKey(in->in_fonts, k, &flags));
	if (f == nullptr) {
		DefineFont(in->in_fonts, k, FontByte, nullptr);
		if (in->in_converted)
			ConvertFont(in, static_cast<StashedFont *>(LookupKey(in->in_fonts, k, &flags)));
		return;
	}
	unsigned char b[14];
	if (!GetBytes(b, 14))
		ReaderEOF();
	int n = b[12] + b[13];
	unsigned char name[2 * 255];
	for (int i = 0; i < n; i++)
		name[i] = static_cast<unsigned char>(ReadU8In());
	StashedFont def{};
	def.sf_scale = static_cast<int32_t>(BigEndian(b + 4, 4));
	def.sf_design = static_cast<int32_t>(BigEndian(b + 8, 4));
	if (in->in_converted)
		ConvertFont(in, &def);
	if (BigEndian(b, 4) != f->sf_checksum || def.sf_scale != f->sf_scale ||
		def.sf_design != f->sf_design || b[12] != f->sf_arealen || b[13] != f->sf_namelen ||
		std::memcmp(name, f->sf_name, static_cast<size_t>(n)) != 0)
		DiagFontRedefined(k);
}

static const char PaperKey[] = "papersize=";
constexpr int PaperKeyLen = sizeof PaperKey - 1;

// What converting a page's movements keeps: w, x, y and z in the input's units, and for each
// direction how far the output's position is behind the exact converted one (below half a unit
// either way). Every movement goes out as right or down by the rounded sum of its converted
// length and that rest, so the rounding never adds up along a page.
struct RewriteState {
	int32_t rs_w, rs_x, rs_y, rs_z;
	double rs_resth, rs_restv;
};

// The states saved by the page's pushes; reused from page to page.
static std::vector<RewriteState> RewriteStack;

// right (or down, for base DVI_DOWN1) by v input units converted, the rest carried in *rest.
static void RewriteMove(const InputFile *in, int base, int32_t v, double *rest)
{
	int32_t out = ConvertDim(in, v, in->in_factor, *rest);
	*rest += static_cast<double>(v) * in->in_factor - out;
	if (out != 0)
		PutMove(base, out);
}

static int32_t SignedOperand(const unsigned char *b, unsigned n)
{
	uint32_t v = BigEndian(b, static_cast<int>(n));
	if (n < 4 && (v >> (8 * n - 1)) != 0)
		v |= ~0u << (8 * n);
	return static_cast<int32_t>(v);
}

// Writes the command b[0..len) (a rule, nop, push, pop or movement) converted.
static void RewriteCommand(
	const InputFile *in, const unsigned char *b, unsigned len, RewriteState *rw)
{
	int c = b[0];
	int32_t v = len > 1 ? SignedOperand(b + 1, std::min(len - 1, 4u)) : 0;
	switch (DVI_DT(c)) {
	case OC_SETRULE:
	case OC_PUTRULE: {
		// set_rule a[4] b[4]: height a, width b; set_rule moves right by b.
		int32_t height = ConvertDim(in, v, in->in_factor);
		int32_t width = SignedOperand(b + 5, 4), w;
		if (c == DVI_SETRULE) {
			w = ConvertDim(in, width, in->in_factor, rw->rs_resth);
			rw->rs_resth += static_cast<double>(width) * in->in_factor - w;
		} else {
			w = ConvertDim(in, width, in->in_factor);
		}
		PutByte(c);
		PutBE(static_cast<uint32_t>(height), 4);
		PutBE(static_cast<uint32_t>(w), 4);
		return;
	}
	case OC_NOP:
		return;
	case OC_PUSH:
		RewriteStack.push_back(*rw);
		PutByte(c);
		return;
	case OC_POP:
		*rw = RewriteStack.back();
		RewriteStack.pop_back();
		PutByte(c);
		return;
	case OC_RIGHT:
		RewriteMove(in, DVI_RIGHT1, v, &rw->rs_resth);
		return;
	case OC_W:
		rw->rs_w = v;
		[[fallthrough]];
	case OC_W0:
		RewriteMove(in, DVI_RIGHT1, rw->rs_w, &rw->rs_resth);
		return;
	case OC_X:
		rw->rs_x = v;
		[[fallthrough]];
	case OC_X0:
		RewriteMove(in, DVI_RIGHT1, rw->rs_x, &rw->rs_resth);
		return;
	case OC_DOWN:
		RewriteMove(in, DVI_DOWN1, v, &rw->rs_restv);
		return;
	case OC_Y:
		rw->rs_y = v;
		[[fallthrough]];
	case OC_Y0:
		RewriteMove(in, DVI_DOWN1, rw->rs_y, &rw->rs_restv);
		return;
	case OC_Z:
		rw->rs_z = v;
		[[fallthrough]];
	case OC_Z0:
		RewriteMove(in, DVI_DOWN1, rw->rs_z, &rw->rs_restv);
		return;
	default:
		Panic("RewriteCommand DVI_DT(%d)", c);
	}
}

// Copies the page that starts at the input's current position (its bop) into the sheet, placed
// at (dx, dy), or with write false only reads it (looking for a papersize special). Returns at
// the page's eop; every fault of the page is fatal, with pagecull's diagnostics.
static void CopyPage(InputFile *in, int32_t dx, int32_t dy, bool write)
{
	NoteCommand();
	unsigned char bop[45];
	if (!GetBytes(bop, 1) || bop[0] != DVI_BOP)
		DiagMissing("BOP");
	InBop = true;
	if (!GetBytes(bop + 1, 44))
		ReaderEOF();
	InBop = false;
	// The page's own nesting, inside the sheet's push, is counted by the runs and by the
	// commands taken one at a time; the walk applies pageimpose's policy to what the runs stop
	// at (a pop on an empty page stack, which would pop the sheet's push).
	DVIScan run{nullptr, 0, 0, 1};
	DVIWalk walk;
	DVIWalkStart(&walk, DW_IMPOSE, -1);
	const char *what;
	(void)DVIWalkStep(&walk, DVI_BOP, &what);
	if (write) {
		PutByte(DVI_PUSH);
		if (dx != 0)
			PutMove(DVI_RIGHT1, dx);
		if (dy != 0)
			PutMove(DVI_DOWN1, dy);
	}
	int32_t curFont = 0; // a page selects its fonts; before that, font 0
	bool fontReady = false;
	bool rewrite = write && in->in_rewrite;
	RewriteState rw{};
	if (rewrite)
		RewriteStack.clear();

	for (;;) {
		if (InPtr == InEnd && !FillInput())
			DiagUnexpectedEOF();
		if (rewrite) {
			// Characters go out as they are (their fonts are scaled); everything else one
			// command at a time below.
			if (fontReady) {
				const unsigned char *p = InPtr;
				while (p < InEnd && *p <= DVI_SETCHAR127)
					p++;
				if (p != InPtr) {
					PutBlock(InPtr, static_cast<size_t>(p - InPtr));
					InPtr = p;
					continue;
				}
			}
		} else if (!write) {
			const unsigned char *p = DVISkipRun(InPtr, InEnd, &run);
			if (p != InPtr) {
				InPtr = p;
				continue;
			}
		} else {
			// Runs of commands that go out unchanged (the library's skip layer), and the font
			// changes between them, while they follow each other in the buffer. Before the
			// page's font is selected in the output, only commands that need no font run, up to
			// the character that selects it.
			const unsigned char *start = InPtr;
			for (;;) {
				const unsigned char *p;
				if (!fontReady) {
					p = DVIPlainRun(InPtr, InEnd, &run);
					PutBlock(InPtr, static_cast<size_t>(p - InPtr));
					InPtr = p;
					if (p == InEnd || *p > DVI_SETCHAR127)
						break;
					NoteCommand(); // the character that needs the font
					UseFont(in->in_fonts, curFont, &OutFont, &FontOut);
					fontReady = true;
				}
				p = DVICopyRun(InPtr, InEnd, &run);
				PutBlock(InPtr, static_cast<size_t>(p - InPtr));
				InPtr = p;
				if (p == InEnd || *p < DVI_FNTNUM0 || *p > DVI_FNTNUM63)
					break;
				curFont = *p - DVI_FNTNUM0;
				fontReady = false;
				InPtr = p + 1;
			}
			if (InPtr != start)
				continue;
		}

		NoteCommand();
		int c = *InPtr++;
		if (c < 128) { // set_char_c
			if (write) {
				if (!fontReady) {
					UseFont(in->in_fonts, curFont, &OutFont, &FontOut);
					fontReady = true;
				}
				PutByte(c);
			}
			continue;
		}
		if (c >= DVI_FNTNUM0 && c <= DVI_FNTNUM63) {
			curFont = c - DVI_FNTNUM0;
			fontReady = false;
			continue;
		}
		if (unsigned len = CopyLength[c]; len != 0) {
			unsigned char b[9];
			b[0] = static_cast<unsigned char>(c);
			if (!GetBytes(b + 1, static_cast<int>(len) - 1))
				DiagUnexpectedEOF();
			if (c == DVI_PUSH || c == DVI_POP) {
				walk.dw_depth = run.sc_depth;
				if (int fault = DVIWalkStep(&walk, c, &what); fault != DW_OK)
					DVIWalkFault(fault, c, what);
				run.sc_depth = walk.dw_depth;
				if (run.sc_depth > run.sc_deepest)
					run.sc_deepest = run.sc_depth;
			}
			if (rewrite)
				RewriteCommand(in, b, len, &rw);
			else if (write)
				PutBlock(b, len);
			continue;
		}

		int code = DVI_OpLen(c);
		if (code == OL_NONE) {
			// bop, eop, pre, post, post_post and the undefined bytes: only eop may stand here.
			if (int fault = DVIWalkStep(&walk, c, &what); fault != DW_OK)
				DVIWalkFault(fault, c, what);
			if (c != DVI_EOP)
				Panic("CopyPage: command %d allowed in a page", c);
			if (write) {
				// A page left with pushes open is closed, so that the next one starts at the
				// sheet's origin again.
				for (int32_t d = run.sc_depth; d >= 0; d--)
					PutByte(DVI_POP);
				if (run.sc_deepest + 1 > MaxDepth)
					MaxDepth = run.sc_deepest + 1;
			}
			return;
		}

		int32_t a = 0;
		int width = 0;
		bool complete = ReadOperand(code, &a, &width);
		DviOpClass cls = DVI_DT(c);
		switch (cls) {
		case OC_SET:
		case OC_PUT:
			if (!complete)
				DiagUnexpectedEOF();
			if (write) {
				if (!fontReady) {
					UseFont(in->in_fonts, curFont, &OutFont, &FontOut);
					fontReady = true;
				}
				PutByte(c);
				PutBE(static_cast<uint32_t>(a), width);
			}
			break;
		case OC_FNT:
			if (!complete)
				DiagUnexpectedEOF();
			curFont = a;
			fontReady = false;
			break;
		case OC_XXX: {
			// xxx1..4 k[1..4] x[k]
			if (!complete)
				DiagUnexpectedEOF();
			if (a < 0)
				DiagUnexpected(DVINegativeSpecial);
			// The head of the text says whether this is a papersize special: the output has
			// its own, for the sheet, so the pages' are dropped.
			char head[128];
			int h = a < static_cast<int32_t>(sizeof head - 1)
				? a
				: static_cast<int32_t>(sizeof head - 1);
			if (!GetBytes(reinterpret_cast<unsigned char *>(head), h))
				DiagUnexpectedEOF();
			head[h] = '\0';
			bool paper = h >= PaperKeyLen && std::memcmp(head, PaperKey, PaperKeyLen) == 0;
			if (paper && !write && !in->in_paper && h == a) {
				double pw, ph;
				if (ReadPaperSize(head + PaperKeyLen, &pw, &ph) == 0) {
					in->in_paper = 1;
					in->in_paperw = pw;
					in->in_paperh = ph;
				}
			}
			int64_t rest = static_cast<int64_t>(a) - h;
			if (!write || paper) {
				SkipBytes(rest);
				break;
			}
			PutByte(c);
			PutBE(static_cast<uint32_t>(a), width);
			PutBlock(reinterpret_cast<unsigned char *>(head), static_cast<size_t>(h));
			CopyInput(rest);
			break;
		}
		case OC_FNTDEF:
			if (!complete)
				ReaderEOF();
			PageFontDef(in, a);
			break;
		case OC_OP255:
			if (!complete)
				DiagUnexpectedEOF();
			if (write) {
				SawOp255 = true;
				PutByte(DVI_OP255);
				PutByte(a);
			}
			break;
		default:
			Panic("CopyPage DVI_DT(%d)=%d", c, static_cast<int>(cls));
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Inputs

// pre i[1] num[4] den[4] mag[4] k[1] x[k], checked as pagecull checks it.
static void ReadPreamble(InputFile *in)
{
	SeekInput(in->in_fd, 0, 15 + 255); // no more than the preamble, by pread
	ReadPreambleHead(&in->in_num, &in->in_den, &in->in_mag);
	in->in_comment = static_cast<uint16_t>(ReadU8In());
}

// The file offset of page n's bop (from 1); the index keeps it in 32 bits, as unsigned.
static int64_t PageOffset(const InputFile *in, int64_t n)
{
	return static_cast<uint32_t>(in->in_pages.pix_pages[n - 1].pe_offset);
}

// Where page n probably ends: where the next one begins (0, unknown, for the last page).
static int64_t PageEnd(const InputFile *in, int64_t n)
{
	return n < in->in_pages.pix_count ? PageOffset(in, n + 1) : 0;
}

// WalkPostamble's functions take no context: the input whose postamble is being read.
static InputFile *Reading;

static int PostHead(PostambleHead *ph)
{
	if (ph->ph_num != Reading->in_num)
		DiagMismatched("numerator");
	if (ph->ph_den != Reading->in_den)
		DiagMismatched("denominator");
	if (ph->ph_mag != Reading->in_mag)
		DiagMismatched("\\magnification");
	Reading->in_tallest = ph->ph_tallest;
	Reading->in_widest = ph->ph_widest;
	return 0;
}

// The definition's bytes c[4] s[4] d[4] a[1] l[1] n[a+l], for DefineFont to read back.
struct DefBytes {
	unsigned char db_bytes[14 + 2 * 255];
	int db_len, db_at;
};

static int DefByte(void *user)
{
	auto *d = static_cast<DefBytes *>(user);
	return d->db_at < d->db_len ? d->db_bytes[d->db_at++] : -1;
}

static int PostFont(PostambleFontDef *def)
{
	DefBytes d;
	unsigned char *p = d.db_bytes;
	uint32_t v[3] = {static_cast<uint32_t>(def->pfd_checksum),
		static_cast<uint32_t>(def->pfd_scale), static_cast<uint32_t>(def->pfd_design)};
	for (uint32_t x : v)
		for (int i = 3; i >= 0; i--)
			*p++ = static_cast<unsigned char>(x >> (8 * i));
	*p++ = static_cast<unsigned char>(def->pfd_arealen);
	*p++ = static_cast<unsigned char>(def->pfd_namelen);
	int n = def->pfd_arealen + def->pfd_namelen;
	std::memcpy(p, def->pfd_name, static_cast<size_t>(n));
	d.db_len = 14 + n;
	d.db_at = 0;
	DefineFont(Reading->in_fonts, def->pfd_id, DefByte, &d);
	return 0;
}

static void OpenInput(
	InputFile *in, const char *outName, const struct stat *outStat, bool haveOutStat)
{
	FILE *f;
	if (std::strcmp(in->in_name, "-") == 0) {
		in->in_name = "`stdin'";
		f = stdin;
	} else {
		f = std::fopen(in->in_name, "rb");
		if (f == nullptr)
			ReportError(1, -1, "cannot read %s", in->in_name);
	}
	struct stat st;
	if (fstat(fileno(f), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			ReportError(1, EISDIR, "cannot read %s", in->in_name);
		if (haveOutStat && SameFile(st, *outStat)) {
			if (outName != nullptr)
				ReportError(1, 0, "will not write %s: it is the input file", outName);
			ReportError(1, 0, "will not write standard output: it is the input file");
		}
	}
	in->in_file = EnsureSeekable(f);
	if (in->in_file == nullptr)
		ReportError(1, -1, "unable to copy %s to a temporary file (disk full?)", in->in_name);
	in->in_fd = fileno(in->in_file);
	InputName = in->in_name;
	ReadPreamble(in);
	in->in_fonts = NewFontStash();
	if (in->in_fonts == nullptr)
		ReportError(1, 0, "cannot create font finder (out of memory?)");
	// The index first: it reads a body whose back-pointers are broken front to back, and says
	// what is wrong with it before anything else is read.
	BuildPageIndex(in->in_file, &in->in_pages);
	// The fonts come from the postamble. A file cut off inside it (which the index has warned
	// about) still has its definitions on the pages, as pagecull would find them: all pages
	// are read for them then, before any is copied out of order.
	int64_t scan = 1; // pages read before copying: the first may say how large the pages are
	if (LocatePostamble(in->in_file) == 0) {
		Reading = in;
		WalkPostamble(in->in_file, PostHead, PostFont);
		Reading = nullptr;
	} else {
		scan = in->in_pages.pix_count;
	}
	for (int64_t n = 1; n <= scan && n <= in->in_pages.pix_count; n++) {
		SeekInput(in->in_fd, PageOffset(in, n));
		PageInput = in;
		PageNumber = n;
		CopyPage(in, 0, 0, false);
		PageInput = nullptr;
	}
}

// ---------------------------------------------------------------------------------------------
// Sheets

// A placed page's offset, resolved once for the whole run.
struct Offset {
	int32_t of_x, of_y;
};

static void WriteSheet(
	const Layout *ly, int64_t sheet, const std::vector<Offset> &offsets, const char *paperSpecial)
{
	int64_t npages = static_cast<int64_t>(Stream.size());
	int32_t first, count;
	LayoutSheetPlaces(ly, sheet, &first, &count);
	// The sheet's counts are those of its first placed page; a blank sheet's are zero.
	int32_t counts[10] = {};
	for (int32_t p = first; p < first + count; p++) {
		int64_t at = LayoutPageAt(ly, npages, sheet, p);
		if (at >= 0) {
			const StreamPage &sp = Stream[static_cast<size_t>(at)];
			std::memcpy(counts,
				Inputs[static_cast<size_t>(sp.sp_input)]
					.in_pages.pix_pages[sp.sp_page - 1]
					.pe_counts,
				sizeof counts);
			break;
		}
	}
	CheckOffset();
	int32_t bop = static_cast<int32_t>(BytesWritten);
	PutByte(DVI_BOP);
	for (int32_t v : counts)
		PutBE(static_cast<uint32_t>(v), 4);
	PutBE(static_cast<uint32_t>(PrevBop), 4);
	PrevBop = bop;
	OutFont = -1;
	if (!Silent)
		ProgressCounts(counts);
	if (paperSpecial != nullptr) {
		size_t n = std::strlen(paperSpecial);
		PutByte(DVI_XXX1);
		PutByte(static_cast<int>(n));
		PutBlock(reinterpret_cast<const unsigned char *>(paperSpecial), n);
	}
	for (int32_t p = first; p < first + count; p++) {
		int64_t at = LayoutPageAt(ly, npages, sheet, p);
		if (at < 0)
			continue;
		const StreamPage &sp = Stream[static_cast<size_t>(at)];
		InputFile *in = &Inputs[static_cast<size_t>(sp.sp_input)];
		InputName = in->in_name;
		const Offset &o = offsets[static_cast<size_t>(p)];
		const InputFile &src = *in;
		int64_t w = static_cast<int64_t>(o.of_x) + src.in_widest,
				h = static_cast<int64_t>(o.of_y) + src.in_tallest;
		if (w > Widest)
			Widest = w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w);
		if (h > Tallest)
			Tallest = h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h);
		SeekInput(in->in_fd, PageOffset(in, sp.sp_page), PageEnd(in, sp.sp_page));
		PageInput = in;
		PageNumber = sp.sp_page;
		CopyPage(in, o.of_x, o.of_y, true);
		PageInput = nullptr;
	}
	if (!Silent)
		Progress(0, "]", 1);
	PutByte(DVI_EOP);
	PagesWritten++;
}

// ---------------------------------------------------------------------------------------------
// Fitting the layout to the sheet

struct SheetFit {
	double sf_cell;             // the layout's scale: its places are pages at this scale
	double sf_scale;            // the pages' scale, each centred in its place
	double sf_x, sf_y;          // where the scaled layout's corner lies on the sheet, points
	double sf_width, sf_height; // the sheet, points: turned where that fits better
};

// Without paper, the sheet is the layout's extent (pages of pagew by pageh points at their
// offsets), times scale when that is given (> 0). With paper, the layout is scaled to fit the
// paper, upright or turned, whichever takes the larger scale, and centred on it; the pages take
// that scale too unless scale gives theirs.
static SheetFit FitSheets(const Layout *ly, double pagew, double pageh, bool paper, double paperw,
	double paperh, double scale)
{
	double natw = 0, nath = 0;
	for (int32_t p = 0; p < ly->ly_nplaces; p++) {
		natw = std::max(natw, LayoutDimPoints(&ly->ly_places[p].lp_x, pagew, pageh) + pagew);
		nath = std::max(nath, LayoutDimPoints(&ly->ly_places[p].lp_y, pagew, pageh) + pageh);
	}
	SheetFit f{1, 1, 0, 0, natw, nath};
	if (!paper) {
		if (scale > 0) {
			f.sf_cell = f.sf_scale = scale;
			f.sf_width *= scale;
			f.sf_height *= scale;
		}
		return f;
	}
	// A layout that puts every page left of or above the corner has no extent of its own.
	if (natw <= 0)
		natw = pagew;
	if (nath <= 0)
		nath = pageh;
	double upright = std::min(paperw / natw, paperh / nath);
	double turned = std::min(paperh / natw, paperw / nath);
	bool turn = turned > upright * (1 + 1e-9);
	f.sf_width = turn ? paperh : paperw;
	f.sf_height = turn ? paperw : paperh;
	f.sf_cell = turn ? turned : upright;
	f.sf_scale = scale > 0 ? scale : f.sf_cell;
	f.sf_x = (f.sf_width - natw * f.sf_cell) / 2;
	f.sf_y = (f.sf_height - nath * f.sf_cell) / 2;
	return f;
}

// "[c0.c1...]" as the progress line shows a page: zeros only before a later non-zero count.
static std::string CountsText(const int32_t counts[10])
{
	char text[128];
	int last = 9;
	while (last > 0 && counts[last] == 0)
		last--;
	int len = std::snprintf(text, sizeof text, "[%ld", static_cast<long>(counts[0]));
	for (int i = 1; i <= last; i++)
		len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), ".%ld",
			static_cast<long>(counts[i]));
	std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "]");
	return text;
}

// One warning naming the pages (up to ten, by their counts) that the places in off put partly
// off their sheets.
static void WarnOffSheet(const Layout *ly, const std::vector<bool> &off, const SheetFit &fit)
{
	if (std::find(off.begin(), off.end(), true) == off.end())
		return;
	int64_t npages = static_cast<int64_t>(Stream.size());
	int64_t sheets = LayoutSheetCount(ly, npages), count = 0;
	std::string names;
	for (int64_t sheet = 0; sheet < sheets; sheet++) {
		int32_t first, n;
		LayoutSheetPlaces(ly, sheet, &first, &n);
		for (int32_t p = first; p < first + n; p++) {
			int64_t at = off[static_cast<size_t>(p)] ? LayoutPageAt(ly, npages, sheet, p) : -1;
			if (at < 0)
				continue;
			if (++count <= 10) {
				const StreamPage &sp = Stream[static_cast<size_t>(at)];
				const int32_t *c = Inputs[static_cast<size_t>(sp.sp_input)]
									   .in_pages.pix_pages[sp.sp_page - 1]
									   .pe_counts;
				names += ' ';
				names += CountsText(c);
			}
		}
	}
	if (count == 0)
		return;
	ReportError(0, 0, "Warning: %lld page%s partly off the %.3fpt x %.3fpt sheet:%s%s",
		static_cast<long long>(count), count == 1 ? " lies" : "s lie", fit.sf_width, fit.sf_height,
		names.c_str(), count > 10 ? " ..." : "");
}

// ---------------------------------------------------------------------------------------------
// Command line and run

static void PrintHelp()
{
	std::printf(UsageText, ProgramName);
	std::printf(
		"Reverse, join and impose the pages of DVI files on output sheets.\n"
		"  -p LIST      choose the pages of each input (pagecull's page lists; default: all)\n"
		"  -r           reverse the order of the chosen pages\n"
		"  -n N         N pages on a sheet, in rows (2: side by side; 4: two by two)\n"
		"  -b [SIG]     booklet: sheets folded in the middle, in signatures of SIG pages\n"
		"               (a multiple of 4; default: one signature)\n"
		"  -l LAYOUT    a general layout, e.g. 2:1+2@(1pw,0) (see the manual page)\n"
		"  -x DIM, -y DIM  move every page right, down (e.g. 10mm, -0.5in)\n"
		"  -P PAPER     sheets of this size, the layout turned and scaled to fit them:\n"
		"               a name or WIDTH,HEIGHT (e.g. 297mm,210mm); the names:\n"
		"               %s\n"
		"  -S SCALE     scale the pages by SCALE (e.g. 0.5) instead\n"
		"  -m MAG       the output's magnification (default: the first input's)\n"
		"  -o outfile   write outfile (default: standard output)\n"
		"  -s           silent: no progress line and no summary\n"
		"  --help       this text; --version: the version\n"
		"Inputs are files, or - for standard input (the default).\n",
		PaperNameList());
}

// Sets every run-wide value to its start (the fuzz harness runs main once per input).
static void ResetRunState()
{
	DiscardTempOutput(); // a run ended by an error trap's exception
	FinalPath[0] = '\0';
	PageInput = nullptr;
	PageNumber = 0;
	InBop = false;
	PageDamage.clear();
	InReportHook = false;
	Inputs.clear();
	Stream.clear();
	OutFile = nullptr;
	OutFd = -1;
	Silent = 0;
	PagesWritten = 0;
	BytesWritten = 0;
	PrevBop = -1;
	OutFont = -1;
	SawOp255 = false;
	MaxDepth = 0;
	Tallest = Widest = 0;
	FontOut = DVIFontOut{};
	StopReader();
	StopWriter();
	InPtr = InEnd = InStart = InBuf;
	InFd = -1;
	InPos = 0;
	InUntil = 0;
	SequentialFills = 0;
	InEOF = false;
	OutBuf = OutBufs[0];
	OutLen = 0;
	ProgressColumn = 0;
	ProgressStarted = false;
	OptionIndex = 0;
	InputName = nullptr;
	Reading = nullptr;
	Pages = nullptr;
	RunLayout = Layout{};
}

static bool AllDigits(const char *s)
{
	if (*s == '\0')
		return false;
	for (; *s != '\0'; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

// A count option's argument 1..LAYOUT_MAX_PAGES, else a message and the usage exit.
static int32_t CountArg(int option, const char *arg)
{
	if (!AllDigits(arg) || std::strlen(arg) > 7 || std::atol(arg) < 1 ||
		std::atol(arg) > LAYOUT_MAX_PAGES) {
		UsageError("-%c needs a whole number from 1 to %ld, not \"%s\"", option,
			static_cast<long>(LAYOUT_MAX_PAGES), arg);
	}
	return static_cast<int32_t>(std::atol(arg));
}

// -S's argument: digits with an optional fraction, above 0 and at most 100; else a message and
// the usage exit.
static double ScaleArg(const char *arg)
{
	double v = 0, unit = 1;
	const char *p = arg;
	int digits = 0;
	for (; *p >= '0' && *p <= '9' && digits < 12; p++, digits++)
		v = v * 10 + (*p - '0');
	if (*p == '.')
		for (p++; *p >= '0' && *p <= '9' && digits < 12; p++, digits++)
			v += (*p - '0') * (unit /= 10);
	if (digits == 0 || *p != '\0' || !(v > 0) || v > 100) {
		UsageError("-S needs a scale above 0 and at most 100, such as 0.5, not \"%s\"", arg);
	}
	return v;
}

// The layout text of -n N: N pages in rows of the most columns that divide N evenly into at
// most as many columns as rows... as near to square as N allows, wider than high.
static std::string NUpLayout(int32_t n)
{
	int32_t rows = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
	while (rows > 1 && n % rows != 0)
		rows--;
	int32_t cols = n / rows;
	std::string text = std::to_string(n) + ":";
	for (int32_t i = 0; i < n; i++) {
		if (i > 0)
			text += "+";
		text += std::to_string(i + 1) + "@(" + std::to_string(i % cols) + "pw," +
			std::to_string(i / cols) + "ph)";
	}
	return text;
}

int main(int argc, char **argv)
{
	ResetRunState();
	StartRun(argc, argv, "pageimpose");
	if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
		PrintHelp();
		return 0;
	}
	if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
		std::printf("pageimpose %s\n", PAGEIMPOSE_VERSION);
		return 0;
	}

	PageSelection *sel = Pages = NewPageSelection();
	if (sel == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
	const char *outName = nullptr, *layoutText = nullptr, *paperArg = nullptr;
	const char *xArg = nullptr, *yArg = nullptr;
	std::string generated;
	bool reverse = false, haveMag = false, filesOnly = false;
	int32_t mag = 0;
	double scale = 0; // -S; 0: none given
	int layoutOptions = 0;
	std::vector<const char *> names;
	while (OptionIndex < argc || OptionIndex == 0) {
		int c = filesOnly ? -1 : NextOption(argc, argv, "p:rn:bl:x:y:P:S:m:o:s");
		if (c == -1) {
			// Options may follow the inputs; "--" makes every later word an input.
			if (OptionIndex >= argc)
				break;
			if (!filesOnly && OptionIndex > 1 && std::strcmp(argv[OptionIndex - 1], "--") == 0)
				filesOnly = true;
			names.push_back(argv[OptionIndex++]);
			continue;
		}
		switch (c) {
		case 'p':
			if (char why[200]; ReadPageListWhy(sel, OptionArg, why, sizeof why) != 0) {
				UsageError("page list `%s`: %s", OptionArg, why);
			}
			break;
		case 'r':
			reverse = true;
			break;
		case 'n':
			generated = NUpLayout(CountArg('n', OptionArg));
			layoutText = generated.c_str();
			layoutOptions++;
			break;
		case 'b': {
			// An optional signature: the next word, when it is a number.
			const char *w = argv[OptionIndex - 1];
			std::string sig;
			if (w[std::strlen(w) - 1] == 'b' && OptionIndex < argc &&
				AllDigits(argv[OptionIndex])) {
				int32_t s = CountArg('b', argv[OptionIndex++]);
				if (s % 4 != 0) {
					UsageError("a booklet's signature is a multiple of 4 pages, not %ld",
						static_cast<long>(s));
				}
				sig = std::to_string(s) + "/";
			}
			generated = sig + "2:-1+1@(1pw,0)|2+-2@(1pw,0)";
			layoutText = generated.c_str();
			layoutOptions++;
			break;
		}
		case 'l':
			layoutText = OptionArg;
			layoutOptions++;
			break;
		case 'x':
			xArg = OptionArg;
			break;
		case 'y':
			yArg = OptionArg;
			break;
		case 'P':
			paperArg = OptionArg;
			break;
		case 'S':
			scale = ScaleArg(OptionArg);
			break;
		case 'm':
			mag = CountArg('m', OptionArg);
			haveMag = true;
			break;
		case 'o':
			if (outName != nullptr) {
				UsageError("option -o given twice (`%s` and `%s`)", outName, OptionArg);
			}
			outName = OptionArg;
			break;
		case 's':
			Silent++;
			break;
		default:
			UsageExit();
		}
	}
	if (layoutOptions > 1) {
		UsageError("give only one of -n, -b and -l");
	}
	Layout &layout = RunLayout;
	LayoutError lerr;
	if (ParseLayout(layoutText != nullptr ? layoutText : "1", &layout, &lerr) != 0)
		ReportError(1, 0, "bad layout \"%s\" at character %ld: %s", layoutText,
			static_cast<long>(lerr.le_pos), lerr.le_text);
	double shift[2] = {0, 0};
	const char *shiftArg[2] = {xArg, yArg};
	for (int i = 0; i < 2; i++)
		if (shiftArg[i] != nullptr && ParseLength(shiftArg[i], &shift[i]) != 0)
			ReportError(1, 0,
				"bad length \"%s\" after -%c (a number and a unit such as pt, mm or in)",
				shiftArg[i], i == 0 ? 'x' : 'y');
	double paperW = 0, paperH = 0;
	if (paperArg != nullptr && ReadPaperSize(paperArg, &paperW, &paperH) != 0)
		ReportError(
			1, 0, "bad paper size \"%s\" (a name such as a4 or letter, or WIDTH,HEIGHT)", paperArg);
	if (names.empty())
		names.push_back("-");
	int stdins = 0;
	for (const char *n : names)
		stdins += std::strcmp(n, "-") == 0;
	if (stdins > 1)
		ReportError(1, 0, "standard input can be read only once");

	// The output's identity is known before any input is read, so that an output that is an
	// input (by another name or a link) is refused before anything is written. A regular file
	// (or none yet) is written to a temporary file beside it; through a symbolic link, beside
	// the file the link leads to, which is what a plain open would have written.
	struct stat outStat;
	bool haveOutStat = false;
	int &outFd = OutFd;
	if (outName != nullptr) {
		bool exists = stat(outName, &outStat) == 0;
		if (!exists && errno != ENOENT)
			ReportError(1, -1, "cannot write %s", outName);
		if ((!exists || S_ISREG(outStat.st_mode)) && FindReplacedFile(outName, exists, &outStat)) {
			// A file that opening for writing would refuse is not replaced either.
			if (exists && access(FinalPath, W_OK) != 0)
				ReportError(1, -1, "cannot write %s", outName);
			outFd = CreateTempOutput(FinalPath, "pageimpose", exists, &outStat);
			if (outFd < 0)
				ReportError(1, -1, "cannot write %s", FinalPath);
			haveOutStat = exists;
		} else {
			// Opened without truncating, so that nothing of it is lost before the inputs are
			// known not to be it.
			outFd = open(outName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
			if (outFd < 0 || fstat(outFd, &outStat) != 0)
				ReportError(1, -1, "cannot write %s", outName);
			haveOutStat = true;
		}
	} else {
		haveOutStat = fstat(fileno(stdout), &outStat) == 0;
	}

	Inputs.resize(names.size());
	for (size_t i = 0; i < names.size(); i++) {
		InputFile *in = &Inputs[i];
		*in = InputFile{};
		in->in_name = names[i];
		OpenInput(in, outName, &outStat, haveOutStat);
		if (i == 0)
			continue;
	}
	if (outName != nullptr) {
		// Written in place (a regular file only through a link to a file without a path): emptied
		// now, as a plain open would have, once the inputs are known not to be it.
		if (!TempLive && !TruncateInPlace(outFd, &outStat))
			ReportError(1, -1, "cannot write %s", outName);
		OutFile = fdopen(outFd, "wb");
		if (OutFile == nullptr)
			ReportError(1, -1, "cannot write %s", outName);
	} else {
		OutFile = stdout;
	}

	// The stream of chosen pages, joined in input order.
	bool all = PageSelectionEmpty(sel);
	for (size_t i = 0; i < Inputs.size(); i++) {
		const DVIPageIndex &pix = Inputs[i].in_pages;
		for (int64_t n = 1; n <= pix.pix_count; n++)
			if (all || PageWanted(sel, pix.pix_pages[n - 1].pe_counts, n))
				Stream.push_back(StreamPage{static_cast<int32_t>(i), n});
	}
	if (reverse)
		std::reverse(Stream.begin(), Stream.end());

	// The page size is the first input's papersize special, else letter paper; the offsets,
	// worked out in points, must fit the file's DVI units.
	const InputFile &first = Inputs[0];
	double pageW = first.in_paper ? first.in_paperw : 8.5 * 72.27;
	double pageH = first.in_paper ? first.in_paperh : 11 * 72.27;
	SheetFit fit = FitSheets(&layout, pageW, pageH, paperArg != nullptr, paperW, paperH, scale);
	std::vector<Offset> offsets(static_cast<size_t>(layout.ly_nplaces));
	std::vector<bool> offSheet(static_cast<size_t>(layout.ly_nplaces));
	for (int32_t p = 0; p < layout.ly_nplaces; p++) {
		// The place's cell, the layout scaled by the cell scale and centred on the sheet; the
		// page scaled in it and centred; the page's own origin, one inch from its corner, moved
		// with the page's scale, so that its margins scale with it.
		double cellX =
			fit.sf_x + fit.sf_cell * LayoutDimPoints(&layout.ly_places[p].lp_x, pageW, pageH);
		double cellY =
			fit.sf_y + fit.sf_cell * LayoutDimPoints(&layout.ly_places[p].lp_y, pageW, pageH);
		double pageX = cellX + (fit.sf_cell - fit.sf_scale) * pageW / 2 + shift[0];
		double pageY = cellY + (fit.sf_cell - fit.sf_scale) * pageH / 2 + shift[1];
		constexpr double Slack = 0.01; // points
		offSheet[static_cast<size_t>(p)] = paperArg != nullptr &&
			(pageX < -Slack || pageY < -Slack ||
				pageX + fit.sf_scale * pageW > fit.sf_width + Slack ||
				pageY + fit.sf_scale * pageH > fit.sf_height + Slack);
		double originShift = (fit.sf_scale - 1) * 72.27;
		Offset &o = offsets[static_cast<size_t>(p)];
		if (PointsToDVI(pageX + originShift, first.in_num, first.in_den, &o.of_x) != 0 ||
			PointsToDVI(pageY + originShift, first.in_num, first.in_den, &o.of_y) != 0)
			ReportError(1, 0, "an offset of the layout is too large for the DVI units of %s",
				first.in_name);
	}
	char paperSpecial[96];
	bool writePaper = paperArg != nullptr || first.in_paper;
	if (writePaper)
		std::snprintf(paperSpecial, sizeof paperSpecial, "%s%.3fpt,%.3fpt", PaperKey, fit.sf_width,
			fit.sf_height);

	// Every input in the first one's units and magnification, scaled: the factors, and the
	// fonts' definitions converted.
	for (InputFile &in : Inputs) {
		long double units = static_cast<long double>(in.in_num) * first.in_den /
			(static_cast<long double>(in.in_den) * first.in_num);
		in.in_unitfactor = static_cast<double>(units);
		in.in_factor = static_cast<double>(units * in.in_mag / first.in_mag * fit.sf_scale);
		in.in_rewrite = in.in_factor != 1.0;
		if (in.in_rewrite || in.in_unitfactor != 1.0) {
			Converting = &in;
			ForEachEntry(in.in_fonts, ConvertStashed);
			Converting = nullptr;
		}
		in.in_converted = true;
		// The postamble's largest page: only a hint for drivers, so held to what fits.
		auto hint = [&](int32_t v) {
			double r = std::nearbyint(v * in.in_factor);
			return static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0));
		};
		in.in_tallest = hint(in.in_tallest);
		in.in_widest = hint(in.in_widest);
	}
	InputName = first.in_name;
	if (paperArg != nullptr)
		WarnOffSheet(&layout, offSheet, fit);

	// A large signature or group pads a short document with blank sheets; more of them than
	// the DVI pointers can reach is refused before anything is written.
	int64_t sheets = LayoutSheetCount(&layout, static_cast<int64_t>(Stream.size()));
	if (sheets > PAGEIMPOSE_MAX_OFFSET / 46)
		FatalError(0, "the layout makes %lld sheets, more than a DVI file can hold",
			static_cast<long long>(sheets));

	// pre i[1] num[4] den[4] mag[4] k[1] x[k]: the first input's, with -m's magnification.
	PutByte(DVI_PRE);
	PutByte(DVI_ID);
	PutBE(static_cast<uint32_t>(first.in_num), 4);
	PutBE(static_cast<uint32_t>(first.in_den), 4);
	PutBE(static_cast<uint32_t>(haveMag ? mag : first.in_mag), 4);
	PutByte(first.in_comment);
	InputName = first.in_name;
	SeekInput(first.in_fd, 15, 15 + 255);
	for (int i = 0; i < first.in_comment; i++)
		PutByte(ReadU8In());

	FontOut.fo_write = PutFontBytes;
	FontOut.fo_written = &BytesWritten;
	FontOut.fo_share = 1;
	for (int64_t s = 0; s < sheets; s++)
		WriteSheet(&layout, s, offsets, s == 0 && writePaper ? paperSpecial : nullptr);

	CheckOffset();
	PostambleOut pa;
	pa.po_lastbop = PrevBop;
	pa.po_num = first.in_num;
	pa.po_den = first.in_den;
	pa.po_mag = haveMag ? mag : first.in_mag;
	pa.po_tallest = Tallest;
	pa.po_widest = Widest;
	pa.po_stackdepth = static_cast<uint16_t>(MaxDepth > 65535 ? 65535 : MaxDepth);
	pa.po_pages = static_cast<uint16_t>(PagesWritten & 0xFFFF);
	pa.po_id = SawOp255 ? 3 : 2;
	std::vector<SearchTable *> stashes;
	for (const InputFile &in : Inputs)
		stashes.push_back(in.in_fonts);
	WritePostamble(&FontOut, &pa, stashes.data(), static_cast<int>(stashes.size()));
	FlushOutput();
	SettleWriter();
	StopWriter();
	StopReader();
	if (std::fflush(OutFile) != 0 || std::ferror(OutFile))
		WriteFailed(errno);
	if (OutFile != stdout && std::fclose(OutFile) != 0) {
		OutFile = nullptr;
		WriteFailed(errno);
	}
	OutFile = nullptr;
	ReplaceTarget();
	FreeLayout(&layout);
	FreePageSelection(sel);
	Pages = nullptr;

	if (!Silent)
		std::fprintf(stderr, "\nWrote %lld page%s, %lld bytes\n",
			static_cast<long long>(PagesWritten), PagesWritten == 1 ? "" : "s",
			static_cast<long long>(BytesWritten));
	std::fflush(stderr);
	return 0;
}
