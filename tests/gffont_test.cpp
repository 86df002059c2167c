// The GF reader: loading and its failure messages, the boc chain, glyph metrics and rasters,
// redrawing after FreeRaster, and real glyphs (Latin Modern, from PK fixtures) encoded as GF,
// read back directly and through the font lookup in all four rotations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gfclass.h"
#include "dvisupport/gffont.h"
#include "gfwriter.h"

using dvitest::Bitmap;
using dvitest::DumpGlyph;
using dvitest::GfWriter;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string DataDir = std::string(DVI_TEST_DATA) + "/gf/";

// GfWriter::pre's comment is 8 bytes: the character area starts at offset 11.
constexpr int32_t Area = 11;

// A Font as the lookup hands it to a type's load.
Font *NewFont(const std::string &path)
{
	Font *f = static_cast<Font *>(std::calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = &gf_fonttype;
	f->fnt_path = SaveString(path.c_str());
	f->fnt_name = SaveString("test");
	f->fnt_scaledsize = f->fnt_designsize = 10 << 16;
	f->fnt_scaled = 1000;
	return f;
}

// Loads bytes written to a file; null (the Font freed) when the load fails.
Font *LoadBytes(const TempDir &dir, const std::string &bytes, const char *name = "t.300gf")
{
	std::string path = dir.file(name);
	WriteFileBytes(path, bytes);
	Font *f = NewFont(path);
	int fd = open(path.c_str(), O_RDONLY);
	if (gf_load(f, fd) != 0) {
		std::free(f->fnt_path);
		std::free(f->fnt_name);
		std::free(f);
		return nullptr;
	}
	return f;
}

// The raster as rows of '#' and '.', checking that the unused low bits of each row are 0.
Bitmap Rows(const Glyph *g)
{
	Bitmap out;
	if (g->gly_raster == nullptr)
		return out;
	int bpr = (g->gly_width + 7) / 8;
	const auto *r = reinterpret_cast<const unsigned char *>(g->gly_raster);
	for (int y = 0; y < g->gly_height; y++) {
		std::string row;
		for (int x = 0; x < bpr * 8; x++) {
			bool on = r[y * bpr + x / 8] & (0x80 >> (x % 8));
			if (x < g->gly_width)
				row += on ? '#' : '.';
			else if (on)
				row += '!'; // a set padding bit shows up as a mismatch
		}
		out.push_back(row);
	}
	return out;
}

// A small font: code 65 as a 3x2 'L', a blank 66, nothing else.
GfWriter SmallFont(int fill = 4)
{
	GfWriter w;
	w.pre();
	w.glyph(65, {"#..", "###"}, 0, 1);
	w.boc(66, 0, 4, 0, 4).eoc();
	w.post(-1, 5, -2, 4, 10 << 20, 0xCAFE, 0x426AE, 0x426AF);
	w.char_loc(65, 4 << 16, 0, 1 << 19).char_loc0(66, 3, 1 << 18);
	w.post_post({}, 131, fill);
	return w;
}

// Outcome of a load in a child: "loaded" or "failed errno N", and the messages.
struct LoadOutcome {
	std::string out, err;
	int status;
};

LoadOutcome LoadInChild(const std::string &bytes)
{
	TempDir dir;
	auto r = RunInChild([&] {
		ProgramName = "t";
		errno = 0;
		Font *f = LoadBytes(dir, bytes, "x.gf");
		if (f != nullptr)
			std::printf("loaded %d %d\n", f->fnt_lowch, f->fnt_endch);
		else
			std::printf("failed errno %d %s\n", errno, FontLoadReason());
	});
	for (std::string *s : {&r.out, &r.err})
		for (size_t at; (at = s->find(dir.path())) != std::string::npos;)
			s->replace(at, dir.path().size(), "$D");
	return {r.out, r.err, r.status};
}

// A valid file whose bytes from offset at on are replaced.
std::string Patch(std::string bytes, size_t at, std::string with)
{
	bytes.replace(at, with.size(), with);
	return bytes;
}

TEST(GfLoad, FindsThePostambleAcrossFillAndBlocks)
{
	// No fill, the usual few bytes, 600 bytes (two blocks), and 510 bytes: the 131 is then
	// the second byte of the last block, so q lies partly in the block before.
	for (int fill : {0, 4, 600, 510, 511}) {
		TempDir dir;
		Font *f = LoadBytes(dir, SmallFont(fill).bytes);
		ASSERT_NE(f, nullptr) << "fill " << fill;
		EXPECT_EQ(f->fnt_lowch, 65);
		EXPECT_EQ(f->fnt_endch, 67);
		FreeFont(f);
	}
}

TEST(GfLoad, PostambleValues)
{
	TempDir dir;
	Font *f = LoadBytes(dir, SmallFont().bytes);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->fnt_filedesign, 10 << 20);
	EXPECT_EQ(f->fnt_checksum, 0xCAFEu);
	EXPECT_EQ(f->fnt_hppp, 0x426AE);
	EXPECT_EQ(f->fnt_vppp, 0x426AF);
	const GfDetails *gd = static_cast<GfDetails *>(f->fnt_details);
	EXPECT_EQ(gd->gd_minm, -1);
	EXPECT_EQ(gd->gd_maxm, 5);
	EXPECT_EQ(gd->gd_minn, -2);
	EXPECT_EQ(gd->gd_maxn, 4);
	EXPECT_EQ(gd->gd_chars[65].cl_dx, 4 << 16);
	EXPECT_EQ(gd->gd_chars[66].cl_dx, 3 << 16);
	EXPECT_EQ(gd->gd_chars[67].cl_boc, -1);
	FreeFont(f);

	// char_loc0's dm is an unsigned byte: 200 is 200 pixels, not -56.
	GfWriter w = SmallFont();
	f = LoadBytes(
		dir, Patch(w.bytes, static_cast<size_t>(w.postOffset) + 37 + 18 + 2, "\xC8"), "dm.gf");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(GetGlyph(f, 66)->gly_hescape, 200 << 16);
	EXPECT_EQ(GetGlyph(f, 66)->gly_vescape, 0);
	FreeFont(f);
}

