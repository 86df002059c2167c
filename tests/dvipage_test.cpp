// The page interpreter: a trace of its hooks against an independent model of the DVI machine
// and its pixel rounding (at drift 0 and 2), the cheap path for skipped pages, specials and
// font definitions in the pages, and every structure error with its exact lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gripes0.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::RunInChild;

namespace {

// The conversion of these tests: num 254000 and den 64 * dpi make a pixel exactly 64 DVI units,
// so every expected position below can be worked out by hand. At 100 dpi the origin is
// (100, 100) pixels = (6400, 6400) units.
constexpr int Dpi = 100;
constexpr uint32_t Num = 254000, Den = 64 * Dpi;
// A font of scaled size 4096: word space 682 (10.7 px), back space -2728, vertical 3410.
constexpr int32_t Size = 4096;

// The characters of the test font: 'a' 100 units wide with no escapement of its own (1.5625
// px, so 2 px a character and drift builds up), 'b' 200 units (3.125 px) with a 4 px escapement
// from the "file". Every other code has a slot but no character.
struct TestChar {
	int code;
	int32_t dviwidth;
	int32_t hescape;
};
const TestChar Chars[] = {{'a', 100, GLY_UNSET}, {'b', 200, 4 << 16}};

int GetglyCalls;

int16_t TestGetgly(Font *f, int start, int end)
{
	GetglyCalls++;
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		g->gly_flags = 0;
		g->gly_tfmwidth = 0;
		g->gly_hescape = g->gly_vescape = GLY_UNSET;
		for (const TestChar &t : Chars)
			if (t.code == c) {
				g->gly_flags = GLY_EXISTS;
				g->gly_tfmwidth = t.dviwidth * 256; // fix_word of a 4096-unit font
				g->gly_hescape = t.hescape;
			}
	}
	return 0;
}

void TestRelease(Font *) {}

FontType TestType = {"trace", 0, 1.0, nullptr, TestGetgly, nullptr, TestRelease, nullptr};

Font *TestLoader(const char *name, int32_t scaled, int32_t design)
{
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_type = &TestType;
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = scaled;
	f->fnt_designsize = design;
	f->fnt_wordspace = scaled / 6;
	f->fnt_backspace = -4 * f->fnt_wordspace;
	f->fnt_vertspace = 5 * f->fnt_wordspace;
	InitGlyphTable(f, 0, 128);
	return f;
}

FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	fwrite(bytes.data(), 1, bytes.size(), f);
	rewind(f);
	return f;
}

// Hooks that log every call, with the positions they are given.
std::string Trace;

void Log(const char *format, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
	char line[160];
	std::snprintf(line, sizeof line, format, a, b, c, d, e);
	Trace += line;
	Trace += '\n';
}

int LogBegin(void *user, const int32_t *counts, int64_t position)
{
	Log("begin %ld [%ld.%ld] ", static_cast<long>(position), counts[0], counts[9]);
	const std::vector<int64_t> *skip = static_cast<const std::vector<int64_t> *>(user);
	return skip == nullptr || std::find(skip->begin(), skip->end(), position) == skip->end();
}

void LogChar(void *, Font *, Glyph *g, int32_t code, int set, int32_t hh, int32_t vv)
{
	Log(g != nullptr ? "char %ld set %ld at %ld,%ld" : "char %ld set %ld at %ld,%ld (none)", code,
		set, hh, vv);
}

void LogRule(void *, int32_t hh, int32_t vv, int32_t width, int32_t height, int set)
{
	Log("rule %ldx%ld set %ld at %ld,%ld", width, height, set, hh, vv);
}

void LogSpecial(void *, int32_t length)
{
	// Reads two bytes at most and leaves the rest to the interpreter.
	std::string head;
	for (int32_t i = 0; i < length && i < 2; i++)
		head += static_cast<char>(getc(DVIInput));
	Trace += "special " + std::to_string(length) + " " + head + "\n";
}

void LogFont(void *, Font *f, int32_t fontnum)
{
	Trace += "font " + std::to_string(fontnum) + " " + f->fnt_name + "\n";
}

void LogEnd(void *)
{
	Log("end at %ld,%ld", DVIPos.pos_hh, DVIPos.pos_vv);
}

const DVIHooks LogHooks = {LogBegin, LogChar, LogRule, LogSpecial, LogFont, LogEnd};

