// dvirender as a program a person or a script runs: what a usage error says, the progress line
// and where a damaged page is named, several input files with failures among them, image names
// from templates, standard output, --strict, the page's own paper, long specials in messages,
// signals that must leave no temporary file, and --batch fed through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::ReadFileBytes;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Program = std::string(DVI_BUILD_DIR) + "/dvi/dvirender";
const std::string Fonts = std::string(DVI_TEST_DATA) + "/render/fonts";

constexpr int32_t Pt = 65536;
constexpr uint32_t Cmr10Sum = 0x4BF16079;

// A file of pages with these \count0 values, each a rule (and an 'A' of cmr10 when asked).
std::string Pages(const std::vector<int32_t> &counts, bool text = false)
{
	DviWriter d;
	d.pre();
	for (int32_t c : counts) {
		d.bop(c);
		if (text)
			d.fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").fnt(0).set_char('A');
		d.set_rule(Pt * 5, Pt * 5).eop();
	}
	d.post(0, 0);
	if (text)
		d.fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10");
	d.post_post();
	return d.bytes;
}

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
	// PBM at 150 dpi (the test fonts' resolution) on a small paper.
	std::vector<std::string> Argv(std::vector<std::string> opts)
	{
		std::vector<std::string> argv = {
			Program, "-f", "pbm", "-d", "150", "-P", "1in,1in", "-c", config, "-o", out};
		argv.insert(argv.end(), opts.begin(), opts.end());
		return argv;
	}
	ChildResult Run(std::vector<std::string> opts, const std::string &in = "")
	{
		return RunCommand(Argv(opts), in);
	}
	std::string Listing() { return RunCommand({"ls", "-A", out}).out; }
};

std::string FirstLine(const std::string &text)
{
	return text.substr(0, text.find('\n'));
}

