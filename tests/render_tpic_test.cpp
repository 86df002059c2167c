// tpic drawings on a canvas at 100 dpi (one subpixel a pixel, 0.1 pixel a milli-inch): lines,
// boxes, circles and splines where their pixels can be worked out, fills only after a shade,
// dashes and dots as separate pieces, turned figures, and arguments that cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "render/tpic.h"

namespace {

TpicPoint Identity(void *, TpicPoint p)
{
	return p;
}
TpicPoint Transpose(void *, TpicPoint p)
{
	return {p.tp_y, p.tp_x};
}

struct Page {
	PageCanvas pc;
	TpicState ts;
	TpicContext ctx = {0.1, 20, 30, InkBlack, Identity, nullptr};
	Page(int w = 200, int h = 200) { NewCanvasPage(&pc, w, h, 1); }
	void Do(const char *kw, const char *args = "")
	{
		std::string why;
		ASSERT_EQ(TpicSpecial(&ts, kw, args, &ctx, &pc, &why), 0)
			<< kw << " " << args << ": " << why;
	}
	int A(int x, int y) const { return pc.pc_alpha[static_cast<size_t>(y * pc.pc_width + x)]; }
	// The grey of a pixel on white paper (all ink here is grey).
	int Grey(int x, int y) const
	{
		size_t i = static_cast<size_t>(y * pc.pc_width + x);
		int ink = pc.pc_colour ? pc.pc_rgb[i * 3] : 0;
		return ink + (255 * (255 - pc.pc_alpha[i]) + 127) / 255;
	}
	int Ink() const
	{
		int n = 0;
		for (uint8_t a : pc.pc_alpha)
			n += a != 0;
		return n;
	}
	// Runs of ink along row y.
	int Runs(int y) const
	{
		int runs = 0;
		for (int x = 0; x < pc.pc_width; x++)
			runs += A(x, y) != 0 && (x == 0 || A(x - 1, y) == 0);
		return runs;
	}
};

TEST(RenderTpic, Lines)
{
	// Lines on the pixel grid: a point (x, y) is the top left corner of pixel x, y, so that a line
	// one pixel thick along y = 30 covers row 29. A 1000-milli-inch line 20 milli-inches thick from the position (20, 30): 100 pixels long,
	// two thick, centred on row 30, with round ends reaching one pixel beyond.
	Page p;
	p.Do("pn", "20");
	p.Do("pa", "0 0");
	p.Do("pa", "1000 0");
	p.Do("fp");
	EXPECT_EQ(p.A(20, 29), 255);
	EXPECT_EQ(p.A(119, 30), 255);
	EXPECT_EQ(p.A(60, 28), 0);
	EXPECT_EQ(p.A(60, 31), 0);
	EXPECT_EQ(p.pc.pc_inkx0, 19);
	EXPECT_EQ(p.pc.pc_inkx1, 121);
	EXPECT_EQ(p.pc.pc_inky0, 29);
	EXPECT_EQ(p.pc.pc_inky1, 31);
	EXPECT_TRUE(p.ts.ts_path.empty());

	// A pen of 0 still draws a hairline; the same line turned lies along a column.
	Page q;
	q.ctx.tc_transform = Transpose;
	q.Do("pn", "0");
	q.Do("pa", "0 0");
	q.Do("pa", "1000 0");
	q.Do("fp");
	EXPECT_EQ(q.Ink(), 100);
	EXPECT_EQ(q.pc.pc_inkx0, 29);
	EXPECT_EQ(q.pc.pc_inky0, 20);
	EXPECT_EQ(q.pc.pc_inky1, 120);
}

TEST(RenderTpic, FillsAfterAShadeOnly)
{
	// groff's filled box: sh, the corners, ip: the inside grey, no outline.
	Page p;
	p.Do("sh", "0.25");
	for (const char *pt : {"0 0", "500 0", "500 300", "0 300", "0 0"})
		p.Do("pa", pt);
	p.Do("ip");
	EXPECT_EQ(p.Ink(), 50 * 30);
	EXPECT_EQ(p.Grey(20, 30), 191); // a quarter of black
	EXPECT_EQ(p.Grey(69, 59), 191);
	EXPECT_EQ(p.A(70, 59), 0);
	// The next ip has no shade pending: nothing is drawn.
	p.Do("pa", "0 0");
	p.Do("pa", "1500 0");
	p.Do("pa", "1500 1500");
	p.Do("ip");
	EXPECT_EQ(p.Ink(), 50 * 30);

	// wh fills white (paper colour) and bk black; fp draws the outline over the fill.
	Page q;
	q.Do("bk");
	for (const char *pt : {"0 0", "500 0", "500 300", "0 300"})
		q.Do("pa", pt);
	q.Do("fp");
	EXPECT_EQ(q.A(45, 45), 255);
	Page w;
	w.Do("wh");
	for (const char *pt : {"0 0", "500 0", "500 300", "0 300"})
		w.Do("pa", pt);
	w.Do("fp");
	EXPECT_EQ(w.A(45, 45), 255); // white ink covers what was below
	EXPECT_EQ(w.Grey(45, 45), 255);
	EXPECT_EQ(w.Grey(20, 29), 0); // the black outline at the corner
}

TEST(RenderTpic, Arcs)
{
	// A circle of radius 50 pixels around (100, 100): ink at the radius, none inside.
	Page p;
	p.ctx.tc_h = p.ctx.tc_v = 100;
	p.Do("pn", "10");
	p.Do("ar", "0 0 500 500 0 6.28319");
	EXPECT_EQ(p.A(149, 100), 255);
	EXPECT_EQ(p.A(100, 50), 255);
	EXPECT_EQ(p.A(50, 100), 255);
	EXPECT_EQ(p.A(100, 100), 0);
	EXPECT_EQ(p.Runs(100), 2);
	EXPECT_EQ(p.pc.pc_inkx0, 50);
	EXPECT_EQ(p.pc.pc_inkx1, 150);

	// ia with a shade: a filled ellipse 40 x 20 pixels across, no outline.
	Page e;
	e.ctx.tc_h = e.ctx.tc_v = 100;
	e.Do("sh", "");
	e.Do("ia", "0 0 200 100 0 6.28319");
	EXPECT_EQ(e.Grey(100, 100), 128);
	EXPECT_EQ(e.Grey(81, 100), 128);
	EXPECT_EQ(e.A(78, 100), 0);
	EXPECT_EQ(e.A(100, 88), 0);
	EXPECT_EQ(e.Runs(100), 1);

	// A quarter arc from 0 to pi/2 (y down: from the right round to the bottom).
	Page a;
	a.ctx.tc_h = a.ctx.tc_v = 100;
	a.Do("ar", "0 0 500 500 0 1.5708");
	EXPECT_EQ(a.A(149, 100), 255);
	EXPECT_EQ(a.A(100, 149), 255);
	EXPECT_EQ(a.A(100, 50), 0);
	EXPECT_EQ(a.A(50, 100), 0);
}

TEST(RenderTpic, DashesDotsSplines)
{
	Page d;
	d.Do("pn", "10");
	d.Do("pa", "0 0");
	d.Do("pa", "1300 0");
	d.Do("da", "0.1"); // dashes of 10 pixels: 7 dashes, 6 gaps
	EXPECT_EQ(d.Runs(29), 7);
	EXPECT_EQ(d.A(20, 29), 255); // begins and ends with a dash
	EXPECT_EQ(d.A(149, 29), 255);
	EXPECT_EQ(d.A(30, 29), 0);

	Page t;
	t.Do("pn", "20");
	t.Do("pa", "0 0");
	t.Do("pa", "1000 0");
	t.Do("dt", "0.1"); // a dot every 10 pixels: 11 dots
	EXPECT_EQ(t.Runs(30), 11);

	// A spline from (0,0) by (500,500) to (1000,0): through its ends, below them in between,
	// but well short of the middle control point.
	Page s;
	s.Do("pn", "10");
	for (const char *pt : {"0 0", "500 500", "1000 0"})
		s.Do("pa", pt);
	s.Do("sp");
	EXPECT_EQ(s.A(20, 30), 255);
	EXPECT_EQ(s.A(119, 30), 255);
	EXPECT_EQ(s.A(70, 67), 255); // the lowest point: 375 milli-inches down
	EXPECT_EQ(s.A(70, 79), 0);
	EXPECT_EQ(s.Runs(40), 2);
}

TEST(RenderTpic, UnusableArguments)
{
	struct Case {
		const char *kw, *args, *why;
	} cases[] = {
		{"pa", "10", "bad or missing numbers"},
		{"pa", "10 x", "bad or missing numbers"},
		{"pa", "1 2 3", "bad or missing numbers"},
		{"pn", "", "bad or missing numbers"},
		{"pn", "-3", "negative pen size"},
		{"fp", "3", "takes no arguments"},
		{"ar", "0 0 10 10 0", "bad or missing numbers"},
		{"da", "", "bad or missing numbers"},
		{"sh", "inf", "bad or missing numbers"},
		{"pa", "nan 1", "bad or missing numbers"},
	};
	for (const Case &c : cases) {
		Page p;
		std::string why;
		EXPECT_EQ(TpicSpecial(&p.ts, c.kw, c.args, &p.ctx, &p.pc, &why), -1)
			<< c.kw << " " << c.args;
		EXPECT_EQ(why, c.why) << c.kw << " " << c.args;
		EXPECT_TRUE(p.ts.ts_path.empty());
		EXPECT_EQ(p.Ink(), 0);
	}
	EXPECT_TRUE(IsTpicKeyword("sp"));
	EXPECT_FALSE(IsTpicKeyword("color"));

	// The path is bounded.
	Page p;
	p.ts.ts_maxpoints = 2;
	std::string why;
	p.Do("pa", "0 0");
	p.Do("pa", "1 1");
	EXPECT_EQ(TpicSpecial(&p.ts, "pa", "2 2", &p.ctx, &p.pc, &why), -1);
	EXPECT_EQ(why, "path too long");
}

// Sizes from a hostile file draw at most the page, and the work stays bounded (a figure that
// would not would hang here, not pass).
TEST(RenderTpic, HugeFiguresStayBounded)
{
	Page p(100, 100);
	p.Do("pn", "1e300");
	p.Do("pa", "-1e300 5");
	p.Do("pa", "1e300 5");
	p.Do("fp");
	EXPECT_EQ(p.Ink(), 100 * 100);
	Page q(100, 100);
	q.Do("pa", "0 0");
	q.Do("pa", "1e15 0");
	q.Do("dt", "1e-12"); // more dots than a page could show: a line
	q.Do("ar", "0 0 1e300 1e300 -1e300 1e300");
	q.Do("sh", "1");
	q.Do("ia", "0 0 1e20 1e20 0 7");
	for (int i = 0; i < 200; i++)
		q.Do("pa", i % 2 ? "1e12 1e12" : "-1e12 -1e12");
	q.Do("sp", "0.0000001");

	// A path of many points with a pen wider than the page: every piece covers all of it.
	// The figure is drawn as far as a bounded amount of work goes, and said to be so.
	Page r(400, 400);
	NewCanvasPage(&r.pc, 400, 400, 8);
	r.Do("pn", "1e9");
	for (int i = 0; i < 100000; i++)
		r.Do("pa", i % 2 ? "0 0" : "9000 9000");
	std::string why;
	EXPECT_EQ(TpicSpecial(&r.ts, "fp", "", &r.ctx, &r.pc, &why), -1);
	EXPECT_EQ(why, "figure too costly to draw whole (drawn in part)");
	EXPECT_EQ(r.Ink(), 400 * 400);
}

} // namespace
