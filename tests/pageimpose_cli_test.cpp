// The built pageimpose binary on small DVI files made byte by byte: exact output bytes, the
// order of pages on the sheets (read back by the independent lister tests/scripts/dvilist.py),
// fonts of joined inputs, paper sizes, and every refusal with its message and status.
#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace dvitest;

namespace {

std::string Tool(const char *name)
{
	const char *dir = std::getenv("DVI_BUILD_DIR");
	return std::string(dir != nullptr && *dir ? dir : DVI_BUILD_DIR) + "/dvi/" + name;
}

ChildResult Impose(std::vector<std::string> args, const std::string &input = "")
{
	args.insert(args.begin(), Tool("pageimpose"));
	return RunCommand(args, input);
}

std::string P()
{
	return Tool("pageimpose") + ": ";
}

// The offset of post in a DVI file, from post_post's q.
size_t PostOffsetOf(const std::string &dvi)
{
	size_t i = dvi.find_last_not_of('\xdf');
	uint32_t q = 0;
	for (size_t k = i - 4; k < i; k++)
		q = q << 8 | static_cast<uint8_t>(dvi[k]);
	return q;
}

constexpr uint32_t CK = 0x12345678;
constexpr int32_t SZ = 655360;
// Letter paper in scaled points (TeX's DVI unit): 8.5in and 11in of 72.27pt of 65536sp.
constexpr int32_t LetterW = 40258437, LetterH = 52099154;

// n pages; page k has \count0 = first + k - 1 and, as its mark, a rule of height and width k.
DviWriter Doc(int n, int first = 1, const char *font = "cmr10", int32_t mag = 1000)
{
	DviWriter w;
	w.pre(25400000, 473628672, mag, "doc");
	for (int k = 1; k <= n; k++) {
		w.bop(first + k - 1);
		if (k == 1)
			w.fnt_def(3, CK, SZ, SZ, "", font);
		w.fnt(3).set_char('A').set_rule(k, k).eop();
	}
	w.post(100, 200, 0).fnt_def(3, CK, SZ, SZ, "", font).post_post();
	return w;
}

class PageimposeCli : public ::testing::Test {
	protected:
	TempDir dir;
	std::string in = dir.file("in.dvi");
	std::string out = dir.file("out.dvi");
	void Input(const std::string &bytes, const std::string &path = "")
	{
		WriteFileBytes(path.empty() ? in : path, bytes);
	}
	std::string Output() { return ReadFileBytes(out); }

	// The lister's check of each file, in one run of it (the interpreter is slow to start):
	// the page lines of each.
	std::vector<std::vector<std::string>> ListAll(const std::vector<std::string> &files)
	{
		std::vector<std::string> argv = {"python3", "-c",
			"import sys\n"
			"sys.path.insert(0, sys.argv[1])\n"
			"import dvilist\n"
			"for f in sys.argv[2:]:\n"
			"    sys.argv = ['dvilist', 'check', f]\n"
			"    try:\n"
			"        dvilist.main()\n"
			"    except SystemExit:\n"
			"        print('FAULT')\n"
			"    print('==', flush=True)\n",
			DVI_TEST_SCRIPTS};
		argv.insert(argv.end(), files.begin(), files.end());
		ChildResult r = RunCommand(argv);
		EXPECT_EQ(r.err, "");
		std::vector<std::vector<std::string>> lists(1);
		std::istringstream s(r.out);
		for (std::string line; std::getline(s, line);) {
			if (line == "==")
				lists.emplace_back();
			else
				lists.back().push_back(line);
		}
		lists.pop_back();
		EXPECT_EQ(lists.size(), files.size());
		return lists;
	}

	// The lister's check of the output: its page lines.
	std::vector<std::string> Listed() { return ListAll({out})[0]; }

	// Each sheet as "COUNT0:" and, per slot (by its offset, in slots), the mark of the page
	// placed there or '-' for none: "3:3,4", "0:-,1".
	std::vector<std::string> Sheets(const std::vector<std::pair<int32_t, int32_t>> &slots)
	{
		return SheetsOf(Listed(), slots);
	}

