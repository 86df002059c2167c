// The outline font type against FreeType's own rendering of lmodern's Type 1 fonts: a table of
// fonts found through lmodern's maps, each code checked against the glyph its .enc file names
// (1-bit and grey pixels, placed by their reference points); rotation; widths from TFMs and from
// advance widths; and the warnings and fallbacks for damaged files, missing encodings and
// unknown glyph names. Each case runs in a child, since the configuration is read once per
// process.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/chartext.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/greyraster.h"
#include "dvisupport/outlinefont.h"

namespace fs = std::filesystem;
using dvitest::ReadFileBytes;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Lm = "/usr/share/texmf/fonts";
const std::string LmMap = Lm + "/map/dvips/lm/";
const std::string LmPfb = Lm + "/type1/public/lm/";
const std::string LmEnc = Lm + "/enc/dvips/lm/";
const std::string LmTfm = Lm + "/tfm/public/lm/";

bool HaveLmodern()
{
	return fs::exists(LmPfb + "lmr10.pfb") && fs::exists(LmMap + "lm-rep-cmtext.map");
}

constexpr int32_t PT = 65536; // one point in scaled points

void SetResolution(int dpi)
{
	DVIConv.cv_dpi = dpi;
	DVIConv.cv_mag = 1;
	DVIConv.cv_topix = dpi / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1 / DVIConv.cv_topix;
}

// The configuration lmodern's fonts are found with: every map, outline, encoding and TFM where
// Debian puts them, then boxes from the TFMs of a second directory.
std::string LmConfig(const std::string &extraMaps = "", const std::string &boxdir = "")
{
	std::string maps = LmMap + "lm-rep-cmtext.map:" + LmMap + "lm-rep-cmother.map:" + LmMap +
		"lm-rm.map:" + LmMap + "lm-ec.map:" + LmMap + "lm-math.map" + extraMaps;
	std::string cfg =
		"fontmap outline * " + maps + " " + LmPfb + "%f " + LmEnc + "%f " + LmTfm + "%f.tfm\n";
	if (!boxdir.empty())
		cfg += "font box * 0 " + boxdir + "/%f.tfm\n";
	return cfg;
}

// Glyph names of an encoding file, read here with a pattern of its own.
std::vector<std::string> EncNames(const std::string &path)
{
	std::string text = ReadFileBytes(path);
	text = std::regex_replace(text, std::regex("%[^\n]*"), "");
	size_t open = text.find('['), close = text.find(']');
	std::vector<std::string> names;
	std::string body = text.substr(open + 1, close - open - 1);
	std::regex name("/([^\\s/\\[\\]]+)");
	for (auto it = std::sregex_iterator(body.begin(), body.end(), name);
		 it != std::sregex_iterator(); ++it)
		names.push_back((*it)[1]);
	return names;
}

// Pixels relative to the reference point: x to the right, y up, y 0 the row above the baseline.
using Ink = std::map<std::pair<int, int>, int>;

Ink FromBits(const char *ras, int w, int h, int xo, int yo)
{
	Ink ink;
	int bpr = (w + 7) / 8;
	for (int r = 0; r < h; r++)
		for (int c = 0; c < w; c++)
			if (static_cast<unsigned char>(ras[r * bpr + c / 8]) & (0x80 >> (c & 7)))
				ink[{c - xo, yo - r}] = 1;
	return ink;
}

Ink FromGrey(const GreyRaster *gr)
{
	Ink ink;
	for (int r = 0; r < gr->gr_height; r++)
		for (int c = 0; c < gr->gr_width; c++)
			if (int v = gr->gr_pixels[r * gr->gr_width + c]; v != 0)
				ink[{c - gr->gr_xorigin, gr->gr_yorigin - r}] = v;
	return ink;
}

