// The page canvas and its image writers.
#include "render/canvas.h"
#include "render/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef DVIRENDER_PNG
#include <png.h>
#include <zlib.h>
#ifdef DVIRENDER_ISAL
#include <isa-l/igzip_lib.h>
#include <memory>
#endif
#endif

namespace {

// x / 255 rounded, for x up to 255 * 255 * 2.
inline unsigned Div255(unsigned x)
{
	return (x + 127) / 255;
}

inline int64_t FloorDiv(int64_t a, int64_t k)
{
	return a >= 0 ? a / k : -((-a + k - 1) / k);
}

// Spare bytes after the bit plane, for the word-wide stores at the end of its last row.
constexpr size_t BitSlack = 8;

void NoteInk(PageCanvas *pc, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	pc->pc_inkx0 = std::min(pc->pc_inkx0, x0);
	pc->pc_inky0 = std::min(pc->pc_inky0, y0);
	pc->pc_inkx1 = std::max(pc->pc_inkx1, x1);
	pc->pc_inky1 = std::max(pc->pc_inky1, y1);
}

// The first ink that is not black brings in the colour planes (black premultiplied is 0, so
// the ink drawn so far keeps its colour). May throw std::bad_alloc.
void NeedColour(PageCanvas *pc, InkColour c)
{
	if (pc->pc_colour || c == InkBlack)
		return;
	pc->pc_rgb.assign(pc->pc_alpha.size() * 3, 0);
	pc->pc_colour = true;
}

// New ink of coverage cov (0 to 255) over pixel i.
inline void Blend(PageCanvas *pc, size_t i, unsigned cov, InkColour c)
{
	unsigned inv = 255 - cov;
	uint8_t &a = pc->pc_alpha[i];
	a = static_cast<uint8_t>(cov + Div255(a * inv));
	if (pc->pc_colour) {
		uint8_t *p = &pc->pc_rgb[i * 3];
		p[0] = static_cast<uint8_t>(Div255(c.ic_r * cov + p[0] * inv));
		p[1] = static_cast<uint8_t>(Div255(c.ic_g * cov + p[1] * inv));
		p[2] = static_cast<uint8_t>(Div255(c.ic_b * cov + p[2] * inv));
	}
}

// The part of a raster of width x height subpixels with its top left subpixel at (left, top)
// that falls on the page: columns [sx0, sx1) and rows [sy0, sy1) of the raster. False when
// none does.
bool ClipRaster(const PageCanvas *pc, int64_t left, int64_t top, int32_t width, int32_t height,
	int64_t *sx0, int64_t *sy0, int64_t *sx1, int64_t *sy1)
{
	if (width <= 0 || height <= 0)
		return false;
	const int64_t k = pc->pc_scale;
	*sx0 = std::max<int64_t>(0, -left);
	*sy0 = std::max<int64_t>(0, -top);
	*sx1 = std::min<int64_t>(width, static_cast<int64_t>(pc->pc_width) * k - left);
	*sy1 = std::min<int64_t>(height, static_cast<int64_t>(pc->pc_height) * k - top);
	return *sx0 < *sx1 && *sy0 < *sy1;
}

// Sets pixels [x0, x1) of a row of the bit plane (x0 < x1, both on the page).
void SetBitSpan(uint8_t *row, int64_t x0, int64_t x1)
{
	size_t b0 = static_cast<size_t>(x0 >> 3), b1 = static_cast<size_t>((x1 - 1) >> 3);
	uint8_t first = static_cast<uint8_t>(0xff >> (x0 & 7));
	uint8_t last = static_cast<uint8_t>(0xff << (7 - ((x1 - 1) & 7)));
	if (b0 == b1) {
		row[b0] |= first & last;
		return;
	}
	row[b0] |= first;
	std::memset(row + b0 + 1, 0xff, b1 - b0 - 1);
	row[b1] |= last;
}

// Eight bytes of the bit plane as one word, the first byte in the most significant place.
inline uint64_t LoadWord(const uint8_t *p)
{
	uint64_t v;
	std::memcpy(&v, p, 8);
	if constexpr (std::endian::native == std::endian::little)
		v = __builtin_bswap64(v);
	return v;
}

inline void StoreWord(uint8_t *p, uint64_t v)
{
	if constexpr (std::endian::native == std::endian::little)
		v = __builtin_bswap64(v);
	std::memcpy(p, &v, 8);
}

// Black ink of a 1-bit raster on a bilevel page, in columns of up to seven raster bytes (a
// glyph's rows mostly fit in one) taken down the rows: each row's bytes of the column read as
// a word, masked to the raster's columns on the page (so that bits past its width, or past
// the page, never reach the plane), shifted to the page's byte grid (seven bytes and a shift
// fit in eight) and ORed into the plane with one load and store. The bytes beside the ink are
// ORed with nothing; the spare bytes after the plane keep the stores at the end of its last
// row inside it. The ink's box comes from the set bits' own columns and rows.
void OrBits(PageCanvas *pc, int64_t left, int64_t top, const unsigned char *bits, int32_t width,
	int32_t height, size_t rowbytes)
{
	int64_t sx0, sy0, sx1, sy1;
	if (!ClipRaster(pc, left, top, width, height, &sx0, &sy0, &sx1, &sy1))
		return;
	const size_t b0 = static_cast<size_t>(sx0 >> 3), b1 = static_cast<size_t>((sx1 - 1) >> 3);
	// The bits of the first and last byte that lie on the page and in the raster.
	const uint64_t m0 = 0xffu >> (sx0 & 7), m1 = (0xffu << (7 - ((sx1 - 1) & 7))) & 0xff;
	// Raster column 8 c lands on page column left + 8 c: in page byte base + c, shift bits on.
	const int64_t base = FloorDiv(left, 8);
	const unsigned shift = static_cast<unsigned>(left - base * 8);
	const size_t size = rowbytes * static_cast<size_t>(height);
	int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
	for (size_t c = b0; c <= b1; c += 7) {
		const size_t n = std::min<size_t>(7, b1 - c + 1);
		// Raster byte c in the top place, n bytes of it.
		uint64_t mask = ~uint64_t{0} << (64 - 8 * n);
		if (c == b0)
			mask &= ~((0xff ^ m0) << 56);
		if (c + n - 1 == b1)
			mask &= ~((0xff ^ m1) << (64 - 8 * n));
		int64_t d = base + static_cast<int64_t>(c);
		unsigned right = shift, leftby = 0;
		if (d < 0) {
			// Clipped on the left: the byte before the page's first takes no ink.
			right = 0;
			leftby = 8 - shift;
			d = 0;
		}
		// Rows whose word lies inside the raster are read whole; the last few byte by byte.
		int64_t whole = size >= c + 8 ? static_cast<int64_t>((size - c - 8) / rowbytes) + 1 : 0;
		uint64_t any = 0;
		size_t from = static_cast<size_t>(sy0) * rowbytes + c;
		size_t to = static_cast<size_t>(top + sy0) * pc->pc_rowbytes + static_cast<size_t>(d);
		for (int64_t y = sy0; y < sy1; y++, from += rowbytes, to += pc->pc_rowbytes) {
			const unsigned char *src = bits + from;
			uint8_t *dst = pc->pc_bits.data() + to;
			uint64_t w;
			if (y < whole) {
				w = LoadWord(src);
			} else {
				w = 0;
				for (size_t b = 0; b < 8; b++)
					w = w << 8 | (b < n ? src[b] : 0);
			}
			w &= mask;
			if (w == 0)
				continue;
			any |= w;
			y0 = std::min(y0, y);
			y1 = std::max(y1, y + 1);
			StoreWord(dst, LoadWord(dst) | (w >> right << leftby));
		}
		if (any != 0) {
			const int64_t at = static_cast<int64_t>(c) * 8;
			x0 = std::min<int64_t>(x0, at + std::countl_zero(any));
			x1 = std::max<int64_t>(x1, at + 64 - std::countr_zero(any));
		}
	}
	if (x0 < x1)
		NoteInk(pc, static_cast<int32_t>(left + x0), static_cast<int32_t>(top + y0),
			static_cast<int32_t>(left + x1), static_cast<int32_t>(top + y1));
}

// Averages a raster given in subpixels into the pixels it covers: value(x, y) is the coverage
// (0 to 255) of subpixel column x, row y of the raster.
template <typename Value>
void Accumulate(PageCanvas *pc, int64_t left, int64_t top, int32_t width, int32_t height,
	InkColour c, Value value)
{
	const int64_t k = pc->pc_scale;
	int64_t sx0, sy0, sx1, sy1;
	if (!ClipRaster(pc, left, top, width, height, &sx0, &sy0, &sx1, &sy1))
		return;
	CanvasToBytes(pc);
	NeedColour(pc, c);
	const size_t w = static_cast<size_t>(pc->pc_width);
	if (k == 1) {
		int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
		for (int64_t y = sy0; y < sy1; y++) {
			size_t row = static_cast<size_t>(top + y) * w;
			for (int64_t x = sx0; x < sx1; x++) {
				unsigned v = value(static_cast<int32_t>(x), static_cast<int32_t>(y));
				if (v == 0)
					continue;
				int32_t px = static_cast<int32_t>(left + x), py = static_cast<int32_t>(top + y);
				Blend(pc, row + static_cast<size_t>(px), v, c);
				x0 = std::min(x0, px);
				x1 = std::max(x1, px + 1);
				y0 = std::min(y0, py);
				y1 = std::max(y1, py + 1);
			}
		}
		if (x0 < x1)
			NoteInk(pc, x0, y0, x1, y1);
		return;
	}
	// Sums per pixel over the pixels the raster touches, then one blend each.
	int64_t px0 = FloorDiv(left + sx0, k), py0 = FloorDiv(top + sy0, k);
	int64_t px1 = FloorDiv(left + sx1 - 1, k) + 1, py1 = FloorDiv(top + sy1 - 1, k) + 1;
	size_t bw = static_cast<size_t>(px1 - px0), bh = static_cast<size_t>(py1 - py0);
	std::vector<uint32_t> sum(bw * bh, 0);
	const int64_t firstsub = ((left + sx0) % k + k) % k; // subpixel column within its pixel
	for (int64_t y = sy0; y < sy1; y++) {
		uint32_t *cell = &sum[static_cast<size_t>(FloorDiv(top + y, k) - py0) * bw];
		int64_t sub = firstsub;
		for (int64_t x = sx0; x < sx1; x++) {
			*cell += value(static_cast<int32_t>(x), static_cast<int32_t>(y));
			if (++sub == k) {
				sub = 0;
				cell++;
			}
		}
	}
	const uint32_t full = static_cast<uint32_t>(k * k);
	int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
	for (size_t y = 0; y < bh; y++)
		for (size_t x = 0; x < bw; x++) {
			uint32_t s = sum[y * bw + x];
			if (s == 0)
				continue;
			unsigned cov = static_cast<unsigned>((s + full / 2) / full);
			if (cov == 0)
				continue;
			int32_t px = static_cast<int32_t>(px0 + static_cast<int64_t>(x));
			int32_t py = static_cast<int32_t>(py0 + static_cast<int64_t>(y));
			Blend(
				pc, static_cast<size_t>(py) * w + static_cast<size_t>(px), std::min(cov, 255u), c);
			x0 = std::min(x0, px);
			x1 = std::max(x1, px + 1);
			y0 = std::min(y0, py);
			y1 = std::max(y1, py + 1);
		}
	if (x0 < x1)
		NoteInk(pc, x0, y0, x1, y1);
}

} // namespace