	static std::vector<std::string> SheetsOf(const std::vector<std::string> &listed,
		const std::vector<std::pair<int32_t, int32_t>> &slots)
	{
		std::vector<std::string> sheets;
		for (const std::string &line : listed) {
			std::vector<std::string> marks(slots.size(), "-");
			std::istringstream parts(line);
			std::string part, counts;
			int32_t dx = 0, dy = 0;
			int depth = 0;
			while (std::getline(parts, part, '|')) {
				part.erase(0, part.find_first_not_of(' '));
				part.erase(part.find_last_not_of(' ') + 1);
				if (part.rfind("counts ", 0) == 0) {
					counts = part.substr(7, part.find('.') - 7);
				} else if (part == "push") {
					if (depth++ == 0)
						dx = dy = 0;
				} else if (part == "pop") {
					depth--;
				} else if (depth == 1 && part.rfind("right", 0) == 0) {
					dx = std::stoi(part.substr(part.find(' ')));
				} else if (depth == 1 && part.rfind("down", 0) == 0) {
					dy = std::stoi(part.substr(part.find(' ')));
				} else if (part.rfind("set_rule ", 0) == 0) {
					size_t slot = 0;
					while (slot < slots.size() && slots[slot] != std::make_pair(dx, dy))
						slot++;
					if (slot == slots.size())
						ADD_FAILURE() << "a page at " << dx << "," << dy << ": " << line;
					else
						marks[slot] = part.substr(9, part.find(' ', 9) - 9);
				}
			}
			std::string sheet = counts + ":";
			for (size_t i = 0; i < marks.size(); i++) {
				if (i > 0)
					sheet += ',';
				sheet += marks[i];
			}
			sheets.push_back(sheet);
		}
		return sheets;
	}
};

// The pages of a document of n, grouped per sheet as a model lays them out: 0 is blank.
using Model = std::vector<std::vector<int>>;

std::vector<std::string> Expect(const Model &m)
{
	std::vector<std::string> sheets;
	for (const std::vector<int> &sheet : m) {
		int first = 0;
		for (int p : sheet)
			if (first == 0)
				first = p;
		std::string s = std::to_string(first) + ":";
		for (size_t i = 0; i < sheet.size(); i++) {
			if (i > 0)
				s += ',';
			s += sheet[i] ? std::to_string(sheet[i]) : std::string("-");
		}
		sheets.push_back(s);
	}
	return sheets;
}

Model Booklet(int n, int sig)
{
	if (sig == 0)
		sig = (n + 3) / 4 * 4;
	Model m;
	for (int base = 0; base < n; base += sig) {
		auto page = [&](int k) { return base + k <= n ? base + k : 0; };
		for (int i = 0; i < sig / 4; i++) {
			m.push_back({page(sig - 2 * i), page(2 * i + 1)});
			m.push_back({page(2 * i + 2), page(sig - 2 * i - 1)});
		}
	}
	return m;
}

Model NUp(int n, int k)
{
	Model m;
	for (int p = 1; p <= n; p += k) {
		std::vector<int> sheet;
		for (int i = 0; i < k; i++)
			sheet.push_back(p + i <= n ? p + i : 0);
		m.push_back(sheet);
	}
	return m;
}

TEST_F(PageimposeCli, TwoUpByteForByte)
{
	// Page 2 leaves a push open; the sheet closes it before its own pop.
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "in");
	w.bop(1).fnt_def(5, CK, SZ, SZ, "", "cmr10").fnt(5).set_char('A').eop();
	w.nop();
	w.bop({2, 0, 7}).fnt(5).push().set_char('B').eop();
	w.post(100, 200, 1).fnt_def(5, CK, SZ, SZ, "", "cmr10").post_post();
	Input(w.bytes);
	ChildResult r = Impose({"-n", "2", in, "-o", out});
	ASSERT_EQ(r.status, 0) << r.err;

	DviWriter e;
	e.pre(25400000, 473628672, 1000, "in");
	e.bop(1).push().fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A').pop();
	e.push().right(LetterW).push().set_char('B').pop().pop().eop(); // font 0 is still selected
	// l and u: the input's, at the page's offset; s: the page's push inside the sheet's.
	e.post(100, LetterW + 200, 2).fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	EXPECT_EQ(Output(), e.bytes);
	EXPECT_EQ(r.err, "[1]\nWrote 1 page, " + std::to_string(e.bytes.size()) + " bytes\n");

	// The same through pipes, silent.
	r = Impose({"-s", "-n", "2"}, w.bytes);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, e.bytes);
	EXPECT_EQ(r.err, "");
}