// FreeType renders the glyph itself: the same file, size and transform, unhinted. Grey levels
// as FT_Render_Glyph gives them; 1-bit pixels from FreeType's 1-bit rasteriser on a canvas four
// pixels wider than the outline's box on every side, since FT_Render_Glyph's own 1-bit bitmap
// rounds the box and so clips ink that lies less than half a pixel outside it (an accent's
// tip, a descent of a fraction of a pixel), which the library keeps.
Ink Reference(FT_Library lib, FT_Face face, FT_UInt gi, bool grey)
{
	Ink ink;
	if (FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
		return {{{99999, 99999}, 1}};
	if (grey) {
		if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
			return {{{99999, 99999}, 1}};
		const FT_Bitmap &bm = face->glyph->bitmap;
		for (unsigned r = 0; r < bm.rows; r++)
			for (unsigned c = 0; c < bm.width; c++)
				if (int v = bm.buffer[static_cast<int>(r) * bm.pitch + static_cast<int>(c)]; v != 0)
					ink[{face->glyph->bitmap_left + static_cast<int>(c),
						face->glyph->bitmap_top - 1 - static_cast<int>(r)}] = v;
		return ink;
	}
	FT_BBox b;
	FT_Outline_Get_CBox(&face->glyph->outline, &b);
	int left = static_cast<int>(b.xMin >> 6) - 4, bottom = static_cast<int>(b.yMin >> 6) - 4;
	int w = static_cast<int>(b.xMax >> 6) + 5 - left,
		h = static_cast<int>(b.yMax >> 6) + 5 - bottom;
	FT_Outline_Translate(&face->glyph->outline, -left * 64, -bottom * 64);
	std::vector<unsigned char> buf(static_cast<size_t>((w + 7) / 8 * h));
	FT_Bitmap bm;
	memset(&bm, 0, sizeof bm);
	bm.rows = static_cast<unsigned>(h);
	bm.width = static_cast<unsigned>(w);
	bm.pitch = (w + 7) / 8;
	bm.buffer = buf.data();
	bm.pixel_mode = FT_PIXEL_MODE_MONO;
	bm.num_grays = 2;
	FT_Outline_Get_Bitmap(lib, &face->glyph->outline, &bm);
	for (int r = 0; r < h; r++)
		for (int c = 0; c < w; c++)
			if (buf[static_cast<size_t>(r * bm.pitch + c / 8)] & (0x80 >> (c & 7)))
				ink[{left + c, bottom + h - 1 - r}] = 1;
	return ink;
}

std::string Describe(const Ink &a, const Ink &b)
{
	int diff = 0;
	for (auto &kv : a)
		diff += !b.count(kv.first) || b.at(kv.first) != kv.second;
	for (auto &kv : b)
		diff += !a.count(kv.first);
	return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " pixels, " +
		std::to_string(diff) + " differ";
}

struct GlyphCase {
	const char *tfm; // the TeX name asked for
	const char *pfb; // the outline lmodern's map names for it
	const char *enc; // and its encoding file
	int32_t size;    // scaled size (design size 10pt unless the name says otherwise)
	int32_t design;
	int dpi;
	std::vector<int> codes;
	double slant = 0, extend = 1;
};

} // namespace

