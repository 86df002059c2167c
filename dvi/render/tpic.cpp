// tpic drawings: paths, splines, arcs and ellipses become polygons in canvas subpixels (a
// stroke is one quadrilateral per segment and a disc at every joint), which are ORed into a
// one-bit mask of the figure's box and drawn in one go, so that overlapping pieces of one
// figure do not darken each other.
#include "render/tpic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double Pi = 3.14159265358979323846;

using Polygon = std::vector<TpicPoint>;

// A one-bit mask over part of the canvas, in canvas subpixels.
struct Mask {
	int64_t mk_x0 = 0, mk_y0 = 0, mk_x1 = 0, mk_y1 = 0;
	size_t mk_rowbytes = 0;
	std::vector<unsigned char> mk_bits;
};

// A count of pieces from a size, clamped in floating point first: the size may be far beyond
// what an int holds (or not a number at all).
int Pieces(double v, int lo, int hi)
{
	if (!(v >= lo))
		return lo;
	if (v >= hi)
		return hi;
	return static_cast<int>(v);
}

// Coordinates are kept far inside the range of int64 and of exact doubles, so that the
// conversions below cannot overflow whatever the file says.
double Clamp(double v)
{
	return std::clamp(v, -1e12, 1e12);
}

void Grow(const Polygon &p, double *x0, double *y0, double *x1, double *y1)
{
	for (const TpicPoint &q : p) {
		*x0 = std::min(*x0, q.tp_x);
		*y0 = std::min(*y0, q.tp_y);
		*x1 = std::max(*x1, q.tp_x);
		*y1 = std::max(*y1, q.tp_y);
	}
}

void Bounds(const std::vector<Polygon> &polys, double *x0, double *y0, double *x1, double *y1)
{
	*x0 = *y0 = 1e300;
	*x1 = *y1 = -1e300;
	for (const Polygon &p : polys)
		Grow(p, x0, y0, x1, y1);
}

// Sets the mask's subpixels whose centres lie inside the polygon (even-odd rule). The work it
// takes (rows times corners and bytes) is taken from *budget first; false, and nothing done,
// when the budget does not cover it.
bool FillPolygon(Mask *m, const Polygon &poly, double *budget)
{
	if (poly.size() < 3)
		return true;
	double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
	Grow(poly, &bx0, &by0, &bx1, &by1);
	// Nothing to do for a piece wholly beside the mask (a dot of a long dotted line).
	if (bx1 < static_cast<double>(m->mk_x0) - 1 || bx0 > static_cast<double>(m->mk_x1) + 1)
		return true;
	int64_t ya = std::max(m->mk_y0, static_cast<int64_t>(std::floor(by0)));
	int64_t yb = std::min(m->mk_y1, static_cast<int64_t>(std::ceil(by1)) + 1);
	if (ya >= yb)
		return true;
	// A row costs its crossings and the bytes the piece spans in it (not the whole mask's row:
	// a dotted line over a large figure is thousands of small discs).
	double span = std::min(static_cast<double>(m->mk_rowbytes), (bx1 - bx0) / 8 + 2);
	double cost = static_cast<double>(yb - ya) * (static_cast<double>(poly.size()) + span + 4);
	if (cost > *budget)
		return false;
	*budget -= cost;
	std::vector<double> xs;
	for (int64_t y = ya; y < yb; y++) {
		double yc = static_cast<double>(y) + 0.5;
		xs.clear();
		for (size_t i = 0; i < poly.size(); i++) {
			const TpicPoint &a = poly[i], &b = poly[(i + 1) % poly.size()];
			if ((a.tp_y <= yc && yc < b.tp_y) || (b.tp_y <= yc && yc < a.tp_y))
				xs.push_back(a.tp_x + (yc - a.tp_y) * (b.tp_x - a.tp_x) / (b.tp_y - a.tp_y));
		}
		std::sort(xs.begin(), xs.end());
		unsigned char *row = &m->mk_bits[static_cast<size_t>(y - m->mk_y0) * m->mk_rowbytes];
		for (size_t i = 0; i + 1 < xs.size(); i += 2) {
			int64_t xa = std::max(m->mk_x0, static_cast<int64_t>(std::ceil(xs[i] - 0.5)));
			int64_t xb = std::min(m->mk_x1, static_cast<int64_t>(std::ceil(xs[i + 1] - 0.5)));
			// Bit by bit to a byte boundary, then whole bytes.
			size_t at = static_cast<size_t>(std::max<int64_t>(xa - m->mk_x0, 0));
			size_t end = static_cast<size_t>(std::max<int64_t>(xb - m->mk_x0, 0));
			for (; at < end && (at & 7) != 0; at++)
				row[at >> 3] |= static_cast<unsigned char>(0x80 >> (at & 7));
			if (at + 8 <= end) {
				std::memset(row + (at >> 3), 0xFF, (end - at) >> 3);
				at += (end - at) & ~static_cast<size_t>(7);
			}
			for (; at < end; at++)
				row[at >> 3] |= static_cast<unsigned char>(0x80 >> (at & 7));
		}
	}
	return true;
}

