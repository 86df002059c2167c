// The tool against a byte-at-a-time model of itself: the same source built with PAGECULL_PLAIN
// (every command through the one-command path, no runs, no font cache) and 61-byte buffers. On
// hand-built and real files, and on mutations of them, both must give the same output bytes,
// messages and exit status. The inputs aim at the fast paths: pages that are skipped, long runs
// of movements and characters (with operand bytes that look like commands), every kind of
// command at every offset of a 64-byte block, and across the tool's 128 KiB buffer boundary.
#define PAGECULL_PLAIN 1
#define PAGECULL_BUFSIZE 61
#define main pagecull_main
#include "../dvi/pagecull.cpp"
#undef main

#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace dvitest;

namespace {

constexpr uint32_t CK = 0x12345678;
constexpr int32_t SZ = 655360;

std::string Tool()
{
	return std::string(DVI_BUILD_DIR) + "/dvi/pagecull";
}

// Runs the model and the tool on the same input and list; "" when they agree, else what differs.
std::string Compare(const TempDir &dir, const std::string &bytes, const std::string &list)
{
	// Through standard output, which is streamed: a run cut short by damage leaves what it wrote
	// (a named output of a failed run is never created).
	std::string in = dir.file("in.dvi");
	WriteFileBytes(in, bytes);
	ChildResult a = RunInChild([&] {
		std::vector<std::string> words = {Tool(), "-i", in, "--", list};
		std::vector<char *> argv;
		for (std::string &s : words)
			argv.push_back(s.data());
		argv.push_back(nullptr);
		std::exit(pagecull_main(static_cast<int>(words.size()), argv.data()));
	});
	ChildResult b = RunCommand({Tool(), "-i", in, "--", list});
	if (a.status != b.status)
		return "status " + std::to_string(a.status) + " (model) vs " + std::to_string(b.status) +
			": " + b.err;
	if (a.err != b.err)
		return "messages:\n" + a.err + "---- tool:\n" + b.err;
	if (a.out != b.out)
		return "outputs differ";
	return "";
}

// Every kind of command, some in their widest forms, on pages that are copied and skipped.
DviWriter EveryCommand()
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "c").nop();
	w.bop({1, 0, 3}).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(300, CK, SZ, SZ, "a", "cmbx10", 2);
	w.fnt(7).push().right(-5, 1).right(1000, 2).down(70000, 3).w(-100000, 4).set_char('A');
	for (char ch : std::string("abcdefghijk"))
		w.set_char(ch);
	w.x0().y(3, 1).z0().set_rule(1, 2).set_char('x').put_rule(3, 4).fnt(300, 2).set_char(200);
	w.put_char(70000, 3).set_char(-5, 4).xxx("xy", 1).xxx("long", 4);
	w.raw("\xff\x09");
	w.pop().eop().nop();
	w.bop(2).fnt(7).set_char('B').set_char('C').xxx("sk", 3).set_rule(5, 6).fnt(300).eop();
	w.bop(3).set_char('Z').z0().eop();
	w.post(10, 20).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(300, CK, SZ, SZ, "a", "cmbx10");
	w.post_post();
	return w;
}

