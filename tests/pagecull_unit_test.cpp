// In-process tests of the tool's option scanner, the output-size limit and the I/O buffering. The tool is one source file; it is compiled a second
// time here with its main renamed, with a small output limit so that the limit is reached in a
// few bytes, and with 16-byte buffers so that buffer boundaries fall inside every command.
#define PAGECULL_MAX_OFFSET 300
#define PAGECULL_BUFSIZE 16
#define main pagecull_main
#include "../dvi/pagecull.cpp"
#undef main

#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace dvitest;

namespace {

// Runs the tool's main on words as its command line and ends the (child) process with its status.
[[noreturn]] void ExitWithTool(std::vector<std::string> words)
{
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	std::exit(pagecull_main(static_cast<int>(words.size()), argv.data()));
}

// Sends the (child's) standard output to path: the buffering tests compare what runs cut short
// by damage or by a failed write have written, and only a streamed output keeps that (a named
// output of a failed run is never created).
void StdoutTo(const std::string &path)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0 || dup2(fd, 1) < 0)
		std::abort();
	close(fd);
}

// What NextOption returns for a command line: letters (with "=ARG" for an argument), '?'
// for a complaint, then "|" and the index of the first word that is not an option.
std::string Scan(std::vector<std::string> words)
{
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	int argc = static_cast<int>(words.size());
	OptionIndex = 0;
	std::string out;
	int c;
	while ((c = NextOption(argc, argv.data(), "i:o:s")) != -1) {
		out += static_cast<char>(c);
		if (OptionArg != nullptr)
			out.append("=").append(OptionArg);
		out += ' ';
		if (c == '?')
			break;
	}
	return out.append("|").append(std::to_string(OptionIndex));
}

TEST(NextOption, GroupsArgumentsAndEndOfOptions)
{
	struct Case {
		std::vector<std::string> argv;
		const char *result;
	} cases[] = {
		{{"p"}, "|1"},
		{{"p", "-s", "-s", "1"}, "s s |3"},
		{{"p", "-si", "name", "1"}, "s i=name |3"},
		{{"p", "-iname", "-oout"}, "i=name o=out |3"},
		{{"p", "-i", "-o", "x"}, "i=-o |3"}, // an option's argument may begin with '-'
		{{"p", "--", "-5"}, "|2"},
		{{"p", "-", "x"}, "|1"},           // a lone '-' is not an option
		{{"p", "1-3", "-o", "out"}, "|1"}, // options end at the first other word
		{{"p", "-x"}, "? |2"},
		{{"p", "-:"}, "? |2"},
		{{"p", "-sx"}, "s ? |2"},
		{{"p", "-o"}, "? |2"},
	};
	for (const Case &c : cases) {
		ChildResult r = RunInChild([&] { std::fputs(Scan(c.argv).c_str(), stdout); });
		EXPECT_EQ(r.out, c.result) << c.argv.back();
	}
}

TEST(NextOption, ComplaintsNameTheLetter)
{
	ChildResult r = RunInChild([] { Scan({"prog", "-sq"}); });
	EXPECT_EQ(r.err, "prog: unknown option -q\n");
	r = RunInChild([] { Scan({"prog", "-s", "-i"}); });
	EXPECT_EQ(r.err, "prog: missing argument after -i\n");
}

// With the limit at 300 bytes: a page is 148 bytes, so after the 15-byte preamble pages begin
// at 15, 163 and 311. A bop or a post that would stand past the limit is refused; what was
// written before it is left as it was.
TEST(OutputLimit, OffsetsPastTheDviPointerRangeAreAnError)
{
	TempDir dir;
	std::string in = dir.file("in.dvi"), out = dir.file("out.dvi");
	auto run = [&](int pages) {
		DviWriter w;
		w.pre();
		for (int i = 1; i <= pages; i++)
			w.bop(i).xxx(std::string(100, 'x')).eop();
		w.post().post_post();
		WriteFileBytes(in, w.bytes);
		return RunInChild([&] {
			StdoutTo(out); // streamed, so that a failed run leaves what it wrote
			std::vector<std::string> words = {"pagecull", "-s", "-", in};
			ExitWithTool(words);
		});
	};
	ChildResult r = run(1);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadFileBytes(out).size(), 204u);

	const char *msg = "pagecull: output too large: offset 311 does not fit in a DVI pointer\n";
	for (int pages : {2, 3}) { // the post, then a bop, would begin at 311
		r = run(pages);
		EXPECT_EQ(r.status, 1) << pages;
		EXPECT_EQ(r.err, msg) << pages;
		EXPECT_EQ(ReadFileBytes(out).size(), 311u) << pages;
	}
}

