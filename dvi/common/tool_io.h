// The buffered byte layer of pagecull and pageimpose: one input buffer over read(2) or pread(2)
// with its byte and operand readers, one output buffer over write(2) with a count of the bytes
// put, and the progress pieces on standard error.
//
// Each tool is one source file that includes this header once, so the state here (internal
// linkage) is that tool's own, and its hot loops read and move InPtr, InEnd, OutBuf and OutLen
// as directly as their own globals. What differs between the tools stays in them, as three
// functions each defines:
//   FillInput()   refills InPtr..InEnd from the tool's input (pagecull: read ahead by a thread;
//                 pageimpose: read at any offset of one of its inputs);
//   FlushOutput() hands on the OutLen bytes at OutBuf and empties the buffer (pagecull: to a
//                 writer thread in a silent run, and OutBuf then becomes the other buffer);
//   WriteOut()    writes a block at once, after everything handed on before it.
// Before the include the tool defines TOOL_BUFSIZE, the size of each of its buffers: the tests
// build the tools with tiny buffers, so that a buffer boundary falls inside every command.
#ifndef DVI_TOOL_IO_H
#define DVI_TOOL_IO_H

#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifndef TOOL_BUFSIZE
#error "define TOOL_BUFSIZE, the size of the tool's buffers, before including tool_io.h"
#endif
static constexpr size_t BufSize = TOOL_BUFSIZE;
static_assert(BufSize >= 4, "a buffer holds at least one 4-byte operand");

// ---------------------------------------------------------------------------------------------
// Input. InEOF is sticky like a stream's end-of-file indicator; a read error counts as the end
// of the input.

static const unsigned char *InPtr, *InEnd; // the bytes read and not yet taken
static bool InEOF;

// Refills InPtr..InEnd with the input's next bytes; false, with InEOF set, at its end.
static bool FillInput();

// The next byte, or EOF.
static inline int GetByte()
{
	if (InPtr == InEnd && !FillInput())
		return EOF;
	return *InPtr++;
}

// Reads exactly n bytes into out; false when the input ended first.
static inline bool GetBytes(unsigned char *out, int n)
{
	if (InEnd - InPtr >= n) {
		std::memcpy(out, InPtr, static_cast<size_t>(n));
		InPtr += n;
		return true;
	}
	for (int i = 0; i < n; i++) {
		int c = GetByte();
		if (c == EOF)
			return false;
		out[i] = static_cast<unsigned char>(c);
	}
	return true;
}

// Drops up to n bytes; stops quietly at the end of the input (the next command byte finds it).
static inline void SkipBytes(int64_t n)
{
	while (n > 0) {
		if (InPtr == InEnd && !FillInput())
			return;
		int64_t k = InEnd - InPtr;
		if (k > n)
			k = n;
		InPtr += k;
		n -= k;
	}
}

static inline uint32_t BigEndian(const unsigned char *b, int n)
{
	uint32_t v = 0;
	for (int i = 0; i < n; i++)
		v = v << 8 | b[i];
	return v;
}

// The readers for values whose end of file is "unexpected EOF, help".
[[noreturn]] static inline void ReaderEOF()
{
	FatalError(0, "unexpected EOF, help");
}

static inline int ReadU8In()
{
	int c = GetByte();
	if (c == EOF)
		ReaderEOF();
	return c;
}

static inline int32_t ReadS32In()
{
	unsigned char b[4];
	if (!GetBytes(b, 4))
		ReaderEOF();
	return static_cast<int32_t>(BigEndian(b, 4));
}

static inline int16_t ReadS16In()
{
	unsigned char b[2];
	if (!GetBytes(b, 2))
		ReaderEOF();
	return static_cast<int16_t>(BigEndian(b, 2));
}

// A command's first operand by its DVI_OpLen code; false when the input ended inside it.
static inline bool ReadOperand(int code, int32_t *value, int *width)
{
	unsigned char b[4];
	int n;
	switch (code) {
	case OL_S4:
		n = 4;
		break;
	case OL_U1:
		n = 1;
		break;
	case OL_U2:
		n = 2;
		break;
	case OL_U3:
		n = 3;
		break;
	default:
		Panic("ReadOperand l=%d", code);
	}
	*width = n;
	if (!GetBytes(b, n))
		return false;
	*value = static_cast<int32_t>(BigEndian(b, n)); // codes 5..7 unsigned; 4 bytes wrap to signed
	return true;
}

// pre i[1] num[4] den[4] mag[4], read and checked; the comment k[1] x[k] is left to the tool.
static inline void ReadPreambleHead(int32_t *num, int32_t *den, int32_t *mag)
{
	int c = GetByte();
	if (c == EOF)
		DiagUnexpectedEOF();
	if (c != DVI_PRE)
		DiagMissing("PRE");
	// pTeX's files keep 2 here; XeTeX's XDV files are said by name.
	int id = GetByte();
	if (id >= DVI_XDV_FIRST_ID && id <= DVI_XDV_LAST_ID)
		FatalError(0,
			"%s: an XDV file (XeTeX's extended DVI, identification byte %d), not a DVI file",
			DiagInputName(), id);
	if (id != DVI_ID)
		FatalError(0, "%s is not a DVI version %d file", DiagInputName(), DVI_ID);
	*num = ReadS32In();
	*den = ReadS32In();
	*mag = ReadS32In();
	if (*num <= 0 || *den <= 0 || *mag <= 0)
		ReportError(1, 0, "Bad preamble, num = %ld, den = %ld, mag = %ld", static_cast<long>(*num),
			static_cast<long>(*den), static_cast<long>(*mag));
}

