// A small VF file writer for tests: the preamble, local font definitions, character packets
// (short or long form chosen as the format allows, or forced), the postamble. Packets are
// written with a DviWriter, whose commands are those of a packet:
//
//     VfWriter v(0x1234, 10 << 20);
//     v.font(0, "loc", 1 << 20, 10 << 20);
//     DviWriter p;
//     p.set_char('A').right(1 << 19);
//     v.character('A', 0x80000, p.bytes);
//     WriteFileBytes(path, v.post());
#ifndef DVITEST_VFBYTES_H
#define DVITEST_VFBYTES_H

#include <cstdint>
#include <string>

#include "bytes.h"

namespace dvitest {

class VfWriter : public ByteWriter {
	public:
	// pre i[1]=202 k[1] x[k] cs[4] ds[4]
	explicit VfWriter(uint32_t checksum = 0, int32_t design = 10 << 20, std::string comment = "")
	{
		u8(247).u8(202).u8(static_cast<uint32_t>(comment.size())).raw(comment);
		u32(checksum).s32(design);
	}
	// fnt_def1..4 k c[4] s[4] d[4] a[1] l[1] n[a+l]; width 0: the shortest for k
	VfWriter &font(uint32_t k, const std::string &name, int32_t s = 1 << 20, int32_t d = 10 << 20,
		uint32_t checksum = 0, int width = 0)
	{
		if (width == 0)
			width = UnsignedWidth(k);
		u8(static_cast<uint32_t>(243 + width - 1)).be(k, width);
		u32(checksum).s32(s).s32(d).u8(0).u8(static_cast<uint32_t>(name.size())).raw(name);
		return *this;
	}
	// short_char pl[1] cc[1] tfm[3] dvi[pl] where that form holds the values, else long_char
	// 242 pl[4] cc[4] tfm[4] dvi[pl]; forceLong writes the long form always.
	VfWriter &character(
		uint32_t code, int32_t tfmwidth, const std::string &packet, bool forceLong = false)
	{
		bool shortForm = !forceLong && packet.size() < 242 && code < 256 && tfmwidth >= 0 &&
			tfmwidth < (1 << 24);
		if (shortForm)
			u8(static_cast<uint32_t>(packet.size())).u8(code).u24(static_cast<uint32_t>(tfmwidth));
		else
			u8(242).u32(static_cast<uint32_t>(packet.size())).u32(code).s32(tfmwidth);
		raw(packet);
		return *this;
	}
	// post, then 248 until the length is a multiple of 4; returns the file's bytes.
	std::string post()
	{
		do
			u8(248);
		while (size() % 4 != 0);
		return bytes;
	}
};

} // namespace dvitest

#endif
