// TFM reading and TeX's width scaling, checked against widths that TeX itself computed for real
// TFM files (tests/data/tfm/tex-widths.txt, see make-tex-widths.js there) and against small
// hand-built files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/tfm.h"
#include "tfmbytes.h"

using namespace dvitest;

namespace {

const std::string kData = std::string(DVI_TEST_DATA) + "/tfm/";

// ReadTfm on bytes in memory; the result, errno on failure.
int16_t ReadBytes(const std::string &b, TfmData *td, int widthsonly, int *err = nullptr)
{
	FILE *f = fmemopen(const_cast<char *>(b.data()), b.size(), "rb");
	if (f == nullptr)
		throw std::runtime_error("fmemopen");
	errno = 0;
	int16_t r = ReadTfm(f, td, widthsonly);
	if (err)
		*err = errno;
	std::fclose(f);
	return r;
}

struct TexLine {
	std::string font, sizetext;
	int32_t size;
	std::vector<int32_t> widths; // codes 0..255
};

std::vector<TexLine> TexWidths()
{
	std::ifstream in(kData + "tex-widths.txt");
	std::vector<TexLine> out;
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream ls(line);
		TexLine t;
		ls >> t.font >> t.sizetext >> t.size;
		int32_t w;
		while (ls >> w)
			t.widths.push_back(w);
		out.push_back(t);
	}
	return out;
}

} // namespace

TEST(ScaleOneWidth, Cases)
{
	struct Case {
		uint32_t w;
		int32_t z, want;
	} cases[] = {
		{0x00080000, 655360, 327680}, // half the design size at 10 pt
		{0xFFF80000, 655360, -327680}, {0, 655360, 0},
		{0x00100000, 1 << 23, 1 << 23}, // one design size at 2^23: halved once, shift 3
		{0xFFF00000, 1 << 23, -(1 << 23)},
		// TeX takes alpha from the halved size; 16 * z before halving would give -4915216.
		{0xFFF80000, 9830401, -4915200}, {0x00080000, 9830401, 4915200},
		// the third byte's top bit is part of a positive width, not a sign
		{0x00089ABC, 655360, 352437}, {0x00000001, 655360, 0},
		{0xFFFFFFFF, 655360, -1},                    // TeX's truncation: -1 sp, not 0
		{0x00100000, (1 << 27) - 1, (1 << 27) - 16}, // largest size TeX allows, low bits dropped
	};
	for (const Case &c : cases)
		EXPECT_EQ(ScaleOneWidth(static_cast<int32_t>(c.w), c.z), c.want)
			<< std::hex << "w=0x" << c.w << std::dec << " z=" << c.z;
}

TEST(ScaleOneWidth, OutsideTexRangeIsThePlainProduct)
{
	// TeX refuses fonts of 2048 pt and more; here no shift goes negative and nothing overflows.
	EXPECT_EQ(ScaleOneWidth(0x00080000, 1 << 28), 1 << 27);
	EXPECT_EQ(ScaleOneWidth(0xFFF80000, 1 << 28), -(1 << 27));
	EXPECT_EQ(ScaleOneWidth(0x00100000, -655360), -655360);
	// (2^31 - 1)^2 / 2^20 = 2^42 - 4096, of which 32 bits are kept
	EXPECT_EQ(ScaleOneWidth(0x7FFFFFFF, 0x7FFFFFFF), -4096);
}

// Every character of four real TFMs (one with negative widths, made by negating entries of
// cmr10's width table) at eleven sizes, as TeX set the width of a box holding it.
TEST(ScaleOneWidth, MatchesTexOnRealFonts)
{
	std::vector<TexLine> lines = TexWidths();
	ASSERT_EQ(lines.size(), 44u);
	std::map<std::string, TfmData> fonts;
	for (const TexLine &t : lines) {
		ASSERT_EQ(t.widths.size(), 256u) << t.font << " " << t.sizetext;
		if (!fonts.count(t.font)) {
			FILE *f = std::fopen((kData + t.font + ".tfm").c_str(), "rb");
			ASSERT_NE(f, nullptr) << t.font;
			ASSERT_EQ(ReadTfm(f, &fonts[t.font], 1), 0) << t.font;
			std::fclose(f);
		}
		const TfmData &td = fonts[t.font];
		// Through ScaleGlyphWidths, as every glyph gets its width: a font of glyphs 0..255.
		std::vector<Glyph> glyphs(256);
		std::vector<Glyph *> slots(256);
		Font font{};
		font.fnt_scaledsize = t.size;
		font.fnt_lowch = 0;
		font.fnt_endch = 256;
		font.fnt_glyphs = slots.data();
		for (int c = 0; c < 256; c++) {
			Glyph &g = glyphs[static_cast<size_t>(c)];
			g = Glyph{};
			if (c >= td.tf_bc && c <= td.tf_ec)
				g.gly_tfmwidth = td.tf_width[td.tf_charinfo[c - td.tf_bc].ci_width];
			slots[static_cast<size_t>(c)] = &g;
		}
		for (int start = 0; start < 256; start += 4)
			ScaleGlyphWidths(&font, start, start + 4);
		int mismatches = 0;
		for (int c = 0; c < 256; c++) {
			int32_t tex = t.widths[static_cast<size_t>(c)];
			const Glyph &g = glyphs[static_cast<size_t>(c)];
			EXPECT_EQ(g.gly_dviwidth, tex) << t.font << " at " << t.sizetext << " code " << c;
			EXPECT_EQ(ScaleOneWidth(g.gly_tfmwidth, t.size), tex) << t.font << " at " << t.sizetext;
			mismatches += g.gly_dviwidth != tex;
		}
		ASSERT_EQ(mismatches, 0) << t.font << " at " << t.sizetext;
	}
	// The negative widths are really there, at the sizes where TeX drops the size's low bits.
	bool sawNegative = false;
	for (const TexLine &t : lines)
		if (t.font == "negcmr10" && t.size == 9830401)
			for (int32_t w : t.widths)
				sawNegative |= w < 0;
	EXPECT_TRUE(sawNegative);
	for (auto &f : fonts)
		FreeTfmData(&f.second);
}