TEST(GfLoad, CodeRangeFromTheLocators)
{
	struct Case {
		std::vector<int> codes;
		int low, end;
	} cases[] = {
		{{}, 256, 0},                       // no locator: no glyph slot at all
		{{90, 65}, 65, 91},                 // 66..89 have slots but no character
		{{0, 255}, 0, 256}, {{7, 7}, 7, 8}, // a later locator for a code replaces the earlier
	};
	for (const Case &c : cases) {
		GfWriter w;
		w.pre();
		for (int code : c.codes)
			w.boc(code, 0, 2, 0, 0).paint(0).paint(1).eoc();
		w.post(0, 2, 0, 0);
		for (int code : c.codes)
			w.char_loc0(code, 2, 1 << 20);
		w.post_post();
		w.fill(223, 50); // reach the minimum size even without characters
		TempDir dir;
		Font *f = LoadBytes(dir, w.bytes);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(f->fnt_lowch, c.low);
		EXPECT_EQ(f->fnt_endch, c.end);
		if (c.low < c.end) {
			Glyph *g = GetGlyph(f, c.low);
			EXPECT_TRUE(g->gly_flags & GLY_EXISTS);
		}
		if (c.low == 65) {
			Glyph *g = GetGlyph(f, 70);
			ASSERT_NE(g, nullptr);
			EXPECT_EQ(g->gly_flags, 0);
			EXPECT_EQ(g->gly_raster, nullptr);
		}
		FreeFont(f);
	}
}

