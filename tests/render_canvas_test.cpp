// The page canvas: coverage of rules and rasters averaged from subpixels, colour kept
// premultiplied, bilevel pages the same as pages of coverage, and the images written from it
// (PBM, PGM, PNG read back by netpbm), cropped tight, with a transparent or coloured
// background, and written whole or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "childproc.h"
#include "render/canvas.h"

using dvitest::ReadFileBytes;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

int Alpha(const PageCanvas &pc, int x, int y)
{
	return pc.pc_alpha[static_cast<size_t>(y * pc.pc_width + x)];
}

std::string AlphaRow(const PageCanvas &pc, int y)
{
	std::string s;
	for (int x = 0; x < pc.pc_width; x++) {
		if (x > 0)
			s += ' ';
		s += std::to_string(Alpha(pc, x, y));
	}
	return s;
}

TEST(RenderCanvas, RuleCoverage)
{
	struct Case {
		int scale;
		int64_t x0, y0, x1, y1;
		const char *row0; // coverage of row 0 of a 4 x 1 page
	} cases[] = {
		{1, 1, 0, 3, 1, "0 255 255 0"},
		{1, -5, -5, 2, 9, "255 255 0 0"},    // clipped to the page
		{4, 2, 0, 9, 4, "128 255 64 0"},     // half, whole and a quarter of a pixel wide
		{4, 0, 0, 16, 2, "128 128 128 128"}, // half a pixel high
		{4, 5, 1, 6, 2, "0 16 0 0"},         // one subpixel: 1/16
		{4, 20, 0, 30, 4, "0 0 0 0"},        // beyond the right edge
		{2, 1, 0, 7, 2, "128 255 255 128"},
	};
	for (const Case &c : cases) {
		PageCanvas pc;
		ASSERT_EQ(NewCanvasPage(&pc, 4, 1, c.scale), 0);
		CanvasFillRect(&pc, c.x0, c.y0, c.x1, c.y1, InkBlack);
		EXPECT_EQ(AlphaRow(pc, 0), c.row0)
			<< c.scale << ": " << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
		EXPECT_FALSE(pc.pc_colour);
	}
	// Areas with fractions, in pixels: each pixel covered by the part of it inside.
	struct Area {
		double x0, y0, x1, y1;
		const char *row0;
	} areas[] = {
		{0.25, 0, 2.5, 1, "191 255 128 0"},
		{1, 0.5, 2, 0.75, "0 64 0 0"},
		{-3, -1, 0.1, 4, "26 0 0 0"},
		{3.9, 0, 99, 1, "0 0 0 26"},
		{2, 0, 2, 1, "0 0 0 0"}, // no width
		{1e300, 0, 1e301, 1, "0 0 0 0"},
	};
	for (const Area &c : areas) {
		PageCanvas pc;
		ASSERT_EQ(NewCanvasPage(&pc, 4, 1, 8), 0);
		CanvasFillArea(&pc, c.x0, c.y0, c.x1, c.y1, InkBlack);
		EXPECT_EQ(AlphaRow(pc, 0), c.row0) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
	}
}

