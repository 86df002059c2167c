// The built pagecull binary on small DVI files made byte by byte: exact output bytes, the
// progress line and summary, the command line, and every fatal path with its exit status and
// message lines.
#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace dvitest;

namespace {

std::string Binary()
{
	const char *dir = std::getenv("DVI_BUILD_DIR");
	return std::string(dir != nullptr && *dir ? dir : DVI_BUILD_DIR) + "/dvi/pagecull";
}

ChildResult Cull(std::vector<std::string> args, const std::string &input = "")
{
	args.insert(args.begin(), Binary());
	return RunCommand(args, input);
}

// Runs in directory dir, so that relative file names can be given.
ChildResult RunIn(const std::string &dir, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {
		"sh", "-c", "cd \"$0\" && shift && exec \"$@\"", dir, "x", Binary()};
	argv.insert(argv.end(), args.begin(), args.end());
	return RunCommand(argv);
}

// The message prefix: the program name is the first command-line word.
std::string P()
{
	return Binary() + ": ";
}

std::string DviFollowUp(const std::string &name)
{
	return P() + "(are you sure " + name + " is a DVI file?)\n";
}

// The messages without the last line of a damage report, which names the page and the byte
// offset (PlaceOfDamage has cases of its own).
std::string WithoutPlace(std::string err)
{
	for (size_t at; (at = err.find(", at byte offset ")) != std::string::npos;) {
		size_t begin = err.rfind('\n', at);
		begin = begin == std::string::npos ? 0 : begin + 1;
		err.erase(begin, err.find('\n', at) + 1 - begin);
	}
	return err;
}

// q of post_post: the offset of the post command.
size_t PostOffset(const std::string &dvi)
{
	size_t i = dvi.find_last_not_of('\xdf'); // the identification byte
	uint32_t q = 0;
	for (size_t k = i - 4; k < i; k++)
		q = q << 8 | static_cast<uint8_t>(dvi[k]);
	return q;
}

constexpr uint32_t CK = 0x12345678;
constexpr int32_t SZ = 655360;

// Input fonts 7 and 3 used on page 1 in that order, a page with a font change that no character
// follows, a skipped page that defines font 9, used on the last page; movements, rules, a
// special, set1/put2 and nops between pages.
DviWriter FontsInput()
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "hand made");
	w.nop(); // before the first page: dropped
	w.bop(1).fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(3, CK + 1, 2 * SZ, SZ, "ar", "cmbx10");
	w.fnt(7).push().right(1000).down(-5, 3).set_char('A').pop().w0().x(300000).set_rule(10, 20);
	w.fnt(3).set_char('B').set_char(200).put_char(300).xxx("color push").put_rule(1, 2).eop();
	w.nop(); // after a copied page: copied
	w.bop(2).fnt(7).set_char('C').fnt(3).eop();
	w.bop(3).fnt_def(9, 0, SZ, SZ, "", "cmtt10").fnt(9).set_char('X').eop();
	w.nop(); // after a skipped page: dropped
	w.bop(4).set_char('D').z(-7).y0().eop();
	w.post(1234, 5678, 3).fnt_def(3, CK + 1, 2 * SZ, SZ, "ar", "cmbx10");
	w.fnt_def(7, CK, SZ, SZ, "", "cmr10").fnt_def(9, 0, SZ, SZ, "", "cmtt10").post_post();
	return w;
}

// What pagecull must write for FontsInput and the list "1,2,4".
std::string FontsExpected()
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "hand made");
	w.bop(1).push().right(1000).down(-5, 3).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt_num(0);
	w.set_char('A').pop().w0().x(300000).set_rule(10, 20);
	w.fnt_def(1, CK + 1, 2 * SZ, SZ, "ar", "cmbx10").fnt_num(1).set_char('B').set_char(200);
	w.put_char(300).xxx("color push").put_rule(1, 2).eop();
	w.nop();
	w.bop(2).fnt_num(0).set_char('C').eop(); // reselected after the bop; no trace of fnt 3
	w.bop(4).fnt_def(2, 0, SZ, SZ, "", "cmtt10").fnt_num(2).set_char('D').z(-7).y0().eop();
	// post's fonts in ascending input number: 3 (now 1), 7 (now 0), 9 (now 2).
	w.post(1234, 5678, 3).fnt_def(1, CK + 1, 2 * SZ, SZ, "ar", "cmbx10");
	w.fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt_def(2, 0, SZ, SZ, "", "cmtt10").post_post();
	return w.bytes;
}

class PagecullCli : public ::testing::Test {
	protected:
	TempDir dir;
	std::string in = dir.file("in.dvi");
	std::string out = dir.file("out.dvi");
	void Input(const std::string &bytes) { WriteFileBytes(in, bytes); }
	std::string Output() { return OutputFileOrNone(out); }
};