int NewCanvasPage(PageCanvas *pc, int32_t width, int32_t height, int scale, bool bilevel)
{
	const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
	const size_t rowbytes = (w + 7) / 8;
	const bool same =
		pc->pc_width == width && pc->pc_height == height && pc->pc_alpha.size() == w * h;
	if (same && CanvasHasInk(pc)) {
		// A page of the same size again: all the last one drew lies in the rows of its ink
		// (and nothing in the coverage plane if it stayed bilevel).
		const size_t y0 = static_cast<size_t>(pc->pc_inky0), y1 = static_cast<size_t>(pc->pc_inky1);
		if (!pc->pc_bilevel)
			std::memset(&pc->pc_alpha[y0 * w], 0, (y1 - y0) * w);
		if (pc->pc_bits.size() == rowbytes * h + BitSlack)
			std::memset(&pc->pc_bits[y0 * rowbytes], 0, (y1 - y0) * rowbytes);
	}
	pc->pc_width = width;
	pc->pc_height = height;
	pc->pc_scale = scale;
	pc->pc_bilevel = false;
	pc->pc_colour = false;
	pc->pc_inkx0 = pc->pc_inky0 = INT32_MAX;
	pc->pc_inkx1 = pc->pc_inky1 = INT32_MIN;
	pc->pc_rgb.clear();
	if (!same) {
		pc->pc_bits = std::vector<uint8_t>();
		try {
			pc->pc_alpha.assign(w * h, 0);
		} catch (const std::bad_alloc &) {
			pc->pc_alpha = std::vector<uint8_t>();
			pc->pc_width = pc->pc_height = 0;
			return -1;
		}
	}
	if (bilevel && scale == 1) {
		try {
			if (pc->pc_bits.size() != rowbytes * h + BitSlack)
				pc->pc_bits.assign(rowbytes * h + BitSlack, 0);
			pc->pc_rowbytes = rowbytes;
			pc->pc_bilevel = true;
		} catch (const std::bad_alloc &) {
			pc->pc_bits = std::vector<uint8_t>();
		}
	}
	return 0;
}

