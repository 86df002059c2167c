// What dviinfo and dvirender do with files that no TeX writes (units or font sizes that are not
// positive) and with fonts installed under a long path: a DVI diagnostic and status 1 instead
// of infinite factors, nonsense font file names and a success status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Dvirender = std::string(DVI_BUILD_DIR) + "/dvi/dvirender";
const std::string Dviinfo = std::string(DVI_BUILD_DIR) + "/examples/dviinfo";
const std::string Fonts = std::string(DVI_TEST_DATA) + "/render/fonts";

constexpr int32_t Pt = 65536;
constexpr uint32_t Cmr10Sum = 0x4BF16079; // the checksum of the cmr10 TFM

// One page with one character of cmr10 at scaled size s; the postamble repeats the preamble.
std::string OnePage(
	uint32_t num, uint32_t den, uint32_t mag, int32_t s = 10 * Pt, uint32_t checksum = Cmr10Sum)
{
	DviWriter w;
	w.pre(num, den, mag).bop(1).fnt_def(0, checksum, s, 10 * Pt, "", "cmr10").fnt(0);
	w.set_char('A').eop();
	w.post().fnt_def(0, checksum, s, 10 * Pt, "", "cmr10").post_post();
	return w.bytes;
}

struct RenderRun {
	TempDir dir;
	std::string config = dir.file("fontdesc");
	explicit RenderRun(const std::string &fonts = Fonts)
	{
		WriteFileBytes(
			config, "font pk * 0 " + fonts + "/%f.%dpk\nfont box * 0 " + fonts + "/%f.tfm\n");
		mkdir(dir.file("out").c_str(), 0777);
	}
	ChildResult Render(const std::string &dvi)
	{
		WriteFileBytes(dir.file("in.dvi"), dvi);
		return RunCommand({Dvirender, "-s", "-f", "pbm", "-d", "150", "-c", config, "-o",
			dir.file("out"), dir.file("in.dvi")});
	}
	bool Drawn() const { return access(dir.file("out/page-001.pbm").c_str(), F_OK) == 0; }
};

TEST(DriverMends, BadUnitsAndFontSizesAreDiagnosed)
{
	const std::string follow = ": (are you sure `stdin' is a DVI file?)\n";
	struct {
		const char *what;
		std::string dvi;
		std::string err; // after "PROGRAM: "
	} cases[] = {
		{"num 0", OnePage(0, 473628672, 1000),
			"Bad postamble, num = 0, den = 473628672, mag = 1000\n"},
		{"den negative", OnePage(25400000, 0xFFFFFFFFu, 1000),
			"Bad postamble, num = 25400000, den = -1, mag = 1000\n"},
		{"mag -299", OnePage(25400000, 473628672, static_cast<uint32_t>(-299)),
			"Bad postamble, num = 25400000, den = 473628672, mag = -299\n"},
		{"scaled size 0", OnePage(25400000, 473628672, 1000, 0),
			"bad size for font 0 in DVI file (scaled 0, design 655360)\n"},
	};
	for (auto &c : cases) {
		bool twoLines = c.err.compare(0, 3, "bad") == 0;
		ChildResult info = RunCommand({Dviinfo}, c.dvi);
		EXPECT_EQ(info.status, 1) << c.what;
		EXPECT_EQ(info.err, "dviinfo: " + c.err + (twoLines ? "dviinfo" + follow : "")) << c.what;
		EXPECT_EQ(info.out, "") << c.what;

		RenderRun run;
		ChildResult render = RunCommand(
			{Dvirender, "-s", "-f", "pbm", "-c", run.config, "-o", run.dir.file("out"), "-"},
			c.dvi);
		EXPECT_EQ(render.status, 1) << c.what;
		EXPECT_EQ(render.err, Dvirender + ": " + c.err + (twoLines ? Dvirender + follow : ""))
			<< c.what;
		EXPECT_FALSE(run.Drawn()) << c.what;
	}
}

TEST(DriverMends, BoxFontsCompareTheTfmChecksum)
{
	// No PK files: cmr10 is drawn as boxes from its TFM, whose checksum the DVI file's
	// definition must match.
	TempDir none;
	RenderRun run;
	WriteFileBytes(
		run.config, "font pk * 0 " + none.path() + "/%f.%dpk\nfont box * 0 " + Fonts + "/%f.tfm\n");
	const std::string boxes = Dvirender + ": Warning: no font for cmr10\n" + Dvirender +
		": (wanted, e.g., \"" + none.path() + "/cmr10.150pk\")\n" + Dvirender +
		": I will substitute boxes for the missing glyphs\n";

	ChildResult r = run.Render(OnePage(25400000, 473628672, 1000, 10 * Pt, 0x12345));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err,
		boxes + Dvirender +
			": WARNING: TeX and I have different checksums for font\n"
			"\t\"" +
			Fonts +
			"/cmr10.tfm\"\n\tPlease notify your TeX maintainer\n"
			"\t(TFM checksum = 0221505, my checksum = 011374260171)\n");
	EXPECT_TRUE(run.Drawn());

	r = run.Render(OnePage(25400000, 473628672, 1000));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, boxes);
}

TEST(DriverMends, FontsUnderALongInstallPath)
{
	// Deeper than the 143 characters a path could once have.
	TempDir top;
	std::string deep = top.path();
	while (deep.size() < 400) {
		deep += "/a-directory-with-a-long-name";
		mkdir(deep.c_str(), 0777);
	}
	std::string fonts = deep + "/fonts";
	ASSERT_EQ(symlink(Fonts.c_str(), fonts.c_str()), 0);
	RenderRun run(fonts);
	ChildResult r = run.Render(OnePage(25400000, 473628672, 1000));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(run.Drawn());
}

} // namespace