TEST(GfLoad, FailureMessages)
{
	const std::string good = SmallFont().bytes;
	const size_t postpost = good.size() - 4 - 6; // post_post q[4] 131, then 4 x 223
	const std::string sure = " (are you sure \"$D/x.gf\" is a GF file?)";

	// Locators that the file cannot have: an unknown opcode, operands over post_post, a
	// boc offset outside the character area.
	auto withLocators = [](const std::function<void(GfWriter &)> &locs) {
		GfWriter w;
		w.pre();
		w.glyph(65, {"#"}, 0, 0);
		w.post(0, 1, 0, 0);
		locs(w);
		w.post_post();
		w.fill(223, 40);
		return w.bytes;
	};
	auto withPost = [](int32_t p) {
		GfWriter w;
		w.pre();
		w.glyph(65, {"#"}, 0, 0);
		w.post(0, 1, 0, 0, 10 << 20, 0, 0, 0, p).char_loc0(65, 1, 0).post_post();
		w.fill(223, 40);
		return w.bytes;
	};
	GfWriter shortPost;
	shortPost.pre().glyph(65, {"#"}, 0, 0);
	shortPost.postOffset = shortPost.offset();
	shortPost.op(248).s32(11); // post with p and nothing else
	shortPost.op(249).s32(shortPost.postOffset);
	shortPost.op(131).fill(223, 40);

	struct Case {
		const char *name;
		std::string bytes;
		std::string err;
	} cases[] = {
		{"49 bytes", std::string(49, '\xF7'), "file is too short" + sure},
		{"not pre", Patch(good, 0, "\xF8"), "file does not begin with PRE" + sure},
		{"no 131 at the end", Patch(good, postpost + 5, "\x82"), "cannot find postamble" + sure},
		{"all fill", std::string("\xF7\x83\x00", 3) + std::string(600, '\xDF'),
			"cannot find postamble" + sure},
		{"q not at post", Patch(good, postpost + 1, std::string("\0\0\0\x0B", 4)),
			"no GF_POST at postamble" + sure},
		{"q after post_post", Patch(good, postpost + 1, std::string("\0\0\x7F\0", 4)),
			"cannot find postamble" + sure},
		{"q negative", Patch(good, postpost + 1, "\xFF\xFF\xFF\xF0"),
			"cannot find postamble" + sure},
		{"no post_post", Patch(good, postpost, "\xF4"), "no GF_POSTPOST after postamble" + sure},
		{"no_op among locators", withLocators([](GfWriter &w) { w.char_loc0(65, 1, 0).no_op(); }),
			"unexpected opcode 244 in postamble" + sure},
		{"locator over post_post", withLocators([](GfWriter &w) { w.op(245).op(65).s32(0); }),
			"character locator runs past the postamble" + sure},
		{"locator before the area", withLocators([](GfWriter &w) { w.char_loc0(65, 1, 0, 2); }),
			"character locator points outside the character area" + sure},
		{"locator at post", withLocators([&](GfWriter &w) { w.char_loc0(65, 1, 0, w.postOffset); }),
			"character locator points outside the character area" + sure},
		{"post p below the area", withPost(5),
			"character area pointer out of range in postamble" + sure},
		{"post p beyond q", withPost(100000),
			"character area pointer out of range in postamble" + sure},
		{"postamble too short", shortPost.bytes, "postamble is too short" + sure},
	};
	for (const Case &c : cases) {
		LoadOutcome o = LoadInChild(c.bytes);
		const int err = c.err.rfind("file does not begin", 0) == 0 ? FONT_NOT_FORMAT : FONT_DAMAGED;
		EXPECT_EQ(o.status, 0) << c.name;
		EXPECT_EQ(o.out, "failed errno " + std::to_string(err) + " " + c.err + "\n") << c.name;
		EXPECT_EQ(o.err, "") << c.name;
	}
}