void CanvasToBytes(PageCanvas *pc)
{
	if (!pc->pc_bilevel)
		return;
	pc->pc_bilevel = false;
	if (!CanvasHasInk(pc))
		return;
	// The coverage plane is blank: only the set bits of the ink's box are to be written.
	const size_t w = static_cast<size_t>(pc->pc_width);
	const size_t b0 = static_cast<size_t>(pc->pc_inkx0) / 8,
				 b1 = (static_cast<size_t>(pc->pc_inkx1) + 7) / 8;
	for (size_t y = static_cast<size_t>(pc->pc_inky0); y < static_cast<size_t>(pc->pc_inky1); y++) {
		const uint8_t *src = &pc->pc_bits[y * pc->pc_rowbytes];
		uint8_t *dst = &pc->pc_alpha[y * w];
		for (size_t b = b0; b < b1; b++) {
			if (src[b] == 0)
				continue;
			for (size_t i = 0; i < 8; i++)
				if (src[b] & (0x80 >> i))
					dst[b * 8 + i] = 255;
		}
	}
}

void CanvasFillRect(PageCanvas *pc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, InkColour c)
{
	const int64_t k = pc->pc_scale;
	x0 = std::max<int64_t>(x0, 0);
	y0 = std::max<int64_t>(y0, 0);
	x1 = std::min<int64_t>(x1, static_cast<int64_t>(pc->pc_width) * k);
	y1 = std::min<int64_t>(y1, static_cast<int64_t>(pc->pc_height) * k);
	if (x0 >= x1 || y0 >= y1)
		return;
	if (pc->pc_bilevel && c == InkBlack) {
		for (int64_t y = y0; y < y1; y++)
			SetBitSpan(&pc->pc_bits[static_cast<size_t>(y) * pc->pc_rowbytes], x0, x1);
		NoteInk(pc, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
			static_cast<int32_t>(y1));
		return;
	}
	CanvasToBytes(pc);
	NeedColour(pc, c);
	const size_t w = static_cast<size_t>(pc->pc_width);
	int64_t px0 = x0 / k, px1 = (x1 - 1) / k + 1, py0 = y0 / k, py1 = (y1 - 1) / k + 1;
	const int64_t full = k * k;
	for (int64_t py = py0; py < py1; py++) {
		int64_t cy = std::min(y1, (py + 1) * k) - std::max(y0, py * k);
		size_t row = static_cast<size_t>(py) * w;
		for (int64_t px = px0; px < px1; px++) {
			int64_t cx = std::min(x1, (px + 1) * k) - std::max(x0, px * k);
			unsigned cov = static_cast<unsigned>((cx * cy * 255 + full / 2) / full);
			if (cov != 0)
				Blend(pc, row + static_cast<size_t>(px), cov, c);
		}
	}
	NoteInk(pc, static_cast<int32_t>(px0), static_cast<int32_t>(py0), static_cast<int32_t>(px1),
		static_cast<int32_t>(py1));
}