// Pages of random text-like commands: words of set_char between movements whose operand bytes
// are often 128 or more, font changes among three fonts (one beyond fnt_num's range), rules,
// set/put in all widths, push/pop, nop, a special now and then.
DviWriter RandomPages(unsigned seed, int pages, int commands)
{
	std::mt19937 rng(seed);
	auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
	DviWriter w;
	w.pre();
	for (int p = 1; p <= pages; p++) {
		w.bop({p, p % 3});
		if (p == 1)
			w.fnt_def(0, CK, SZ, SZ, "", "cmr10")
				.fnt_def(5, CK, SZ, SZ, "", "cmti10")
				.fnt_def(1000, CK, SZ, SZ, "", "cmtt10");
		if (p % 4 == 1) // else the page goes on in the font the page before changed to last
			w.fnt(0);
		for (int i = 0; i < commands; i++) {
			int r = pick(100);
			if (r < 50) {
				for (int n = pick(9); n >= 0; n--)
					w.set_char(32 + pick(95));
			} else if (r < 70) {
				int32_t v = static_cast<int32_t>(rng()) >> pick(31);
				switch (pick(6)) {
				case 0:
					w.right(v, 1 + pick(4));
					break;
				case 1:
					w.down(v, 1 + pick(4));
					break;
				case 2:
					w.w(v, 1 + pick(4));
					break;
				case 3:
					w.x(v, 1 + pick(4));
					break;
				case 4:
					w.y(v, 1 + pick(4));
					break;
				default:
					w.z(v, 1 + pick(4));
					break;
				}
			} else if (r < 74) {
				switch (pick(4)) {
				case 0:
					w.w0();
					break;
				case 1:
					w.x0();
					break;
				case 2:
					w.y0();
					break;
				default:
					w.z0();
					break;
				}
			} else if (r < 80) {
				w.fnt(std::vector<int32_t>{0, 5, 1000}[static_cast<size_t>(pick(3))]);
			} else if (r < 84) {
				w.push();
				w.right(static_cast<int32_t>(rng()), 4).set_char('q');
				w.pop();
			} else if (r < 88) {
				w.set_rule(static_cast<int32_t>(rng()), static_cast<int32_t>(rng()));
				w.put_rule(static_cast<int32_t>(rng()), 7);
			} else if (r < 93) {
				int width = 1 + pick(4);
				int32_t c =
					static_cast<int32_t>(rng() % (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width))));
				if (pick(2))
					w.set_char(c, width);
				else
					w.put_char(c, width);
			} else if (r < 96) {
				w.nop();
			} else if (r < 98) {
				w.raw("\xff").u8(rng() & 0xFF);
			} else {
				w.xxx(std::string(
						  static_cast<size_t>(pick(300)), static_cast<char>(0x80 + pick(128))),
					1 + pick(4));
			}
		}
		w.eop();
	}
	w.post()
		.fnt_def(0, CK, SZ, SZ, "", "cmr10")
		.fnt_def(5, CK, SZ, SZ, "", "cmti10")
		.fnt_def(1000, CK, SZ, SZ, "", "cmtt10")
		.post_post();
	return w;
}

// Mutations: a byte changed (often to a command byte), inserted or deleted, a stretch repeated,
// or the file cut short.
std::string Mutate(std::string s, std::mt19937 &rng)
{
	auto at = [&] { return s.empty() ? 0 : rng() % s.size(); };
	for (int n = 1 + static_cast<int>(rng() % 3); n > 0; n--) {
		switch (rng() % 6) {
		case 0:
			s[at()] = static_cast<char>(rng());
			break;
		case 1:
			s[at()] = static_cast<char>(128 + rng() % 128);
			break;
		case 2:
			s.insert(s.begin() + static_cast<long>(at()), static_cast<char>(rng()));
			break;
		case 3:
			if (!s.empty())
				s.erase(at(), 1);
			break;
		case 4: {
			size_t a = at();
			s.insert(a, s.substr(a, rng() % 200));
			break;
		}
		default:
			s.resize(at());
			break;
		}
	}
	return s;
}

class PagecullModel : public ::testing::Test {
	protected:
	void SetUp() override
	{
		if (access(Tool().c_str(), X_OK) != 0)
			GTEST_SKIP() << "pagecull is not built: " << Tool();
	}
	TempDir dir;
};

TEST_F(PagecullModel, HandBuiltFilesUnderEveryKindOfList)
{
	std::vector<std::pair<std::string, std::string>> inputs = {
		{"every command", EveryCommand().bytes},
		{"random text", RandomPages(1, 12, 400).bytes},
	};
	for (const auto &[name, bytes] : inputs)
		for (const char *list : {"-", "=0", "1,3", "even", "=2:"})
			EXPECT_EQ(Compare(dir, bytes, list), "") << name << ", list " << list;
}

// Skipped pages are most of the file: the skip path runs for almost every byte and must leave
// the font state (the font of the last fnt/fnt_num) as the one-at-a-time path leaves it.
TEST_F(PagecullModel, MostPagesSkipped)
{
	std::string bytes = RandomPages(2, 200, 120).bytes;
	for (const char *list : {"=100", "=1,=200", "=0", "=7:9", "1.2"})
		EXPECT_EQ(Compare(dir, bytes, list), "") << "list " << list;
}