TEST(DviRenderRun, UsageErrorsSayWhatIsWrong)
{
	struct Case {
		std::vector<std::string> args;
		std::string first; // the first line on standard error, after "PROGRAM: "
		bool usage;        // the usage text follows it
	} cases[] = {
		{{}, "no input file", true},
		{{"-x", "a.dvi"}, "unknown option -x", true},
		{{"a.dvi", "-d"}, "unexpected argument `-d' after the files", true},
		{{"-d"}, "missing argument after -d", true},
		{{"--frob", "a.dvi"}, "unknown option --frob", true},
		{{"--help", "a.dvi"}, "--help goes alone", true},
		{{"--batch", "a.dvi"},
			"--batch reads the file names from standard input: no file arguments", true},
		{{"-o", "-", "a.dvi", "b.dvi"}, "-o - writes one page's image: it takes one input file",
			true},
		{{"-", "-"}, "standard input (-) given 2 times", true},
		{{"-n", "x%q.png", "a.dvi"}, "bad name template \"x%q.png\": unknown field `%q'", false},
		{{"-n", "out/", "a.dvi"}, "bad name template \"out/\": no file name", false},
		{{"-j", "0", "a.dvi"}, "bad number of threads \"0\" (want a number from 1 to 256)", false},
		{{"-P", "a7", "a.dvi"},
			"bad paper size \"a7\" (want a paper name such as a4 or letter, or WIDTH,HEIGHT, e.g. "
			"4in,3in)",
			false},
	};
	for (const Case &c : cases) {
		std::vector<std::string> argv = {Program};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		ChildResult r = RunCommand(argv);
		EXPECT_EQ(r.status, 1) << c.first;
		EXPECT_EQ(FirstLine(r.err), Program + ": " + c.first);
		std::string rest = r.err.substr(std::min(r.err.size(), r.err.find('\n') + 1));
		EXPECT_EQ(rest.rfind("Usage: " + Program + " [-d dpi]", 0) == 0, c.usage) << r.err;
	}
	ChildResult r = RunCommand({Program, "--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("dvirender ", 0), 0u) << r.out;
	EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

// Every name of the library's paper table reaches -P: the image is the paper at 10 dpi.
TEST(DviRenderRun, PaperNames)
{
	struct Case {
		const char *name;
		int w, h;
	} cases[] = {
		{"a3", 117, 165},
		{"a6", 41, 58},
		{"b5", 69, 98},
		{"ledger", 170, 110},
		{"tabloid", 110, 170},
		{"executive", 73, 105},
		{"4in x 2in", 40, 20},
	};
	Fixture f;
	std::string in = f.Put("in.dvi", Pages({1}));
	for (const Case &c : cases) {
		ChildResult r =
			RunCommand({Program, "-s", "-f", "pbm", "-d", "10", "-P", c.name, "-o", f.out, in});
		ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
		std::string head = ReadFileBytes(f.out + "/page-001.pbm").substr(0, 12);
		EXPECT_EQ(head.substr(0, head.find('\n', 3)),
			"P4\n" + std::to_string(c.w) + " " + std::to_string(c.h))
			<< c.name;
	}
}

TEST(DviRenderRun, ProgressLine)
{
	Fixture f;
	// Pieces as TeX shows the counts; lines end before column 75.
	DviWriter d;
	d.pre();
	d.bop({3, 0, 2, 0, 0, 0, 0, 0, 0, 0}).eop();
	d.bop(-4).eop();
	for (int i = 0; i < 14; i++)
		d.bop(100000 + i).eop();
	d.post(0, 0).post_post();
	ChildResult r = f.Run({f.Put("in.dvi", d.bytes)});
	ASSERT_EQ(r.status, 0) << r.err;
	std::string want;
	std::vector<std::string> pieces = {"[3.0.2]", "[-4]"};
	for (int i = 0; i < 14; i++)
		pieces.push_back(std::string("[").append(std::to_string(100000 + i)).append("]"));
	size_t col = 0;
	for (const std::string &p : pieces) {
		if (col > 0 && col + 1 + p.size() >= 75) {
			want += "\n";
			col = 0;
		} else if (col > 0) {
			want += " ";
			col++;
		}
		want += p;
		col += p.size();
	}
	EXPECT_EQ(r.err, want + "\n");
	for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
		EXPECT_LT(nl - at, 75u);
	EXPECT_EQ(f.Run({"-s", f.dir.file("in.dvi")}).err, "");
}

// A damaged page: the progress line is ended first, the library's reason follows, then a line
// naming the page (its \count0 and its position) and the byte where the reader stopped (just
// after the failing command). The pages before it are written.
TEST(DviRenderRun, DamagedPageIsNamed)
{
	DviWriter d;
	d.pre().bop(1).eop().bop(7).set_rule(Pt, Pt);
	size_t bad = d.bytes.size();
	d.u8(250);
	d.eop().bop(8).eop().post(0, 0).post_post();
	Fixture f;
	std::string in = f.Put("in.dvi", d.bytes);
	// The damaged page's older image stays as it was.
	WriteFileBytes(f.out + "/page-002.pbm", "the older image");
	ChildResult r = f.Run({"-j", "1", in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(ReadFileBytes(f.out + "/page-002.pbm"), "the older image");
	std::remove((f.out + "/page-002.pbm").c_str());
	std::string head = "[1]\n" + Program + ": undefined DVI opcode 250\n" + Program +
		": (are you sure " + in + " is a DVI file?)\n" + Program + ": " + in +
		": the damage is on page [7] (position 2 in the file), at byte offset ";
	EXPECT_EQ(r.err, head + std::to_string(bad + 1) + "\n");
	EXPECT_EQ(f.Listing(), "page-001.pbm\n");
	// Damaged on its first page, a file leaves no image at all.
	DviWriter first;
	first.pre().bop(1).u8(250);
	first.eop().bop(2).eop().post(0, 0).post_post();
	RunCommand({"sh", "-c", "rm -f \"$0\"/*", f.out});
	EXPECT_EQ(f.Run({"-s", "-j", "1", f.Put("first.dvi", first.bytes)}).status, 1);
	EXPECT_EQ(f.Listing(), "");
	// On several threads the pages after it may be drawn too; the progress line stops there.
	r = f.Run({"-j", "3", in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
}

// Several inputs: images named after each file, every failure said with its reason, the files
// after it still drawn, status 1 at the end.
TEST(DviRenderRun, SeveralInputsWithFailuresAmongThem)
{
	Fixture f;
	std::string a = f.Put("a.dvi", Pages({1, 2}));
	std::string whole = Pages({1});
	std::string cut = f.Put("cut.dvi", whole.substr(0, whole.size() - 20));
	std::string c = f.Put("c.dvi", Pages({5}));
	mkdir(f.dir.file("dir.dvi").c_str(), 0777);
	ChildResult r = f.Run({"-s", a, cut, f.dir.file("none.dvi"), f.dir.file("dir.dvi"), c});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program + ": cannot find postamble\n" + Program + ": (are you sure " + cut +
			" is a DVI file?)\n" + Program + ": cannot read " + f.dir.file("none.dvi") +
			": No such file or directory\n" + Program + ": cannot read " + f.dir.file("dir.dvi") +
			": Is a directory\n");
	EXPECT_EQ(f.Listing(), "a-page-001.pbm\na-page-002.pbm\nc-page-001.pbm\n");
	// Each file's image is the one it gets drawn alone.
	std::string together = ReadFileBytes(f.out + "/c-page-001.pbm");
	ASSERT_EQ(f.Run({"-s", c}).status, 0);
	EXPECT_EQ(ReadFileBytes(f.out + "/page-001.pbm"), together);

	// With progress, each file's line names it.
	r = f.Run({a, c});
	EXPECT_EQ(r.err, a + ": [1] [2]\n" + c + ": [5]\n");

	// Two files of one name in different directories would give one image name: the second
	// is refused, and the first's image stays.
	mkdir(f.dir.file("d1").c_str(), 0777);
	mkdir(f.dir.file("d2").c_str(), 0777);
	std::string x1 = f.Put("d1/x.dvi", Pages({1})), x2 = f.Put("d2/x.dvi", Pages({1}, true));
	r = f.Run({"-s", x1, x2});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program + ": will not write " + f.out + "/x-page-001.pbm for page [1] of " + x2 +
			": it is the image of page [1] of " + x1 + "\n");
	EXPECT_EQ(ReadFileBytes(f.out + "/x-page-001.pbm"), together);
}

TEST(DviRenderRun, NameTemplates)
{
	Fixture f;
	std::string in = f.Put("doc.dvi", Pages({5, -1, 12}));
	ChildResult r = f.Run({"-s", "-n", "chap-%c.pbm", in});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(f.Listing(), "chap--1.pbm\nchap-12.pbm\nchap-5.pbm\n");
	RunCommand({"sh", "-c", "rm -f \"$0\"/*", f.out});
	r = f.Run({"-s", "-n", "%f_%p_100%%.pbm", "-p", "=3", in});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(f.Listing(), "doc_003_100%.pbm\n");

	// A \count0 that comes twice: the second page is refused, the first keeps its image.
	RunCommand({"sh", "-c", "rm -f \"$0\"/*", f.out});
	in = f.Put("doc.dvi", Pages({1, 1}));
	r = f.Run({"-s", "-n", "p%c.pbm", in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program + ": will not write " + f.out + "/p1.pbm for page [1] of " + in +
			": it is the image of page [1] of " + in + "\n");
	EXPECT_EQ(f.Listing(), "p1.pbm\n");
}

TEST(DviRenderRun, OnePageToStandardOutput)
{
	Fixture f;
	std::string in = f.Put("in.dvi", Pages({1, 2}, true));
	ASSERT_EQ(f.Run({"-s", "-p", "2", in}).status, 0);
	std::string file = ReadFileBytes(f.out + "/page-002.pbm");
	ChildResult r = RunCommand({Program, "-f", "pbm", "-d", "150", "-P", "1in,1in", "-c", f.config,
		"-o", "-", "-p", "2", in});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, file);
	EXPECT_EQ(r.err, "[2]\n");
	// Through a pipe in: the same.
	r = RunCommand({Program, "-s", "-f", "pbm", "-d", "150", "-P", "1in,1in", "-c", f.config, "-o",
					   "-", "-p", "2", "-"},
		ReadFileBytes(in));
	EXPECT_EQ(r.out, file);
	r = RunCommand({Program, "-f", "pbm", "-d", "150", "-c", f.config, "-o", "-", in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err,
		Program + ": -o - writes the image of one page, and " + in +
			" has 2 pages: choose one with -p\n");
}

TEST(DviRenderRun, StrictMakesMissingFontsAndCharactersFail)
{
	Fixture f;
	DviWriter m; // a character cmr10 does not have
	m.pre().bop(1).fnt(0).set_char(200).set_char('A').set_char(200).eop();
	m.post(0, 0).fnt_def(0, Cmr10Sum, 10 * Pt, 10 * Pt, "", "cmr10").post_post();
	std::string chars = f.Put("chars.dvi", m.bytes);
	DviWriter n; // a font found nowhere
	n.pre().bop(1).fnt(0).set_char('A').eop();
	n.post(0, 0).fnt_def(0, 0, 10 * Pt, 10 * Pt, "", "nosuchfont").post_post();
	std::string font = f.Put("font.dvi", n.bytes);
	struct Case {
		std::string in, last;
	} cases[] = {
		{chars, chars + " was drawn with 2 characters missing (--strict)"},
		{font, font + " was drawn with 1 font missing (--strict)"},
	};
	for (const Case &c : cases) {
		ChildResult lax = f.Run({"-s", c.in});
		EXPECT_EQ(lax.status, 0) << lax.err;
		std::string image = ReadFileBytes(f.out + "/page-001.pbm");
		std::remove((f.out + "/page-001.pbm").c_str());
		ChildResult strict = f.Run({"-s", "--strict", c.in});
		EXPECT_EQ(strict.status, 1);
		EXPECT_EQ(strict.err, lax.err + Program + ": " + c.last + "\n");
		EXPECT_EQ(ReadFileBytes(f.out + "/page-001.pbm"), image); // still written
	}
	// A complete page passes.
	EXPECT_EQ(f.Run({"-s", "--strict", f.Put("ok.dvi", Pages({1}, true))}).status, 0);
}

// The page's size comes from its own papersize special before the area limit is checked: an
// A5 page fits a limit that a letter page would not.
TEST(DviRenderRun, PageSizeCheckUsesThePagesPaper)
{
	DviWriter d;
	d.pre().bop(1).xxx("papersize=148mm,210mm").set_rule(Pt, Pt).eop().post(0, 0).post_post();
	Fixture f;
	std::string in = f.Put("in.dvi", d.bytes);
	ChildResult r =
		RunCommand({Program, "-s", "-f", "pbm", "-d", "100", "-L", "500000", "-o", f.out, in});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadFileBytes(f.out + "/page-001.pbm").substr(0, 11), "P4\n583 827\n");
	r = RunCommand({Program, "-s", "-f", "pbm", "-d", "100", "-L", "400000", "-o", f.out, in});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		Program +
			": page of 583 x 827 pixels from \\special `papersize=148mm,210mm' is larger than "
			"the limit of 400000 pixels (set with -L)\n");
}

// A special of 64 KB is quoted in at most about 60 bytes.
TEST(DviRenderRun, LongSpecialsAreShortenedInMessages)
{
	std::string word(65000, 'k'), paper = "papersize=" + std::string(5000, '9');
	DviWriter d;
	d.pre().bop(1).xxx(word, 4).xxx(paper, 4).xxx("color push " + word, 4).eop();
	d.post(0, 0).post_post();
	Fixture f;
	// Without -P, which would have the papersize special ignored.
	ChildResult r =
		RunCommand({Program, "-s", "-f", "pbm", "-d", "10", "-o", f.out, f.Put("in.dvi", d.bytes)});
	EXPECT_EQ(r.status, 0);
	std::string k60(60, 'k');
	EXPECT_EQ(r.err,
		Program + ": Warning: unrecognised \\special keyword `" + k60 + "...' ignored\n" + Program +
			": Warning: cannot use \\special `papersize=" + std::string(60, '9') +
			"...'; the default paper (letter) instead\n" + Program +
			": Warning: \\special `color push " + std::string(49, 'k') +
			"...' ignored: not a colour\n");
}

// A signal at any moment leaves only complete images and no temporary file; the program ends
// by the signal.
TEST(DviRenderRun, SignalsLeaveNoTemporaryFiles)
{
	std::vector<int32_t> counts(40);
	for (int i = 0; i < 40; i++)
		counts[static_cast<size_t>(i)] = i + 1;
	Fixture f;
	std::string in = f.Put("in.dvi", Pages(counts, true));
	struct Sig {
		const char *name;
		int number;
	} sigs[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"PIPE", SIGPIPE}};
	for (const char *delay : {"0.05", "0.15", "0.3", "0.6"}) {
		for (const Sig &sig : sigs) {
			RunCommand({"sh", "-c", "rm -f \"$0\"/* \"$0\"/.[!.]*", f.out});
			// Large grey pages, so that each image takes a while to write.
			ChildResult r = RunCommand({"sh", "-c",
				"\"$0\" -s -j 1 -f pgm -a 4 -d 600 -P 4in,4in -c \"$1\" -o \"$2\" \"$3\" & p=$!; "
				"sleep $4; kill -$5 $p; wait $p; echo $?",
				Program, f.config, f.out, in, delay, sig.name});
			std::string how = std::string(sig.name) + " after " + delay + " s";
			// Ended by the signal, unless it came after the last page.
			EXPECT_TRUE(r.out == std::to_string(128 + sig.number) + "\n" || r.out == "0\n")
				<< how << ": " << r.out << r.err;
			std::string listing = f.Listing();
			EXPECT_EQ(listing.find(".page-"), std::string::npos) << how << ":\n" << listing;
			// Every image left is whole: a 2400x2400 PGM.
			for (size_t at = 0, nl; (nl = listing.find('\n', at)) != std::string::npos;
				 at = nl + 1) {
				std::string data = ReadFileBytes(f.out + "/" + listing.substr(at, nl - at));
				EXPECT_EQ(data.size(), 17 + 2400u * 2400u)
					<< how << ": " << listing.substr(at, nl - at);
			}
		}
	}
}

// --batch: a program writes one name, reads the file's line, and only then writes the next.
TEST(DviRenderRun, BatchThroughAPipe)
{
	Fixture f;
	std::string a = f.Put("a.dvi", Pages({1}, true)), b = f.Put("b.dvi", Pages({3, 4}));
	int to[2], from[2];
	ASSERT_EQ(pipe(to), 0);
	ASSERT_EQ(pipe(from), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		dup2(to[0], 0);
		dup2(from[1], 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		close(to[1]);
		close(from[0]);
		std::vector<std::string> args = f.Argv({"--batch"});
		std::vector<char *> argv;
		for (std::string &s : args)
			argv.push_back(s.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(to[0]);
	close(from[1]);
	auto ask = [&](const std::string &name) {
		std::string line = name + "\n", got;
		EXPECT_EQ(write(to[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
		char c;
		pollfd p = {from[0], POLLIN, 0};
		while (poll(&p, 1, 20000) == 1 && read(from[0], &c, 1) == 1 && c != '\n')
			got += c;
		return got;
	};
	EXPECT_EQ(ask(a), "ok\t" + a + "\t" + f.out + "/a-page-001.pbm");
	EXPECT_EQ(ask(f.dir.file("none.dvi")), "failed\t" + f.dir.file("none.dvi"));
	EXPECT_EQ(ask(b), "ok\t" + b + "\t" + f.out + "/b-page-001.pbm\t" + f.out + "/b-page-002.pbm");
	// A file given again (a formula that changed) is drawn again over its own images.
	EXPECT_EQ(ask(a), "ok\t" + a + "\t" + f.out + "/a-page-001.pbm");
	close(to[1]);
	int status = 0;
	waitpid(pid, &status, 0);
	close(from[0]);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 1); // one file failed
	EXPECT_EQ(ReadFileBytes(f.out + "/a-page-001.pbm").substr(0, 2), "P4");
}

} // namespace

namespace {

// dviinfo lists several files one after the other; a missing or damaged one is reported with
// its reason and the files after it are still listed.
TEST(DviinfoRun, SeveralFilesWithFailuresAmongThem)
{
	const std::string dviinfo = std::string(DVI_BUILD_DIR) + "/examples/dviinfo";
	Fixture f;
	std::string a = f.Put("a.dvi", Pages({1, 2})), c = f.Put("c.dvi", Pages({5}));
	DviWriter d;
	d.pre().bop(1).pop().eop().post(0, 0).post_post();
	std::string bad = f.Put("bad.dvi", d.bytes), none = f.dir.file("none.dvi");
	ChildResult ra = RunCommand({dviinfo, a}), rc = RunCommand({dviinfo, c});
	ASSERT_EQ(ra.status, 0);
	ChildResult r = RunCommand({dviinfo, a, bad, none, c});
	EXPECT_EQ(r.status, 1);
	// The damaged file's lines up to the damage, then the next files.
	std::string badout =
		r.out.substr(ra.out.size() + 1, r.out.size() - ra.out.size() - rc.out.size() - 3);
	EXPECT_EQ(r.out, ra.out + "\n" + badout + "\n\n" + rc.out);
	EXPECT_EQ(badout.rfind("file: " + bad + "\n", 0), 0u) << badout;
	EXPECT_EQ(r.err,
		"dviinfo: unexpected POP (stack empty) in DVI file\ndviinfo: (are you sure " + bad +
			" is a DVI file?)\ndviinfo: cannot read " + none + ": No such file or directory\n");
	EXPECT_EQ(RunCommand({dviinfo, a, c}).status, 0);
}

} // namespace

namespace {

// pTeX's files (identification 3, with its dir command) are drawn as DVI files are; XeTeX's
// XDV files are refused with a message naming the format, and the files after them still drawn.
TEST(DviRenderRun, IdentificationBytes)
{
	auto file = [](int id, bool dir) {
		DviWriter d;
		// pTeX keeps 2 in the preamble and writes 3 after the postamble; XeTeX its own in both.
		d.pre(25400000, 473628672, 1000, "", id == 3 ? 2 : id).bop(1);
		if (dir)
			d.u8(255).u8(0);
		d.set_rule(Pt * 5, Pt * 5).eop().post(0, 0).post_post({}, id);
		return d.bytes;
	};
	Fixture f;
	ASSERT_EQ(f.Run({"-s", f.Put("dvi.dvi", file(2, false))}).status, 0);
	std::string want = ReadFileBytes(f.out + "/page-001.pbm");
	ChildResult r = f.Run({"-s", f.Put("ptex.dvi", file(3, true))});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ReadFileBytes(f.out + "/page-001.pbm"), want);
	std::string xdv = f.Put("x.xdv", file(5, false)), ok = f.Put("ok.dvi", file(2, false));
	r = f.Run({"-s", xdv, ok});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("XDV"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err; // one line
	EXPECT_EQ(f.Listing(), "ok-page-001.pbm\npage-001.pbm\n");
}

} // namespace

namespace {

// dviinfo lists pTeX's files as DVI files and refuses XDV files in one line.
TEST(DviinfoRun, IdentificationBytes)
{
	const std::string dviinfo = std::string(DVI_BUILD_DIR) + "/examples/dviinfo";
	auto file = [](int pre, int post) {
		DviWriter d;
		d.pre(25400000, 473628672, 1000, "", pre).bop(4);
		d.u8(255).u8(1); // pTeX's dir: vertical
		d.eop();
		d.post(0, 0).post_post({}, post);
		return d.bytes;
	};
	ChildResult r = RunCommand({dviinfo}, file(2, 3));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("page 1: [4] fonts: rules: 0\npages: 1\n"), std::string::npos) << r.out;
	r = RunCommand({dviinfo}, file(5, 5));
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("XDV"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

} // namespace

namespace {

// Fonts are loaded once for all the files of a run: a font drawn as boxes is announced once,
// and each file that uses it still counts it missing (--strict, the batch line).
TEST(DviRenderRun, FontsLoadedOnceForAllFiles)
{
	DviWriter d; // cmr10 at 12pt: no PK at that size, boxes from the TFM
	d.pre().bop(1).fnt_def(3, Cmr10Sum, 12 * Pt, 10 * Pt, "", "cmr10").fnt(3).set_char('A').eop();
	d.post(0, 0).fnt_def(3, Cmr10Sum, 12 * Pt, 10 * Pt, "", "cmr10").post_post();
	Fixture f;
	std::string a = f.Put("a.dvi", d.bytes), b = f.Put("b.dvi", d.bytes);
	const std::string boxes = Program + ": Warning: no font for cmr10 scaled 1200\n" + Program +
		": (wanted, e.g., \"" + Fonts + "/cmr10.180pk\")\n" + Program +
		": I will substitute boxes for the missing glyphs\n";
	ChildResult r = f.Run({"-s", a, b});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, boxes);
	EXPECT_EQ(ReadFileBytes(f.out + "/a-page-001.pbm"), ReadFileBytes(f.out + "/b-page-001.pbm"));
	r = f.Run({"-s", "--strict", a, b});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		boxes + Program + ": " + a + " was drawn with 1 font missing (--strict)\n" + Program +
			": " + b + " was drawn with 1 font missing (--strict)\n");
	r = f.Run({"--batch"}, a + "\n" + b + "\n");
	EXPECT_EQ(r.out,
		"incomplete\t" + a + "\t" + f.out + "/a-page-001.pbm\nincomplete\t" + b + "\t" + f.out +
			"/b-page-001.pbm\n");
}

} // namespace