TEST(RenderCanvas, RastersAveraged)
{
	// A 4 x 2 raster: row 0 pixels 0 to 2, row 1 pixel 0 (0xE0, 0x80).
	const unsigned char bits[] = {0xE0, 0x80};
	PageCanvas pc;
	ASSERT_EQ(NewCanvasPage(&pc, 4, 3, 1), 0);
	CanvasDrawBits(&pc, 1, 1, bits, 4, 2, 1, InkBlack);
	EXPECT_EQ(AlphaRow(pc, 0), "0 0 0 0");
	EXPECT_EQ(AlphaRow(pc, 1), "0 255 255 255");
	EXPECT_EQ(AlphaRow(pc, 2), "0 255 0 0");
	EXPECT_EQ(pc.pc_inkx0, 1);
	EXPECT_EQ(pc.pc_inkx1, 4);
	EXPECT_EQ(pc.pc_inky0, 1);
	EXPECT_EQ(pc.pc_inky1, 3);

	// At two subpixels a pixel, from subpixel (1, -1): the raster straddles pixel borders.
	ASSERT_EQ(NewCanvasPage(&pc, 3, 1, 2), 0);
	CanvasDrawBits(&pc, 1, -1, bits, 4, 2, 1, InkBlack);
	// Row 0 of the raster is above the page; row 1 (pixel 0 of it) lands in subpixel (1, 0).
	EXPECT_EQ(AlphaRow(pc, 0), "64 0 0");

	// Grey rasters add up their coverage the same way.
	const unsigned char grey[] = {255, 128, 0, 64, 10, 20};
	ASSERT_EQ(NewCanvasPage(&pc, 2, 1, 2), 0);
	CanvasDrawGrey(&pc, 0, 0, grey, 3, 2, 3, InkBlack);
	EXPECT_EQ(AlphaRow(pc, 0), "114 5"); // (255+128+64+10)/4, (0+20)/4 rounded

	// Later ink goes over earlier ink: half over half is three quarters.
	ASSERT_EQ(NewCanvasPage(&pc, 1, 1, 1), 0);
	const unsigned char half[] = {128};
	CanvasDrawGrey(&pc, 0, 0, half, 1, 1, 1, InkBlack);
	CanvasDrawGrey(&pc, 0, 0, half, 1, 1, 1, InkBlack);
	EXPECT_EQ(Alpha(pc, 0, 0), 192);
}

// A raster averaged once per phase and drawn from there gives the same pixels as the raster
// drawn straight in subpixels, at every phase, partly off the page too.
TEST(RenderCanvas, AveragedOnceEqualsDrawnDirectly)
{
	unsigned seed = 12345;
	auto rnd = [&seed] {
		seed = seed * 1103515245 + 12345;
		return (seed >> 16) & 0x7fff;
	};
	std::vector<unsigned char> bits(7 * 3), grey(19 * 11);
	for (auto &b : bits)
		b = static_cast<unsigned char>(rnd());
	for (auto &g : grey)
		g = static_cast<unsigned char>(rnd() & 1 ? rnd() : 0);
	for (int k : {2, 3, 8})
		for (int64_t left : {-9, -1, 0, 5, 13, 30})
			for (int64_t top : {-4, 0, 7, 11}) {
				PageCanvas a, b;
				NewCanvasPage(&a, 6, 5, k);
				NewCanvasPage(&b, 6, 5, k);
				CanvasDrawBits(&a, left, top, bits.data(), 19, 7, 3, InkBlack);
				CanvasDrawGrey(&a, left + 3, top - 2, grey.data(), 19, 11, 19, InkBlack);
				auto draw = [&](int64_t l, int64_t t, bool g) {
					int64_t x = l >= 0 ? l / k : -((-l + k - 1) / k),
							y = t >= 0 ? t / k : -((-t + k - 1) / k);
					CoverageImage ci;
					if (g)
						DownsampleGrey(k, static_cast<int>(l - x * k), static_cast<int>(t - y * k),
							grey.data(), 19, 11, 19, &ci);
					else
						DownsampleBits(k, static_cast<int>(l - x * k), static_cast<int>(t - y * k),
							bits.data(), 19, 7, 3, &ci);
					CanvasDrawCoverage(&b, x, y, &ci, InkBlack);
				};
				draw(left, top, false);
				draw(left + 3, top - 2, true);
				EXPECT_EQ(a.pc_alpha, b.pc_alpha) << "k " << k << " at " << left << "," << top;
				EXPECT_EQ(a.pc_inkx0, b.pc_inkx0);
				EXPECT_EQ(a.pc_inky1, b.pc_inky1);
				EXPECT_EQ(b.pc_scale, k);
			}
}