void CanvasFillArea(PageCanvas *pc, double x0, double y0, double x1, double y1, InkColour c)
{
	// Clipped to the page first, so that the conversions below stay in range.
	x0 = std::max(x0, 0.0);
	y0 = std::max(y0, 0.0);
	x1 = std::min(x1, static_cast<double>(pc->pc_width));
	y1 = std::min(y1, static_cast<double>(pc->pc_height));
	if (!(x0 < x1 && y0 < y1))
		return;
	CanvasToBytes(pc);
	NeedColour(pc, c);
	int32_t px0 = static_cast<int32_t>(x0), py0 = static_cast<int32_t>(y0);
	int32_t px1 = static_cast<int32_t>(std::ceil(x1)), py1 = static_cast<int32_t>(std::ceil(y1));
	const size_t w = static_cast<size_t>(pc->pc_width);
	int32_t ix0 = INT32_MAX, iy0 = INT32_MAX, ix1 = INT32_MIN, iy1 = INT32_MIN;
	for (int32_t py = py0; py < py1; py++) {
		double cy = std::min(y1, py + 1.0) - std::max(y0, static_cast<double>(py));
		for (int32_t px = px0; px < px1; px++) {
			double cx = std::min(x1, px + 1.0) - std::max(x0, static_cast<double>(px));
			unsigned cov = static_cast<unsigned>(std::lround(cx * cy * 255));
			if (cov == 0)
				continue;
			Blend(
				pc, static_cast<size_t>(py) * w + static_cast<size_t>(px), std::min(cov, 255u), c);
			// Only pixels that took ink count for the ink's box (-T tight), not the slivers
			// of an edge that round to nothing.
			ix0 = std::min(ix0, px);
			ix1 = std::max(ix1, px + 1);
			iy0 = std::min(iy0, py);
			iy1 = std::max(iy1, py + 1);
		}
	}
	if (ix0 < ix1)
		NoteInk(pc, ix0, iy0, ix1, iy1);
}

void CanvasDrawBits(PageCanvas *pc, int64_t left, int64_t top, const unsigned char *bits,
	int32_t width, int32_t height, size_t rowbytes, InkColour c)
{
	if (pc->pc_bilevel && c == InkBlack) {
		OrBits(pc, left, top, bits, width, height, rowbytes);
		return;
	}
	Accumulate(pc, left, top, width, height, c, [=](int32_t x, int32_t y) -> unsigned {
		unsigned char b = bits[static_cast<size_t>(y) * rowbytes + static_cast<size_t>(x >> 3)];
		return (b & (0x80 >> (x & 7))) ? 255 : 0;
	});
}

void CanvasDrawGrey(PageCanvas *pc, int64_t left, int64_t top, const unsigned char *grey,
	int32_t width, int32_t height, size_t rowbytes, InkColour c)
{
	Accumulate(pc, left, top, width, height, c, [=](int32_t x, int32_t y) -> unsigned {
		return grey[static_cast<size_t>(y) * rowbytes + static_cast<size_t>(x)];
	});
}

namespace {

template <typename Value>
void Downsample(int scale, int phasex, int phasey, int32_t width, int32_t height,
	CoverageImage *out, Value value)
{
	const int64_t k = scale;
	out->ci_width = width > 0 ? static_cast<int32_t>((phasex + width + k - 1) / k) : 0;
	out->ci_height = height > 0 ? static_cast<int32_t>((phasey + height + k - 1) / k) : 0;
	const size_t w = static_cast<size_t>(out->ci_width);
	std::vector<uint32_t> sum(w * static_cast<size_t>(out->ci_height), 0);
	for (int32_t y = 0; y < height; y++) {
		uint32_t *cell = &sum[static_cast<size_t>((phasey + y) / k) * w];
		int64_t sub = phasex;
		for (int32_t x = 0; x < width; x++) {
			*cell += value(x, y);
			if (++sub == k) {
				sub = 0;
				cell++;
			}
		}
	}
	const uint32_t full = static_cast<uint32_t>(k * k);
	out->ci_cov.resize(sum.size());
	for (size_t i = 0; i < sum.size(); i++)
		out->ci_cov[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (sum[i] + full / 2) / full));
}

} // namespace

void DownsampleBits(int scale, int phasex, int phasey, const unsigned char *bits, int32_t width,
	int32_t height, size_t rowbytes, CoverageImage *out)
{
	Downsample(scale, phasex, phasey, width, height, out, [=](int32_t x, int32_t y) -> unsigned {
		unsigned char b = bits[static_cast<size_t>(y) * rowbytes + static_cast<size_t>(x >> 3)];
		return (b & (0x80 >> (x & 7))) ? 255 : 0;
	});
}

void DownsampleGrey(int scale, int phasex, int phasey, const unsigned char *grey, int32_t width,
	int32_t height, size_t rowbytes, CoverageImage *out)
{
	Downsample(scale, phasex, phasey, width, height, out, [=](int32_t x, int32_t y) -> unsigned {
		return grey[static_cast<size_t>(y) * rowbytes + static_cast<size_t>(x)];
	});
}

void CanvasDrawCoverage(PageCanvas *pc, int64_t x, int64_t y, const CoverageImage *ci, InkColour c)
{
	// A coverage image is in pixels: drawn as a grey raster on a canvas of one subpixel a pixel.
	int scale = pc->pc_scale;
	pc->pc_scale = 1;
	CanvasDrawGrey(pc, x, y, ci->ci_cov.data(), ci->ci_width, ci->ci_height,
		static_cast<size_t>(ci->ci_width), c);
	pc->pc_scale = scale;
}

namespace {

// A pixel of an image on white paper as ink: coverage a and the ink's colour (not
// premultiplied).
inline unsigned InkOf(const uint8_t *p, InkColour *c)
{
	unsigned m = std::min({p[0], p[1], p[2]}), a = 255 - m;
	if (a != 0)
		*c = {static_cast<uint8_t>(std::min(255u, ((p[0] - m) * 255 + a / 2) / a)),
			static_cast<uint8_t>(std::min(255u, ((p[1] - m) * 255 + a / 2) / a)),
			static_cast<uint8_t>(std::min(255u, ((p[2] - m) * 255 + a / 2) / a))};
	return a;
}

} // namespace

