// pagecull: copy selected pages of a DVI file into a new, complete DVI file.
//
// The input is read and the output written strictly front to back, so both may be pipes: the
// output's back-pointers come from a count of the bytes written, never from the stream. Font
// definitions are stashed as they are read and written to the output only where a copied page
// first uses the font, under new numbers 0, 1, 2... in order of first use; the postamble then
// repeats the definitions of exactly the fonts used.
//
// Speed: both files go through 128 KiB buffers over read(2) and write(2) (common/tool_io.h). The
// main loop moves runs of commands that are copied unchanged (set_char, set, put, rules,
// movements, push, pop, nop) as one block, and passes over the commands of a skipped page in
// runs that stop only at what changes the state (bop, eop, xxx, fnt_def, errors), found from a
// mask of the bytes that are not set_char, 64 at a time, and one table lookup per command: the
// library's skip layer (dvisupport/dviwalk.h), which also holds the page-structure rules that
// the one-command path applies under the copy policy, DW_COPY.
// Output and diagnostics are those of a byte-at-a-time copy: the tests build this file with
// PAGECULL_PLAIN (no runs, one command at a time) and small buffers as the model to compare.
#include "dvisupport/dviclass.h"
#include "dvisupport/dvifonts.h"
#include "dvisupport/dviwalk.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/nextopt.h"
#include "dvisupport/pagelist.h"
#include "dvisupport/search.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PAGECULL_VERSION
#define PAGECULL_VERSION "unknown"
#endif

// The largest output offset a DVI pointer (4 bytes, signed) holds. The tests build the tool with
// a small value to reach the limit without writing gigabytes.
#ifndef PAGECULL_MAX_OFFSET
#define PAGECULL_MAX_OFFSET INT32_MAX
#endif

// The tests build the tool with tiny buffers (at least 4 bytes, for PutBE) to put a buffer
// boundary inside every kind of command.
#ifndef PAGECULL_BUFSIZE
#define PAGECULL_BUFSIZE (1 << 17)
#endif
#define TOOL_BUFSIZE PAGECULL_BUFSIZE
#include "common/tool_io.h"
#include "common/tool_output.h"
#include "common/tool_writer.h"

static const char UsageText[] =
	"Usage: %s [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]\n";
#include "common/tool_run.h"

// ---------------------------------------------------------------------------------------------
// Run state

static FILE *InFile;           // the DVI input: the named file or standard input
static FILE *OutFile;          // the DVI output: the named file or standard output
static int Silent;             // number of -s switches
static SearchTable *FontTable; // StashedFont records by input font number
static PageSelection *Pages;   // the page lists given
static int32_t Counts[10];     // \count0..\count9 of the current page
static int64_t PagesRead;      // bops read so far: the current page's position, from 1
static bool Selected;          // the current page is copied; kept after eop until the next bop
static int32_t PagesWritten;   // wide, so a big run counts right; post's t keeps the low 16 bits
static int32_t PrevBop;        // output offset of the last bop written, -1 before the first
static int32_t CurFont;        // input font chosen by the last fnt_num/fnt; kept across pages
static int32_t OutFont;        // output font selected on the current page, -1 from every bop
static bool SawOp255;          // a byte-255 command was copied: trailer identification 3
static int32_t Num, Den, Mag;  // from the input preamble
static DVIWalk Walk;           // the structure of the pages, under the copy policy (DW_COPY)

// ---------------------------------------------------------------------------------------------
// Input: the byte layer's buffer (common/tool_io.h), filled by the library's read-ahead reader
// (dvisupport/dviwalk.h): from a regular file a reader thread reads the next buffer while the
// main thread works through this one; a pipe or terminal is read in the main thread, where a
// read that waits for more input keeps the old behaviour.

// The tests turn this off to compare a run with the reader thread with one without; the
// one-command-at-a-time model build reads in its main thread.
#ifdef PAGECULL_PLAIN
static bool ReadAhead = false;
#else
static bool ReadAhead = true;
#endif

static DVIReadAhead Reader;
static bool ReaderOpen;
static const unsigned char *InStart; // the first byte of the buffer InPtr works through
static int64_t InBase;               // the input offset of InStart
// The command at fault when a damage is reported, for the line that names its place:
static int64_t CmdOffset;          // ...as an offset, while CmdAt is null
static const unsigned char *CmdAt; // ...in the input buffer: one store on the one-command path