TEST_F(PagecullCli, NoPageSelectedGivesTheSmallestDviFile)
{
	DviWriter w;
	w.pre().bop(1).eop().bop(2).eop().post(11, 22, 1).post_post();
	Input(w.bytes);
	ChildResult r = Cull({"9", in, out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "\nWrote 0 pages, 56 bytes\n");
	DviWriter e;
	e.pre().post(11, 22, 1, 0, -1).post_post(15, 2, 6);
	EXPECT_EQ(Output(), e.bytes);
	EXPECT_EQ(Output().size(), 56u);
}

TEST_F(PagecullCli, PagesFontsAndPostambleByteForByte)
{
	Input(FontsInput().bytes);
	ChildResult r = Cull({"1,2,4", in, out});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(Output(), FontsExpected());
	EXPECT_EQ(r.err,
		"[1] [2] [4]\nWrote 3 pages, " + std::to_string(FontsExpected().size()) + " bytes\n");

	// The same through pipes, silent: same bytes, nothing on standard error.
	r = Cull({"-s", "1,2,4"}, FontsInput().bytes);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, FontsExpected());
	EXPECT_EQ(r.err, "");
	r = Cull({"-ss", "1", "=2", "4"}, FontsInput().bytes); // lists in several words
	EXPECT_EQ(r.out, FontsExpected());
}

// Copying all pages of an output again changes at most the order of the postamble's font
// definitions (first-use order now equals input order); a third copy equals the second.
TEST_F(PagecullCli, CopyingItsOwnOutputAgainIsStable)
{
	std::string first = FontsExpected();
	Input(first);
	ASSERT_EQ(Cull({"-s", "-", in, out}).status, 0);
	std::string second = Output();
	size_t post = PostOffset(second);
	ASSERT_EQ(post, PostOffset(first));
	ASSERT_EQ(second.size(), first.size());
	EXPECT_EQ(second.substr(0, post), first.substr(0, post));
	EXPECT_NE(second, first);
	Input(second);
	ASSERT_EQ(Cull({"-s", "-", in, out}).status, 0);
	EXPECT_EQ(Output(), second);
}

TEST_F(PagecullCli, CommentAndFillLengths)
{
	for (size_t k : {0, 1, 2, 3, 255}) {
		DviWriter w;
		w.pre(25400000, 473628672, 1000, std::string(k, 'c')).post().post_post();
		Input(w.bytes);
		ASSERT_EQ(Cull({"-s", "-", in, out}).status, 0);
		std::string o = Output();
		size_t body = 15 + k + 29 + 6; // pre, post, post_post up to its id byte
		ASSERT_EQ(o.size() % 4, 0u) << k;
		ASSERT_GE(o.size() - body, 4u) << k;
		ASSERT_LE(o.size() - body, 7u) << k;
		EXPECT_EQ(o.substr(body), std::string(o.size() - body, '\xdf')) << k;
		EXPECT_EQ(o.substr(0, 15 + k), w.bytes.substr(0, 15 + k)) << k;
	}
}

TEST_F(PagecullCli, Op255MarksTheTrailerOnlyWhenCopied)
{
	DviWriter w;
	w.pre().bop(1).raw("\xff\x07");
	w.eop().bop(2).raw("\xff\x08");
	w.eop().post().post_post();
	Input(w.bytes);
	ASSERT_EQ(Cull({"-s", "1", in, out}).status, 0);
	DviWriter e;
	e.pre().bop(1).raw("\xff\x07");
	e.eop().post(0, 0, 0).post_post({}, 3);
	EXPECT_EQ(Output(), e.bytes);
	ASSERT_EQ(Cull({"-s", "2:", in, out}).status, 0);
	DviWriter e2;
	e2.pre().bop(2).raw("\xff\x08");
	e2.eop().post(0, 0, 0).post_post({}, 3);
	EXPECT_EQ(Output(), e2.bytes);
	ASSERT_EQ(Cull({"-s", "9", in, out}).status, 0);
	EXPECT_EQ(Output().substr(49, 1), "\x02"); // skipped: identification 2
}

TEST_F(PagecullCli, LongSpecialsKeepTheirLengthForm)
{
	std::string t70(70000, 's'), t40(40000, 'u'), t5(5, 'v');
	DviWriter w;
	w.pre().bop(1).xxx(t70, 3).xxx(t40, 2).xxx(t5, 4).eop();
	w.bop(2).xxx(t70, 4).xxx(t40, 2).eop().post().post_post();
	Input(w.bytes);
	ASSERT_EQ(Cull({"-s", "1", in, out}).status, 0);
	DviWriter e;
	e.pre().bop(1).xxx(t70, 3).xxx(t40, 2).xxx(t5, 4).eop().post(0, 0, 0).post_post();
	EXPECT_EQ(Output(), e.bytes);
	ASSERT_EQ(Cull({"-s", "2", in, out}).status, 0);
	DviWriter e2;
	e2.pre().bop(2).xxx(t70, 4).xxx(t40, 2).eop().post(0, 0, 0).post_post();
	EXPECT_EQ(Output(), e2.bytes);
}

