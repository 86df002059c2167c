// SVG pages: the drawing recorded as text, the glyph definitions made once for the run.
#include "render/svg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dvisupport/dvisupport.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif

namespace {

// Numbers as short as they can be: integers as they are, others to two decimals, no
// trailing zeros, no leading zero before the point.
void Number(std::string *out, double v)
{
	if (!std::isfinite(v))
		v = 0;
	v = std::clamp(v, -1e12, 1e12);
	double r = std::round(v * 100) / 100;
	char buf[40];
	if (r == std::floor(r)) {
		std::snprintf(buf, sizeof buf, "%.0f", r);
	} else {
		std::snprintf(buf, sizeof buf, "%.2f", r);
		size_t n = std::strlen(buf);
		while (buf[n - 1] == '0')
			buf[--n] = '\0';
	}
	const char *p = buf;
	if (std::strcmp(p, "-0") == 0)
		p = "0";
	if (p[0] == '0' && p[1] == '.')
		p++;
	else if (p[0] == '-' && p[1] == '0' && p[2] == '.') {
		out->push_back('-');
		p += 2;
	}
	out->append(p);
}

// The attributes that place a box: "x='X0' y='Y0' width='W' height='H'".
void Place(std::string *b, double x0, double y0, double x1, double y1)
{
	b->append("x='");
	Number(b, x0);
	b->append("' y='");
	Number(b, y0);
	b->append("' width='");
	Number(b, x1 - x0);
	b->append("' height='");
	Number(b, y1 - y0);
	b->push_back('\'');
}

void Hex(std::string *out, InkColour c)
{
	char buf[8];
	std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.ic_r, c.ic_g, c.ic_b);
	out->append(buf);
}

// A path's d attribute in integers, relative commands, a command letter written only where it
// changes, numbers apart only where a sign does not part them.
struct PathText {
	std::string pt_d;
	char pt_last = 0;
	int64_t pt_x = 0, pt_y = 0;   // the current point
	int64_t pt_sx = 0, pt_sy = 0; // the contour's start

	void Num(int64_t v, bool first)
	{
		if (!first && v >= 0)
			pt_d.push_back(' ');
		pt_d.append(std::to_string(v));
	}
	void Cmd(char c, std::initializer_list<int64_t> nums)
	{
		bool letter = c != pt_last || c == 'm';
		if (letter)
			pt_d.push_back(c);
		pt_last = c == 'm' ? 'l' : c; // numbers after a move are lines
		bool first = letter;
		for (int64_t v : nums) {
			Num(v, first);
			first = false;
		}
	}
	void Move(int64_t x, int64_t y)
	{
		if (pt_last != 0 && pt_last != 'z')
			Close();
		Cmd('m', {x - pt_x, y - pt_y});
		pt_x = pt_sx = x;
		pt_y = pt_sy = y;
	}
	void Line(int64_t x, int64_t y)
	{
		if (x == pt_x)
			Cmd('v', {y - pt_y});
		else if (y == pt_y)
			Cmd('h', {x - pt_x});
		else
			Cmd('l', {x - pt_x, y - pt_y});
		pt_x = x;
		pt_y = y;
	}
	void Quad(int64_t cx, int64_t cy, int64_t x, int64_t y)
	{
		Cmd('q', {cx - pt_x, cy - pt_y, x - pt_x, y - pt_y});
		pt_x = x;
		pt_y = y;
	}
	void Cubic(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t x, int64_t y)
	{
		Cmd('c', {ax - pt_x, ay - pt_y, bx - pt_x, by - pt_y, x - pt_x, y - pt_y});
		pt_x = x;
		pt_y = y;
	}
	void Close()
	{
		pt_d.push_back('z');
		pt_last = 'z';
		pt_x = pt_sx;
		pt_y = pt_sy;
	}
};

int64_t Units(double v, int unit)
{
	return static_cast<int64_t>(std::llround(std::clamp(v * unit, -1e15, 1e15)));
}

