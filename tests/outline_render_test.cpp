// dvirender with the default font configuration: Latin Modern's fonts drawn from their outlines
// with no setup, a font found nowhere as one warning, and bitmap fonts keeping their precedence
// where the configuration (TEXFONTDESC, or PKFONTS in the default one) puts them first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::ReadFileBytes;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Program = std::string(DVI_BUILD_DIR) + "/dvi/dvirender";
const std::string Fonts = std::string(DVI_TEST_DATA) + "/render/fonts";
constexpr int32_t Pt = 65536;

bool HaveLmodern()
{
	return std::filesystem::exists("/usr/share/texmf/fonts/type1/public/lm/lmr10.pfb") &&
		std::filesystem::exists("/usr/share/texmf/fonts/map/dvips/lm/lm.map");
}

struct Font1 {
	int32_t k;
	const char *name;
	int32_t size;
};

// One page per list of fonts: a word in each font, a line apart.
std::string Pages(const std::vector<Font1> &fonts, const std::vector<std::vector<int32_t>> &pages)
{
	DviWriter d;
	d.pre();
	int n = 0;
	for (const auto &page : pages) {
		d.bop(++n);
		for (int32_t k : page) {
			d.down(14 * Pt).push().fnt(k);
			for (char c : std::string("Word"))
				d.set_char(c);
			d.pop();
		}
		d.eop();
	}
	d.post(0, 0);
	for (const Font1 &f : fonts)
		d.fnt_def(f.k, 0, f.size, 10 * Pt, "", f.name);
	d.post_post();
	return d.bytes;
}

struct Render {
	TempDir dir;
	ChildResult r;
	// env: the variables to set (NAME=VALUE); TEXFONTDESC, PKFONTS and GFFONTS are unset first.
	Render(const std::string &dvi, const std::vector<std::string> &env,
		const std::vector<std::string> &opts = {})
	{
		WriteFileBytes(dir.file("in.dvi"), dvi);
		mkdir(dir.file("out").c_str(), 0777);
		std::vector<std::string> argv = {
			"env", "-u", "TEXFONTDESC", "-u", "PKFONTS", "-u", "GFFONTS"};
		argv.insert(argv.end(), env.begin(), env.end());
		argv.insert(argv.end(),
			{Program, "-s", "-f", "pbm", "-d", "150", "-P", "3in,2in", "-o", dir.file("out")});
		argv.insert(argv.end(), opts.begin(), opts.end());
		argv.push_back(dir.file("in.dvi"));
		r = RunCommand(argv);
	}
	std::string Page(int n) const
	{
		char name[32];
		std::snprintf(name, sizeof name, "out/page-%03d.pbm", n);
		return ReadFileBytes(dir.file(name));
	}
};

// Ink pixels of a P4 image.
long Ink(const std::string &pbm)
{
	size_t at = pbm.find('\n', pbm.find('\n') + 1);
	long n = 0;
	for (size_t i = at + 1; i < pbm.size(); i++)
		n += __builtin_popcount(static_cast<unsigned char>(pbm[i]));
	return n;
}

} // namespace

TEST(DefaultFonts, LatinModernDrawsWithNoSetupAndSaysNothing)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	// Computer Modern names through the replacement maps (no TFM: widths from the outlines),
	// Latin Modern's own with their TFMs, a magnified font.
	const std::vector<Font1> fonts = {{0, "cmr10", 10 * Pt}, {1, "cmmi10", 10 * Pt},
		{2, "cmsy10", 10 * Pt}, {3, "cmex10", 10 * Pt}, {4, "rm-lmr10", 10 * Pt},
		{5, "ec-lmbx10", 10 * Pt}, {6, "lmmi10", 12 * Pt}, {7, "cmtt10", 10 * Pt}};
	Render run(Pages(fonts, {{0, 1, 2}, {3, 4, 5}, {6, 7}}), {});
	EXPECT_EQ(run.r.status, 0);
	EXPECT_EQ(run.r.err, "");
	for (int p = 1; p <= 3; p++)
		EXPECT_GT(Ink(run.Page(p)), 300) << "page " << p;
}

