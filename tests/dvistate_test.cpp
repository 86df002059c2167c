// DVI reader state: conversion factors, magnifications, opening a file, rules and drift
// correction, pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ while clang answers through __has_feature. The clang test sits
// on a nested line because a preprocessor without __has_feature could not parse it beside
// defined().
#define DVITEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DVITEST_LSAN 1
#endif
#endif
#ifdef DVITEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/conv.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/magfactor.h"
#include "dvisupport/search.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

// Some values stand for powers of 1.2 rounded to thousandths, and these must give the finer
// factor: 1095 is the square root of 1.2, and 2488 is 1.2 to the fifth, 2.48832. The rest are m /
// 1000, so the neighbour 1094 gives plain 1.094.
TEST(MagnificationFactor, TableAndGeneralRule)
{
	struct {
		int m;
		double want;
	} cases[] = {
		{1095, 1.095445},
		{1315, 1.314534},
		{2074, 2.0736},
		{2488, 2.48832},
		{2986, 2.985984},
		{1000, 1.0},
		{1200, 1.2},
		{1440, 1.44},
		{1728, 1.728},
		{0, 0.0},
		{500, 0.5},
		{1094, 1.094},
		{32768, 32.768},
	};
	for (auto &c : cases)
		EXPECT_EQ(MagnificationFactor(c.m), c.want) << "m=" << c.m; // exact: nearest doubles
}

// Worked by hand: 473628672 / 300 is 1578762.24, and dividing by 25400000 / 254000 = 100 leaves
// 15787.6224 DVI units to a pixel.
TEST(ComputeConversion, TeXUnitsAt300Dpi)
{
	Conversion c;
	// Both magnifications are in thousandths, so 1000 for each means no scaling and cv_dpi stays
	// at 300.
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 1000);
	EXPECT_EQ(c.cv_mag, 1.0);
	EXPECT_EQ(c.cv_dpi, 300.0);
	EXPECT_NEAR(c.cv_frompix, 15787.6224, 1e-9);
	EXPECT_NEAR(c.cv_topix, 1.0 / 15787.6224, 1e-18);
	// The exact operation order fixes the last bits; drivers depend on identical rounding.
	EXPECT_EQ(c.cv_topix, ((300 / 473628672.0) * (25400000 / 254000.0)) * 1.0);
	EXPECT_EQ(c.cv_frompix, ((473628672.0 / 300) * (254000.0 / 25400000)) * (1.0 / 1.0));
}

TEST(ComputeConversion, MagnificationsCombine)
{
	Conversion c;
	ComputeConversion(&c, 600, 1095, 25400000, 473628672, 2074);
	// The two magnifications multiply after each has gone through the table: 2074 gives 2.0736 and
	// 1095 gives 1.095445, together about 2.2715.
	EXPECT_EQ(c.cv_mag, 2.0736 * 1.095445);
	// The two factors are computed and rounded separately, so their product is checked within a
	// tolerance and not for equality.
	EXPECT_NEAR(c.cv_topix * c.cv_frompix, 1.0, 1e-12);
	// TeX accepts \mag up to 32768; it must not turn into a negative factor.
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 32768);
	// 32768 is one more than a signed 16-bit integer holds; stored in one it would wrap to -32768.
	EXPECT_EQ(c.cv_mag, 32.768);
	EXPECT_GT(c.cv_topix, 0.0);
}

// A loader that looks no file up, as a driver would before the font files are found.
// Fonts named in Missing are not found; Checksums gives the "file's" checksum by name.
std::set<std::string> Missing;
std::map<std::string, uint32_t> Checksums;
// Names in the order the loader was asked for them, including those it then reports as missing.
std::vector<std::string> Loaded;

// Prints one line per request so that tests running in a child process can check the order and
// sizes from its output. The line comes before the Missing check, so a failed lookup is seen too.
Font *TestLoader(const char *name, int32_t scaled, int32_t design)
{
	Loaded.push_back(name);
	printf("load %s %ld %ld\n", name, static_cast<long>(scaled), static_cast<long>(design));
	if (Missing.count(name))
		return nullptr;
	Font *f = NameOnlyFont(name, scaled, design);
	// The path NameOnlyFont set is released before it is replaced; otherwise it would be lost and
	// the leak checks further down would report it.
	free(f->fnt_path);
	f->fnt_path = SaveString((std::string("/fonts/") + name + ".pk").c_str());
	// count() is asked first because operator[] would insert an entry for an unlisted name. Such a
	// font gets checksum 0.
	f->fnt_checksum = Checksums.count(name) ? Checksums[name] : 0;
	return f;
}