// ORs the polygons into one mask over their box (clipped to the canvas) and draws it. A figure
// may take as much work as a few fills of its box (at least as much as a small one): a file
// that makes thousands of pieces each as large as the page gets a figure drawn in part, with
// false, instead of a hang.
bool DrawPolygons(PageCanvas *pc, const std::vector<Polygon> &polys, InkColour c)
{
	if (polys.empty())
		return true;
	double bx0, by0, bx1, by1;
	Bounds(polys, &bx0, &by0, &bx1, &by1);
	const int64_t k = pc->pc_scale;
	Mask m;
	m.mk_x0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(bx0)));
	m.mk_y0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(by0)));
	m.mk_x1 = std::min<int64_t>(
		static_cast<int64_t>(pc->pc_width) * k, static_cast<int64_t>(std::ceil(bx1)) + 1);
	m.mk_y1 = std::min<int64_t>(
		static_cast<int64_t>(pc->pc_height) * k, static_cast<int64_t>(std::ceil(by1)) + 1);
	if (m.mk_x0 >= m.mk_x1 || m.mk_y0 >= m.mk_y1)
		return true;
	m.mk_rowbytes = static_cast<size_t>(m.mk_x1 - m.mk_x0 + 7) / 8;
	m.mk_bits.assign(m.mk_rowbytes * static_cast<size_t>(m.mk_y1 - m.mk_y0), 0);
	double budget = 4e6 + 16.0 * static_cast<double>(m.mk_bits.size());
	bool whole = true;
	for (const Polygon &p : polys)
		if (!FillPolygon(&m, p, &budget)) {
			whole = false;
			break;
		}
	CanvasDrawBits(pc, m.mk_x0, m.mk_y0, m.mk_bits.data(), static_cast<int32_t>(m.mk_x1 - m.mk_x0),
		static_cast<int32_t>(m.mk_y1 - m.mk_y0), m.mk_rowbytes, c);
	return whole;
}

// A disc as a polygon of 8 to 64 corners, about two subpixels apart; the unit circles are
// worked out once (a dotted line is thousands of discs), all of them at the first use, so that
// pages drawn on several threads only read them.
Polygon Disc(TpicPoint c, double r)
{
	static const std::vector<std::vector<TpicPoint>> Unit = [] {
		std::vector<std::vector<TpicPoint>> u(65);
		for (int n = 8; n <= 64; n++)
			for (int i = 0; i < n; i++)
				u[static_cast<size_t>(n)].push_back(
					{std::cos(2 * Pi * i / n), std::sin(2 * Pi * i / n)});
		return u;
	}();
	const size_t n = static_cast<size_t>(Pieces(std::ceil(2 * Pi * r / 2), 8, 64));
	Polygon p(n);
	for (size_t i = 0; i < n; i++)
		p[i] = {c.tp_x + r * Unit[n][i].tp_x, c.tp_y + r * Unit[n][i].tp_y};
	return p;
}

