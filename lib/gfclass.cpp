// GF opcode tables and character drawing: a character's runs are painted into the shared work
// raster a byte at a time, then trimmed to the black pixels (or handed over when already tight).
#include "dvisupport/gfclass.h"

#include <cstdlib>
#include <cstring>

#include "dvisupport/error.h"
#include "dvisupport/span.h"

// Rows of 16 bytes. 0..63 paint_0..63, 64 paint1..3, 67 boc, 68 boc1, 69 eoc, 70 skip0,
// 71 skip1..3, 74..238 new_row_0..164, 239 xxx1..4, 243 yyy, 244 no_op, 245 char_loc,
// 246 char_loc0, 247 pre, 248 post, 249 post_post, 250..255 undefined.
const unsigned char GF_TypeTable[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             //   0.. 15
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             //  16.. 31
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             //  32.. 47
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             //  48.. 63
	1, 1, 1, 2, 3, 4, 5, 6, 6, 6, 7, 7, 7, 7, 7, 7,             //  64.. 79
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             //  80.. 95
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             //  96..111
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 112..127
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 128..143
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 144..159
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 160..175
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 176..191
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 192..207
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,             // 208..223
	7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8,             // 224..239
	8, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16, 16, // 240..255
};

const unsigned char GF_OpLenTable[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //   0.. 15
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  16.. 31
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  32.. 47
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  48.. 63
	1, 2, 3, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, //  64.. 79
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  80.. 95
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //  96..111
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 112..127
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 128..143
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 144..159
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 160..175
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 176..191
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 192..207
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 208..223
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, // 224..239
	2, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 240..255
};

thread_local GfDrawState GfDraw;

namespace {

// A[j]: the j leftmost bits; B[j]: the bits from position j (from the left) to the end.
constexpr unsigned char A[8] = {0, 128, 192, 224, 240, 248, 252, 254};
constexpr unsigned char B[8] = {255, 127, 63, 31, 15, 7, 3, 1};

[[noreturn]] void BadChar(const char *path)
{
	FatalError(0, "bad GF file \"%s\"", path);
}

[[noreturn]] void DataEnds(const char *path)
{
	ReportError(0, 0, "GF character data ends inside a command");
	BadChar(path);
}

// Set columns c0 .. c1 - 1 (c0 < c1, relative to the row's first column) of one row: partial
// bytes through the masks, the middle with whole bytes.
void FillRun(unsigned char *row, int64_t c0, int64_t c1)
{
	unsigned char *p = row + c0 / 8;
	int b = static_cast<int>(c0 % 8);
	int64_t d = c1 - c0;
	if (d < 8 - b) {
		*p |= static_cast<unsigned char>(A[d] >> b);
		return;
	}
	*p++ |= B[b];
	int64_t whole = (d - (8 - b)) / 8;
	std::memset(p, 255, static_cast<size_t>(whole));
	p += whole;
	int r = static_cast<int>((b + d) % 8);
	if (r != 0) // r == 0 would OR nothing, possibly one byte past the last row
		*p |= A[r];
}

} // namespace

