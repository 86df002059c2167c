// A small TFM file writer for tests: state the characters and tables, get the file's bytes with
// a consistent preamble (lf counted), then damage single words with SetTfmWord if wanted.
#ifndef DVITEST_TFMBYTES_H
#define DVITEST_TFMBYTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace dvitest {

struct TfmChar {
	int code;
	int width, height, depth; // indices into the tables (width 0: absent)
};

struct TfmSpec {
	int bc = 0, ec = -1; // ec = bc - 1: an empty font
	uint32_t checksum = 0x12345678;
	int32_t designsize = 10 << 20; // fix_word points
	std::vector<int32_t> widths{0}, heights{0}, depths{0}, italics{0};
	std::vector<TfmChar> chars; // the rest of bc..ec is absent
	int params = 0;             // np zero words at the end
	std::string codingscheme;   // header words 2 to 11 (a BCPL string) when not empty
};

inline std::string TfmBytes(const TfmSpec &s)
{
	int n = s.ec - s.bc + 1;
	int lh = s.codingscheme.empty() ? 2 : 12, nw = static_cast<int>(s.widths.size()),
		nh = static_cast<int>(s.heights.size());
	int nd = static_cast<int>(s.depths.size()), ni = static_cast<int>(s.italics.size());
	int lf = 6 + lh + n + nw + nh + nd + ni + s.params;
	ByteWriter w;
	for (int v : {lf, lh, s.bc, s.ec, nw, nh, nd, ni, 0, 0, 0, s.params})
		w.u16(static_cast<uint32_t>(v));
	w.u32(s.checksum).s32(s.designsize);
	if (lh == 12) {
		std::string scheme = s.codingscheme.substr(0, 39);
		w.u8(static_cast<uint32_t>(scheme.size())).raw(scheme).fill(0, 39 - scheme.size());
	}
	std::vector<TfmChar> info(static_cast<size_t>(n > 0 ? n : 0), TfmChar{0, 0, 0, 0});
	for (const TfmChar &c : s.chars)
		info[static_cast<size_t>(c.code - s.bc)] = c;
	for (const TfmChar &c : info)
		w.u8(static_cast<uint32_t>(c.width))
			.u8(static_cast<uint32_t>(c.height << 4 | c.depth))
			.u8(0)
			.u8(0);
	for (const auto *t : {&s.widths, &s.heights, &s.depths, &s.italics})
		for (int32_t v : *t)
			w.s32(v);
	w.fill(0, 4 * static_cast<size_t>(s.params));
	return w.bytes;
}

// Overwrites preamble word i (0 = lf .. 11 = np).
inline void SetTfmWord(std::string &b, int i, int v)
{
	b[static_cast<size_t>(2 * i)] = static_cast<char>(v >> 8 & 255);
	b[static_cast<size_t>(2 * i + 1)] = static_cast<char>(v & 255);
}

} // namespace dvitest

#endif
