// Writers for the raster font formats PK, PXL and RST, for building test inputs in code.
// Glyph images are given as rows of '#' (black) and '.' (white), top row first.
//
//     PkWriter w;
//     w.pre().packet({.code = 65, .rows = {"#..", ".##"}}).post();
//
// Encoders are separate from the packet writer so that a test can hand-craft any bitmap bytes
// (nybble streams, plain bits) or break any header field.
#ifndef DVITEST_PKWRITER_H
#define DVITEST_PKWRITER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace dvitest {

using Rows = std::vector<std::string>;

// The image in the library's raster layout: ceil(w/8) bytes a row, most significant bit first.
std::string RasterBytes(const Rows &rows);

// ---- PK ----

// Bytes of a nybble sequence, high half first; an odd count leaves the last low half 0.
std::string PkNybbles(const std::vector<int> &nybbles);

// The nybbles of one packed number n (> 0) for dyn_f.
std::vector<int> PkNumberNybbles(int dynf, uint32_t n);

// Run-count encoding of the image for dyn_f 0..13, with repeat counts for repeated rows (14 n,
// or 15 for one repeat) where a run starts inside the row. black says whether the first run is
// black.
std::vector<int> PkRunNybbles(const Rows &rows, int dynf, bool &black);

// Plain bitmap (dyn_f 14): w*h bits, rows unpadded.
std::string PkPlainBits(const Rows &rows);

struct PkChar {
	int32_t code = 0;
	Rows rows = {}; // the image; w and h come from it unless given
	int form = -1;  // 0 short, 1 extended, 2 long; -1: the smallest that holds the fields
	int dynf = -1;  // 0..14; -1: 14 (plain) unless runs are given
	std::optional<int32_t> w = {}, h = {};
	int32_t hoff = 0, voff = 0;
	int32_t tfm = 0x80000; // fix_word
	int32_t dx = 10 << 16; // escapement, pixels * 2^16 (short/extended forms keep dx >> 16)
	int32_t dy = 0;
	bool black = false;                     // first run black, for a given bitmap
	std::optional<std::string> bitmap = {}; // raw bitmap bytes instead of an encoding of rows
	std::optional<int64_t> pl = {};         // packet length as written, instead of the right one
};

class PkWriter : public ByteWriter {
	public:
	PkWriter &pre(int32_t ds = 10 << 20, uint32_t cs = 0, int32_t hppp = 0x426AE,
		int32_t vppp = 0x426AE, const std::string &comment = "test");
	// dyn_f < 14 in c encodes the rows as run counts (the best dyn_f is not searched).
	PkWriter &packet(const PkChar &c);
	PkWriter &xxx(const std::string &text, int lenbytes = 1);
	PkWriter &yyy(uint32_t v)
	{
		u8(244).u32(v);
		return *this;
	}
	PkWriter &no_op()
	{
		u8(246);
		return *this;
	}
	PkWriter &post()
	{
		u8(245);
		return *this;
	}
};

// ---- PXL ----

struct PxlChar {
	Rows rows = {};
	int16_t xoff = 0, yoff = 0;
	int32_t tfm = 0x80000;
	std::optional<int16_t> w = {}, h = {};
	std::optional<int32_t> rasterptr = {}; // in words; default: where the rows were written
};

struct PxlFont {
	std::map<int, PxlChar> chars = {}; // codes 0..127
	uint32_t checksum = 0x12345678, mag = 1000, design = 10 << 20;
	int32_t id = 1001;
	size_t extra = 0; // zero bytes added to the raster area
};

std::string PxlFile(const PxlFont &font);

// ---- RST ----

struct RstChar {
	Rows rows = {};
	int16_t xoff = 0, yoff = 0;
	int32_t tfm = 0x80000;
	std::optional<int16_t> w = {}, h = {};
	std::optional<uint32_t> rasterptr = {}; // file offset; default: where the rows were written
};

struct RstFont {
	int16_t L = 32; // directory at 10 + L
	uint8_t version = 0;
	int16_t bc = 0, ec = -1; // codes; ec < bc gives no entries
	uint32_t design = 10 << 20, checksum = 0xCAFE;
	std::map<int, RstChar> chars = {}; // missing codes get zero entries
	size_t cut = 0;                    // bytes dropped from the end of the file
};

std::string RstFile(const RstFont &font);

} // namespace dvitest

#endif