// Pages larger than the tool's buffers, with runs of set_char of every length between
// multi-byte commands, so that commands straddle every buffer boundary at every alignment.
TEST_F(PagecullCli, LongPagesCopyExactlyAcrossBufferBoundaries)
{
	auto body = [](DviWriter &w) {
		for (int i = 0; i < 60000; i++) {
			for (int k = 0; k < i % 11; k++)
				w.set_char('a' + k);
			switch (i % 5) {
			case 0:
				w.right(i, 1 + i % 4);
				break;
			case 1:
				w.set_rule(i, -i);
				break;
			case 2:
				w.push().w0().pop();
				break;
			case 3:
				w.xxx("s");
				break;
			default:
				w.down(-i, 1 + (i / 5) % 4);
			}
		}
	};
	DviWriter w, e;
	w.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").set_char('x');
	e.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt_num(0).set_char('x');
	body(w);
	body(e);
	w.eop().bop(2);
	body(w); // skipped
	w.eop().post().post_post();
	e.eop().post(0, 0, 1).fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	ASSERT_GT(e.size(), 3u << 17);
	Input(w.bytes);
	ChildResult r = Cull({"-s", "1", in, out});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(Output() == e.bytes) << "output differs";
	r = Cull({"-s", "1"}, w.bytes);
	EXPECT_TRUE(r.out == e.bytes) << "output through pipes differs";
}

// The 64th font used gets fnt_num_63, the 65th fnt1 64, the 257th fnt2 256, each with its
// definition in the shortest form, whatever form the input used.
TEST_F(PagecullCli, ShortestFontSelectionsAndDefinitions)
{
	DviWriter w, e;
	w.pre().bop(1);
	e.pre().bop(1);
	for (int i = 0; i < 300; i++) {
		int32_t k = 100000 + i;
		char name[16];
		std::snprintf(name, sizeof name, "f%d", i);
		w.fnt_def(k, CK, SZ, SZ, "", name, 4).fnt(k, 4).set_char('a');
		e.fnt_def(i, CK, SZ, SZ, "", name).fnt(i).set_char('a');
	}
	w.eop().post().post_post();
	e.eop().post(0, 0, 0);
	for (int i = 0; i < 300; i++) {
		char name[16];
		std::snprintf(name, sizeof name, "f%d", i);
		e.fnt_def(i, CK, SZ, SZ, "", name);
	}
	e.post_post();
	Input(w.bytes);
	ASSERT_EQ(Cull({"-s", "-", in, out}).status, 0);
	EXPECT_EQ(Output(), e.bytes);
}