// Opens bytes and runs every page with the logging hooks.
std::string RunTrace(
	const std::string &bytes, int drift, const std::vector<int64_t> *skip = nullptr)
{
	DVIUserMag = 1000;
	DVIMaxDrift = static_cast<int16_t>(drift);
	OpenDVIState(StreamOf(bytes), TestLoader, Dpi, 0, 0);
	Trace.clear();
	int64_t n = RunDVIPages(&LogHooks, const_cast<std::vector<int64_t> *>(skip));
	Trace += "pages " + std::to_string(n) + "\n";
	CloseDVIState();
	return Trace;
}

// ---- The page as a list of operations, written as DVI and run through the model ----

enum Kind { CHAR, PUT, SETRULE, PUTRULE, RIGHT, W, W0, X, X0, DOWN, Y, Y0, Z, Z0, PUSH, POP, FONT };
struct Op {
	Kind k;
	int32_t a = 0, b = 0;
};

void WriteOps(DviWriter &d, const std::vector<Op> &ops)
{
	for (const Op &o : ops) {
		switch (o.k) {
		case CHAR:
			d.set_char(o.a);
			break;
		case PUT:
			d.put_char(o.a);
			break;
		case SETRULE:
			d.set_rule(o.a, o.b);
			break;
		case PUTRULE:
			d.put_rule(o.a, o.b);
			break;
		case RIGHT:
			d.right(o.a);
			break;
		case W:
			d.w(o.a);
			break;
		case W0:
			d.w0();
			break;
		case X:
			d.x(o.a);
			break;
		case X0:
			d.x0();
			break;
		case DOWN:
			d.down(o.a);
			break;
		case Y:
			d.y(o.a);
			break;
		case Y0:
			d.y0();
			break;
		case Z:
			d.z(o.a);
			break;
		case Z0:
			d.z0();
			break;
		case PUSH:
			d.push();
			break;
		case POP:
			d.pop();
			break;
		case FONT:
			d.fnt(o.a);
			break;
		}
	}
}

// The DVI machine and the pixel rules written out plainly, in 64-bit arithmetic with exact
// sixty-fourths: what the interpreter must reproduce.
std::string Model(const std::vector<Op> &ops, int drift)
{
	struct Reg {
		int64_t h, v, hh, vv, w, x, y, z;
	};
	auto px = [](int64_t u) {
		return static_cast<int64_t>(std::lround(static_cast<double>(u) / 64));
	};
	auto near = [&](int64_t p, int64_t u) { return std::clamp(p, px(u) - drift, px(u) + drift); };
	auto up = [](int64_t u) {
		return static_cast<int64_t>(std::ceil(static_cast<double>(u) / 64));
	};
	Reg r{6400, 6400, 100, 100, 0, 0, 0, 0};
	std::vector<Reg> stack;
	bool font = false;
	std::string out;
	char line[160];
	auto right = [&](int64_t d) {
		bool big = !font || d >= Size / 6 || d <= -4 * (Size / 6);
		r.h += d;
		r.hh = near(big ? px(r.h) : r.hh + px(d), r.h);
	};
	auto down = [&](int64_t d) {
		bool big = !font || d >= 5 * (Size / 6) || d <= -5 * (Size / 6);
		r.v += d;
		r.vv = near(big ? px(r.v) : r.vv + px(d), r.v);
	};
	for (const Op &o : ops) {
		switch (o.k) {
		case CHAR:
		case PUT: {
			const TestChar *t = nullptr;
			for (const TestChar &c : Chars)
				if (c.code == o.a)
					t = &c;
			std::snprintf(line, sizeof line, "char %ld set %d at %ld,%ld%s\n",
				static_cast<long>(o.a), o.k == CHAR, static_cast<long>(r.hh),
				static_cast<long>(r.vv), t ? "" : " (none)");
			out += line;
			if (t != nullptr && o.k == CHAR) {
				r.h += t->dviwidth;
				int64_t esc = t->hescape == GLY_UNSET ? px(t->dviwidth) : t->hescape >> 16;
				r.hh = near(r.hh + esc, r.h);
			}
			break;
		}
		case SETRULE:
		case PUTRULE:
			std::snprintf(line, sizeof line, "rule %ldx%ld set %d at %ld,%ld\n",
				static_cast<long>(up(o.b)), static_cast<long>(up(o.a)), o.k == SETRULE,
				static_cast<long>(r.hh), static_cast<long>(r.vv));
			out += line;
			if (o.k == SETRULE) {
				r.h += o.b;
				r.hh = near(r.hh + up(o.b), r.h);
			}
			break;
		case RIGHT:
			right(o.a);
			break;
		case W:
			r.w = o.a;
			right(r.w);
			break;
		case W0:
			right(r.w);
			break;
		case X:
			r.x = o.a;
			right(r.x);
			break;
		case X0:
			right(r.x);
			break;
		case DOWN:
			down(o.a);
			break;
		case Y:
			r.y = o.a;
			down(r.y);
			break;
		case Y0:
			down(r.y);
			break;
		case Z:
			r.z = o.a;
			down(r.z);
			break;
		case Z0:
			down(r.z);
			break;
		case PUSH:
			stack.push_back(r);
			break;
		case POP:
			r = stack.back();
			stack.pop_back();
			break;
		case FONT:
			font = true;
			out += "font " + std::to_string(o.a) + " f" + std::to_string(o.a) + "\n";
			break;
		}
	}
	std::snprintf(
		line, sizeof line, "end at %ld,%ld\n", static_cast<long>(r.hh), static_cast<long>(r.vv));
	return out + line;
}