TEST(GfLoad, StrangeIdWarnsAndLoads)
{
	LoadOutcome o = LoadInChild(Patch(SmallFont().bytes, 1, "\x82"));
	EXPECT_EQ(o.out, "loaded 65 67\n");
	EXPECT_EQ(o.err, "t: Warning: strange GF id (130) in \"$D/x.gf\"\n");
}

// A PK file named .gf (pre, then PK's id 89) fails as damaged GF with its reason alone: the
// strange id is not worth a warning in a file that does not load.
TEST(GfLoad, FailedLoadGivesOnlyItsReason)
{
	std::string pk = "\xf7\x59" + std::string(80, '\0');
	LoadOutcome o = LoadInChild(pk);
	EXPECT_EQ(o.out.rfind("failed errno ", 0), 0u) << o.out;
	EXPECT_EQ(o.err, "");
}

TEST(GfLoad, ReadFailureKeepsTheSystemError)
{
	TempDir dir;
	auto r = RunInChild([&] {
		ProgramName = "t";
		Font *f = NewFont(dir.path());
		int fd = open(dir.path().c_str(), O_RDONLY); // a directory: read() fails
		int rc = gf_load(f, fd);
		int err = errno;
		std::printf("%d %d %d\n", rc, err, fcntl(fd, F_GETFD) == -1);
	});
	// Failed with the system's reason and no message of its own, descriptor closed.
	EXPECT_EQ(r.out, "-1 " + std::to_string(EISDIR) + " 1\n");
	EXPECT_EQ(r.err, "");
}

TEST(GfGlyphs, MetricsAndRasters)
{
	TempDir dir;
	Font *f = LoadBytes(dir, SmallFont().bytes);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(gf_fonttype.ft_name, std::string("gf"));

	Glyph *l = GetGlyph(f, 65);
	ASSERT_NE(l, nullptr);
	EXPECT_TRUE(l->gly_flags & GLY_EXISTS);
	EXPECT_EQ(l->gly_hescape, 4 << 16);
	EXPECT_EQ(l->gly_vescape, 0);
	EXPECT_EQ(l->gly_tfmwidth, 1 << 19);
	EXPECT_EQ(l->gly_dviwidth, 5 << 16); // half of the 10pt design size
	EXPECT_EQ(l->gly_width, 4);          // 3 black columns and the white one after them
	EXPECT_EQ(l->gly_height, 2);
	EXPECT_EQ(l->gly_xorigin, 0);
	EXPECT_EQ(l->gly_yorigin, 1);
	EXPECT_EQ(Rows(l), (Bitmap{"#...", "###."}));

	// boc then eoc: the character exists, with its escapement, but has no pixels.
	Glyph *blank = GetGlyph(f, 66);
	EXPECT_TRUE(blank->gly_flags & GLY_EXISTS);
	EXPECT_EQ(blank->gly_hescape, 3 << 16); // char_loc0 dm 3
	EXPECT_EQ(blank->gly_vescape, 0);
	EXPECT_EQ(blank->gly_tfmwidth, 1 << 18);
	EXPECT_EQ(blank->gly_width, 0);
	EXPECT_EQ(blank->gly_height, 0);
	EXPECT_EQ(GetRaster(blank, f, 0), nullptr);
	FreeFont(f);
}