// The tool built here has 16-byte buffers; the real one has 128 KiB. On a file that uses every
// kind of command, cut at every length, with pages copied and skipped, both must give
// the same output bytes, messages and exit status: the block copies, the eight-byte scan of
// set_char runs and the refills may not change what a byte-at-a-time copy does, wherever a
// buffer boundary or the end of the file falls.
TEST(Buffering, TinyBuffersBehaveLikeTheTool)
{
	std::string tool = std::string(DVI_BUILD_DIR) + "/dvi/pagecull";
	if (access(tool.c_str(), X_OK) != 0)
		GTEST_SKIP() << "pagecull is not built: " << tool;
	constexpr uint32_t CK = 0x12345678;
	constexpr int32_t SZ = 655360;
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
	w.bop(2).fnt(7).set_char('B').set_char('C').xxx("sk", 3).set_rule(5, 6).eop();
	w.bop(3).set_char('Z').z0().eop();
	w.post(10, 20).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(300, CK, SZ, SZ, "a", "cmbx10");
	w.post_post();

	TempDir dir;
	std::string in = dir.file("in.dvi");
	for (size_t len = 0; len <= w.size(); len++) {
		WriteFileBytes(in, w.bytes.substr(0, len));
		// Copies pages 1 and 3, skips page 2; silent runs write through the writer thread.
		for (std::string list : {"1,3", "-s 1,3"}) {
			ChildResult a = RunInChild([&] {
				std::vector<std::string> words = {tool, "-i", in, list};
				if (list[0] == '-')
					words = {tool, "-s", "-i", in, list.substr(3)};
				ExitWithTool(words);
			});
			ChildResult b = list[0] == '-' ? RunCommand({tool, "-s", "-i", in, list.substr(3)})
										   : RunCommand({tool, "-i", in, list});
			ASSERT_EQ(a.status, b.status) << "cut at " << len << ", list " << list << ": " << b.err;
			ASSERT_EQ(a.err, b.err) << "cut at " << len << ", list " << list;
			ASSERT_TRUE(a.out == b.out) << "outputs differ, cut at " << len << ", list " << list;
		}
	}
}

// A silent run writes in a thread of its own, and learns of a failed write only later; but what
// it reports must be what writing in the main thread reports: the write error, at the first
// flush, before any complaint about the input that follows it. With 16-byte buffers and an
// output that takes nothing, on the input cut at every length, both ways must agree.
// A first page of characters, movements and specials longer than a 16-byte buffer.
DviWriter &ThreadTestStart(DviWriter &w)
{
	w.pre(25400000, 473628672, 1000, "c");
	w.bop(1).fnt_def(7, 0x12345678, 655360, 655360, "", "cmr10").fnt(7);
	for (int i = 0; i < 3; i++)
		w.set_char('a').right(70000, 3).xxx("a special longer than a buffer", 1);
	return w.eop();
}

