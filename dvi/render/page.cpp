// Drawing one page: glyphs, rules and the specials that draw or set colours.
#include "render/page.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "dvisupport/dvisupport.h"
#include "dvisupport/greyraster.h"

namespace {

// Positions are points on the pixel grid: (x, y) is the top left corner of subpixel column x,
// row y, so the DVI origin at one inch lies exactly one inch from the paper's edge and ink
// above the baseline ends in the row above vv. Turns map such a point of the unturned page to
// the turned image (64-bit: positions may lie far off the page).
void TurnPoint(const RenderPage *rp, int64_t x, int64_t y, int64_t *tx, int64_t *ty)
{
	const int64_t k = rp->rp_settings->rs_scale;
	const int64_t w = rp->rp_width * k, h = rp->rp_height * k;
	switch (rp->rp_settings->rs_turns) {
	case 0:
		*tx = x;
		*ty = y;
		break;
	case 1:
		*tx = y;
		*ty = w - x;
		break; // counter-clockwise
	case 2:
		*tx = w - x;
		*ty = h - y;
		break;
	default:
		*tx = h - y;
		*ty = x;
		break; // clockwise
	}
}

TpicPoint TurnTpic(void *user, TpicPoint p)
{
	const RenderPage *rp = static_cast<const RenderPage *>(user);
	const double k = rp->rp_settings->rs_scale;
	const double w = rp->rp_width * k, h = rp->rp_height * k;
	switch (rp->rp_settings->rs_turns) {
	case 0:
		return p;
	case 1:
		return {p.tp_y, w - p.tp_x};
	case 2:
		return {w - p.tp_x, h - p.tp_y};
	default:
		return {h - p.tp_y, p.tp_x};
	}
}

// Families of specials for other programs, by the prefix of their first word (sorted, as the
// special decoder's tables are).
const SpecialKeyword Foreign[] = {
	{"!*", SDA_IGNORE, SpecialFnNone{}},
	{"PSfile=*", SDA_IGNORE, SpecialFnNone{}},
	{"dvisvgm:*", SDA_IGNORE, SpecialFnNone{}},
	{"em:*", SDA_IGNORE, SpecialFnNone{}},
	{"html:*", SDA_IGNORE, SpecialFnNone{}},
	{"pdf:*", SDA_IGNORE, SpecialFnNone{}},
	{"ps:*", SDA_IGNORE, SpecialFnNone{}},
	{"psfile=*", SDA_IGNORE, SpecialFnNone{}},
	{"src:*", SDA_IGNORE, SpecialFnNone{}},
};

// Keywords known to the programs that write DVI and of no use for a picture.
const SpecialKeyword Ignored[] = {
	{"em", SDA_IGNORE, SpecialFnNone{}},
	{"header", SDA_IGNORE, SpecialFnNone{}},
	{"landscape", SDA_IGNORE, SpecialFnNone{}},
	{"pdf", SDA_IGNORE, SpecialFnNone{}},
	{"ps", SDA_IGNORE, SpecialFnNone{}},
};

// Whether the text begins with the word (ended by white space, '=' or the end).
bool StartsWord(const char *text, const char *word, const char **rest)
{
	size_t n = std::strlen(word);
	if (std::strncmp(text, word, n) != 0)
		return false;
	char c = text[n];
	if (c != '\0' && c != '=' && std::strchr(" \t\n\r\f\b", c) == nullptr)
		return false;
	*rest = text + n;
	return true;
}

} // namespace

int StartRenderPage(RenderPage *rp, int32_t width, int32_t height)
{
	rp->rp_width = width;
	rp->rp_height = height;
	rp->rp_touched = false;
	rp->rp_tpic.ts_path.clear();
	rp->rp_tpic.ts_shade = -1;
	bool turned = rp->rp_settings->rs_turns & 1;
	return NewCanvasPage(&rp->rp_canvas, turned ? height : width, turned ? width : height,
		rp->rp_settings->rs_scale, rp->rp_settings->rs_bilevel);
}

