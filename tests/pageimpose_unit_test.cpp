// The tool's input and output buffering. The tool is one source file; it is compiled a second
// time here with its main renamed and with 16-byte buffers, so that buffer boundaries fall inside
// every command, and its out-of-order reads (which read about one page at a time) stop short of
// a page's end.
#define PAGEIMPOSE_BUFSIZE 16
#define main pageimpose_main
#include "../dvi/pageimpose.cpp"
#undef main

#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace dvitest;

namespace {

// On a file that uses every kind of command, cut at many lengths (so that the index reads
// broken files front to back too), the tool built here and the real one (128 KiB buffers) must
// give the same output bytes, messages and exit status, for a booklet (pages out of order) and
// 2-up (pages in order).
TEST(Buffering, TinyBuffersBehaveLikeTheTool)
{
	std::string tool = std::string(DVI_BUILD_DIR) + "/dvi/pageimpose";
	if (access(tool.c_str(), X_OK) != 0)
		GTEST_SKIP() << "pageimpose is not built: " << tool;
	constexpr uint32_t CK = 0x12345678;
	constexpr int32_t SZ = 655360;
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "c").nop();
	w.bop({1, 0, 3}).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(300, CK, SZ, SZ, "a", "cmbx10", 2);
	w.xxx("papersize=4in,3in", 1);
	w.fnt(7).push().right(-5, 1).right(1000, 2).down(70000, 3).w(-100000, 4).set_char('A');
	for (char ch : std::string("abcdefghijk"))
		w.set_char(ch);
	w.x0().y(3, 1).z0().set_rule(1, 2).set_char('x').put_rule(3, 4).fnt(300, 2).set_char(200);
	w.put_char(70000, 3).set_char(-5, 4).xxx("xy", 1).xxx(std::string(40, 'l'), 4);
	w.raw("\xff\x09");
	w.pop().eop().nop();
	w.bop(2).fnt(7).set_char('B').set_char('C').xxx("sk", 3).set_rule(5, 6).push().eop();
	w.bop(3).fnt_def(9, 0, SZ, SZ, "", "cmtt10").fnt(9).set_char('Z').z0().eop();
	w.post(10, 20).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(300, CK, SZ, SZ, "a", "cmbx10");
	w.fnt_def(9, 0, SZ, SZ, "", "cmtt10").post_post();

	TempDir dir;
	std::string in = dir.file("in.dvi"), mine = dir.file("mine.dvi"), theirs = dir.file("tool.dvi");
	for (size_t len = 0; len <= w.size(); len++) {
		// A file cut inside its pages is refused by the index before a page is copied: every
		// eighth length there is enough; from post on, where the pages are copied, every one.
		if (len < static_cast<size_t>(w.postOffset) && len % 8 != 0)
			continue;
		WriteFileBytes(in, w.bytes.substr(0, len));
		for (std::string layout : {"-b", "-n2"}) {
			// A failed run makes no output: both are compared as "none" then.
			unlink(mine.c_str());
			unlink(theirs.c_str());
			auto bytes = [](const std::string &path) {
				return access(path.c_str(), F_OK) == 0 ? ReadFileBytes(path) : "none";
			};
			ChildResult a = RunInChild([&] {
				std::vector<std::string> words = {tool, layout, in, "-o", mine};
				std::vector<char *> argv;
				for (std::string &s : words)
					argv.push_back(s.data());
				argv.push_back(nullptr);
				std::exit(pageimpose_main(static_cast<int>(words.size()), argv.data()));
			});
			ChildResult b = RunCommand({tool, layout, in, "-o", theirs});
			ASSERT_EQ(a.status, b.status) << "cut at " << len << ", " << layout << ": " << b.err;
			ASSERT_EQ(a.err, b.err) << "cut at " << len << ", " << layout;
			ASSERT_TRUE(bytes(mine) == bytes(theirs))
				<< "outputs differ, cut at " << len << ", " << layout;
			if (len == w.size()) {
				EXPECT_EQ(b.status, 0) << b.err;
			}
		}
	}
}

} // namespace