// The loader's tables are globals shared by every test in the process, so a test calls this before
// it opens a file with TestLoader.
void ResetLoader()
{
	Missing.clear();
	Checksums.clear();
	Loaded.clear();
}

// The temporary file vanishes when it is closed, and the reader state closes it in CloseDVIState.
// The rewind puts the reader at byte 0 and is also what allows reading after writing on one
// stream.
FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	fwrite(bytes.data(), 1, bytes.size(), f);
	rewind(f);
	return f;
}

// Two pages, two fonts, stack depth 2, a comment in the preamble.
DviWriter TwoPageFile()
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "a comment");
	w.bop(1).fnt_def(3, 0, 655360, 655360, "", "cmr10").fnt(3).set_char('A').eop();
	// The nested pushes are the deepest point in the file and match the stack depth of 2 that the
	// tests expect.
	w.bop(2).push().push().pop().pop().eop();
	// Font 70000 is defined here and in no page, so finding it after an open shows that fonts are
	// loaded from the postamble. Its directory part is separate from the name in the DVI file.
	w.post(111, 222)
		.fnt_def(3, 0, 655360, 655360, "", "cmr10")
		.fnt_def(70000, 0xABCDu, 786432, 655360, "/fonts/", "cmbx10")
		.post_post();
	return w;
}

TEST(OpenDVIState, SetsUpStateFromPostamble)
{
	ResetLoader();
	DviWriter w = TwoPageFile();
	DVIUserMag = 1000;
	// The reader state is global, so whatever an earlier test left open is closed before a new
	// open.
	CloseDVIState();
	// TestLoader prints for each font; capturing keeps those lines out of the test report.
	testing::internal::CaptureStdout();
	OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
	testing::internal::GetCapturedStdout();

	// The loader receives the directory and name joined into one string, in the order of the
	// postamble's definitions.
	EXPECT_EQ(Loaded, (std::vector<std::string>{"cmr10", "/fonts/cmbx10"}));
	EXPECT_EQ(DVINum, 25400000);
	EXPECT_EQ(DVIDen, 473628672);
	EXPECT_EQ(DVIMag, 1000);
	EXPECT_EQ(DVITallest, 111);
	EXPECT_EQ(DVIWidest, 222);
	// Before any page is begun this points at the last page's bop, the start of the chain that
	// leads backwards through the file.
	EXPECT_EQ(DVIPrevPage, w.bops[1]);
	EXPECT_EQ(DVIPageCount, 2);
	EXPECT_EQ(DVIDpi, 300);
	EXPECT_EQ(DVIStackEnd - DVIStack, 2);
	EXPECT_EQ(DVIStackPtr, DVIStack);
	EXPECT_NEAR(DVIConv.cv_frompix, 15787.6224, 1e-9);

	// One inch from the corner: 300 pixels, 4736287 DVI units (4736286.72 rounded).
	EXPECT_EQ(DVIOrigin.pos_hh, 300);
	EXPECT_EQ(DVIOrigin.pos_vv, 300);
	EXPECT_EQ(DVIOrigin.pos_h, 4736287);
	EXPECT_EQ(DVIOrigin.pos_v, 4736287);
	// The OR is zero only if all four registers are zero.
	EXPECT_EQ(DVIOrigin.pos_w | DVIOrigin.pos_x | DVIOrigin.pos_y | DVIOrigin.pos_z, 0);

	EXPECT_EQ(FindDVIFont(3)->fnt_name, std::string("cmr10"));
	EXPECT_EQ(FindDVIFont(70000)->fnt_scaledsize, 786432);
	// Just after the preamble: the first page's bop.
	EXPECT_EQ(ftello(DVIInput), w.bops[0]);
	// Reading a byte shows that the stream really delivers the bop, beyond reporting the right
	// offset.
	EXPECT_EQ(getc(DVIInput), DVI_BOP);
}