TEST(OutlineFont, GlyphsMatchFreeTypeAndTheirEncoding)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	// A slanted and narrowed font of a map line of our own, after lmodern's maps.
	WriteFileBytes(dir.file("extra.map"),
		"xslant LMRoman10-Regular \"enclmrm ReEncodeFont .2 SlantFont .9 ExtendFont\" <lm-rm.enc "
		"<lmr10.pfb\n");
	std::string extra = ":";
	extra += dir.file("extra.map");
	WriteFileBytes(dir.file("fontdesc"), LmConfig(extra));
	const GlyphCase cases[] = {
		{"cmr10", "lmr10.pfb", "lm-rep-cmrm.enc", 10 * PT, 10 * PT, 300,
			{0, 11, 33, 65, 103, 123, 127}},
		{"cmr10", "lmr10.pfb", "lm-rep-cmrm.enc", 12 * PT, 10 * PT, 150, {1, 65, 120}},
		{"cmbx10", "lmbx10.pfb", "lm-rep-cmrm.enc", 10 * PT, 10 * PT, 300, {66, 122}},
		{"cmti10", "lmri10.pfb", "lm-rep-cmit.enc", 10 * PT, 10 * PT, 300, {36, 102}},
		{"cmtt10", "lmtt10.pfb", "lm-rep-cmtt.enc", 10 * PT, 10 * PT, 600, {13, 92, 126}},
		{"cmmi10", "lmmi10.pfb", "lm-mathit.enc", 10 * PT, 10 * PT, 150, {11, 25, 65, 127}},
		{"cmsy10", "lmsy10.pfb", "lm-mathsy.enc", 10 * PT, 10 * PT, 300, {0, 33, 106}},
		{"cmex10", "lmex10.pfb", "lm-mathex.enc", 10 * PT, 10 * PT, 300, {0, 80, 90, 127}},
		{"ec-lmr10", "lmr10.pfb", "lm-ec.enc", 10 * PT, 10 * PT, 300, {65, 197, 223, 255}},
		{"rm-lmtt10", "lmtt10.pfb", "lm-rmtt.enc", 10 * PT, 10 * PT, 300, {65, 123}},
		{"xslant", "lmr10.pfb", "lm-rm.enc", 10 * PT, 10 * PT, 300, {65, 102}, 0.2, 0.9},
	};
	for (const GlyphCase &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			RegisterOutlineFonts();
			SetResolution(c.dpi);
			InitFonts(dir.file("fontdesc").c_str());
			Font *f = FetchFont(c.tfm, c.size, c.design, nullptr, nullptr);
			if (f == nullptr) {
				printf("no font\n");
				return;
			}
			if (f->fnt_path != LmPfb + c.pfb)
				printf("path %s\n", f->fnt_path);
			FT_Library lib;
			FT_Face face;
			FT_Init_FreeType(&lib);
			FT_New_Face(lib, (LmPfb + c.pfb).c_str(), 0, &face);
			FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, 0, 0, 0};
			double ppem = c.size * DVIConv.cv_topix;
			req.width = req.height = static_cast<FT_Long>(ppem * 64 + 0.5);
			FT_Request_Size(face, &req);
			FT_Matrix m = {static_cast<FT_Fixed>(c.extend * 65536 + 0.5),
				static_cast<FT_Fixed>(std::lround(c.slant * 65536)), 0, 0x10000};
			FT_Set_Transform(face, &m, nullptr);
			std::vector<std::string> names = EncNames(LmEnc + c.enc);
			for (int code : c.codes) {
				Glyph *g = GetGlyph(f, code);
				FT_UInt gi = FT_Get_Name_Index(face, names.at(static_cast<size_t>(code)).c_str());
				if (g == nullptr || !(g->gly_flags & GLY_EXISTS) || gi == 0) {
					printf("%d: missing\n", code);
					continue;
				}
				char *ras = GetRaster(g, f, 0);
				Ink mine = ras != nullptr
					? FromBits(ras, g->gly_width, g->gly_height, g->gly_xorigin, g->gly_yorigin)
					: Ink{};
				// 1-bit ink: at least half covered, or set by the 1-bit rasteriser and at
				// least a quarter covered.
				Ink ref, cover = Reference(lib, face, gi, true);
				for (auto &kv : Reference(lib, face, gi, false))
					if (cover.count(kv.first) && cover[kv.first] >= 64)
						ref[kv.first] = 1;
				for (auto &kv : cover)
					if (kv.second >= 128)
						ref[kv.first] = 1;
				if (mine != ref || mine.empty())
					printf("%d (%s) 1-bit: %s\n", code, names[code].c_str(),
						Describe(mine, ref).c_str());
				const GreyRaster *gr = GetGreyRaster(g, f, 0);
				Ink grey = gr != nullptr ? FromGrey(gr) : Ink{};
				Ink refgrey = Reference(lib, face, gi, true);
				if (grey != refgrey)
					printf("%d (%s) grey: %s\n", code, names[code].c_str(),
						Describe(grey, refgrey).c_str());
			}
		});
		EXPECT_EQ(r.status, 0) << c.tfm;
		EXPECT_EQ(r.err, "") << c.tfm;
		EXPECT_EQ(r.out, "") << c.tfm << " at " << c.dpi << " dpi";
	}
}