// A stroke of width w along a polyline: a quadrilateral per segment, a disc at every point.
void Stroke(const Polygon &line, double w, std::vector<Polygon> *out)
{
	double r = w / 2;
	for (size_t i = 0; i < line.size(); i++) {
		if (r >= 0.75)
			out->push_back(Disc(line[i], r));
		if (i + 1 == line.size())
			break;
		TpicPoint a = line[i], b = line[i + 1];
		double dx = b.tp_x - a.tp_x, dy = b.tp_y - a.tp_y, len = std::hypot(dx, dy);
		if (len == 0)
			continue;
		double nx = -dy / len * r, ny = dx / len * r;
		out->push_back({{a.tp_x + nx, a.tp_y + ny}, {b.tp_x + nx, b.tp_y + ny},
			{b.tp_x - nx, b.tp_y - ny}, {a.tp_x - nx, a.tp_y - ny}});
	}
}

double Length(const Polygon &line)
{
	double len = 0;
	for (size_t i = 0; i + 1 < line.size(); i++)
		len += std::hypot(line[i + 1].tp_x - line[i].tp_x, line[i + 1].tp_y - line[i].tp_y);
	return len;
}

// The point at distance d along the line.
TpicPoint At(const Polygon &line, double d)
{
	for (size_t i = 0; i + 1 < line.size(); i++) {
		double len = std::hypot(line[i + 1].tp_x - line[i].tp_x, line[i + 1].tp_y - line[i].tp_y);
		if (d <= len && len > 0) {
			double t = d / len;
			return {line[i].tp_x + t * (line[i + 1].tp_x - line[i].tp_x),
				line[i].tp_y + t * (line[i + 1].tp_y - line[i].tp_y)};
		}
		d -= len;
	}
	return line.back();
}

// The part of the line from distance d0 to d1.
Polygon Piece(const Polygon &line, double d0, double d1)
{
	Polygon p = {At(line, d0)};
	double d = 0;
	for (size_t i = 0; i + 1 < line.size(); i++) {
		d += std::hypot(line[i + 1].tp_x - line[i].tp_x, line[i + 1].tp_y - line[i].tp_y);
		if (d > d0 && d < d1)
			p.push_back(line[i + 1]);
	}
	p.push_back(At(line, d1));
	return p;
}

enum Style { SOLID, DASHED, DOTTED };

// Strokes the line in a style; gap is the dash length or the distance of dots in subpixels.
// A pattern of more pieces than a page can show is drawn solid.
void StyledStroke(const Polygon &line, Style style, double gap, double w, std::vector<Polygon> *out)
{
	if (line.empty())
		return;
	double len = Length(line);
	if (style != SOLID && (!(gap >= 0.5) || len / gap > 20000))
		style = SOLID;
	if (style == SOLID) {
		Stroke(line, w, out);
		return;
	}
	if (style == DOTTED) {
		// The dots in one walk along the line.
		int n = Pieces(std::round(len / gap), 1, 20000);
		double step = len / n, done = 0, want = 0;
		size_t seg = 0;
		for (int i = 0; i <= n; i++, want = step * i) {
			while (seg + 1 < line.size()) {
				double sl = std::hypot(
					line[seg + 1].tp_x - line[seg].tp_x, line[seg + 1].tp_y - line[seg].tp_y);
				if (done + sl >= want && sl > 0) {
					double t = (want - done) / sl;
					TpicPoint at = {line[seg].tp_x + t * (line[seg + 1].tp_x - line[seg].tp_x),
						line[seg].tp_y + t * (line[seg + 1].tp_y - line[seg].tp_y)};
					out->push_back(Disc(at, std::max(w / 2, 0.75)));
					break;
				}
				done += sl;
				seg++;
			}
			if (seg + 1 >= line.size())
				out->push_back(Disc(line.back(), std::max(w / 2, 0.75)));
		}
		return;
	}
	// Dashes and gaps of equal length, stretched so that the line begins and ends with a dash.
	int n = Pieces(std::round((len / gap - 1) / 2), 1, 20000);
	double unit = len / (2 * n + 1);
	for (int i = 0; i <= n; i++)
		Stroke(Piece(line, 2 * i * unit, (2 * i + 1) * unit), w, out);
}