// A bitmap as rectangles: the runs of ink of each row, a run whose like lies right below
// growing into a taller rectangle.
void RunsPath(const unsigned char *bits, int32_t width, int32_t height, size_t rowbytes,
	int64_t left, int64_t top, PathText *pt)
{
	struct Open {
		int32_t a, b, top;
	};
	std::vector<Open> open, next;
	std::vector<std::pair<int32_t, int32_t>> runs;
	auto emit = [&](const Open &o, int32_t bottom) {
		pt->Move(left + o.a, top + o.top);
		pt->Line(left + o.b, top + o.top);
		pt->Line(left + o.b, top + bottom);
		pt->Line(left + o.a, top + bottom);
		pt->Close();
	};
	for (int32_t y = 0; y <= height; y++) {
		runs.clear();
		if (y < height) {
			const unsigned char *row = bits + static_cast<size_t>(y) * rowbytes;
			for (int32_t x = 0; x < width;) {
				if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
					x++;
					continue;
				}
				int32_t a = x;
				while (x < width && (row[x >> 3] & (0x80 >> (x & 7))))
					x++;
				runs.push_back({a, x});
			}
		}
		// Both lists are in order of columns: one walk matches them.
		next.clear();
		size_t i = 0;
		for (const Open &o : open) {
			while (i < runs.size() && runs[i].first < o.a)
				next.push_back({runs[i].first, runs[i].second, y}), i++;
			if (i < runs.size() && runs[i].first == o.a && runs[i].second == o.b) {
				next.push_back(o);
				i++;
			} else {
				emit(o, y);
			}
		}
		for (; i < runs.size(); i++)
			next.push_back({runs[i].first, runs[i].second, y});
		// Runs that began in this row may lie before ones kept: keep the list in order.
		std::sort(next.begin(), next.end(), [](const Open &p, const Open &q) { return p.a < q.a; });
		open.swap(next);
	}
}

// Calls grow(x, y) for the points where a quadratic (quad: control point (ax, ay), end (bx,
// by)) or cubic curve from (px, py) turns back in x or in y between its ends.
template <typename Grow>
void CurveExtremes(double px, double py, double ax, double ay, double bx, double by, double ex,
	double ey, bool quad, Grow grow)
{
	auto at = [&](double t, double p, double a, double b, double e) {
		double v = 1 - t;
		return quad ? v * v * p + 2 * v * t * a + t * t * e
					: v * v * v * p + 3 * v * v * t * a + 3 * v * t * t * b + t * t * t * e;
	};
	auto roots = [&](double p, double a, double b, double e, double *t) {
		int n = 0;
		if (quad) {
			double den = p - 2 * a + e;
			if (den != 0)
				t[n++] = (p - a) / den;
			return n;
		}
		// The derivative's zeros: (d0 - 2 d1 + d2) t^2 + 2 (d1 - d0) t + d0 = 0.
		double d0 = a - p, d1 = b - a, d2 = e - b;
		double qa = d0 - 2 * d1 + d2, qb = 2 * (d1 - d0), qc = d0;
		if (std::fabs(qa) < 1e-12) {
			if (qb != 0)
				t[n++] = -qc / qb;
			return n;
		}
		double disc = qb * qb - 4 * qa * qc;
		if (disc < 0)
			return n;
		double r = std::sqrt(disc);
		t[n++] = (-qb + r) / (2 * qa);
		t[n++] = (-qb - r) / (2 * qa);
		return n;
	};
	double t[2];
	int n = roots(px, ax, bx, ex, t);
	for (int i = 0; i < n; i++)
		if (t[i] > 0 && t[i] < 1)
			grow(at(t[i], px, ax, bx, ex), at(t[i], py, ay, by, ey));
	n = roots(py, ay, by, ey, t);
	for (int i = 0; i < n; i++)
		if (t[i] > 0 && t[i] < 1)
			grow(at(t[i], px, ax, bx, ex), at(t[i], py, ay, by, ey));
}