TEST(OutlineFont, TurnedGreyRasters)
{
	// At every rotation the grey raster has the box and reference point of the 1-bit raster
	// (so a driver places both alike), and its pixels are the upright ones turned: a quarter
	// turn counter-clockwise takes pixel (row y, column x) of a W-wide raster to (W-1-x, y), a
	// half turn reverses the pixel order. Asked in a changing order, as a driver may.
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	WriteFileBytes(dir.file("fontdesc"), LmConfig());
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterOutlineFonts();
		SetResolution(300);
		InitFonts(dir.file("fontdesc").c_str());
		Font *f = FetchFont("cmr10", 10 * PT, 10 * PT, nullptr, nullptr);
		Glyph *g = GetGlyph(f, 'g');
		auto copy = [](const GreyRaster *gr) {
			return std::vector<unsigned char>(
				gr->gr_pixels, gr->gr_pixels + gr->gr_width * gr->gr_height);
		};
		const GreyRaster *g0 = GetGreyRaster(g, f, 0);
		const int w0 = g0->gr_width, h0 = g0->gr_height;
		std::vector<unsigned char> up = copy(g0), turned[4];
		for (int t : {1, 3, 2, 0, 3, 1}) {
			GetRaster(g, f, t);
			const GreyRaster *gr = GetGreyRaster(g, f, t);
			if (gr->gr_rotation != t || gr->gr_width != g->gly_width ||
				gr->gr_height != g->gly_height || gr->gr_xorigin != g->gly_xorigin ||
				gr->gr_yorigin != g->gly_yorigin)
				printf("%d: box %dx%d at %d,%d; 1-bit %dx%d at %d,%d\n", t, gr->gr_width,
					gr->gr_height, gr->gr_xorigin, gr->gr_yorigin, g->gly_width, g->gly_height,
					g->gly_xorigin, g->gly_yorigin);
			turned[t] = copy(gr);
		}
		std::vector<unsigned char> half(up.rbegin(), up.rend()), quarter(up.size());
		for (int y = 0; y < h0; y++)
			for (int x = 0; x < w0; x++)
				quarter[static_cast<size_t>((w0 - 1 - x) * h0 + y)] =
					up[static_cast<size_t>(y * w0 + x)];
		std::vector<unsigned char> three(quarter.rbegin(), quarter.rend());
		if (turned[0] != up)
			printf("0 differs\n");
		if (turned[1] != quarter)
			printf("1 differs\n");
		if (turned[2] != half)
			printf("2 differs\n");
		if (turned[3] != three)
			printf("3 differs\n");
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "");
}

namespace {

// A tree of map, encoding, font and TFM files for the failure cases, with lmodern's lmr10.pfb
// as the good outline; "$D" in texts stands for the tree, "$L" for lmodern's Type 1 directory.
struct Tree {
	TempDir dir;
	std::string d = dir.path();
	Tree()
	{
		const std::string tfm = ReadFileBytes(DVI_TEST_DATA "/fontlookup/cmr10.tfm");
		fs::create_directories(d + "/tfm");
		fs::create_directories(d + "/box");
		WriteFileBytes(d + "/x.map",
			"bad10 X <bad.pfb\n"
			"empty10 X <empty.pfb\n"
			"noenc10 X <missing.enc <lmr10.pfb\n"
			"badenc10 X <broken.enc <lmr10.pfb\n"
			"unk10 X <unk.enc <lmr10.pfb\n"
			"unknotfm10 X <unk.enc <lmr10.pfb\n"
			"badtfm10 X <lmr10.pfb\n"
			"resident10 Times-Roman\n");
		static const char junk[] = "\x80\x01\x10\x00\x00\x00%!PS-AdobeFont-1.0: junk";
		WriteFileBytes(d + "/bad.pfb", std::string(junk, sizeof junk - 1)); // a cut PFB segment
		WriteFileBytes(d + "/empty.pfb", "");
		WriteFileBytes(d + "/broken.enc", "/e [ /A");
		WriteFileBytes(d + "/unk.enc", "/e [ /A /nosuchglyph /B /nosuch2 ] def");
		WriteFileBytes(d + "/tfm/unk10.tfm", tfm);
		WriteFileBytes(d + "/tfm/badtfm10.tfm", tfm.substr(0, 40));
		for (const char *n : {"bad10", "empty10", "noenc10", "badenc10", "resident10"})
			WriteFileBytes(d + "/box/" + n + ".tfm", tfm);
		WriteFileBytes(d + "/fontdesc",
			"fontmap outline * " + d + "/x.map " + d + "/%f:" + LmPfb + "%f " + d + "/%f " + d +
				"/tfm/%f.tfm\n"
				"font box * 0 " +
				d + "/box/%f.tfm\n");
	}
	std::string Clean(std::string s) const
	{
		for (const auto &[from, to] :
			{std::pair{d, std::string("$D")}, std::pair{LmPfb, std::string("$L/")}})
			for (size_t p = 0; (p = s.find(from, p)) != std::string::npos;)
				s.replace(p, from.size(), to);
		return s;
	}
};

} // namespace