TEST_F(PageimposeCli, PageOrdersForOneToSeventeenPages)
{
	const std::vector<std::pair<int32_t, int32_t>> one = {{0, 0}}, two = {{0, 0}, {LetterW, 0}},
												   four = {{0, 0}, {LetterW, 0}, {0, LetterH},
													   {LetterW, LetterH}};
	struct Run {
		std::string what, file;
		const std::vector<std::pair<int32_t, int32_t>> *slots;
		Model want;
	};
	std::vector<Run> runs;
	std::vector<std::string> files;
	for (int n = 1; n <= 17; n++) {
		std::string doc = dir.file("doc" + std::to_string(n) + ".dvi");
		Input(Doc(n).bytes, doc);
		Model reverse;
		for (int p = n; p >= 1; p--)
			reverse.push_back({p});
		std::vector<std::pair<std::vector<std::string>, Run>> cases = {
			{{"-r"}, {"reverse", "", &one, reverse}},
			{{"-n", "2"}, {"2-up", "", &two, NUp(n, 2)}},
			{{"-n", "4"}, {"4-up", "", &four, NUp(n, 4)}},
			{{"-b"}, {"booklet", "", &two, Booklet(n, 0)}},
		};
		for (int sig : {4, 8, 16})
			cases.push_back({{"-b", std::to_string(sig)},
				{"booklet of signature " + std::to_string(sig), "", &two, Booklet(n, sig)}});
		for (auto &[args, run] : cases) {
			run.what += ", " + std::to_string(n) + " pages";
			run.file = dir.file("out" + std::to_string(runs.size()) + ".dvi");
			std::vector<std::string> argv = {"-s", doc, "-o", run.file};
			argv.insert(argv.begin(), args.begin(), args.end());
			ASSERT_EQ(Impose(argv).status, 0) << run.what;
			files.push_back(run.file);
			runs.push_back(run);
		}
	}
	std::vector<std::vector<std::string>> listed = ListAll(files);
	ASSERT_EQ(listed.size(), runs.size());
	for (size_t i = 0; i < runs.size(); i++)
		EXPECT_EQ(SheetsOf(listed[i], *runs[i].slots), Expect(runs[i].want)) << runs[i].what;
}

TEST_F(PageimposeCli, ReverseAndShiftsAreLayouts)
{
	Input(Doc(5).bytes);
	ASSERT_EQ(Impose({"-s", "-r", in, "-o", out}).status, 0);
	std::string reversed = Output();
	ASSERT_EQ(Impose({"-s", "-l", "1:-1", in, "-o", out}).status, 0);
	EXPECT_EQ(Output(), reversed);

	ASSERT_EQ(Impose({"-s", "-x", "1pt", "-y", "-2pt", in, "-o", out}).status, 0);
	std::string shifted = Output();
	ASSERT_EQ(Impose({"-s", "-l", "1:1@(1pt,-2pt)", in, "-o", out}).status, 0);
	EXPECT_EQ(Output(), shifted);
	EXPECT_EQ(Sheets({{65536, -131072}}), Expect(NUp(5, 1)));

	// -r reverses the chosen pages before the layout.
	ASSERT_EQ(Impose({"-s", "-r", "-n", "2", in, "-o", out}).status, 0);
	EXPECT_EQ(
		Sheets({{0, 0}, {LetterW, 0}}), (std::vector<std::string>{"5:5,4", "3:3,2", "1:1,-"}));
}

TEST_F(PageimposeCli, JoinedInputsAndPageLists)
{
	std::string a = dir.file("a.dvi"), b = dir.file("b.dvi");
	Input(Doc(3, 1).bytes, a);
	Input(Doc(2, 10).bytes, b);
	ASSERT_EQ(Impose({"-s", a, b, "-o", out}).status, 0);
	EXPECT_EQ(Sheets({{0, 0}}), (std::vector<std::string>{"1:1", "2:2", "3:3", "10:1", "11:2"}));
	// Equal font definitions of the two files share one number: one definition in the body.
	std::string o = Output();
	EXPECT_EQ(o.find("cmr10"), o.rfind("cmr10", PostOffsetOf(o)));

	// A page list chooses in each input; positions count within each file.
	ASSERT_EQ(Impose({"-s", "-p", "=2", a, b, "-o", out}).status, 0);
	EXPECT_EQ(Sheets({{0, 0}}), (std::vector<std::string>{"2:2", "11:2"}));
	ASSERT_EQ(Impose({"-s", "-p", "3", "-p", "10", "-n", "2", a, b, "-o", out}).status, 0);
	EXPECT_EQ(Sheets({{0, 0}, {LetterW, 0}}), (std::vector<std::string>{"3:3,1"}));

	// Different fonts get numbers of their own; the second file's pages use the second.
	Input(Doc(2, 10, "cmtt10").bytes, b);
	ASSERT_EQ(Impose({"-s", a, b, "-o", out}).status, 0);
	std::vector<std::string> lines = Listed();
	ASSERT_EQ(lines.size(), 5u);
	EXPECT_NE(lines[0].find("/cmr10"), std::string::npos);
	EXPECT_NE(lines[4].find("/cmtt10"), std::string::npos);
}

