// The GF reader against an independent GF decoder: VFlib's vfl2bdf reads the same GF files
// (real Latin Modern glyphs and hand-made edge cases) and must report the same ink, at the same
// place relative to the reference point, with the same escapement.
//
// VFlib's view of a GF character, as observed: BBX W H XOFF YOFF with W = max_m - min_m + 1,
// H = max_n - min_n + 1, XOFF = -min_m (the opposite sign of its PK driver's) and
// YOFF = min_n - 1; it does not trim the box to the ink, and it reads char_loc0's dm as a
// signed byte. It lists all 256 codes, those without a character empty. It takes the boc a
// locator points at without following the back pointers to the code wanted (a locator's code
// is only the residue modulo 256), where this reader walks the chain. So only ink positions and
// escapements are compared, never box sizes, and chains are checked with the code wanted last.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gffont.h"
#include "gfwriter.h"

using dvitest::GfWriter;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string DataDir = std::string(DVI_TEST_DATA) + "/gf/";

using Ink = std::set<std::pair<int, int>>; // (m, n) of every black pixel

struct Char {
	Ink ink;
	int dwidth = 0; // whole pixels
};

bool HaveVFlib()
{
	return RunCommand({"sh", "-c", "command -v vfl2bdf"}).status == 0;
}

// Every character vfl2bdf reports for codes 0..255 of dir/name.
std::map<int, Char> VFlibChars(const TempDir &dir, const std::string &name)
{
	WriteFileBytes(dir.file("vflibcap"),
		"(define-default VFlib (extension-hints (\".gf\" gf)) (implicit-font-classes gf)\n"
		"  (use-kpathsea \"No\"))\n"
		"(define-default gf (font-directories \"" +
			dir.path() + "\") (dpi 300))\n");
	auto r = RunCommand(
		{"vfl2bdf", "-v", dir.file("vflibcap"), "-o", dir.file("out.bdf"), name, "0", "255"});
	EXPECT_EQ(r.status, 0) << r.err;
	std::istringstream in(dvitest::ReadFileBytes(dir.file("out.bdf")));
	std::map<int, Char> out;
	std::string line;
	int code = -1, w = 0, h = 0, xoff = 0, yoff = 0;
	Char c;
	while (std::getline(in, line)) {
		std::istringstream ls(line);
		std::string key;
		ls >> key;
		if (key == "ENCODING") {
			ls >> code;
			c = Char{};
		} else if (key == "DWIDTH") {
			ls >> c.dwidth;
		} else if (key == "BBX") {
			ls >> w >> h >> xoff >> yoff;
		} else if (key == "BITMAP") {
			for (int row = 0; row < h && std::getline(in, line); row++) {
				for (int x = 0; x < w; x++) {
					int nib = std::stoi(line.substr(static_cast<size_t>(x / 4), 1), nullptr, 16);
					if (nib & (8 >> (x % 4)))
						c.ink.insert({x - xoff, yoff + h - row});
				}
			}
		} else if (key == "ENDCHAR") {
			out[code] = c;
		}
	}
	return out;
}

