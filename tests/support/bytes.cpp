/*
 * Appends big-endian integers and whole DVI commands to one growing byte string. Integers go
 * through be, and commands that come in several widths go through op, which settles the opcode and
 * the operand size together. The writer also records where each bop began, the deepest push and
 * the values from pre, and post and post_post use these as defaults. Calls must therefore follow
 * file order, pre, pages, post, post_post, and nothing checks that they do.
 */
#include "bytes.h"

#include <stdexcept>

namespace dvitest {

ByteWriter &ByteWriter::be(uint32_t v, int n)
{
	if (n < 1 || n > 4)
		throw std::invalid_argument("ByteWriter::be width");
	// be(0x1234, 2) shifts by 8 and then by 0, giving 12 34. Bits above the low n bytes are
	// dropped, so a negative value cast to unsigned comes out in two's complement at any width
	// that holds it.
	for (int i = n - 1; i >= 0; i--)
		bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
	return *this;
}

int SignedWidth(int32_t v)
{
	if (v >= -128 && v <= 127)
		return 1;
	if (v >= -32768 && v <= 32767)
		return 2;
	if (v >= -8388608 && v <= 8388607)
		return 3;
	return 4;
}

int UnsignedWidth(uint32_t v)
{
	if (v <= 0xff)
		return 1;
	if (v <= 0xffff)
		return 2;
	if (v <= 0xffffff)
		return 3;
	return 4;
}

DviWriter &DviWriter::op(int base, int32_t v, int width, bool isSigned)
{
	// A signed 300 with width 0 needs two bytes, so the opcode is base + 1 and the operand 01 2C.
	// A forced width skips this choice and may cut the value.
	if (width == 0)
		width = isSigned ? SignedWidth(v) : UnsignedWidth(static_cast<uint32_t>(v));
	u8(static_cast<uint32_t>(base + width - 1));
	be(static_cast<uint32_t>(v), width);
	return *this;
}

DviWriter &DviWriter::pre(uint32_t n, uint32_t d, uint32_t m, std::string_view comment, int id)
{
	num = static_cast<int32_t>(n);
	den = static_cast<int32_t>(d);
	mag = static_cast<int32_t>(m);
	u8(DVI_PRE).u8(static_cast<uint32_t>(id)).u32(n).u32(d).u32(m);
	u8(static_cast<uint32_t>(comment.size())).raw(comment);
	return *this;
}

DviWriter &DviWriter::bop(const std::array<int32_t, 10> &counts, std::optional<int32_t> prev)
{
	// Taken before the opcode is appended, since back-pointers must name the bop byte itself.
	int32_t here = offset();
	u8(DVI_BOP);
	for (int32_t c : counts)
		s32(c);
	// lastBop still names the previous page here; it may move on only after this operand is
	// written.
	s32(prev ? *prev : lastBop);
	bops.push_back(here);
	lastBop = here;
	return *this;
}

DviWriter &DviWriter::bop(int32_t count0, std::optional<int32_t> prev)
{
	std::array<int32_t, 10> c{};
	c[0] = count0;
	return bop(c, prev);
}

// The unsigned one- to three-byte forms, and the signed four-byte form, of set/put/fnt/xxx.
static int CharWidth(int32_t c, int width)
{
	if (width != 0)
		return width;
	return c < 0 ? 4 : UnsignedWidth(static_cast<uint32_t>(c));
}

DviWriter &DviWriter::set_char(int32_t c, int width)
{
	// Only width 0 may use the one-byte form: set_char(65) writes 41 alone, while set_char(65, 1)
	// writes DVI_SET1 and then 41.
	if (width == 0 && c >= 0 && c < 128) {
		u8(static_cast<uint32_t>(c));
		return *this;
	}
	return op(DVI_SET1, c, CharWidth(c, width), false);
}

DviWriter &DviWriter::put_char(int32_t c, int width)
{
	return op(DVI_PUT1, c, CharWidth(c, width), false);
}

DviWriter &DviWriter::set_rule(int32_t a, int32_t b)
{
	u8(DVI_SETRULE).s32(a).s32(b);
	return *this;
}

DviWriter &DviWriter::put_rule(int32_t a, int32_t b)
{
	u8(DVI_PUTRULE).s32(a).s32(b);
	return *this;
}

DviWriter &DviWriter::push()
{
	u8(DVI_PUSH);
	// The peak survives later pops: push, push, pop, push leaves maxDepth at 2.
	if (++depth > maxDepth)
		maxDepth = depth;
	return *this;
}

DviWriter &DviWriter::pop()
{
	u8(DVI_POP);
	depth--;
	return *this;
}

DviWriter &DviWriter::fnt(int32_t k, int width)
{
	if (width == 0 && k >= 0 && k < 64)
		return fnt_num(k);
	return op(DVI_FNT1, k, CharWidth(k, width), false);
}

DviWriter &DviWriter::fnt_def(int32_t k, uint32_t checksum, int32_t s, int32_t d,
	std::string_view area, std::string_view name, int width)
{
	op(DVI_FNTDEF1, k, CharWidth(k, width), false);
	u32(checksum).s32(s).s32(d);
	u8(static_cast<uint32_t>(area.size())).u8(static_cast<uint32_t>(name.size()));
	raw(area).raw(name);
	return *this;
}

DviWriter &DviWriter::xxx(std::string_view text, int width)
{
	op(DVI_XXX1, static_cast<int32_t>(text.size()),
		CharWidth(static_cast<int32_t>(text.size()), width), false);
	raw(text);
	return *this;
}

DviWriter &DviWriter::post(
	int32_t l, int32_t u, std::optional<int> s, std::optional<int> t, std::optional<int32_t> p)
{
	// Saved before the opcode goes out, so that post_post points at the post byte itself.
	postOffset = offset();
	u8(DVI_POST).s32(p ? *p : lastBop).s32(num).s32(den).s32(mag).s32(l).s32(u);
	u16(static_cast<uint32_t>(s ? *s : maxDepth));
	u16(static_cast<uint32_t>(t ? *t : static_cast<int>(bops.size())));
	return *this;
}

DviWriter &DviWriter::post_post(std::optional<int32_t> q, int id, int fill)
{
	u8(DVI_POSTPOST).s32(q ? *q : postOffset).u8(static_cast<uint32_t>(id));
	// The opcode, q and id are already counted in size(). At size 102, fills of 4 and 5 give 106
	// and 107, so the loop stops at 6 with 108.
	if (fill < 0) {
		fill = 4;
		while ((size() + static_cast<size_t>(fill)) % 4 != 0)
			fill++;
	}
	// The parameter hides the method of the same name, hence this->.
	this->fill(223, static_cast<size_t>(fill));
	return *this;
}

} // namespace dvitest
