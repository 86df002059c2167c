// The DVI command tables against a table written from the DVI standard, and the operand
// reader; the DVI writer of the test tree is checked here too, as every DVI test builds on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"

using dvitest::DviWriter;

using namespace std::string_literals;

namespace {

struct Row {
	int first, last;
	int cls;
	std::vector<int> codes; // one per byte of the row, or empty for all 0
};

// One row per group of commands in the DVI standard.
const std::vector<Row> Standard = {
	{0, 127, 0, {}},              // set_char_0..127
	{128, 131, 1, {5, 6, 7, 4}},  // set1..set4
	{132, 132, 2, {}},            // set_rule
	{133, 136, 3, {5, 6, 7, 4}},  // put1..put4
	{137, 137, 4, {}},            // put_rule
	{138, 138, 5, {}},            // nop
	{139, 139, 6, {}},            // bop
	{140, 140, 7, {}},            // eop
	{141, 141, 8, {}},            // push
	{142, 142, 9, {}},            // pop
	{143, 146, 10, {1, 2, 3, 4}}, // right1..4
	{147, 147, 11, {}},           // w0
	{148, 151, 12, {1, 2, 3, 4}}, // w1..4
	{152, 152, 13, {}},           // x0
	{153, 156, 14, {1, 2, 3, 4}}, // x1..4
	{157, 160, 15, {1, 2, 3, 4}}, // down1..4
	{161, 161, 16, {}},           // y0
	{162, 165, 17, {1, 2, 3, 4}}, // y1..4
	{166, 166, 18, {}},           // z0
	{167, 170, 19, {1, 2, 3, 4}}, // z1..4
	{171, 234, 20, {}},           // fnt_num_0..63
	{235, 238, 21, {5, 6, 7, 4}}, // fnt1..4
	{239, 242, 22, {5, 6, 7, 4}}, // xxx1..4
	{243, 246, 23, {5, 6, 7, 4}}, // fnt_def1..4
	{247, 247, 24, {}},           // pre
	{248, 248, 25, {}},           // post
	{249, 249, 26, {}},           // post_post
	{250, 254, 28, {}},           // undefined
	{255, 255, 27, {5}},          // opcode 255
};

FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	fwrite(bytes.data(), 1, bytes.size(), f);
	rewind(f);
	return f;
}

} // namespace

TEST(DviClass, EveryByteHasItsStandardClassAndOperandCode)
{
	int seen[256] = {};
	for (const Row &r : Standard) {
		for (int c = r.first; c <= r.last; c++) {
			seen[c]++;
			int code = r.codes.empty() ? 0 : r.codes[static_cast<size_t>(c - r.first)];
			EXPECT_EQ(static_cast<int>(DVI_DT(c)), r.cls) << "byte " << c;
			EXPECT_EQ(DVI_OpLen(c), code) << "byte " << c;
		}
	}
	for (int c = 0; c < 256; c++)
		ASSERT_EQ(seen[c], 1) << "reference table covers byte " << c << " once";
	// The named constants are the stored numbers.
	EXPECT_EQ(DVI_DT(255), OC_OP255);
	EXPECT_EQ(DVI_DT(250), OC_UNDEF);
	EXPECT_EQ(DVI_DT(249), OC_POSTPOST);
	EXPECT_EQ(DVI_OpLen(131), OL_S4);
	EXPECT_EQ(DVI_OpLen(130), OL_U3);
}

