// Finding the postamble.
//
// A DVI file ends with
//     ... post_post q[4] i[1] 223[>=4]
// where q is the offset of the post byte and i the identification byte (2). The trailer is
// read backwards from the end in 512-byte blocks, so a long 223 fill costs nothing extra.
#include "dvisupport/findpost.h"

#include "dvisupport/dviclass.h"

#include <sys/types.h>

#include <cstdint>

namespace {

constexpr int BlockSize = 512;

// The 32-bit pointer q as an unsigned offset: TeX writes it as a signed value, but an offset
// can never be negative, and the unsigned reading keeps files between 2 and 4 GB usable.
uint32_t BigEndian32(const unsigned char *p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

int LocatePostamble(FILE *f)
{
	unsigned char buf[BlockSize];

	if (fseeko(f, 0, SEEK_END) != 0)
		return -1;
	off_t blockoff = ftello(f);
	if (blockoff < 0)
		return -1;

	for (;;) {
		// Clamping to 0 makes this block overlap the previous one; the overlap is all
		// 223 and is skipped again below.
		blockoff = blockoff > BlockSize ? blockoff - BlockSize : 0;
		if (fseeko(f, blockoff, SEEK_SET) != 0)
			return -1;
		size_t n = fread(buf, 1, BlockSize, f);
		if (n == 0)
			return -1;

		size_t i = n;
		while (i > 0 && buf[i - 1] == DVI_FILL)
			i--;
		if (i == 0) {
			if (blockoff == 0)
				return -1;
			continue;
		}
		size_t id = i - 1;   // index of the identification byte in buf
		if (buf[id] != DVI_ID)
			return -1;

		// q[4] lies just before the identification byte; it may begin in the block before.
		off_t idoff = blockoff + off_t(id);
		uint32_t q;
		if (id >= 4) {
			q = BigEndian32(buf + id - 4);
		} else {
			if (idoff < 4)
				return -1;
			unsigned char qb[4];
			if (fseeko(f, idoff - 4, SEEK_SET) != 0 || fread(qb, 1, 4, f) != 4)
				return -1;
			q = BigEndian32(qb);
		}

		// post must lie before "post_post q[4]"; anything else is not a postamble of this
		// file, and seeking there would leave the stream wherever the last read put it.
		if (idoff < 5 || off_t(q) > idoff - 5)
			return -1;
		if (fseeko(f, off_t(q), SEEK_SET) != 0)
			return -1;
		return 0;
	}
}