// Each command kind after 0..70 characters, so that it falls at every offset of a 64-byte
// block; and a file of them that crosses the tool's 128 KiB buffer boundary at shifting places.
TEST_F(PagecullModel, EveryCommandAtEveryOffset)
{
	using Add = void (*)(DviWriter &);
	const Add kinds[] = {
		[](DviWriter &w) { w.set_char(200); },
		[](DviWriter &w) { w.set_char(70000, 3); },
		[](DviWriter &w) { w.set_char(-1, 4); },
		[](DviWriter &w) { w.put_char(0x99, 1); },
		[](DviWriter &w) { w.set_rule(-1, 0x7FFFFFFF); },
		[](DviWriter &w) { w.put_rule(0x80808080, 1); },
		[](DviWriter &w) { w.nop(); },
		[](DviWriter &w) {
			w.push();
			w.pop();
		},
		[](DviWriter &w) { w.right(-2, 1); },
		[](DviWriter &w) { w.right(-300, 2); },
		[](DviWriter &w) { w.down(-70000, 3); },
		[](DviWriter &w) { w.w(-1, 4); },
		[](DviWriter &w) { w.x(0xEB, 2); },
		[](DviWriter &w) { w.y(-0x1414, 2); },
		[](DviWriter &w) { w.z(0xF3F3F3, 3); },
		[](DviWriter &w) {
			w.w0();
			w.x0();
			w.y0();
			w.z0();
		},
		[](DviWriter &w) { w.fnt_num(1); },
		[](DviWriter &w) { w.fnt(300, 2); },
		[](DviWriter &w) { w.xxx("\x8b\x8c\xf8", 1); },
		[](DviWriter &w) { w.xxx("x", 4); },
		[](DviWriter &w) { w.fnt_def(9, CK, SZ, SZ, "", "cmr7"); },
		[](DviWriter &w) { w.raw("\xff\x8c"); },
	};
	auto file = [&](int padding) {
		DviWriter w;
		w.pre().fill(DVI_NOP, static_cast<size_t>(padding));
		int page = 0;
		for (Add add : kinds)
			for (int n = 0; n <= 70; n++) {
				w.bop(++page);
				if (page == 1)
					w.fnt_def(0, CK, SZ, SZ, "", "cmr10")
						.fnt_def(1, CK, SZ, SZ, "", "cmr5")
						.fnt_def(300, CK, SZ, SZ, "", "cmbx10");
				w.fnt(0).set_char('a');
				for (int i = 0; i < n; i++)
					w.set_char('b');
				add(w);
				w.set_char('c').right(0x8090, 2).set_char('d').eop();
			}
		w.post()
			.fnt_def(0, CK, SZ, SZ, "", "cmr10")
			.fnt_def(1, CK, SZ, SZ, "", "cmr5")
			.fnt_def(300, CK, SZ, SZ, "", "cmbx10")
			.fnt_def(9, CK, SZ, SZ, "", "cmr7")
			.post_post();
		return w.bytes;
	};
	ASSERT_GT(file(0).size(), size_t{1} << 17);
	for (int padding = 0; padding < 48; padding += 5)
		for (const char *list : {"-", "=0", "odd"})
			ASSERT_EQ(Compare(dir, file(padding), list), "")
				<< "padding " << padding << ", list " << list;
}

TEST_F(PagecullModel, MutatedInputs)
{
	std::vector<std::string> seeds = {
		EveryCommand().bytes,
		RandomPages(3, 6, 150).bytes,
		ReadFileBytes(std::string(DVI_TEST_DATA) + "/sample.dvi"),
		ReadFileBytes(std::string(DVI_TEST_DATA) + "/pagecull/counts.dvi"),
	};
	std::mt19937 rng(4242);
	for (size_t s = 0; s < seeds.size(); s++) {
		ASSERT_FALSE(seeds[s].empty());
		for (int i = 0; i < 60; i++) {
			std::string bytes = Mutate(seeds[s], rng);
			const char *list = i % 3 == 0 ? "-" : i % 3 == 1 ? "=0" : "=2,4";
			ASSERT_EQ(Compare(dir, bytes, list), "")
				<< "seed " << s << ", mutation " << i << ", list " << list;
		}
	}
}

} // namespace