TEST_F(PagecullCli, ProgressLineShowsCountsAndWrapsBeforeColumn75)
{
	DviWriter w;
	w.pre();
	w.bop({5, 0, 0, 7}).eop().bop(-2).eop().bop({1, 0, 3, 0, 0, 0, 0, 0, 0, 0}).eop();
	w.bop({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).eop();
	for (int i = 1; i <= 20; i++)
		w.bop(i).eop();
	w.post().post_post();
	Input(w.bytes);
	ChildResult r = Cull({"-", in, out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		"[5.0.0.7] [-2] [1.0.3] [1.2.3.4.5.6.7.8.9.10] [1] [2] [3] [4] [5] [6] [7]\n"
		"[8] [9] [10] [11] [12] [13] [14] [15] [16] [17] [18] [19] [20]\n"
		"Wrote 24 pages, " +
			std::to_string(Output().size()) + " bytes\n");
	r = Cull({"=1", in, out});
	EXPECT_EQ(r.err, "[5.0.0.7]\nWrote 1 page, 100 bytes\n");
}

// Pages written are counted in full; the postamble's t keeps the low 16 bits.
TEST_F(PagecullCli, SeventyThousandPages)
{
	DviWriter w;
	w.pre();
	for (int i = 0; i < 70000; i++)
		w.bop(i).eop();
	w.post().post_post();
	Input(w.bytes);
	ChildResult r = Cull({"-", in, out});
	EXPECT_EQ(r.status, 0);
	std::string o = Output();
	std::string tail = "\nWrote 70000 pages, " + std::to_string(o.size()) + " bytes\n";
	ASSERT_GE(r.err.size(), tail.size());
	EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
	EXPECT_EQ(o,
		w.bytes.substr(0, 15 + 70000 * 46) +
			DviWriter().post(0, 0, 0, 70000 & 0xffff, 15 + 69999 * 46).bytes +
			o.substr(15 + 70000 * 46 + 29));
}

// How the words of a command line are taken: options, file names, page lists.
TEST_F(PagecullCli, CommandLineForms)
{
	DviWriter w;
	w.pre().bop(1).eop().bop(2).eop().bop(3).eop().bop(4).eop().bop(-5).eop().post().post_post();
	Input(w.bytes);
	auto pages = [&](const std::string &o) { // count0 of each page of an output
		std::string s;
		for (size_t i = 15; i + 45 <= o.size() && static_cast<unsigned char>(o[i]) == DVI_BOP;
			 i += 46)
			s += std::to_string(static_cast<int32_t>((uint32_t(uint8_t(o[i + 1])) << 24) |
					 (uint32_t(uint8_t(o[i + 2])) << 16) | (uint32_t(uint8_t(o[i + 3])) << 8) |
					 uint32_t(uint8_t(o[i + 4])))) +
				" ";
		return s;
	};
	struct Case {
		std::vector<std::string> args;
		const char *pages;
	} cases[] = {
		{{"1-3", in, out}, "1 2 3 "},
		{{"-o", out, "1-3", in}, "1 2 3 "},
		{{"-i", in, "1-3", out}, "1 2 3 "},
		{{"-si", in, "-o" + out, "2"}, "2 "},
		{{"-s", "--", "-2", in, out}, "1 2 -5 "},
		{{"-s", ":2", in, out}, "1 2 -5 "},
		{{"-s", "-", in, out}, "1 2 3 4 -5 "},
		{{"-s", "odd", in, out}, "1 3 -5 "},
		{{"-s", "even.0", in, out}, "2 4 "},
		{{"-s", "=4-", in, out}, "4 -5 "},
		{{"-s", "4,2", "2", in, out}, "2 4 "}, // a page matched twice is copied once
		{{"-s", "5-3", in, out}, ""},
	};
	for (const Case &c : cases) {
		ChildResult r = Cull(c.args);
		EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
		EXPECT_EQ(pages(Output()), c.pages) << c.args[0] << " " << c.args[1];
	}
	// Relative names: oddpages.dvi and evening are file names, odd is a page list.
	WriteFileBytes(dir.file("oddpages.dvi"), w.bytes);
	ChildResult r = RunIn(dir.path(), {"-s", "odd", "oddpages.dvi", "evening"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(pages(ReadFileBytes(dir.file("evening"))), "1 3 -5 ");
}

TEST_F(PagecullCli, HelpAndVersion)
{
	ChildResult r = Cull({"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("Usage: " + Binary() +
					  " [-s] [-i infile] [-o outfile] pages [...] "
					  "[infile [outfile]]\n",
				  0),
		0u);
	EXPECT_EQ(r.err, "");
	r = Cull({"--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("pagecull ", 0), 0u);
}

TEST_F(PagecullCli, UsageErrors)
{
	Input(FontsInput().bytes);
	std::string usage =
		"Usage: " + Binary() + " [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]\n";
	// What is wrong, in one line before the usage text.
	auto Why = [&](const std::string &reason) { return P() + reason + "\n" + usage; };
	struct Case {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{}, Why("no page list given")},
		{{"-s", "-s"}, Why("no page list given")},
		{{"-x", "1"}, P() + "unknown option -x\n" + usage},
		{{"-:", "1"}, P() + "unknown option -:\n" + usage},
		{{"1", "-i"}, Why("unexpected argument `-i` after the page lists")},
		{{"-i"}, P() + "missing argument after -i\n" + usage},
		{{"-s", "-o"}, P() + "missing argument after -o\n" + usage},
		{{"-i", "a", "-i", "b", "1"}, Why("option -i given twice (`a` and `b`)")},
		{{"-o", "a", "-o", "b", "1"}, Why("option -o given twice (`a` and `b`)")},
		{{"-i", "a", "-o", "b", "1", "c"}, Why("unexpected argument `c` after the files")},
		{{"1", "a", "b", "c"}, Why("unexpected argument `c` after the files")},
		{{"1-3", "-o", "out.dvi"}, Why("unexpected argument `-o` after the page lists")},
		{{"1", "in.dvi", "-o", "x.dvi"}, Why("unexpected argument `-o` after the files")},
		{{"1", "2up.dvi"}, Why("input name `2up.dvi` begins with a digit: use -i")},
		{{"1", "in.dvi", "2up.dvi"}, Why("output name `2up.dvi` begins with a digit: use -o")},
		{{"1", "./a.dvi"}, Why("input name `./a.dvi` begins with `.`: use -i")},
		{{"1-x", "in.dvi", "o.dvi"}, Why("page list `1-x`: `x` is not a number")},
		{{"3*", in}, Why("page list `3*`: `*` stands alone in its field")},
		{{"1--3", in}, Why("page list `1--3`: a field has one range mark at most")},
		{{"5even", in}, Why("page list `5even`: `even` cannot follow a number or range mark")},
		{{"=3.1", in}, Why("page list `=3.1`: a position list (after `=`) has one field only")},
		{{"=_2", in}, Why("page list `=_2`: a position (after `=`) cannot be negative")},
		{{"1.2.3.4.5.6.7.8.9.10.11", in},
			Why("page list `1.2.3.4.5.6.7.8.9.10.11`: a list has ten fields at most")},
		{{"=", in}, Why("no page list given")},
		{{",,", in}, Why("no page list given")},
		{{in}, Why("no page list given")},
	};
	for (const Case &c : cases) {
		ChildResult r = Cull(c.args);
		EXPECT_EQ(r.status, 1) << (c.args.empty() ? "" : c.args[0]);
		EXPECT_EQ(r.err, c.err) << (c.args.empty() ? "" : c.args[0]);
		EXPECT_EQ(r.out, "");
	}
}

TEST_F(PagecullCli, FilesThatCannotBeOpened)
{
	Input(FontsInput().bytes);
	ChildResult r = Cull({"1", dir.file("none.dvi"), out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, P() + "cannot read " + dir.file("none.dvi") + ": No such file or directory\n");
	r = Cull({"1", in, dir.file("no/such/dir.dvi")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		P() + "cannot write " + dir.file("no/such/dir.dvi") + ": No such file or directory\n");
	// A directory opens, but is no file to read: said so, before any output is made.
	r = Cull({"1", dir.path(), dir.file("fromdir.dvi")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, P() + "cannot read " + dir.path() + ": Is a directory\n");
	EXPECT_FALSE(std::filesystem::exists(dir.file("fromdir.dvi")));
}

// The output may not be the input, by any name: refused before the file is truncated.
TEST_F(PagecullCli, OutputThatIsTheInputIsRefused)
{
	std::string bytes = FontsInput().bytes;
	Input(bytes);
	ASSERT_EQ(symlink(in.c_str(), dir.file("sym.dvi").c_str()), 0);
	ASSERT_EQ(link(in.c_str(), dir.file("hard.dvi").c_str()), 0);
	for (const std::string &name : {in, dir.file("sym.dvi"), dir.file("hard.dvi")}) {
		ChildResult r = Cull({"1", in, name});
		EXPECT_EQ(r.status, 1) << name;
		EXPECT_EQ(r.err, P() + "will not write " + name + ": it is the input file\n");
		EXPECT_EQ(ReadFileBytes(in), bytes);
	}
	ChildResult r = RunCommand({"sh", "-c", "exec \"$0\" 1 \"$1\" >>\"$1\"", Binary(), in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, P() + "will not write standard output: it is the input file\n");
	r = RunCommand({"sh", "-c", "exec \"$0\" 1 -o \"$1\" <\"$1\"", Binary(), in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(ReadFileBytes(in), bytes);
}

// An output file that exists is replaced, whatever it held: no byte of a longer old file stays
// behind the new one (an empty one is left untruncated, the outcome is the same).
TEST_F(PagecullCli, AnExistingOutputIsReplaced)
{
	Input(FontsInput().bytes);
	for (const std::string &old : {std::string(), std::string(1, 'x'), std::string(100000, 'x')}) {
		WriteFileBytes(out, old);
		ChildResult r = Cull({"-s", "1,2,4", in, out});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(Output(), FontsExpected()) << old.size() << " bytes before";
	}
}

TEST_F(PagecullCli, WriteErrorsAreReported)
{
	Input(FontsInput().bytes);
	for (const char *list : {"9", "-"}) { // the smallest output too: never a silent success
		ChildResult r = Cull({"-s", list, in, "/dev/full"});
		EXPECT_EQ(r.status, 1) << list;
		EXPECT_EQ(r.err, P() + "error writing DVI file: No space left on device\n") << list;
	}
}

// A damaged input: exit status 1 and exactly these lines; the output holds only bytes that
// were read (up to where the damage was found).
TEST_F(PagecullCli, DamagedInputs)
{
	const std::string eofLines = P() + "unexpected end of file in DVI file\n" + DviFollowUp("IN");
	const std::string help = P() + "unexpected EOF, help\n";
	auto unexpected = [&](const std::string &what) {
		return P() + "unexpected " + what + " in DVI file\n" + DviFollowUp("IN");
	};
	auto pre = [] {
		DviWriter w;
		w.pre();
		return w;
	};
	auto page1 = [&] { // a page in a defined font 0
		DviWriter w = pre();
		w.bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").set_char('a');
		return w;
	};
	auto cut = [](DviWriter w, size_t n) { return w.bytes.substr(0, w.size() - n); };
	struct Case {
		const char *what;
		std::string input;
		const char *list;
		std::string err;
		std::string out; // the output's bytes, when they are fixed
	} cases[] = {
		{"empty input", "", "-", eofLines, ""},
		{"no pre", DviWriter().bop(1).bytes, "-",
			P() + "missing PRE in DVI file\n" + DviFollowUp("IN"), ""},
		{"version 3", DviWriter().pre(1, 1, 1, "", 3).bytes, "-",
			P() + "IN is not a DVI version 2 file\n", ""},
		{"pre byte only", "\xf7", "-", P() + "IN is not a DVI version 2 file\n", ""},
		{"num 0", DviWriter().pre(0, 473628672, 1000).bytes, "-",
			P() + "Bad preamble, num = 0, den = 473628672, mag = 1000\n", ""},
		{"mag negative", DviWriter().pre(1, 2, 0xffffffff).bytes, "-",
			P() + "Bad preamble, num = 1, den = 2, mag = -1\n", ""},
		{"pre cut in den", cut(pre(), 8), "-", help, ""},
		{"comment cut", cut(DviWriter().pre(1, 2, 3, "abc"), 1), "-", help,
			std::string("\xf7\x02\0\0\0\x01\0\0\0\x02\0\0\0\x03\x03"
						"ab",
				17)},
		{"end after a page", DviWriter(pre()).bop(1).eop().bytes, "-", eofLines, ""},
		{"bop cut", cut(DviWriter(pre()).bop(1), 3), "-", help, pre().bytes},
		{"bop in page", DviWriter(pre()).bop(1).bop(2).bytes, "9", unexpected("BOP (during page)"),
			""},
		{"eop outside", DviWriter(pre()).eop().bytes, "-", unexpected("EOP (outside page)"), ""},
		{"pre in body", DviWriter(pre()).pre().bytes, "-", unexpected("PRE"), ""},
		{"post in page", DviWriter(pre()).bop(1).post().bytes, "9",
			unexpected("POST (inside page)"), ""},
		{"post_post", DviWriter(pre()).post_post(0).bytes, "-", unexpected("POSTPOST"), ""},
		{"opcode 250", DviWriter(pre()).bop(1).u8(250).bytes, "9",
			P() + "undefined DVI opcode 250\n" + DviFollowUp("IN"), ""},
		{"opcode 254 copied", DviWriter(pre()).bop(1).u8(254).bytes, "-",
			P() + "undefined DVI opcode 254\n" + DviFollowUp("IN"), ""},
		{"fnt_def cut in k", cut(DviWriter(pre()).fnt_def(300, 0, 0, 0, "", ""), 15), "-", help,
			""},
		{"fnt_def cut in name", cut(DviWriter(pre()).fnt_def(1, 0, 0, 0, "", "cmr10"), 2), "-",
			help, ""},
		{"font twice",
			DviWriter(pre()).fnt_def(5, 0, 0, 0, "", "a").fnt_def(5, 0, 0, 0, "", "a").bytes, "-",
			P() + "font 5 already defined\n", ""},
		{"undefined font", DviWriter(pre()).bop(1).fnt(4).set_char('a').bytes, "-",
			P() + "DVI file requested font 4 without defining it\n", ""},
		{"font 0 never defined", DviWriter(pre()).bop(1).put_char(1).bytes, "-",
			P() + "DVI file requested font 0 without defining it\n", ""},
		// Cut inside a command: nothing of it is written.
		{"set2 cut", cut(DviWriter(page1()).set_char(1000), 1), "-", eofLines, ""},
		{"right3 cut", cut(DviWriter(page1()).right(100000, 3), 1), "-", eofLines, ""},
		{"rule cut", cut(DviWriter(page1()).set_rule(1, 2), 4), "-", eofLines, ""},
		{"xxx2 length cut", cut(DviWriter(page1()).xxx("abc", 2), 4), "-", eofLines, ""},
		{"special cut", cut(DviWriter(page1()).xxx("0123456789"), 4), "-", eofLines, ""},
		{"skipped special cut", cut(DviWriter(page1()).xxx("0123456789"), 4), "9", eofLines, ""},
		{"huge skipped special", DviWriter(page1()).u8(DVI_XXX4).s32(0x7fffffff).raw("ab").bytes,
			"9", eofLines, ""},
		{"negative special", DviWriter(page1()).u8(DVI_XXX4).s32(-5).raw("abcdef").bytes, "-",
			unexpected("special with a negative length"), ""},
		{"negative special skipped", DviWriter(page1()).u8(DVI_XXX4).s32(-1).raw("abcdef").bytes,
			"9", unexpected("special with a negative length"), ""},
	};
	for (const Case &c : cases) {
		WriteFileBytes(dir.file("IN"), c.input);
		// To standard output, which is streamed: what was written before the damage stays.
		ChildResult r = RunIn(dir.path(), {"-s", "-i", "IN", c.list});
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_EQ(WithoutPlace(r.err), c.err) << c.what;
		if (!c.out.empty()) {
			EXPECT_EQ(r.out, c.out) << c.what;
		}
	}
}

// Input that ends inside a copied command: the run stops with the end-of-file diagnostic and
// the output ends with the last byte that was really read.
TEST_F(PagecullCli, CutCommandsWriteOnlyWhatWasRead)
{
	auto page = [] {
		DviWriter w;
		w.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").set_char('a');
		return w;
	};
	auto copied = [] {
		DviWriter w;
		w.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt_num(0).set_char('a');
		return w;
	};
	struct Case {
		const char *what;
		std::string input;
		size_t cut;         // bytes cut off the end of the input
		std::string output; // the whole output
	} cases[] = {
		{"special", DviWriter(page()).xxx("0123456789").bytes, 4,
			DviWriter(copied()).xxx("0123456789").bytes.substr(0, copied().size() + 2 + 6)},
		{"set2", DviWriter(page()).set_char(1000).bytes, 1, copied().bytes},
		{"put_rule", DviWriter(page()).put_rule(1, 2).bytes, 5, copied().bytes},
		{"op255", DviWriter(page()).raw("\xff\x01").bytes, 1, copied().bytes},
	};
	for (const Case &c : cases) {
		Input(c.input.substr(0, c.input.size() - c.cut));
		ChildResult r = Cull({"-s", "-", in}); // streamed to standard output
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_EQ(
			WithoutPlace(r.err), P() + "unexpected end of file in DVI file\n" + DviFollowUp(in))
			<< c.what;
		EXPECT_EQ(r.out, c.output) << c.what;
	}
}

TEST_F(PagecullCli, PostambleChecksAndShortTrailers)
{
	auto doc = [](uint32_t mag2) {
		DviWriter w;
		w.pre(25400000, 473628672, 1000).bop(1).eop();
		w.mag = static_cast<int32_t>(mag2);
		w.post(7, 8, 9).post_post();
		return w;
	};
	Input(doc(2000).bytes);
	ChildResult r = Cull({"-s", "-", in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(
		WithoutPlace(r.err), P() + "mismatched \\magnification in DVI file\n" + DviFollowUp(in));
	EXPECT_EQ(r.out, doc(1000).bytes.substr(0, 15 + 46)); // streamed: the pages are left behind

	// Nothing after the postamble's s is read: a file cut there is complete enough.
	DviWriter full = doc(1000);
	Input(full.bytes.substr(0, full.postOffset + 27));
	r = Cull({"-s", "-", in, out});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(Output(), full.bytes);
	Input(full.bytes.substr(0, full.postOffset + 26));
	EXPECT_EQ(WithoutPlace(Cull({"-s", "-", in, out}).err), P() + "unexpected EOF, help\n");

	// A character on a skipped page needs no font; the stdin name shows in diagnostics.
	DviWriter w;
	w.pre().bop(1).set_char('a').eop().bop(2).u8(251);
	r = Cull({"-s", "2"}, w.bytes);
	EXPECT_EQ(WithoutPlace(r.err), P() + "undefined DVI opcode 251\n" + DviFollowUp("`stdin'"));
}

// ---------------------------------------------------------------------------------------------
// A named output is written to a temporary file beside it and renamed over it only at the end.

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string &dir)
{
	std::vector<std::string> names;
	for (const auto &e : std::filesystem::directory_iterator(dir))
		names.push_back(e.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// n pages, each with a special of 1000 bytes, so that a late page lies far beyond the first
// buffer of output; page k of them (from 1) damaged by an undefined opcode when damaged > 0.
std::string ManyPages(int n, int damaged)
{
	DviWriter w;
	w.pre().fnt_def(0, CK, SZ, SZ, "", "cmr10");
	for (int i = 1; i <= n; i++) {
		w.bop(i).fnt_num(0).set_char('a').xxx(std::string(1000, 'x'));
		if (i == damaged)
			w.u8(250);
		w.eop();
	}
	w.post().fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	return w.bytes;
}

TEST_F(PagecullCli, FailedRunLeavesTheOutputAsItWas)
{
	const std::string good = "an older output, not to be lost";
	const std::string undefined = P() + "undefined DVI opcode 250\n" + DviFollowUp(in);
	for (int damaged : {1, 300}) { // at the first page, and past 256 KiB of output
		WriteFileBytes(out, good);
		chmod(out.c_str(), 0640);
		Input(ManyPages(300, damaged));
		ChildResult r = Cull({"-s", "-", in, out});
		EXPECT_EQ(r.status, 1) << damaged;
		EXPECT_EQ(r.err.substr(0, undefined.size()), undefined) << damaged;
		EXPECT_EQ(Output(), good) << damaged;
		EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.dvi", "out.dvi"})) << damaged;
		struct stat st;
		ASSERT_EQ(stat(out.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0640u);
	}
	// A failed run creates no file, early (no preamble) or late.
	for (const std::string &bytes : {std::string("junk"), ManyPages(300, 300)}) {
		unlink(out.c_str());
		Input(bytes);
		EXPECT_EQ(Cull({"-s", "-", in, out}).status, 1);
		EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"in.dvi"});
	}
}

// A run that succeeds replaces the output with the permissions a plain open gives: an existing
// file keeps its mode, a new one gets 0666 less the umask; a link is followed and stays.
TEST_F(PagecullCli, ReplacedOutputKeepsPlainOpenPermissions)
{
	Input(ManyPages(3, 0));
	WriteFileBytes(out, "old");
	chmod(out.c_str(), 0604);
	ASSERT_EQ(Cull({"-s", "-", in, out}).status, 0);
	struct stat st;
	ASSERT_EQ(stat(out.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0604u);
	EXPECT_EQ(Output().substr(0, 1), "\xf7");

	std::string fresh = dir.file("new.dvi");
	ChildResult r = RunCommand(
		{"sh", "-c", "umask 027 && exec \"$0\" -s - \"$1\" \"$2\"", Binary(), in, fresh});
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(stat(fresh.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);

	std::string link = dir.file("link.dvi");
	ASSERT_EQ(symlink("new.dvi", link.c_str()), 0);
	WriteFileBytes(fresh, "old");
	ASSERT_EQ(Cull({"-s", "1", in, link}).status, 0);
	struct stat lst;
	ASSERT_EQ(lstat(link.c_str(), &lst), 0);
	EXPECT_TRUE(S_ISLNK(lst.st_mode));
	EXPECT_EQ(ReadFileBytes(fresh).substr(0, 1), "\xf7");
	EXPECT_EQ(
		Names(dir.path()), (std::vector<std::string>{"in.dvi", "link.dvi", "new.dvi", "out.dvi"}));
}

// A name of 250 bytes is one a plain open takes, but too long to take "." and ".XXXXXX" as well:
// the temporary file then has a short name of its own, and the output is written all the same,
// new or replaced.
TEST_F(PagecullCli, AnOutputNameTooLongForItsTemporaryNameIsWritten)
{
	Input(ManyPages(3, 0));
	const std::string name(250, 'o');
	const std::string path = dir.file(name);
	for (bool existing : {false, true}) {
		if (existing) {
			WriteFileBytes(path, "old");
			chmod(path.c_str(), 0604);
		}
		ChildResult r = Cull({"-s", "-", in, path});
		ASSERT_EQ(r.status, 0) << existing << ": " << r.err;
		EXPECT_EQ(ReadFileBytes(path).substr(0, 1), "\xf7") << existing;
		EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.dvi", name})) << existing;
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0);
		if (existing) {
			EXPECT_EQ(st.st_mode & 07777, 0604u);
		}
	}
}

// INT, TERM, HUP and PIPE ending the program at several moments (before the first page, after
// a few pages, after many) leave the old output and no temporary file. The input comes through
// a pipe, so that the moment is the test's: the program waits for more input there.
TEST_F(PagecullCli, SignalsLeaveNoTemporaryFile)
{
	const std::string bytes = ManyPages(400, 0);
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
		for (size_t fed : {size_t{0}, size_t{5000}, bytes.size() / 2}) {
			WriteFileBytes(out, "old");
			int fds[2];
			ASSERT_EQ(pipe(fds), 0);
			pid_t pid = fork();
			ASSERT_GE(pid, 0);
			if (pid == 0) {
				dup2(fds[0], 0);
				close(fds[0]);
				// (a shell may have started the tests with INT ignored, which the program keeps)
				for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
					signal(s, SIG_DFL);
				close(fds[1]);
				std::string bin = Binary();
				execl(bin.c_str(), bin.c_str(), "-s", "-o", out.c_str(), "-", nullptr);
				_exit(127);
			}
			close(fds[0]);
			ASSERT_EQ(write(fds[1], bytes.data(), fed), static_cast<ssize_t>(fed));
			// Until the temporary file stands and the fed bytes are taken.
			for (int i = 0; i < 200 && Names(dir.path()).size() < 2; i++)
				usleep(5000);
			usleep(20000);
			kill(pid, sig);
			int ws = 0;
			waitpid(pid, &ws, 0);
			close(fds[1]);
			EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig)
				<< sig << " after " << fed << ": wait status " << ws;
			EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.dvi"})
				<< sig << " after " << fed;
			EXPECT_EQ(Output(), "old");
		}
	}
}

// A damage report ends an unfinished progress line first and is followed by a line that names
// the place: the page by its position in the file and its \count0, and the byte offset of the
// command at fault. A failure of the output names no place.
TEST_F(PagecullCli, DamageReportsNameThePlace)
{
	auto place = [&](const std::string &where, size_t offset) {
		return P() + where + ", at byte offset " + std::to_string(offset) + "\n";
	};
	auto sure = DviFollowUp(in);
	struct Case {
		const char *what;
		std::string input;
		std::vector<std::string> args;
		std::string err;
	};
	std::vector<Case> cases;
	{
		DviWriter w;
		w.pre().bop(7).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt_num(0).set_char('a').eop();
		w.bop(8).set_char('b');
		size_t at = w.size();
		w.u8(250);
		w.eop();
		cases.push_back({"in a page", w.bytes, {"-", in},
			"[7] [8\n" + P() + "undefined DVI opcode 250\n" + sure +
				place("in page 2 of " + in + " (\\count0 8)", at)});
		cases.push_back({"in a skipped page, silent", w.bytes, {"-s", "7", in},
			P() + "undefined DVI opcode 250\n" + sure +
				place("in page 2 of " + in + " (\\count0 8)", at)});
	}
	{
		DviWriter w;
		w.pre().bop(3).eop();
		size_t at = w.size();
		w.u8(DVI_PRE);
		cases.push_back({"between pages", w.bytes, {"-s", "-", in},
			P() + "unexpected PRE in DVI file\n" + sure +
				place("after page 1 of " + in + " (\\count0 3)", at)});
	}
	{
		DviWriter w;
		w.pre();
		size_t at = w.size();
		w.u8(DVI_EOP);
		cases.push_back({"before the first page", w.bytes, {"-s", "-", in},
			P() + "unexpected EOP (outside page) in DVI file\n" + sure +
				place("before the first page of " + in, at)});
	}
	{
		DviWriter w;
		w.pre();
		size_t at = w.size();
		w.bop(1);
		cases.push_back({"bop cut short", w.bytes.substr(0, at + 20), {"-s", "-", in},
			P() + "unexpected EOF, help\n" + place("in the bop of page 1 of " + in, at)});
	}
	{
		DviWriter w;
		w.pre().bop(5).fnt_num(4);
		size_t at = w.size();
		w.set_char('x').eop();
		cases.push_back({"undefined font", w.bytes, {"-s", "-", in},
			P() + "DVI file requested font 4 without defining it\n" +
				place("in page 1 of " + in + " (\\count0 5)", at)});
	}
	{
		DviWriter w;
		w.pre(0);
		cases.push_back({"preamble", w.bytes, {"-s", "-", in},
			P() + "Bad preamble, num = 0, den = 473628672, mag = 1000\n" +
				place("in the preamble of " + in, 0)});
	}
	{
		DviWriter w;
		w.pre().bop(1).eop();
		w.mag = 999;
		w.post().post_post();
		cases.push_back({"postamble", w.bytes, {"-s", "-", in},
			P() + "mismatched \\magnification in DVI file\n" + sure +
				place("in the postamble of " + in, static_cast<size_t>(w.postOffset))});
	}
	for (const Case &c : cases) {
		Input(c.input);
		ChildResult r = Cull(c.args);
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
	}
	// The output's failure is not the input's damage.
	Input(FontsInput().bytes);
	ChildResult r = Cull({"-s", "-", in, "/dev/full"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, P() + "error writing DVI file: No space left on device\n");
}

} // namespace
