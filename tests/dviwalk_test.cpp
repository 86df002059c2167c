// The walker: the threaded runs against a one-command-at-a-time model built from the structure
// rules and the command lengths; the read-ahead reader against plain reads; and one table of
// damaged files through the four programs that walk pages (the page interpreter as RunDVIPages
// runs it, the page index, pagecull, pageimpose), whose verdicts must agree but where a policy
// says otherwise.
#include "dvisupport/dviwalk.h"

#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/pageindex.h"

#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dvitest;

namespace {

// ---------------------------------------------------------------------------------------------
// Runs

enum Kind { SKIP, COPY, PLAIN };

// Whether a run of kind passes command byte c, by the rules and the lengths alone.
bool Passes(Kind kind, int c)
{
	int action = DVIStructRules[DW_PAGE][c].sr_action;
	switch (action) {
	case SA_PUSH:
	case SA_POP:
		return true;
	case SA_CHAR:
		return kind != PLAIN;
	case SA_FONT:
		return kind == SKIP;
	case SA_NONE:
		return DVI_CmdLen(c) != 0; // not xxx or fnt_def
	default:
		return false;
	}
}

// The model: one command at a time.
const unsigned char *ModelRun(
	Kind kind, const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	while (p < end && Passes(kind, *p)) {
		size_t len = static_cast<size_t>(DVI_CmdLen(*p));
		if (len > static_cast<size_t>(end - p))
			break;
		int action = DVIStructRules[DW_PAGE][*p].sr_action;
		if (run->sc_stack && action == SA_PUSH) {
			if (++run->sc_depth > run->sc_deepest)
				run->sc_deepest = run->sc_depth;
		} else if (run->sc_stack && action == SA_POP) {
			if (run->sc_depth == 0)
				break;
			run->sc_depth--;
		} else if (action == SA_FONT) {
			run->sc_font = p;
		}
		p += len;
	}
	return p;
}

const unsigned char *FastRun(
	Kind kind, const unsigned char *p, const unsigned char *end, DVIScan *run)
{
	return kind == SKIP ? DVISkipRun(p, end, run)
		: kind == COPY  ? DVICopyRun(p, end, run)
						: DVIPlainRun(p, end, run);
}

// Random pages: mostly characters and movements (whose operand bytes look like commands), with
// every other command byte now and then, including those that end a run.
std::string RandomCommands(std::mt19937 &rng, size_t n)
{
	std::string s;
	std::uniform_int_distribution<int> byte(0, 255), pick(0, 99);
	while (s.size() < n) {
		int r = pick(rng);
		int c = r < 50 ? byte(rng) & 0x7F
			: r < 70   ? DVI_RIGHT1 + (byte(rng) & 3)
			: r < 78   ? DVI_PUSH + (byte(rng) & 1)
			: r < 84   ? DVI_FNTNUM0 + (byte(rng) & 63)
					   : byte(rng);
		s += static_cast<char>(c);
		int len = DVI_CmdLen(c);
		for (int i = 1; i < len; i++)
			s += static_cast<char>(byte(rng));
	}
	return s;
}

// From every start in the span, with and without the stack counted: the same end, the same last
// font and the same depths. The spans are long enough for the 64-byte blocks and short enough
// that runs meet the end of the span inside a command.
TEST(DviWalkRuns, AgreeWithTheOneCommandModel)
{
	std::mt19937 rng(17);
	for (int round = 0; round < 40; round++) {
		std::string bytes = RandomCommands(rng, 300 + static_cast<size_t>(round) * 7);
		const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
		const unsigned char *end = base + bytes.size();
		for (Kind kind : {SKIP, COPY, PLAIN})
			for (int16_t stack : {0, 1})
				for (size_t at = 0; at < bytes.size(); at += 3) {
					DVIScan model{nullptr, 2, 3, stack}, fast = model;
					const unsigned char *m = ModelRun(kind, base + at, end, &model);
					const unsigned char *f = FastRun(kind, base + at, end, &fast);
					ASSERT_EQ(f - base, m - base) << "kind " << kind << " stack " << stack
												  << " from " << at << " round " << round;
					ASSERT_EQ(fast.sc_font, model.sc_font) << "from " << at;
					ASSERT_EQ(fast.sc_depth, model.sc_depth) << "from " << at;
					ASSERT_EQ(fast.sc_deepest, model.sc_deepest) << "from " << at;
				}
	}
}

// A run passes only what every policy allows in a page: the structure commands, specials, font
// definitions and the undefined bytes stop every run.
TEST(DviWalkRuns, StopAtEveryStructureCommand)
{
	for (int c = 0; c < 256; c++) {
		int action = DVIStructRules[DW_PAGE][c].sr_action;
		bool allowed = action == SA_NONE || action == SA_CHAR || action == SA_FONT ||
			action == SA_PUSH || action == SA_POP;
		std::string bytes(1, static_cast<char>(c));
		bytes.append(80, '\0'); // operands, then characters
		const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
		DVIScan run{nullptr, 1, 1, 1};
		if (!allowed || DVI_CmdLen(c) == 0)
			EXPECT_EQ(DVISkipRun(p, p + bytes.size(), &run), p) << c;
		else
			EXPECT_EQ(DVISkipRun(p, p + bytes.size(), &run), p + bytes.size()) << c;
	}
}

// ---------------------------------------------------------------------------------------------
// Read-ahead reader

TEST(DviReadAhead, GivesTheFileInOrderWithAndWithoutItsThread)
{
	TempDir dir;
	std::string path = dir.file("f");
	std::string bytes;
	for (int i = 0; i < 100000; i++)
		bytes += static_cast<char>(i * 7 + i / 256);
	WriteFileBytes(path, bytes);
	for (int thread : {0, 1})
		for (int64_t from : {int64_t{-1}, int64_t{0}, int64_t{12345}}) {
			int fd = open(path.c_str(), O_RDONLY);
			ASSERT_GE(fd, 0);
			DVIReadAhead ra;
			ASSERT_EQ(OpenReadAhead(&ra, fd, 4096, from, thread), 0);
			std::string got;
			const unsigned char *piece;
			ssize_t n;
			while ((n = ReadAheadNext(&ra, &piece)) > 0)
				got.append(reinterpret_cast<const char *>(piece), static_cast<size_t>(n));
			EXPECT_EQ(n, 0);
			EXPECT_EQ(ReadAheadNext(&ra, &piece), 0); // the end is sticky
			EXPECT_TRUE(got == bytes.substr(from < 0 ? 0 : static_cast<size_t>(from)))
				<< "thread " << thread << " from " << from;
			// A seek starts again from there, also after the end.
			SeekReadAhead(&ra, 99990);
			ASSERT_EQ(ReadAheadNext(&ra, &piece), 10);
			EXPECT_EQ(std::string(reinterpret_cast<const char *>(piece), 10), bytes.substr(99990));
			CloseReadAhead(&ra);
			close(fd);
		}
}

// ---------------------------------------------------------------------------------------------
// One table of damaged files through the four walkers.

std::string Build(const std::string &dir)
{
	const char *env = std::getenv("DVI_BUILD_DIR");
	return std::string(env != nullptr && *env ? env : DVI_BUILD_DIR) + "/" + dir;
}

// The verdict in a program's messages: "ok", or the first line that names the damage, without
// the program name.
std::string Verdict(const ChildResult &r)
{
	if (r.status == 0)
		return "ok";
	size_t at = 0;
	while (at < r.err.size()) {
		size_t nl = r.err.find('\n', at);
		std::string line = r.err.substr(at, nl - at);
		at = nl == std::string::npos ? r.err.size() : nl + 1;
		size_t colon = line.find(": ");
		std::string text = colon == std::string::npos ? line : line.substr(colon + 2);
		if (text.rfind("unexpected ", 0) == 0 || text.rfind("undefined ", 0) == 0)
			return text;
	}
	return "status " + std::to_string(r.status) + ": " + r.err;
}

enum Walker { INTERPRETER, INDEX, PAGECULL, PAGEIMPOSE };
const char *const WalkerNames[] = {
	"the interpreter (RunDVIPages)", "the page index", "pagecull", "pageimpose"};

TEST(DviWalkVerdicts, AgreeAcrossTheFourWalkersButWhereAPolicySaysOtherwise)
{
	constexpr uint32_t CK = 7;
	constexpr int32_t SZ = 655360;
	// A file of two pages whose second page holds body, its postamble's last-page pointer
	// broken so that the page index reads the body too (it then warns and scans).
	auto file = [&](const std::function<void(DviWriter &)> &between,
					const std::function<void(DviWriter &)> &body, std::optional<int> depth = {}) {
		DviWriter w;
		w.pre().fnt_def(0, CK, SZ, SZ, "", "cmr10");
		w.bop(1).fnt_num(0).set_char('a').eop();
		between(w);
		w.bop(2).fnt_num(0).set_char('b');
		body(w);
		w.eop();
		w.post(0, 0, depth, {}, 0).fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
		return w.bytes;
	};
	auto none = [](DviWriter &) {};
	// The strict verdict, and the walkers whose policy does not check it (dviwalk.h: DW_COPY for
	// pagecull and the page index, DW_IMPOSE for pageimpose, DW_INTERPRET for the interpreter).
	struct Case {
		const char *what;
		std::string bytes;
		std::string verdict;
		std::set<Walker> exempt;
	} cases[] = {
		{"sound", file(none, none), "ok", {}},
		{"pop on an empty stack", file(none, [](DviWriter &w) { w.u8(DVI_POP); }),
			"unexpected POP (stack empty) in DVI file", {INDEX, PAGECULL}},
		{"pushes open at eop", file(none, [](DviWriter &w) { w.push(); }),
			"unexpected EOP (stack not empty) in DVI file", {INDEX, PAGECULL, PAGEIMPOSE}},
		{"push beyond the postamble's depth",
			file(
				none, [](DviWriter &w) { w.push().push().pop().pop(); }, 1),
			"unexpected PUSH (deeper than the postamble's stack depth) in DVI file",
			{INDEX, PAGECULL, PAGEIMPOSE}},
		{"character between pages", file([](DviWriter &w) { w.set_char('c'); }, none),
			"unexpected SETCHAR (outside page) in DVI file", {INDEX, PAGECULL, PAGEIMPOSE}},
		{"byte 255 in a page", file(none, [](DviWriter &w) { w.u8(DVI_OP255).u8(1); }),
			"undefined DVI opcode 255", {INDEX, PAGECULL, PAGEIMPOSE}},
		{"undefined opcode", file(none, [](DviWriter &w) { w.u8(250); }),
			"undefined DVI opcode 250", {}},
		{"bop in a page", file(none, [](DviWriter &w) { w.u8(DVI_BOP); }),
			"unexpected BOP (during page) in DVI file", {}},
		{"eop between pages", file([](DviWriter &w) { w.eop(); }, none),
			"unexpected EOP (outside page) in DVI file", {}},
		{"pre in a page", file(none, [](DviWriter &w) { w.u8(DVI_PRE); }),
			"unexpected PRE in DVI file", {}},
		{"post_post in a page", file(none, [](DviWriter &w) { w.u8(DVI_POSTPOST); }),
			"unexpected POSTPOST in DVI file", {}},
		{"negative special", file(none, [](DviWriter &w) { w.u8(DVI_XXX4).u32(0x80000000u); }),
			std::string("unexpected ") + DVINegativeSpecial + " in DVI file", {}},
	};
	TempDir dir;
	std::string in = dir.file("in.dvi");
	for (const Case &c : cases) {
		WriteFileBytes(in, c.bytes);
		ChildResult results[4] = {
			RunInChild([&] { // the interpreter as RunDVIPages runs it, every page drawn
				ProgramName = "interpreter";
				InputName = in.c_str();
				OpenDVIState(std::fopen(in.c_str(), "rb"), NameOnlyFont, 300, 0, 0);
				RunDVIPages(nullptr, nullptr);
				std::exit(0);
			}),
			RunInChild([&] {
				ProgramName = "index";
				InputName = in.c_str();
				FILE *fp = std::fopen(in.c_str(), "rb");
				DVIPageIndex pix;
				BuildPageIndex(fp, &pix);
				std::exit(0);
			}),
			RunCommand({Build("dvi/pagecull"), "-s", "-", in, dir.file("culled.dvi")}),
			RunCommand({Build("dvi/pageimpose"), "-s", "-n", "2", in, "-o", dir.file("2up.dvi")}),
		};
		for (Walker w : {INTERPRETER, INDEX, PAGECULL, PAGEIMPOSE}) {
			std::string want = c.exempt.count(w) ? "ok" : c.verdict;
			EXPECT_EQ(Verdict(results[w]), want) << c.what << ", " << WalkerNames[w];
		}
	}
}

} // namespace