// ---------------------------------------------------------------------------------------------
// Output. Every back-pointer of the output is taken from BytesWritten, so every byte put counts
// into it; the font module counts the bytes it writes itself, and writes through PutUncounted.

static unsigned char *OutBuf; // the buffer being filled, BufSize bytes
static size_t OutLen;
static int64_t BytesWritten; // output offset of the next byte

// Hands on the OutLen bytes at OutBuf (OutBuf may then be another buffer) and sets OutLen to 0.
// Never inlined: PutByte's rare call of it stays out of the copy loops.
[[gnu::noinline]] static void FlushOutput();

// Writes n bytes at once, after everything handed on before them; a failure is fatal.
static void WriteOut(const unsigned char *p, size_t n);

static inline bool WriteAll(int fd, const unsigned char *p, size_t n)
{
	while (n > 0) {
		ssize_t k = write(fd, p, n);
		if (k < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (k == 0) { // a device that takes nothing would make this loop spin forever
			errno = EIO;
			return false;
		}
		p += k;
		n -= static_cast<size_t>(k);
	}
	return true;
}

// Writes what the buffer holds to out, if it is open, and lets a failure pass: at exit after a
// failure the output is left as written so far, buffer included.
static inline void WriteRest(FILE *out)
{
	if (out != nullptr && OutLen > 0) {
		size_t n = OutLen;
		OutLen = 0;
		(void)WriteAll(fileno(out), OutBuf, n);
	}
}

[[noreturn]] static inline void WriteFailed(int err)
{
	OutLen = 0; // nothing more to flush at exit
	FatalError(err ? err : EIO, "error writing DVI file");
}

static inline void PutByte(int c)
{
	if (OutLen == BufSize)
		FlushOutput();
	OutBuf[OutLen++] = static_cast<unsigned char>(c);
	BytesWritten++;
}

// A block that does not fit in the buffer's rest: the buffer goes first, then the block joins
// the next buffer or, as long as one, is written as it stands. Apart, so that PutUncounted stays
// small enough to be inlined into a copy loop.
[[gnu::noinline]] static void PutLongBlock(const unsigned char *p, size_t n)
{
	FlushOutput();
	if (n >= BufSize) {
		WriteOut(p, n);
		return;
	}
	std::memcpy(OutBuf, p, n);
	OutLen = n;
}

// Bytes that the caller counts itself.
static inline void PutUncounted(const unsigned char *p, size_t n)
{
	if (n > BufSize - OutLen) {
		PutLongBlock(p, n);
		return;
	}
	std::memcpy(OutBuf + OutLen, p, n);
	OutLen += n;
}

static inline void PutBlock(const unsigned char *p, size_t n)
{
	PutUncounted(p, n);
	BytesWritten += static_cast<int64_t>(n);
}

// Copies the input's next n bytes to the output, only what was read: a command cut short by the
// end of the file stops there, as "unexpected end of file".
static inline void CopyInput(int64_t n)
{
	while (n > 0) {
		if (InPtr == InEnd && !FillInput())
			DiagUnexpectedEOF();
		size_t k = static_cast<size_t>(InEnd - InPtr);
		if (static_cast<int64_t>(k) > n)
			k = static_cast<size_t>(n);
		PutBlock(InPtr, k);
		InPtr += k;
		n -= static_cast<int64_t>(k);
	}
}

// The font module's writer (DVIFontOut's fo_write): it counts its own bytes into BytesWritten.
static inline void PutFontBytes(void *, const unsigned char *bytes, size_t n)
{
	PutUncounted(bytes, n);
}

// ---------------------------------------------------------------------------------------------
// Progress on standard error: "[c0.c1...]" for each page written, in lines shorter than 75.

static int ProgressColumn;
static bool ProgressStarted;

// Ends an unfinished progress line, so that a message stands on a line of its own.
static inline void EndProgressLine()
{
	if (ProgressColumn > 0) {
		std::putc('\n', stderr);
		ProgressColumn = 0;
		ProgressStarted = false;
	}
}

// One progress piece of n characters (0: the text's length) on standard error, after a space,
// or after a newline when the line would reach column 75.
static inline void Progress(int sep, const char *text, int n)
{
	if (!ProgressStarted) {
		sep = 0;
		ProgressStarted = true;
	}
	if (n == 0)
		n = static_cast<int>(std::strlen(text));
	ProgressColumn += n;
	if (sep) {
		if (ProgressColumn >= 75) {
			std::putc('\n', stderr);
			ProgressColumn = n;
		} else {
			std::putc(' ', stderr);
			ProgressColumn++;
		}
	}
	std::fwrite(text, 1, static_cast<size_t>(n), stderr);
	std::fflush(stderr);
}

// The piece that opens a page: [c0, then .ci for the further counts, zeros shown only before a
// later non-zero one.
static inline void ProgressCounts(const int32_t counts[10])
{
	char text[128];
	int len = std::snprintf(text, sizeof text, "[%ld", static_cast<long>(counts[0]));
	int zeros = 0;
	for (int i = 1; i < 10; i++) {
		if (counts[i] == 0) {
			zeros++;
			continue;
		}
		for (; zeros > 0; zeros--)
			len += std::snprintf(text + len, sizeof text - len, ".0");
		len += std::snprintf(text + len, sizeof text - len, ".%ld", static_cast<long>(counts[i]));
	}
	Progress(1, text, 0);
}

#endif