// The definition of a glyph: its outline where the font has one, else its pixels.
SvgGlyphDef MakeGlyph(const SvgPage *sp, Font *f, Glyph *g, int32_t code)
{
	SvgGlyphDef def{};
	def.sg_x0 = def.sg_y0 = 1e300;
	def.sg_x1 = def.sg_y1 = -1e300;
	PathText pt;
#ifdef DVISUPPORT_HAVE_OUTLINE
	OutlineSegment *segs = nullptr;
	// The font may be shared by threads drawing other pages: its FreeType face is used under
	// the font's lock.
	int32_t n = -1;
	if (IsOutlineFont(f)) {
		LockFont(f);
		n = GetOutlinePath(f, code, &segs);
		UnlockFont(f);
	}
	if (n >= 0) {
		const int u = sp->sv_unit;
		auto grow = [&](double x, double y) {
			def.sg_x0 = std::min(def.sg_x0, x);
			def.sg_y0 = std::min(def.sg_y0, y);
			def.sg_x1 = std::max(def.sg_x1, x);
			def.sg_y1 = std::max(def.sg_y1, y);
		};
		double cx = 0, cy = 0; // the current point
		for (int32_t i = 0; i < n; i++) {
			const OutlineSegment &s = segs[i];
			int pts = s.os_op == OUTLINE_CUBIC ? 3 : s.os_op == OUTLINE_QUAD ? 2 : 1;
			int64_t x[3], y[3];
			for (int k = 0; k < pts; k++) {
				x[k] = Units(s.os_x[k], u);
				y[k] = Units(s.os_y[k], u);
			}
			// The box of the ink, not of the control points: the ends, and the curve's
			// extremes where it turns between them.
			grow(s.os_x[pts - 1], s.os_y[pts - 1]);
			if (s.os_op == OUTLINE_QUAD)
				CurveExtremes(cx, cy, s.os_x[0], s.os_y[0], s.os_x[0], s.os_y[0], s.os_x[1],
					s.os_y[1], true, grow);
			else if (s.os_op == OUTLINE_CUBIC)
				CurveExtremes(cx, cy, s.os_x[0], s.os_y[0], s.os_x[1], s.os_y[1], s.os_x[2],
					s.os_y[2], false, grow);
			cx = s.os_x[pts - 1];
			cy = s.os_y[pts - 1];
			switch (s.os_op) {
			case OUTLINE_MOVE:
				pt.Move(x[0], y[0]);
				break;
			case OUTLINE_LINE:
				pt.Line(x[0], y[0]);
				break;
			case OUTLINE_QUAD:
				pt.Quad(x[0], y[0], x[1], y[1]);
				break;
			default:
				pt.Cubic(x[0], y[0], x[1], y[1], x[2], y[2]);
				break;
			}
		}
		if (n > 0)
			pt.Close();
		free(segs);
		def.sg_path.swap(pt.pt_d);
		def.sg_scaled = u != 1;
		return def;
	}
#else
	(void)sp;
	(void)code;
#endif
	char *ras = GetRasterShared(g, f, 0);
	if (ras == nullptr || g->gly_width <= 0 || g->gly_height <= 0)
		return def;
	// The raster's top left corner, from the reference point (as the canvas places it).
	int64_t left = -static_cast<int64_t>(g->gly_xorigin),
			top = -1 - static_cast<int64_t>(g->gly_yorigin);
	RunsPath(reinterpret_cast<const unsigned char *>(ras), g->gly_width, g->gly_height,
		(static_cast<size_t>(g->gly_width) + 7) / 8, left, top, &pt);
	if (!pt.pt_d.empty()) {
		def.sg_x0 = static_cast<double>(left);
		def.sg_y0 = static_cast<double>(top);
		def.sg_x1 = static_cast<double>(left + g->gly_width);
		def.sg_y1 = static_cast<double>(top + g->gly_height);
	}
	def.sg_path.swap(pt.pt_d);
	def.sg_scaled = false;
	return def;
}