void CanvasDrawImage(
	PageCanvas *pc, int64_t x, int64_t y, int32_t width, int32_t height, const uint8_t *rgb)
{
	int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
	int64_t x1 = std::min<int64_t>(x + width, pc->pc_width),
			y1 = std::min<int64_t>(y + height, pc->pc_height);
	if (x0 >= x1 || y0 >= y1)
		return;
	bool inked = false, coloured = false;
	for (int64_t yy = y0; yy < y1 && !coloured; yy++)
		for (int64_t xx = x0; xx < x1; xx++) {
			const uint8_t *p = rgb + ((yy - y) * width + (xx - x)) * 3;
			inked = inked || p[0] != 255 || p[1] != 255 || p[2] != 255;
			if (p[0] != p[1] || p[1] != p[2]) {
				coloured = true;
				break;
			}
		}
	if (!inked && !coloured)
		return;
	if (pc->pc_bilevel)
		CanvasToBytes(pc);
	if (coloured)
		NeedColour(pc, InkColour{255, 0, 0});
	int32_t ix0 = INT32_MAX, iy0 = INT32_MAX, ix1 = INT32_MIN, iy1 = INT32_MIN;
	const size_t w = static_cast<size_t>(pc->pc_width);
	for (int64_t yy = y0; yy < y1; yy++)
		for (int64_t xx = x0; xx < x1; xx++) {
			InkColour c = InkBlack;
			unsigned a = InkOf(rgb + ((yy - y) * width + (xx - x)) * 3, &c);
			if (a == 0)
				continue;
			Blend(pc, static_cast<size_t>(yy) * w + static_cast<size_t>(xx), a, c);
			ix0 = std::min(ix0, static_cast<int32_t>(xx));
			iy0 = std::min(iy0, static_cast<int32_t>(yy));
			ix1 = std::max(ix1, static_cast<int32_t>(xx + 1));
			iy1 = std::max(iy1, static_cast<int32_t>(yy + 1));
		}
	if (ix0 < ix1)
		NoteInk(pc, ix0, iy0, ix1, iy1);
}

bool CanWritePng()
{
#ifdef DVIRENDER_PNG
	return true;
#else
	return false;
#endif
}

void ImageArea(const PageCanvas *pc, const ImageOptions *opt, int64_t *x0, int64_t *y0, int64_t *x1,
	int64_t *y1)
{
	if (!opt->io_tight) {
		*x0 = *y0 = 0;
		*x1 = pc->pc_width;
		*y1 = pc->pc_height;
		return;
	}
	int64_t ix0 = 0, iy0 = 0, ix1 = 1, iy1 = 1;
	if (CanvasHasInk(pc)) {
		ix0 = pc->pc_inkx0;
		iy0 = pc->pc_inky0;
		ix1 = pc->pc_inkx1;
		iy1 = pc->pc_inky1;
	}
	*x0 = ix0 - opt->io_margin;
	*y0 = iy0 - opt->io_margin;
	*x1 = ix1 + opt->io_margin;
	*y1 = iy1 + opt->io_margin;
}

namespace {

// One output row at a time, in the image's own layout: 1 (grey), 2 (grey, alpha), 3 (RGB) or
// 4 (RGBA) bytes a pixel, composed over the background or, with alpha, not premultiplied.
struct RowMaker {
	const PageCanvas *pc;
	const ImageOptions *opt;
	int64_t x0, x1;
	int channels;
	bool alpha;
	mutable std::vector<uint8_t> coverage = {}; // a row of a bilevel page as coverage
	unsigned char plain[256] = {};              // with Plain(): the grey of each coverage

	// To be called once the layout is set. (Compose's grey for black ink over a grey
	// background, in short.)
	void Prepare()
	{
		if (Plain())
			for (unsigned a = 0; a < 256; a++)
				plain[a] = static_cast<unsigned char>(Div255(opt->io_background.ic_r * (255 - a)));
	}

	// Grey ink on a grey background, opaque: one table lookup a pixel.
	bool Plain() const
	{
		const InkColour bg = opt->io_background;
		return channels == 1 && !alpha && !pc->pc_colour && bg.ic_r == bg.ic_g &&
			bg.ic_g == bg.ic_b;
	}

