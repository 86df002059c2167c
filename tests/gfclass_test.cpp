// GF opcode tables and character drawing: the work raster, trimming with a shift, hand-over,
// clipping of pixels outside the box, and the fatal paths of damaged characters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/gfclass.h"
#include "gfwriter.h"

using dvitest::GfWriter;
using dvitest::RunInChild;

namespace {

TEST(GfOpcodeTables, EveryByte)
{
	struct Range {
		int lo, hi;
		GfOpClass cls;
		int len0;
		bool lenSteps;
	} ranges[] = {
		{0, 63, GT_PAINT0, 0, false},
		{64, 66, GT_PAINT, 1, true},
		{67, 67, GT_BOC, 0, false},
		{68, 68, GT_BOC1, 0, false},
		{69, 69, GT_EOC, 0, false},
		{70, 70, GT_SKIP0, 0, false},
		{71, 73, GT_SKIP, 1, true},
		{74, 238, GT_NEW_ROW, 0, false},
		{239, 242, GT_XXX, 1, true},
		{243, 243, GT_YYY, 4, false},
		{244, 244, GT_NO_OP, 0, false},
		{245, 245, GT_CHAR_LOC, 0, false},
		{246, 246, GT_CHAR_LOC0, 0, false},
		{247, 247, GT_PRE, 0, false},
		{248, 248, GT_POST, 0, false},
		{249, 249, GT_POST_POST, 0, false},
		{250, 255, GT_UNDEF, 0, false},
	};
	int seen = 0;
	for (const Range &r : ranges)
		for (int c = r.lo; c <= r.hi; c++, seen++) {
			EXPECT_EQ(GF_TYPE(c), r.cls) << "opcode " << c;
			EXPECT_EQ(GF_OpLen(c), r.len0 + (r.lenSteps ? c - r.lo : 0)) << "opcode " << c;
		}
	EXPECT_EQ(seen, 256);
	EXPECT_EQ(GF_POST, 248);
	EXPECT_EQ(GF_POSTPOST, 249);
}

// Forget any work raster, as at program start.
void ResetDrawState()
{
	std::free(GfDraw.ds_buildraster);
	GfDraw.ds_buildraster = nullptr;
	GfDraw.ds_capacity = 0;
}

struct Drawn {
	int16_t outcome;
	std::vector<unsigned char> raster; // rows * bytes per row
	int32_t left, right, top, bottom;
	bool handedOver; // the raster was the work raster itself
};

// bytes start at the box fields; a 248 follows them as in a loaded font.
Drawn Draw(std::string bytes, bool boc1, int32_t fminm = -1000, int32_t fmaxm = 1000,
	int32_t fminn = -1000, int32_t fmaxn = 1000)
{
	bytes.push_back(static_cast<char>(248));
	const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
	char *raster = nullptr;
	Drawn d{};
	d.outcome = drawchar(p, p + bytes.size(), boc1, fminm, fmaxm, fminn, fmaxn, "x.gf", &raster);
	d.left = GfDraw.ds_left;
	d.right = GfDraw.ds_right;
	d.top = GfDraw.ds_top;
	d.bottom = GfDraw.ds_bottom;
	if (d.outcome == DC_RASTER) {
		size_t n = static_cast<size_t>((d.right - d.left + 8) / 8) *
			static_cast<size_t>(d.top - d.bottom + 1);
		d.raster.assign(reinterpret_cast<unsigned char *>(raster),
			reinterpret_cast<unsigned char *>(raster) + n);
		d.handedOver = GfDraw.ds_buildraster == nullptr; // a copy leaves the work raster
		std::free(raster);
	}
	return d;
}

// Box fields of a boc (after c and p).
GfWriter Box(int32_t minm, int32_t maxm, int32_t minn, int32_t maxn)
{
	GfWriter w;
	w.s32(minm).s32(maxm).s32(minn).s32(maxn);
	return w;
}

TEST(Drawchar, CasesFromTheFormat)
{
	struct Case {
		const char *name;
		std::string bytes;
		bool boc1;
		int16_t outcome;
		int32_t left, right, top, bottom;
		std::vector<unsigned char> raster;
		bool handedOver = false; // the tight work raster itself, not a copy
	};
	GfWriter oneByOne; // del_m 1 max_m 1 del_n 0 max_n 0; paint_0 paint_1 eoc
	oneByOne.u8(1).u8(1).u8(0).u8(0);
	oneByOne.paint(0).paint(1).eoc();
	Case cases[] = {
		{"boc then eoc", Box(0, 7, 0, 3).eoc().bytes, false, DC_BLANK, 0, 0, 0, 0, {}},
		{"empty box", Box(5, 4, 0, 3).bytes, false, DC_BLANK, 0, 0, 0, 0, {}},
		{"white only", Box(0, 7, 0, 3).paint(5).skip(0).paint(3).eoc().bytes, false, DC_BLANK, 0, 0,
			0, 0, {}},
		// A single pixel: width 2, the column past the ink counts.
		{"boc1 one pixel", oneByOne.bytes, true, DC_RASTER, 0, 1, 0, 0, {128}, true},
		// Black columns 3..5 in row 1 only: copied with shift 3.
		{"shift 3", Box(0, 16, 0, 2).skip(0).paint(3).paint(3).eoc().bytes, false, DC_RASTER, 3, 6,
			1, 1, {224}},
		// Columns 7..16: the tenth pixel comes from the third byte of the work row.
		{"shift 7 across bytes", Box(0, 24, 0, 0).paint(7).paint(10).eoc().bytes, false, DC_RASTER,
			7, 17, 0, 0, {255, 192}},
		// new_row_2 starts black at min_m + 2; skip2 moves down three rows, white at min_m.
		{"new_row and skip",
			Box(0, 8, 0, 5)
				.paint(1)
				.paint(1)
				.new_row(2)
				.paint(2)
				.skip(2, 1)
				.paint(0)
				.paint(1)
				.eoc()
				.bytes,
			false, DC_RASTER, 0, 4, 5, 1, {0x40, 0x30, 0, 0, 0x80}},
		// paint with d 0 only switches the colour (black first here).
		{"paint 0 switches",
			Box(0, 8, 0, 0).paint(0).paint(2).paint(0).paint(0).paint(1).paint(1).eoc().bytes,
			false, DC_RASTER, 0, 4, 0, 0, {0xD0}},
		// A long run: whole bytes in the middle, masks at both ends.
		{"long run", Box(0, 40, 0, 1).paint(3).paint(30).new_row(0).paint(1).eoc().bytes, false,
			DC_RASTER, 0, 33, 1, 0, {0x1F, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0, 0, 0, 0}},
		// Specials, yyy and no_op inside the drawing are passed over.
		{"specials inside",
			Box(0, 8, 0, 0).xxx("hi").yyy(7).no_op().paint(1, 2).paint(2, 1).eoc().bytes, false,
			DC_RASTER, 1, 3, 0, 0, {0xC0}},
		// Pixels outside the character's box are dropped: m past max_m, rows below min_n.
		{"run past max_m", Box(0, 4, 0, 0).paint(2).paint(9).eoc().bytes, false, DC_RASTER, 2, 4, 0,
			0, {0xC0}},
		{"skip below the box",
			Box(0, 8, 5, 6).paint(0).paint(1).skip(3).paint(0).paint(8).eoc().bytes, false,
			DC_RASTER, 0, 1, 6, 6, {0x80}},
	};
	for (Case &c : cases) {
		ResetDrawState();
		Drawn d = Draw(c.bytes, c.boc1);
		ASSERT_EQ(d.outcome, c.outcome) << c.name;
		if (c.outcome != DC_RASTER)
			continue;
		EXPECT_EQ(d.left, c.left) << c.name;
		EXPECT_EQ(d.right, c.right) << c.name;
		EXPECT_EQ(d.top, c.top) << c.name;
		EXPECT_EQ(d.bottom, c.bottom) << c.name;
		EXPECT_EQ(d.raster, c.raster) << c.name;
		EXPECT_EQ(d.handedOver, c.handedOver) << c.name;
	}
}

TEST(Drawchar, WorkRasterHandedOverOnlyWhenTight)
{
	ResetDrawState();
	// A tight drawing in fresh storage is handed over: the module keeps nothing.
	// Columns 0..6 of a box 0..7: one byte a row, the eighth column the white one past the ink.
	Drawn first = Draw(Box(0, 7, 0, 1).paint(0).paint(7).new_row(0).paint(7).eoc().bytes, false);
	ASSERT_EQ(first.outcome, DC_RASTER);
	EXPECT_TRUE(first.handedOver);
	EXPECT_EQ(first.raster, (std::vector<unsigned char>{0xFE, 0xFE}));
	EXPECT_EQ(GfDraw.ds_buildraster, nullptr);
	EXPECT_EQ(GfDraw.ds_capacity, 0u);

	// A large character with white margins is copied; the work raster stays...
	Drawn big = Draw(Box(0, 100, 0, 50).skip(10).paint(20).paint(5).eoc().bytes, false);
	ASSERT_EQ(big.outcome, DC_RASTER);
	EXPECT_EQ(big.raster, (std::vector<unsigned char>{0xF8}));
	char *kept = GfDraw.ds_buildraster;
	ASSERT_NE(kept, nullptr);
	size_t cap = GfDraw.ds_capacity;
	EXPECT_EQ(cap, 13u * 51u);

	// ...and a smaller tight one that fits in it is still copied, the storage reused.
	Drawn small = Draw(Box(0, 7, 0, 0).paint(0).paint(7).eoc().bytes, false);
	ASSERT_EQ(small.outcome, DC_RASTER);
	EXPECT_FALSE(small.handedOver);
	EXPECT_EQ(small.raster, (std::vector<unsigned char>{0xFE}));
	EXPECT_EQ(GfDraw.ds_buildraster, kept);
	EXPECT_EQ(GfDraw.ds_capacity, cap);

	// Left-over pixels of the big character do not show in the next one.
	Drawn again = Draw(Box(0, 100, 0, 50).paint(0).paint(1).eoc().bytes, false);
	EXPECT_EQ(again.raster, (std::vector<unsigned char>{0x80}));
	EXPECT_EQ(again.top, 50);
	EXPECT_EQ(again.bottom, 50);
}

TEST(Drawchar, BoxClampedToTheFontBounds)
{
	ResetDrawState();
	// The character claims columns -8..16 and rows -4..4, the font only 0..8 and 0..2: the
	// work raster covers the font's part, and only the pixels inside it survive.
	GfWriter w = Box(-8, 16, -4, 4);
	w.skip(1);                   // rows 4, 3: outside
	w.paint(0).paint(24);        // row 2: columns -8..15, kept 0..7
	w.new_row(10).paint(1);      // row 1: column 2
	w.skip(0).paint(9).paint(1); // row 0: column 1
	w.new_row(0).paint(24);      // row -1: outside
	w.eoc();
	Drawn d = Draw(w.bytes, false, 0, 8, 0, 2);
	ASSERT_EQ(d.outcome, DC_RASTER);
	EXPECT_EQ(GfDraw.ds_minm, 0);
	EXPECT_EQ(GfDraw.ds_maxm, 8);
	EXPECT_EQ(GfDraw.ds_minn, 0);
	EXPECT_EQ(GfDraw.ds_maxn, 2);
	EXPECT_EQ(d.left, 0);
	EXPECT_EQ(d.right, 8);
	EXPECT_EQ(d.top, 2);
	EXPECT_EQ(d.bottom, 0);
	EXPECT_EQ(d.raster, (std::vector<unsigned char>{0xFF, 0, 0x20, 0, 0x40, 0}));

	// METAFONT writes a loose max_m and min_n into a boc but the postamble's max_m and min_n
	// from the ink, so a valid box may pass those two font bounds: nothing of the ink is lost,
	// not the column just before the font's max_m nor the font's min_n row.
	ResetDrawState();
	GfWriter loose = Box(0, 40, -20, 2);
	loose.paint(0).paint(1).paint(6).paint(1); // row 2: columns 0 and 7
	loose.skip(2).paint(7).paint(1);           // row -1: column 7
	loose.eoc();
	d = Draw(loose.bytes, false, 0, 8, -1, 2);
	ASSERT_EQ(d.outcome, DC_RASTER);
	EXPECT_EQ(d.left, 0);
	EXPECT_EQ(d.right, 8);
	EXPECT_EQ(d.top, 2);
	EXPECT_EQ(d.bottom, -1);
	EXPECT_EQ(d.raster, (std::vector<unsigned char>{0x81, 0, 0, 0, 0, 0, 0x01, 0}));

	// A box wholly outside the font's bounds is blank without reading a command.
	EXPECT_EQ(Draw(Box(20, 30, 0, 2).bytes, false, 0, 8, 0, 2).outcome, DC_BLANK);
}

TEST(Drawchar, DamagedCharactersEndTheProgram)
{
	struct Case {
		const char *name;
		std::string bytes;
		const char *first;
	} cases[] = {
		{"no eoc: the final 248", Box(0, 8, 0, 0).paint(0).paint(3).bytes,
			"t: unexpected GF opcode 248\n"},
		{"boc inside", Box(0, 8, 0, 0).op(67).eoc().bytes, "t: unexpected GF opcode 67\n"},
		{"undefined opcode", Box(0, 8, 0, 0).op(250).eoc().bytes, "t: unexpected GF opcode 250\n"},
		{"pre inside", Box(0, 8, 0, 0).op(247).eoc().bytes, "t: unexpected GF opcode 247\n"},
		{"char_loc inside", Box(0, 8, 0, 0).op(245).eoc().bytes, "t: unexpected GF opcode 245\n"},
	};
	for (Case &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			Draw(c.bytes, false);
		});
		EXPECT_EQ(r.status, 1) << c.name;
		EXPECT_EQ(r.err, std::string(c.first) + "t: bad GF file \"x.gf\"\n") << c.name;
	}
}