// The same drawing on a bilevel page and on a page of coverage bytes must give the same page:
// every image format and area written from both is byte for byte the same, and so are the
// coverage and the ink's box once the bilevel page is turned into bytes. The bilevel page is
// used again from page to page (only what the last page inked is cleared), the reference is
// new each time.
class BilevelAgainstBytes {
	public:
	BilevelAgainstBytes(int32_t w, int32_t h) : w_(w), h_(h) {}

	void NewPage()
	{
		ASSERT_EQ(NewCanvasPage(&bits_, w_, h_, 1, true), 0);
		ASSERT_TRUE(bits_.pc_bilevel);
		bytes_ = PageCanvas();
		ASSERT_EQ(NewCanvasPage(&bytes_, w_, h_, 1), 0);
		ASSERT_FALSE(bytes_.pc_bilevel);
	}
	void Bits(int64_t left, int64_t top, const unsigned char *raster, int32_t width, int32_t height,
		size_t rowbytes, InkColour c = InkBlack)
	{
		CanvasDrawBits(&bits_, left, top, raster, width, height, rowbytes, c);
		CanvasDrawBits(&bytes_, left, top, raster, width, height, rowbytes, c);
	}
	void Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, InkColour c = InkBlack)
	{
		CanvasFillRect(&bits_, x0, y0, x1, y1, c);
		CanvasFillRect(&bytes_, x0, y0, x1, y1, c);
	}
	bool Bilevel() const { return bits_.pc_bilevel; }

	// The images of both pages with each of the options.
	void SameImages(const std::vector<ImageOptions> &opts, const std::string &what)
	{
		for (size_t i = 0; i < opts.size(); i++) {
			if (opts[i].io_format == IMG_PNG && !CanWritePng())
				continue;
			ASSERT_EQ(Image(&bits_, &opts[i]), Image(&bytes_, &opts[i])) << what << ", image " << i;
		}
	}
	void SamePage(const std::string &what)
	{
		EXPECT_EQ(bits_.pc_inkx0, bytes_.pc_inkx0) << what;
		EXPECT_EQ(bits_.pc_inky0, bytes_.pc_inky0) << what;
		EXPECT_EQ(bits_.pc_inkx1, bytes_.pc_inkx1) << what;
		EXPECT_EQ(bits_.pc_inky1, bytes_.pc_inky1) << what;
		CanvasToBytes(&bits_);
		EXPECT_FALSE(bits_.pc_bilevel);
		ASSERT_EQ(bits_.pc_alpha, bytes_.pc_alpha) << what;
		EXPECT_EQ(bits_.pc_colour, bytes_.pc_colour) << what;
		EXPECT_EQ(bits_.pc_rgb, bytes_.pc_rgb) << what;
	}

	private:
	static std::string Image(const PageCanvas *pc, const ImageOptions *opt)
	{
		char *data = nullptr;
		size_t size = 0;
		FILE *fp = open_memstream(&data, &size);
		EXPECT_NE(fp, nullptr);
		EXPECT_EQ(WriteCanvasStream(pc, opt, fp), 0);
		std::fclose(fp);
		std::string bytes(data, size);
		std::free(data);
		return bytes;
	}

	int32_t w_, h_;
	PageCanvas bits_, bytes_;
};

std::vector<ImageOptions> AllImages()
{
	std::vector<ImageOptions> v;
	const InkColour backgrounds[] = {InkWhite, {77, 77, 77}, {255, 255, 0}, {0, 0, 90}, InkBlack};
	for (ImageFormat f : {IMG_PBM, IMG_PGM, IMG_PNG})
		for (InkColour bg : backgrounds)
			for (int tight = 0; tight < 3; tight++) {
				ImageOptions o;
				o.io_format = f;
				o.io_background = bg;
				o.io_tight = tight > 0;
				o.io_margin = tight == 2 ? 5 : 0; // reaching past the paper
				v.push_back(o);
			}
	ImageOptions transparent;
	transparent.io_format = IMG_PNG;
	transparent.io_transparent = true;
	v.push_back(transparent);
	return v;
}