// Sets the fill of what comes next: closes the group of another colour, opens one for a colour
// other than black.
void Fill(SvgPage *sp, InkColour c)
{
	if (c == sp->sv_group)
		return;
	if (!(sp->sv_group == InkBlack))
		sp->sv_body.append("</g>\n");
	if (!(c == InkBlack)) {
		sp->sv_body.append("<g fill='");
		Hex(&sp->sv_body, c);
		sp->sv_body.append("'>\n");
	}
	sp->sv_group = c;
}

void Grow(SvgPage *sp, double x0, double y0, double x1, double y1)
{
	if (!(x0 <= x1 && y0 <= y1))
		return;
	sp->sv_x0 = std::min(sp->sv_x0, x0);
	sp->sv_y0 = std::min(sp->sv_y0, y0);
	sp->sv_x1 = std::max(sp->sv_x1, x1);
	sp->sv_y1 = std::max(sp->sv_y1, y1);
}

// Whether the drawing may grow: a page past the limit (a hostile file's millions of figures)
// is drawn up to it.
bool Room(SvgPage *sp)
{
	if (sp->sv_body.size() < sp->sv_limit)
		return true;
	sp->sv_full = true;
	return false;
}

// The line with the points left out that lie within tol of the straight line between those
// kept around them (arcs and splines come as many short pieces, which a path need not repeat).
// A piece spans at most 64 points, so that the work stays linear.
std::vector<TpicPoint> Simplify(const std::vector<TpicPoint> &line, double tol)
{
	if (line.size() < 3)
		return line;
	std::vector<TpicPoint> out = {line[0]};
	size_t i = 0;
	while (i + 1 < line.size()) {
		size_t j = i + 1;
		while (j + 1 < line.size() && j + 1 - i <= 64) {
			const TpicPoint a = line[i], b = line[j + 1];
			const double dx = b.tp_x - a.tp_x, dy = b.tp_y - a.tp_y, len = std::hypot(dx, dy);
			bool near = len > 0;
			for (size_t k = i + 1; k <= j && near; k++) {
				// Distance from the chord, and no farther along than its ends.
				const double px = line[k].tp_x - a.tp_x, py = line[k].tp_y - a.tp_y;
				const double along = (px * dx + py * dy) / len;
				near = std::fabs(px * dy - py * dx) / len <= tol && along >= -tol &&
					along <= len + tol;
			}
			if (!near)
				break;
			j++;
		}
		out.push_back(line[j]);
		i = j;
	}
	return out;
}

void TpicFill(void *user, const std::vector<TpicPoint> &whole, InkColour c)
{
	SvgPage *sp = static_cast<SvgPage *>(user);
	if (whole.size() < 3 || !Room(sp))
		return;
	const std::vector<TpicPoint> poly = Simplify(whole, 0.03 * sp->sv_scale);
	Fill(sp, c);
	PathText pt;
	for (size_t i = 0; i < poly.size(); i++) {
		int64_t x = Units(poly[i].tp_x, 8), y = Units(poly[i].tp_y, 8);
		if (i == 0)
			pt.Move(x, y);
		else
			pt.Line(x, y);
		Grow(sp, poly[i].tp_x, poly[i].tp_y, poly[i].tp_x, poly[i].tp_y);
	}
	pt.Close();
	sp->sv_body.append("<path fill-rule='evenodd' transform='scale(.125)' d='");
	sp->sv_body.append(pt.pt_d);
	sp->sv_body.append("'/>\n");
}