TEST(OpenDVIState, OriginOffsets)
{
	// Offsets are thousandths of an inch added to the one-inch origin: at 300 dpi, -500 gives 300
	// - 150 = 150 and 250 gives 300 + 75 = 375. A large negative offset may leave the origin below
	// zero, as 600 - 1200 = -600.
	struct {
		int dpi, hoff, voff;
		int32_t hh, vv;
	} cases[] = {
		{300, -500, 0, 150, 300},
		{300, 250, -1000, 375, 0},
		{72, 1, 1, 72, 72}, // 72.072 truncated
		{600, -2000, 0, -600, 600},
	};
	DviWriter w = TwoPageFile();
	DVIUserMag = 1000;
	for (auto &c : cases) {
		ResetLoader();
		CloseDVIState();
		testing::internal::CaptureStdout();
		OpenDVIState(StreamOf(w.bytes), TestLoader, c.dpi, c.hoff, c.voff);
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(DVIOrigin.pos_hh, c.hh) << c.dpi << " " << c.hoff;
		EXPECT_EQ(DVIOrigin.pos_vv, c.vv) << c.dpi << " " << c.voff;
		// The DVI-unit origin is derived from the whole pixel already chosen, not from the offset,
		// so the two start in step. In the 72 dpi case it comes from 72 pixels, not 72.072.
		EXPECT_EQ(DVIOrigin.pos_h, static_cast<int32_t>(std::lround(c.hh * DVIConv.cv_frompix)));
	}
}

TEST(OpenDVIState, WideCountsAndEmptyStack)
{
	// s and t are unsigned 16-bit fields: 65535 is a count, not -1. A depth of 0 still gives
	// a valid (empty) stack.
	struct {
		int s, t;
	} cases[] = {{0, 65535}, {65535, 1}, {32768, 32768}};
	for (auto &c : cases) {
		ResetLoader();
		DviWriter w;
		// The file has no pages at all, so the page count and stack depth can come only from the
		// postamble's fields.
		w.pre().post(0, 0, c.s, c.t).post_post();
		DVIUserMag = 1000;
		CloseDVIState();
		testing::internal::CaptureStdout();
		OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(DVIPageCount, c.t) << c.s << " " << c.t;
		// With a depth of 0 the pointer must still be non-null, because a null DVIStack is what
		// the closed state looks like.
		ASSERT_NE(DVIStack, nullptr);
		EXPECT_EQ(DVIStackEnd - DVIStack, c.s) << c.s << " " << c.t;
		EXPECT_EQ(DVIStackPtr, DVIStack);
		if (c.s > 0) // every entry is usable memory (ASan checks the last one)
			DVIStack[c.s - 1] = DVIOrigin;
		EXPECT_TRUE(Loaded.empty());
	}
}

// The golden trace: every rule's drawn size and the position after it.
std::string *Trace;
// The callback has no context argument, so it writes through the global Trace. That points at a
// local string of RuleTrace and is good only while RuleTrace runs.
void RecordRule(int32_t height, int32_t width)
{
	*Trace += "draw " + std::to_string(height) + "x" + std::to_string(width);
}
int RecordPage(int32_t *counts)
{
	*Trace += "page " + std::to_string(counts[0]) + "." + std::to_string(counts[9]) +
		" h=" + std::to_string(DVIPos.pos_h) + " hh=" + std::to_string(DVIPos.pos_hh) + "\n";
	// An arbitrary value, there to show that DVIBeginPage hands the callback's result back to its
	// caller.
	return 7;
}

// Plays one page through DVIBeginPage and DVIRule and returns a line per command, so that two
// drift limits can be compared on the same input.
std::string RuleTrace(int drift)
{
	DviWriter w;
	w.pre();
	// Only the first and last counts are set, one of them negative, so the trace shows that all
	// ten are read in order and with their signs.
	w.bop({5, 0, 0, 0, 0, 0, 0, 0, 0, -9});
	w.set_rule(1000, 20000).set_rule(1000, 20000).set_rule(1000, 20000).put_rule(50, 30000);
	// These are the rounding edges: 1 unit still draws 1 pixel, 0 draws none, -50000 is -3.17
	// pixels and rounds up to -3, and 100000 is 6.33 and becomes 7.
	w.set_rule(1, 1).set_rule(0, 0).set_rule(10, -50000).set_rule(10, 100000);
	w.set_rule(5, 20000).set_rule(5, 20000).eop();
	w.post().post_post();

	ResetLoader();
	DVIUserMag = 1000;
	DVIMaxDrift = static_cast<int16_t>(drift);
	CloseDVIState();
	OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
	std::string trace;
	Trace = &trace;
	// Each byte read here is a command byte, because OpenDVIState stops at the first bop, and
	// DVIBeginPage and DVIRule consume the operands of their own commands.
	for (int c; (c = getc(DVIInput)) != DVI_EOP;) {
		switch (DVI_DT(c)) {
		case OC_BOP:
			EXPECT_EQ(DVIBeginPage(RecordPage), 7);
			// The first page has no predecessor, which its bop records as -1.
			EXPECT_EQ(DVIPrevPage, -1);
			break;
		case OC_SETRULE:
		case OC_PUTRULE:
			trace += DVI_DT(c) == OC_SETRULE ? "set " : "put ";
			// The second argument says whether the position moves by the rule's width; for
			// put_rule both h and hh stay where they were.
			DVIRule(RecordRule, DVI_DT(c) == OC_SETRULE);
			trace += " h=" + std::to_string(DVIPos.pos_h) + " hh=" + std::to_string(DVIPos.pos_hh) +
				"\n";
			break;
		default:
			ADD_FAILURE() << "opcode " << c;
			return trace;
		}
	}
	// The limit is global and would otherwise carry over into later tests.
	DVIMaxDrift = 0;
	return trace;
}

