// dvirender -j: pages drawn on several threads are the images of one thread, byte for byte, and
// the progress line is the same. Labelled "threads": the ThreadSanitizer build runs it on a
// dvirender built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Program = std::string(DVI_BUILD_DIR) + "/dvi/dvirender";
const std::string Fonts = std::string(DVI_TEST_DATA) + "/render/fonts";

constexpr int32_t Pt = 65536;
constexpr uint32_t Cmr10Sum = 0x4BF16079;

struct Fixture {
	TempDir dir;
	std::string config = dir.file("fontdesc");
	std::string out = dir.file("out");
	Fixture()
	{
		WriteFileBytes(
			config, "font pk * 0 " + Fonts + "/%f.%dpk\nfont box * 0 " + Fonts + "/%f.tfm\n");
		mkdir(out.c_str(), 0777);
	}
	std::string Put(const std::string &name, const std::string &bytes)
	{
		WriteFileBytes(dir.file(name), bytes);
		return dir.file(name);
	}
	ChildResult Run(std::vector<std::string> opts)
	{
		std::vector<std::string> argv = {Program, "-P", "1in,1in", "-c", config, "-o", out};
		argv.insert(argv.end(), opts.begin(), opts.end());
		return RunCommand(argv);
	}
};

} // namespace

namespace {

// Pages whose look depends on the pages before them: colours pushed on one page and popped
// pages later, backgrounds, papers and the tpic pen set now and then, glyphs and rules on each.
std::string InheritingPages(int pages)
{
	DviWriter d;
	d.pre();
	const int32_t inch = 4736287;
	for (int p = 1; p <= pages; p++) {
		d.bop(p).down(-inch / 2).right(-inch / 2);
		if (p == 1)
			d.fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10");
		d.fnt(0).set_char('A' + p % 26).set_rule(inch / 10, inch / 10);
		switch (p % 7) {
		case 1:
			d.xxx("color push rgb 1 0 0");
			break;
		case 2:
			d.xxx("color push Blue").xxx("background gray 0.8");
			break;
		case 3:
			d.xxx("color pop").xxx(p % 2 ? "papersize=2in,1in" : "papersize=1.5in,1.2in");
			break;
		case 4:
			d.xxx("pn " + std::to_string(10 + p)).xxx("background rgb 1 1 0.8");
			break;
		case 5:
			d.xxx("color pop");
			break;
		default:
			break;
		}
		d.set_char('x').down(inch / 5).xxx("pa 0 0").xxx("pa 400 100").xxx("fp").eop();
	}
	d.post(0, 0).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
	return d.bytes;
}

// Every image of a run on several threads is the one-thread run's, byte for byte, with and
// without a page selection; so is the progress line.
TEST(DviRenderThreads, DrawTheSameImagesAsOneThread)
{
	Fixture f;
	std::string in = f.Put("in.dvi", InheritingPages(60));
	struct Case {
		std::vector<std::string> opts;
	} cases[] = {{{}}, {{"-p", "=odd"}}, {{"-p", "=40-"}}, {{"-f", "pbm"}}};
	for (const Case &c : cases) {
		std::string one;
		ChildResult first;
		for (const char *jobs : {"1", "4", "16"}) {
			RunCommand({"sh", "-c", "rm -f \"$0\"/*", f.out});
			std::vector<std::string> opts = {"-f", "pgm", "-a", "2", "-d", "75", "-j", jobs};
			opts.insert(opts.end(), c.opts.begin(), c.opts.end());
			opts.push_back(in);
			ChildResult r = f.Run(opts);
			ASSERT_EQ(r.status, 0) << r.err;
			// The images' names and bytes, in name order.
			std::string all = RunCommand(
				{"sh", "-c", "cd \"$0\" && for i in *; do echo \"$i\"; cat \"$i\"; done", f.out})
								  .out;
			if (one.empty()) {
				one = all;
				first = r;
				continue;
			}
			EXPECT_EQ(r.err, first.err) << jobs << " threads";
			EXPECT_TRUE(all == one) << jobs << " threads: the images differ";
		}
		EXPECT_GT(one.size(), 1000u);
	}
}

} // namespace

namespace {

// A damaged file drawn on several threads ends with one report of the first damage (the one a
// single thread reports) and status 1, never a crash or a sanitizer's report, wherever the
// damage is.
TEST(DviRenderThreads, DamageAnywhere)
{
	Fixture f;
	const std::string whole = InheritingPages(8);
	// Undefined opcodes written over single bytes: in commands, operands, specials' texts.
	for (size_t at = 60; at + 40 < whole.size(); at += 67) {
		std::string bad = whole;
		bad[at] = static_cast<char>(250);
		std::string in = f.Put("bad.dvi", bad);
		ChildResult r = f.Run({"-s", "-f", "pbm", "-j", "4", in});
		EXPECT_EQ(r.signal, 0) << at;
		EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << at << ": " << r.err;
		EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << at << ": " << r.err;
		ChildResult one = f.Run({"-s", "-f", "pbm", "-j", "1", in});
		EXPECT_EQ(r.status, one.status) << at;
		EXPECT_EQ(r.err, one.err) << at;
	}
}

} // namespace
