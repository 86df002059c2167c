// SVG pages: the file a small page makes, byte for byte (rules whole and exact, a colour's
// group, a tpic line with its pen, the tight box with its margin and a background), the turn
// as a transform of the whole drawing, and a figure's image embedded as base64.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/page.h"
#include "render/svg.h"

namespace {

struct SvgFixture {
	RenderSettings rs;
	RenderPage rp;
	SvgGlyphs glyphs;
	SvgPage svg;

	explicit SvgFixture(int turns = 0)
	{
		rs.rs_scale = 1;
		rs.rs_turns = turns;
		rs.rs_tpicunit = 0.1;
		rp.rp_settings = &rs;
		svg.sv_glyphs = &glyphs;
		svg.sv_dpi = 72;
		rp.rp_svg = &svg;
		StartRenderPage(&rp, 10, 8);
	}
	void Special(const char *text, int32_t hh = 1, int32_t vv = 1)
	{
		std::string keyword, detail;
		ASSERT_EQ(RenderSpecial(&rp, text, hh, vv, &keyword, &detail), SP_DONE) << text;
	}
	std::string Write(const ImageOptions &opt, InkColour bg = InkWhite)
	{
		char *buf = nullptr;
		size_t size = 0;
		FILE *fp = open_memstream(&buf, &size);
		EXPECT_EQ(WriteSvgStream(&svg, &opt, bg, fp), 0);
		std::fclose(fp);
		std::string s(buf, size);
		free(buf);
		return s;
	}
	void Draw()
	{
		DrawRenderRule(&rp, 2, 5, 3, 2);
		Special("color push rgb 1 0 0");
		DrawRenderRuleExact(&rp, 1.5, 7.25, 2, 0.5);
		Special("pn 10");
		Special("pa 0 0");
		Special("pa 40 0");
		Special("fp");
		Special("color pop");
	}
};

const char Head[] = "<?xml version='1.0' encoding='UTF-8'?>\n<svg version='1.1' "
					"xmlns='http://www.w3.org/2000/svg' "
					"xmlns:xlink='http://www.w3.org/1999/xlink' ";
const char Body[] = "<rect x='2' y='3' width='3' height='2'/>\n"
					"<g fill='#ff0000'>\n"
					"<rect x='1.5' y='6.75' width='2' height='.5'/>\n"
					"<path fill='none' stroke='#ff0000' stroke-width='8' stroke-linecap='round' "
					"stroke-linejoin='round' transform='scale(.125)' d='m8 8h32'/>\n"
					"</g>\n";

TEST(SvgPage, SmallPageByteForByte)
{
	SvgFixture f;
	f.Draw();
	ImageOptions opt;
	EXPECT_EQ(f.Write(opt),
		std::string(Head) + "width='9.999pt' height='7.999pt' viewBox='0 0 10 8'>\n" + Body +
			"</svg>\n");
	// Tight: the ink's box (the pen's half width around the line too) and the margin, the
	// background a rectangle under it all; transparent, none.
	opt.io_tight = true;
	opt.io_margin = 1;
	EXPECT_EQ(f.Write(opt, InkColour{255, 255, 0}),
		std::string(Head) + "width='7.999pt' height='9.999pt' viewBox='-1 -1 8 10'>\n" +
			"<rect fill='#ffff00' x='-1' y='-1' width='8' height='10'/>\n" + Body + "</svg>\n");
	opt.io_transparent = true;
	EXPECT_EQ(f.Write(opt, InkColour{255, 255, 0}).find("#ffff00"), std::string::npos);
}

TEST(SvgPage, TurnIsATransformOfTheWhole)
{
	SvgFixture f(1);
	f.Draw();
	ImageOptions opt;
	std::string s = f.Write(opt);
	// A quarter turn counter-clockwise: the page 8 wide, 10 high; (x, y) goes to (y, 10 - x).
	EXPECT_NE(s.find("width='7.999pt' height='9.999pt' viewBox='0 0 8 10'>\n"
					 "<g transform='matrix(0 -1 1 0 0 10)'>\n"),
		std::string::npos)
		<< s;
	EXPECT_NE(s.find(std::string(Body) + "</g>\n</svg>\n"), std::string::npos) << s;
	// The tight box turns with it: the ink's x 0.5 to 5.5 become rows 4.5 to 9.5.
	opt.io_tight = true;
	int64_t x0, y0, x1, y1;
	SvgImageArea(&f.svg, &opt, &x0, &y0, &x1, &y1);
	EXPECT_EQ((std::vector<int64_t>{x0, y0, x1, y1}), (std::vector<int64_t>{0, 4, 8, 10}));
}

TEST(SvgPage, ImagesAreEmbeddedInBase64)
{
	SvgFixture f;
	// Base64 of 1, 2 and 3 bytes: padded with two, one and no '='.
	for (const char *png : {"M", "Ma", "Man"}) {
		StartSvgPage(&f.svg, 10, 8);
		SvgDrawImage(&f.svg, 1, 2, 5, 4, png);
		ImageOptions opt;
		std::string s = f.Write(opt);
		std::string want = std::string(png) == "M" ? "TQ=="
			: std::string(png) == "Ma"             ? "TWE="
												   : "TWFu";
		EXPECT_NE(s.find("<image preserveAspectRatio='none' x='1' y='2' width='4' height='2' "
						 "xlink:href='data:image/png;base64," +
					  want + "'/>"),
			std::string::npos)
			<< s;
	}
}

TEST(SvgPage, DrawingBoundedByItsLimit)
{
	SvgFixture f;
	f.svg.sv_limit = 200;
	for (int i = 0; i < 1000; i++)
		DrawRenderRule(&f.rp, i % 10, 8, 1, 1);
	EXPECT_TRUE(f.svg.sv_full);
	EXPECT_LT(f.svg.sv_body.size(), 260u);
	StartSvgPage(&f.svg, 10, 8);
	EXPECT_FALSE(f.svg.sv_full);
}

} // namespace
