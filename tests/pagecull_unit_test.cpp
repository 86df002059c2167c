// In-process tests of the tool's page-list parser and matcher, the option scanner, the
// output-size limit and the I/O buffering. The tool is one source file; it is compiled a second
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

#include <string>
#include <vector>

using namespace dvitest;

namespace {

std::string Number(int32_t v)
{
	return std::to_string(v);
}

// The lists on PageLists in the order given: fields joined by '.', lists by ' ', '=' for an
// absolute list; "lo:hi", "lo:", ":hi", "*", "even", "odd" for the field kinds.
std::string RenderLists()
{
	std::vector<const PageList *> lists;
	for (const PageList *pl = PageLists; pl != nullptr; pl = pl->pl_next)
		lists.insert(lists.begin(), pl);
	std::string out;
	for (const PageList *pl : lists) {
		if (!out.empty())
			out += ' ';
		if (pl->pl_absolute)
			out += '=';
		for (int i = 0; i < pl->pl_count; i++) {
			const PageField &f = pl->pl_fields[i];
			if (i > 0)
				out += '.';
			switch (f.pf_kind) {
			case PF_RANGE: out.append(Number(f.pf_low)).append(":").append(Number(f.pf_high)); break;
			case PF_FROM: out.append(Number(f.pf_low)).append(":"); break;
			case PF_UPTO: out.append(":").append(Number(f.pf_high)); break;
			case PF_ANY: out += "*"; break;
			case PF_EVEN: out += "even"; break;
			case PF_ODD: out += "odd"; break;
			default: out += "?";
			}
		}
	}
	return out;
}

std::string Parse(const char *word)
{
	PageLists = nullptr;
	int rc = ReadPageList(word);
	std::string s = RenderLists();
	if (rc != 0)
		s += s.empty() ? "ERR" : " ERR";
	return s;
}

TEST(PageList, AcceptedAndRejectedWords)
{
	struct Case {
		const char *word;
		const char *lists; // "ERR" ends the lists read before a syntax error
	} cases[] = {
		{"1-3", "1:3"},
		{"5:", "5:"},
		{":5", ":5"},
		{"-5", ":5"},
		{"1:3", "1:3"},
		{"_3-_1", "-3:-1"},
		{"_3:", "-3:"},
		{"5-3", "5:3"}, // wrong way round: accepted, never matches
		{"1.2", "1:1.2:2"},
		{"*.2", "*.2:2"},
		{".2", "*.2:2"},
		{"1.", "1:1.*"},
		{".", "*.*"},
		{"-", "*"},
		{"*", "*"},
		{"=3", "=3:3"},
		{"=2-4", "=2:4"},
		{"=even", "=even"},
		{"=3.1", "ERR"},
		{"=_2", "ERR"},
		{"3=", "ERR"},
		{"1.=2", "ERR"},
		{"1,3,5", "1:1 3:3 5:5"},
		{"1 3\t5", "1:1 3:3 5:5"},
		{",,1,,", "1:1"},
		{"even", "even"},
		{"odd", "odd"},
		{"3.odd", "3:3.odd"},
		{"even.3", "even.3:3"},
		{"odd,5", "odd 5:5"},
		{"*.even.*", "*.even.*"},
		{"1.2.3.4.5.6.7.8.9.10", "1:1.2:2.3:3.4:4.5:5.6:6.7:7.8:8.9:9.10:10"},
		{"1.2.3.4.5.6.7.8.9.10.11", "ERR"},
		{"1.2.3.4.5.6.7.8.9.10.", "ERR"},
		{"1--3", "ERR"},
		{"1-2-3", "ERR"},
		{"3*", "ERR"},
		{"*3", "ERR"},
		{"-*", "ERR"},
		{"5even", "ERR"},
		{"3.e5", "ERR"},
		{"evening", "ERR"},
		{"_even", "ERR"},
		{"1__2", "ERR"},
		{"2up.dvi", "ERR"},
		{"1,3*", "1:1 ERR"}, // lists before the error stay
		{"=", ""},
		{",,,", ""},
		{"", ""},
		// 32-bit arithmetic that wraps, without an overflow check.
		{"4294967297", "1:1"},
		{"2147483648", "-2147483648:-2147483648"},
		{"_2147483648", "-2147483648:-2147483648"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Parse(c.word), c.lists) << "word: \"" << c.word << "\"";
}

TEST(PageList, IsEvenOddNeedsADelimiterAfterTheKeyword)
{
	for (const char *yes : {"even", "odd", "even.3", "odd,5", "odd 1", "even\t"})
		EXPECT_EQ(IsEvenOdd(yes), 1) << yes;
	for (const char *no : {"evening", "oddpages.dvi", "eve", "od", "Even", "odd-1"})
		EXPECT_EQ(IsEvenOdd(no), 0) << no;
}

TEST(PageList, WantedPagesByCountsAndPosition)
{
	struct Case {
		const char *lists;
		std::array<int32_t, 10> counts;
		int64_t position;
		bool wanted;
	} cases[] = {
		{"1-3", {2}, 1, true},
		{"1-3", {4}, 1, false},
		{"5:", {5}, 1, true},
		{":5", {6}, 1, false},
		{"_3-_1", {-2}, 1, true},
		{"_3-_1", {0}, 1, false},
		{"5-3", {4}, 1, false},
		{"1.2", {1, 2, 99, 7}, 1, true}, // counts beyond the fields are not looked at
		{"1.2", {1, 3}, 1, false},
		{".2", {-40, 2}, 1, true},
		{"even", {-4}, 1, true},
		{"odd", {-3}, 1, true},
		{"odd", {0}, 1, false},
		{"3.odd", {3, 7}, 1, true},
		{"3.odd", {3, 8}, 1, false},
		{"=3", {1}, 3, true},
		{"=3", {3}, 2, false},
		{"=even", {1}, 4, true},
		{"=2-4", {9}, 5, false},
		{"1,3,5", {5}, 1, true},
		{"1,3,5", {4}, 1, false},
		{"1 =7", {2}, 7, true},
		{"2147483647", {2147483647}, 1, true},
		{"-", {-2147483647 - 1}, 1, true},
	};
	for (const Case &c : cases) {
		PageLists = nullptr;
		ASSERT_EQ(ReadPageList(c.lists), 0) << c.lists;
		std::memcpy(Counts, c.counts.data(), sizeof Counts);
		PagesRead = c.position;
		EXPECT_EQ(PageWanted(), c.wanted ? 1 : 0) << c.lists << " at position " << c.position;
	}
	PageLists = nullptr;
	EXPECT_EQ(PageWanted(), 0); // no lists: nothing wanted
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
		{{"p", "-", "x"}, "|1"},          // a lone '-' is not an option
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
			std::vector<std::string> words = {"pagecull", "-s", "-", in, out};
			std::vector<char *> argv;
			for (std::string &s : words)
				argv.push_back(s.data());
			argv.push_back(nullptr);
			std::exit(pagecull_main(static_cast<int>(words.size()), argv.data()));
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
	std::string in = dir.file("in.dvi"), mine = dir.file("mine.dvi"), theirs = dir.file("tool.dvi");
	for (size_t len = 0; len <= w.size(); len++) {
		WriteFileBytes(in, w.bytes.substr(0, len));
		for (std::string list : {"1,3"}) { // copies pages 1 and 3, skips page 2
			ChildResult a = RunInChild([&] {
				std::vector<std::string> words = {tool, "-i", in, "-o", mine, list};
				std::vector<char *> argv;
				for (std::string &s : words)
					argv.push_back(s.data());
				argv.push_back(nullptr);
				std::exit(pagecull_main(static_cast<int>(words.size()), argv.data()));
			});
			ChildResult b = RunCommand({tool, "-i", in, "-o", theirs, list});
			ASSERT_EQ(a.status, b.status) << "cut at " << len << ", list " << list << ": " << b.err;
			ASSERT_EQ(a.err, b.err) << "cut at " << len << ", list " << list;
			ASSERT_TRUE(ReadFileBytes(mine) == ReadFileBytes(theirs))
				<< "outputs differ, cut at " << len << ", list " << list;
		}
	}
}

} // namespace