TEST(DVIRule, RoundsUpAndCorrectsDrift)
{
	// 20000 DVI units are 1.27 pixels: each set_rule draws 2 and moves hh by 2, which
	// drift correction pulls back to within DVIMaxDrift of the rounded true position.
	EXPECT_EQ(RuleTrace(0),
		"page 5.-9 h=4736287 hh=300\n"
		"set draw 1x2 h=4756287 hh=301\n"
		"set draw 1x2 h=4776287 hh=303\n"
		"set draw 1x2 h=4796287 hh=304\n"
		"put draw 1x2 h=4796287 hh=304\n"
		"set draw 1x1 h=4796288 hh=304\n"
		"set draw 0x0 h=4796288 hh=304\n"
		"set draw 1x-3 h=4746288 hh=301\n"
		"set draw 1x7 h=4846288 hh=307\n"
		"set draw 1x2 h=4866288 hh=308\n"
		"set draw 1x2 h=4886288 hh=310\n");
	// With a limit of 3, hh may run ahead: after three rules it is 306 where the true position
	// rounds to 304. The 7-pixel rule would give 304 + 7 = 311 against a true 307, so hh is held
	// at 310.
	EXPECT_EQ(RuleTrace(3),
		"page 5.-9 h=4736287 hh=300\n"
		"set draw 1x2 h=4756287 hh=302\n"
		"set draw 1x2 h=4776287 hh=304\n"
		"set draw 1x2 h=4796287 hh=306\n"
		"put draw 1x2 h=4796287 hh=306\n"
		"set draw 1x1 h=4796288 hh=307\n"
		"set draw 0x0 h=4796288 hh=307\n"
		"set draw 1x-3 h=4746288 hh=304\n"
		"set draw 1x7 h=4846288 hh=310\n"
		"set draw 1x2 h=4866288 hh=311\n"
		"set draw 1x2 h=4886288 hh=313\n");
}

