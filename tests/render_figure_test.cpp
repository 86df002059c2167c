// Figure specials: what each key means, what is refused and why, where a figure lands (scaled,
// offset, turned, clipped to the page), its file's %%BoundingBox (in the header, at the end,
// in a DOS EPS binary file), where its file is found, and no Ghostscript to run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "childproc.h"
#include "render/figure.h"

using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

TEST(FigureSpecial, KeysAndRefusals)
{
	FigureSpecial fs;
	std::string why;
	ASSERT_EQ(
		ParseFigureSpecial(
			" PSfile=\"a b.eps\" llx=1 lly=2 urx=30 ury=40 rwi=290 angle=-15 clip", &fs, &why),
		0);
	EXPECT_EQ(fs.fs_file, "a b.eps");
	EXPECT_TRUE(fs.fs_hasbox);
	EXPECT_EQ((std::vector<double>{
				  fs.fs_llx, fs.fs_lly, fs.fs_urx, fs.fs_ury, fs.fs_rwi, fs.fs_rhi, fs.fs_angle}),
		(std::vector<double>{1, 2, 30, 40, 290, 0, -15}));
	ASSERT_EQ(ParseFigureSpecial("psfile=f.eps hoffset=-14 voffset=-28 hscale=144 vscale=72 "
								 "hsize=5 vsize=6 unknown=7",
				  &fs, &why),
		0);
	EXPECT_FALSE(fs.fs_hasbox);
	EXPECT_EQ((std::vector<double>{fs.fs_hoffset, fs.fs_voffset, fs.fs_hscale, fs.fs_vscale,
				  fs.fs_hsize, fs.fs_vsize}),
		(std::vector<double>{-14, -28, 144, 72, 5, 6}));
	const struct {
		const char *text, *why;
	} Bad[] = {
		{"PSfile=", "no file name"},
		{"psfile=\"\" llx=0", "no file name"},
		{"psfile=f llx=", "bad number for llx"},
		{"psfile=f llx=1x", "bad number for llx"},
		{"psfile=f hscale=nan", "bad number for hscale"},
		{"psfile=f hscale=1e300", "hscale out of range"},
		{"psfile=f angle=-20000000", "angle out of range"},
		{"psfile=f rwi=-5", "negative size"},
		{"psfile=f vscale=0", "scale of 0"},
		{"psfile=f llx", "`llx' without a value"},
		{"color push Red", "not a figure special"},
	};
	for (const auto &b : Bad) {
		EXPECT_EQ(ParseFigureSpecial(b.text, &fs, &why), -1) << b.text;
		EXPECT_EQ(why, b.why) << b.text;
	}
}

// The box's corners on the page, image pixels: x0 y0 x1 y1.
std::vector<int64_t> Box(const char *special, const double *filebox, double h, double v,
	double ppp = 1, std::string *why = nullptr)
{
	FigureSpecial fs;
	std::string w;
	EXPECT_EQ(ParseFigureSpecial(special, &fs, &w), 0) << w;
	FigurePlace fp;
	if (PlaceFigure(&fs, filebox, h, v, 1000, 800, ppp, &fp, why != nullptr ? why : &w) != 0)
		return {};
	return {fp.fp_x0, fp.fp_y0, fp.fp_x1, fp.fp_y1};
}

TEST(FigurePlace, ScaledOffsetTurnedClipped)
{
	const double file[4] = {10, 20, 110, 70}; // 100 x 50 points
	// rwi: the box 200 points wide, its lower left corner at the special's place (100, 500),
	// the height scaled alike.
	EXPECT_EQ(Box("PSfile=f llx=10 lly=20 urx=110 ury=70 rwi=2000", nullptr, 100, 500),
		(std::vector<int64_t>{100, 400, 300, 500}));
	// rhi alone, at 2 pixels a point.
	EXPECT_EQ(Box("PSfile=f llx=10 lly=20 urx=110 ury=70 rhi=250", nullptr, 100, 500, 2),
		(std::vector<int64_t>{100, 450, 200, 500}));
	// psfile: the figure's own origin at the place, moved by the offsets, scaled by percent;
	// the box from the file.
	EXPECT_EQ(Box("psfile=f hoffset=-10 voffset=-20 hscale=200 vscale=50", file, 100, 500),
		(std::vector<int64_t>{110, 485, 310, 510}));
	// A quarter turn about the place: the box stands up to the left of it.
	EXPECT_EQ(Box("PSfile=f llx=0 lly=0 urx=100 ury=50 rwi=1000 angle=90", nullptr, 100, 500),
		(std::vector<int64_t>{50, 400, 100, 500}));
	// Clipped to the page (1000 x 800): partly off, wholly off, and absurdly large.
	EXPECT_EQ(Box("PSfile=f llx=0 lly=0 urx=100 ury=50 rwi=1000", nullptr, 950, 20),
		(std::vector<int64_t>{950, 0, 1000, 20}));
	std::vector<int64_t> off =
		Box("PSfile=f llx=0 lly=0 urx=100 ury=50 rwi=1000", nullptr, -500, 20);
	EXPECT_TRUE(off[0] >= off[2]) << off[0] << " " << off[2];
	EXPECT_EQ(Box("psfile=f hscale=10000000 vscale=10000000", file, 10, 10, 300),
		(std::vector<int64_t>{1000, 0, 1000, 0}));
	// hsize and vsize where nothing else gives a box; nothing at all is refused.
	EXPECT_EQ(Box("psfile=f hsize=30 vsize=40", nullptr, 100, 500),
		(std::vector<int64_t>{100, 460, 130, 500}));
	std::string why;
	EXPECT_TRUE(Box("psfile=f", nullptr, 100, 500, 1, &why).empty());
	EXPECT_EQ(why, "no bounding box (neither in the special nor in the file)");
	EXPECT_TRUE(Box("PSfile=f llx=5 lly=0 urx=5 ury=50 rwi=10", nullptr, 1, 1, 1, &why).empty());
	EXPECT_EQ(why, "empty bounding box");
}

