// The "//" tree search of path templates, on trees made in the test's directory: which file
// wins, tails with directories, links that loop, listings read once, map lists of a tree; and
// the default configuration's TeX Live entries on such a tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/pathsearch.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif
#include "dvisupport/vffont.h"
#include "tfmbytes.h"
#include "vfbytes.h"

namespace fs = std::filesystem;
using dvitest::ReadFileBytes;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::TfmBytes;
using dvitest::TfmSpec;
using dvitest::VfWriter;
using dvitest::WriteFileBytes;

namespace {

// A TFM of one character.
std::string SmallTfm()
{
	TfmSpec t;
	t.bc = t.ec = 'A';
	t.checksum = 0;
	t.widths = {0, 1 << 19};
	t.chars = {{'A', 1, 0, 0}};
	return TfmBytes(t);
}

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
	for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
		s.replace(p, from.size(), to);
	return s;
}

void MakeTree(const std::string &d, const std::vector<std::string> &files)
{
	for (const std::string &f : files) {
		fs::create_directories(fs::path(d + "/" + f).parent_path());
		WriteFileBytes(d + "/" + f, f);
	}
}

// What OpenFontPath finds for name, the tree's path written as $D: the path, or "miss BUF".
std::string Find(const std::string &d, const std::string &tmpl, const char *name)
{
	char buf[FONT_PATH_MAX];
	std::string t = Replace(tmpl, "$D", d);
	int fd = OpenFontPath(t.c_str(), name, 0, buf);
	std::string r = Replace(buf, d, "$D");
	if (fd < 0)
		return (errno == ENOENT ? "miss " : "error ") + r;
	close(fd);
	return r;
}

} // namespace

TEST(PathSearch, WhichFileWins)
{
	TempDir dir;
	const std::string d = dir.path();
	MakeTree(d,
		{"r/x.vf", "r/a/x.vf", "r/a/b/y.vf", "r/c/sub/z.vf", "r/b/sub/z.vf", "r/sub/w.vf",
			"r/b/w.vf", "r/a/b/y.tfm"});
	ResetPathSearch();
	struct Case {
		const char *tmpl, *name, *want;
	};
	const Case cases[] = {
		// The root's own file before those below it; below, directories in sorted order.
		{"$D/r//%f.vf", "x", "$D/r/x.vf"},
		{"$D/r//%f.vf", "y", "$D/r/a/b/y.vf"},
		{"$D/r//%f.vf", "z", "$D/r/b/sub/z.vf"},
		{"$D/r//%f.vf", "w", "$D/r/b/w.vf"},
		// A tail with a directory searches only directories of that name below the root.
		{"$D/r//sub/%f.vf", "z", "$D/r/b/sub/z.vf"},
		{"$D/r//sub/%f.vf", "w", "$D/r/sub/w.vf"},
		{"$D/r//b/%f.tfm", "y", "$D/r/a/b/y.tfm"},
		{"$D//r/b//%f.vf", "w", "$D/r/b/w.vf"}, // a later "//" counts as "/"
		// A name with an area is such a tail too.
		{"$D/r//%f.vf", "sub/w", "$D/r/sub/w.vf"},
		// Misses show the template's expansion.
		{"$D/r//%f.vf", "nosuch", "miss $D/r//nosuch.vf"},
		{"$D/r//sub/%f.vf", "x", "miss $D/r//sub/x.vf"},
		{"$D/none//%f.vf", "x", "miss $D/none//x.vf"},
		{"$D/r//%f.vf", "", "miss $D/r//.vf"},
		// Without "//" a template is one path, as always.
		{"$D/r/%f.vf", "x", "$D/r/x.vf"},
		{"$D/r/%f.vf", "y", "miss $D/r/y.vf"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Find(d, c.tmpl, c.name), c.want) << c.tmpl << " " << c.name;
	EXPECT_TRUE(IsTreeTemplate("/a//%f"));
	EXPECT_FALSE(IsTreeTemplate("/a/%/%f")); // "%/" is an escaped "/"
}

TEST(PathSearch, ListingsReadOnceAndLinksThatLoop)
{
	TempDir dir;
	const std::string d = dir.path();
	MakeTree(d, {"r/a/x.vf", "r/m/two.map", "r/one.map", "r/z/three.map", "r/z/not.txt"});
	fs::create_directory_symlink(d + "/r", d + "/r/a/up"); // leads back to the root
	fs::create_directory_symlink(d + "/r/z", d + "/r/y");  // a second way to the same directory
	ResetPathSearch();
	EXPECT_EQ(Find(d, "$D/r//%f.vf", "x"), "$D/r/a/x.vf");
	// Read once: a file that appears later is not seen until the listings are forgotten.
	WriteFileBytes(d + "/r/m/new.vf", "");
	EXPECT_EQ(Find(d, "$D/r//%f.vf", "new"), "miss $D/r//new.vf");
	ResetPathSearch();
	EXPECT_EQ(Find(d, "$D/r//%f.vf", "new"), "$D/r/m/new.vf");

	std::vector<std::string> maps;
	int n = ForEachTreeFile((d + "/r").c_str(), ".map",
		[](const char *path, void *user) {
			static_cast<std::vector<std::string> *>(user)->push_back(path);
		},
		&maps);
	EXPECT_EQ(n, 3);
	std::string got;
	for (const std::string &m : maps)
		got += Replace(m, d, "$D") + " ";
	EXPECT_EQ(got, "$D/r/one.map $D/r/m/two.map $D/r/y/three.map ");
}

TEST(PathSearch, MapListsOfATree)
{
	// DIR// in a fontmap line's map list reads every .map file below DIR, the first line of a
	// name winning in search order where its file is found, a later one where not;
	// DIR//SUFFIX only the files ending so. A tree holds maps
	// of other programs' dialects too (TeX Live keeps txfonts' txr3.map, "NAME ENC FILE -s
	// SLANT", below fonts/map/dvips): their lines that cannot be used are passed over in
	// silence, as nobody named those files.
	TempDir dir;
	const std::string d = dir.path();
	WriteFileBytes(d + "/loc.tfm", SmallTfm());
	fs::create_directories(d + "/maps/b");
	WriteFileBytes(d + "/maps/a.map", "one One <loc.tfm\nfive Five <nosuch.tfm\n");
	WriteFileBytes(d + "/maps/b/b.map",
		"one Other <nosuch.tfm\ntwo Two <loc.tfm\nrtxpplbo tx8r.enc uplb8a -s 0.167\n"
		"five Later <loc.tfm\n");
	WriteFileBytes(d + "/maps/b/c.lst", "three Three <loc.tfm\n");
	WriteFileBytes(d + "/fontdesc",
		"fontmap tfm * " + d + "/maps// " + d + "/%f\nfontmap tfm * " + d + "/maps//.lst " + d +
			"/%f\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		InitFonts((d + "/fontdesc").c_str());
		for (const char *name : {"one", "two", "three", "four", "five"}) {
			const char *path = nullptr;
			Font *f = FetchFontMetrics(name, 655360, 655360, nullptr, &path);
			printf("%s %s\n", name, f != nullptr ? f->fnt_path : "(none)");
		}
	});
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(Replace(r.out, d, "$D"),
		"one $D/loc.tfm\ntwo $D/loc.tfm\nthree $D/loc.tfm\nfour (none)\n"
		"five $D/loc.tfm\n");
}