TEST(RenderCanvas, BilevelPageEqualsCoveragePage)
{
	unsigned seed = 4242;
	auto rnd = [&seed] {
		seed = seed * 1103515245 + 12345;
		return (seed >> 16) & 0x7fff;
	};
	// The PBM of the page, and cropped at every bit offset to the plane's bytes, reaching past
	// the paper.
	std::vector<ImageOptions> pbm(10);
	for (int32_t margin = 0; margin < 9; margin++) {
		pbm[static_cast<size_t>(margin) + 1].io_tight = true;
		pbm[static_cast<size_t>(margin) + 1].io_margin = margin;
	}
	const std::vector<ImageOptions> all = AllImages();
	// Page widths about a byte and a word of the plane; rasters from one pixel to beyond the
	// seven bytes that go in at once, with stray bits past their width (and a spare byte a
	// row) that must not show. Each raster at every bit offset across the left and right
	// edges, and cut by the top and the bottom.
	for (int32_t pw : {1, 7, 8, 9, 21, 64, 70}) {
		BilevelAgainstBytes pages(pw, 12);
		for (int32_t gw : {1, 3, 9, 17, 56, 57, 65, 130}) {
			const int32_t gh = 5;
			for (size_t rowbytes :
				{static_cast<size_t>(gw + 7) / 8, static_cast<size_t>(gw + 7) / 8 + 1}) {
				std::vector<unsigned char> raster(rowbytes * gh);
				for (auto &b : raster)
					b = static_cast<unsigned char>(rnd());
				std::set<int64_t> lefts; // every bit offset at each edge
				for (int64_t i = 0; i <= 9; i++)
					for (int64_t at : {-gw - 1 + i, -4 + i, pw - 8 + i})
						lefts.insert(at);
				for (int64_t left : lefts)
					for (int64_t top : {-6, 3, 9}) {
						std::string what = "page " + std::to_string(pw) + ", raster " +
							std::to_string(gw) + "/" + std::to_string(rowbytes) + " at " +
							std::to_string(left) + "," + std::to_string(top);
						pages.NewPage();
						pages.Bits(left, top, raster.data(), gw, gh, rowbytes);
						pages.Bits(left + 3, top + 4, raster.data(), gw, gh, rowbytes);
						ASSERT_TRUE(pages.Bilevel());
						// Every image of some; the PBMs of all.
						pages.SameImages(left % 5 == 0 && top == 3 ? all : pbm, what);
						pages.SamePage(what);
					}
			}
		}
		// Rules at and across every edge, and one past each.
		for (int64_t x0 = -2; x0 <= pw + 1; x0++)
			for (int64_t x1 = x0; x1 <= pw + 2; x1 += 3)
				for (auto [y0, y1] :
					{std::pair{-3, 1}, std::pair{4, 5}, std::pair{10, 14}, std::pair{12, 13}}) {
					std::string what = "page " + std::to_string(pw) + ", rule " +
						std::to_string(x0) + "," + std::to_string(y0) + " to " +
						std::to_string(x1) + "," + std::to_string(y1);
					pages.NewPage();
					pages.Rect(x0, y0, x1, y1);
					pages.Rect(x1 - 1, y0 - 2, x1 + 2, y1 + 1);
					pages.SameImages(x0 == 0 || x1 == pw ? all : pbm, what);
					pages.SamePage(what);
				}
	}
}

