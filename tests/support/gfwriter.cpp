/*
 * Builds GF files command by command, and turns bitmaps and glyph dumps into such commands. The
 * command methods append to the buffer inherited from ByteWriter and return the writer, so calls
 * chain. boc and boc1 note their offset in lastBoc for the locators, and post notes its own in
 * postOffset for post_post, so each must run before its readers. EncodeGlyphsAsGf keeps that
 * order: glyphs through glyph and drawing, then post, locators and post_post.
 */
#include "gfwriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dvitest {

GfWriter &GfWriter::pre(std::string_view comment, int id)
{
	u8(247);
	u8(static_cast<uint32_t>(id));
	u8(static_cast<uint32_t>(comment.size()));
	raw(comment);
	return *this;
}

GfWriter &GfWriter::boc(
	int32_t c, int32_t minm, int32_t maxm, int32_t minn, int32_t maxn, std::optional<int32_t> p)
{
	// Taken before the opcode goes out, so pointers name the boc byte itself. lastBoc changes only
	// after p is written: code 321 after code 65 shares entry 65 and points back to it.
	int32_t here = offset();
	u8(67);
	s32(c);
	s32(p ? *p : lastBoc[static_cast<uint32_t>(c) & 255]);
	s32(minm);
	s32(maxm);
	s32(minn);
	s32(maxn);
	lastBoc[static_cast<uint32_t>(c) & 255] = here;
	return *this;
}

GfWriter &GfWriter::boc1(int c, int delm, int maxm, int deln, int maxn)
{
	lastBoc[static_cast<uint32_t>(c) & 255] = offset();
	u8(68);
	u8(static_cast<uint32_t>(c));
	u8(static_cast<uint32_t>(delm));
	u8(static_cast<uint32_t>(maxm));
	u8(static_cast<uint32_t>(deln));
	u8(static_cast<uint32_t>(maxn));
	return *this;
}

GfWriter &GfWriter::paint(uint32_t d, int width)
{
	if (width == 0 && d < 64)
		return static_cast<GfWriter &>(u8(d));
	if (width == 0)
		width = UnsignedWidth(d);
	// Widths 1 to 3 give opcodes 64 to 66: paint(5, 1) writes 64 5, paint(5) just 5. Width 4 would
	// land on 67, which is boc.
	u8(63 + static_cast<uint32_t>(width));
	be(d, width);
	return *this;
}

GfWriter &GfWriter::skip(uint32_t d, int width)
{
	if (width == 0 && d == 0)
		return static_cast<GfWriter &>(u8(70));
	if (width == 0)
		width = UnsignedWidth(d);
	u8(70 + static_cast<uint32_t>(width));
	be(d, width);
	return *this;
}

GfWriter &GfWriter::xxx(std::string_view text, int width)
{
	if (width == 0)
		width = UnsignedWidth(static_cast<uint32_t>(text.size()));
	u8(238 + static_cast<uint32_t>(width));
	be(static_cast<uint32_t>(text.size()), width);
	raw(text);
	return *this;
}

GfWriter &GfWriter::drawing(
	const Bitmap &rows, int32_t rowsTopN, int32_t colsLeftM, int32_t minm, int32_t maxn)
{
	// Registers as a reader keeps them: start at (minm, maxn), white.
	int64_t n = maxn;
	bool started = false;
	for (size_t r = 0; r < rows.size(); r++) {
		const std::string &row = rows[r];
		int64_t rn = int64_t(rowsTopN) - static_cast<int64_t>(r);
		std::vector<std::pair<int64_t, int64_t>> runs; // [start, end) in m
		for (size_t j = 0; j < row.size();) {
			if (row[j] != '#') {
				j++;
				continue;
			}
			size_t k = j;
			while (k < row.size() && row[k] == '#')
				k++;
			runs.push_back({colsLeftM + int64_t(j), colsLeftM + int64_t(k)});
			j = k;
		}
		if (runs.empty())
			continue;
		int64_t m;
		size_t first = 0;
		if (!started && rn == n) {
			m = minm; // already on this row, white
		} else if (started && rn == n - 1 && runs[0].first - minm >= 0 &&
			runs[0].first - minm <= 164) {
			// new_row_k goes down one row and starts black at minm + k, so the opcode holds the
			// white gap and the first run is painted at once. Wider gaps take skip(0) and a white
			// paint.
			new_row(static_cast<int>(runs[0].first - minm));
			paint(static_cast<uint32_t>(runs[0].second - runs[0].first));
			m = runs[0].second;
			first = 1;
		} else {
			// skip(d) goes down d + 1 rows to minm, in white: from row 20 to row 17 is skip(2).
			// The rows must not start above maxn, or the difference goes negative and wraps.
			skip(static_cast<uint32_t>(n - rn - 1));
			m = minm;
		}
		started = true;
		n = rn;
		for (size_t i = first; i < runs.size(); i++) {
			// Paints alternate white and black, so a run that starts at m still needs paint(0) to
			// switch colour. With minm 0, runs [0,2) and [5,6) give 0 2 3 1.
			paint(static_cast<uint32_t>(runs[i].first - m));
			paint(static_cast<uint32_t>(runs[i].second - runs[i].first));
			m = runs[i].second;
		}
	}
	return *this;
}

