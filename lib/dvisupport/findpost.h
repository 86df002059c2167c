// Finding a DVI or GF file's postamble from the end of the file.
#ifndef DVISUPPORT_FINDPOST_H
#define DVISUPPORT_FINDPOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#pragma GCC visibility push(default)

// Reads up to n bytes at offset off of src into buf: the number read (0 at the end of the
// data), or -1 on an error.
using TrailerReadFn = long (*)(void *src, int64_t off, unsigned char *buf, size_t n);

struct TrailerPos {
	int64_t tp_idoff; // offset of the identification byte
	uint32_t tp_q;    // the four bytes before it, big-endian: the offset of post
};

// The trailer "q[4] id 223..." of size bytes of src, read backwards in 512-byte blocks: 0 with
// *tp filled, or -1 when no byte id comes before the 223 fill (a file of fill only, a different
// identification byte, fewer than four bytes before it, a read failure). q is not checked.
int ScanTrailer(TrailerReadFn readat, void *src, int64_t size, int id, TrailerPos *tp);

// Reads the trailer backwards in 512-byte blocks and follows its pointer q. 0 with f positioned
// at the byte that q names (WalkPostamble checks that it is post), or -1 when there is no
// trailer (no identification byte 2, or pTeX's 3, before the 223 fill; short file, read
// failure) or q does not point into the file before the trailer. Reports nothing. f must be
// seekable. OpenDVIState and the document calls keep the byte found (DVIIdentification,
// doc_id).
int LocatePostamble(FILE *f);

#pragma GCC visibility pop

#endif