TEST(DviClass, OperandsAreSignOrZeroExtended)
{
	struct {
		int code;
		std::string bytes;
		int32_t want;
	} cases[] = {
		{OL_S1, "\xff"s, -1},
		{OL_S1, "\x7f"s, 127},
		{OL_S2, "\x80\x00"s, -32768},
		{OL_S3, "\xff\xff\xfe"s, -2},
		{OL_S3, "\x80\x00\x00"s, -8388608},
		{OL_S3, "\x7f\xff\xff"s, 8388607},
		{OL_S4, "\xff\xff\xff\xff"s, -1},
		{OL_U1, "\xff"s, 255},
		{OL_U2, "\xff\xfe"s, 65534},
		{OL_U3, "\xff\xff\xff"s, 16777215},
		{OL_NONE, "\x12"s, 0},
	};
	for (const auto &c : cases) {
		FILE *f = StreamOf(c.bytes);
		EXPECT_EQ(ReadDVIOperand(f, c.code), c.want) << "code " << c.code;
		EXPECT_EQ(ftell(f), c.code == OL_NONE ? 0 : static_cast<long>(c.bytes.size()));
		fclose(f);
	}
	auto res = dvitest::RunInChild([] {
		ProgramName = "prog";
		ReadDVIOperand(StreamOf("\x01\x02"), OL_U3);
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.err, "prog: unexpected EOF, help\n");
}

// A tiny file from the writer, byte for byte: offsets, back-pointers, the post_post fill.
TEST(DviWriter, WritesExactBytesAndTracksOffsets)
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "hi");
	ASSERT_EQ(w.size(), 17u);
	w.bop(7).set_char('A').eop();
	w.bop(8).eop();
	EXPECT_EQ(w.bops, (std::vector<int32_t>{17, 64}));
	w.post(100, 200);
	EXPECT_EQ(w.postOffset, 110);
	w.post_post();

	dvitest::ByteWriter want;
	want.u8(247).u8(2).u32(25400000).u32(473628672).u32(1000).u8(2).raw("hi");
	want.u8(139).s32(7).fill(0, 36).s32(-1).u8('A').u8(140);
	want.u8(139).s32(8).fill(0, 36).s32(17).u8(140);
	want.u8(248).s32(64).u32(25400000).u32(473628672).u32(1000).s32(100).s32(200).u16(0).u16(2);
	want.u8(249).s32(110).u8(2).fill(223, 7); // 145 + 7 = 152
	EXPECT_EQ(w.bytes, want.bytes);
	EXPECT_EQ(w.size() % 4, 0u);
}

// Every command form the writer makes reads back through the tables as the command it meant.
TEST(DviWriter, CommandsReadBackThroughTheTables)
{
	DviWriter w;
	w.set_char(5).set_char(200).set_char(70000).set_char(0x1000000).set_char(-1);
	w.put_char(65).right(-1).right(300).right(-70000).right(1 << 24);
	w.down(2, 4).w(3).w0().x(-4).x0().y(5, 2).y0().z(6, 3).z0();
	w.fnt(3).fnt(64).fnt(300, 4).push().pop().nop();
	struct {
		int cls;
		int32_t operand;
	} want[] = {
		{OC_SETCHAR, 0},
		{OC_SET, 200},
		{OC_SET, 70000},
		{OC_SET, 0x1000000},
		{OC_SET, -1},
		{OC_PUT, 65},
		{OC_RIGHT, -1},
		{OC_RIGHT, 300},
		{OC_RIGHT, -70000},
		{OC_RIGHT, 1 << 24},
		{OC_DOWN, 2},
		{OC_W, 3},
		{OC_W0, 0},
		{OC_X, -4},
		{OC_X0, 0},
		{OC_Y, 5},
		{OC_Y0, 0},
		{OC_Z, 6},
		{OC_Z0, 0},
		{OC_FNTNUM, 0},
		{OC_FNT, 64},
		{OC_FNT, 300},
		{OC_PUSH, 0},
		{OC_POP, 0},
		{OC_NOP, 0},
	};
	FILE *f = StreamOf(w.bytes);
	for (const auto &c : want) {
		int op = getc(f);
		ASSERT_NE(op, EOF);
		EXPECT_EQ(DVI_DT(op), c.cls) << "opcode " << op;
		EXPECT_EQ(ReadDVIOperand(f, DVI_OpLen(op)), c.operand) << "opcode " << op;
	}
	EXPECT_EQ(getc(f), EOF);
	fclose(f);
	EXPECT_EQ(w.bytes[0], 5);
	EXPECT_EQ(static_cast<unsigned char>(w.bytes.back()), 138);
}