TEST(DVIBeginPage, ResetsPositionAndStack)
{
	ResetLoader();
	DviWriter w;
	w.pre().bop(1).eop().bop({-3, 1, 2, 3, 4, 5, 6, 7, 8, 9}).eop();
	w.post().post_post();
	DVIUserMag = 1000;
	CloseDVIState();
	OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
	// DVIBeginPage expects the bop byte to have been read already, hence the seek to one byte past
	// it.
	ASSERT_EQ(fseeko(DVIInput, w.bops[1] + 1, SEEK_SET), 0);
	// Values that differ from the origin in every field, so that a field left unreset makes the
	// comparison below fail.
	DVIPos = DVIPosition{1, 2, 3, 4, 5, 6, 7, 8};
	DVIStackPtr = DVIStack + 1;
	// Static so that the lambda can reach it without a capture; only a captureless lambda converts
	// to a plain function pointer.
	static std::vector<int32_t> got;
	got.clear();
	DVIBeginPage([](int32_t *c) {
		got.assign(c, c + 10);
		return 0;
	});
	EXPECT_EQ(got, (std::vector<int32_t>{-3, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
	EXPECT_EQ(DVIPrevPage, w.bops[0]);
	EXPECT_EQ(memcmp(&DVIPos, &DVIOrigin, sizeof DVIPos), 0);
	EXPECT_EQ(DVIStackPtr, DVIStack);
}

// Opens bytes in a child with the test loader; ProgramName "t", InputName "in.dvi".
ChildResult OpenInChild(const std::string &bytes, std::set<std::string> missing = {},
	std::map<std::string, uint32_t> sums = {}, int32_t findFont = -1000)
{
	// A fatal error ends the process, so the open runs in a child, whose exit status and messages
	// can be examined. The globals set here do not change in the parent.
	return RunInChild([&] {
		ProgramName = "t";
		InputName = "in.dvi";
		ResetLoader();
		Missing = missing;
		Checksums = sums;
		DVIUserMag = 1000;
		CloseDVIState();
		OpenDVIState(StreamOf(bytes), TestLoader, 300, 0, 0);
		// -1000 stands for no lookup; no test uses it as a font number.
		if (findFont != -1000)
			FindDVIFont(findFont);
		printf("opened\n");
	});
}

TEST(OpenDVIState, MissingFontsCountedOverWholePostamble)
{
	DviWriter w;
	w.pre().post();
	for (const char *n : {"a", "b", "c", "d"})
		w.fnt_def(n[0], 0, 10, 10, "", n);
	w.post_post();

	ChildResult r = OpenInChild(w.bytes, {"a", "c", "d"});
	EXPECT_EQ(r.status, 1);
	// Loading goes on after the first missing font, and the total is reported once at the end. The
	// absence of "opened" shows that the open did not return.
	EXPECT_EQ(r.out, "load a 10 10\nload b 10 10\nload c 10 10\nload d 10 10\n");
	EXPECT_EQ(r.err, "t: 3 missing fonts prevent output (sorry)\n");

	r = OpenInChild(w.bytes, {"b"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "t: 1 missing font prevents output (sorry)\n");
}

TEST(OpenDVIState, ChecksumDisagreementWarnsAndGoesOn)
{
	DviWriter w;
	w.pre().post();
	w.fnt_def(1, 0123, 10, 10, "", "differs");
	// A checksum of 0 on either side means there is nothing to compare, so neither this font nor
	// font-zero draws a warning.
	w.fnt_def(2, 0, 10, 10, "", "dvi-zero");
	w.fnt_def(3, 0456, 10, 10, "", "font-zero");
	// All 32 bits set on both sides must count as equal, whatever the signedness of the fields.
	w.fnt_def(4, 0xFFFFFFFFu, 10, 10, "", "same");
	w.post_post();
	ChildResult r = OpenInChild(w.bytes, {},
		{{"differs", 0777}, {"dvi-zero", 5}, {"font-zero", 0}, {"same", 0xFFFFFFFFu}}, 1);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		"t: WARNING: TeX and I have different checksums for font\n"
		"\t\"/fonts/differs.pk\"\n\tPlease notify your TeX maintainer\n"
		"\t(TFM checksum = 0123, my checksum = 0777)\n");
	EXPECT_NE(r.out.find("opened\n"), std::string::npos);
}

TEST(OpenDVIState, FatalConditions)
{
	const std::string followUp = "t: (are you sure in.dvi is a DVI file?)\n";
	DviWriter good = TwoPageFile();
	// Changes one byte of the sound file. In the preamble byte 0 is the opcode, 1 the version, and
	// 2-5, 6-9 and 13 back to 10 hold numerator, denominator and magnification, high byte first.
	// Offsets 5, 9 and 13 therefore alter only the lowest byte, leaving a positive value that
	// disagrees with the postamble.
	auto patched = [&](size_t at, char byte) {
		std::string b = good.bytes;
		b[at] = byte;
		return b;
	};
	DviWriter twice;
	twice.pre().post().fnt_def(9, 0, 10, 10, "", "x").fnt_def(9, 0, 10, 10, "", "y").post_post();
	auto units = [](uint32_t num, uint32_t den, uint32_t mag) {
		DviWriter w;
		w.pre(num, den, mag).post().post_post(); // the postamble repeats the preamble's values
		return w.bytes;
	};
	auto postDen = [&](uint32_t den) { // a postamble that disagrees with a sound preamble
		std::string b = good.bytes;
		// The denominator starts 9 bytes into the postamble, after the opcode, the last-page
		// pointer and the numerator, and is stored high byte first.
		for (int i = 0; i < 4; i++)
			b[static_cast<size_t>(good.postOffset) + 9 + i] =
				static_cast<char>(den >> (24 - 8 * i));
		return b;
	};
	auto fontSize = [](int32_t scaled, int32_t design) {
		DviWriter w;
		w.pre().post().fnt_def(9, 0, scaled, design, "", "x").post_post();
		return w.bytes;
	};

	struct {
		const char *what;
		std::string bytes;
		int32_t findFont;
		std::string err;
	} cases[] = {
		{"no pre", patched(0, static_cast<char>(DVI_NOP)), -1000,
			"t: missing PRE in DVI file\n" + followUp},
		{"version", patched(1, '\x03'), -1000,
			"t: mismatched version number in DVI file\n" + followUp},
		{"numerator", patched(5, '\x01'), -1000,
			"t: mismatched numerator in DVI file\n" + followUp},
		{"denominator", patched(9, '\x01'), -1000,
			"t: mismatched denominator in DVI file\n" + followUp},
		{"magnification", patched(13, '\x01'), -1000,
			"t: mismatched \\magnification in DVI file\n" + followUp},
		{"font defined twice", twice.bytes, -1000, "t: DVI file redefines font 9\n" + followUp},
		{"undefined font", good.bytes, 4,
			"t: DVI file wants font 4, which it never defined\n" + followUp},
		{"no postamble", std::string(40, '\xdf'), -1000, "t: cannot find postamble\n" + followUp},
		// Units that are not positive: pagecull's one-line refusal, postamble first (it is read
		// first), then the preamble before it is compared.
		{"num 0", units(0, 473628672, 1000), -1000,
			"t: Bad postamble, num = 0, den = 473628672, mag = 1000\n"},
		{"mag -1", units(25400000, 473628672, 0xFFFFFFFFu), -1000,
			"t: Bad postamble, num = 25400000, den = 473628672, mag = -1\n"},
		{"den 0 in the postamble", postDen(0), -1000,
			"t: Bad postamble, num = 25400000, den = 0, mag = 1000\n"},
		{"num 0 in the preamble", patched(5, '\0').replace(2, 3, 3, '\0'), -1000,
			"t: Bad preamble, num = 0, den = 473628672, mag = 1000\n"},
		{"scaled size 0", fontSize(0, 10), -1000,
			"t: bad size for font 9 in DVI file (scaled 0, design 10)\n" + followUp},
		{"scaled size negative", fontSize(-655360, 655360), -1000,
			"t: bad size for font 9 in DVI file (scaled -655360, design 655360)\n" + followUp},
		{"design size 0", fontSize(655360, 0), -1000,
			"t: bad size for font 9 in DVI file (scaled 655360, design 0)\n" + followUp},
	};
	for (auto &c : cases) {
		ChildResult r = OpenInChild(c.bytes, {}, {}, c.findFont);
		EXPECT_EQ(r.status, 1) << c.what;
		// The whole error output is compared, so an extra message or a missing follow-up line also
		// fails.
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out.find("opened"), std::string::npos) << c.what;
	}
}

// A failed fopen handed on unchecked: a clear fatal error, not a crash in stdio.
TEST(OpenDVIState, NullInputIsFatal)
{
	ChildResult r = RunInChild([] {
		ProgramName = "t";
		OpenDVIState(nullptr, TestLoader, 300, 0, 0);
		printf("opened\n");
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "t: no DVI input to read (OpenDVIState needs an open stream)\n");
	EXPECT_EQ(r.out, "");
}

// The font table's allocator fails after `allowed` allocations (header, first array, ...).
int AllocsLeft;
void *FailingAlloc(size_t n)
{
	// Once the allowance is used up, every later request fails as well, so a retry cannot succeed
	// by chance.
	return AllocsLeft-- > 0 ? malloc(n) : nullptr;
}

TEST(OpenDVIState, UserMagnificationNeverSetMeansNone)
{
	DviWriter w = TwoPageFile();
	// 0 is what an unset global holds, and it is taken as 1000; a negative value, tried below, is
	// refused.
	DVIUserMag = 0;
	CloseDVIState();
	testing::internal::CaptureStdout();
	OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(DVIConv.cv_mag, 1.0);
	EXPECT_EQ(DVIOrigin.pos_h, 4736287);
	// The child below opens without closing first, so the state is closed before it starts.
	CloseDVIState();

	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		DVIUserMag = -5;
		OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "t: user magnification -5 is not positive\n");
	DVIUserMag = 1000;
}

TEST(OpenDVIState, FontTableOutOfMemory)
{
	// Eleven fonts: the eleventh makes the table grow past its first 10 entries.
	DviWriter w;
	w.pre().post();
	for (int k = 0; k < 11; k++)
		w.fnt_def(100 + k, 0, 10, 10, "", "f");
	w.post_post();
	// With 0 the table's header fails and with 1 its first array. With 2 both succeed, fonts 100
	// to 109 fill the ten entries, and growing the table for font 110 is the request that fails.
	struct {
		int allowed;
		std::string err;
	} cases[] = {
		{0, "t: cannot create font table (out of memory?)\n"},
		{1, "t: cannot create font table (out of memory?)\n"},
		{2, "t: cannot stash font 110 (out of memory?)\n"},
	};
	for (auto &c : cases) {
		ChildResult r = RunInChild([&] {
			ProgramName = "t";
			// Installed only in the child, so the failing allocator does not reach other tests.
			SearchTableAlloc = FailingAlloc;
			AllocsLeft = c.allowed;
			DVIUserMag = 1000;
			CloseDVIState();
			OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0);
		});
		EXPECT_EQ(r.status, 1) << c.allowed;
		EXPECT_EQ(r.err, c.err) << c.allowed;
	}
}

TEST(OpenDVIState, PipeInputAndCopyFailure)
{
	DviWriter w = TwoPageFile();
	auto fromPipe = [&](bool breakTmp) {
		return RunInChild([&] {
			ProgramName = "t";
			// When the copy fails, the read end is closed under the writer's feet.
			signal(SIGPIPE, SIG_IGN);
			if (breakTmp)
				setenv("TMPDIR", "/nonexistent-dir-for-this-test", 1);
			int fds[2];
			if (pipe(fds) != 0)
				return;
			// Opening needs the postamble at the end of the input, and a pipe cannot seek, so its
			// contents are copied to a temporary file. The writer runs in its own thread because a
			// write larger than the pipe's buffer would block until someone reads.
			std::thread writer([&] {
				// A failed copy closes the read end; the write then fails, which is fine.
				if (write(fds[1], w.bytes.data(), w.bytes.size()) < 0) {
				}
				// Without this close the copy would wait forever for the end of the input.
				close(fds[1]);
			});
			FILE *in = fdopen(fds[0], "r");
			DVIUserMag = 1000;
			CloseDVIState();
			OpenDVIState(in, TestLoader, 300, 0, 0);
			// A thread that is still joinable when destroyed terminates the program, so it is
			// joined once the open has returned.
			writer.join();
			printf("pages %ld at %ld font %s\n", static_cast<long>(DVIPageCount),
				static_cast<long>(ftello(DVIInput)), FindDVIFont(70000)->fnt_name);
		});
	};
	ChildResult r = fromPipe(false);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out,
		"load cmr10 655360 655360\nload /fonts/cmbx10 786432 655360\npages 2 at " +
			std::to_string(w.bops[0]) + " font /fonts/cmbx10\n");

	r = fromPipe(true);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		std::string("t: unable to copy input to temp file (disk full?): ") + strerror(ENOENT) +
			"\n");
}

