// pageimpose's reader and writer threads (the tool's one source file compiled in, with its main
// renamed and 4 KiB buffers, so that a small document is many pieces for both threads). Run by
// the ThreadSanitizer build too (label "threads").
#define PAGEIMPOSE_BUFSIZE 4096
#define main pageimpose_main
#include "../dvi/pageimpose.cpp"
#undef main

#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvitest;

namespace {

// The reader and writer threads change nothing but the timing: a silent run (where the writer
// runs) with both threads and one without give the same bytes, for pages read as one stream
// (2-up), by jumps (reversed) and both by turns (a booklet).
TEST(PageimposeThreads, ChangeNothingButTheTiming)
{
	DviWriter w;
	w.pre().bop(1).fnt_def(0, 0x12345678, 655360, 655360, "", "cmr10");
	for (int k = 1; k <= 400; k++) {
		if (k > 1)
			w.bop(k);
		w.fnt(0).push().right(k * 1000).set_char('A' + k % 26).xxx(std::string(k % 90, 'x')).pop();
		w.set_rule(k, k).eop();
	}
	w.post().fnt_def(0, 0x12345678, 655360, 655360, "", "cmr10").post_post();
	TempDir dir;
	std::string in = dir.file("in.dvi");
	WriteFileBytes(in, w.bytes);
	for (const char *layout : {"-n2", "-r", "-b"}) {
		std::string outputs[2];
		for (int threads = 0; threads < 2; threads++) {
			std::string out = dir.file("out" + std::to_string(threads) + ".dvi");
			ChildResult r = RunInChild([&] {
				ReadAheadThread = threads != 0;
				WriteBehind = threads != 0;
				std::vector<std::string> words = {"pageimpose", "-s", layout, in, "-o", out};
				std::vector<char *> argv;
				for (std::string &s : words)
					argv.push_back(s.data());
				argv.push_back(nullptr);
				std::exit(pageimpose_main(static_cast<int>(words.size()), argv.data()));
			});
			ASSERT_EQ(r.status, 0) << r.err;
			outputs[threads] = ReadFileBytes(out);
		}
		EXPECT_TRUE(outputs[0] == outputs[1]) << layout;
		EXPECT_GT(outputs[0].size(), 1000u);
	}
}

} // namespace