// The quadratic B-spline through the path: straight to the first midpoint, curves between
// midpoints with the points as control points, straight to the last point.
Polygon Spline(const Polygon &p)
{
	if (p.size() < 3)
		return p;
	auto mid = [](TpicPoint a, TpicPoint b) {
		return TpicPoint{(a.tp_x + b.tp_x) / 2, (a.tp_y + b.tp_y) / 2};
	};
	Polygon out = {p[0]};
	for (size_t i = 1; i + 1 < p.size(); i++) {
		TpicPoint a = mid(p[i - 1], p[i]), c = p[i], b = mid(p[i], p[i + 1]);
		double size = std::hypot(c.tp_x - a.tp_x, c.tp_y - a.tp_y) +
			std::hypot(b.tp_x - c.tp_x, b.tp_y - c.tp_y);
		int n = Pieces(size / 4, 2, 256);
		for (int j = 0; j <= n; j++) {
			double t = static_cast<double>(j) / n, u = 1 - t;
			out.push_back({u * u * a.tp_x + 2 * u * t * c.tp_x + t * t * b.tp_x,
				u * u * a.tp_y + 2 * u * t * c.tp_y + t * t * b.tp_y});
		}
	}
	out.push_back(p.back());
	return out;
}

// Reads exactly n numbers (at least min of them); false when the text holds anything else.
bool Numbers(const char *text, int min, int n, double *v, int *got)
{
	const char *p = text;
	*got = 0;
	while (*got < n) {
		while (*p == ' ' || *p == '\t')
			p++;
		if (*p == '\0')
			break;
		char *e;
		errno = 0;
		double x = std::strtod(p, &e);
		if (e == p || errno == ERANGE || !std::isfinite(x))
			return false;
		v[(*got)++] = x;
		p = e;
	}
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
		p++;
	return *p == '\0' && *got >= min;
}

InkColour FillColour(InkColour c, double shade)
{
	auto mix = [shade](uint8_t v) {
		return static_cast<uint8_t>(std::lround(255 - shade * (255 - v)));
	};
	return {mix(c.ic_r), mix(c.ic_g), mix(c.ic_b)};
}

Polygon ToCanvas(const TpicContext *ctx, const Polygon &p)
{
	Polygon out;
	out.reserve(p.size());
	for (const TpicPoint &q : p)
		out.push_back(ctx->tc_transform(ctx->tc_user, q));
	return out;
}

// Fills (when a shade is pending) and strokes a figure given in unturned subpixels; false when
// it was too costly to draw whole.
bool Figure(TpicState *ts, const Polygon &fig, bool closed, bool outline, Style style, double gap,
	const TpicContext *ctx, PageCanvas *pc)
{
	Polygon line = ToCanvas(ctx, fig);
	bool whole = true;
	if (ts->ts_shade >= 0 && line.size() >= 3)
		whole = DrawPolygons(pc, {line}, FillColour(ctx->tc_colour, ts->ts_shade));
	ts->ts_shade = -1;
	if (!outline || line.empty())
		return whole;
	if (closed)
		line.push_back(line.front());
	// Hairlines stay one subpixel wide, so that a pen of 0 still draws.
	double w = std::max(1.0, std::min(ts->ts_pen * ctx->tc_unit, 1e6));
	// Dots or dashes closer than the pen is wide run together: a line, drawn as one.
	if (gap <= w)
		style = SOLID;
	std::vector<Polygon> polys;
	StyledStroke(line, style, gap, w, &polys);
	return DrawPolygons(pc, polys, ctx->tc_colour) && whole;
}

int Costly(std::string *why)
{
	*why = "figure too costly to draw whole (drawn in part)";
	return -1;
}

const char *const Keywords[] = {
	"ar", "bk", "da", "dt", "fp", "ia", "ip", "pa", "pn", "sh", "sp", "tx", "wh"};

} // namespace

bool IsTpicKeyword(const char *keyword)
{
	for (const char *k : Keywords)
		if (std::strcmp(k, keyword) == 0)
			return true;
	return false;
}