TEST_F(PageimposeCli, BlankSheetsHaveZeroCounts)
{
	Input(Doc(1, 7).bytes);
	ASSERT_EQ(Impose({"-s", "-b", in, "-o", out}).status, 0);
	// One page in a signature of four: its sheet's front is blank and page 1, the back blank.
	EXPECT_EQ(Sheets({{0, 0}, {LetterW, 0}}), (std::vector<std::string>{"7:-,1", "0:-,-"}));
	EXPECT_EQ(Listed()[1], "counts 0.0.0.0.0.0.0.0.0.0");
}

TEST_F(PageimposeCli, PapersizeSpecials)
{
	DviWriter w;
	w.pre();
	w.bop(1)
		.xxx("papersize=100pt,200pt")
		.fnt_def(0, CK, SZ, SZ, "", "cmr10")
		.fnt(0)
		.set_char('A')
		.eop();
	w.bop(2).xxx("papersize=100pt,200pt").fnt(0).set_char('B').eop();
	w.post().fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	Input(w.bytes);
	auto hex = [](const std::string &s) {
		std::string h;
		for (unsigned char c : s) {
			char b[3];
			std::snprintf(b, sizeof b, "%02x", c);
			h += b;
		}
		return h;
	};
	// The sheet is the page size times the layout; the pages' own specials are dropped, and the
	// page width is the papersize special's.
	ASSERT_EQ(Impose({"-s", "-n", "2", in, "-o", out}).status, 0);
	std::vector<std::string> lines = Listed();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].substr(0, lines[0].find(" | push")),
		"counts 1.0.0.0.0.0.0.0.0.0 | xxx " + hex("papersize=200.000pt,200.000pt"));
	EXPECT_EQ(lines[0].find("xxx", lines[0].find("push")), std::string::npos);
	EXPECT_NE(lines[0].find("right3 " + std::to_string(100 * 65536)), std::string::npos);

	// -P sets the sheet; without a papersize in the input nothing is written unless -P is given.
	ASSERT_EQ(Impose({"-s", "-P", "a4", in, "-o", out}).status, 0);
	EXPECT_NE(Listed()[0].find("| xxx " + hex("papersize=597.508pt,845.047pt") + " |"),
		std::string::npos);
	Input(Doc(2).bytes);
	// A sheet that takes the page larger turned is turned.
	ASSERT_EQ(Impose({"-s", "-P", "10in,5in", in, "-o", out}).status, 0);
	EXPECT_NE(Listed()[0].find(hex("papersize=361.350pt,722.700pt")), std::string::npos);
	ASSERT_EQ(Impose({"-s", in, "-o", out}).status, 0);
	EXPECT_EQ(Listed()[0].find("xxx"), std::string::npos);
}

struct Refusal {
	std::vector<std::string> args; // "IN" stands for the input file
	int status;
	std::string err; // "P: " stands for the program name prefix
};

