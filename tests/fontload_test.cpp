// The one load-failure contract of every font type: a damaged or foreign file makes load
// return -1 with errno FONT_DAMAGED or FONT_NOT_FORMAT and a reason naming the file, prints
// nothing, ends nothing (each case runs in a child process that must go on), and closes the
// descriptor. A caller prints the reason through DiagNoFont.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gripes1.h"
#include "gfwriter.h"
#include "pkwriter.h"
#include "tfmbytes.h"

using namespace dvitest;
using namespace std::string_literals;

namespace {

std::string SmallTfm()
{
	TfmSpec s;
	s.bc = s.ec = 65;
	s.widths = {0, 1 << 19};
	s.chars = {{65, 1, 0, 0}};
	return TfmBytes(s);
}

// bytes with those from offset at on replaced by with.
std::string Patched(std::string bytes, size_t at, const std::string &with)
{
	bytes.replace(at, with.size(), with);
	return bytes;
}

struct LoadCase {
	const char *what;
	FontType *type;
	std::string bytes;
	int err;
	std::string reason; // without " (are you sure "PATH" is a KIND file?)"
	const char *kind;
};

// In a child: load the bytes with the type's load, print the result, errno, the reason and
// whether the descriptor is closed, then carry on to show that nothing ended the program.
ChildResult LoadInChild(const TempDir &dir, const LoadCase &c)
{
	return RunInChild([&] {
		ProgramName = "t";
		const std::string path = dir.file("font");
		WriteFileBytes(path, c.bytes);
		Font f{};
		f.fnt_flags = FNT_RASTERS;
		f.fnt_type = c.type;
		f.fnt_path = const_cast<char *>(path.c_str());
		f.fnt_name = const_cast<char *>("font");
		f.fnt_scaledsize = f.fnt_designsize = 10 << 16;
		f.fnt_scaled = 1000;
		int fd = open(path.c_str(), O_RDONLY);
		ClearFontLoadReason();
		errno = 0;
		int rc = c.type->ft_load(&f, fd);
		int err = errno;
		std::printf("%d %d %d\n%s\n", rc, err, fcntl(fd, F_GETFD) == -1, FontLoadReason());
		std::printf("went on\n");
	});
}

TEST(FontLoad, DamagedFilesFailWithAReason)
{
	const std::string tfm = SmallTfm();
	const LoadCase cases[] = {
		{"tfm: empty", &tfm_fonttype, "", FONT_DAMAGED, "file ends inside the preamble", "TFM"},
		{"tfm: cut", &box_fonttype, tfm.substr(0, tfm.size() - 1), FONT_DAMAGED,
			"file ends before its last word", "TFM"},
		{"tfm: lf wrong", &tfm_fonttype, Patched(tfm, 0, "\x7F"), FONT_DAMAGED,
			"the preamble's lengths disagree", "TFM"},
		{"tfm: index beyond", &box_fonttype, Patched(tfm, 24 + 8, "\x02"), FONT_DAMAGED,
			"a character's index lies beyond its table", "TFM"},
	};
	GfWriter gf;
	gf.pre().glyph(65, {"#"}, 0, 0).post(0, 1, 0, 0).char_loc0(65, 1, 0).post_post().fill(223, 40);
	const LoadCase more[] = {
		{"gf: not pre", &gf_fonttype, Patched(gf.bytes, 0, "\xF8"), FONT_NOT_FORMAT,
			"file does not begin with PRE", "GF"},
		{"gf: no trailer", &gf_fonttype, Patched(gf.bytes, gf.bytes.size() - 45, "\xDF"),
			FONT_DAMAGED, "cannot find postamble", "GF"},
		{"pk: too small", &pk_fonttype, "\xF7\x59\x00"s, FONT_DAMAGED, "file is too small", "PK"},
		{"pk: not pre", &pk_fonttype, "\xF8\x59\x00\x00"s, FONT_NOT_FORMAT,
			"file does not begin with PK_PRE", "PK"},
		{"pk: no post", &pk_fonttype, "\xF7\x59\x00"s + std::string(16, '\0'), FONT_DAMAGED,
			"file ends before PK_POST", "PK"},
		{"pxl: short", &pxl_fonttype, std::string(2068, '\0'), FONT_DAMAGED, "file is too short",
			"PXL"},
		{"pxl: odd length", &pxl_fonttype, std::string(2073, '\0'), FONT_DAMAGED,
			"file length is not a multiple of 4", "PXL"},
		{"rst: cut preamble", &rst_fonttype, std::string(41, '\0'), FONT_DAMAGED,
			"file ends inside the preamble", "RST"},
		{"rst: version 1", &rst_fonttype, Patched(std::string(42, '\0'), 10, "\x01"),
			FONT_NOT_FORMAT, "strange RST version (1)", "RST"},
		{"rst: directory past the end", &rst_fonttype,
			Patched(std::string(42, '\0'), 14, "\0\0\0\x05"s), FONT_DAMAGED,
			"file ends inside the directory", "RST"},
	};
	TempDir dir;
	std::vector<LoadCase> all(std::begin(cases), std::end(cases));
	all.insert(all.end(), std::begin(more), std::end(more));
	for (const LoadCase &c : all) {
		SCOPED_TRACE(c.what);
		ChildResult r = LoadInChild(dir, c);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.out,
			"-1 " + std::to_string(c.err) + " 1\n" + c.reason + " (are you sure \"" +
				dir.file("font") + "\" is a " + c.kind + " file?)\nwent on\n");
	}
}

