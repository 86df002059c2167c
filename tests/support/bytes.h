// Byte builders for hand-made test inputs. ByteWriter appends big-endian integers and raw bytes
// to a std::string; DviWriter adds the DVI commands and keeps the offsets that back-pointers and
// the postamble need, so a test states only what it is about:
//
//     DviWriter w;
//     w.pre().bop(1).fnt_def(0, 0, 655360, 655360, "", "cmr10").fnt(0).set_char('A').eop();
//     w.post().fnt_def(0, 0, 655360, 655360, "", "cmr10").post_post();
//     WriteFileBytes(path, w.bytes);
//
// Every command can be forced into a given width (1..4 bytes) or a wrong value (e.g. a
// back-pointer) to build damaged files; width 0 means the shortest form that holds the value.
#ifndef DVITEST_BYTES_H
#define DVITEST_BYTES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dvisupport/dviclass.h"

namespace dvitest {

class ByteWriter {
	public:
	std::string bytes;

	size_t size() const { return bytes.size(); }
	int32_t offset() const { return static_cast<int32_t>(bytes.size()); }

	// The low n bytes of v (n = 1..4), most significant first.
	ByteWriter &be(uint32_t v, int n);
	ByteWriter &u8(uint32_t v) { return be(v, 1); }
	ByteWriter &u16(uint32_t v) { return be(v, 2); }
	ByteWriter &u24(uint32_t v) { return be(v, 3); }
	ByteWriter &u32(uint32_t v) { return be(v, 4); }
	ByteWriter &s8(int32_t v) { return be(static_cast<uint32_t>(v), 1); }
	ByteWriter &s16(int32_t v) { return be(static_cast<uint32_t>(v), 2); }
	ByteWriter &s24(int32_t v) { return be(static_cast<uint32_t>(v), 3); }
	ByteWriter &s32(int32_t v) { return be(static_cast<uint32_t>(v), 4); }
	ByteWriter &raw(std::string_view s)
	{
		bytes.append(s);
		return *this;
	}
	ByteWriter &fill(uint8_t byte, size_t count)
	{
		bytes.append(count, static_cast<char>(byte));
		return *this;
	}
};

// Bytes needed for v as a signed (two's complement) or unsigned value: 1..4.
int SignedWidth(int32_t v);
int UnsignedWidth(uint32_t v);

class DviWriter : public ByteWriter {
	public:
	// Offsets of what was written so far.
	std::vector<int32_t> bops;                           // each bop, in order
	int32_t lastBop = -1;                                // the back-pointer the next bop gets
	int32_t postOffset = -1;                             // the post command, once written
	int depth = 0, maxDepth = 0;                         // push/pop nesting, for post's s
	int32_t num = 25400000, den = 473628672, mag = 1000; // from pre, reused by post

	// pre i[1] num[4] den[4] mag[4] k[1] x[k]
	DviWriter &pre(uint32_t num = 25400000, uint32_t den = 473628672, uint32_t mag = 1000,
		std::string_view comment = "", int id = 2);
	// bop c0[4]..c9[4] p[4]; p is the previous bop's offset (-1 on the first) unless given.
	DviWriter &bop(const std::array<int32_t, 10> &counts, std::optional<int32_t> prev = {});
	DviWriter &bop(int32_t count0 = 1, std::optional<int32_t> prev = {});
	DviWriter &eop()
	{
		u8(DVI_EOP);
		return *this;
	}

	// set_char_c for c < 128, else set1..set4 (width 0: shortest; set4 is signed).
	DviWriter &set_char(int32_t c, int width = 0);
	DviWriter &put_char(int32_t c, int width = 0); // put1..put4
	DviWriter &set_rule(int32_t a, int32_t b);     // a = height, b = width
	DviWriter &put_rule(int32_t a, int32_t b);
	DviWriter &nop()
	{
		u8(DVI_NOP);
		return *this;
	}
	DviWriter &push();
	DviWriter &pop();

	// Movements, signed operand of the given width (0: shortest).
	DviWriter &right(int32_t v, int width = 0) { return op(DVI_RIGHT1, v, width, true); }
	DviWriter &down(int32_t v, int width = 0) { return op(DVI_DOWN1, v, width, true); }
	DviWriter &w(int32_t v, int width = 0) { return op(DVI_W1, v, width, true); }
	DviWriter &x(int32_t v, int width = 0) { return op(DVI_X1, v, width, true); }
	DviWriter &y(int32_t v, int width = 0) { return op(DVI_Y1, v, width, true); }
	DviWriter &z(int32_t v, int width = 0) { return op(DVI_Z1, v, width, true); }
	DviWriter &w0()
	{
		u8(DVI_W0);
		return *this;
	}
	DviWriter &x0()
	{
		u8(DVI_X0);
		return *this;
	}
	DviWriter &y0()
	{
		u8(DVI_Y0);
		return *this;
	}
	DviWriter &z0()
	{
		u8(DVI_Z0);
		return *this;
	}

	// fnt_num_k for 0 <= k < 64 (width 0), else fnt1..fnt4.
	DviWriter &fnt(int32_t k, int width = 0);
	DviWriter &fnt_num(int k)
	{
		u8(DVI_FNTNUM0 + static_cast<uint32_t>(k));
		return *this;
	}
	// fnt_def1..4 k c[4] s[4] d[4] a[1] l[1] n[a+l]
	DviWriter &fnt_def(int32_t k, uint32_t checksum, int32_t s, int32_t d, std::string_view area,
		std::string_view name, int width = 0);
	// xxx1..4 k x[k]
	DviWriter &xxx(std::string_view text, int width = 0);

	// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]; p defaults to the last bop, s to
	// the deepest push nesting, t to the number of bops written. Records postOffset.
	DviWriter &post(int32_t l = 0, int32_t u = 0, std::optional<int> s = {},
		std::optional<int> t = {}, std::optional<int32_t> p = {});
	// post_post q[4] i[1] 223...; q defaults to postOffset; fill -1: 4..7 bytes so that the
	// file length is a multiple of 4.
	DviWriter &post_post(std::optional<int32_t> q = {}, int id = 2, int fill = -1);

	// A generic command: opcode base + width - 1 with a value of that width.
	DviWriter &op(int base, int32_t v, int width, bool isSigned);
};

} // namespace dvitest

#endif