void TpicStroke(void *user, const std::vector<std::vector<TpicPoint>> &lines, double w, InkColour c)
{
	SvgPage *sp = static_cast<SvgPage *>(user);
	if (lines.empty() || !Room(sp))
		return;
	PathText pt;
	for (const std::vector<TpicPoint> &whole : lines) {
		const std::vector<TpicPoint> line = Simplify(whole, 0.03 * sp->sv_scale);
		for (size_t i = 0; i < line.size(); i++) {
			int64_t x = Units(line[i].tp_x, 8), y = Units(line[i].tp_y, 8);
			if (i == 0)
				pt.Move(x, y);
			else
				pt.Line(x, y);
			Grow(sp, line[i].tp_x - w / 2, line[i].tp_y - w / 2, line[i].tp_x + w / 2,
				line[i].tp_y + w / 2);
		}
		if (line.size() == 1)
			pt.Cmd('h', {0}); // a dot: a line of no length, its round ends a disc
		pt.pt_last = 0;       // the next piece begins with a move of its own
	}
	std::string &b = sp->sv_body;
	b.append("<path fill='none' stroke='");
	Hex(&b, c);
	b.append("' stroke-width='");
	Number(&b, w * 8);
	b.append("' stroke-linecap='round' stroke-linejoin='round' transform='scale(.125)' d='");
	b.append(pt.pt_d);
	b.append("'/>\n");
}

// The turn of the drawing: unturned subpixels to turned ones.
void TurnPoint(const SvgPage *sp, double x, double y, double *tx, double *ty)
{
	const double w = static_cast<double>(sp->sv_width) * sp->sv_scale,
				 h = static_cast<double>(sp->sv_height) * sp->sv_scale;
	switch (sp->sv_turns) {
	case 0:
		*tx = x, *ty = y;
		break;
	case 1:
		*tx = y, *ty = w - x;
		break;
	case 2:
		*tx = w - x, *ty = h - y;
		break;
	default:
		*tx = h - y, *ty = x;
		break;
	}
}

const char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void StartSvgPage(SvgPage *sp, int32_t width, int32_t height)
{
	sp->sv_width = width;
	sp->sv_height = height;
	sp->sv_unit = std::max(1, (32 + sp->sv_scale - 1) / sp->sv_scale);
	sp->sv_body.clear();
	sp->sv_used.clear();
	std::fill(sp->sv_local.begin(), sp->sv_local.end(), 0);
	sp->sv_group = InkBlack;
	sp->sv_x0 = sp->sv_y0 = 1e300;
	sp->sv_x1 = sp->sv_y1 = -1e300;
	sp->sv_full = false;
}

void SvgDrawGlyph(SvgPage *sp, Font *f, Glyph *g, int32_t code, int32_t hh, int32_t vv, InkColour c)
{
	SvgGlyphs *gl = sp->sv_glyphs;
	if (gl == nullptr || !Room(sp))
		return;
	auto key = std::make_pair(static_cast<const Font *>(f), code);
	auto it = gl->sgl_index.find(key);
	size_t id;
	if (it != gl->sgl_index.end()) {
		id = it->second;
	} else {
		SvgGlyphDef def = MakeGlyph(sp, f, g, code);
		id = gl->sgl_defs.size();
		gl->sgl_defs.push_back(std::move(def));
		gl->sgl_index.emplace(key, id);
	}
	const SvgGlyphDef &def = gl->sgl_defs[id];
	if (def.sg_path.empty())
		return;
	// The page's own number for the glyph, in the order of first use on the page: a page's
	// file is the same whichever pages the run drew before it.
	if (sp->sv_local.size() <= id)
		sp->sv_local.resize(id + 1, 0);
	if (sp->sv_local[id] == 0) {
		sp->sv_used.push_back(id);
		sp->sv_local[id] = sp->sv_used.size();
	}
	Fill(sp, c);
	std::string &b = sp->sv_body;
	b.append("<use xlink:href='#g");
	b.append(std::to_string(sp->sv_local[id] - 1));
	b.append("' x='");
	b.append(std::to_string(hh));
	b.append("' y='");
	b.append(std::to_string(vv));
	b.append("'/>\n");
	Grow(sp, hh + def.sg_x0, vv + def.sg_y0, hh + def.sg_x1, vv + def.sg_y1);
}