char *copyit()
{
	GfDrawState &s = GfDraw;
	int64_t newoff = (int64_t(s.ds_right) - s.ds_left + 8) / 8;
	int64_t rows = int64_t(s.ds_top) - s.ds_bottom + 1;
	unsigned char *dst =
		static_cast<unsigned char *>(std::malloc(static_cast<size_t>(newoff * rows)));
	if (dst == nullptr)
		return nullptr;
	int64_t oldoff = (int64_t(s.ds_maxm) - s.ds_minm + 8) / 8;
	if (oldoff < newoff)
		Panic("copyit: ink %ld bytes wide in a work raster of %ld", static_cast<long>(newoff),
			static_cast<long>(oldoff));
	int64_t skipcols = int64_t(s.ds_left) - s.ds_minm;
	const unsigned char *src = reinterpret_cast<unsigned char *>(s.ds_buildraster) +
		(int64_t(s.ds_maxn) - s.ds_top) * oldoff + skipcols / 8;
	int shift = static_cast<int>(skipcols % 8);
	// Source bytes of the row from src on; the one after the last counts as 0.
	int64_t avail = oldoff - skipcols / 8;

	if (shift == 0 && oldoff == newoff) {
		std::memcpy(dst, src, static_cast<size_t>(newoff * rows));
	} else {
		unsigned char *d = dst;
		for (int64_t r = 0; r < rows; r++, src += oldoff, d += newoff) {
			if (shift == 0) {
				std::memcpy(d, src, static_cast<size_t>(newoff));
				continue;
			}
			for (int64_t j = 0; j < newoff; j++) {
				unsigned next = j + 1 < avail ? src[j + 1] : 0;
				d[j] = static_cast<unsigned char>(src[j] << shift | next >> (8 - shift));
			}
		}
	}
	return reinterpret_cast<char *>(dst);
}