GfWriter &GfWriter::glyph(int32_t c, const Bitmap &rows, int32_t minm, int32_t maxn, int marginLeft,
	int marginRight, int marginTop, int marginBottom, bool useBoc1, bool withEoc)
{
	int32_t w = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
	int32_t h = static_cast<int32_t>(rows.size());
	int32_t bminm = minm - marginLeft, bmaxm = minm + w + marginRight;
	int32_t bmaxn = maxn + marginTop, bminn = maxn - h + 1 - marginBottom;
	if (useBoc1) {
		if (bminm < 0 || bmaxm > 255 || bminn < 0 || bmaxn > 255)
			throw std::runtime_error("boc1 box out of range");
		boc1(c, bmaxm - bminm, bmaxm, bmaxn - bminn, bmaxn);
	} else {
		boc(c, bminm, bmaxm, bminn, bmaxn);
	}
	// Drawing starts from the box corner, not the rows' corner, so margins come out as skips and
	// white paint: with a top margin of 3, an inked top row begins with skip(2).
	drawing(rows, maxn, minm, bminm, bmaxn);
	if (withEoc)
		eoc();
	return *this;
}

GfWriter &GfWriter::post(int32_t minm, int32_t maxm, int32_t minn, int32_t maxn, int32_t ds,
	uint32_t cs, int32_t hppp, int32_t vppp, std::optional<int32_t> p)
{
	postOffset = offset();
	u8(248);
	s32(p ? *p : postOffset);
	s32(ds);
	u32(cs);
	s32(hppp);
	s32(vppp);
	s32(minm);
	s32(maxm);
	s32(minn);
	s32(maxn);
	return *this;
}

GfWriter &GfWriter::char_loc(int c, int32_t dx, int32_t dy, int32_t w, std::optional<int32_t> p)
{
	u8(245);
	u8(static_cast<uint32_t>(c));
	s32(dx);
	s32(dy);
	s32(w);
	// Read at call time, so locators belong after the last boc. Codes sharing an entry get its
	// latest boc, or -1 if there was none.
	s32(p ? *p : lastBoc[static_cast<uint32_t>(c) & 255]);
	return *this;
}

GfWriter &GfWriter::char_loc0(int c, int dm, int32_t w, std::optional<int32_t> p)
{
	u8(246);
	u8(static_cast<uint32_t>(c));
	u8(static_cast<uint32_t>(dm));
	s32(w);
	s32(p ? *p : lastBoc[static_cast<uint32_t>(c) & 255]);
	return *this;
}

GfWriter &GfWriter::post_post(std::optional<int32_t> q, int id, int fill)
{
	u8(249);
	s32(q ? *q : postOffset);
	u8(static_cast<uint32_t>(id));
	ByteWriter::fill(223, static_cast<size_t>(fill));
	return *this;
}

std::vector<DumpGlyph> ReadGlyphDump(const std::string &path)
{
	std::ifstream in(path);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::vector<DumpGlyph> out;
	std::string line;
	while (std::getline(in, line)) {
		// Bitmap rows, which may begin with '#', are consumed by the loop below and do not reach
		// this test.
		if (line.rfind("char ", 0) != 0)
			continue;
		DumpGlyph g;
		if (std::sscanf(line.c_str(), "char %d w=%d h=%d xorigin=%d yorigin=%d", &g.code, &g.w,
				&g.h, &g.xorigin, &g.yorigin) != 5)
			throw std::runtime_error("bad glyph line in " + path + ": " + line);
		for (int r = 0; r < g.h; r++) {
			if (!std::getline(in, line) || static_cast<int>(line.size()) != g.w)
				throw std::runtime_error("bad bitmap row in " + path);
			g.rows.push_back(line);
		}
		out.push_back(std::move(g));
	}
	return out;
}