// Grey or coloured ink turns a bilevel page into coverage, keeping the black ink drawn before;
// black ink after it goes on over the colour. A page that stayed bilevel after one that did
// not starts blank in both planes.
TEST(RenderCanvas, BilevelPageTurnedByColour)
{
	const unsigned char glyph[] = {0xff, 0x80, 0x81, 0x01, 0x7e, 0xc3, 0x3c, 0xff}; // 16 x 4
	const unsigned char grey[] = {255, 128, 0, 64, 10, 20};
	BilevelAgainstBytes pages(37, 9);
	const std::vector<ImageOptions> all = AllImages();
	for (int round = 0; round < 2; round++) {
		pages.NewPage();
		pages.Bits(3, 2, glyph, 16, 4, 2);
		pages.Rect(0, 8, 37, 9);
		EXPECT_TRUE(pages.Bilevel());
		pages.Bits(11, 4, glyph, 16, 4, 2, InkColour{200, 0, 0});
		EXPECT_FALSE(pages.Bilevel());
		pages.Bits(13, 3, glyph, 16, 4, 2);
		pages.Rect(30, 0, 33, 9);
		pages.SameImages(all, "coloured");
		pages.SamePage("coloured");

		pages.NewPage();
		pages.Rect(5, 1, 6, 2);
		pages.SameImages(all, "after the coloured page");
		pages.SamePage("after the coloured page");

		// Grey rasters and a white rule are not black ink either.
		pages.NewPage();
		pages.Bits(0, 0, glyph, 16, 4, 2);
		pages.Rect(2, 2, 9, 7, InkWhite);
		EXPECT_FALSE(pages.Bilevel());
		pages.SameImages(all, "white rule");
		pages.SamePage("white rule");
		PageCanvas a, b;
		ASSERT_EQ(NewCanvasPage(&a, 5, 3, 1, true), 0);
		ASSERT_EQ(NewCanvasPage(&b, 5, 3, 1), 0);
		for (PageCanvas *pc : {&a, &b}) {
			CanvasDrawBits(pc, 1, 0, glyph, 16, 4, 2, InkBlack);
			CanvasDrawGrey(pc, 1, 1, grey, 3, 2, 3, InkBlack);
		}
		EXPECT_FALSE(a.pc_bilevel);
		EXPECT_EQ(a.pc_alpha, b.pc_alpha);
	}
	// Anti-aliased pages are never bilevel.
	PageCanvas sub;
	ASSERT_EQ(NewCanvasPage(&sub, 5, 3, 4, true), 0);
	EXPECT_FALSE(sub.pc_bilevel);
}

// Images through an independent reader: netpbm's pngtopnm (colour and alpha) where installed.
std::string Netpbm(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (p == nullptr)
		return out;
	char buf[4096];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}

// A 3 x 2 page: a red pixel, half-covered black, nothing; then a blue full row.
PageCanvas Sample()
{
	PageCanvas pc;
	NewCanvasPage(&pc, 3, 2, 2);
	CanvasFillRect(&pc, 0, 0, 2, 2, InkColour{255, 0, 0});
	CanvasFillRect(&pc, 2, 0, 3, 2, InkBlack);
	CanvasFillRect(&pc, 0, 2, 6, 4, InkColour{0, 0, 255});
	return pc;
}