// The fonts of both TFM fixtures, found through a configuration of the metric-only type.
DviWriter MetricFontFile(int32_t num)
{
	DviWriter w;
	w.pre(static_cast<uint32_t>(num));
	w.bop(1).fnt_def(0, 0, 655360, 655360, "", "cmr10").fnt(0).set_char('A').eop();
	w.post()
		.fnt_def(0, 0, 655360, 655360, "", "cmr10")
		.fnt_def(5, 0, 786432, 655360, "", "cmmi10")
		.post_post();
	return w;
}

int OpenDescriptors()
{
	// The directory listing holds a descriptor of its own, which is counted too. That adds the
	// same to every call, so results are only good for comparing with each other.
	int n = 0;
	for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
		(void)e, n++;
	return n;
}

// A pipe that holds bytes and then ends: a small file fits in its buffer, so no writer thread
// is needed.
FILE *PipeOf(const std::string &bytes)
{
	int fds[2];
	if (pipe(fds) != 0 ||
		write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
		return nullptr;
	// The reader sees the end of the data only when no write end is left open.
	close(fds[1]);
	return fdopen(fds[0], "r");
}

TEST(CloseDVIState, OpenCloseOpenLeavesNothingBehind)
{
	TempDir dir;
	WriteFileBytes(
		dir.file("fontdesc"), "font tfm * 0 " + std::string(DVI_TEST_DATA) + "/tfm/%f.tfm\n");
	ResetFonts();
	InitFonts(dir.file("fontdesc").c_str());
	CloseDVIState(); // nothing open: does nothing
	// The baseline is taken after the font configuration is read and with no DVI file open.
	int fds = OpenDescriptors();
	DVIUserMag = 1000;
	for (int round = 0; round < 3; round++) {
		for (bool pipeInput : {false, true}) {
			for (DVIFontLoader loader : {NameOnlyFont, MetricOnlyFont}) {
				// A different file each time, so that nothing of an earlier open can pass.
				int32_t num = 25400000 + round * 2 + pipeInput;
				// The numerator marks the file: round 1 with a pipe gives 25400000 + 2 + 1 =
				// 25400003, which DVINum must show after the open.
				DviWriter w = MetricFontFile(num);
				OpenDVIState(pipeInput ? PipeOf(w.bytes) : StreamOf(w.bytes), loader, 300, 0, 0);
				EXPECT_EQ(DVINum, num);
				EXPECT_EQ(ftello(DVIInput), w.bops[0]);
				Glyph *g = GetGlyph(FindDVIFont(5), 'A');
				if (loader == NameOnlyFont) {
					EXPECT_EQ(g, nullptr);
					// 786432 / 655360 is 1.2, kept in thousandths.
					EXPECT_EQ(FindDVIFont(5)->fnt_scaled, 1200);
				} else {
					ASSERT_NE(g, nullptr);
					EXPECT_TRUE(g->gly_flags & GLY_EXISTS);
					EXPECT_GT(g->gly_dviwidth, 0);
				}
				CloseDVIState();
				EXPECT_EQ(DVIInput, nullptr);
				EXPECT_EQ(DVIFontTable, nullptr);
				EXPECT_EQ(DVIStack, nullptr);
				EXPECT_EQ(DVIStackEnd, nullptr);
				EXPECT_EQ(DVINum, 0);
			}
		}
	}
	// The inputs and their temporary copies are closed, and (under LeakSanitizer) no byte of
	// the stack, the font table, the fonts or their glyphs is left unreachable.
	EXPECT_EQ(OpenDescriptors(), fds);
	// Dropped before the leak check so that font memory which ResetFonts loses without freeing is
	// counted as well.
	ResetFonts();
#ifdef DVITEST_LSAN
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(CloseDVIState, AfterAnOpenThatFailedHalfWay)
{
	// A trap that throws leaves OpenDVIState half done: the fonts loaded so far and the input
	// are still held, and closing must free exactly those.
	CloseDVIState();
	int fds = OpenDescriptors();
	static std::string trapped;
	InstallErrorTrap([](int status, const char *text) {
		// A status of 0 is a message after which the program goes on; only a fatal one may leave
		// by the exception.
		if (status != 0) {
			trapped = text;
			throw std::runtime_error(text);
		}
	});
	DviWriter w;
	// Font 1 is defined twice, so "a" is already loaded when the second definition stops the open.
	w.pre().post().fnt_def(1, 0, 10, 10, "", "a").fnt_def(1, 0, 10, 10, "", "b").post_post();
	DVIUserMag = 1000;
	ResetLoader();
	testing::internal::CaptureStdout();
	EXPECT_THROW(OpenDVIState(StreamOf(w.bytes), TestLoader, 300, 0, 0), std::runtime_error);
	testing::internal::GetCapturedStdout();
	// The trap keeps the first fatal text, so the complaint about the redefined font was not
	// itself the fatal call. No InputName is set in this process, hence "the input" in place of a
	// file name.
	EXPECT_EQ(trapped, "(are you sure the input is a DVI file?)\n");
	CloseDVIState();
	InstallErrorTrap(nullptr);
	EXPECT_EQ(OpenDescriptors(), fds);
#ifdef DVITEST_LSAN
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(MetricOnlyFont, MissingFontIsReportedAndCounted)
{
	TempDir dir;
	// %f is replaced by the font's name, so the search looks for nosuch.tfm in an empty temporary
	// directory and fails with ENOENT.
	WriteFileBytes(dir.file("fontdesc"), "font tfm * 0 " + dir.path() + "/%f.tfm\n");
	DviWriter w;
	w.pre().post().fnt_def(2, 0, 786432, 655360, "", "nosuch").post_post();
	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		InitFonts(dir.file("fontdesc").c_str());
		DVIUserMag = 1000;
		CloseDVIState();
		OpenDVIState(StreamOf(w.bytes), MetricOnlyFont, 300, 0, 0);
	});
	EXPECT_EQ(r.status, 1);
	// The loader reports the cause and the path it tried, and the open then adds its count of
	// missing fonts. The 1200 is 786432 / 655360 in thousandths.
	EXPECT_EQ(r.err,
		"t: no font for nosuch scaled 1200: " + std::string(strerror(ENOENT)) +
			"\n"
			"t: (wanted, e.g., \"" +
			dir.path() +
			"/nosuch.tfm\")\n"
			"t: 1 missing font prevents output (sorry)\n");
}

} // namespace
