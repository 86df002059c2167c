// Finding the postamble.
//
// A DVI file ends with
//     ... post_post q[4] i[1] 223[>=4]
// where q is the offset of the post byte and i the identification byte (2, or 3 in pTeX's files);
// a GF file ends the same way with i = 131. The trailer is read backwards from the end in 512-byte blocks, so a
// long 223 fill costs nothing extra.
#include "dvisupport/findpost.h"
#include "interp.h"

#include "dvisupport/dviclass.h"

#include <sys/types.h>

#include <cstdint>

namespace {

constexpr int64_t BlockSize = 512;

// The 32-bit pointer q as an unsigned offset: TeX writes it as a signed value, but an offset
// can never be negative, and the unsigned reading keeps files between 2 and 4 GB usable.
uint32_t BigEndian32(const unsigned char *p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

long ReadStreamAt(void *src, int64_t off, unsigned char *buf, size_t n)
{
	FILE *f = static_cast<FILE *>(src);
	if (fseeko(f, off_t(off), SEEK_SET) != 0)
		return -1;
	size_t got = fread(buf, 1, n, f);
	return got == 0 && ferror(f) ? -1 : long(got);
}

} // namespace

int ScanTrailer(TrailerReadFn readat, void *src, int64_t size, int id, TrailerPos *tp)
{
	unsigned char buf[BlockSize];
	int64_t blockoff = size;
	if (blockoff < 0)
		return -1;

	for (;;) {
		// Clamping to 0 makes this block overlap the previous one; the overlap is all
		// 223 and is skipped again below.
		int64_t end = blockoff;
		blockoff = blockoff > BlockSize ? blockoff - BlockSize : 0;
		long n = end > blockoff ? readat(src, blockoff, buf, size_t(end - blockoff)) : 0;
		if (n <= 0)
			return -1;

		long i = n;
		while (i > 0 && buf[i - 1] == DVI_FILL)
			i--;
		if (i == 0) {
			if (blockoff == 0)
				return -1;
			continue;
		}
		long at = i - 1; // index of the identification byte in buf
		if (buf[at] != id)
			return -1;

		// q[4] lies just before the identification byte; it may begin in the block before.
		int64_t idoff = blockoff + at;
		if (idoff < 4)
			return -1;
		if (at >= 4) {
			tp->tp_q = BigEndian32(buf + at - 4);
		} else {
			unsigned char qb[4];
			if (readat(src, idoff - 4, qb, 4) != 4)
				return -1;
			tp->tp_q = BigEndian32(qb);
		}
		tp->tp_idoff = idoff;
		return 0;
	}
}

namespace {

thread_local int TrailerIdFound; // the byte the last successful LocatePostamble found

} // namespace

int LastTrailerId()
{
	return TrailerIdFound;
}

int LocatePostamble(FILE *f)
{
	if (fseeko(f, 0, SEEK_END) != 0)
		return -1;
	off_t size = ftello(f);
	TrailerPos tp;
	if (size < 0)
		return -1;
	int id = DVI_ID;
	if (ScanTrailer(ReadStreamAt, f, int64_t(size), DVI_ID, &tp) != 0) {
		id = DVI_PTEX_ID;
		if (ScanTrailer(ReadStreamAt, f, int64_t(size), id, &tp) != 0)
			return -1;
	}
	// post must lie before "post_post q[4]"; anything else is not a postamble of this
	// file, and seeking there would leave the stream wherever the last read put it.
	if (tp.tp_idoff < 5 || int64_t(tp.tp_q) > tp.tp_idoff - 5)
		return -1;
	if (fseeko(f, off_t(tp.tp_q), SEEK_SET) != 0)
		return -1;
	TrailerIdFound = id;
	return 0;
}