// The glyph's raster comes from the library already turned, its metrics describing the turned
// raster. The font's reference point is the lower left corner of the reference pixel
// (xorigin, yorigin); the turn takes that corner along with the pixel, to its lower right (one
// quarter turn counter-clockwise), upper right (half turn) or upper left corner (clockwise),
// which must land on the turned reference point.
namespace {

inline int64_t FloorDiv(int64_t a, int64_t k)
{
	return a >= 0 ? a / k : -((-a + k - 1) / k);
}

// Draws a raster given in subpixels with its top left subpixel at (left, top): straight onto
// a canvas of whole pixels, else through the cache of averaged rasters.
void DrawRaster(RenderPage *rp, const void *raster, bool grey, int64_t left, int64_t top,
	int32_t width, int32_t height, size_t rowbytes, InkColour c)
{
	PageCanvas *pc = &rp->rp_canvas;
	const int k = pc->pc_scale;
	const unsigned char *px = static_cast<const unsigned char *>(raster);
	if (k == 1) {
		if (grey)
			CanvasDrawGrey(pc, left, top, px, width, height, rowbytes, c);
		else
			CanvasDrawBits(pc, left, top, px, width, height, rowbytes, c);
		return;
	}
	int64_t x = FloorDiv(left, k), y = FloorDiv(top, k);
	int phasex = static_cast<int>(left - x * k), phasey = static_cast<int>(top - y * k);
	uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(raster)) << 8) ^
		static_cast<uint64_t>(phasex * 16 + phasey);
	auto it = rp->rp_glyphcache.find(key);
	if (it == rp->rp_glyphcache.end()) {
		// Bounded: past 64 MB (a font of large glyphs at many phases) the cache starts over.
		if (rp->rp_cachebytes > (64u << 20)) {
			rp->rp_glyphcache.clear();
			rp->rp_cachebytes = 0;
		}
		CoverageImage ci;
		if (grey)
			DownsampleGrey(k, phasex, phasey, px, width, height, rowbytes, &ci);
		else
			DownsampleBits(k, phasex, phasey, px, width, height, rowbytes, &ci);
		rp->rp_cachebytes += ci.ci_cov.size() + 64;
		it = rp->rp_glyphcache.emplace(key, std::move(ci)).first;
	}
	CanvasDrawCoverage(pc, x, y, &it->second, c);
}

} // namespace

void DrawRenderGlyph(RenderPage *rp, Font *f, Glyph *g, int32_t hh, int32_t vv)
{
	rp->rp_touched = true;
	const int t = rp->rp_settings->rs_turns;
	static const int CornerX[4] = {0, 1, 1, 0}, CornerY[4] = {1, 1, 0, 0};
	int64_t rx, ry;
	TurnPoint(rp, hh, vv, &rx, &ry);
	const InkColour c = rp->rp_colour.cs_current;
	// Pages of one document may be drawn on several threads at once: the font's rasters are
	// made under its lock (all threads ask for one turn, so a raster once made stays valid).
	if (rp->rp_settings->rs_grey && HasGreyRasters(f)) {
		const GreyRaster *gr = GetGreyRasterShared(g, f, t);
		if (gr != nullptr) {
			DrawRaster(rp, gr->gr_pixels, true, rx - CornerX[t] - gr->gr_xorigin,
				ry - CornerY[t] - gr->gr_yorigin, gr->gr_width, gr->gr_height,
				static_cast<size_t>(gr->gr_width), c);
			return;
		}
	}
	char *ras = GetRasterShared(g, f, t);
	if (ras == nullptr)
		return;
	DrawRaster(rp, ras, false, rx - CornerX[t] - g->gly_xorigin, ry - CornerY[t] - g->gly_yorigin,
		g->gly_width, g->gly_height, (static_cast<size_t>(g->gly_width) + 7) / 8, c);
}