// The caller's diagnostic carries the reason in place of the system's text and the example
// path; once the reason is cleared (as FetchFont does before each load) the old form is back.
TEST(FontLoad, DiagNoFontPrintsTheReason)
{
	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		Font f{};
		f.fnt_path = const_cast<char *>("/x/cmr10.300gf");
		errno = SetFontLoadReason(&f, FONT_DAMAGED, "GF", "bad %s", "thing");
		DiagNoFont("cmr10", 10 << 16, 10 << 16, nullptr, "/x/cmr10.300gf");
		ClearFontLoadReason();
		errno = ENOENT;
		DiagNoFont("cmr10", 12 << 16, 10 << 16, nullptr, "/x/cmr10.360pk");
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		"t: no font for cmr10: bad thing (are you sure \"/x/cmr10.300gf\" is a GF file?)\n"
		"t: no font for cmr10 scaled 1200: " +
			std::string(std::strerror(ENOENT)) +
			"\n"
			"t: (wanted, e.g., \"/x/cmr10.360pk\")\n");
}

// Through the lookup: a file that fails to load gives its reason; a later lookup that finds no
// file at all must not show that reason again.
TEST(FontLoad, LookupKeepsTheReasonOfItsOwnLoadOnly)
{
	TempDir dir;
	WriteFileBytes(dir.file("cmr10.300gf"), "\xF8" + std::string(60, '\0'));
	WriteFileBytes(dir.file("fontdesc"), "font gf * 0 " + dir.path() + "/%f.%dgf\n");
	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		InitFonts(dir.file("fontdesc").c_str());
		DVIConv.cv_mag = 1.0;
		DVIConv.cv_dpi = 300;
		Font *f = FetchFont("cmr10", 10 << 16, 10 << 16, nullptr, nullptr);
		std::printf("%d %d [%s]\n", f == nullptr, errno, FontLoadReason());
		f = FetchFont("cmr12", 12 << 16, 12 << 16, nullptr, nullptr);
		std::printf("%d %d [%s]\n", f == nullptr, errno, FontLoadReason());
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out,
		"1 " + std::to_string(FONT_NOT_FORMAT) + " [file does not begin with PRE (are you sure \"" +
			dir.file("cmr10.300gf") + "\" is a GF file?)]\n1 " + std::to_string(ENOENT) + " []\n");
}

} // namespace