TEST_F(PageimposeCli, RefusalsAndTheirMessages)
{
	Input(Doc(3).bytes);
	std::string usage = "Usage: " + Tool("pageimpose") +
		" [-rs] [-n N | -b [SIGNATURE] | -l LAYOUT] [-x DIM] [-y DIM] [-P PAPER]\n"
		"       [-S SCALE] [-m MAG] [-p LIST]... [-o outfile] [file.dvi|-]...\n";
	const Refusal cases[] = {
		{{"-l", "2:1+3", "IN"}, 1,
			"P: bad layout \"2:1+3\" at character 5: page 3 is beyond the group of 2 pages\n"},
		{{"-l", "1@(2,0)", "IN"}, 1,
			"P: bad layout \"1@(2,0)\" at character 5: a length needs a unit (pt, bp, mm, cm, in, "
			"pc, dd, cc, sp, pw, ph)\n"},
		{{"-n", "0", "IN"}, 1, "P: -n needs a whole number from 1 to 1048576, not \"0\"\n" + usage},
		{{"-b", "6", "IN"}, 1,
			"P: a booklet's signature is a multiple of 4 pages, not 6\n" + usage},
		{{"-n", "2", "-b", "IN"}, 1, "P: give only one of -n, -b and -l\n" + usage},
		{{"-S", "0", "IN"}, 1,
			"P: -S needs a scale above 0 and at most 100, such as 0.5, not \"0\"\n" + usage},
		{{"-S", "1e2", "IN"}, 1,
			"P: -S needs a scale above 0 and at most 100, such as 0.5, not \"1e2\"\n" + usage},
		{{"-p", "1--3", "IN"}, 1,
			"P: page list `1--3`: a field has one range mark at most\n" + usage},
		{{"-p", "1-x", "IN"}, 1, "P: page list `1-x`: `x` is not a number\n" + usage},
		{{"-o", "a.dvi", "-o", "b.dvi", "IN"}, 1,
			"P: option -o given twice (`a.dvi` and `b.dvi`)\n" + usage},
		{{"DIR"}, 1, "P: cannot read DIR: Is a directory\n"},
		{{"-x", "3", "IN"}, 1,
			"P: bad length \"3\" after -x (a number and a unit such as pt, mm or in)\n"},
		{{"-P", "a9", "IN"}, 1,
			"P: bad paper size \"a9\" (a name such as a4 or letter, or WIDTH,HEIGHT)\n"},
		{{"-q", "IN"}, 1, Tool("pageimpose") + ": unknown option -q\n" + usage},
		{{"-", "-"}, 1, "P: standard input can be read only once\n"},
		{{"-o", "IN", "IN"}, 1, "P: will not write IN: it is the input file\n"},
		{{"IN", "-o"}, 1, Tool("pageimpose") + ": missing argument after -o\n" + usage},
		{{"nosuch.dvi"}, 1, "P: cannot read nosuch.dvi: No such file or directory\n"},
		{{"-l",
			 "1048576/"
			 "1:1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|"
			 "1|1|1|1",
			 "IN"},
			1, "P: the layout makes 47185920 sheets, more than a DVI file can hold\n"},
	};
	for (const Refusal &c : cases) {
		std::vector<std::string> args;
		std::string joined;
		for (const std::string &a : c.args) {
			args.push_back(a == "IN" ? in : a == "DIR" ? dir.path() : a);
			joined += a + " ";
		}
		ChildResult r = Impose(args);
		std::string want = c.err;
		for (size_t at;
			 (at = want.find("P: ")) != std::string::npos && (at == 0 || want[at - 1] == '\n');)
			want.replace(at, 3, P());
		for (size_t at; (at = want.find("IN")) != std::string::npos;)
			want.replace(at, 2, in);
		for (size_t at; (at = want.find("DIR")) != std::string::npos;)
			want.replace(at, 3, dir.path());
		EXPECT_EQ(r.status, c.status) << joined;
		EXPECT_EQ(r.err, want) << joined;
	}
}