std::string OnePage(const std::vector<Op> &ops)
{
	DviWriter d;
	d.pre(Num, Den).bop(1);
	WriteOps(d, ops);
	d.eop()
		.post(0, 0)
		.fnt_def(0, 0, Size, Size, "", "f0")
		.fnt_def(1, 0, Size, Size, "", "f1")
		.post_post();
	return d.bytes;
}

// Four 'a's build up drift (2 px per 1.5625 px), a kern inside the word moves by its own pixels,
// a word space puts hh back on the true position; 'b' moves by its file escapement; a one-unit
// rule is one pixel; small and large vertical moves; push/pop restore the registers.
const std::vector<Op> HandPage = {
	{RIGHT, 300},
	{FONT, 0},
	{CHAR, 'a'},
	{CHAR, 'a'},
	{CHAR, 'a'},
	{CHAR, 'a'},
	{RIGHT, 300},
	{RIGHT, 700},
	{CHAR, 'b'},
	{SETRULE, 1, 1},
	{PUSH},
	{DOWN, 100},
	{CHAR, 'c'},
	{PUT, 'b'},
	{DOWN, 3410},
	{CHAR, 'a'},
	{POP},
	{CHAR, 'a'},
};

TEST(RunDVIPages, TraceOfAHandBuiltPageAtDriftZeroAndTwo)
{
	const std::string head = "begin 1 [1.0] \n";
	const std::string tail = "pages 1\n";
	// Worked out by hand: the true position in pixels is units / 64, rounded.
	EXPECT_EQ(RunTrace(OnePage(HandPage), 0),
		head +
			"font 0 f0\n"
			"char 97 set 1 at 105,100\n" // no font at the first move: 6700 -> 104.7 -> 105
			"char 97 set 1 at 106,100\n" // 105 + 2 is 107, true 106.25: held at 106
			"char 97 set 1 at 108,100\n"
			"char 97 set 1 at 109,100\n"
			"char 98 set 1 at 127,100\n"        // kern 111 + 5 = 116; word space: 8100 -> 126.6
			"rule 1x1 set 1 at 130,100\n"       // b: 127 + 4, true 129.7: 130
			"char 99 set 1 at 130,102 (none)\n" // down 100: 2 px; no such character, no move
			"char 98 set 0 at 130,102\n"
			"char 97 set 1 at 130,155\n" // down 3410 is large: 9910 -> 154.8
			"char 97 set 1 at 130,100\n"
			"end at 131,100\n" +
			tail);
	EXPECT_EQ(RunTrace(OnePage(HandPage), 2),
		head +
			"font 0 f0\n"
			"char 97 set 1 at 105,100\n"
			"char 97 set 1 at 107,100\n" // 2 px ahead of the true 106.25 is allowed
			"char 97 set 1 at 109,100\n"
			"char 97 set 1 at 111,100\n"
			"char 98 set 1 at 127,100\n"
			"rule 1x1 set 1 at 131,100\n"
			"char 99 set 1 at 132,102 (none)\n"
			"char 98 set 0 at 132,102\n"
			"char 97 set 1 at 132,155\n"
			"char 97 set 1 at 132,100\n"
			"end at 133,100\n" +
			tail);
	// The model gives the same.
	EXPECT_EQ(RunTrace(OnePage(HandPage), 0), head + Model(HandPage, 0) + tail);
	EXPECT_EQ(RunTrace(OnePage(HandPage), 2), head + Model(HandPage, 2) + tail);
}