TEST(RenderCanvas, ImageFormats)
{
	TempDir dir;
	PageCanvas pc = Sample();
	ASSERT_TRUE(pc.pc_colour);
	ImageOptions opt;
	std::string path = dir.file("p.pgm");

	opt.io_format = IMG_PGM;
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	// Red on white is luminance 76; black of coverage 128 on white 127; blue 29.
	EXPECT_EQ(ReadFileBytes(path), std::string("P5\n3 2\n255\n") + "\x4c\x7f\xff\x1d\x1d\x1d");

	opt.io_format = IMG_PBM;
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	EXPECT_EQ(ReadFileBytes(path), std::string("P4\n3 2\n") + "\xc0\xe0"); // grey below half is ink

	// Tight: the ink box grown by a margin that reaches past the paper (background there).
	PageCanvas dot;
	NewCanvasPage(&dot, 5, 5, 1);
	CanvasFillRect(&dot, 0, 1, 1, 2, InkBlack);
	opt.io_tight = true;
	opt.io_margin = 1;
	opt.io_format = IMG_PGM;
	ASSERT_EQ(WriteCanvasImage(&dot, &opt, path), 0);
	EXPECT_EQ(ReadFileBytes(path),
		std::string("P5\n3 3\n255\n") +
			std::string("\xff\xff\xff"
						"\xff\x00\xff"
						"\xff\xff\xff",
				9));
	// A page without ink is one background pixel and the margin.
	PageCanvas blank;
	NewCanvasPage(&blank, 5, 5, 1);
	opt.io_margin = 0;
	ASSERT_EQ(WriteCanvasImage(&blank, &opt, path), 0);
	EXPECT_EQ(ReadFileBytes(path), "P5\n1 1\n255\n\xff");
	opt.io_tight = false;

	if (!CanWritePng())
		GTEST_SKIP() << "built without libpng";
	if (std::system("command -v pngtopnm > /dev/null") != 0)
		GTEST_SKIP() << "netpbm's pngtopnm is not installed";
	opt.io_format = IMG_PNG;
	path = dir.file("p.png");
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	EXPECT_EQ(Netpbm("pngtopnm " + path),
		std::string("P6\n3 2\n255\n") +
			std::string("\xff\x00\x00"
						"\x7f\x7f\x7f"
						"\xff\xff\xff"
						"\x00\x00\xff\x00\x00\xff\x00\x00\xff",
				18));
	// A background colour; and transparent: the ink's own colour, its coverage as alpha.
	opt.io_background = {0, 255, 0};
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	EXPECT_EQ(Netpbm("pngtopnm " + path).substr(11, 9),
		std::string("\xff\x00\x00"
					"\x00\x7f\x00"
					"\x00\xff\x00",
			9));
	opt.io_transparent = true;
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	EXPECT_EQ(Netpbm("pngtopnm " + path).substr(11, 9),
		std::string("\xff\x00\x00"
					"\x00\x00\x00"
					"\x00\x00\x00",
			9));
	EXPECT_EQ(Netpbm("pngtopnm -alpha " + path),
		std::string("P5\n3 2\n255\n") + "\xff\x80" + std::string("\0", 1) + "\xff\xff\xff");
	// A black-only page is a grey PNG (and grey with alpha when transparent).
	PageCanvas grey;
	NewCanvasPage(&grey, 2, 1, 1);
	CanvasFillRect(&grey, 0, 0, 1, 1, InkBlack);
	opt.io_transparent = false;
	opt.io_background = InkWhite;
	ASSERT_EQ(WriteCanvasImage(&grey, &opt, path), 0);
	EXPECT_EQ(Netpbm("pngtopnm " + path), std::string("P5\n2 1\n255\n") + std::string("\0\xff", 2));
	// The resolution, when given: pixels a metre (150 dpi is 5905.5, 0x1712), the unit the metre.
	opt.io_dpi = 150;
	ASSERT_EQ(WriteCanvasImage(&grey, &opt, path), 0);
	EXPECT_NE(ReadFileBytes(path).find(std::string("pHYs\0\0\x17\x12\0\0\x17\x12\x01", 13)),
		std::string::npos);
}