// Inputs in other units or magnifications are converted into the first one's: every movement,
// rule, w/x/y/z and font size; rounding is carried from movement to movement, so it never adds
// up along a page.
TEST_F(PageimposeCli, HelpAndVersion)
{
	ChildResult r = Impose({"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.rfind("Usage: " + Tool("pageimpose") + " [-rs]", 0), 0u) << r.out;
	// The paper names are the library's table.
	EXPECT_NE(r.out.find("a0 a1 a2 a3 a4 a5 a6 b4 b5 b6 letter legal ledger tabloid executive"),
		std::string::npos)
		<< r.out;
	r = Impose({"--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("pageimpose ", 0), 0u);
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST_F(PageimposeCli, JoiningConvertsUnitsAndMagnification)
{
	std::string a = dir.file("a.dvi"), b = dir.file("b.dvi");
	DviWriter da;
	da.pre(25400000, 473628672, 1000, "a");
	da.bop(1).fnt_def(3, CK, SZ, SZ, "", "cmr10").fnt(3).set_char('A').eop();
	da.post(100, 200).fnt_def(3, CK, SZ, SZ, "", "cmr10").post_post();
	Input(da.bytes, a);

	// Units twice as large: every dimension doubles, and the font (half the numbers, the same
	// size) becomes a's, sharing its number.
	DviWriter db;
	db.pre(2 * 25400000, 473628672, 1000, "b");
	db.bop(7).fnt_def(5, CK, SZ / 2, SZ / 2, "", "cmr10").fnt(5).right(3).w(5).w0();
	db.push().x(-1).x0().pop().down(7).y(2).y0().z(1).z0().set_rule(1, 2).put_rule(3, 4);
	db.set_char('B').eop();
	db.post(10, 20).fnt_def(5, CK, SZ / 2, SZ / 2, "", "cmr10").post_post();
	Input(db.bytes, b);
	ASSERT_EQ(Impose({"-s", a, b, "-o", out}).status, 0);
	DviWriter e;
	e.pre(25400000, 473628672, 1000, "a");
	e.bop(1).push().fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A').pop().eop();
	e.bop(7).push().right(6).right(10).right(10).push().right(-2).right(-2).pop();
	e.down(14).down(4).down(4).down(2).down(2).set_rule(2, 4).put_rule(6, 8).fnt(0);
	e.set_char('B').pop().eop();
	e.post(100, 200, 2).fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	EXPECT_TRUE(Output() == e.bytes);

	// A magnification of 2000 in the same units: the dimensions double, and so does the font's
	// size, not its design size: it stays the font at twice its size.
	DviWriter dm;
	dm.pre(25400000, 473628672, 2000, "m");
	dm.bop(1).fnt_def(5, CK, SZ, SZ, "", "cmr10").fnt(5).right(3).set_char('C').eop();
	dm.post(10, 20).fnt_def(5, CK, SZ, SZ, "", "cmr10").post_post();
	Input(dm.bytes, b);
	ASSERT_EQ(Impose({"-s", a, b, "-o", out}).status, 0);
	DviWriter em;
	em.pre(25400000, 473628672, 1000, "a");
	em.bop(1).push().fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A').pop().eop();
	em.bop(1).push().right(6).fnt_def(1, CK, 2 * SZ, SZ, "", "cmr10").fnt(1).set_char('C').pop();
	em.eop().post(100, 200, 1).fnt_def(0, CK, SZ, SZ, "", "cmr10");
	em.fnt_def(1, CK, 2 * SZ, SZ, "", "cmr10").post_post();
	EXPECT_TRUE(Output() == em.bytes);
	// -m sets the output's magnification; the pages are converted as before.
	ASSERT_EQ(Impose({"-s", "-m", "1500", a, b, "-o", out}).status, 0);
	std::string mag1500 = em.bytes;
	mag1500.replace(10, 4, std::string("\0\0\x05\xdc", 4));
	mag1500.replace(PostOffsetOf(mag1500) + 13, 4, std::string("\0\0\x05\xdc", 4));
	EXPECT_TRUE(Output() == mag1500);

	// Units a third as large: thirty movements by 1 are ten in all, wherever they are rounded,
	// and a pop takes the rounding back to where the push left it.
	DviWriter dt;
	dt.pre(25400000, 3 * 473628672u, 1000, "t");
	dt.bop(1);
	for (int i = 0; i < 30; i++)
		dt.right(1);
	dt.push().right(1).right(1).pop().right(1).right(1).right(1).eop().post().post_post();
	Input(dt.bytes, b);
	ASSERT_EQ(Impose({"-s", a, b, "-o", out}).status, 0);
	DviWriter et;
	et.pre(25400000, 473628672, 1000, "a");
	et.bop(1).push().fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A').pop().eop();
	et.bop(1).push();
	for (int i = 0; i < 10; i++)
		et.right(1);
	et.push().right(1).pop().right(1).pop().eop();
	et.post(100, 200, 2).fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	EXPECT_TRUE(Output() == et.bytes);

	// What does not fit in 32 bits of the first file's units is refused, naming the file.
	DviWriter small;
	small.pre(254000, 473628672, 1000).bop(1).eop().post().post_post();
	DviWriter big;
	big.pre().bop(1).right(30000000).eop().post().post_post();
	Input(small.bytes, a);
	Input(big.bytes, b);
	ChildResult r = Impose({"-s", a, b, "-o", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
		P() + "a dimension of " + b + " (30000000) is too large for the output's DVI units\n");
}

// -S scales the pages, their fonts and their one-inch origin; -P fits the layout to the sheet,
// turned where it fits better, and warns of pages that still fall off it.
TEST_F(PageimposeCli, ScaledAndFittedSheets)
{
	auto sp = [](double pt) { return static_cast<int32_t>(std::nearbyint(pt * 65536)); };
	constexpr double In = 72.27;
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "s");
	w.bop(1).fnt_def(3, CK, SZ, SZ, "", "cmr10").fnt(3).set_char('A').set_rule(10, 20).eop();
	w.bop(2).fnt(3).set_char('B').eop();
	w.post(100, 200).fnt_def(3, CK, SZ, SZ, "", "cmr10").post_post();
	Input(w.bytes);

	// Half size, an inch right and down: the origin, an inch from the page's corner, comes
	// half an inch nearer to it.
	ASSERT_EQ(Impose({"-s", "-S", "0.5", "-x", "1in", "-y", "1in", in, "-o", out}).status, 0);
	DviWriter e;
	e.pre(25400000, 473628672, 1000, "s");
	int32_t at = sp(In / 2);
	e.bop(1).push().right(at).down(at).fnt_def(0, CK, SZ / 2, SZ, "", "cmr10").fnt(0);
	e.set_char('A').set_rule(5, 10).pop().eop();
	e.bop(2).push().right(at).down(at).fnt(0).set_char('B').pop().eop();
	e.post(at + 50, at + 100, 1).fnt_def(0, CK, SZ / 2, SZ, "", "cmr10").post_post();
	EXPECT_TRUE(Output() == e.bytes);

	// Two letter pages on a letter sheet: turned, each at 11/17 of its size, the pair centred
	// top to bottom.
	ASSERT_EQ(Impose({"-s", "-n", "2", "-P", "letter", in, "-o", out}).status, 0);
	std::vector<std::string> lines = Listed();
	ASSERT_EQ(lines.size(), 1u);
	double f = 11.0 / 17, origin = (f - 1) * In, top = (8.5 - 11 * f) / 2 * In;
	auto move = [](const char *kind, int32_t v) {
		int width = v >= -8388608 && v < 8388608 ? 3 : 4; // all here need at least 3 bytes
		return kind + std::to_string(width) + " " + std::to_string(v);
	};
	std::string left = "push | " + move("right", sp(origin)) + " | " +
		move("down", sp(top + origin)) + " | set 65 in 12345678/" +
		std::to_string(static_cast<int32_t>(std::nearbyint(SZ * f))) + "/655360/cmr10";
	EXPECT_NE(lines[0].find(left), std::string::npos) << lines[0];
	std::string right = "push | " + move("right", sp(8.5 * In * f + origin)) + " | " +
		move("down", sp(top + origin)) + " | set 66";
	EXPECT_NE(lines[0].find(right), std::string::npos) << lines[0];
	std::string paper;
	for (unsigned char c : std::string("papersize=794.970pt,614.295pt")) {
		char b[3];
		std::snprintf(b, sizeof b, "%02x", c);
		paper += b;
	}
	EXPECT_NE(lines[0].find("xxx " + paper), std::string::npos) << lines[0];

	// At full size on an A4 sheet, turned, a booklet's pages lie over its edges.
	Input(Doc(3).bytes);
	ChildResult r = Impose({"-s", "-b", "-S", "1", "-P", "a4", in, "-o", out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		P() + "Warning: 3 pages lie partly off the 845.047pt x 597.508pt sheet: [1] [2] [3]\n");
	r = Impose({"-s", "-n", "2", "-S", "0.5", "-P", "a4", in, "-o", out});
	EXPECT_EQ(r.err, "");
}

// Damage inside pages is reported as pagecull reports it: same lines, same status; then a line
// names the page and the offset of the command where the damage is.
TEST_F(PageimposeCli, DamagedPagesGivePagecullsDiagnostics)
{
	constexpr int32_t Page2 = 84 + 45; // page 2's first command: after pre, page 1 and bop
	auto page2 = [](const std::function<void(DviWriter &)> &body) {
		DviWriter w;
		w.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A').eop();
		w.bop(2);
		body(w);
		w.eop().post().fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
		return w;
	};
	auto bytes = [](DviWriter w) { return w.bytes; };
	DviWriter noEop;
	noEop.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").fnt(0).set_char('A');
	noEop.post().fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	struct Case {
		const char *what;
		std::string bytes;
		int32_t at; // the offset the last line names, on the page it names; -1: no such line
		int page;
	};
	const Case cases[] = {
		{"undefined opcode", bytes(page2([](DviWriter &w) { w.u8(250); })), Page2, 2},
		{"bop in a page", bytes(page2([](DviWriter &w) { w.u8(DVI_BOP); })), Page2, 2},
		{"pre in a page", bytes(page2([](DviWriter &w) { w.u8(DVI_PRE); })), Page2, 2},
		{"post_post in a page", bytes(page2([](DviWriter &w) { w.u8(DVI_POSTPOST); })), Page2, 2},
		{"undefined font", bytes(page2([](DviWriter &w) { w.fnt(4).set_char('x'); })), Page2 + 1,
			2},
		{"negative special", bytes(page2([](DviWriter &w) { w.u8(DVI_XXX4).s32(-1); })), Page2, 2},
		{"no eop", noEop.bytes, noEop.postOffset, 1},
		{"not DVI 2",
			[] {
				DviWriter w;
				w.pre(25400000, 473628672, 1000, "", 3).post().post_post();
				return w.bytes;
			}(),
			-1, 0},
		{"bad preamble",
			[] {
				DviWriter w;
				w.pre(0).post().post_post();
				return w.bytes;
			}(),
			-1, 0},
		{"no preamble", std::string("\x8b"), -1, 0},
		{"empty", std::string(), -1, 0},
		{"postamble magnification",
			[] {
				DviWriter w;
				w.pre().bop(1).eop();
				w.mag = 999;
				w.post().post_post();
				return w.bytes;
			}(),
			-1, 0},
	};
	for (const Case &c : cases) {
		Input(c.bytes);
		ChildResult culled = RunCommand({Tool("pagecull"), "-s", "-i", in, "-o", out, "-"});
		ChildResult imposed = Impose({"-s", "-n", "2", in, "-o", out});
		// The diagnostics, without the line that names the place of the damage (the page and
		// the byte offset): the tools read the pages in different orders.
		auto withoutPlace = [](std::string err) {
			for (size_t at; (at = err.find(", at byte offset ")) != std::string::npos;) {
				size_t begin = err.rfind('\n', at);
				begin = begin == std::string::npos ? 0 : begin + 1;
				err.erase(begin, err.find('\n', at) + 1 - begin);
			}
			return err;
		};
		std::string want = withoutPlace(culled.err);
		for (size_t at; (at = want.find(Tool("pagecull") + ":")) != std::string::npos;)
			want.replace(at, Tool("pagecull").size(), Tool("pageimpose"));
		want += c.at < 0 ? ""
						 : P() + "in page " + std::to_string(c.page) + " of " + in + " (\\count0 " +
				std::to_string(c.page) + "), at byte offset " + std::to_string(c.at) + "\n";
		EXPECT_EQ(culled.status, 1) << c.what;
		EXPECT_EQ(imposed.status, 1) << c.what;
		EXPECT_EQ(imposed.err, want) << c.what;
	}

	// With progress, the line is ended before the message; the counts are the page's own.
	DviWriter late;
	late.pre();
	for (int k = 1; k <= 5; k++) {
		late.bop({k, 0, k == 4 ? 7 : 0});
		if (k == 1)
			late.fnt_def(0, CK, SZ, SZ, "", "cmr10");
		late.fnt(0).set_char('A');
		if (k == 4)
			late.u8(251);
		late.eop();
	}
	late.post().fnt_def(0, CK, SZ, SZ, "", "cmr10").post_post();
	Input(late.bytes);
	ChildResult r = Impose({"-n", "2", in, "-o", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		"[1] [3\n" + P() + "undefined DVI opcode 251\n" + P() + "(are you sure " + in +
			" is a DVI file?)\n" + P() + "in page 4 of " + in + " (\\count0 4), at byte offset " +
			std::to_string(late.bops[3] + 47) + "\n");
}

TEST_F(PageimposeCli, DamageOnlyThePageIndexSees)
{
	auto follow = [&](const std::string &name) {
		return P() + "(are you sure " + name + " is a DVI file?)\n";
	};
	// Cut off inside the postamble, as pagecull accepts it: the index warns and finds the pages
	// by reading the body, and the fonts come from the pages' own definitions.
	std::string whole = Doc(3).bytes;
	Input(whole);
	ASSERT_EQ(Impose({"-s", "-r", in, "-o", out}).status, 0);
	std::vector<std::string> intact = Listed();
	Input(whole.substr(0, whole.size() - 20));
	ChildResult r = Impose({"-s", "-r", in, "-o", out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err,
		P() + "the page chain of " + in +
			" is broken (no postamble); reading its pages front to back\n");
	EXPECT_EQ(Listed(), intact);

	// A page that pops what it never pushed would pop the sheet's own push.
	DviWriter w;
	w.pre().bop(1).push().pop().pop().eop().post().post_post();
	Input(w.bytes);
	r = Impose({"-s", in, "-o", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		P() + "unexpected POP (stack empty) in DVI file\n" + follow(in) + P() + "in page 1 of " +
			in + " (\\count0 1), at byte offset 62\n");

	// A page's own definition must repeat the postamble's.
	DviWriter d;
	d.pre().bop(1).fnt_def(0, CK, SZ, SZ, "", "cmr10").eop();
	d.post().fnt_def(0, CK, SZ, SZ, "", "cmr11").post_post();
	Input(d.bytes);
	r = Impose({"-s", in, "-o", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		P() + "DVI file redefines font 0\n" + follow(in) + P() + "in page 1 of " + in +
			" (\\count0 1), at byte offset 60\n");
}

} // namespace