TEST(PathSearch, DefaultConfigurationOnATeXLiveTree)
{
	// The installed configuration with TeX Live's places moved into the test's tree: a virtual
	// font below fonts/vf, its TFM below fonts/tfm, its local font named by updmap's map to an
	// outline that is not there (so the box line of the tree's TFMs stands in), another font
	// named only by a map below fonts/map/dvips. Without FreeType there are no map lines.
#ifndef DVISUPPORT_HAVE_OUTLINE
	GTEST_SKIP() << "built without outline fonts";
#endif
	std::string cfg = ReadFileBytes(std::string(DVI_BUILD_DIR) + "/share/dvisupport/fontdesc");
	TempDir dir;
	const std::string d = dir.path();
	cfg = Replace(cfg, "/usr/share/texlive/texmf-dist/fonts", d + "/tl");
	cfg = Replace(cfg, "/usr/share/texmf/fonts", d + "/texmf");
	cfg = Replace(cfg, "/var/lib/texmf", d + "/var");
	WriteFileBytes(d + "/fontdesc", cfg);
	auto lookups = [&] {
		auto r = RunInChild([&] {
			ProgramName = "t";
			unsetenv("PKFONTS");
			unsetenv("GFFONTS");
			unsetenv("VFFONTS");
			DVIConv.cv_dpi = 300;
			DVIConv.cv_mag = 1;
			DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
#ifdef DVISUPPORT_HAVE_OUTLINE
			RegisterOutlineFonts();
#endif
			InitFonts((d + "/fontdesc").c_str());
			for (const char *name : {"virt", "other", "nosuch"}) {
				const char *path = nullptr;
				Font *f = FetchFont(name, 655360, 655360, nullptr, &path);
				if (f == nullptr)
					printf("%s: errno %d\n", name, errno);
				else
					printf("%s: %s %s\n", name, f->fnt_type->ft_name, f->fnt_path);
				if (IsVirtualFont(f))
					printf("  local %s: %s\n", VirtualLocalFont(f, 0)->vl_name,
						VirtualLocalFont(f, 0)->vl_font->fnt_path);
			}
		});
		return std::make_pair(Replace(r.out, d, "$D"), Replace(r.err, d, "$D"));
	};
	// Where none of the trees exists the entries find nothing and say nothing.
	auto [out, err] = lookups();
	EXPECT_EQ(out, "virt: errno 6\nother: errno 6\nnosuch: errno 6\n");
	EXPECT_EQ(err, "");

	VfWriter v;
	v.font(0, "loc");
	v.character('A', 1 << 19, "A");
	std::map<std::string, std::string> files = {
		{"tl/vf/public/pkg/virt.vf", v.post()},
		{"tl/tfm/public/pkg/virt.tfm", SmallTfm()},
		{"tl/tfm/public/pkg/loc.tfm", SmallTfm()},
		{"texmf/tfm/other/other.tfm", SmallTfm()},
		{"var/fonts/map/dvips/updmap/psfonts.map", "loc Loc <loc.pfb\n"},
		{"tl/map/dvips/pkg/pkg.map", "other Other <other.pfb\n"},
	};
	for (const auto &[rel, bytes] : files) {
		fs::create_directories(fs::path(d + "/" + rel).parent_path());
		WriteFileBytes(d + "/" + rel, bytes);
	}
	std::tie(out, err) = lookups();
	EXPECT_EQ(out,
		"virt: vf $D/tl/vf/public/pkg/virt.vf\n"
		"  local loc: $D/tl/tfm/public/pkg/loc.tfm\n"
		"other: box $D/texmf/tfm/other/other.tfm\n"
		"nosuch: errno 6\n");
	EXPECT_EQ(err,
		"t: Warning: no font for loc\n"
		"t: (wanted, e.g., \"$D/tl/type1//loc.pfb\")\n"
		"t: I will substitute boxes for the missing glyphs\n"
		"t: Warning: no font for other\n"
		"t: (wanted, e.g., \"$D/tl/type1//other.pfb\")\n"
		"t: I will substitute boxes for the missing glyphs\n");
}