	// The coverage of row y of the page (which must lie on it).
	const uint8_t *CoverageRow(int64_t y) const
	{
		const size_t w = static_cast<size_t>(pc->pc_width);
		if (!pc->pc_bilevel)
			return &pc->pc_alpha[static_cast<size_t>(y) * w];
		coverage.resize(w);
		const uint8_t *bits = &pc->pc_bits[static_cast<size_t>(y) * pc->pc_rowbytes];
		for (size_t x = 0; x < w; x++)
			coverage[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
		return coverage.data();
	}

	// One pixel of ink coverage a and premultiplied colour r, g, b in the image's layout.
	unsigned char *Compose(unsigned a, unsigned r, unsigned g, unsigned b, unsigned char *out) const
	{
		const InkColour bg = opt->io_background;
		if (alpha) {
			// Not premultiplied: the colour of the ink itself.
			if (a != 0) {
				r = std::min(255u, (r * 255 + a / 2) / a);
				g = std::min(255u, (g * 255 + a / 2) / a);
				b = std::min(255u, (b * 255 + a / 2) / a);
			}
		} else {
			unsigned inv = 255 - a;
			r = std::min(255u, r + Div255(bg.ic_r * inv));
			g = std::min(255u, g + Div255(bg.ic_g * inv));
			b = std::min(255u, b + Div255(bg.ic_b * inv));
		}
		switch (channels) {
		case 1:
			*out++ = static_cast<unsigned char>((r * 299 + g * 587 + b * 114 + 500) / 1000);
			break;
		case 2:
			*out++ = static_cast<unsigned char>((r * 299 + g * 587 + b * 114 + 500) / 1000);
			*out++ = static_cast<unsigned char>(a);
			break;
		case 3:
			*out++ = static_cast<unsigned char>(r);
			*out++ = static_cast<unsigned char>(g);
			*out++ = static_cast<unsigned char>(b);
			break;
		default:
			*out++ = static_cast<unsigned char>(r);
			*out++ = static_cast<unsigned char>(g);
			*out++ = static_cast<unsigned char>(b);
			*out++ = static_cast<unsigned char>(a);
			break;
		}
		return out;
	}

	// The grey of black ink of coverage a over the background (an image of one channel).
	unsigned BlackGrey(unsigned a) const
	{
		unsigned char px[4];
		Compose(a, 0, 0, 0, px);
		return px[0];
	}

	void MakePlain(int64_t y, unsigned char *out) const
	{
		const unsigned char *table = plain;
		int64_t x = x0;
		if (y >= 0 && y < pc->pc_height) {
			const uint8_t *row = CoverageRow(y);
			for (; x < x1 && x < 0; x++)
				*out++ = table[0];
			int64_t end = std::min<int64_t>(x1, pc->pc_width);
			if (table[0] == 255 && table[255] == 0) {
				// White paper: the grey is 255 less the coverage (the table's own values), a
				// loop the compiler does many pixels at a time.
				for (; x < end; x++)
					*out++ = static_cast<unsigned char>(255 - row[x]);
			}
			for (; x < end; x++)
				*out++ = table[row[x]];
		}
		for (; x < x1; x++)
			*out++ = table[0];
	}

	void Make(int64_t y, unsigned char *out) const
	{
		if (Plain()) {
			MakePlain(y, out);
			return;
		}
		bool inside = y >= 0 && y < pc->pc_height;
		const uint8_t *row = inside ? CoverageRow(y) : nullptr;
		const size_t w = static_cast<size_t>(pc->pc_width);
		for (int64_t x = x0; x < x1; x++) {
			unsigned a = 0, r = 0, g = 0, b = 0;
			if (inside && x >= 0 && x < pc->pc_width) {
				a = row[x];
				if (pc->pc_colour) {
					size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
					r = pc->pc_rgb[i * 3];
					g = pc->pc_rgb[i * 3 + 1];
					b = pc->pc_rgb[i * 3 + 2];
				}
			}
			out = Compose(a, r, g, b, out);
		}
	}
};

// Eight pixels of row row of a bilevel page from column x on, as the bits of a byte; pixels
// off the page are blank.
unsigned EightBits(const uint8_t *row, int64_t width, int64_t x)
{
	if (x >= 0 && x + 8 <= width) {
		size_t i = static_cast<size_t>(x >> 3);
		unsigned shift = static_cast<unsigned>(x & 7);
		unsigned v = static_cast<unsigned>(row[i]) << shift;
		if (shift != 0)
			v |= row[i + 1] >> (8 - shift); // pixel x + 7 lies in byte i + 1
		return v & 0xff;
	}
	unsigned v = 0;
	for (int64_t i = 0; i < 8; i++) {
		int64_t p = x + i;
		if (p >= 0 && p < width && (row[p >> 3] & (0x80 >> (p & 7))))
			v |= 0x80u >> i;
	}
	return v;
}

// A bilevel page as PBM rows: a pixel is ink where black ink of its coverage (none or full)
// composes to a grey below half, as on any other page. Over a light background the rows are
// the plane's own; the whole page is then the plane as it stands.
bool WriteBitRows(FILE *fp, const RowMaker &rm, int64_t y0, int64_t y1)
{
	const PageCanvas *pc = rm.pc;
	const bool inked = rm.BlackGrey(255) < 128, paper = rm.BlackGrey(0) < 128;
	if (inked && !paper && rm.x0 == 0 && rm.x1 == pc->pc_width && y0 == 0 && y1 == pc->pc_height) {
		size_t n = pc->pc_rowbytes * static_cast<size_t>(pc->pc_height);
		return std::fwrite(pc->pc_bits.data(), 1, n, fp) == n;
	}
	const int64_t w = rm.x1 - rm.x0;
	std::vector<unsigned char> packed((static_cast<size_t>(w) + 7) / 8);
	// The bits past the image's width stay clear.
	const unsigned lastmask = (0xffu << ((8 - w % 8) % 8)) & 0xff;
	for (int64_t y = y0; y < y1; y++) {
		const bool onpage = y >= 0 && y < pc->pc_height;
		const uint8_t *row =
			onpage ? &pc->pc_bits[static_cast<size_t>(y) * pc->pc_rowbytes] : nullptr;
		for (size_t b = 0; b < packed.size(); b++) {
			unsigned v =
				onpage ? EightBits(row, pc->pc_width, rm.x0 + static_cast<int64_t>(b) * 8) : 0;
			unsigned out = (inked ? v : 0) | (paper ? ~v & 0xff : 0);
			packed[b] = static_cast<unsigned char>(b + 1 == packed.size() ? out & lastmask : out);
		}
		if (std::fwrite(packed.data(), 1, packed.size(), fp) != packed.size())
			return false;
	}
	return true;
}

// PBM and PGM: binary P4 (ink where the composed grey is below half) and P5.
bool WritePnm(FILE *fp, const RowMaker &rm, int64_t y0, int64_t y1, bool bitmap)
{
	int64_t w = rm.x1 - rm.x0;
	std::fprintf(fp, bitmap ? "P4\n%lld %lld\n" : "P5\n%lld %lld\n255\n", static_cast<long long>(w),
		static_cast<long long>(y1 - y0));
	if (bitmap && rm.pc->pc_bilevel)
		return WriteBitRows(fp, rm, y0, y1);
	std::vector<unsigned char> grey(static_cast<size_t>(w));
	std::vector<unsigned char> packed((static_cast<size_t>(w) + 7) / 8);
	if (bitmap && rm.Plain() && rm.x0 == 0 && rm.x1 == rm.pc->pc_width && y0 == 0 &&
		y1 == rm.pc->pc_height) {
		// The whole page in black and white, as most pages are: straight from the coverage,
		// eight pixels at a time, paper skipped by the word.
		bool ink[256];
		for (unsigned a = 0; a < 256; a++)
			ink[a] = rm.plain[a] < 128;
		const size_t pw = static_cast<size_t>(w);
		for (int64_t y = 0; y < y1; y++) {
			const uint8_t *row = &rm.pc->pc_alpha[static_cast<size_t>(y) * pw];
			for (size_t b = 0; b < packed.size(); b++) {
				size_t x = b * 8;
				uint64_t eight = 0;
				if (x + 8 <= pw)
					std::memcpy(&eight, row + x, 8);
				if (x + 8 <= pw && eight == 0 && !ink[0]) {
					packed[b] = 0;
					continue;
				}
				unsigned char bits = 0;
				for (size_t i = 0; i < 8 && x + i < pw; i++)
					if (ink[row[x + i]])
						bits |= static_cast<unsigned char>(0x80 >> i);
				packed[b] = bits;
			}
			if (std::fwrite(packed.data(), 1, packed.size(), fp) != packed.size())
				return false;
		}
		return true;
	}
	for (int64_t y = y0; y < y1; y++) {
		rm.Make(y, grey.data());
		if (!bitmap) {
			if (std::fwrite(grey.data(), 1, grey.size(), fp) != grey.size())
				return false;
			continue;
		}
		std::fill(packed.begin(), packed.end(), 0);
		for (size_t x = 0; x < grey.size(); x++)
			if (grey[x] < 128)
				packed[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
		if (std::fwrite(packed.data(), 1, packed.size(), fp) != packed.size())
			return false;
	}
	return true;
}

#ifdef DVIRENDER_PNG
void PngError(png_structp png, png_const_charp)
{
	std::longjmp(png_jmpbuf(png), 1);
}

void PngWarning(png_structp, png_const_charp) {}

#ifdef DVIRENDER_ISAL
// Pages are deflated by ISA-L at its level 0: four to five times as fast as zlib's quickest
// strategy on pages of text, and a little smaller; libpng writes the chunks around the data.
// Small images (formulas, say) stay with zlib, which takes little time over them and packs
// them a quarter tighter. (ISA-L's levels 1 and 2 pack pages a tenth tighter, but the bytes
// they make of the same rows are not always the same from one call to the next, and an image
// must come out the same every time.)
constexpr size_t PngIsalFrom = 256 * 1024; // the least bytes of rows deflated by ISA-L
constexpr size_t PngBatch = 64 * 1024;     // about the bytes of rows handed over at a time
constexpr size_t PngChunk = 256 * 1024;    // the most bytes of one IDAT chunk

// The compressor's state and buffers, made when a page needs them.
struct PngDeflate {
	std::unique_ptr<isal_zstream> zs;
	std::vector<uint8_t> in, out;
};

// Deflates the rows the stream holds into IDAT chunks; the last time, to the stream's end.
void DeflateIdat(png_structp png, PngDeflate *d, bool last)
{
	isal_zstream *zs = d->zs.get();
	zs->end_of_stream = last ? 1 : 0;
	do {
		zs->next_out = d->out.data();
		zs->avail_out = static_cast<uint32_t>(d->out.size());
		if (isal_deflate(zs) != COMP_OK) {
			errno = EIO;
			png_error(png, "deflate failed");
		}
		size_t n = d->out.size() - zs->avail_out;
		if (n > 0)
			png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), d->out.data(), n);
	} while (zs->avail_in > 0 || (last && zs->internal_state.state != ZSTATE_END));
}

// Each row behind its filter byte (none), a batch of rows at a time.
void WritePngData(png_structp png, const RowMaker &rm, int64_t y0, int64_t y1, PngDeflate *d)
{
	d->zs = std::make_unique<isal_zstream>();
	d->out.resize(PngChunk);
	isal_zstream *zs = d->zs.get();
	isal_deflate_init(zs);
	zs->level = 0;
	zs->gzip_flag = IGZIP_ZLIB;
	const size_t rowbytes =
		static_cast<size_t>(rm.x1 - rm.x0) * static_cast<size_t>(rm.channels) + 1;
	const size_t rows = std::max<size_t>(1, PngBatch / rowbytes);
	d->in.resize(rows * rowbytes);
	int64_t y = y0;
	do {
		size_t k = 0;
		for (; k < rows && y < y1; k++, y++) {
			uint8_t *p = &d->in[k * rowbytes];
			p[0] = PNG_FILTER_VALUE_NONE;
			rm.Make(y, p + 1);
		}
		zs->next_in = d->in.data();
		zs->avail_in = static_cast<uint32_t>(k * rowbytes);
		DeflateIdat(png, d, y >= y1);
	} while (y < y1);
}
#else
struct PngDeflate {};
#endif

// Only plain data lives across the setjmp: the buffers are the caller's.
bool WritePngRows(FILE *fp, const RowMaker &rm, int64_t y0, int64_t y1, int type,
	unsigned char *row, PngDeflate *deflate)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_init_io(png, fp);
	png_set_IHDR(png, info, static_cast<png_uint_32>(rm.x1 - rm.x0),
		static_cast<png_uint_32>(y1 - y0), 8, type, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (rm.opt->io_dpi > 0) {
		auto ppm = static_cast<png_uint_32>(std::lround(rm.opt->io_dpi / 0.0254));
		png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
	}
#ifdef DVIRENDER_ISAL
	if (static_cast<uint64_t>(rm.x1 - rm.x0) * static_cast<uint64_t>(rm.channels) *
			static_cast<uint64_t>(y1 - y0) >=
		PngIsalFrom) {
		png_write_info(png, info);
		WritePngData(png, rm, y0, y1, deflate);
		// libpng's own end insists on IDAT chunks that it wrote itself.
		png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
		png_destroy_write_struct(&png, &info);
		return true;
	}
#endif
	(void)deflate;
	// Pages are mostly paper: long runs of one byte, which zlib's run-length strategy packs
	// nearly as well as its best, in a fraction of the time (filters only slow it here).
	png_set_compression_level(png, 1);
	png_set_compression_strategy(png, Z_RLE);
	png_set_filter(png, 0, PNG_FILTER_NONE);
	png_write_info(png, info);
	for (int64_t y = y0; y < y1; y++) {
		rm.Make(y, row);
		png_write_row(png, row);
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

void PngAppend(png_structp png, png_bytep data, png_size_t n)
{
	static_cast<std::string *>(png_get_io_ptr(png))
		->append(reinterpret_cast<const char *>(data), n);
}

void PngFlush(png_structp) {}

// Only plain data lives across the setjmp.
bool EncodeRgba(const unsigned char *rgba, int32_t width, int32_t height, std::string *out)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_set_write_fn(png, out, PngAppend, PngFlush);
	png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
		PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int32_t y = 0; y < height; y++)
		png_write_row(png, rgba + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}
#endif

mode_t FileMode()
{
	static mode_t mode = [] {
		mode_t mask = umask(0);
		umask(mask);
		return static_cast<mode_t>(0666 & ~mask);
	}();
	return mode;
}

} // namespace

int EncodeImagePng(const uint8_t *rgb, int32_t width, int32_t height, std::string *png)
{
#ifdef DVIRENDER_PNG
	try {
		std::vector<unsigned char> rgba(
			static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
		for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); i++) {
			InkColour c = InkBlack;
			unsigned a = InkOf(rgb + i * 3, &c);
			rgba[i * 4] = c.ic_r;
			rgba[i * 4 + 1] = c.ic_g;
			rgba[i * 4 + 2] = c.ic_b;
			rgba[i * 4 + 3] = static_cast<unsigned char>(a);
		}
		png->clear();
		return EncodeRgba(rgba.data(), width, height, png) ? 0 : -1;
	} catch (const std::bad_alloc &) {
		return -1;
	}
#else
	(void)rgb, (void)width, (void)height, (void)png;
	return -1;
#endif
}