void SvgDrawRect(SvgPage *sp, double x0, double y0, double x1, double y1, InkColour c)
{
	if (!(x0 < x1 && y0 < y1) || !Room(sp))
		return;
	Fill(sp, c);
	std::string &b = sp->sv_body;
	b.append("<rect ");
	Place(&b, x0, y0, x1, y1);
	b.append("/>\n");
	Grow(sp, x0, y0, x1, y1);
}

void SvgDrawImage(SvgPage *sp, double x0, double y0, double x1, double y1, const std::string &png)
{
	if (!(x0 < x1 && y0 < y1) || !Room(sp))
		return;
	std::string &b = sp->sv_body;
	b.append("<image preserveAspectRatio='none' ");
	Place(&b, x0, y0, x1, y1);
	b.append(" xlink:href='data:image/png;base64,");
	size_t i = 0;
	for (; i + 3 <= png.size(); i += 3) {
		unsigned v = static_cast<unsigned char>(png[i]) << 16 |
			static_cast<unsigned char>(png[i + 1]) << 8 | static_cast<unsigned char>(png[i + 2]);
		b.push_back(Base64[v >> 18]);
		b.push_back(Base64[(v >> 12) & 63]);
		b.push_back(Base64[(v >> 6) & 63]);
		b.push_back(Base64[v & 63]);
	}
	if (i < png.size()) {
		unsigned v = static_cast<unsigned char>(png[i]) << 16;
		if (i + 1 < png.size())
			v |= static_cast<unsigned char>(png[i + 1]) << 8;
		b.push_back(Base64[v >> 18]);
		b.push_back(Base64[(v >> 12) & 63]);
		b.push_back(i + 1 < png.size() ? Base64[(v >> 6) & 63] : '=');
		b.push_back('=');
	}
	b.append("'/>\n");
	Grow(sp, x0, y0, x1, y1);
}

TpicSink SvgTpicSink(SvgPage *sp)
{
	return TpicSink{TpicFill, TpicStroke, sp};
}

void SvgImageArea(
	const SvgPage *sp, const ImageOptions *opt, int64_t *x0, int64_t *y0, int64_t *x1, int64_t *y1)
{
	const bool turned = sp->sv_turns & 1;
	if (!opt->io_tight) {
		*x0 = *y0 = 0;
		*x1 = turned ? sp->sv_height : sp->sv_width;
		*y1 = turned ? sp->sv_width : sp->sv_height;
		return;
	}
	int64_t ix0 = 0, iy0 = 0, ix1 = 1, iy1 = 1;
	if (sp->sv_x0 <= sp->sv_x1) {
		double ax, ay, bx, by;
		TurnPoint(sp, sp->sv_x0, sp->sv_y0, &ax, &ay);
		TurnPoint(sp, sp->sv_x1, sp->sv_y1, &bx, &by);
		const double k = sp->sv_scale;
		auto whole = [](double v) { return static_cast<int64_t>(std::clamp(v, -4e9, 4e9)); };
		ix0 = whole(std::floor(std::min(ax, bx) / k));
		iy0 = whole(std::floor(std::min(ay, by) / k));
		ix1 = whole(std::ceil(std::max(ax, bx) / k));
		iy1 = whole(std::ceil(std::max(ay, by) / k));
		if (ix1 <= ix0)
			ix1 = ix0 + 1;
		if (iy1 <= iy0)
			iy1 = iy0 + 1;
	}
	*x0 = ix0 - opt->io_margin;
	*y0 = iy0 - opt->io_margin;
	*x1 = ix1 + opt->io_margin;
	*y1 = iy1 + opt->io_margin;
}

