// A bounded view of bytes held in memory, read front to back by a cursor. Every font reader
// (TFM, GF, PK, PXL, RST) reads its file through one of these, so that each range check is the
// same overflow-safe test (SpanFits) and no reader does its own offset arithmetic.
//
// Reads are big-endian and return false, leaving both the cursor and the output untouched,
// when the value does not lie wholly inside the span: a value cut short is never half-filled.
#ifndef DVISUPPORT_SPAN_H
#define DVISUPPORT_SPAN_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

struct ByteSpan {
	const uint8_t *bs_data; // first byte (may be null when bs_len is 0)
	size_t bs_len;          // bytes in the span
	size_t bs_pos;          // the cursor: offset of the next byte to read, 0 .. bs_len
};

// Whether n bytes from offset off lie within len bytes. Two comparisons, so that off + n
// cannot overflow whatever the values.
inline bool SpanFits(size_t len, size_t off, size_t n)
{
	return !(n > len || off > len - n);
}

// A span of the len bytes at data, its cursor at the first.
inline ByteSpan MakeSpan(const void *data, size_t len)
{
	return ByteSpan{static_cast<const uint8_t *>(data), len, 0};
}

// Bytes left after the cursor.
inline size_t SpanLeft(const ByteSpan *s)
{
	return s->bs_len - s->bs_pos;
}

// Moves the cursor to offset off (off == bs_len is allowed: nothing left).
inline bool SpanSeek(ByteSpan *s, size_t off)
{
	if (off > s->bs_len)
		return false;
	s->bs_pos = off;
	return true;
}

// Moves the cursor n bytes on.
inline bool SpanSkip(ByteSpan *s, size_t n)
{
	if (!SpanFits(s->bs_len, s->bs_pos, n))
		return false;
	s->bs_pos += n;
	return true;
}

// *p = the next n bytes, which the cursor passes.
inline bool SpanBytes(ByteSpan *s, size_t n, const uint8_t **p)
{
	if (!SpanFits(s->bs_len, s->bs_pos, n))
		return false;
	*p = s->bs_data + s->bs_pos;
	s->bs_pos += n;
	return true;
}

// n bytes (0..4) as an unsigned number, first byte highest.
inline bool SpanUnsigned(ByteSpan *s, int n, uint32_t *v)
{
	if (n < 0 || n > 4 || !SpanFits(s->bs_len, s->bs_pos, size_t(n)))
		return false;
	uint32_t x = 0;
	for (int i = 0; i < n; i++)
		x = x << 8 | s->bs_data[s->bs_pos + size_t(i)];
	s->bs_pos += size_t(n);
	*v = x;
	return true;
}

// n bytes (1..4) as a two's-complement number, sign-extended to 32 bits.
inline bool SpanSigned(ByteSpan *s, int n, int32_t *v)
{
	uint32_t x;
	if (n < 1 || !SpanUnsigned(s, n, &x))
		return false;
	if (n < 4 && (x & (1u << (8 * n - 1))))
		x |= ~0u << (8 * n);
	*v = static_cast<int32_t>(x);
	return true;
}

// One unsigned byte, two bytes unsigned and signed, three and four bytes unsigned, four signed:
// SpanUnsigned and SpanSigned at the widths the font formats use.
inline bool SpanU8(ByteSpan *s, uint8_t *v)
{
	uint32_t x;
	if (!SpanUnsigned(s, 1, &x))
		return false;
	*v = static_cast<uint8_t>(x);
	return true;
}

inline bool SpanU16(ByteSpan *s, uint16_t *v)
{
	uint32_t x;
	if (!SpanUnsigned(s, 2, &x))
		return false;
	*v = static_cast<uint16_t>(x);
	return true;
}

inline bool SpanS16(ByteSpan *s, int16_t *v)
{
	int32_t x;
	if (!SpanSigned(s, 2, &x))
		return false;
	*v = static_cast<int16_t>(x);
	return true;
}

inline bool SpanU24(ByteSpan *s, uint32_t *v)
{
	return SpanUnsigned(s, 3, v);
}

inline bool SpanU32(ByteSpan *s, uint32_t *v)
{
	return SpanUnsigned(s, 4, v);
}

inline bool SpanS32(ByteSpan *s, int32_t *v)
{
	return SpanSigned(s, 4, v);
}

// A span of the n bytes at offset off of s (its cursor at 0); s's own cursor does not move.
inline bool SubSpan(const ByteSpan *s, size_t off, size_t n, ByteSpan *sub)
{
	if (!SpanFits(s->bs_len, off, n))
		return false;
	*sub = ByteSpan{s->bs_data + off, n, 0};
	return true;
}

// Reads exactly n bytes at file offset off of fd into buf (pread, retried after a signal and a
// short read). false with errno set on a read error, EIO when the file ends first.
bool ReadFileAt(int fd, int64_t off, void *buf, size_t n);

// The whole of fd (a regular file) in a fresh allocation of *len bytes plus one, the extra
// byte 0; null with errno set on failure (EFBIG beyond maxlen bytes or beyond memory's reach).
// The caller frees the bytes.
uint8_t *ReadWholeFile(int fd, size_t maxlen, size_t *len);

#pragma GCC visibility pop

#endif
