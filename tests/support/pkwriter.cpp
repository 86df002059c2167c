/*
 * Encodes '#'/'.' images and header fields as PK, PXL and RST fonts. For PK, packet chooses plain
 * bits or the run counts of PkRunNybbles, packed by PkNybbles, then a header form, and appends
 * both. PxlFile and RstFile build a whole file in one call, taking raster pointers from the buffer
 * size just before each image is added. Optional input fields override computed values, so a
 * header can contradict its image.
 */
#include "pkwriter.h"

#include <stdexcept>

namespace dvitest {

namespace {

size_t Width(const Rows &rows)
{
	// The first row stands for all, so every row must be as long.
	return rows.empty() ? 0 : rows[0].size();
}

bool Black(char c)
{
	return c == '#';
}

// rows padded with zero bytes to a multiple of pad bytes.
std::string PaddedRows(const Rows &rows, size_t pad)
{
	std::string out;
	const size_t w = Width(rows), bpr = (w + 7) / 8, padded = (bpr + pad - 1) / pad * pad;
	for (const std::string &r : rows) {
		std::string b(padded, '\0');
		for (size_t x = 0; x < w; x++)
			if (Black(r[x]))
				b[x / 8] = char(uint8_t(b[x / 8]) | (0x80 >> (x % 8)));
		out += b;
	}
	return out;
}

} // namespace

std::string RasterBytes(const Rows &rows)
{
	return PaddedRows(rows, 1);
}

std::string PkNybbles(const std::vector<int> &nybbles)
{
	std::string out;
	for (size_t i = 0; i < nybbles.size(); i += 2) {
		int hi = nybbles[i], lo = i + 1 < nybbles.size() ? nybbles[i + 1] : 0;
		out += char((hi << 4) | lo);
	}
	return out;
}

std::vector<int> PkNumberNybbles(int dynf, uint32_t n)
{
	if (n == 0)
		throw std::invalid_argument("PK numbers are positive");
	if (n <= uint32_t(dynf))
		return {int(n)};
	// With dynf 10, numbers 1 to 10 take one nybble and 11 to 58 take two: 11 is 11 0, and 58 is
	// 13 15. Leading nybbles 14 and 15 stay free for repeat counts.
	const uint32_t twomax = uint32_t((13 - dynf) * 16 + dynf);
	if (n <= twomax) {
		uint32_t m = n - uint32_t(dynf) - 1;
		return {int(m / 16 + uint32_t(dynf) + 1), int(m % 16)};
	}
	// Larger numbers are hex digits behind one zero fewer than there are digits, which tells a
	// reader their count. The offset makes the smallest of them 16, so there are at least two
	// digits: with dynf 10, 59 becomes 0 1 0.
	uint64_t j = uint64_t(n) + 15 - twomax;
	std::vector<int> digits;
	for (; j; j >>= 4)
		digits.insert(digits.begin(), int(j & 15));
	std::vector<int> out(digits.size() - 1, 0);
	out.insert(out.end(), digits.begin(), digits.end());
	return out;
}

std::vector<int> PkRunNybbles(const Rows &rows, int dynf, bool &black)
{
	// Needs at least one row and one column, since first and last pixels are read without a check.
	const size_t w = Width(rows), h = rows.size();
	// Emitted rows with their repeat counts. A repeat count is only used where a run starts
	// inside the row (else the row lies inside one run and has to be spelled out).
	struct Emit {
		size_t row;
		uint32_t repeat;
	};
	std::vector<Emit> emit;
	char prev = 0; // last pixel emitted
	for (size_t r = 0; r < h;) {
		size_t n = 0;
		while (r + n + 1 < h && rows[r + n + 1] == rows[r])
			n++;
		bool uniform = rows[r].find(rows[r][0] == '#' ? '.' : '#') == std::string::npos;
		// A uniform row in the colour already running starts no run, which leaves no place for a
		// count; its copies are spelled out and lengthen the run.
		bool runstarts = emit.empty() || !uniform || Black(rows[r][0]) != Black(prev);
		if (n > 0 && runstarts) {
			emit.push_back({r, uint32_t(n)});
		} else {
			for (size_t k = 0; k <= n; k++)
				emit.push_back({r, 0});
		}
		prev = rows[r][w - 1];
		r += n + 1;
	}
	std::vector<int> out;
	auto number = [&](uint32_t n) {
		std::vector<int> v = PkNumberNybbles(dynf, n);
		out.insert(out.end(), v.begin(), v.end());
	};
	black = Black(rows[0][0]);
	bool colour = black;
	uint32_t run = 0;
	uint32_t pending = 0; // repeat count for the row being emitted, until it is written
	auto repeat = [&] {
		if (pending == 1)
			out.push_back(15);
		else if (pending > 1) {
			out.push_back(14);
			number(pending);
		}
		pending = 0;
	};
	// Two equal rows "#.." with dynf 2 or more give 15 1 2: the count precedes the first run, and
	// the copy adds no pixels to the runs.
	for (const Emit &e : emit) {
		const std::string &row = rows[e.row];
		pending = e.repeat;
		if (out.empty() && run == 0)
			repeat(); // the first run starts at the first row's column 0
		for (size_t x = 0; x < w; x++) {
			if (Black(row[x]) != colour) {
				// The run that ends here is read before the repeat count, so the count
				// applies to this row, the first one completed after it.
				number(run);
				run = 0;
				colour = !colour;
				repeat();
			}
			run++;
		}
		if (pending)
			throw std::logic_error("repeat count not placed");
	}
	number(run);
	return out;
}

std::string PkPlainBits(const Rows &rows)
{
	std::string out;
	int nbits = 0;
	uint8_t acc = 0;
	for (const std::string &r : rows)
		for (char c : r) {
			acc = uint8_t((acc << 1) | (Black(c) ? 1 : 0));
			if (++nbits == 8) {
				out += char(acc);
				nbits = 0;
				acc = 0;
			}
		}
	// Bits run on across rows, so just the final byte is filled up with zeros: 3 by 3 pixels take
	// 2 bytes.
	if (nbits)
		out += char(acc << (8 - nbits));
	return out;
}

PkWriter &PkWriter::pre(
	int32_t ds, uint32_t cs, int32_t hppp, int32_t vppp, const std::string &comment)
{
	u8(247).u8(89).u8(uint32_t(comment.size())).raw(comment);
	s32(ds).u32(cs).s32(hppp).s32(vppp);
	return *this;
}

PkWriter &PkWriter::xxx(const std::string &text, int lenbytes)
{
	u8(uint32_t(239 + lenbytes)).be(uint32_t(text.size()), lenbytes).raw(text);
	return *this;
}

PkWriter &PkWriter::packet(const PkChar &c)
{
	const int32_t w = c.w ? *c.w : int32_t(Width(c.rows));
	const int32_t h = c.h ? *c.h : int32_t(c.rows.size());
	int dynf = c.dynf < 0 ? 14 : c.dynf;
	bool black = c.black;
	std::string bitmap;
	// An empty image takes the plain path, because the run encoder reads its first pixel. That
	// encoder also sets black, which otherwise stays as given.
	if (c.bitmap)
		bitmap = *c.bitmap;
	else if (c.rows.empty() || dynf == 14)
		bitmap = PkPlainBits(c.rows);
	else
		bitmap = PkNybbles(PkRunNybbles(c.rows, dynf, black));

	const int32_t dm = c.dx >> 16;
	int form = c.form;
	// The smaller forms keep whole pixels, a 3-byte tfm and no dy, so half a pixel or a nonzero dy
	// selects the long form.
	if (form < 0) {
		auto fits8 = [](int32_t v) { return v >= -128 && v <= 127; };
		auto fits16 = [](int32_t v) { return v >= -32768 && v <= 32767; };
		if (c.dy != 0 || (c.dx & 0xFFFF) || c.tfm < 0 || c.tfm > 0xFFFFFF || c.code < 0 ||
			c.code > 255 || dm > 65535 || w > 65535 || h > 65535 || !fits16(c.hoff) ||
			!fits16(c.voff) || bitmap.size() + 13 > 0x3FFFF)
			form = 2;
		else if (dm > 255 || w > 255 || h > 255 || !fits8(c.hoff) || !fits8(c.voff) ||
			bitmap.size() + 8 > 1023)
			form = 1;
		else
			form = 0;
	}
	// Header bytes after the character code, which the packet length counts along with the bitmap:
	// the short form has 3 for tfm and 5 single bytes.
	static const int64_t headAfterCc[3] = {8, 13, 28};
	const int64_t pl = c.pl ? *c.pl : headAfterCc[form] + int64_t(bitmap.size());
	uint32_t flag = uint32_t(dynf << 4) | (black ? 8 : 0);
	switch (form) {
	case 0:
		u8(flag | uint32_t((pl >> 8) & 3)).u8(uint32_t(pl)).u8(uint32_t(c.code));
		u24(uint32_t(c.tfm)).u8(uint32_t(dm)).u8(uint32_t(w)).u8(uint32_t(h));
		s8(c.hoff).s8(c.voff);
		break;
	case 1:
		u8(flag | 4 | uint32_t((pl >> 16) & 3)).u16(uint32_t(pl)).u8(uint32_t(c.code));
		u24(uint32_t(c.tfm)).u16(uint32_t(dm)).u16(uint32_t(w)).u16(uint32_t(h));
		s16(c.hoff).s16(c.voff);
		break;
	default:
		u8(flag | 7).u32(uint32_t(pl)).s32(c.code);
		s32(c.tfm).s32(c.dx).s32(c.dy).s32(w).s32(h).s32(c.hoff).s32(c.voff);
		break;
	}
	raw(bitmap);
	return *this;
}

std::string PxlFile(const PxlFont &font)
{
	ByteWriter b;
	b.u32(1001);
	struct Entry {
		int16_t w, h, x, y;
		int32_t ptr, tfm;
	};
	std::vector<Entry> dir(128, Entry{0, 0, 0, 0, 0, 0});
	for (const auto &[code, c] : font.chars) {
		Entry &e = dir.at(size_t(code));
		e.w = c.w ? *c.w : int16_t(Width(c.rows));
		e.h = c.h ? *c.h : int16_t(c.rows.size());
		e.x = c.xoff;
		e.y = c.yoff;
		e.tfm = c.tfm;
		// Pointers count 4-byte words, hence the padding to 4. The leading word puts the first
		// raster at word 1, leaving 0 for empty images.
		e.ptr = c.rows.empty() ? 0 : int32_t(b.size() / 4);
		b.raw(PaddedRows(c.rows, 4));
		if (c.rasterptr)
			e.ptr = *c.rasterptr;
	}
	b.fill(0, font.extra);
	// Exact only if extra is a multiple of 4.
	const uint32_t dirptr = uint32_t(b.size() / 4);
	for (const Entry &e : dir)
		b.s16(e.w).s16(e.h).s16(e.x).s16(e.y).s32(e.ptr).s32(e.tfm);
	b.u32(font.checksum).u32(font.mag).u32(font.design).u32(dirptr).s32(font.id);
	return b.bytes;
}

std::string RstFile(const RstFont &font)
{
	ByteWriter b;
	b.raw("RST file"); // identification, 8 bytes, not looked at
	b.s16(font.L).u8(font.version).u24(0).s16(font.bc).s16(font.ec);
	b.u32(0).u32(font.design).fill(0, 12).u32(font.checksum);
	// The fields so far take 42 bytes, so L = 32 puts the directory right behind them and larger
	// values add zeros.
	if (size_t(10 + font.L) < b.size())
		throw std::invalid_argument("directory inside the preamble");
	b.fill(0, size_t(10 + font.L) - b.size());
	const int n = font.ec - font.bc + 1;
	const size_t dirstart = b.size();
	// Reserved as zeros first, so codes without a character stay zero and rasters can follow.
	b.fill(0, size_t(n > 0 ? n : 0) * 15);
	for (int code = font.bc; code <= font.ec; code++) {
		auto it = font.chars.find(code);
		if (it == font.chars.end())
			continue;
		const RstChar &c = it->second;
		ByteWriter e;
		e.s16(c.h ? *c.h : int16_t(c.rows.size())).s16(c.w ? *c.w : int16_t(Width(c.rows)));
		e.s16(c.yoff).s16(c.xoff).s32(c.tfm);
		uint32_t ptr = c.rows.empty() ? 0 : uint32_t(b.size());
		b.raw(RasterBytes(c.rows));
		e.u24(c.rasterptr ? *c.rasterptr : ptr);
		// An entry is 15 bytes and replaces 15, so raster offsets already taken stay right.
		b.bytes.replace(dirstart + size_t(code - font.bc) * 15, 15, e.bytes);
	}
	if (font.cut > b.size())
		throw std::invalid_argument("cut beyond the file");
	b.bytes.resize(b.size() - font.cut);
	return b.bytes;
}

} // namespace dvitest