int TpicSpecial(TpicState *ts, const char *kw, const char *args, const TpicContext *ctx,
	PageCanvas *pc, std::string *why)
{
	double v[6];
	int n;
	auto want = [&](int min, int max) {
		if (Numbers(args, min, max, v, &n))
			return true;
		*why = max == 0 ? "takes no arguments" : "bad or missing numbers";
		return false;
	};
	std::string k = kw;
	if (k == "pn") {
		if (!want(1, 1))
			return -1;
		if (v[0] < 0) {
			*why = "negative pen size";
			return -1;
		}
		ts->ts_pen = v[0];
	} else if (k == "pa") {
		if (!want(2, 2))
			return -1;
		if (ts->ts_path.size() >= ts->ts_maxpoints) {
			*why = "path too long";
			return -1;
		}
		ts->ts_path.push_back(
			{Clamp(ctx->tc_h + v[0] * ctx->tc_unit), Clamp(ctx->tc_v + v[1] * ctx->tc_unit)});
	} else if (k == "fp" || k == "ip" || k == "da" || k == "dt") {
		Style style = SOLID;
		double gap = 0;
		if (k == "da" || k == "dt") {
			if (!want(1, 1))
				return -1;
			style = k == "da" ? DASHED : DOTTED;
			gap = std::fabs(v[0]) * 1000 * ctx->tc_unit;
		} else if (!want(0, 0)) {
			return -1;
		}
		Polygon path;
		path.swap(ts->ts_path);
		// A path that ends where it began is a closed figure: its corner gets a joint too.
		bool closed = path.size() > 2 && path.front().tp_x == path.back().tp_x &&
			path.front().tp_y == path.back().tp_y;
		if (closed)
			path.pop_back();
		if (!Figure(ts, path, closed, k != "ip", style, gap, ctx, pc))
			return Costly(why);
	} else if (k == "sp") {
		if (!want(0, 1))
			return -1;
		Style style = n == 0 || v[0] == 0 ? SOLID : v[0] > 0 ? DASHED : DOTTED;
		double gap = n == 0 ? 0 : std::fabs(v[0]) * 1000 * ctx->tc_unit;
		Polygon path;
		path.swap(ts->ts_path);
		if (!Figure(ts, Spline(path), false, true, style, gap, ctx, pc))
			return Costly(why);
	} else if (k == "ar" || k == "ia") {
		if (!want(6, 6))
			return -1;
		double cx = Clamp(ctx->tc_h + v[0] * ctx->tc_unit),
			   cy = Clamp(ctx->tc_v + v[1] * ctx->tc_unit);
		double rx = std::min(std::fabs(v[2] * ctx->tc_unit), 1e12),
			   ry = std::min(std::fabs(v[3] * ctx->tc_unit), 1e12);
		double sweep = v[5] - v[4];
		if (sweep < 0)
			sweep = std::fmod(sweep, 2 * Pi) + 2 * Pi;
		bool full = sweep >= 2 * Pi - 1e-4;
		if (full)
			sweep = 2 * Pi;
		int segs = Pieces(std::ceil(sweep * std::max(rx, ry) / 3), 8, 1024);
		Polygon arc;
		for (int i = 0; i <= segs; i++) {
			if (full && i == segs)
				break;
			double t = v[4] + sweep * i / segs;
			arc.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
		}
		if (!Figure(ts, arc, full, k == "ar", SOLID, 0, ctx, pc))
			return Costly(why);
	} else if (k == "sh") {
		if (!want(0, 1))
			return -1;
		ts->ts_shade = n == 0 ? 0.5 : std::clamp(v[0], 0.0, 1.0);
	} else if (k == "wh" || k == "bk") {
		if (!want(0, 0))
			return -1;
		ts->ts_shade = k == "wh" ? 0 : 1;
	} else if (k == "tx") {
		ts->ts_shade = 0.5; // textures are drawn as their average grey
	} else {
		*why = "not a tpic special";
		return -1;
	}
	return 0;
}
