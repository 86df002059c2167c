// The reader state on real DVI files made outside the project: output of a real TeX engine
// (fixtures in data/dvistate/) and of groff -Tdvi (made at test time). What OpenDVIState finds,
// from a file and through a pipe, is compared with an independent front-to-back walk written
// here from the DVI format alone, and with dvisvgm's page count where dvisvgm is installed.
// The dviinfo example is checked on the same files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

using dvitest::ChildResult;
using dvitest::RunCommand;
using dvitest::RunInChild;

namespace {

// ---- An independent DVI walk: no library code, only the file format. ----
struct FontDef {
	int32_t k;
	uint32_t c;
	int32_t s, d;
	std::string name;
};
// The walk fills the preamble values, the pages and lastBop from the bytes it meets, and the post
// fields from what the postamble claims, so the two can be compared. An empty error means the walk
// got as far as the postamble's font definitions.
struct Facts {
	int32_t num = 0, den = 0, mag = 0;
	size_t afterPre = 0;
	std::vector<std::vector<int32_t>> pages; // ten counts each
	// Byte offset of the last BOP opcode itself, or -1 when the file has no page.
	int32_t lastBop = -1;
	int32_t postS = 0, postT = 0, postL = 0, postU = 0;
	std::vector<FontDef> postFonts;
	std::string error;
};

// Reads big-endian numbers from a string it only refers to, so the string must outlive the cursor.
// Skips move the position without a range check; the next read notices an overrun, sets bad and
// returns 0.
struct Cursor {
	const std::string &b;
	size_t at = 0;
	bool bad = false;
	// Takes n from 1 to 4. The bytes 01 2C read with n = 2 give (1 << 8) | 0x2C = 300.
	uint32_t u(int n)
	{
		uint32_t v = 0;
		for (int i = 0; i < n; i++) {
			if (at >= b.size()) {
				bad = true;
				return 0;
			}
			v = (v << 8) | static_cast<unsigned char>(b[at++]);
		}
		return v;
	}
	int32_t s(int n)
	{
		uint32_t v = u(n);
		// Sign extension for short operands: one byte FF gives v = 255, bit 7 is set, and OR with
		// FFFFFF00 makes -1. Four bytes need none, and a shift by 32 would be undefined.
		if (n < 4 && (v >> (8 * n - 1)) & 1)
			v |= ~0u << (8 * n);
		return static_cast<int32_t>(v);
	}
};

// Expects the opcode byte to be consumed already; op only tells how many bytes the font number
// takes, from 1 to 4.
FontDef ReadDef(Cursor &cur, int op)
{
	FontDef f;
	int n = op - DVI_FNTDEF1 + 1;
	// In the DVI format only the four-byte font number is signed; the shorter forms are unsigned.
	f.k = n == 4 ? cur.s(4) : static_cast<int32_t>(cur.u(n));
	f.c = cur.u(4);
	f.s = cur.s(4);
	f.d = cur.s(4);
	// The area length precedes the name length in the file, and the declarators are evaluated in
	// that order. The name below is area and name joined without a separator.
	int a = static_cast<int>(cur.u(1)), l = static_cast<int>(cur.u(1));
	for (int i = 0; i < a + l; i++)
		f.name.push_back(static_cast<char>(cur.u(1)));
	return f;
}

// Goes through the commands from the preamble on, following no back pointers, and stops after the
// postamble's font definitions. On a failure the facts gathered so far come back with error set.
Facts WalkFile(const std::string &bytes)
{
	Facts r;
	Cursor cur{bytes};
	if (cur.u(1) != DVI_PRE || cur.u(1) != 2)
		return r.error = "no pre", r;
	r.num = cur.s(4), r.den = cur.s(4), r.mag = cur.s(4);
	// The right side is evaluated first, so the length byte is already consumed when its value is
	// added. With the length at offset 14 and a comment of 27 bytes, the position becomes 15 + 27
	// = 42.
	cur.at += cur.u(1);
	r.afterPre = cur.at;
	while (!cur.bad) {
		// Taken before the opcode is read, because a BOP's position is that of its opcode and not
		// of its operands.
		size_t opAt = cur.at;
		int op = static_cast<int>(cur.u(1));
		// Commands without operands. A read past the end also lands here, since it yields 0; the
		// loop condition then sees bad and ends the walk.
		if (op <= DVI_SETCHAR127 || op == DVI_NOP || op == DVI_EOP || op == DVI_PUSH ||
			op == DVI_POP || op == DVI_W0 || op == DVI_X0 || op == DVI_Y0 || op == DVI_Z0 ||
			(op >= DVI_FNTNUM0 && op <= DVI_FNTNUM63))
			continue;
		// The distance from the first opcode of the family gives the operand's width: the second
		// of the SET opcodes has two bytes.
		if ((op >= DVI_SET1 && op <= DVI_SET4) || (op >= DVI_PUT1 && op <= DVI_PUT4))
			cur.u(op - (op >= DVI_PUT1 ? DVI_PUT1 : DVI_SET1) + 1);
		else if (op == DVI_SETRULE || op == DVI_PUTRULE)
			cur.u(4), cur.u(4);
		else if (op == DVI_BOP) {
			std::vector<int32_t> counts;
			for (int i = 0; i < 10; i++)
				counts.push_back(cur.s(4));
			// The pointer to the previous page is stepped over, not used, so the page count does
			// not depend on the chain.
			cur.u(4);
			r.pages.push_back(counts);
			r.lastBop = static_cast<int32_t>(opAt);
		} else if (op >= DVI_RIGHT1 && op <= DVI_Z4) {
			// Must stay in ascending opcode order: the last base not above op wins. For DVI_Y1 + 1
			// that is DVI_Y1, giving a width of 2. The zero forms W0, X0, Y0 and Z0 lie inside
			// this range but were handled above.
			static const int base[] = {DVI_RIGHT1, DVI_W1, DVI_X1, DVI_DOWN1, DVI_Y1, DVI_Z1};
			int b = DVI_RIGHT1;
			for (int x : base)
				if (op >= x)
					b = x;
			cur.u(op - b + 1);
		} else if (op >= DVI_FNT1 && op <= DVI_FNT4)
			cur.u(op - DVI_FNT1 + 1);
		else if (op >= DVI_XXX1 && op <= DVI_XXX4)
			cur.at += cur.u(op - DVI_XXX1 + 1);
		else if (op >= DVI_FNTDEF1 && op <= DVI_FNTDEF4)
			ReadDef(cur, op);
		else if (op == DVI_POST) {
			// Skips the last page's pointer and the repeated num, den and mag; the preamble's
			// values are the ones kept.
			cur.u(4), cur.u(4), cur.u(4), cur.u(4);
			r.postL = cur.s(4), r.postU = cur.s(4);
			// Both are unsigned 16-bit fields, so postT holds the page count modulo 65536.
			r.postS = static_cast<int32_t>(cur.u(2)), r.postT = static_cast<int32_t>(cur.u(2));
			// NOPs may stand between the font definitions; any other byte ends the list.
			for (;;) {
				int c = static_cast<int>(cur.u(1));
				if (c >= DVI_FNTDEF1 && c <= DVI_FNTDEF4)
					r.postFonts.push_back(ReadDef(cur, c));
				else if (c != DVI_NOP)
					break;
			}
			return r;
		} else
			return r.error = "opcode " + std::to_string(op), r;
	}
	r.error = "end of file";
	return r;
}

// ---- What the reader state says, printed by a child so that a fatal error is seen. ----
Font *PrintingLoader(const char *name, int32_t scaled, int32_t design)
{
	// Printing here puts the order and arguments of the loader calls into the child's output,
	// where Expected has them as the first lines.
	printf("font %s %ld %ld\n", name, static_cast<long>(scaled), static_cast<long>(design));
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = scaled;
	f->fnt_designsize = design;
	return f;
}

// Must match, byte for byte and in order, what PrintingLoader and OpenAndReport print: the fonts
// as they are loaded, then the scale, the pages and the lookups.
std::string Expected(const Facts &w)
{
	std::ostringstream o;
	for (const FontDef &f : w.postFonts)
		o << "font " << f.name << " " << f.s << " " << f.d << "\n";
	o << "num " << w.num << " den " << w.den << " mag " << w.mag << "\n";
	o << "pages " << w.pages.size() << " last bop " << w.lastBop << " stack " << w.postS << " l "
	  << w.postL << " u " << w.postU << " at " << w.afterPre << "\n";
	for (const FontDef &f : w.postFonts)
		o << "find " << f.k << " " << f.name << " " << f.s << "\n";
	return o.str();
}

// Opens the bytes in a child process and prints the resulting globals. The ids are looked up in
// the order given, which must be that of postFonts for the text to match Expected.
ChildResult OpenAndReport(const std::string &bytes, bool viaPipe, const std::vector<int32_t> &ids)
{
	return RunInChild([&] {
		ProgramName = "t";
		FILE *in;
		std::thread writer;
		int fds[2] = {-1, -1};
		if (viaPipe) {
			if (pipe(fds) != 0)
				return;
			// A pipe holds a limited amount, so writing a larger file from this thread would block
			// before OpenDVIState began to read. Closing the write end is what gives the reader
			// its end of file.
			writer = std::thread([&] {
				if (write(fds[1], bytes.data(), bytes.size()) < 0)
					perror("write");
				close(fds[1]);
			});
			in = fdopen(fds[0], "r");
		} else {
			in = tmpfile();
			fwrite(bytes.data(), 1, bytes.size(), in);
			// Without this, reading would start at the end of what was just written.
			rewind(in);
		}
		DVIUserMag = 1000;
		OpenDVIState(in, PrintingLoader, 300, 0, 0);
		// A thread object destroyed while still joinable terminates the process. In the file case
		// no thread was started and there is nothing to join.
		if (writer.joinable())
			writer.join();
		printf("num %ld den %ld mag %ld\n", long(DVINum), long(DVIDen), long(DVIMag));
		// The position is asked of DVIInput rather than in: a pipe has no position to report, yet
		// both ways of reading must end just after the preamble.
		printf("pages %ld last bop %ld stack %ld l %ld u %ld at %ld\n", long(DVIPageCount),
			long(DVIPrevPage), long(DVIStackEnd - DVIStack), long(DVITallest), long(DVIWidest),
			long(ftell(DVIInput)));
		for (int32_t k : ids) {
			Font *f = FindDVIFont(k);
			printf("find %ld %s %ld\n", long(k), f->fnt_name, long(f->fnt_scaledsize));
		}
	});
}

// Compares the reader state with the walk, once from a file and once through a pipe. A failed
// ASSERT leaves only this function, and the calling test goes on.
void CheckAgainstWalk(const std::string &what, const std::string &bytes)
{
	Facts w = WalkFile(bytes);
	ASSERT_EQ(w.error, "") << what;
	// Together with the next check this keeps a file without pages or fonts from passing with
	// nothing compared.
	ASSERT_FALSE(w.pages.empty()) << what;
	ASSERT_FALSE(w.postFonts.empty()) << what;
	// Holds only below 65536 pages, as postT is a 16-bit count.
	EXPECT_EQ(static_cast<size_t>(w.postT), w.pages.size()) << what;
	std::vector<int32_t> ids;
	for (const FontDef &f : w.postFonts)
		ids.push_back(f.k);
	for (bool viaPipe : {false, true}) {
		ChildResult r = OpenAndReport(bytes, viaPipe, ids);
		EXPECT_EQ(r.status, 0) << what;
		EXPECT_EQ(r.err, "") << what;
		EXPECT_EQ(r.out, Expected(w)) << what << (viaPipe ? " (pipe)" : " (file)");
	}
}

std::string DataFile(const std::string &name)
{
	return dvitest::ReadFileBytes(std::string(DVI_TEST_DATA) + "/dvistate/" + name);
}

// Returns an empty string when groff fails, which callers have to tell apart from a real file.
std::string GroffDvi()
{
	// Three pages: roman, bold, italic and a size change; a drawn line; a page break.
	std::string src =
		".nr PS 11\n.LP\nRoman text \\fBbold\\fP and \\fIitalic\\fP \\s+4bigger\\s0.\n"
		".bp\n.LP\nSecond page\\D'l 1i 0'\n.bp\n.LP\n\\f(CWmono\\fP third page.\n";
	ChildResult r = RunCommand({"groff", "-ms", "-Tdvi"}, src);
	if (r.status != 0)
		return "";
	return r.out;
}

// The name is pasted into a shell command unquoted, so pass a plain word.
bool Have(const char *tool)
{
	return RunCommand({"sh", "-c", std::string("command -v ") + tool}).status == 0;
}

TEST(RealFiles, TeXOutputMatchesIndependentWalk)
{
	for (const char *name : {"tex-pages.dvi", "tex-mag.dvi"})
		CheckAgainstWalk(name, DataFile(name));
	// Makes sure the fixture really has a magnification other than 1000, so the comparison above
	// covers that case.
	Facts w = WalkFile(DataFile("tex-mag.dvi"));
	EXPECT_EQ(w.mag, 1200);
}

TEST(RealFiles, GroffOutputMatchesIndependentWalk)
{
	if (!Have("groff"))
		GTEST_SKIP() << "groff is not installed";
	std::string dvi = GroffDvi();
	ASSERT_FALSE(dvi.empty());
	// Two .bp requests split the source into three pages.
	EXPECT_EQ(WalkFile(dvi).pages.size(), 3u);
	CheckAgainstWalk("groff", dvi);
}

// dvisvgm reads the pages by their back-pointer chain and checks the postamble's count.
TEST(RealFiles, PageCountAgreesWithDvisvgm)
{
	if (!Have("dvisvgm"))
		GTEST_SKIP() << "dvisvgm is not installed";
	dvitest::TempDir dir;
	std::vector<std::pair<std::string, std::string>> files = {
		{"tex-pages.dvi", DataFile("tex-pages.dvi")}, {"tex-mag.dvi", DataFile("tex-mag.dvi")}};
	if (Have("groff"))
		files.push_back({"groff.dvi", GroffDvi()});
	for (auto &[name, bytes] : files) {
		dvitest::WriteFileBytes(dir.file(name), bytes);
		ChildResult r = RunCommand(
			{"dvisvgm", "--page=1-", "--no-fonts", "--no-specials", "--stdout", dir.file(name)});
		size_t pages = 0;
		// Counts the progress messages on standard error. The at++ steps past the start of a
		// match; without it the same one would be found forever.
		for (size_t at = 0; (at = r.err.find("processing page ", at)) != std::string::npos; at++)
			pages++;
		EXPECT_GT(pages, 0u) << name << r.err;
		EXPECT_EQ(pages, WalkFile(bytes).pages.size()) << name;
	}
}

// ---- dviinfo ----
std::string Dviinfo()
{
	return std::string(DVI_BUILD_DIR) + "/examples/dviinfo";
}

TEST(Dviinfo, ReportsRealTeXFile)
{
	std::string path = std::string(DVI_TEST_DATA) + "/dvistate/tex-pages.dvi";
	// The expected scale follows from the preamble: 25400000 / 254000 * 300 / 473628672 =
	// 6.334e-05 pixels per unit. Its inverse is 15787.6224, and 300 pixels of that size round to
	// 4736287 units.
	ChildResult r = RunCommand({Dviinfo(), path});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	// The page lines carry the counts exactly as the TeX engine showed them while shipping
	// the pages out ("[1.-1.1000] [2.-2.2000] ... [4.-4.4000.0.0.0.0.0.0.42] ...").
	EXPECT_EQ(r.out,
		"file: " + path +
			"\n"
			"num 25400000 den 473628672 mag 1000\n"
			"at 300 dpi: 6.334075991e-05 pixels per DVI unit, 15787.6224 DVI units per pixel, "
			"magnification 1\n"
			"origin: 300,300 pixels = 4736287,4736287 DVI units\n"
			"postamble: 7 pages, stack depth 3, tallest 0, widest 374609\n"
			"fonts:\n"
			"  font 15: cmbx10 scaled 655360 design 655360 checksum 03274421126\n"
			"  font 14: cmr10 scaled 786432 design 655360 checksum 011374260171\n"
			"  font 7: cmr10 scaled 655360 design 655360 checksum 011374260171\n"
			"page 1: [1.-1.1000] fonts: 7 14 15 rules: 2\n"
			"page 2: [2.-2.2000] fonts: 7 14 15 rules: 2\n"
			"page 3: [3.-3.3000] fonts: 7 14 15 rules: 2\n"
			"page 4: [4.-4.4000.0.0.0.0.0.0.42] fonts: 7 14 15 rules: 2\n"
			"page 5: [5.-5.5000] fonts: 7 14 15 rules: 2\n"
			"page 6: [6.-6.6000] fonts: 7 14 15 rules: 2\n"
			"page 7: [7.-7.7000] fonts: 7 14 15 rules: 2\n"
			"pages: 7\n");

	// The same file on standard input (a pipe: read through the temporary copy).
	ChildResult s = RunCommand({Dviinfo()}, dvitest::ReadFileBytes(path));
	ASSERT_EQ(s.status, 0) << s.err;
	// The first line names the input and so differs; everything from the first newline on must be
	// equal.
	EXPECT_EQ(s.out.substr(s.out.find('\n')), r.out.substr(r.out.find('\n')));
	EXPECT_EQ(s.out.substr(0, s.out.find('\n')), "file: `stdin'");
}

TEST(Dviinfo, GroffFontsMatchIndependentWalk)
{
	if (!Have("groff"))
		GTEST_SKIP() << "groff is not installed";
	std::string dvi = GroffDvi();
	Facts w = WalkFile(dvi);
	ChildResult r = RunCommand({Dviinfo(), "-r", "600"}, dvi);
	ASSERT_EQ(r.status, 0) << r.err;
	std::ostringstream fonts;
	for (const FontDef &f : w.postFonts) {
		char sum[16];
		// Octal with a leading 0, as dviinfo prints it. A 32-bit value has at most 11 octal
		// digits, so 13 bytes with the 0 and the terminator fit.
		snprintf(sum, sizeof sum, "0%o", f.c);
		fonts << "  font " << f.k << ": " << f.name << " scaled " << f.s << " design " << f.d
			  << " checksum " << sum << "\n";
	}
	// One search for the whole block also checks that the fonts come in postamble order with
	// nothing between them and the first page.
	EXPECT_NE(r.out.find("fonts:\n" + fonts.str() + "page 1: [1]"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\npages: 3\n"), std::string::npos);
	EXPECT_NE(r.out.find("num " + std::to_string(w.num) + " den " + std::to_string(w.den) +
				  " mag " + std::to_string(w.mag)),
		std::string::npos);
}

TEST(Dviinfo, CountsPagesBeyondSixteenBits)
{
	// 70000 pages: the postamble's t holds 70000 mod 65536; the walk counts them all.
	dvitest::DviWriter w;
	w.pre();
	for (int p = 1; p <= 70000; p++)
		w.bop(p).eop();
	w.post().post_post();
	ChildResult r = RunCommand({Dviinfo()}, w.bytes);
	ASSERT_EQ(r.status, 0) << r.err;
	// 70000 - 65536 = 4464: the postamble's figure is reported as stored, beside the true count at
	// the end.
	EXPECT_NE(r.out.find("postamble: 4464 pages"), std::string::npos);
	EXPECT_NE(r.out.find("page 70000: [70000] fonts: rules: 0\npages: 70000\n"), std::string::npos);
}

TEST(Dviinfo, DamagedPagesGetDviDiagnostics)
{
	// Wraps the commands of body in a one-page file whose only font is number 0, defined in the
	// postamble. The parameter is auto because each lambda passed has its own type.
	auto file = [](auto body) {
		dvitest::DviWriter w;
		w.pre().bop(1);
		body(w);
		w.eop().post(0, 0, 1).fnt_def(0, 0, 10, 10, "", "f").post_post();
		return w.bytes;
	};
	const std::string follow = "dviinfo: (are you sure `stdin' is a DVI file?)\n";
	struct {
		const char *what;
		std::string bytes;
		std::string err;
	} cases[] = {
		{"push beyond depth", file([](auto &w) { w.push().push().pop().pop(); }),
			"dviinfo: unexpected PUSH (deeper than the postamble's stack depth) in DVI file\n" +
				follow},
		{"pop on empty stack", file([](auto &w) { w.pop(); }),
			"dviinfo: unexpected POP (stack empty) in DVI file\n" + follow},
		{"char before font", file([](auto &w) { w.set_char('A'); }),
			"dviinfo: unexpected character (no font selected) in DVI file\n" + follow},
		{"undefined font", file([](auto &w) { w.fnt(5); }),
			"dviinfo: DVI file wants font 5, which it never defined\n" + follow},
		{"undefined opcode", file([](auto &w) { w.u8(DVI_UNDEF250 + 2); }),
			"dviinfo: undefined DVI opcode 252\n" + follow},
		{"bop in page", file([](auto &w) { w.u8(DVI_BOP); }),
			"dviinfo: unexpected BOP (during page) in DVI file\n" + follow},
	};
	for (auto &c : cases) {
		ChildResult r = RunCommand({Dviinfo()}, c.bytes);
		EXPECT_EQ(r.status, 1) << c.what;
		// Comparing the whole of standard error also shows that the first problem ends the run,
		// with no second report after it.
		EXPECT_EQ(r.err, c.err) << c.what;
	}
}

// The command line: every refusal says what was wrong; --help and "-" work.
TEST(Dviinfo, CommandLine)
{
	const std::string usage = "usage: dviinfo [-r dpi] [-p pages]... [-c fontdesc] [file.dvi...]\n";
	// A malformed option list is answered with the usage line as well; a bad value or an
	// unreadable file gets the message alone. An option after a file name is refused as unknown,
	// even one that is valid before it.
	struct {
		std::vector<std::string> args;
		int status;
		std::string err;
	} cases[] = {
		{{"-r"}, 1, "dviinfo: missing argument after -r\n" + usage},
		{{"-r", "300dpi"}, 1,
			"dviinfo: bad resolution \"300dpi\" (want a number from 1 to 32767)\n"},
		{{"-r", "0"}, 1, "dviinfo: bad resolution \"0\" (want a number from 1 to 32767)\n"},
		{{"-x"}, 1, "dviinfo: unknown option -x\n" + usage},
		{{"a.dvi", "-r", "3"}, 1, "dviinfo: unknown option -r\n" + usage},
		{{"-r", "300", "-p"}, 1, "dviinfo: missing argument after -p\n" + usage},
		{{"-c"}, 1, "dviinfo: missing argument after -c\n" + usage},
		{{"-p", "1-x"}, 1, "dviinfo: bad page list \"1-x\"\n"},
		{{"-p", " , "}, 1, "dviinfo: bad page list \" , \"\n"},
		{{"-p", ""}, 1, "dviinfo: bad page list \"\"\n"},
		{{"/nonexistent/x.dvi"}, 1,
			"dviinfo: cannot read /nonexistent/x.dvi: No such file or directory\n"},
		{{"--help"}, 0, ""},
	};
	for (auto &c : cases) {
		std::vector<std::string> argv = {Dviinfo()};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		ChildResult r = RunCommand(argv);
		EXPECT_EQ(r.status, c.status) << c.args[0];
		EXPECT_EQ(r.err, c.err) << c.args[0];
	}
	// Searching backwards from position 0 can match only at the start, so this checks that the
	// help begins with the usage line, on standard output.
	EXPECT_EQ(RunCommand({Dviinfo(), "--help"}).out.rfind(usage, 0), 0u);

	dvitest::DviWriter w;
	// The count 3 on the first page separates the two numbers in the report: 1 is the place in the
	// file, [3] is TeX's own count.
	w.pre().bop(3).eop().post().post_post();
	ChildResult r = RunCommand({Dviinfo(), "-r", "600", "-"}, w.bytes);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("page 1: [3] fonts: rules: 0\npages: 1\n"), std::string::npos) << r.out;
}

} // namespace
