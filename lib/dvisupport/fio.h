// Big-endian binary readers on stdio streams, for DVI files: the postamble walk, the reader state,
// the page interpreter, ReadDVIOperand and SkipFontDefinition use them (pagecull has a buffered
// reader of its own). The font readers read their files from memory through the bounded cursor
// of span.h instead.
// Each reader fetches all the bytes of its value and only then looks at the stream: if the
// end-of-file indicator is set (even from an earlier read), it reports "unexpected EOF, help"
// with status 1 and does not return, so a value cut short is never handed back. A read error
// (error indicator) is reported with the same text plus the system error text.
// Single-threaded: the unlocked stdio getters keep the per-byte cost to a buffer fetch.
#ifndef DVISUPPORT_FIO_H
#define DVISUPPORT_FIO_H

#include <cstdint>
#include <cstdio>

#pragma GCC visibility push(default)

// Reports the end of file or read error of f; never returns normally.
[[noreturn]] void FioReadFailure(FILE *f);

// Whether f is at its end or in error (either indicator set).
inline bool FioBad(FILE *f)
{
	return feof_unlocked(f) || ferror_unlocked(f);
}

// 1 byte, 0..255.
inline int16_t ReadU8(FILE *f)
{
	int a = getc_unlocked(f);
	if (FioBad(f))
		FioReadFailure(f);
	return static_cast<int16_t>(a);
}

// 2 bytes, two's complement.
inline int16_t ReadS16(FILE *f)
{
	int a = getc_unlocked(f);
	int b = getc_unlocked(f);
	if (FioBad(f))
		FioReadFailure(f);
	return static_cast<int16_t>(static_cast<uint16_t>((unsigned(a) << 8) | unsigned(b)));
}

// 3 bytes, 0..16777215.
inline int32_t ReadU24(FILE *f)
{
	int a = getc_unlocked(f);
	int b = getc_unlocked(f);
	int c = getc_unlocked(f);
	if (FioBad(f))
		FioReadFailure(f);
	return static_cast<int32_t>((unsigned(a) << 16) | (unsigned(b) << 8) | unsigned(c));
}

// 4 bytes, two's complement.
inline int32_t ReadS32(FILE *f)
{
	int a = getc_unlocked(f);
	int b = getc_unlocked(f);
	int c = getc_unlocked(f);
	int d = getc_unlocked(f);
	if (FioBad(f))
		FioReadFailure(f);
	return static_cast<int32_t>(
		(uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d));
}

#pragma GCC visibility pop

#endif