int WriteCanvasStream(const PageCanvas *pc, const ImageOptions *opt, FILE *fp)
{
	int64_t x0, y0, x1, y1;
	ImageArea(pc, opt, &x0, &y0, &x1, &y1);
	RowMaker rm{pc, opt, x0, x1, 1, false};
	if (opt->io_format == IMG_PNG) {
#ifdef DVIRENDER_PNG
		rm.alpha = opt->io_transparent;
		rm.channels = (pc->pc_colour ||
						  !(opt->io_background.ic_r == opt->io_background.ic_g &&
							  opt->io_background.ic_g == opt->io_background.ic_b))
			? 3
			: 1;
		if (rm.alpha)
			rm.channels = pc->pc_colour ? 4 : 2;
		rm.Prepare();
		static const int Types[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
			PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
		std::vector<unsigned char> row(
			static_cast<size_t>(rm.x1 - rm.x0) * static_cast<size_t>(rm.channels));
		PngDeflate deflate;
		return WritePngRows(fp, rm, y0, y1, Types[rm.channels], row.data(), &deflate) ? 0 : -1;
#else
		errno = ENOSYS;
		return -1;
#endif
	}
	rm.Prepare();
	return WritePnm(fp, rm, y0, y1, opt->io_format == IMG_PBM) ? 0 : -1;
}

int WriteImageFile(
	const std::string &path, int (*write)(FILE *fp, const void *what), const void *what)
{
	// The temporary file: in the same directory, so that the rename cannot cross file systems.
	size_t slash = path.rfind('/');
	std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
	std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
	std::string temp = dir + "." + base + ".XXXXXX";
	// Held until renamed: a signal or a fatal report while it is written removes it.
	int fd = CreateHeldTemp(&temp);
	if (fd < 0)
		return -1;
	FILE *fp = fdopen(fd, "wb");
	if (fp == nullptr) {
		int e = errno;
		close(fd);
		RemoveHeldTemp(temp);
		errno = e;
		return -1;
	}
	fchmod(fd, FileMode());
	errno = 0;
	bool ok = write(fp, what) == 0;
	ok = ok && std::fflush(fp) == 0 && !std::ferror(fp);
	int e = errno;
	if (std::fclose(fp) != 0 && ok) {
		ok = false;
		e = errno;
	}
	if (!ok) {
		RemoveHeldTemp(temp);
		errno = e != 0 ? e : EIO;
		return -1;
	}
	if (RenameHeldTemp(temp, path) != 0)
		return -1;
	return 0;
}

int WriteCanvasImage(const PageCanvas *pc, const ImageOptions *opt, const std::string &path)
{
	if (opt->io_format == IMG_PNG && !CanWritePng()) {
		errno = ENOSYS;
		return -1;
	}
	struct Job {
		const PageCanvas *pc;
		const ImageOptions *opt;
	} job = {pc, opt};
	return WriteImageFile(
		path,
		[](FILE *fp, const void *what) {
			const Job *j = static_cast<const Job *>(what);
			return WriteCanvasStream(j->pc, j->opt, fp);
		},
		&job);
}
