// One page being drawn: specials sorted into drawn, ignored, unknown, unusable and paper;
// colour reaching rules and drawings and living across pages; and every turn of a page with
// rules and tpic figures equal to the unturned page turned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/page.h"

namespace {

TEST(RenderPage, Specials)
{
	RenderSettings rs;
	RenderPage rp;
	rp.rp_settings = &rs;
	ASSERT_EQ(StartRenderPage(&rp, 10, 10), 0);
	struct Case {
		const char *text;
		SpecialOutcome outcome;
		const char *keyword, *detail;
	} cases[] = {
		{"color push Red", SP_DONE, "color", ""},
		{"  color pop", SP_DONE, "color", ""},
		{"color push Chartreuse", SP_BAD, "color", "not a colour"},
		{"color pop", SP_BAD, "color", "pop without a push"},
		{"background rgb 1 1 0", SP_DONE, "background", ""},
		{"background", SP_BAD, "background", "not a colour"},
		{"papersize=8.5in,11in ", SP_PAPER, "papersize", "8.5in,11in"},
		{"papersize", SP_PAPER, "papersize", ""},
		{"pn 8", SP_DONE, "pn", ""},
		{"pa 1 x", SP_BAD, "pa", "bad or missing numbers"},
		{"ps: 1 0 moveto", SP_IGNORED, "", ""},
		{"pdf:dest (x)", SP_IGNORED, "", ""},
		{"header=texps.pro", SP_IGNORED, "header", ""},
		{"landscape", SP_IGNORED, "landscape", ""},
		{" \t", SP_IGNORED, "", ""},
		{"frobnicate 1 2", SP_UNKNOWN, "frobnicate", ""},
		{"colorful", SP_UNKNOWN, "colorful", ""},
		{"pnx 3", SP_UNKNOWN, "pnx", ""},
	};
	for (const Case &c : cases) {
		std::string kw, detail;
		EXPECT_EQ(RenderSpecial(&rp, c.text, 0, 0, &kw, &detail), c.outcome) << c.text;
		EXPECT_EQ(kw, c.keyword) << c.text;
		EXPECT_EQ(detail, c.detail) << c.text;
	}
	EXPECT_TRUE(rp.rp_background == (InkColour{255, 255, 0}));
}

TEST(RenderPage, ColourAcrossPages)
{
	RenderSettings rs;
	RenderPage rp;
	rp.rp_settings = &rs;
	std::string kw, detail;
	ASSERT_EQ(StartRenderPage(&rp, 4, 1), 0);
	RenderSpecial(&rp, "color push rgb 0 0 1", 0, 0, &kw, &detail);
	DrawRenderRule(&rp, 0, 1, 1, 1);
	ASSERT_EQ(StartRenderPage(&rp, 4, 1), 0); // the colour goes on to the next page
	DrawRenderRule(&rp, 1, 1, 1, 1);
	RenderSpecial(&rp, "color pop", 0, 0, &kw, &detail);
	DrawRenderRule(&rp, 2, 1, 1, 1);
	const PageCanvas &pc = rp.rp_canvas;
	ASSERT_TRUE(pc.pc_colour);
	EXPECT_EQ(pc.pc_alpha, (std::vector<uint8_t>{0, 255, 255, 0}));
	EXPECT_EQ(pc.pc_rgb, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0}));
	EXPECT_TRUE(rp.rp_touched);
}

// The alpha plane turned a quarter turn counter-clockwise.
std::vector<uint8_t> TurnLeft(const std::vector<uint8_t> &a, int w, int h)
{
	std::vector<uint8_t> b(a.size());
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			b[static_cast<size_t>((w - 1 - x) * h + y)] = a[static_cast<size_t>(y * w + x)];
	return b;
}

TEST(RenderPage, TurnsMatchTheTurnedPage)
{
	auto draw = [](int turns, int scale) {
		RenderSettings rs;
		rs.rs_turns = turns;
		rs.rs_scale = scale;
		rs.rs_tpicunit = 0.1 * scale;
		RenderPage rp;
		rp.rp_settings = &rs;
		StartRenderPage(&rp, 60, 40);
		std::string kw, detail;
		DrawRenderRule(&rp, 3 * scale, 10 * scale, 7 * scale + 1, 4 * scale);
		DrawRenderRuleExact(&rp, 40.25 * scale, 35.5 * scale, 9.75 * scale, 0.6 * scale);
		for (const char *s : {"pn 15", "pa 0 0", "pa 300 100", "pa 350 -50", "fp", "sh 0.5",
				 "ar 0 0 80 40 0 6.28319", "pa 0 0", "pa 150 30", "pa 200 0", "sp"})
			EXPECT_EQ(RenderSpecial(&rp, s, 20 * scale, 20 * scale, &kw, &detail), SP_DONE) << s;
		return rp.rp_canvas;
	};
	for (int scale : {1, 4}) {
		PageCanvas first = draw(0, scale);
		std::vector<uint8_t> want = first.pc_alpha;
		int w = first.pc_width, h = first.pc_height;
		for (int turns = 1; turns <= 3; turns++) {
			want = TurnLeft(want, w, h);
			std::swap(w, h);
			PageCanvas got = draw(turns, scale);
			EXPECT_EQ(got.pc_width, w);
			EXPECT_EQ(got.pc_height, h);
			int differ = 0;
			for (size_t i = 0; i < want.size(); i++)
				differ += got.pc_alpha[i] != want[i];
			// Exact in whole pixels; with subpixels a figure's edge through a subpixel centre
			// falls on the other side after a turn (half-open sampling), which moves the
			// rounded coverage of a few edge pixels by one.
			EXPECT_LE(differ, scale == 1 ? 0 : 4) << "scale " << scale << " turns " << turns;
		}
	}
}

} // namespace
