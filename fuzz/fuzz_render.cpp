// dvirender's page drawing: colour and tpic specials, rules and message escaping on a small
// canvas, and the same page as SVG. The input's first bytes choose the subpixel factor, the
// turn and the page size; the rest is lines, each a special's text at a position that moves
// from line to line, or, after an 'R', a rule of the sizes in the next bytes. Each line is
// also read as a figure special (placed on the page, with the line's own %%BoundingBox as the
// file's), and packed by the PNG writer's deflate. A crash, hang or sanitizer report is a bug;
// a figure too large is drawn clipped, never slowly, and a page drawn bilevel (a bit a pixel
// until grey or colour comes) is the same page as one drawn in coverage bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/figure.h"
#include "render/page.h"
#include "render/report.h"
#include "render/svg.h"

namespace {

// A figure special's numbers, and its place on the page (the line as the figure's file).
void Figure(const std::string &line, int32_t hh, int32_t vv, const RenderSettings &rs)
{
	FigureSpecial fs;
	std::string why;
	if (ParseFigureSpecial(line.c_str(), &fs, &why) != 0)
		return;
	double box[4];
	bool hasbox = EpsBoundingBox(line, box);
	FigurePlace fp;
	if (PlaceFigure(&fs, hasbox ? box : nullptr, hh / static_cast<double>(rs.rs_scale),
			vv / static_cast<double>(rs.rs_scale), 64, 64, 0.02 * 1000 / 72, &fp, &why) != 0)
		return;
	if (fp.fp_x0 < 0 || fp.fp_y0 < 0 || fp.fp_x1 > 64 || fp.fp_y1 > 64 || fp.fp_x0 > fp.fp_x1 ||
		fp.fp_y0 > fp.fp_y1)
		std::abort(); // the box is clipped to the page
}

// Runs the input's lines on a new page; false when there is no page.
bool Draw(const uint8_t *data, size_t size, bool bilevel, PageCanvas *out, SvgPage *svg = nullptr)
{
	RenderSettings rs;
	rs.rs_scale = 1 + data[0] % 8;
	rs.rs_turns = (data[0] >> 3) & 3;
	rs.rs_tpicunit = 0.02 * rs.rs_scale;
	rs.rs_bilevel = bilevel;
	RenderPage rp;
	rp.rp_settings = &rs;
	rp.rp_svg = svg;
	if (StartRenderPage(&rp, 1 + data[1] % 64, 1 + data[2] % 64) != 0)
		return false;
	std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
	int32_t hh = 0, vv = 0;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(at, end - at);
		at = end + 1;
		hh = static_cast<int32_t>(
				 static_cast<uint32_t>(hh) * 31 + static_cast<uint32_t>(line.size()) * 7) %
				2000 -
			500;
		vv = static_cast<int32_t>(
				 static_cast<uint32_t>(vv) * 17 + static_cast<uint32_t>(line.size()) * 5) %
				2000 -
			500;
		if (!line.empty() && line[0] == 'R' && line.size() >= 17) {
			int32_t v[4];
			std::memcpy(v, line.data() + 1, sizeof v);
			DrawRenderRule(&rp, v[0], v[1], v[2], v[3]);
			// Drawn in whole pixels, a rule's exact area is drawn on alternate lines only, so
			// that pages of rules and black tpic strokes stay bilevel.
			if (rs.rs_scale != 1 || (line.size() & 1) != 0)
				DrawRenderRuleExact(&rp, v[0] / 7.0, v[1] / 3.0, v[2] / 5.0, v[3] / 11.0);
			continue;
		}
		std::string keyword, detail;
		if (RenderSpecial(&rp, line.c_str(), hh, vv, &keyword, &detail) == SP_FIGURE &&
			svg == nullptr)
			Figure(line, hh, vv, rs);
		Printable(line.c_str(), (line.size() & 1) != 0);
	}
	*out = std::move(rp.rp_canvas);
	return true;
}

} // namespace

// The page is drawn twice, the second time starting bilevel: both must be the same page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	PageCanvas bytes, bits;
	if (!Draw(data, size, false, &bytes) || !Draw(data, size, true, &bits))
		return 0;
	// The same page as SVG, written out whole.
	SvgGlyphs glyphs;
	SvgPage svg;
	svg.sv_glyphs = &glyphs;
	PageCanvas none;
	Draw(data, size, false, &none, &svg);
	if (FILE *null = std::fopen("/dev/null", "w")) {
		ImageOptions opt;
		opt.io_tight = (data[0] & 0x40) != 0;
		opt.io_margin = data[1] % 4;
		WriteSvgStream(&svg, &opt, InkColour{data[2], 255, 0}, null);
		std::fclose(null);
	}
	CanvasToBytes(&bits);
	if (bits.pc_alpha != bytes.pc_alpha || bits.pc_rgb != bytes.pc_rgb ||
		bits.pc_inkx0 != bytes.pc_inkx0 || bits.pc_inky0 != bytes.pc_inky0 ||
		bits.pc_inkx1 != bytes.pc_inkx1 || bits.pc_inky1 != bytes.pc_inky1)
		std::abort();
	return 0;
}