// A glyph's outline path fills what its grey raster covers, at the same place: each pixel
// the raster covers almost fully lies inside the path (nonzero winding, curves flattened
// here), each it barely touches outside; slanted and narrowed alike. A code without an outline
// is refused.
TEST(OutlineFont, PathsFillTheirGreyRasters)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	WriteFileBytes(dir.file("extra.map"),
		"xslant LMRoman10-Regular \"enclmrm ReEncodeFont .2 SlantFont .9 ExtendFont\" <lm-rm.enc "
		"<lmr10.pfb\n");
	std::string extra = ":";
	extra += dir.file("extra.map");
	WriteFileBytes(dir.file("fontdesc"), LmConfig(extra));
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterOutlineFonts();
		SetResolution(300);
		InitFonts(dir.file("fontdesc").c_str());
		for (const char *name : {"cmr10", "xslant"}) {
			Font *f = FetchFont(name, 10 * PT, 10 * PT, nullptr, nullptr);
			for (int code : {'g', 'A', '&'}) {
				Glyph *g = GetGlyph(f, code);
				OutlineSegment *segs;
				int32_t n = GetOutlinePath(f, code, &segs);
				const GreyRaster *gr = g != nullptr ? GetGreyRaster(g, f, 0) : nullptr;
				if (n <= 0 || gr == nullptr) {
					printf("%s %c: %d segments\n", name, code, n);
					continue;
				}
				// The contours as polygons.
				std::vector<std::vector<std::pair<double, double>>> polys;
				double cx = 0, cy = 0;
				for (int32_t i = 0; i < n; i++) {
					const OutlineSegment &s = segs[i];
					if (s.os_op == OUTLINE_MOVE)
						polys.emplace_back();
					int pts = s.os_op == OUTLINE_CUBIC ? 3 : s.os_op == OUTLINE_QUAD ? 2 : 1;
					for (int k = 1; k <= 16 && s.os_op != OUTLINE_MOVE; k++) {
						double t = k / 16.0, u = 1 - t, x, y;
						if (pts == 1)
							x = cx + t * (s.os_x[0] - cx), y = cy + t * (s.os_y[0] - cy);
						else if (pts == 2)
							x = u * u * cx + 2 * u * t * s.os_x[0] + t * t * s.os_x[1],
							y = u * u * cy + 2 * u * t * s.os_y[0] + t * t * s.os_y[1];
						else
							x = u * u * u * cx + 3 * u * u * t * s.os_x[0] +
								3 * u * t * t * s.os_x[1] + t * t * t * s.os_x[2],
							y = u * u * u * cy + 3 * u * u * t * s.os_y[0] +
								3 * u * t * t * s.os_y[1] + t * t * t * s.os_y[2];
						polys.back().push_back({x, y});
					}
					cx = s.os_x[pts - 1];
					cy = s.os_y[pts - 1];
					if (s.os_op == OUTLINE_MOVE)
						polys.back().push_back({cx, cy});
				}
				free(segs);
				auto inside = [&](double x, double y) {
					int wind = 0;
					for (const auto &p : polys)
						for (size_t i = 0; i < p.size(); i++) {
							auto a = p[i], b = p[(i + 1) % p.size()];
							if ((a.second <= y) != (b.second <= y)) {
								double xi = a.first +
									(y - a.second) * (b.first - a.first) / (b.second - a.second);
								if (xi > x)
									wind += a.second < b.second ? 1 : -1;
							}
						}
					return wind != 0;
				};
				int wrong = 0;
				for (int32_t y = 0; y < gr->gr_height; y++)
					for (int32_t x = 0; x < gr->gr_width; x++) {
						int cov = gr->gr_pixels[y * gr->gr_width + x];
						bool in = inside(x - gr->gr_xorigin + 0.5, y - 1 - gr->gr_yorigin + 0.5);
						if ((cov >= 230 && !in) || (cov <= 25 && in))
							wrong++;
					}
				if (wrong > 0)
					printf("%s %c: %d pixels disagree\n", name, code, wrong);
			}
			// No glyph for the code: refused, nothing stored.
			OutlineSegment *segs = reinterpret_cast<OutlineSegment *>(1);
			errno = 0;
			if (GetOutlinePath(f, 300, &segs) != -1 || errno != EINVAL || segs != nullptr)
				printf("code 300 not refused\n");
		}
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
}