TEST(GfGlyphs, FreeRasterThenGetRasterRedraws)
{
	TempDir dir;
	GfWriter w;
	w.pre();
	w.glyph(65, {"##.", ".##", "..#"}, -2, 5, 3, 2, 1, 4); // box larger than the ink
	w.post(-10, 10, -10, 10).char_loc(65, 3 << 16, 1 << 16, 1 << 20).post_post();
	Font *f = LoadBytes(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	Glyph *g = GetGlyph(f, 65);
	const Bitmap want = {"##..", ".##.", "..#."};
	EXPECT_EQ(Rows(g), want);
	EXPECT_EQ(g->gly_xorigin, 2);
	EXPECT_EQ(g->gly_yorigin, 5);

	ASSERT_NE(GetRaster(g, f, 1), nullptr); // turned, then dropped: metrics back at 0
	FreeRaster(g);
	EXPECT_EQ(g->gly_raster, nullptr);
	ASSERT_NE(GetRaster(g, f, 0), nullptr); // redrawn from the data in memory
	EXPECT_EQ(Rows(g), want);
	EXPECT_EQ(g->gly_width, 4);
	EXPECT_EQ(g->gly_height, 3);
	EXPECT_EQ(g->gly_xorigin, 2);
	EXPECT_EQ(g->gly_yorigin, 5);
	EXPECT_EQ(g->gly_hescape, 3 << 16);
	EXPECT_EQ(g->gly_vescape, 1 << 16);

	// The same after the font's other GF characters have used the work raster.
	FreeRaster(g);
	GetGlyph(f, 65); // getgly refills a glyph without a raster, drawing it again
	EXPECT_EQ(Rows(g), want);
	FreeFont(f);
}

TEST(GfGlyphs, BocChainModulo256)
{
	// Codes 65, 321 and 577 are one chain; the locator of 65 points at the last (577).
	GfWriter w;
	w.pre();
	w.xxx("special before the first boc").yyy(12);
	w.glyph(65, {"#"}, 0, 0);
	w.glyph(321, {"##"}, 0, 0);
	w.no_op(); // between characters, where no pointer leads
	int32_t specials = w.offset();
	w.xxx("title", 4).yyy(-1);
	w.glyph(577, {"###"}, 0, 0);
	// The locator leads to the specials before the boc, which are passed over.
	w.post(0, 8, 0, 0).char_loc(65, 1 << 16, 0, 1 << 20, specials).post_post();
	TempDir dir;
	Font *f = LoadBytes(dir, w.bytes);
	ASSERT_NE(f, nullptr);
	Glyph *g = GetGlyph(f, 65);
	ASSERT_TRUE(g->gly_flags & GLY_EXISTS);
	EXPECT_EQ(Rows(g), (Bitmap{"#."}));
	FreeFont(f);

	// A chain that ends without the code: the character is missing.
	GfWriter m;
	m.pre();
	m.glyph(321, {"##"}, 0, 0);
	m.post(0, 8, 0, 0).char_loc(65, 1 << 16, 0, 1 << 20).post_post().fill(223, 20);
	f = LoadBytes(dir, m.bytes, "m.gf");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(GetGlyph(f, 65)->gly_flags, 0);
	FreeFont(f);
}

// A font whose character 65 is reached through the given bytes and locator.
struct Damaged {
	const char *name;
	std::string bytes;
	std::string err;
};

TEST(GfGlyphs, DamagedCharactersEndTheProgram)
{
	auto font = [](const std::function<void(GfWriter &)> &body, std::optional<int32_t> loc = {}) {
		GfWriter w;
		w.pre();
		body(w);
		w.post(0, 8, 0, 8);
		w.char_loc(65, 1 << 16, 0, 1 << 20, loc);
		w.post_post();
		w.fill(223, 50);
		return w.bytes;
	};
	const std::string bad = "t: bad GF file \"$D/x.gf\"\n";
	Damaged cases[] = {
		{"no_op before the boc", font([](GfWriter &w) { w.no_op().glyph(65, {"#"}, 0, 0); }, Area),
			"t: GF code 244; I expected BOC\n" + bad},
		{"66 in the chain of 65", font([](GfWriter &w) { w.glyph(66, {"#"}, 0, 0); }, Area),
			"t: 66 != 65 mod 256\nt: Bad GF file \"$D/x.gf\"\n"},
		{"chain to 322", font([](GfWriter &w) {
			 w.glyph(322, {"#"}, 0, 0);
			 w.glyph(321, {"#"}, 0, 0, 0, 0, 0, 0, false);              // p -1
			 w.boc(65 + 512, 0, 1, 0, 0, Area).paint(0).paint(1).eoc(); // back to 322
		 }),
			"t: 322 != 65 mod 256\nt: Bad GF file \"$D/x.gf\"\n"},
		{"back pointer to itself", font([](GfWriter &w) { w.boc(321, 0, 1, 0, 0, Area).eoc(); }),
			"t: GF back pointers for code 65 do not end\n" + bad},
		{"two bocs pointing at each other", font([](GfWriter &w) {
			 w.boc(321, 0, 1, 0, 0, Area + 27).eoc(); // boc, eoc, no_op: the second boc
			 w.no_op();
			 w.boc(577, 0, 1, 0, 0, Area).eoc();
		 }),
			"t: GF back pointers for code 65 do not end\n" + bad},
		{"back pointer before the area", font([](GfWriter &w) { w.boc(321, 0, 1, 0, 0, 3).eoc(); }),
			"t: GF pointer 3 lies outside the character data\n" + bad},
		{"no eoc", font([](GfWriter &w) { w.glyph(65, {"#.#"}, 0, 0, 0, 0, 0, 0, false, false); }),
			"t: unexpected GF opcode 248\n" + bad},
		{"eoc missing, post follows", font([](GfWriter &w) {
			 w.glyph(65, {"#.#"}, 0, 0, 0, 0, 0, 0, false, false);
			 w.op(247); // a pre where the eoc should be
		 }),
			"t: unexpected GF opcode 247\n" + bad},
		// The special's text runs into (and over) the final 248.
		{"special over the end", font([](GfWriter &w) { w.op(239).op(1); }, Area),
			"t: GF character data ends inside a command\n" + bad},
		// A boc whose fields are cut by the end of the area.
		{"boc cut short", font([](GfWriter &w) { w.op(67).s32(65); }, Area),
			"t: GF character data ends inside a command\n" + bad},
		{"boc fields cut short", font([](GfWriter &w) { w.op(67).s32(65).s32(-1).s32(0); }, Area),
			"t: GF character data ends inside a command\n" + bad},
	};
	for (Damaged &c : cases) {
		TempDir dir;
		auto r = RunInChild([&] {
			ProgramName = "t";
			Font *f = LoadBytes(dir, c.bytes, "x.gf");
			if (f == nullptr) {
				std::printf("load failed\n");
				return;
			}
			GetGlyph(f, 65);
			std::printf("returned\n");
		});
		std::string err = r.err;
		for (size_t at; (at = err.find(dir.path())) != std::string::npos;)
			err.replace(at, dir.path().size(), "$D");
		EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
		EXPECT_EQ(err, c.err) << c.name;
	}
}

// ---- Real glyphs -------------------------------------------------------------------------

struct RealFont {
	std::vector<DumpGlyph> glyphs;
	std::string bytes;
};

RealFont EncodeReal(const std::string &name)
{
	RealFont rf;
	rf.glyphs = dvitest::ReadGlyphDump(DataDir + name + ".expected.txt");
	dvitest::ReadPacketMetrics(DataDir + name + ".packets.txt", rf.glyphs);
	rf.bytes = dvitest::EncodeGlyphsAsGf(rf.glyphs, "encoded from " + name);
	return rf;
}

// What a GF reader makes of a decoded glyph: trimmed to the ink, one white column added.
struct Expected {
	Bitmap rows;
	int w = 0, h = 0, xo = 0, yo = 0;
};

Expected Trimmed(const DumpGlyph &g)
{
	Expected e;
	int x0, x1, y0, y1;
	if (!dvitest::InkBounds(g.rows, &x0, &x1, &y0, &y1))
		return e;
	for (int y = y0; y <= y1; y++)
		e.rows.push_back(g.rows[y].substr(x0, x1 - x0 + 1) + ".");
	e.w = x1 - x0 + 2;
	e.h = y1 - y0 + 1;
	e.xo = g.xorigin - x0;
	e.yo = g.yorigin - y0;
	return e;
}

// One clockwise quarter turn: pixel (y, x) goes to (x, H - 1 - y); the reference point too.
Expected Clockwise(const Expected &e)
{
	Expected t;
	t.w = e.h;
	t.h = e.w;
	t.yo = e.xo;
	t.xo = e.h - 1 - e.yo;
	t.rows.assign(t.h, std::string(t.w, '.'));
	for (int y = 0; y < e.h; y++)
		for (int x = 0; x < e.w; x++)
			t.rows[x][e.h - 1 - y] = e.rows[y][x];
	return t;
}

void ExpectGlyph(Font *f, const DumpGlyph &d, const std::string &where)
{
	Glyph *g = GetGlyph(f, d.code);
	ASSERT_NE(g, nullptr) << where;
	ASSERT_TRUE(g->gly_flags & GLY_EXISTS) << where;
	EXPECT_EQ(g->gly_hescape, d.dx) << where;
	EXPECT_EQ(g->gly_vescape, d.dy) << where;
	EXPECT_EQ(g->gly_tfmwidth, d.tfm) << where;
	Expected e = Trimmed(d);
	// Rotations 0, 1 (a quarter counter-clockwise = three clockwise), 2, 3, and back to 0.
	for (int rot : {0, 1, 2, 3, 0}) {
		Expected want = e;
		for (int t = 0; t < (4 - rot) % 4; t++)
			want = Clockwise(want);
		char *r = GetRaster(g, f, rot);
		std::string at = where + " rotation " + std::to_string(rot);
		EXPECT_EQ(r != nullptr, e.w > 0) << at;
		EXPECT_EQ(g->gly_width, want.w) << at;
		EXPECT_EQ(g->gly_height, want.h) << at;
		EXPECT_EQ(g->gly_xorigin, want.xo) << at;
		EXPECT_EQ(g->gly_yorigin, want.yo) << at;
		EXPECT_EQ(Rows(g), want.rows) << at;
	}
}

TEST(GfRealGlyphs, LatinModernReadDirectly)
{
	for (const char *name : {"lmr10.300pk", "xforms.300pk"}) {
		RealFont rf = EncodeReal(name);
		ASSERT_GT(rf.glyphs.size(), 10u);
		TempDir dir;
		Font *f = LoadBytes(dir, rf.bytes);
		ASSERT_NE(f, nullptr) << name;
		for (const DumpGlyph &d : rf.glyphs)
			ExpectGlyph(f, d, std::string(name) + " code " + std::to_string(d.code));
		FreeFont(f);
	}
}

TEST(GfRealGlyphs, ThroughTheFontLookup)
{
	TempDir dir;
	RealFont lm = EncodeReal("lmr10.300pk");
	RealFont xf = EncodeReal("xforms.300pk");
	// The lookup asks for 300, then 301 and 299 within the slop of 1.
	WriteFileBytes(dir.file("lmr10.300gf"), lm.bytes);
	WriteFileBytes(dir.file("xforms.299gf"), xf.bytes);
	WriteFileBytes(dir.file("fontdesc"), "font gf * 1 " + dir.path() + "/%f.%dgf\n");
	DVIConv.cv_dpi = 300;
	DVIConv.cv_mag = 1.0;
	DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
	ResetFonts();
	InitFonts(dir.file("fontdesc").c_str());
	for (RealFont *rf : {&lm, &xf}) {
		const char *name = rf == &lm ? "lmr10" : "xforms";
		const char *path = nullptr;
		Font *f = FetchFont(name, 10 << 16, 10 << 16, nullptr, &path);
		ASSERT_NE(f, nullptr) << name << " errno " << errno;
		EXPECT_EQ(f->fnt_type, &gf_fonttype);
		for (const DumpGlyph &d : rf->glyphs)
			ExpectGlyph(f, d, std::string(name) + " code " + std::to_string(d.code));
		FreeFont(f);
	}
	ResetFonts();
}

} // namespace