// A long page of every command with operands drawn from a fixed sequence, around the thresholds
// and far beyond them, compared line by line with the model.
TEST(RunDVIPages, LongPageMatchesTheModel)
{
	std::vector<Op> ops = {{FONT, 0}};
	uint32_t seed = 12345;
	auto next = [&](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % n;
	};
	const int32_t Moves[] = {1, 31, 32, 33, 95, 96, 681, 682, 683, -2727, -2728, -2729, 3409, 3410,
		-3410, -3409, 100000, -100000, 17, -17};
	int depth = 0;
	for (int i = 0; i < 3000; i++) {
		int32_t m = Moves[next(sizeof Moves / sizeof Moves[0])];
		switch (next(12)) {
		case 0:
			ops.push_back({CHAR, next(3) == 0 ? 'b' : 'a'});
			break;
		case 1:
			ops.push_back({PUT, 'a' + static_cast<int32_t>(next(3))});
			break;
		case 2: // widths small or from the moves, negative ones too
			ops.push_back({next(2) ? SETRULE : PUTRULE, m,
				next(2) ? static_cast<int32_t>(next(200))
						: Moves[next(sizeof Moves / sizeof Moves[0])]});
			break;
		case 3:
			ops.push_back({RIGHT, m});
			break;
		case 4:
			ops.push_back(next(2) ? Op{W, m} : Op{W0});
			break;
		case 5:
			ops.push_back(next(2) ? Op{X, m} : Op{X0});
			break;
		case 6:
			ops.push_back({DOWN, m});
			break;
		case 7:
			ops.push_back(next(2) ? Op{Y, m} : Op{Y0});
			break;
		case 8:
			ops.push_back(next(2) ? Op{Z, m} : Op{Z0});
			break;
		case 9:
			if (depth < 8) {
				ops.push_back({PUSH});
				depth++;
			}
			break;
		case 10:
			if (depth > 0) {
				ops.push_back({POP});
				depth--;
			}
			break;
		default:
			ops.push_back({CHAR, 'a'});
			break;
		}
	}
	while (depth-- > 0)
		ops.push_back({POP});
	for (int drift : {0, 2}) {
		std::string got = RunTrace(OnePage(ops), drift);
		std::string want = "begin 1 [1.0] \n" + Model(ops, drift) + "pages 1\n";
		// The first differing line is the interesting one.
		size_t at =
			std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
		size_t from = got.rfind('\n', at == 0 ? 0 : at - 1);
		from = from == std::string::npos ? 0 : from + 1;
		EXPECT_EQ(got.substr(from, 60), want.substr(from, 60)) << "drift " << drift;
	}
}

// A skipped page calls no hook but dh_beginpage, even with characters of missing codes and
// specials; the page after it starts from the origin again. Null hooks are allowed.
TEST(RunDVIPages, SkippedPagesAndNullHooks)
{
	DviWriter d;
	d.pre(Num, Den);
	d.bop(1).fnt(0).set_char('a').set_char('c').xxx("skipped").set_rule(64, 64).right(5000).eop();
	d.nop().fnt_def(1, 0, Size, Size, "", "f1");
	d.bop(2).fnt(1).xxx("hello").xxx("").set_char('a').eop();
	d.post(0, 0)
		.fnt_def(0, 0, Size, Size, "", "f0")
		.fnt_def(1, 0, Size, Size, "", "f1")
		.post_post();
	std::vector<int64_t> skip = {1};
	GetglyCalls = 0;
	EXPECT_EQ(RunTrace(d.bytes, 0, &skip),
		"begin 1 [1.0] \n"
		"begin 2 [2.0] \n"
		"font 1 f1\n"
		"special 5 he\n"
		"special 0 \n"
		"char 97 set 1 at 100,100\n"
		"end at 102,100\n"
		"pages 2\n");
	EXPECT_EQ(GetglyCalls, 1); // the 'a' of page 2; the skipped page looked up nothing

	const DVIHooks none = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
	OpenDVIState(StreamOf(d.bytes), TestLoader, Dpi, 0, 0);
	EXPECT_EQ(RunDVIPages(&none, nullptr), 2);
	CloseDVIState();
	OpenDVIState(StreamOf(d.bytes), TestLoader, Dpi, 0, 0);
	EXPECT_EQ(RunDVIPages(nullptr, nullptr), 2);
	CloseDVIState();
}