TEST(OutlineFont, DamagedFilesWarnNamingFontAndFile)
{
	// A file FreeType cannot read, a missing or damaged encoding: one warning naming the font
	// and the file, then the box fallback of the configuration. Unknown glyph names: one
	// warning for the font, boxes of the TFM's sizes for them (none without a TFM). A font the
	// maps do not know, or one without a font file, is not looked for: nothing is said. A TFM
	// that cannot be read: widths from the outline, whose own encoding (lmr10's is Adobe's
	// standard one) then decides, with a warning.
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	Tree t;
	struct Case {
		const char *name;
		std::string out, err;
	};
	const std::string box = "t: I will substitute boxes for the missing glyphs\n";
	const Case cases[] = {
		{"bad10", "box\n",
			"t: font bad10: FreeType cannot read it (are you sure \"$D/bad.pfb\" is a Type 1, "
			"OpenType or TrueType file?)\n"
			"t: Warning: no font for bad10\nt: (wanted, e.g., \"$D/bad.pfb\")\n" +
				box},
		{"empty10", "box\n",
			"t: font empty10: FreeType cannot read it (are you sure \"$D/empty.pfb\" is a Type 1, "
			"OpenType or TrueType file?)\n"
			"t: Warning: no font for empty10\nt: (wanted, e.g., \"$D/empty.pfb\")\n" +
				box},
		{"noenc10", "box\n",
			"t: font noenc10: encoding file \"missing.enc\" not found\n"
			"t: Warning: no font for noenc10\nt: (wanted, e.g., \"$D/lmr10.pfb\")\n" +
				box},
		{"badenc10", "box\n",
			"t: font badenc10: encoding file \"$D/broken.enc\": no closing ]\n"
			"t: Warning: no font for badenc10\nt: (wanted, e.g., \"$D/lmr10.pfb\")\n" +
				box},
		{"unk10", "outline 0:yes 1:box 2:yes 3:box 4:absent 65:absent\n",
			"t: font unk10: 2 glyph names of \"$D/unk.enc\" not in \"$L/lmr10.pfb\" (the first: "
			"nosuchglyph); boxes drawn for them\n"},
		{"unknotfm10", "outline 0:yes 1:absent 2:yes 3:absent 4:absent 65:absent\n",
			"t: font unknotfm10: 2 glyph names of \"$D/unk.enc\" not in \"$L/lmr10.pfb\" (the "
			"first: nosuchglyph); those characters left out\n"},
		{"badtfm10", "outline 0:absent 1:absent 2:absent 3:absent 4:absent 65:yes\n",
			"t: font badtfm10: TFM file \"$D/tfm/badtfm10.tfm\" unusable; widths from the "
			"outline\n"},
		{"resident10", "null errno 6\n", ""},
		{"unknown10", "null errno 6\n", ""},
	};
	for (const Case &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			RegisterOutlineFonts();
			SetResolution(300);
			InitFonts((t.d + "/fontdesc").c_str());
			errno = 0;
			Font *f = FetchFont(c.name, 10 * PT, 10 * PT, nullptr, nullptr);
			if (f == nullptr) {
				printf("null errno %d\n", errno);
				return;
			}
			printf("%s", f->fnt_type->ft_name);
			if (f->fnt_type == &outline_fonttype) {
				for (int code : {0, 1, 2, 3, 4, 65}) {
					Glyph *g = GetGlyph(f, code);
					char *ras = (g->gly_flags & GLY_EXISTS) ? GetRaster(g, f, 0) : nullptr;
					// A box glyph's top row is solid, an outline's is not.
					bool solid = ras != nullptr && g->gly_width > 8 &&
						static_cast<unsigned char>(ras[0]) == 0xFF;
					printf(" %d:%s", code,
						!(g->gly_flags & GLY_EXISTS) ? "absent"
							: solid                  ? "box"
													 : "yes");
				}
			}
			printf("\n");
			FreeFont(f);
		});
		EXPECT_EQ(r.status, 0) << c.name;
		EXPECT_EQ(t.Clean(r.out), c.out) << c.name;
		EXPECT_EQ(t.Clean(r.err), c.err) << c.name;
	}
}