// Ends and joins the reader of a run, if there is one, and frees its buffers.
static void StopReader()
{
	if (ReaderOpen)
		CloseReadAhead(&Reader);
	ReaderOpen = false;
}

static bool FillInput()
{
	if (InEOF)
		return false;
	if (!ReaderOpen) {
		if (OpenReadAhead(&Reader, fileno(InFile), BufSize, -1, ReadAhead) != 0)
			DiagOutOfMemory(static_cast<int>(2 * BufSize), "input buffers");
		ReaderOpen = true;
	}
	const unsigned char *bytes;
	ssize_t n = ReadAheadNext(&Reader, &bytes);
	if (CmdAt != nullptr) { // the buffer it points into is handed back
		CmdOffset = InBase + (CmdAt - InStart);
		CmdAt = nullptr;
	}
	InBase += InEnd - InStart;
	InStart = InPtr = InEnd;
	if (n <= 0) { // a read error counts as the end of the input
		InEOF = true;
		return false;
	}
	InStart = InPtr = bytes;
	InEnd = bytes + n;
	return true;
}

// The input offset of the next byte to be taken.
static int64_t InputOffset()
{
	return InBase + (InPtr - InStart);
}

// ---------------------------------------------------------------------------------------------
// Output: the byte layer's buffer (common/tool_io.h), written over write(2), in a silent run by
// the writer thread (common/tool_writer.h). A failed write is reported as "error writing DVI
// file" no later than the next checkpoint a byte-by-byte stream would have.

static bool InReportHook;

// Ends the writer of a run (tool_writer.h) and the report hook's state with it.
static void StopRunWriter()
{
	StopWriter();
	InReportHook = false;
}

// Where a damaged input is reported: the phase of the run, and the input offset of the command
// at fault. After the diagnostic a last line names the place (PlaceOfDamage, at exit).
enum RunPhase { PH_NONE, PH_PREAMBLE, PH_BODY, PH_POSTAMBLE };
static RunPhase Phase;
static bool Damaged;   // a report about the input was made
static bool NotDamage; // the fatal report being made is about the output (or memory)
static bool BopCut;    // the input ended inside the current page's bop

// A failure of the output, which is not the input's damage.
static void OutputFailed(int err)
{
	NotDamage = true;
	WriteFailed(err);
}

// Before every report: an unfinished progress line is ended first, and a write error that
// happened before it is reported instead.
static void BeforeReport(int status)
{
	if (InReportHook)
		return;
	InReportHook = true;
	EndProgressLine();
	SettleWriter();
	// A warning here is the first line of a DVI diagnostic; a fatal report while the input is
	// read is about it unless it says otherwise.
	if (Phase != PH_NONE && (status == 0 || !NotDamage))
		Damaged = true;
	InReportHook = false;
}

// The line after a damage report: the page (its \count0 and its position in the file) and the
// byte offset of the command at fault.
static void PlaceOfDamage()
{
	if (!Damaged || NotDamage)
		return;
	Damaged = false;
	const char *file = DiagInputName();
	long long off =
		static_cast<long long>(CmdAt != nullptr ? InBase + (CmdAt - InStart) : CmdOffset);
	if (Phase == PH_PREAMBLE)
		std::fprintf(
			stderr, "%s: in the preamble of %s, at byte offset %lld\n", ProgramName, file, off);
	else if (Phase == PH_POSTAMBLE)
		std::fprintf(
			stderr, "%s: in the postamble of %s, at byte offset %lld\n", ProgramName, file, off);
	else if (PagesRead == 0)
		std::fprintf(stderr, "%s: before the first page of %s, at byte offset %lld\n", ProgramName,
			file, off);
	else if (BopCut)
		std::fprintf(stderr, "%s: in the bop of page %lld of %s, at byte offset %lld\n",
			ProgramName, static_cast<long long>(PagesRead), file, off);
	else
		std::fprintf(stderr, "%s: %s page %lld of %s (\\count0 %ld), at byte offset %lld\n",
			ProgramName, Walk.dw_where == DW_PAGE ? "in" : "after",
			static_cast<long long>(PagesRead), file, static_cast<long>(Counts[0]), off);
	std::fflush(stderr);
}

static void FlushOutput()
{
	FlushOutputTo(fileno(OutFile), Silent != 0);
}

static void WriteOut(const unsigned char *p, size_t n)
{
	WriteOutTo(fileno(OutFile), p, n);
}