// Pages of several megabytes, packed in pieces (by the fast compressor where it is built in):
// read back, each is the page; written again, the same bytes; and the resolution is recorded.
TEST(RenderCanvas, LargePngIsThePage)
{
	if (!CanWritePng())
		GTEST_SKIP() << "built without libpng";
	if (std::system("command -v pngtopnm > /dev/null") != 0)
		GTEST_SKIP() << "netpbm's pngtopnm is not installed";
	PageCanvas pc;
	ASSERT_EQ(NewCanvasPage(&pc, 1500, 1800, 4), 0);
	// Rules of every width and grey edges (quarter pixels), rows alike and rows not.
	for (int i = 0; i < 400; i++)
		CanvasFillRect(&pc, i * 13 % 5900, i * 17 % 7100, i * 13 % 5900 + 1 + i % 37,
			i * 17 % 7100 + 1 + i % 101, InkBlack);
	TempDir dir;
	ImageOptions opt;
	opt.io_format = IMG_PGM;
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, dir.file("p.pgm")), 0);
	opt.io_format = IMG_PNG;
	opt.io_dpi = 300;
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, dir.file("p.png")), 0);
	EXPECT_TRUE(Netpbm("pngtopnm " + dir.file("p.png")) == ReadFileBytes(dir.file("p.pgm")));
	const std::string first = ReadFileBytes(dir.file("p.png"));
	EXPECT_NE(first.find(std::string("pHYs\0\0\x2e\x23\0\0\x2e\x23\x01", 13)), std::string::npos);
	std::vector<std::string> spent(50, std::string(70000, 'x')); // another heap for the next
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, dir.file("q.png")), 0);
	EXPECT_TRUE(ReadFileBytes(dir.file("q.png")) == first);

	// In colour, with alpha: red and blue squares of whole pixels over the paper, as drawn.
	PageCanvas colour;
	ASSERT_EQ(NewCanvasPage(&colour, 701, 650, 1), 0);
	std::string rgb = "P6\n701 650\n255\n", alpha = "P5\n701 650\n255\n";
	for (int y = 0; y < 650; y++)
		for (int x = 0; x < 701; x++) {
			bool red = (x / 50 + y / 40) % 3 == 0, blue = (x / 50 + y / 40) % 3 == 1 && x % 7;
			if (red)
				CanvasFillRect(&colour, x, y, x + 1, y + 1, InkColour{255, 0, 0});
			if (blue)
				CanvasFillRect(&colour, x, y, x + 1, y + 1, InkColour{0, 0, 255});
			rgb += red ? std::string("\xff\0\0", 3)
				: blue ? std::string("\0\0\xff", 3)
					   : "\xff\xff\xff";
			alpha += red || blue ? '\xff' : '\0';
		}
	ASSERT_EQ(WriteCanvasImage(&colour, &opt, dir.file("c.png")), 0);
	EXPECT_TRUE(Netpbm("pngtopnm " + dir.file("c.png")) == rgb);
	opt.io_transparent = true;
	ASSERT_EQ(WriteCanvasImage(&colour, &opt, dir.file("c.png")), 0);
	EXPECT_TRUE(Netpbm("pngtopnm -alpha " + dir.file("c.png")) == alpha);
}

// The image goes to a temporary file that is renamed when complete: a failed write leaves the
// older image as it was and no temporary file behind.
TEST(RenderCanvas, WrittenWholeOrNotAtAll)
{
	TempDir dir;
	std::string path = dir.file("page.pgm");
	WriteFileBytes(path, "the older image");
	PageCanvas pc;
	ASSERT_EQ(NewCanvasPage(&pc, 200, 200, 1), 0);
	ImageOptions opt;
	opt.io_format = IMG_PGM;
	dvitest::ChildResult r = RunInChild([&] {
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit lim = {1000, 1000};
		setrlimit(RLIMIT_FSIZE, &lim);
		int rc = WriteCanvasImage(&pc, &opt, path);
		std::printf("%d %s", rc, std::strerror(errno));
	});
	EXPECT_EQ(r.out, std::string("-1 ") + std::strerror(EFBIG));
	EXPECT_EQ(ReadFileBytes(path), "the older image");
	EXPECT_EQ(Netpbm("ls -A " + dir.path()), "page.pgm\n");

	// A directory that cannot be written to.
	EXPECT_EQ(WriteCanvasImage(&pc, &opt, dir.file("none/page.pgm")), -1);
	EXPECT_EQ(errno, ENOENT);

	// The image is readable as the umask allows, not only by its owner as mkstemp makes it.
	ASSERT_EQ(WriteCanvasImage(&pc, &opt, path), 0);
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	mode_t mask = umask(0);
	umask(mask);
	EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

} // namespace