// Whole-command lengths, written from the DVI standard's layouts: one row per group, the
// length of each byte of the row (one entry for all), 0 where the operands decide.
TEST(DviClass, EveryByteHasItsWholeCommandLength)
{
	const struct {
		int first, last;
		std::vector<int> lens;
	} rows[] = {
		{0, 127, {1}},
		{128, 131, {2, 3, 4, 5}},
		{132, 132, {9}},
		{133, 136, {2, 3, 4, 5}},
		{137, 137, {9}},
		{138, 138, {1}},
		{139, 139, {45}},
		{140, 142, {1}},
		{143, 146, {2, 3, 4, 5}},
		{147, 147, {1}},
		{148, 151, {2, 3, 4, 5}},
		{152, 152, {1}},
		{153, 156, {2, 3, 4, 5}},
		{157, 160, {2, 3, 4, 5}},
		{161, 161, {1}},
		{162, 165, {2, 3, 4, 5}},
		{166, 166, {1}},
		{167, 170, {2, 3, 4, 5}},
		{171, 234, {1}},
		{235, 238, {2, 3, 4, 5}},
		{239, 247, {0}},
		{248, 248, {29}},
		{249, 249, {6}},
		{250, 254, {0}},
		{255, 255, {2}},
	};
	int seen[256] = {};
	for (const auto &r : rows)
		for (int c = r.first; c <= r.last; c++) {
			seen[c]++;
			int want = r.lens.size() == 1 ? r.lens[0] : r.lens[static_cast<size_t>(c - r.first)];
			EXPECT_EQ(DVI_CmdLen(c), want) << "byte " << c;
		}
	for (int c = 0; c < 256; c++)
		EXPECT_EQ(seen[c], 1) << "byte " << c;
}

// DVICommandLength walks a stream of every command form from one command start to the next,
// and says "not yet" for every cut of a command's head that does not tell its length.
TEST(DviClass, CommandLengthWalksEveryCommandForm)
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "a comment");
	w.bop(3).set_char(5).set_char(200).set_char(70000).set_char(-1).put_char(65).set_rule(1, 2);
	w.put_rule(3, 4).nop().push().right(-1).right(300).right(-70000).right(1 << 24).down(2, 4);
	w.w(3).w0().x(-4).x0().y(5, 2).y0().z(6, 3).z0().fnt(3).fnt(64).fnt(300, 4).pop();
	w.xxx("ab").xxx("cde", 2).xxx(std::string(300, 'x'), 3).xxx("", 4);
	w.fnt_def(1, 7, 10, 10, "ar", "name").fnt_def(70000, 7, 10, 10, "", "cmr10", 4);
	w.u8(255).u8(9);
	w.eop();
	w.post().fnt_def(1, 7, 10, 10, "ar", "name").post_post();
	const auto *p = reinterpret_cast<const unsigned char *>(w.bytes.data());
	size_t pos = 0, commands = 0;
	while (pos < w.postOffset + 29u) {
		int64_t len = 0;
		size_t left = w.bytes.size() - pos;
		ASSERT_EQ(DVICommandLength(p + pos, left, &len), 1) << "at " << pos;
		ASSERT_GT(len, 0);
		for (size_t cut = 0; cut < static_cast<size_t>(len); cut++) {
			int64_t l2 = 0;
			int r = DVICommandLength(p + pos, cut, &l2);
			ASSERT_TRUE(r == 0 || (r == 1 && l2 == len)) << "at " << pos << " cut " << cut;
		}
		pos += static_cast<size_t>(len);
		commands++;
	}
	EXPECT_EQ(pos, w.postOffset + 29u);
	EXPECT_EQ(commands, 37u);

	int64_t len = 0;
	const unsigned char undefined[] = {250}, negative[] = {242, 0x80, 0, 0, 0};
	EXPECT_EQ(DVICommandLength(undefined, 1, &len), -1);
	EXPECT_EQ(DVICommandLength(negative, 5, &len), -1);
}