TEST(Buffering, WriterThreadReportsWriteErrorsInOrder)
{
	DviWriter w;
	ThreadTestStart(w).bop(2).set_char('b').eop();
	w.post(10, 20).fnt_def(7, 0x12345678, 655360, 655360, "", "cmr10").post_post();
	TempDir dir;
	std::string in = dir.file("in.dvi");
	auto run = [&](bool behind, const char *out) {
		return RunInChild([&] {
			StdoutTo(out);
			std::vector<std::string> words = {"pagecull", "-s", "-i", in, "-"};
			WriteBehind = behind;
			ExitWithTool(words);
		});
	};
	int writeErrors = 0;
	for (size_t len = 0; len <= w.size(); len++) {
		WriteFileBytes(in, w.bytes.substr(0, len));
		ChildResult plain = run(false, "/dev/full"), behind = run(true, "/dev/full");
		ASSERT_EQ(plain.status, behind.status) << "cut at " << len;
		ASSERT_EQ(plain.err, behind.err) << "cut at " << len;
		writeErrors += plain.err.find("error writing DVI file") != std::string::npos;
		// And into a file, complete or cut: the same bytes.
		std::string a = dir.file("a.dvi"), b = dir.file("b.dvi");
		ChildResult ra = run(false, a.c_str()), rb = run(true, b.c_str());
		ASSERT_EQ(ra.status, rb.status) << "cut at " << len;
		ASSERT_EQ(ra.err, rb.err) << "cut at " << len;
		ASSERT_TRUE(ReadFileBytes(a) == ReadFileBytes(b)) << "cut at " << len;
	}
	// Most cuts write at least a buffer before the input is found damaged.
	EXPECT_GT(writeErrors, static_cast<int>(w.size()) / 2);

	// An output that fails after n bytes (a file size limit), for every n, with page 1 copied
	// and page 2 skipped: the write that fails may be the last before a skipped stretch that
	// writes nothing, where only the damage found at its end can bring the error to light.
	DviWriter v;
	v.pre(25400000, 473628672, 1000, "c");
	v.bop(1).fnt_def(7, 0x12345678, 655360, 655360, "", "cmr10").fnt(7);
	for (int i = 0; i < 20; i++) // after the font definition (written at once), a buffer's worth
		v.set_char('a');
	v.right(5, 1).eop().bop(2);
	for (int i = 0; i < 6; i++)
		v.set_char('b').right(70000, 3).xxx("skipped", 1);
	WriteFileBytes(in, v.bytes); // cut inside page 2
	auto limited = [&](bool behind, size_t limit) {
		return RunInChild([&] {
			std::signal(SIGXFSZ, SIG_IGN);
			struct rlimit rl = {limit, limit};
			setrlimit(RLIMIT_FSIZE, &rl);
			StdoutTo(dir.file(behind ? "b.dvi" : "a.dvi"));
			std::vector<std::string> words = {"pagecull", "-s", "-i", in, "1"};
			WriteBehind = behind;
			ExitWithTool(words);
		});
	};
	int tooLarge = 0;
	// (The limit holds for the file that takes the messages too; it cuts them alike.)
	for (size_t limit = 0; limit <= 110; limit++) {
		ChildResult ra = limited(false, limit), rb = limited(true, limit);
		ASSERT_EQ(ra.status, rb.status) << "limit " << limit;
		ASSERT_EQ(ra.err, rb.err) << "limit " << limit;
		ASSERT_TRUE(ReadFileBytes(dir.file("a.dvi")) == ReadFileBytes(dir.file("b.dvi")))
			<< "limit " << limit;
		tooLarge += ra.err.find("File too large") != std::string::npos;
	}
	EXPECT_GT(tooLarge, 0);
	EXPECT_LT(tooLarge, 111); // and the larger limits reach the damage
}

// From a file the input is read ahead in a thread of its own; with 16-byte buffers and the input
// cut at every length, a run with it and one without must agree in everything: the status, the
// messages and the output, silent and with progress, copying and skipping.
TEST(Buffering, ReaderThreadChangesNothing)
{
	DviWriter w;
	ThreadTestStart(w)
		.bop(2)
		.fnt_def(8, 0x12345678, 655360, 655360, "", "cmr7")
		.fnt(8)
		.set_char('b');
	w.down(-3, 4).eop().bop(3).fnt(7).set_char('c').eop();
	w.post(10, 20)
		.fnt_def(7, 0x12345678, 655360, 655360, "", "cmr10")
		.fnt_def(8, 0x12345678, 655360, 655360, "", "cmr7")
		.post_post();
	TempDir dir;
	std::string in = dir.file("in.dvi");
	auto run = [&](bool ahead, const std::vector<std::string> &list, const std::string &out) {
		return RunInChild([&] {
			StdoutTo(out);
			std::vector<std::string> words = {"pagecull", "-i", in};
			words.insert(words.end(), list.begin(), list.end());
			ReadAhead = ahead;
			ExitWithTool(words);
		});
	};
	const std::vector<std::vector<std::string>> lists = {{"-s", "-"}, {"-s", "2"}, {"odd"}, {"=0"}};
	for (size_t len = 0; len <= w.size(); len++) {
		WriteFileBytes(in, w.bytes.substr(0, len));
		for (const auto &list : lists) {
			std::string a = dir.file("a.dvi"), b = dir.file("b.dvi");
			ChildResult ra = run(false, list, a), rb = run(true, list, b);
			ASSERT_EQ(ra.status, rb.status) << "cut at " << len << ", list " << list.back();
			ASSERT_EQ(ra.err, rb.err) << "cut at " << len << ", list " << list.back();
			ASSERT_TRUE(ReadFileBytes(a) == ReadFileBytes(b))
				<< "cut at " << len << ", list " << list.back();
		}
	}
}

} // namespace