TEST(Drawchar, CommandsRunningPastTheDataAreDamage)
{
	// Without the final 248 of a loaded font: operands or a special's text that would run
	// past the end, and a box whose fields are cut short.
	struct Case {
		const char *name;
		std::string bytes;
		bool boc1;
	} cases[] = {
		{"paint3 operand", Box(0, 8, 0, 0).paint(0).u8(66).u8(1).bytes, false},
		{"xxx text", Box(0, 8, 0, 0).u8(239).u8(200).raw("abc").bytes, false},
		{"xxx4 huge", Box(0, 8, 0, 0).u8(242).u32(0xFFFFFFFF).bytes, false},
		{"boc fields", Box(0, 8, 0, 0).bytes.substr(0, 10), false},
		{"boc1 fields", std::string("\x01\x01", 2), true},
		{"ends after a paint", Box(0, 8, 0, 0).paint(1).bytes, false},
	};
	for (Case &c : cases) {
		auto r = RunInChild([&] {
			ProgramName = "t";
			const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
			char *raster;
			drawchar(p, p + c.bytes.size(), c.boc1, -100, 100, -100, 100, "x.gf", &raster);
		});
		EXPECT_EQ(r.status, 1) << c.name;
		EXPECT_EQ(r.err, "t: GF character data ends inside a command\nt: bad GF file \"x.gf\"\n")
			<< c.name;
	}
}

TEST(Drawchar, HugeBoxesAreDamageNotAnAllocation)
{
	auto r = RunInChild([] {
		ProgramName = "t";
		Draw(Box(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX).eoc().bytes, false, INT32_MIN,
			INT32_MAX, INT32_MIN, INT32_MAX);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"t: GF character box of 4294967295 by 4294967296 pixels is too large\n"
		"t: bad GF file \"x.gf\"\n");

	// The largest box METAFONT can ship still draws.
	ResetDrawState();
	Drawn d = Draw(Box(-4095, 4095, -4095, 4095).paint(0).paint(1).eoc().bytes, false, -4095, 4095,
		-4095, 4095);
	ASSERT_EQ(d.outcome, DC_RASTER);
	EXPECT_EQ(d.left, -4095);
	EXPECT_EQ(d.top, 4095);
	ResetDrawState();
}

} // namespace