TEST(ScaleOneWidth, BadWidthWarns)
{
	ChildResult r = RunInChild([] {
		ProgramName = "tfmtest";
		// top byte 1: 16 design sizes and more; still scaled as if negative
		std::printf("%ld\n", static_cast<long>(ScaleOneWidth(0x01080000, 655360)));
		Glyph g{}, ok{};
		g.gly_tfmwidth = 0x7F000000;
		ok.gly_tfmwidth = 0x00080000;
		Glyph *slots[2] = {&ok, &g};
		Font f{};
		f.fnt_path = const_cast<char *>("/fonts/x.tfm");
		f.fnt_scaledsize = 655360;
		f.fnt_lowch = 40;
		f.fnt_endch = 42;
		f.fnt_glyphs = slots;
		ScaleGlyphWidths(&f, 40, 42);
		std::printf(
			"%ld %ld\n", static_cast<long>(ok.gly_dviwidth), static_cast<long>(g.gly_dviwidth));
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		"tfmtest: bad TFM width! [ScaleOneWidth]\n"
		"tfmtest: \"/fonts/x.tfm\", glyph 41: bad TFM width\n");
	EXPECT_EQ(r.out, "-10158080\n327680 -10485760\n");
}

// Heights and depths of every code of three real TFMs, against an independent reader's
// decoding (VFlib's, in thousandths of the design size; see tests/data/README.md).
TEST(ReadTfm, RealFilesAgreeWithAnotherReader)
{
	for (const char *name : {"cmr10", "cmmi10", "ec-lmr10"}) {
		FILE *f = std::fopen((kData + name + ".tfm").c_str(), "rb");
		ASSERT_NE(f, nullptr) << name;
		TfmData td;
		ASSERT_EQ(ReadTfm(f, &td, 0), 0) << name;
		std::fclose(f);
		std::ifstream in(kData + name + ".tfm.metrics.txt");
		std::string line;
		int seen = 0;
		auto thousandths = [](int32_t fw) {
			double v = fw * 1000.0 / (1 << 20);
			return static_cast<long>(v < 0 ? v - 0.5 : v + 0.5);
		};
		while (std::getline(in, line)) {
			int code;
			long w, h, d;
			char absent[8];
			if (std::sscanf(line.c_str(), "code %d %7s", &code, absent) == 2 &&
				std::string(absent) == "absent") {
				ASSERT_GE(code, td.tf_bc);
				ASSERT_LE(code, td.tf_ec);
				EXPECT_EQ(td.tf_charinfo[code - td.tf_bc].ci_width, 0) << name << " code " << code;
				seen++;
				continue;
			}
			if (std::sscanf(
					line.c_str(), "code %d width %ld height %ld depth %ld", &code, &w, &h, &d) != 4)
				continue;
			const TfmCharInfo &ci = td.tf_charinfo[code - td.tf_bc];
			ASSERT_NE(ci.ci_width, 0) << name << " code " << code;
			EXPECT_EQ(thousandths(td.tf_width[ci.ci_width]), w) << name << " code " << code;
			EXPECT_EQ(thousandths(td.tf_height[ci.ci_heightdepth >> 4]), h)
				<< name << " code " << code;
			// VFlib reports the depth as its box height (height + depth, rounded) less the
			// rounded height, so its depth may be one off from the depth rounded alone.
			int32_t ht = td.tf_height[ci.ci_heightdepth >> 4],
					dp = td.tf_depth[ci.ci_heightdepth & 15];
			EXPECT_EQ(thousandths(ht + dp) - thousandths(ht), d) << name << " code " << code;
			seen++;
		}
		EXPECT_EQ(seen, td.tf_ec - td.tf_bc + 1) << name;
		FreeTfmData(&td);
		EXPECT_EQ(td.tf_width, nullptr);
	}
}

TEST(ReadTfm, WidthsOnlyAndFull)
{
	TfmSpec s;
	s.bc = 65;
	s.ec = 67;
	s.widths = {0, 0x00089ABC, static_cast<int32_t>(0xFFF80000)};
	s.heights = {0, 0x00070000};
	s.depths = {0, 0x00010000, 0x00020000};
	s.chars = {{65, 1, 1, 2}, {67, 2, 0, 1}};
	std::string b = TfmBytes(s);
	TfmData td;
	ASSERT_EQ(ReadBytes(b, &td, 1), 0);
	EXPECT_EQ(td.tf_height, nullptr);
	EXPECT_EQ(td.tf_depth, nullptr);
	EXPECT_EQ(td.tf_width[1], 0x00089ABC);
	EXPECT_EQ(td.tf_width[2], static_cast<int32_t>(0xFFF80000));
	EXPECT_EQ(td.tf_charinfo[1].ci_width, 0);
	FreeTfmData(&td);
	ASSERT_EQ(ReadBytes(b, &td, 0), 0);
	EXPECT_EQ(td.tf_height[td.tf_charinfo[0].ci_heightdepth >> 4], 0x00070000);
	EXPECT_EQ(td.tf_depth[td.tf_charinfo[0].ci_heightdepth & 15], 0x00020000);
	FreeTfmData(&td);

	TfmSpec empty; // bc = ec + 1: no characters at all, as TeX allows
	empty.bc = 1;
	empty.ec = 0;
	ASSERT_EQ(ReadBytes(TfmBytes(empty), &td, 0), 0);
	FreeTfmData(&td);
}

// A file whose counts disagree, that ends before its lf words, or whose char_info points
// outside a table is refused (EINVAL) with nothing left allocated, in both modes.
TEST(ReadTfm, DamagedFiles)
{
	TfmSpec s;
	s.bc = 0;
	s.ec = 3;
	s.widths = {0, 0x00080000};
	s.heights = {0, 0x00070000};
	s.depths = {0, 0x00010000};
	s.chars = {{0, 1, 1, 1}, {3, 1, 0, 0}};
	const std::string good = TfmBytes(s);
	auto word = [&](int i, int v) {
		std::string b = good;
		SetTfmWord(b, i, v);
		return b;
	};
	auto withChar = [&](TfmChar c) {
		TfmSpec t = s;
		t.chars.push_back(c);
		return TfmBytes(t);
	};
	struct Case {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"lf one too large", word(0, (good.size() / 4) + 1)},
		{"lf one too small", word(0, (good.size() / 4) - 1)},
		{"nw larger, lf kept", word(4, 3)},
		{"nh smaller, lf kept", word(5, 1)},
		{"negative lh", word(1, -2)},
		{"negative nw with lf to match",
			[&] {
				std::string b = word(4, -1);
				SetTfmWord(b, 0, good.size() / 4 - 3);
				return b;
			}()},
		{"bc beyond ec + 1", word(2, 5)},
		{"ec beyond 255",
			[&] {
				std::string b = word(3, 256);
				SetTfmWord(b, 0, good.size() / 4 + 252);
				return b;
			}()},
		{"ends in the preamble", good.substr(0, 23)},
		{"ends in the header", good.substr(0, 30)},
		{"ends in char_info", good.substr(0, 24 + 8 + 10)},
		{"ends in the widths", good.substr(0, 24 + 8 + 16 + 6)},
		{"ends in the heights", good.substr(0, 24 + 8 + 16 + 8 + 6)},
		{"ends in the depths", good.substr(0, 24 + 8 + 16 + 16 + 6)},
		{"ends in the last table", good.substr(0, good.size() - 1)},
		{"width index beyond table", withChar({1, 2, 0, 0})},
		{"height index beyond table", withChar({1, 1, 2, 0})},
		{"depth index beyond table", withChar({1, 1, 0, 2})},
		{"empty file", ""},
	};
	TfmData td;
	ASSERT_EQ(ReadBytes(good, &td, 0), 0);
	FreeTfmData(&td);
	for (const Case &c : cases)
		for (int widthsonly = 0; widthsonly < 2; widthsonly++) {
			int err = 0;
			int16_t r = ReadBytes(c.bytes, &td, widthsonly, &err);
			EXPECT_EQ(r, -1) << c.what << (widthsonly ? " (widths only)" : "");
			EXPECT_EQ(err, EINVAL) << c.what;
			EXPECT_EQ(td.tf_charinfo, nullptr) << c.what;
			EXPECT_EQ(td.tf_width, nullptr) << c.what;
			EXPECT_EQ(td.tf_height, nullptr) << c.what;
			EXPECT_EQ(td.tf_depth, nullptr) << c.what;
		}
}
