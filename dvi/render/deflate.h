// A zlib stream (RFC 1950, deflate of RFC 1951) made for page images: runs of one byte become
// matches at distance 1, every other byte a literal, in one block of the fixed Huffman codes.
// A page is mostly paper: long runs, which this finds eight bytes at a time, so that packing a
// page costs little more than reading it, several times less than zlib's or libdeflate's
// fastest levels, for images about as small as zlib's run-length strategy makes them.
#ifndef DVIRENDER_RENDER_DEFLATE_H
#define DVIRENDER_RENDER_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The zlib stream of data[0, n), appended to *out. May throw std::bad_alloc.
void DeflateRuns(const uint8_t *data, size_t n, std::vector<uint8_t> *out);

// The same in pieces, each a block with codes of its own: the next n bytes of the data, the
// last piece with last set. What has been made so far is appended to *out (the bits of a byte
// begun are kept in *rd until the next piece).
struct RunDeflater {
	uint32_t rd_a = 1, rd_b = 0; // the checksum so far
	uint64_t rd_acc = 0;         // bits not yet out, rd_count of them
	int rd_count = 0;
	bool rd_started = false;          // the stream's header is out
	std::vector<uint16_t> rd_symbols; // room for a piece's symbols, kept for the next
};
void DeflateRunsBlock(
	RunDeflater *rd, const uint8_t *data, size_t n, bool last, std::vector<uint8_t> *out);

// The Adler-32 checksum of data[0, n), continuing from adler (1 to start).
uint32_t Adler32(uint32_t adler, const uint8_t *data, size_t n);

#endif