void DrawRenderRule(RenderPage *rp, int32_t hh, int32_t vv, int32_t width, int32_t height)
{
	rp->rp_touched = true;
	if (height <= 0 || width <= 0)
		return;
	int64_t ax, ay, bx, by;
	TurnPoint(rp, hh, static_cast<int64_t>(vv) - height, &ax, &ay);
	TurnPoint(rp, static_cast<int64_t>(hh) + width, vv, &bx, &by);
	CanvasFillRect(&rp->rp_canvas, std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
		std::max(ay, by), rp->rp_colour.cs_current);
}

void DrawRenderRuleExact(RenderPage *rp, double h, double v, double width, double height)
{
	rp->rp_touched = true;
	if (!(height > 0 && width > 0))
		return;
	// The rule's corners turned as positions are (TurnTpic works in doubles), then in pixels.
	TpicPoint a = TurnTpic(rp, {h, v - height}), b = TurnTpic(rp, {h + width, v});
	const double k = rp->rp_settings->rs_scale;
	CanvasFillArea(&rp->rp_canvas, std::min(a.tp_x, b.tp_x) / k, std::min(a.tp_y, b.tp_y) / k,
		std::max(a.tp_x, b.tp_x) / k, std::max(a.tp_y, b.tp_y) / k, rp->rp_colour.cs_current);
}

SpecialOutcome RenderSpecial(RenderPage *rp, const char *text, int32_t hh, int32_t vv,
	std::string *keyword, std::string *detail)
{
	const char *p = text;
	while (*p != '\0' && std::strchr(" \t\n\r\f\b", *p) != nullptr)
		p++;
	// Specials addressed to other programs by a prefix (PostScript, PDF, hypertext, source
	// positions...) are no business of a bitmap renderer; the prefix is matched on the first
	// word as it stands, '=' included (PSfile=x.eps).
	std::string first(p, std::strcspn(p, " \t\n\r\f\b"));
	if (FindSpecialKeyword(first.c_str(), Foreign, static_cast<int>(std::size(Foreign))) != nullptr)
		return SP_IGNORED;
	size_t n = std::strcspn(p, " \t\n\r\f\b=");
	keyword->assign(p, n);
	if (n == 0)
		return SP_IGNORED; // white space only
	const char *rest = p + n;
	while (*rest != '\0' && std::strchr(" \t\n\r\f\b=", *rest) != nullptr)
		rest++;
	const char *r;
	if (StartsWord(p, "color", &r)) {
		if (ColourSpecial(&rp->rp_colour, rest, detail) != 0)
			return SP_BAD;
		return SP_DONE;
	}
	if (StartsWord(p, "background", &r)) {
		if (ParseColour(rest, &rp->rp_background) != 0) {
			*detail = "not a colour";
			return SP_BAD;
		}
		return SP_DONE;
	}
	if (StartsWord(p, "papersize", &r)) {
		*detail = rest;
		size_t end = detail->find_last_not_of(" \t\n\r\f\b");
		detail->resize(end == std::string::npos ? 0 : end + 1);
		return SP_PAPER;
	}
	if (IsTpicKeyword(keyword->c_str())) {
		rp->rp_touched = true;
		const RenderSettings *rs = rp->rp_settings;
		TpicContext ctx = {rs->rs_tpicunit, static_cast<double>(hh), static_cast<double>(vv),
			rp->rp_colour.cs_current, TurnTpic, rp};
		return TpicSpecial(&rp->rp_tpic, keyword->c_str(), rest, &ctx, &rp->rp_canvas, detail) == 0
			? SP_DONE
			: SP_BAD;
	}
	if (FindSpecialKeyword(keyword->c_str(), Ignored, static_cast<int>(std::size(Ignored))) !=
		nullptr)
		return SP_IGNORED;
	return SP_UNKNOWN;
}