// A page skipped for its specials hands them, and nothing else, to dh_special, with DVIPos at
// the origin; the next page is drawn as usual, and a reading special hook is skipped past.
TEST(RunDVIPages, PagesSkippedForTheirSpecials)
{
	DviWriter d;
	d.pre(Num, Den);
	d.bop(1).fnt(0).set_char('a').right(5000).xxx("color push").push().down(900).xxx("pn 8").pop();
	d.set_rule(64, 64).set_char('c').xxx("").eop();
	d.bop(2).fnt(0).xxx("hello").set_char('a').eop();
	d.post(0, 0).fnt_def(0, 0, Size, Size, "", "f0").post_post();
	DVIHooks hooks = LogHooks;
	hooks.dh_beginpage = [](void *, const int32_t *, int64_t position) {
		Trace += "begin " + std::to_string(position) + "\n";
		return position == 1 ? DP_SPECIALS : DP_DRAW;
	};
	hooks.dh_special = [](void *, int32_t length) {
		LogSpecial(nullptr, length);
		Log("  at %ld,%ld h %ld", DVIPos.pos_hh, DVIPos.pos_vv, DVIPos.pos_h);
	};
	DVIUserMag = 1000;
	DVIMaxDrift = 0;
	OpenDVIState(StreamOf(d.bytes), TestLoader, Dpi, 0, 0);
	Trace.clear();
	GetglyCalls = 0;
	EXPECT_EQ(RunDVIPages(&hooks, nullptr), 2);
	CloseDVIState();
	EXPECT_EQ(Trace,
		"begin 1\n"
		"special 10 co\n"
		"  at 100,100 h 6400\n"
		"special 4 pn\n"
		"  at 100,100 h 6400\n"
		"special 0 \n"
		"  at 100,100 h 6400\n"
		"begin 2\n"
		"font 0 f0\n"
		"special 5 he\n"
		"  at 100,100 h 6400\n"
		"char 97 set 1 at 100,100\n"
		"end at 102,100\n");
	EXPECT_EQ(GetglyCalls, 1); // the 'a' of page 2 only
}

// One page run at a time, starting from a bop reached by seeking.
TEST(RunDVIPage, RunsFromASeekedBop)
{
	DviWriter d;
	d.pre(Num, Den);
	for (int p = 1; p <= 3; p++)
		d.bop(p).fnt(0).set_char('b').eop();
	d.post(0, 0).fnt_def(0, 0, Size, Size, "", "f0").post_post();
	DVIUserMag = 1000;
	DVIMaxDrift = 0;
	OpenDVIState(StreamOf(d.bytes), TestLoader, Dpi, 0, 0);
	fseek(DVIInput, d.bops[2], SEEK_SET);
	Trace.clear();
	EXPECT_EQ(RunDVIPage(&LogHooks, nullptr, 7), 1);
	EXPECT_EQ(DVIPrevPage, d.bops[1]);
	EXPECT_EQ(Trace, "begin 7 [3.0] \nfont 0 f0\nchar 98 set 1 at 100,100\nend at 103,100\n");
	EXPECT_EQ(RunDVIPage(&LogHooks, nullptr, 8), 0);
	CloseDVIState();
}

