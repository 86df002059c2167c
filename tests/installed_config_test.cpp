// The configuration installed with the library, as a program linked with the shared library
// finds it: InstalledFontDesc() lies beside libdvisupport.so (here the build tree's
// share/dvisupport/fontdesc, written at configure time, as an install writes PREFIX/share), and
// InitFonts(nullptr) falls back to it. This test links the shared library, not the archive.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"

using dvitest::ChildResult;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

std::string BuildTreeFontDesc()
{
	char buf[PATH_MAX];
	std::string path = std::string(DVI_BUILD_DIR) + "/share/dvisupport/fontdesc";
	return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

TEST(InstalledFontDesc, IsTheFileBesideTheSharedLibrary)
{
	EXPECT_EQ(InstalledFontDesc(), BuildTreeFontDesc());
	EXPECT_EQ(InstalledFontDesc(), InstalledFontDesc()); // one static string
	EXPECT_EQ(access(InstalledFontDesc(), R_OK), 0);
}

// TEXFONTDESC first, then /tex/fontdesc, then the installed file, which is read without a word
// about the outline lines this program (no outline component registered) cannot use; a file the
// program names still draws the warning.
TEST(InstalledFontDesc, InitFontsFallsBackToIt)
{
	if (access("/tex/fontdesc", F_OK) == 0)
		GTEST_SKIP() << "/tex/fontdesc exists here and comes first";
	ChildResult r = RunInChild([] {
		ProgramName = "t";
		unsetenv("TEXFONTDESC");
		InitFonts(nullptr);
		std::printf("%d\n", FindFontType("outline") != nullptr);
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "0\n");

	TempDir dir;
	std::string cfg = dir.file("fontdesc");
	WriteFileBytes(cfg, "font outline * 0 /nonexistent/%f.pfb\n");
	r = RunInChild([&] {
		ProgramName = "t";
		setenv("TEXFONTDESC", cfg.c_str(), 1);
		InitFonts(nullptr);
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "t: \"" + cfg + "\", line 1: unknown font type \"outline\" ignored\n");
}

} // namespace