TEST(FigureFile, BoundingBoxes)
{
	double box[4];
	ASSERT_TRUE(EpsBoundingBox("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 -2 3.5 4\n", box));
	EXPECT_EQ((std::vector<double>(box, box + 4)), (std::vector<double>{1, -2, 3.5, 4}));
	ASSERT_TRUE(EpsBoundingBox(
		"%!PS\n%%BoundingBox: (atend)\nstuff\n%%Trailer\n%%BoundingBox: 5 6 7 8\n", box));
	EXPECT_EQ((std::vector<double>(box, box + 4)), (std::vector<double>{5, 6, 7, 8}));
	EXPECT_FALSE(EpsBoundingBox("%!PS\n%%BoundingBox: 1 2 3\n", box));
	EXPECT_FALSE(EpsBoundingBox("%!PS\n%%BoundingBox: 1 2 3 1e300\n", box));
	// A DOS EPS binary file: its PostScript part at the offset its header gives.
	std::string ps = "%!PS\n%%BoundingBox: 0 0 9 9\n";
	std::string dos = std::string("\xC5\xD0\xD3\xC6", 4) + std::string("\x20\0\0\0", 4);
	dos += static_cast<char>(ps.size());
	dos += std::string(3, '\0');
	dos += std::string(32 - dos.size(), '\0') + ps + "binary preview";
	EXPECT_EQ(EpsPostScript(dos), ps);
	ASSERT_TRUE(EpsBoundingBox(dos, box));
	EXPECT_EQ(box[2], 9);
	EXPECT_EQ(EpsPostScript(std::string("\xC5\xD0\xD3\xC6\xff\xff\0\0\x10\0\0\0", 12)), "");
}

TEST(FigureFile, FoundBesideTheFileThenInTheDirectories)
{
	TempDir a, b;
	WriteFileBytes(b.file("fig.eps"), "b");
	FigureSetup fu;
	fu.fu_dirs = {b.path()};
	EXPECT_EQ(FindFigureFile(&fu, a.path(), "fig.eps"), b.path() + "/fig.eps");
	WriteFileBytes(a.file("fig.eps"), "a");
	EXPECT_EQ(FindFigureFile(&fu, a.path(), "fig.eps"), a.path() + "/fig.eps");
	EXPECT_EQ(FindFigureFile(&fu, "", "fig.eps"), b.path() + "/fig.eps");
	EXPECT_EQ(FindFigureFile(&fu, a.path(), "none.eps"), "");
	EXPECT_EQ(FindFigureFile(&fu, a.path(), b.file("fig.eps")), b.file("fig.eps"));
	EXPECT_EQ(FindFigureFile(&fu, a.path(), ""), "");
}

TEST(FigureRenderer, NoGhostscriptToRun)
{
	FigureRenderer fr;
	fr.fr_program = "/nonexistent/gs";
	FigurePlace fp{};
	fp.fp_matrix[0] = fp.fp_matrix[3] = 1;
	fp.fp_x1 = fp.fp_y1 = 10;
	fp.fp_bx1 = fp.fp_by1 = 10;
	std::vector<uint8_t> rgb;
	std::string why;
	EXPECT_EQ(RenderFigure(&fr, "%!PS\n", &fp, 72, true, &rgb, &why), -1);
	EXPECT_EQ(why, "cannot run Ghostscript (/nonexistent/gs): No such file or directory");
	EXPECT_TRUE(fr.fr_missing);
	EXPECT_EQ(RenderFigure(&fr, "%!PS\n", &fp, 72, true, &rgb, &why), -1);
	EXPECT_EQ(why, "Ghostscript (/nonexistent/gs) cannot be run");
	StopFigureRenderer(&fr);
}

} // namespace