int16_t drawchar(const unsigned char *pos, const unsigned char *end, bool boc1, int32_t fminm,
	int32_t fmaxm, int32_t fminn, int32_t fmaxn, const char *path, char **raster)
{
	GfDrawState &s = GfDraw;
	*raster = nullptr;

	// The character's own box.
	ByteSpan in = MakeSpan(pos, size_t(end - pos));
	int32_t min_m, max_m, min_n, max_n;
	if (boc1) {
		// del_m[1] max_m[1] del_n[1] max_n[1]
		uint8_t b[4];
		for (uint8_t &v : b)
			if (!SpanU8(&in, &v))
				DataEnds(path);
		max_m = b[1];
		min_m = max_m - b[0];
		max_n = b[3];
		min_n = max_n - b[2];
	} else {
		// min_m[4] max_m[4] min_n[4] max_n[4]
		if (!SpanS32(&in, &min_m) || !SpanS32(&in, &max_m) || !SpanS32(&in, &min_n) ||
			!SpanS32(&in, &max_n))
			DataEnds(path);
	}

	// Clamp to the font's bounds; a box inside them is left as it is.
	s.ds_minm = min_m > fminm ? min_m : fminm;
	s.ds_maxm = max_m < fmaxm ? max_m : fmaxm;
	s.ds_minn = min_n > fminn ? min_n : fminn;
	s.ds_maxn = max_n < fmaxn ? max_n : fmaxn;
	if (s.ds_minm > s.ds_maxm || s.ds_minn > s.ds_maxn)
		return DC_BLANK;

	// The work raster: columns box minm .. box maxm, rows box maxn down to box minn. The
	// products fit in 64 bits (each factor is below 2^33).
	int64_t oldoff = (int64_t(s.ds_maxm) - s.ds_minm + 8) / 8;
	int64_t rows = int64_t(s.ds_maxn) - s.ds_minn + 1;
	if (rows > int64_t(GF_MAX_WORK_RASTER) / oldoff) {
		ReportError(0, 0, "GF character box of %ld by %ld pixels is too large",
			static_cast<long>(int64_t(s.ds_maxm) - s.ds_minm), static_cast<long>(rows));
		BadChar(path);
	}
	size_t size = static_cast<size_t>(oldoff * rows);
	if (size > s.ds_capacity) {
		std::free(s.ds_buildraster);
		s.ds_buildraster = static_cast<char *>(std::malloc(size));
		if (s.ds_buildraster == nullptr) {
			s.ds_capacity = 0;
			return DC_FAILED;
		}
		s.ds_capacity = size;
	}
	std::memset(s.ds_buildraster, 0, size);
	bool spare = s.ds_capacity > size; // storage left from a larger character

	s.ds_left = s.ds_maxm + 1;
	s.ds_right = s.ds_minm - 1;
	s.ds_top = s.ds_minn - 1;
	s.ds_bottom = s.ds_maxn + 1;

	// Registers in the character's own coordinates, 64 bits wide so that no run of counts can
	// wrap them. Ink is kept only inside the clamped box: columns box minm .. box maxm - 1 (m is
	// at most max_m after a run, so column max_m stays white) and rows box minn .. box maxn.
	unsigned char *base = reinterpret_cast<unsigned char *>(s.ds_buildraster);
	int64_t m = min_m, n = max_n;
	bool black = false, inked = false;
	unsigned char *row = nullptr; // row n of the work raster, or null when n is outside it
	auto seekrow = [&]() {
		row = (n <= s.ds_maxn && n >= s.ds_minn) ? base + (s.ds_maxn - n) * oldoff : nullptr;
	};
	auto closerow = [&]() {
		if (inked) {
			if (n > s.ds_top)
				s.ds_top = static_cast<int32_t>(n);
			if (n < s.ds_bottom)
				s.ds_bottom = static_cast<int32_t>(n);
			inked = false;
		}
	};
	seekrow();
	if (min_m == s.ds_minm && max_n == s.ds_maxn && row != base)
		Panic("drawchar: row %ld is not the top row of the work raster", static_cast<long>(n));

	for (;;) {
		uint8_t op;
		if (!SpanU8(&in, &op))
			DataEnds(path);
		uint32_t d = op;
		GfOpClass cls = GT_PAINT0;
		if (op >= 64) {
			int len = GF_OpLen(op);
			if (len > 4)
				Panic("gffont drawchar GF_OpLen(%d) = %d", op, len);
			if (!SpanUnsigned(&in, len, &d))
				DataEnds(path);
			cls = GF_TYPE(op);
			if (cls > GT_UNDEF)
				Panic("gffont drawchar GF_TYPE(%d) = %d", op, static_cast<int>(cls));
		}
		switch (cls) {
		case GT_PAINT0:
		case GT_PAINT:
			if (black && d > 0 && row != nullptr) {
				int64_t lo = m > s.ds_minm ? m : s.ds_minm;
				int64_t hi = m + d < s.ds_maxm ? m + d : s.ds_maxm;
				if (lo < hi) {
					inked = true;
					if (lo < s.ds_left)
						s.ds_left = static_cast<int32_t>(lo);
					if (hi > s.ds_right)
						s.ds_right = static_cast<int32_t>(hi);
					FillRun(row, lo - s.ds_minm, hi - s.ds_minm);
				}
			}
			m += d;
			black = !black;
			break;
		case GT_SKIP0:
		case GT_SKIP:
			closerow();
			n -= cls == GT_SKIP0 ? 1 : int64_t(d) + 1;
			m = min_m;
			black = false;
			seekrow();
			break;
		case GT_NEW_ROW:
			closerow();
			n -= 1;
			m = int64_t(min_m) + (op - GF_NEW_ROW_0);
			black = true;
			seekrow();
			break;
		case GT_XXX:
			if (!SpanSkip(&in, d))
				DataEnds(path);
			break;
		case GT_YYY:
		case GT_NO_OP:
			break;
		case GT_EOC:
			closerow();
			goto finished;
		default:
			// The byte 248 after the character data stops a character that lacks its eoc.
			ReportError(0, 0, "unexpected GF opcode %d", op);
			BadChar(path);
		}
	}

finished:
	if (s.ds_left > s.ds_right)
		return DC_BLANK;
	if (s.ds_top < s.ds_bottom)
		Panic("gffont min>max: n but not m");
	int64_t newoff = (int64_t(s.ds_right) - s.ds_left + 8) / 8;
	if (!spare && s.ds_top == s.ds_maxn && s.ds_bottom == s.ds_minn && s.ds_left == s.ds_minm &&
		newoff == oldoff) {
		// The drawing already is the tight raster: hand it over and start afresh next time.
		*raster = s.ds_buildraster;
		s.ds_buildraster = nullptr;
		s.ds_capacity = 0;
		return DC_RASTER;
	}
	*raster = copyit();
	return *raster != nullptr ? DC_RASTER : DC_FAILED;
}