static void FlushAtExit()
{
	PlaceOfDamage();
	if (TempLive) { // a failed run: the temporary file goes, the output stays as it was
		DiscardTempOutput();
		return;
	}
	int err;
	if (WaitWriter(&err)) // the run stops at the first failed write
		return;
	WriteRest(OutFile);
}

// The low n bytes of v, most significant first.
static inline void PutBE(uint32_t v, int n)
{
	if (BufSize - OutLen < 4)
		FlushOutput();
	for (int i = n - 1; i >= 0; i--)
		OutBuf[OutLen++] = static_cast<unsigned char>(v >> (8 * i));
	BytesWritten += n;
}

// Every back-pointer is taken from BytesWritten; past what 4 signed bytes hold it would wrap and
// the file would point into nowhere.
static void CheckOffset()
{
	if (BytesWritten > PAGECULL_MAX_OFFSET) {
		NotDamage = true;
		ReportError(1, 0, "output too large: offset %lld does not fit in a DVI pointer",
			static_cast<long long>(BytesWritten));
	}
}

// ---------------------------------------------------------------------------------------------
// Font definitions: stashed by input font number, numbered and written at first use
// (dvisupport/dvifonts.h), through the output buffer.

static DVIFontOut FontOut;

static int FontByte(void *)
{
	return GetByte();
}

// The rest of fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l], for input font k.
static void DefineFont(int32_t k)
{
	::DefineFont(FontTable, k, FontByte, nullptr);
}

// The output number of input fonts 0..63 once a copied page has used them, else -1: a stashed
// font keeps its number for the whole run (a second definition is an error), so the table
// lookup is needed only at a font's first use.
static int32_t KnownOutFont[64];

// Makes input font CurFont defined and selected in the output.
static void UseFont()
{
#ifdef PAGECULL_PLAIN
	bool small = false;
#else
	bool small = CurFont >= 0 && CurFont < 64;
#endif
	if (small && KnownOutFont[CurFont] >= 0) {
		if (KnownOutFont[CurFont] != OutFont) {
			OutFont = KnownOutFont[CurFont];
			if (OutFont < 64) { // WriteFontSelect's shortest form, without its calls
				PutByte(DVI_FNTNUM0 + OutFont);
			} else {
				WriteFontSelect(&FontOut, OutFont);
			}
		}
		return;
	}
	::UseFont(FontTable, CurFont, &OutFont, &FontOut);
	if (small)
		KnownOutFont[CurFont] = OutFont;
}

// ---------------------------------------------------------------------------------------------
// Page copying engine

// The fast paths move whole runs of commands with one table lookup per command, through the
// library's skip layer (dvisupport/dviwalk.h): DVISkipRun on a skipped page, DVICopyRun on a
// copied page whose font is selected in the output, DVIPlainRun before that. What ends a run
// goes through HandleDVIFile one command at a time.
//
// PlainLength: the commands that are copied byte for byte wherever they stand (rules, nop, push,
// pop, movements), from the library's whole-command lengths; 0 for the others.
static constexpr std::array<unsigned char, 256> MakePlainLength()
{
	std::array<unsigned char, 256> t{};
	for (int c = DVI_SETRULE; c <= DVI_Z4; c++)
		if (c != DVI_BOP && c != DVI_EOP && (c < DVI_PUT1 || c > DVI_PUT4))
			t[c] = DVI_CmdLenTable[c];
	return t;
}
static constexpr std::array<unsigned char, 256> PlainLength = MakePlainLength();
static_assert(PlainLength[DVI_PUT1] == 0 && PlainLength[DVI_PUTRULE] == 9 &&
	PlainLength[DVI_POP] == 1 && PlainLength[DVI_Z4] == 5);

// What the runs counted (the depth is not used: pagecull's policy does not check the stack).
static DVIScan RunState;

[[noreturn]] static void StructureFault(int fault, int c, const char *what)
{
	DVIWalkFault(fault, c, what);
}

// The rest of bop c0[4]..c9[4] p[4] (p, the input's back-pointer, is dropped).
static void HandleBop()
{
	OutFont = -1;
	PagesRead++;
	unsigned char b[44];
	if (!GetBytes(b, 44)) {
		BopCut = true; // no counts to name the page by
		ReaderEOF();
	}
	for (int i = 0; i < 10; i++)
		Counts[i] = static_cast<int32_t>(BigEndian(b + 4 * i, 4));
	Selected = PageWanted(Pages, Counts, PagesRead);
	if (!Selected)
		return;

	CheckOffset();
	int32_t bop = static_cast<int32_t>(BytesWritten);
	PutByte(DVI_BOP);
	PutBlock(b, 40);
	PutBE(static_cast<uint32_t>(PrevBop), 4);
	PrevBop = bop;

	if (!Silent)
		ProgressCounts(Counts);
}