TEST(OutlineFont, LaterMapLinesStandInForMissingFiles)
{
	// Two maps of a tree name the same fonts. A line whose file is found nowhere (or that names
	// none) gives way to the next line for the name, in the order the maps are read; one whose
	// file exists but cannot be read says so and gives way too; where the first line's file
	// exists it wins. Only where no line serves is the font missing: the one warning of the
	// box fallback, wanting the first line's file (or, with no box line, a null lookup).
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	TempDir dir;
	const std::string d = dir.path();
	fs::create_directories(d + "/maps/b");
	fs::create_directories(d + "/fonts");
	fs::create_directories(d + "/box");
	WriteFileBytes(d + "/maps/a.map",
		"later X <absent.pfb\nboth X <gone1.pfb\nfirst X <lmr10.pfb\nresident X\n"
		"damaged X <bad.pfb\nnobox X <gone1.pfb\n");
	WriteFileBytes(d + "/maps/b/b.map",
		"later X <lmr12.pfb\nboth X <gone2.pfb\nfirst X <lmr12.pfb\nresident X <lmr12.pfb\n"
		"damaged X <lmr12.pfb\nnobox X <gone2.pfb\n");
	WriteFileBytes(d + "/fonts/bad.pfb", "junk");
	const std::string tfm = ReadFileBytes(DVI_TEST_DATA "/fontlookup/cmr10.tfm");
	for (const char *n : {"later", "both", "first", "resident", "damaged"})
		WriteFileBytes(d + "/box/" + std::string(n) + ".tfm", tfm);
	WriteFileBytes(d + "/fontdesc",
		"fontmap outline * " + d + "/maps// " + d + "/fonts/%f:" + LmPfb + "%f\nfont box * 0 " + d +
			"/box/%f.tfm\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterOutlineFonts();
		SetResolution(300);
		InitFonts((d + "/fontdesc").c_str());
		for (const char *name : {"later", "both", "first", "resident", "damaged", "nobox"}) {
			const char *path = nullptr;
			Font *f = FetchFont(name, 10 * PT, 10 * PT, nullptr, &path);
			if (f == nullptr)
				printf("%s: null errno %d %s\n", name, errno, path);
			else
				printf("%s: %s %s\n", name, f->fnt_type->ft_name, f->fnt_path);
		}
	});
	auto clean = [&](std::string s) {
		for (const auto &[from, to] :
			{std::pair{d, std::string("$D")}, std::pair{LmPfb, std::string("$L/")}})
			for (size_t p = 0; (p = s.find(from, p)) != std::string::npos;)
				s.replace(p, from.size(), to);
		return s;
	};
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(clean(r.out),
		"later: outline $L/lmr12.pfb\n"
		"both: box $D/box/both.tfm\n"
		"first: outline $L/lmr10.pfb\n"
		"resident: outline $L/lmr12.pfb\n"
		"damaged: outline $L/lmr12.pfb\n"
		"nobox: null errno 2 $D/fonts/gone1.pfb\n");
	EXPECT_EQ(clean(r.err),
		"t: Warning: no font for both\n"
		"t: (wanted, e.g., \"$D/fonts/gone1.pfb\")\n"
		"t: I will substitute boxes for the missing glyphs\n"
		"t: font damaged: FreeType cannot read it (are you sure \"$D/fonts/bad.pfb\" is a Type 1, "
		"OpenType or TrueType file?)\n");
}

TEST(OutlineFont, OpenTypeAndTrueTypeByUnicode)
{
	// Without a map, an OpenType or TrueType font's codes are Unicode (0 to 255 as Latin-1):
	// each code draws the glyph FreeType's Unicode charmap gives, at the font's size.
	struct Case {
		std::string dir, file;
		std::vector<int> codes;
	};
	const Case cases[] = {
		{Lm + "/opentype/public/lm", "lmroman10-regular.otf", {65, 103, 0xE9, 0xDF}},
		{"/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf", {65, 103, 0xE9}},
	};
	for (const Case &c : cases) {
		const std::string path = c.dir + "/" + c.file;
		if (!fs::exists(path)) {
			std::printf("skipping %s: not installed\n", path.c_str());
			continue;
		}
		TempDir dir;
		WriteFileBytes(dir.file("fontdesc"), "font outline * 0 " + c.dir + "/%f\n");
		auto r = RunInChild([&] {
			ProgramName = "t";
			RegisterOutlineFonts();
			SetResolution(300);
			InitFonts(dir.file("fontdesc").c_str());
			Font *f = FetchFont(c.file.c_str(), 10 * PT, 10 * PT, nullptr, nullptr);
			if (f == nullptr) {
				printf("no font\n");
				return;
			}
			FT_Library lib;
			FT_Face face;
			FT_Init_FreeType(&lib);
			FT_New_Face(lib, path.c_str(), 0, &face);
			FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, 0, 0, 0};
			req.width = req.height = static_cast<FT_Long>(10 * PT * DVIConv.cv_topix * 64 + 0.5);
			FT_Request_Size(face, &req);
			FT_Select_Charmap(face, FT_ENCODING_UNICODE);
			for (int code : c.codes) {
				Glyph *g = GetGlyph(f, code);
				FT_UInt gi = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
				const GreyRaster *gr =
					g != nullptr && (g->gly_flags & GLY_EXISTS) ? GetGreyRaster(g, f, 0) : nullptr;
				if (gr == nullptr || gi == 0 || FromGrey(gr) != Reference(lib, face, gi, true))
					printf("%d differs\n", code);
			}
		});
		EXPECT_EQ(r.status, 0) << c.file;
		EXPECT_EQ(r.err, "") << c.file;
		EXPECT_EQ(r.out, "") << c.file;
	}
}