// The same characters as this library reads them.
std::map<int, Char> OurChars(const std::string &path)
{
	Font *f = static_cast<Font *>(std::calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = &gf_fonttype;
	f->fnt_path = SaveString(path.c_str());
	f->fnt_name = SaveString("vflib");
	f->fnt_scaledsize = f->fnt_designsize = 10 << 16;
	f->fnt_scaled = 1000;
	std::map<int, Char> out;
	if (gf_load(f, open(path.c_str(), O_RDONLY)) != 0) {
		ADD_FAILURE() << "cannot load " << path;
		return out;
	}
	for (int code = f->fnt_lowch; code < f->fnt_endch; code++) {
		Glyph *g = GetGlyph(f, code);
		if (!(g->gly_flags & GLY_EXISTS))
			continue;
		Char c;
		c.dwidth = g->gly_hescape >> 16;
		const auto *r = reinterpret_cast<const unsigned char *>(GetRaster(g, f, 0));
		int bpr = (g->gly_width + 7) / 8;
		for (int y = 0; r != nullptr && y < g->gly_height; y++)
			for (int x = 0; x < g->gly_width; x++)
				if (r[y * bpr + x / 8] & (0x80 >> (x % 8)))
					c.ink.insert({x - g->gly_xorigin, g->gly_yorigin - y});
		out[code] = c;
	}
	FreeFont(f);
	return out;
}

// Characters with ink only.
std::map<int, Char> Inked(const std::map<int, Char> &all)
{
	std::map<int, Char> out;
	for (auto &[code, c] : all)
		if (!c.ink.empty())
			out[code] = c;
	return out;
}

void Compare(const std::string &name, const std::string &bytes, size_t atLeast)
{
	TempDir dir;
	WriteFileBytes(dir.file(name), bytes);
	std::map<int, Char> theirs = Inked(VFlibChars(dir, name));
	std::map<int, Char> ours = Inked(OurChars(dir.file(name)));
	EXPECT_GE(ours.size(), atLeast) << name;
	EXPECT_EQ(ours.size(), theirs.size()) << name;
	for (auto &[code, c] : ours) {
		auto it = theirs.find(code);
		if (it == theirs.end()) {
			ADD_FAILURE() << name << " code " << code << ": VFlib has no such character";
			continue;
		}
		EXPECT_EQ(c.ink, it->second.ink) << name << " code " << code;
		EXPECT_EQ(c.dwidth, it->second.dwidth) << name << " code " << code;
	}
}

TEST(GfAgainstVFlib, LatinModernGlyphs)
{
	if (!HaveVFlib())
		GTEST_SKIP() << "vfl2bdf (Debian vflib3-bin) is not installed";
	for (const char *name : {"lmr10.300pk", "xforms.300pk"}) {
		auto glyphs = dvitest::ReadGlyphDump(DataDir + name + ".expected.txt");
		dvitest::ReadPacketMetrics(DataDir + name + ".packets.txt", glyphs);
		std::string font = std::string(name).substr(0, std::string(name).find('.')) + ".300gf";
		Compare(font, dvitest::EncodeGlyphsAsGf(glyphs, name), glyphs.size());
	}
}

TEST(GfAgainstVFlib, EdgeCases)
{
	if (!HaveVFlib())
		GTEST_SKIP() << "vfl2bdf (Debian vflib3-bin) is not installed";
	GfWriter w;
	w.pre("edge cases");
	// Codes 577, 321, 65 share one chain, 65 last so that VFlib meets it first too.
	w.glyph(577, {"#"}, 0, 0);
	w.glyph(321, {"####"}, 0, 0);
	w.glyph(65, {"#..#", ".##."}, 0, 1);
	// A box far larger than the ink, at negative coordinates.
	w.glyph(66, {"#.#", "...", "..#"}, -40, -10, 25, 30, 20, 15);
	// A run across many bytes, starting in the middle of one.
	w.glyph(67, {std::string(3, '.') + std::string(70, '#') + ".#"}, 5, 3);
	// Blank rows inside: skip1 and skip0, and a new_row far to the right.
	w.glyph(68,
		{"#" + std::string(170, '.') + "#", std::string(172, '.'), std::string(172, '.'),
			std::string(160, '.') + "##..........", "#" + std::string(171, '.')},
		-3, 4);
	// boc1 with white margins.
	w.glyph(69, {".#.", "###"}, 2, 7, 2, 3, 4, 1, true);
	// boc then eoc: a character without ink.
	w.boc(70, 0, 9, 0, 9).eoc();
	// As METAFONT writes them, a boc's max_m and min_n may pass the postamble's, which come
	// from the ink: here the ink reaches the column before the font's max_m 300 and its min_n
	// row -100, the box 100 columns and 50 rows further.
	w.glyph(71, {"#........#", "..........", ".#.......#"}, 290, -98, 0, 101, 0, 50);
	w.post(-100, 300, -100, 100);
	w.char_loc(65, 7 << 16, 0, 1 << 20);
	w.char_loc(66, 12 << 16, 0, 1 << 20);
	w.char_loc0(67, 80, 1 << 20);
	w.char_loc0(68, 100, 1 << 20);
	w.char_loc0(69, 3, 1 << 20);
	w.char_loc0(70, 9, 1 << 20);
	w.char_loc0(71, 11, 1 << 20);
	w.post_post();
	Compare("edge.300gf", w.bytes, 6);
}

} // namespace