TEST(DefaultFonts, FontFoundNowhereIsOneWarning)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	// An AMS font on a machine without it, used on every page and at two sizes: one warning
	// for each, its characters left out, every page drawn, status 0.
	const std::vector<Font1> fonts = {
		{0, "cmr10", 10 * Pt}, {1, "msam10", 10 * Pt}, {2, "msam10", 12 * Pt}};
	Render run(Pages(fonts, {{0, 1}, {1, 0, 2}, {1}}), {});
	EXPECT_EQ(run.r.status, 0);
	EXPECT_EQ(run.r.err,
		Program + ": no font for msam10; its characters are left out\n" + Program +
			": no font for msam10 scaled 1200; its characters are left out\n");
	EXPECT_GT(Ink(run.Page(1)), 100);
	EXPECT_GT(Ink(run.Page(2)), 100);
	EXPECT_EQ(Ink(run.Page(3)), 0);
}

TEST(DefaultFonts, BitmapFontsFirstWhereTheConfigurationPutsThem)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	WriteFileBytes(dir.file("pk"), "font pk * 0 " + Fonts + "/%f.%dpk\n");
	const std::string dvi = Pages({{0, "cmr10", 10 * Pt}}, {{0, 0}});
	Render outline(dvi, {});
	Render pkdir(dvi, {"PKFONTS=/nonexistent:" + Fonts});
	Render pkconfig(dvi, {"TEXFONTDESC=" + dir.file("pk")});
	Render pkoption(dvi, {}, {"-c", dir.file("pk")});
	for (const Render *r : {&outline, &pkdir, &pkconfig, &pkoption}) {
		EXPECT_EQ(r->r.status, 0);
		EXPECT_EQ(r->r.err, "");
	}
	// The PK font draws its own pixels, which the outline's do not match bit for bit.
	EXPECT_EQ(pkdir.Page(1), pkoption.Page(1));
	EXPECT_EQ(pkconfig.Page(1), pkoption.Page(1));
	EXPECT_NE(outline.Page(1), pkoption.Page(1));
	EXPECT_GT(Ink(outline.Page(1)), 100);
}

TEST(MapLines, LaterMapNamesTheFileThatExists)
{
	// Two maps below one directory name txr: the first a file that is not installed, the second
	// lmr10.pfb. dvirender draws txr as it draws a font mapped to lmr10.pfb at once, without a
	// word; a font whose every line names a missing file is the one warning.
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	const std::string d = dir.path();
	std::filesystem::create_directories(d + "/maps/b");
	WriteFileBytes(d + "/maps/a.map", "txr X <txr.pfb\ndirect X <lmr10.pfb\ngone X <gone1.pfb\n");
	WriteFileBytes(d + "/maps/b/b.map", "txr X <lmr10.pfb\ngone X <gone2.pfb\n");
	WriteFileBytes(d + "/fontdesc",
		"fontmap outline * " + d + "/maps// " + d +
			"/%f:/usr/share/texmf/fonts/type1/public/lm/%f\n");
	const std::vector<Font1> fonts = {
		{0, "txr", 10 * Pt}, {1, "direct", 10 * Pt}, {2, "gone", 10 * Pt}};
	Render run(Pages(fonts, {{0}, {1}, {2}}), {"TEXFONTDESC=" + d + "/fontdesc"});
	EXPECT_EQ(run.r.status, 0);
	EXPECT_EQ(run.r.err, Program + ": no font for gone; its characters are left out\n");
	EXPECT_GT(Ink(run.Page(1)), 100);
	EXPECT_EQ(run.Page(1), run.Page(2));
	EXPECT_EQ(Ink(run.Page(3)), 0);
}
