// A GF file writer for tests: every command, with the offsets that back pointers and locators
// need, plus an encoder that turns a bitmap into paint/skip/new_row commands. Nothing else on
// the system writes GF, so the reader's tests build their fonts with this:
//
//     GfWriter w;
//     w.pre();
//     w.boc(65, 0, 8, 0, 2).paint(0).paint(3).eoc();          // or w.glyph(65, bitmap, ...)
//     w.post(0, 8, 0, 2).char_loc(65, 8 << 16, 0, 1 << 20).post_post();
//
// Operands can be forced to a width, pointers to wrong values, to build damaged files.
#ifndef DVITEST_GFWRITER_H
#define DVITEST_GFWRITER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace dvitest {

// Rows top to bottom, '#' black, anything else white; all rows of one length.
using Bitmap = std::vector<std::string>;

class GfWriter : public ByteWriter {
	public:
	std::array<int32_t, 256> lastBoc; // offset of the last boc per code mod 256, -1 if none
	int32_t postOffset = -1;

	GfWriter() { lastBoc.fill(-1); }

	// pre i[1] k[1] x[k]
	GfWriter &pre(std::string_view comment = "gfwriter", int id = 131);
	// boc c[4] p[4] min_m[4] max_m[4] min_n[4] max_n[4]; p defaults to the chain of c mod 256.
	GfWriter &boc(int32_t c, int32_t minm, int32_t maxm, int32_t minn, int32_t maxn,
		std::optional<int32_t> p = {});
	// boc1 c[1] del_m[1] max_m[1] del_n[1] max_n[1]
	GfWriter &boc1(int c, int delm, int maxm, int deln, int maxn);
	// paint_d for d < 64 unless a width 1..3 is given (paint1..paint3).
	GfWriter &paint(uint32_t d, int width = 0);
	// skip0 for d == 0 unless a width is given, else skip1..skip3.
	GfWriter &skip(uint32_t d, int width = 0);
	GfWriter &new_row(int k)
	{
		u8(74 + static_cast<uint32_t>(k));
		return *this;
	}
	GfWriter &eoc()
	{
		u8(69);
		return *this;
	}
	GfWriter &op(int opcode)
	{
		u8(static_cast<uint32_t>(opcode));
		return *this;
	} // any byte
	GfWriter &no_op()
	{
		u8(244);
		return *this;
	}
	// xxx1..4 k x[k] (width 0: shortest)
	GfWriter &xxx(std::string_view text, int width = 0);
	GfWriter &yyy(int32_t v)
	{
		u8(243);
		s32(v);
		return *this;
	}

	// The commands of one character: rows[r] is row n = maxn - r, column j is m = minm + j.
	// The box is bitmap-sized unless widened by the margins (white space around the ink).
	// Uses new_row_k where it fits, skips for white rows, paint widths as needed.
	GfWriter &glyph(int32_t c, const Bitmap &rows, int32_t minm, int32_t maxn, int marginLeft = 0,
		int marginRight = 0, int marginTop = 0, int marginBottom = 0, bool useBoc1 = false,
		bool withEoc = true);
	// Only the paint/skip/new_row commands for rows drawn from box (minm, maxn), no boc or eoc.
	GfWriter &drawing(
		const Bitmap &rows, int32_t rowsTopN, int32_t colsLeftM, int32_t minm, int32_t maxn);

	// post p[4] ds[4] cs[4] hppp[4] vppp[4] min_m[4] max_m[4] min_n[4] max_n[4]; p defaults to
	// the current offset. Records postOffset.
	GfWriter &post(int32_t minm, int32_t maxm, int32_t minn, int32_t maxn, int32_t ds = 10 << 20,
		uint32_t cs = 0, int32_t hppp = 0x426AE, int32_t vppp = 0x426AE,
		std::optional<int32_t> p = {});
	// char_loc c[1] dx[4] dy[4] w[4] p[4]; p defaults to lastBoc[c].
	GfWriter &char_loc(int c, int32_t dx, int32_t dy, int32_t w, std::optional<int32_t> p = {});
	// char_loc0 c[1] dm[1] w[4] p[4]
	GfWriter &char_loc0(int c, int dm, int32_t w, std::optional<int32_t> p = {});
	// post_post q[4] i[1] 223 x fill; q defaults to postOffset.
	GfWriter &post_post(std::optional<int32_t> q = {}, int id = 131, int fill = 4);
};

// A glyph as an independent decoder reported it (the dumps under tests/data/gf/).
struct DumpGlyph {
	int code = 0, w = 0, h = 0, xorigin = 0, yorigin = 0;
	int32_t tfm = 0;        // fix_word
	int32_t dx = 0, dy = 0; // pixels * 2^16
	Bitmap rows;
};

// "char CODE w=W h=H xorigin=X yorigin=Y ..." blocks followed by H rows; '#' lines are comments.
std::vector<DumpGlyph> ReadGlyphDump(const std::string &path);

// Escapements and exact widths from a packet table ("offset code form ... tfm dx dy w h hoff
// voff" lines): fills tfm, dx, dy of the glyphs with matching codes.
void ReadPacketMetrics(const std::string &path, std::vector<DumpGlyph> &glyphs);

// Decoded glyphs as one GF font, in a mix of forms: most characters with their own boxes, every
// third with white margins around the ink (for a reader to trim), those whose box fits in bytes
// often as boc1, some after a special; locators as char_loc0 where the escapement is a whole
// number of pixels below 128, else char_loc. Font bounds: the union of the boxes.
std::string EncodeGlyphsAsGf(const std::vector<DumpGlyph> &glyphs, const std::string &comment);

// The ink's bounding box of a bitmap: first/last black column and row; false when blank.
bool InkBounds(const Bitmap &rows, int *x0, int *x1, int *y0, int *y1);

} // namespace dvitest

#endif