int WriteSvgStream(const SvgPage *sp, const ImageOptions *opt, InkColour bg, FILE *fp)
{
	int64_t x0, y0, x1, y1;
	SvgImageArea(sp, opt, &x0, &y0, &x1, &y1);
	const int64_t k = sp->sv_scale;
	std::string head;
	head.append("<?xml version='1.0' encoding='UTF-8'?>\n<svg version='1.1' "
				"xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
				"width='");
	// The size in points: the image's pixels at the resolution, a thousandth of a point less,
	// so that a renderer's rounding up of its own arithmetic does not add a pixel.
	auto points = [&](int64_t px) {
		char buf[48];
		std::snprintf(buf, sizeof buf, "%.3f",
			std::floor(static_cast<double>(px) * 72000 / sp->sv_dpi - 1) / 1000);
		head.append(buf);
	};
	points(x1 - x0);
	head.append("pt' height='");
	points(y1 - y0);
	head.append("pt' viewBox='");
	for (int64_t v : {x0 * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k}) {
		head.append(std::to_string(v));
		head.push_back(' ');
	}
	head.back() = '\'';
	head.append(">\n");
	if (!sp->sv_used.empty()) {
		head.append("<defs>\n");
		for (size_t n = 0; n < sp->sv_used.size(); n++) {
			const SvgGlyphDef &def = sp->sv_glyphs->sgl_defs[sp->sv_used[n]];
			head.append("<path id='g");
			head.append(std::to_string(n));
			if (def.sg_scaled) {
				head.append("' transform='scale(");
				Number(&head, 1.0 / sp->sv_unit);
				head.append(")");
			}
			head.append("' d='");
			head.append(def.sg_path);
			head.append("'/>\n");
		}
		head.append("</defs>\n");
	}
	if (!opt->io_transparent && !(bg == InkWhite)) {
		head.append("<rect fill='");
		Hex(&head, bg);
		head.append("' x='");
		head.append(std::to_string(x0 * k));
		head.append("' y='");
		head.append(std::to_string(y0 * k));
		head.append("' width='");
		head.append(std::to_string((x1 - x0) * k));
		head.append("' height='");
		head.append(std::to_string((y1 - y0) * k));
		head.append("'/>\n");
	}
	if (sp->sv_turns != 0) {
		const int64_t w = static_cast<int64_t>(sp->sv_width) * k,
					  h = static_cast<int64_t>(sp->sv_height) * k;
		const std::string W = std::to_string(w), H = std::to_string(h);
		const std::string m = sp->sv_turns == 1 ? "0 -1 1 0 0 " + W
			: sp->sv_turns == 2                 ? "-1 0 0 -1 " + W + " " + H
												: "0 1 -1 0 " + H + " 0";
		head.append("<g transform='matrix(");
		head.append(m);
		head.append(")'>\n");
	}
	std::string tail;
	if (!(sp->sv_group == InkBlack))
		tail.append("</g>\n");
	if (sp->sv_turns != 0)
		tail.append("</g>\n");
	tail.append("</svg>\n");
	if (std::fwrite(head.data(), 1, head.size(), fp) != head.size() ||
		std::fwrite(sp->sv_body.data(), 1, sp->sv_body.size(), fp) != sp->sv_body.size() ||
		std::fwrite(tail.data(), 1, tail.size(), fp) != tail.size())
		return -1;
	return 0;
}

int WriteSvgImage(const SvgPage *sp, const ImageOptions *opt, InkColour bg, const std::string &path)
{
	struct Job {
		const SvgPage *sp;
		const ImageOptions *opt;
		InkColour bg;
	} job = {sp, opt, bg};
	return WriteImageFile(
		path,
		[](FILE *fp, const void *what) {
			const Job *j = static_cast<const Job *>(what);
			return WriteSvgStream(j->sp, j->opt, j->bg, fp);
		},
		&job);
}