// Every structure error ends the program with the two lines of a DVI diagnostic.
TEST(RunDVIPages, StructureErrors)
{
	const std::string follow = "t: (are you sure the input is a DVI file?)\n";
	auto file = [](auto before, auto body) {
		DviWriter d;
		d.pre(Num, Den);
		before(d);
		d.bop(1);
		body(d);
		d.eop().post(0, 0, 1).fnt_def(0, 7, Size, Size, "", "f0").post_post();
		return d.bytes;
	};
	auto none = [](DviWriter &) {};
	struct Case {
		const char *what;
		std::string bytes;
		std::string err;
	} cases[] = {
		{"bop in a page", file(none, [](DviWriter &d) { d.u8(DVI_BOP); }),
			"t: unexpected BOP (during page) in DVI file\n"},
		{"eop outside a page", file([](DviWriter &d) { d.eop(); }, none),
			"t: unexpected EOP (outside page) in DVI file\n"},
		{"push outside a page", file([](DviWriter &d) { d.push().pop(); }, none),
			"t: unexpected PUSH (outside page) in DVI file\n"},
		{"set_char outside a page", file([](DviWriter &d) { d.fnt(0).set_char('a'); }, none),
			"t: unexpected FNTNUM (outside page) in DVI file\n"},
		{"push beyond the stack depth",
			file(none, [](DviWriter &d) { d.push().push().pop().pop(); }),
			"t: unexpected PUSH (deeper than the postamble's stack depth) in DVI file\n"},
		{"pop on an empty stack", file(none, [](DviWriter &d) { d.u8(DVI_POP); }),
			"t: unexpected POP (stack empty) in DVI file\n"},
		{"unbalanced stack at eop", file(none, [](DviWriter &d) { d.push(); }),
			"t: unexpected EOP (stack not empty) in DVI file\n"},
		{"undefined opcode", file(none, [](DviWriter &d) { d.u8(DVI_UNDEF250); }),
			"t: undefined DVI opcode 250\n"},
		{"opcode 255", file(none, [](DviWriter &d) { d.u8(DVI_OP255).u8(0); }),
			"t: undefined DVI opcode 255\n"},
		{"pre in the body", file(none, [](DviWriter &d) { d.u8(DVI_PRE); }),
			"t: unexpected PRE in DVI file\n"},
		{"post inside a page", file(none, [](DviWriter &d) { d.u8(DVI_POST); }),
			"t: unexpected POST (inside page) in DVI file\n"},
		{"post_post in the body", file(none, [](DviWriter &d) { d.u8(DVI_POSTPOST); }),
			"t: unexpected POSTPOST in DVI file\n"},
		{"character before any font", file(none, [](DviWriter &d) { d.put_char('a'); }),
			"t: unexpected character (no font selected) in DVI file\n"},
		{"undefined font", file(none, [](DviWriter &d) { d.fnt(300); }),
			"t: DVI file wants font 300, which it never defined\n"},
		{"font redefined differently in a page",
			file(none, [](DviWriter &d) { d.fnt_def(0, 7, Size * 2, Size, "", "f0"); }),
			"t: mismatched definition of font 0 in DVI file\n"},
		{"another name between pages",
			file([](DviWriter &d) { d.fnt_def(0, 7, Size, Size, "", "f1"); }, none),
			"t: mismatched definition of font 0 in DVI file\n"},
		{"another checksum",
			file(none, [](DviWriter &d) { d.fnt_def(0, 8, Size, Size, "", "f0"); }),
			"t: mismatched definition of font 0 in DVI file\n"},
		{"font the postamble lacks",
			file(none, [](DviWriter &d) { d.fnt_def(5, 7, Size, Size, "", "f0"); }),
			"t: mismatched definition of font 5 in DVI file\n"},
		{"negative special length",
			file(none, [](DviWriter &d) { d.u8(DVI_XXX4).u32(0x80000000u); }),
			"t: unexpected special with a negative length in DVI file\n"},
		{"special running into the postamble",
			file(none, [](DviWriter &d) { d.u8(DVI_XXX4).u32(100000); }),
			"t: unexpected end of file in DVI file\n"},
	};
	for (const Case &c : cases) {
		for (bool skipped : {false, true}) {
			ChildResult r = RunInChild([&] {
				ProgramName = "t";
				InputName = nullptr;
				std::vector<int64_t> skip = {1};
				RunTrace(c.bytes, 0, skipped ? &skip : nullptr);
			});
			EXPECT_EQ(r.status, 1) << c.what;
			EXPECT_EQ(r.err, c.err + follow) << c.what << (skipped ? " (page skipped)" : "");
		}
	}
	// A special hook that reads beyond its special is a bug in the driver.
	ChildResult greedy = RunInChild([&] {
		ProgramName = "t";
		static const DVIHooks hooks = {nullptr, nullptr, nullptr,
			[](void *, int32_t length) {
				for (int32_t i = 0; i <= length; i++)
					getc(DVIInput);
			},
			nullptr, nullptr};
		DVIUserMag = 1000;
		OpenDVIState(
			StreamOf(file(none, [](DviWriter &d) { d.xxx("abc"); })), TestLoader, Dpi, 0, 0);
		RunDVIPages(&hooks, nullptr);
	});
	EXPECT_EQ(greedy.signal, SIGABRT);
	EXPECT_EQ(greedy.err, "t: panic: RunDVIPage: the special hook read 1 bytes past its special\n");

	// A font definition in the pages that repeats the postamble's is fine.
	EXPECT_EQ(RunTrace(file([](DviWriter &d) { d.fnt_def(0, 7, Size, Size, "", "f0"); },
						   [](DviWriter &d) { d.fnt_def(0, 7, Size, Size, "", "f0"); }),
				  0),
		"begin 1 [1.0] \nend at 100,100\npages 1\n");
}

} // namespace