void ReadPacketMetrics(const std::string &path, std::vector<DumpGlyph> &glyphs)
{
	std::ifstream in(path);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream ls(line);
		long off;
		int code;
		std::string form, flag;
		int dynf, bf;
		long pl;
		std::string tfm;
		long dx, dy;
		if (!(ls >> off >> code >> form >> flag >> dynf >> bf >> pl >> tfm >> dx >> dy))
			continue;
		for (auto &g : glyphs)
			if (g.code == code) {
				g.tfm = static_cast<int32_t>(std::strtol(tfm.c_str(), nullptr, 16));
				g.dx = static_cast<int32_t>(dx);
				g.dy = static_cast<int32_t>(dy);
			}
	}
}

std::string EncodeGlyphsAsGf(const std::vector<DumpGlyph> &glyphs, const std::string &comment)
{
	GfWriter w;
	w.pre(comment);
	int32_t fminm = 0, fmaxm = 0, fminn = 0, fmaxn = 0;
	int i = 0;
	for (const DumpGlyph &g : glyphs) {
		int ml = 0, mr = 0, mt = 0, mb = 0;
		// Margins vary with the index: i = 1 gives left 2, right 3, top 3, bottom 1, and i = 4
		// gives 5, 6, 3, 0.
		if (i % 3 == 1) {
			ml = 1 + i % 5;
			mr = 2 + i % 7;
			mt = 3;
			mb = i % 4;
		}
		// Column x of the dump is m = x - xorigin, row y is n = yorigin - y.
		int32_t minm = -g.xorigin, maxn = g.yorigin;
		int32_t bminm = minm - ml, bmaxm = minm + g.w + mr;
		int32_t bmaxn = maxn + mt, bminn = maxn - g.h + 1 - mb;
		// Must agree with the box that glyph computes, since glyph throws when a boc1 box does not
		// fit.
		bool b1 = bminm >= 0 && bmaxm <= 255 && bminn >= 0 && bmaxn <= 255 && i % 2 == 0;
		if (i % 5 == 2)
			w.xxx("a special before the boc");
		w.glyph(g.code, g.rows, minm, maxn, ml, mr, mt, mb, b1);
		// The first box seeds the bounds, so the initial zeros do not stretch the union.
		if (i == 0 || bminm < fminm)
			fminm = bminm;
		if (i == 0 || bmaxm > fmaxm)
			fmaxm = bmaxm;
		if (i == 0 || bminn < fminn)
			fminn = bminn;
		if (i == 0 || bmaxn > fmaxn)
			fmaxn = bmaxn;
		i++;
	}
	w.post(fminm, fmaxm, fminn, fmaxn);
	for (const DumpGlyph &g : glyphs) {
		// char_loc0 holds whole pixels and no dy: dx = 10 << 16 becomes 10, while half a pixel or
		// a nonzero dy needs char_loc.
		if (g.dy == 0 && g.dx % 65536 == 0 && g.dx >= 0 && g.dx < (128 << 16))
			w.char_loc0(g.code, g.dx >> 16, g.tfm);
		else
			w.char_loc(g.code, g.dx, g.dy, g.tfm);
	}
	w.post_post();
	return w.bytes;
}

// The bounds are inclusive. A blank bitmap leaves the outputs untouched, so check the result
// first.
bool InkBounds(const Bitmap &rows, int *x0, int *x1, int *y0, int *y1)
{
	bool any = false;
	for (int y = 0; y < static_cast<int>(rows.size()); y++)
		for (int x = 0; x < static_cast<int>(rows[y].size()); x++)
			if (rows[y][x] == '#') {
				if (!any) {
					*x0 = *x1 = x;
					*y0 = *y1 = y;
					any = true;
				}
				if (x < *x0)
					*x0 = x;
				if (x > *x1)
					*x1 = x;
				if (y < *y0)
					*y0 = y;
				if (y > *y1)
					*y1 = y;
			}
	return any;
}

} // namespace dvitest