TEST(OutlineFont, GlyphsFarBeyondTheEmAreBlank)
{
	// huge-glyph.ttf names one glyph of 22 by 145 ems from most codes: at 10 points and 300 dpi
	// (41.5 pixels an em) that would be five million pixels to draw per code. Each such code
	// exists and has no pixels.
	const std::string dir = DVI_TEST_DATA "/outline";
	TempDir t;
	WriteFileBytes(t.file("fontdesc"), "font outline * 0 " + dir + "/%f\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterOutlineFonts();
		SetResolution(300);
		InitFonts(t.file("fontdesc").c_str());
		Font *f = FetchFont("huge-glyph.ttf", 10 * PT, 10 * PT, nullptr, nullptr);
		if (f == nullptr) {
			printf("no font\n");
			return;
		}
		int blank = 0;
		for (int c = 0; c < 256; c++) {
			Glyph *g = GetGlyph(f, c);
			if (g == nullptr || (g->gly_flags & GLY_EXISTS) == 0)
				continue;
			if (g->gly_width != 0 || g->gly_height != 0 || GetRaster(g, f, 0) != nullptr ||
				GetGreyRaster(g, f, 0) != nullptr)
				printf("code %d: %dx%d\n", c, g->gly_width, g->gly_height);
			else
				blank++;
		}
		printf("%s\n", blank > 90 ? "blank" : "few codes");
		FreeFont(f);
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "blank\n");
}

TEST(OutlineFont, CharacterIdentityFromEncodingsAndGlyphNames)
{
	// The map line's encoding names the glyph (cmr10 through lm-rep-cmrm.enc); without a map, a
	// Type 1 font's own glyph names (lmr10.pfb's built-in encoding) and a TrueType font's names
	// or Unicode charmap (DejaVuSans.ttf) do; a code without a glyph has no identity.
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	const std::string dejavu = "/usr/share/fonts/truetype/dejavu";
	TempDir dir;
	WriteFileBytes(dir.file("fontdesc"),
		LmConfig() + "font outline * 0 " + LmPfb + "%f\nfont outline * 0 " + dejavu + "/%f\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		RegisterOutlineFonts();
		SetResolution(300);
		InitFonts(dir.file("fontdesc").c_str());
		struct Ask {
			const char *font;
			std::vector<int> codes;
		};
		const Ask asks[] = {{"cmr10", {0x0C, 0x7B, 0x13, 'A'}}, {"lmr10.pfb", {'A', 0x27}},
			{"DejaVuSans.ttf", {0xE9, 0x0A}}};
		for (const Ask &a : asks) {
			Font *f = FetchFontMetrics(a.font, 10 * PT, 10 * PT, nullptr, nullptr);
			if (f == nullptr) {
				printf("%s: not found\n", a.font);
				continue;
			}
			for (int code : a.codes) {
				CharIdentity ci;
				int k = GetCharIdentity(f, code, FontTexEncoding(f), &ci);
				printf("%s %d: %d %d %s [%s] %x\n", a.font, code, k, ci.ci_source, ci.ci_glyph,
					ci.ci_text, ci.ci_mark);
			}
			FreeFont(f);
		}
	});
	EXPECT_EQ(r.status, 0);
	std::string want = "cmr10 12: 1 1 fi [fi] 0\n"
					   "cmr10 123: 1 1 endash [\xe2\x80\x93] 0\n"
					   "cmr10 19: 1 1 acute [\xc2\xb4] 301\n"
					   "cmr10 65: 1 1 A [A] 0\n"
					   "lmr10.pfb 65: 1 2 A [A] 0\n"
					   "lmr10.pfb 39: 1 2 quotesingle ['] 0\n";
	if (fs::exists(dejavu + "/DejaVuSans.ttf"))
		want += "DejaVuSans.ttf 233: 1 2 eacute [\xc3\xa9] 0\n"
				"DejaVuSans.ttf 10: 0 0  [] 0\n";
	else
		want += "DejaVuSans.ttf: not found\n";
	EXPECT_EQ(r.out, want);
}