static void HandleEop()
{
	if (!Selected)
		return;
	if (!Silent)
		Progress(0, "]", 1);
	PutByte(DVI_EOP);
	PagesWritten++;
}

// xxx1..4 k[1..4] x[k]: command byte c, operand code l and length n already read.
static void HandleSpecial(int c, int l, int32_t n)
{
	// Only xxx4 can carry a negative length; reading or writing "n bytes" would make no sense.
	if (n < 0)
		DiagUnexpected(DVINegativeSpecial);
	if (!Selected) {
		SkipBytes(n);
		return;
	}
	int w;
	switch (l) {
	case OL_U1:
		w = 1;
		break;
	case OL_U2:
		w = 2;
		break;
	case OL_U3:
		w = 3;
		break;
	case OL_S4:
		w = 4;
		break;
	default:
		Panic("HandleSpecial l=%d", l);
	}
	PutByte(c);
	PutBE(static_cast<uint32_t>(n), w);
	CopyInput(n);
}

// Reads the body from after the preamble through the post command.
static void HandleDVIFile()
{
	DVIWalkStart(&Walk, DW_COPY, -1);
	bool fontReady = false; // CurFont is selected in the output since the last bop or font change

	for (;;) {
		if (InPtr == InEnd && !FillInput()) {
			CmdAt = nullptr;
			CmdOffset = InputOffset();
			DiagUnexpectedEOF();
		}

		// A run of commands that are dropped (a skipped page) or go out unchanged (a copied page
		// once its font is selected in the output).
#ifndef PAGECULL_PLAIN
		if (!Selected) {
			RunState.sc_font = nullptr;
			const unsigned char *p = DVISkipRun(InPtr, InEnd, &RunState);
			if (RunState.sc_font != nullptr) {
				CurFont = DVIFontOf(RunState.sc_font);
				fontReady = false;
			}
			if (p != InPtr) {
				InPtr = p;
				continue;
			}
		} else {
			// Runs and the font changes between them, while they follow each other in the
			// buffer. Before the page's font is selected only the commands that need no font
			// run: typically the movement after a font change, up to the character that
			// selects it, which then starts a run of its own.
			const unsigned char *start = InPtr;
			for (;;) {
				const unsigned char *p = InPtr;
				if (!fontReady) {
					p = DVIPlainRun(InPtr, InEnd, &RunState);
					if (p == InEnd || *p > DVI_SETCHAR127)
						break;
					PutBlock(InPtr, static_cast<size_t>(p - InPtr));
					InPtr = p;
					CmdAt = InPtr; // the character whose font may be undefined
					UseFont();
					fontReady = true;
				}
				p = DVICopyRun(InPtr, InEnd, &RunState);
				PutBlock(InPtr, static_cast<size_t>(p - InPtr));
				InPtr = p;
				if (p == InEnd || *p < DVI_FNTNUM0 || *p > DVI_FNTNUM63)
					break;
				CurFont = *p - DVI_FNTNUM0;
				fontReady = false;
				InPtr = p + 1;
			}
			// What stopped the runs goes the one-command way; a PlainRun that stopped short
			// of a character leaves its commands to that way too.
			if (InPtr != start)
				continue;
		}
#endif

		CmdAt = InPtr; // where a fault of this command is reported
		int c = *InPtr++;
		if (c <= DVI_SETCHAR127) { // set_char_c
			if (Selected) {
				if (!fontReady) {
					UseFont();
					fontReady = true;
				}
				PutByte(c);
			}
			continue;
		}
		if (c >= DVI_FNTNUM0 && c <= DVI_FNTNUM63) {
			CurFont = c - DVI_FNTNUM0;
			fontReady = false;
			continue;
		}
		if (unsigned len = PlainLength[c]; len != 0) {
			// Here only when the command runs past the buffer's end, or the page's font is not
			// yet selected.
			unsigned char b[9];
			b[0] = static_cast<unsigned char>(c);
			if (!GetBytes(b + 1, static_cast<int>(len) - 1))
				DiagUnexpectedEOF();
			if (Selected) {
				PutBlock(b, len);
			}
			continue;
		}

		int code = DVI_OpLen(c);
		if (code == OL_NONE) { // bop, eop, pre, post, post_post, 250..254
			const char *what = nullptr;
			if (int fault = DVIWalkStep(&Walk, c, &what); fault != DW_OK)
				StructureFault(fault, c, what);
			switch (c) {
			case DVI_BOP:
				HandleBop();
				fontReady = false;
				continue;
			case DVI_EOP:
				HandleEop();
				continue;
			case DVI_POST:
				return;
			default:
				Panic("HandleDVIFile c=%d", c); // the rules refuse every other such byte
			}
		}

		int32_t a = 0;
		int width = 0;
		bool complete = ReadOperand(code, &a, &width);
		DviOpClass cls = DVI_DT(c);
		switch (cls) {
		case OC_SET:
		case OC_PUT: // set1..4, put1..4 c[1..4]
			if (Selected && !fontReady) {
				UseFont();
				fontReady = true;
			}
			if (!complete)
				DiagUnexpectedEOF();
			if (Selected) {
				PutByte(c);
				PutBE(static_cast<uint32_t>(a), width);
			}
			break;
		case OC_FNT: // fnt1..4 k[1..4]
			if (!complete)
				DiagUnexpectedEOF();
			CurFont = a;
			fontReady = false;
			break;
		case OC_XXX:
			if (!complete)
				DiagUnexpectedEOF();
			HandleSpecial(c, code, a);
			break;
		case OC_FNTDEF: // stashed wherever it stands, never copied in place
			if (!complete)
				ReaderEOF();
			DefineFont(a);
			break;
		case OC_OP255: { // 255 b[1]
			const char *what = nullptr;
			if (int fault = DVIWalkStep(&Walk, c, &what); fault != DW_OK)
				StructureFault(fault, c, what);
			if (!complete)
				DiagUnexpectedEOF();
			if (Selected) {
				SawOp255 = true;
				PutByte(DVI_OP255);
				PutByte(a);
			}
			break;
		}
		default:
			Panic("HandleDVIFile DVI_DT(%d)=%d", c, static_cast<int>(cls));
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Preamble and postamble

// pre i[1] num[4] den[4] mag[4] k[1] x[k]
static void CopyPreamble()
{
	ReadPreambleHead(&Num, &Den, &Mag);
	PutByte(DVI_PRE);
	PutByte(DVI_ID);
	PutBE(static_cast<uint32_t>(Num), 4);
	PutBE(static_cast<uint32_t>(Den), 4);
	PutBE(static_cast<uint32_t>(Mag), 4);
	int k = ReadU8In();
	PutByte(k);
	for (int i = 0; i < k; i++)
		PutByte(ReadU8In());
}

// Input: post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] (the rest is never read).
// Output: post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2] fnt_defs post_post q[4] i[1] 223...
static void WritePostamble()
{
	(void)ReadS32In();
	if (ReadS32In() != Num)
		DiagMismatched("numerator");
	if (ReadS32In() != Den)
		DiagMismatched("denominator");
	if (ReadS32In() != Mag)
		DiagMismatched("\\magnification");
	PostambleOut pa;
	pa.po_lastbop = PrevBop;
	pa.po_num = Num;
	pa.po_den = Den;
	pa.po_mag = Mag;
	pa.po_tallest = ReadS32In();
	pa.po_widest = ReadS32In();
	pa.po_stackdepth = static_cast<uint16_t>(ReadS16In());
	pa.po_pages = static_cast<uint16_t>(PagesWritten & 0xFFFF);
	pa.po_id = SawOp255 ? 3 : 2;
	CheckOffset();
	PrevBop = static_cast<int32_t>(::WritePostamble(&FontOut, &pa, &FontTable, 1));
	// Flush here, not at exit: a write error must end the run with status 1.
	FlushOutput();
	SettleWriter();
	StopRunWriter();
	if (std::fflush(OutFile) != 0 || std::ferror(OutFile))
		OutputFailed(errno);
}

// ---------------------------------------------------------------------------------------------
// Command line and run

// Whether a word that is not page-list text was meant as a file name: it holds a '/' or ends
// in an extension of letters (2up.dvi, ./a.dvi).
static bool LooksLikeFileName(const char *w)
{
	if (std::strchr(w, '/') != nullptr)
		return true;
	const char *dot = std::strrchr(w, '.');
	if (dot == nullptr || dot[1] == '\0')
		return false;
	for (const char *p = dot + 1; *p != '\0'; p++)
		if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
			return false;
	return true;
}

static void PrintHelp()
{
	std::printf(UsageText, ProgramName);
	std::printf(
		"Copy the selected pages of a DVI file into a new DVI file.\n"
		"  -i infile   read infile (default: standard input)\n"
		"  -o outfile  write outfile (default: standard output)\n"
		"  -s          silent: no progress line and no summary\n"
		"Pages: lists of up to ten period-separated \\count fields, separated by blanks or\n"
		"commas. A field is n, n-m, n-, -m, -, *, empty, even or odd (':' may stand for '-',\n"
		"'_' is a minus sign: _3 is -3). A list '=F' matches F against the page's position\n"
		"in the file. Examples: 1-3  5:  _3-_1  1.2  =3  =even  1,3,5  odd\n");
}

// Sets every run-wide value to its start (the fuzz harness runs main once per input).
static void ResetRunState()
{
	DiscardTempOutput();
	Phase = PH_NONE;
	CmdOffset = 0;
	CmdAt = nullptr;
	Damaged = NotDamage = BopCut = false;
	InStart = nullptr;
	InBase = 0;
	InFile = OutFile = nullptr;
	Silent = 0;
	FontTable = nullptr;
	std::memset(Counts, 0, sizeof Counts);
	PagesRead = 0;
	Selected = false;
	PagesWritten = 0;
	BytesWritten = 0;
	PrevBop = -1;
	CurFont = OutFont = 0;
	for (int32_t &k : KnownOutFont)
		k = -1;
	SawOp255 = false;
	FontOut = DVIFontOut{};
	FontOut.fo_write = PutFontBytes;
	FontOut.fo_written = &BytesWritten;
	Num = Den = Mag = 0;
	StopReader();
	InPtr = InEnd = nullptr;
	RunState = DVIScan{};
	InEOF = false;
	StopRunWriter();
	OutBuf = OutBufs[0];
	OutLen = 0;
	ProgressColumn = 0;
	ProgressStarted = false;
	Pages = nullptr;
	OptionIndex = 0;
	InputName = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The named output (common/tool_output.h): written to a temporary file beside it and renamed
// over it only once the whole output is written and closed, so that a failed run leaves an
// existing output as it was and creates none. Standard output, and a named output that is not a
// regular file (a device, a pipe), are written as they stand.

static const char *FinalName; // the output's name as given, for messages

// Opens the file itself, as a plain open would: for what is not a regular file, and where no
// temporary file can stand beside an existing output.
static void OpenInPlace(const char *name, const struct stat *in)
{
	// Opened without truncating, so that an output that is the input (by another name or a
	// link) is refused before anything of it is lost.
	int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0)
		ReportError(1, -1, "cannot write %s", name);
	if (in != nullptr && SameFile(*in, st))
		ReportError(1, 0, "will not write %s: it is the input file", name);
	if (!TruncateInPlace(fd, &st))
		ReportError(1, -1, "cannot write %s", name);
	OutFile = fdopen(fd, "wb");
	if (OutFile == nullptr)
		ReportError(1, -1, "cannot write %s", name);
}

static void OpenOutput(const char *name, const struct stat *in)
{
	FinalName = name;
	struct stat st;
	bool exists = stat(name, &st) == 0;
	if (exists && !S_ISREG(st.st_mode)) {
		OpenInPlace(name, in);
		return;
	}
	if (exists && in != nullptr && SameFile(*in, st))
		ReportError(1, 0, "will not write %s: it is the input file", name);
	if (!FindReplacedFile(name, exists, &st)) {
		OpenInPlace(name, in);
		return;
	}
	int fd = CreateTempOutput(name, "pagecull", exists, &st);
	if (fd < 0) {
		// A directory that takes no new file may still hold a writable output.
		if (exists) {
			OpenInPlace(name, in);
			return;
		}
		ReportError(1, -1, "cannot write %s", name);
	}
	OutFile = fdopen(fd, "wb");
	if (OutFile == nullptr)
		ReportError(1, -1, "cannot write %s", name);
}

// After the output was written and closed without error: the temporary file becomes it.
static void CommitOutput()
{
	if (int err = CommitTempOutput(); err != 0)
		ReportError(1, err, "cannot write %s", FinalName);
}

int main(int argc, char **argv)
{
	ResetRunState();
	StartRun(argc, argv, "pagecull");
	if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
		PrintHelp();
		return 0;
	}
	if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
		std::printf("pagecull %s\n", PAGECULL_VERSION);
		return 0;
	}

	Pages = NewPageSelection();
	if (Pages == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
	const char *outName = nullptr;
	int c;
	while ((c = NextOption(argc, argv, "i:o:s")) != -1) {
		switch (c) {
		case 'i':
			if (InputName != nullptr)
				UsageError("option -i given twice (`%s` and `%s`)", InputName, OptionArg);
			InputName = OptionArg;
			break;
		case 'o':
			if (outName != nullptr)
				UsageError("option -o given twice (`%s` and `%s`)", outName, OptionArg);
			outName = OptionArg;
			break;
		case 's':
			Silent++;
			break;
		default: // NextOption has said what is wrong
			UsageExit();
		}
	}
	bool sawFile = false; // a file name among the words
	for (; OptionIndex < argc; OptionIndex++) {
		const char *w = argv[OptionIndex];
		int first = static_cast<unsigned char>(w[0]);
		bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
		if ((letter || first == '/') && !((first == 'e' || first == 'o') && IsEvenOdd(w))) {
			if (InputName == nullptr)
				InputName = w;
			else if (outName == nullptr)
				outName = w;
			else
				UsageError("unexpected argument `%s` after the files", w);
			sawFile = true;
			continue;
		}
		char why[200];
		if (ReadPageListWhy(Pages, w, why, sizeof why) == 0)
			continue;
		int second = static_cast<unsigned char>(w[1]);
		bool option =
			first == '-' && ((second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z'));
		if (option || (LooksLikeFileName(w) && InputName != nullptr && outName != nullptr))
			UsageError("unexpected argument `%s` after the %s", w,
				sawFile || (InputName != nullptr && outName != nullptr) ? "files" : "page lists");
		if (LooksLikeFileName(w)) {
			const char *which = InputName == nullptr ? "input" : "output";
			const char *use = InputName == nullptr ? "-i" : "-o";
			if (first >= '0' && first <= '9')
				UsageError("%s name `%s` begins with a digit: use %s", which, w, use);
			UsageError("%s name `%s` begins with `%c`: use %s", which, w, first, use);
		}
		UsageError("page list `%s`: %s", w, why);
	}
	if (PageSelectionEmpty(Pages))
		UsageError("no page list given");

	if (InputName != nullptr) {
		InFile = std::fopen(InputName, "rb");
		if (InFile == nullptr)
			ReportError(1, -1, "cannot read %s", InputName);
	} else {
		InputName = "`stdin'";
		InFile = stdin;
	}
	struct stat inStat;
	bool haveInStat = fstat(fileno(InFile), &inStat) == 0;
	// A directory opens like a file here, and every read of it then fails: say so plainly
	// rather than calling it a damaged DVI file.
	if (haveInStat && S_ISDIR(inStat.st_mode))
		ReportError(1, EISDIR, "cannot read %s", InputName);

	struct stat outStat;
	if (outName != nullptr) {
		OpenOutput(outName, haveInStat ? &inStat : nullptr);
	} else {
		OutFile = stdout;
		// "pagecull 1 x.dvi >>x.dvi" would read its own output without end.
		if (fstat(fileno(stdout), &outStat) == 0 && haveInStat && SameFile(inStat, outStat))
			ReportError(1, 0, "will not write standard output: it is the input file");
	}

	FontTable = NewSearchTable(static_cast<int>(sizeof(StashedFont)));
	if (FontTable == nullptr)
		ReportError(1, 0, "cannot create font finder (out of memory?)");

	PrevBop = -1;
	Phase = PH_PREAMBLE;
	CopyPreamble();
	SawOp255 = false;
	Phase = PH_BODY;
	HandleDVIFile();
	Phase = PH_POSTAMBLE;
	WritePostamble();
	Phase = PH_NONE;
	if (OutFile != stdout && std::fclose(OutFile) != 0) {
		OutFile = nullptr;
		OutputFailed(errno);
	}
	OutFile = nullptr;
	CommitOutput();

	if (!Silent)
		std::fprintf(stderr, "\nWrote %d page%s, %lld bytes\n", static_cast<int>(PagesWritten),
			PagesWritten == 1 ? "" : "s", static_cast<long long>(BytesWritten));
	std::fflush(stderr);
	return 0;
}
