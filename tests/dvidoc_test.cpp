// Documents and run records: character packets with fonts of their own, errors returned as
// values with their exact lines, pTeX and XDV identification bytes, and hook traces of every DVI
// file of the test tree (and the page interpreter's fuzz corpus) equal through the reader state
// and through documents.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/sdecode.h"
#include "dvitrace.h"

using dvitest::DviWriter;
using dvitest::ReadFileBytes;

namespace {

using dvitest::BoxDocFont;
using dvitest::BoxFont;
using dvitest::DocTrace;
using dvitest::StateTrace;

// num 254000 and den 64 * 100 make a pixel at 100 dpi exactly 64 DVI units.
constexpr uint32_t Num = 254000, Den = 6400;

[[maybe_unused]] DVIDocOptions Options100()
{
	DVIDocOptions o = DVI_DOC_DEFAULTS;
	o.do_dpi = 100;
	o.do_loader = BoxDocFont;
	return o;
}

std::string Trace;

void Add(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Add(const char *format, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	Trace += buf;
	Trace += '\n';
}

void PacketChar(void *, DVIRun *, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int set)
{
	Add("char %s %d set %d at %d,%d px %d,%d%s", f != nullptr ? f->fnt_name : "-", code, set,
		at->pos_h, at->pos_v, at->pos_hh, at->pos_vv, g == nullptr ? " (none)" : "");
}

void PacketRule(
	void *, DVIRun *, const DVIPosition *at, int32_t a, int32_t b, int32_t hp, int32_t wp, int set)
{
	Add("rule %d x %d (%d x %d px) set %d at %d,%d", a, b, hp, wp, set, at->pos_h, at->pos_v);
}

void PacketSpecial(void *, DVIRun *, const DVIPosition *at, const char *text, int32_t n)
{
	Add("special \"%.*s\" at %d,%d", int(n), text, at->pos_h, at->pos_v);
}

void PacketFont(void *, DVIRun *, Font *f, int32_t k)
{
	Add("font %d %s", k, f != nullptr ? f->fnt_name : "-");
}

const DVIRunHooks PacketHooks = {
	nullptr, PacketChar, PacketRule, PacketSpecial, PacketFont, nullptr, nullptr};

// A virtual font's local fonts at 100 dpi: fonts 0 "boxa" and 7 "boxb" of scaled size 6400
// (BoxFont: code c is (c % 13 + 1) * 400 DVI units wide), the packet's lengths fix_words of
// scale (2^19: fix_word 256 is 128 DVI units, 2 pixels).
struct Packet {
	Conversion cv{};
	DVIFontSet *fs = nullptr;
	Packet(int32_t scale)
	{
		ComputeConversion(&cv, 100, 1000, Num, Den, 1000);
		fs = NewDVIFontSet(&cv, scale, 1, 0, nullptr);
		EXPECT_EQ(
			AddDVIFontDef(fs, 0, BoxFont("boxa", 6400, 6400), 0, 6400, 6400, "boxa", nullptr), 0);
		EXPECT_EQ(
			AddDVIFontDef(fs, 7, BoxFont("boxb", 6400, 6400), 0, 6400, 6400, "boxb", nullptr), 0);
	}
	~Packet() { FreeDVIFontSet(fs); }
};

std::string PacketBytes(const std::function<void(DviWriter &)> &fill)
{
	DviWriter w;
	fill(w);
	return w.bytes;
}

int RunPacket(DVIRun *run, const Packet &p, const std::string &bytes, ErrorReport *er,
	int32_t first = 0, DVIPosition start = {6400, 12800, 100, 200, 1, 2, 3, 4})
{
	Trace.clear();
	return RunDVIPacket(run, p.fs, reinterpret_cast<const unsigned char *>(bytes.data()),
		bytes.size(), &start, first, &PacketHooks, nullptr, er);
}

TEST(DVIPacket, RunsWithItsOwnFontsAndScale)
{
	Packet p(1 << 19);
	DVIRun *run = NewDVIRun(nullptr, nullptr);
	ASSERT_NE(run, nullptr);
	std::string bytes = PacketBytes([](DviWriter &w) {
		w.set_char('a') // font 0 selected from the start: 7 * 400 units, 43.75 -> 44 px
			.right(256) // 128 units
			.push()
			.down(512)   // 256 units
			.put_char(3) // code 3 mod 7: no character
			.xxx("pdf:x")
			.pop()
			.fnt(7)
			.set_rule(512, 256) // 256 high, 128 wide
			.w(256)
			.set_char(1); // 800 units, 12.5 -> 13 px
	});
	ErrorReport er;
	ASSERT_EQ(RunPacket(run, p, bytes, &er), 0) << er.er_text;
	EXPECT_EQ(Trace,
		"char boxa 97 set 1 at 6400,12800 px 100,200\n"
		"char boxa 3 set 0 at 9328,13056 px 146,204 (none)\n"
		"special \"pdf:x\" at 9328,13056\n"
		"font 7 boxb\n"
		"rule 256 x 128 (4 x 2 px) set 1 at 9328,12800\n"
		"char boxb 1 set 1 at 9584,12800 px 150,200\n");
	// The run ends where the packet left it (162.25 px after the last character, drift 0), its
	// stack as it was found, w as the packet set it.
	EXPECT_EQ(run->run_pos.pos_h, 10384);
	EXPECT_EQ(run->run_pos.pos_hh, 162);
	EXPECT_EQ(run->run_pos.pos_w, 128);
	EXPECT_EQ(run->run_pos.pos_x, 2);
	EXPECT_EQ(run->run_sp, run->run_stack);
	FreeDVIRun(run);
}

// What a packet may not do, each as one line naming the byte where reading stopped; the run
// goes on to run the next packet.
TEST(DVIPacket, StructureErrorsAreReturned)
{
	Packet p(1 << 20);
	DVIRun *run = NewDVIRun(nullptr, nullptr);
	struct Case {
		std::string bytes;
		int32_t first;
		const char *text;
	} cases[] = {
		{PacketBytes([](DviWriter &w) { w.push().set_char(1); }), 0,
			"character packet, at byte 2: unexpected end of character packet (stack not empty) "
			"in DVI file"},
		{PacketBytes([](DviWriter &w) { w.pop(); }), 0,
			"character packet, at byte 1: unexpected POP (stack empty) in DVI file"},
		{PacketBytes([](DviWriter &w) { w.set_char(1).eop(); }), 0,
			"character packet, at byte 2: unexpected EOP (in a character packet) in DVI file"},
		{PacketBytes([](DviWriter &w) { w.bop(); }), 0,
			"character packet, at byte 1: unexpected BOP (in a character packet) in DVI file"},
		{PacketBytes([](DviWriter &w) { w.fnt_def(0, 0, 6400, 6400, "", "boxa"); }), 0,
			"character packet, at byte 1: unexpected FNTDEF (in a character packet) in DVI file"},
		{PacketBytes([](DviWriter &w) { w.set_char(1); }), 5,
			"character packet, at byte 1: unexpected character (no font selected) in DVI file"},
		{PacketBytes([](DviWriter &w) { w.fnt(9); }), 0,
			"character packet, at byte 1: DVI file wants font 9, which it never defined"},
		{PacketBytes([](DviWriter &w) { w.right(5, 3); }).substr(0, 3), 0,
			"character packet, at byte 3: unexpected EOF, help"},
		{std::string(1, '\xFF'), 0, "character packet, at byte 1: undefined DVI opcode 255"},
	};
	for (const Case &c : cases) {
		ErrorReport er;
		EXPECT_EQ(RunPacket(run, p, c.bytes, &er, c.first), 1) << c.text;
		EXPECT_STREQ(er.er_text, c.text);
		EXPECT_EQ(run->run_sp, run->run_stack);
	}
	// A packet may push deeper than the run's stack was: it grows (and moves) under it.
	std::string deep = PacketBytes([](DviWriter &w) {
		for (int i = 0; i < 100; i++)
			w.push().right(64);
		for (int i = 0; i < 100; i++)
			w.pop();
		w.set_char(1);
	});
	ErrorReport deepEr;
	EXPECT_EQ(RunPacket(run, p, deep, &deepEr), 0) << deepEr.er_text;
	EXPECT_EQ(Trace, "char boxa 1 set 1 at 6400,12800 px 100,200\n");
	// A packet's pops cannot reach what its caller pushed.
	DVIPosition outer{};
	*run->run_sp++ = outer;
	ErrorReport er;
	EXPECT_EQ(RunPacket(run, p, PacketBytes([](DviWriter &w) { w.pop(); }), &er), 1);
	EXPECT_STREQ(
		er.er_text, "character packet, at byte 1: unexpected POP (stack empty) in DVI file");
	EXPECT_EQ(run->run_sp, run->run_stack + 1);
	FreeDVIRun(run);
}

// A small document: three pages at 100 dpi, fonts 0 and 1, a special, a rule; page 2 pops an
// empty stack when broken is set.
std::string ThreePages(bool broken, int id = 2)
{
	DviWriter w;
	w.pre(Num, Den, 1000, "", id == 3 ? 2 : id);
	w.bop(1)
		.fnt_def(0, 0, 6400, 6400, "", "boxa")
		.fnt(0)
		.set_char('a')
		.push()
		.right(99)
		.set_char('b')
		.pop()
		.eop();
	w.bop(2).fnt(0).xxx("color push red").set_rule(64, 640);
	if (broken)
		w.pop();
	w.eop();
	w.bop(3).fnt_def(1, 0, 3200, 6400, "", "boxb").fnt(1).down(-300).set_char(2).eop();
	w.post()
		.fnt_def(0, 0, 6400, 6400, "", "boxa")
		.fnt_def(1, 0, 3200, 6400, "", "boxb")
		.post_post({}, id);
	return w.bytes;
}

DVIDoc *Open(const std::string &bytes, ErrorReport *er, DVIDocOptions opt = Options100())
{
	return OpenDVIDocBytes(bytes.data(), bytes.size(), &opt, er);
}

// A failed page is an error report naming the page and the byte; the run, its document and
// another document go on as if nothing had happened.
TEST(DVIDoc, APageThatFailsLeavesTheRestAlone)
{
	ErrorReport er;
	DVIDoc *bad = Open(ThreePages(true), &er);
	DVIDoc *good = Open(ThreePages(false), &er);
	ASSERT_NE(bad, nullptr);
	ASSERT_NE(good, nullptr);
	EXPECT_EQ(bad->doc_pages.pix_count, 3);
	EXPECT_EQ(bad->doc_num, int32_t(Num));
	EXPECT_EQ(bad->doc_origin.pos_hh, 100);
	EXPECT_EQ(bad->doc_origin.pos_h, 6400);
	DVIRun *r1 = NewDVIRun(bad, &er);
	DVIRun *r2 = NewDVIRun(good, &er);
	std::string before1 = dvitest::DocPagesTrace(r1, 1, 1),
				before3 = dvitest::DocPagesTrace(r1, 3, 3);
	std::string good123 = dvitest::DocPagesTrace(r2, 1, 3);
	EXPECT_EQ(good123.find("error"), std::string::npos);
	std::string page2 = dvitest::DocPagesTrace(r1, 2, 2);
	EXPECT_EQ(
		page2.substr(page2.find("error")), "error: unexpected POP (stack empty) in DVI file\n");
	ErrorReport pe;
	EXPECT_EQ(RunDVIDocPage(r1, 2, nullptr, nullptr, &pe), 1);
	long popAt = static_cast<long>(DVIDocPage(bad, 2)->pe_offset) + 45 + 1 + 16 + 9 +
		1; // bop fnt_num xxx1 set_rule pop
	EXPECT_EQ(std::string(pe.er_text),
		"the input: page 2, at byte " + std::to_string(popAt) +
			": unexpected POP (stack empty) in DVI file");
	EXPECT_EQ(RunDVIDocPage(r1, 4, nullptr, nullptr, &pe), 1);
	EXPECT_STREQ(pe.er_text, "the input: there is no page 4 (the document has 3)");
	// The same run goes on with the other pages, and the good document is untouched.
	EXPECT_EQ(dvitest::DocPagesTrace(r1, 3, 3), before3);
	EXPECT_EQ(dvitest::DocPagesTrace(r1, 1, 1), before1);
	EXPECT_EQ(dvitest::DocPagesTrace(r2, 1, 3), good123);
	FreeDVIRun(r1);
	FreeDVIRun(r2);
	CloseDVIDoc(bad);
	CloseDVIDoc(good);
}

std::vector<std::string> Warnings;

void KeepWarning(void *, const char *text)
{
	Warnings.push_back(text);
}

Font *NoFonts(void *, const char *name, int32_t, int32_t, const Conversion *)
{
	ReportError(0, 0, "no font for %s", name);
	return nullptr;
}

// Every way an open fails, as the one line the caller gets; warnings go to do_warn.
TEST(DVIDoc, OpenFailuresAreOneLine)
{
	DviWriter xdv;
	xdv.pre(Num, Den, 1000, "", 5).bop(1).eop().post().post_post({}, 5);
	DviWriter units;
	units.pre(Num, Den, 1000).post().post_post();
	units.bytes[15 + 1 + 4] = 0; // the postamble's num: 0
	units.bytes[15 + 1 + 5] = 0;
	units.bytes[15 + 1 + 6] = 0;
	units.bytes[15 + 1 + 7] = 0;
	DviWriter twice;
	twice.pre(Num, Den)
		.post()
		.fnt_def(1, 0, 10, 10, "", "a")
		.fnt_def(1, 0, 10, 10, "", "b")
		.post_post();
	std::string cut = ThreePages(false);
	cut.resize(cut.size() - 40);
	struct Case {
		std::string bytes;
		DVIDocFontLoader loader;
		const char *text;
	} cases[] = {
		{"", nullptr, "the input: cannot find postamble"},
		{cut, nullptr, "the input: cannot find postamble"},
		{xdv.bytes, nullptr,
			"the input: an XDV file (XeTeX's extended DVI, identification byte 5), not a DVI file"},
		{units.bytes, nullptr, "the input: Bad postamble, num = 0, den = 6400, mag = 1000"},
		{twice.bytes, nullptr, "the input: DVI file redefines font 1"},
		{ThreePages(false), NoFonts, "the input: 2 missing fonts prevent output (sorry)"},
	};
	for (const Case &c : cases) {
		DVIDocOptions opt = Options100();
		if (c.loader != nullptr)
			opt.do_loader = c.loader;
		opt.do_warn = KeepWarning;
		Warnings.clear();
		ErrorReport er;
		EXPECT_EQ(Open(c.bytes, &er, opt), nullptr) << c.text;
		EXPECT_EQ(er.er_status, 1);
		EXPECT_STREQ(er.er_text, c.text);
		if (c.loader == NoFonts) {
			EXPECT_EQ(Warnings, (std::vector<std::string>{"no font for boxa", "no font for boxb"}));
		}
	}
	ErrorReport er;
	EXPECT_EQ(OpenDVIDocPath("/nonexistent/x.dvi", nullptr, &er), nullptr);
	EXPECT_EQ(std::string(er.er_text),
		"cannot read /nonexistent/x.dvi: " + std::string(strerror(ENOENT)));
	DVIDocOptions named = Options100();
	named.do_name = "paper.dvi";
	EXPECT_EQ(Open("", &er, named), nullptr);
	EXPECT_STREQ(er.er_text, "paper.dvi: cannot find postamble");
}

// With do_missingok a font the loader does not give is counted; its characters reach the hook
// with no font and no glyph and take no room.
TEST(DVIDoc, MissingFontsMayBeAllowed)
{
	DVIDocOptions opt = Options100();
	opt.do_loader = NoFonts;
	opt.do_missingok = 1;
	opt.do_warn = KeepWarning;
	ErrorReport er;
	DVIDoc *doc = Open(ThreePages(false), &er, opt);
	ASSERT_NE(doc, nullptr) << er.er_text;
	EXPECT_EQ(doc->doc_missingfonts, 2);
	DVIRun *run = NewDVIRun(doc, &er);
	Trace.clear();
	EXPECT_EQ(RunDVIDocPage(run, 1, &PacketHooks, nullptr, &er), 0) << er.er_text;
	EXPECT_EQ(Trace,
		"font 0 -\n"
		"char - 97 set 1 at 6400,6400 px 100,100 (none)\n"
		"char - 98 set 1 at 6499,6400 px 102,100 (none)\n");
	FreeDVIRun(run);
	CloseDVIDoc(doc);
}

int Dir;

void DirHook(void *, DVIRun *, const DVIPosition *at, int dir)
{
	Dir = dir * 1000 + at->pos_hh;
}

// pTeX's files (trailer identification 3) open through the reader state and as documents: the
// dir command between two rules reaches rh_dir, is passed over by RunDVIPage, and moves nothing.
// Byte 255 stays undefined in DVI files and between pages; XDV files are refused by name.
TEST(DVIDoc, IdentificationBytesAndTheDirCommand)
{
	// The page: a rule, dir 1, a rule.
	auto file = [](int pre, int post, bool dir, bool dirBetween = false) {
		DviWriter w;
		w.pre(Num, Den, 1000, "", pre);
		if (dirBetween)
			w.u8(255).u8(1);
		w.bop(1).set_rule(64, 128);
		if (dir)
			w.u8(255).u8(1);
		w.set_rule(64, 128).eop().post().post_post({}, post);
		return w.bytes;
	};
	const std::string plain = StateTrace(file(2, 2, false), 100, 0);
	ASSERT_EQ(plain.find("error"), std::string::npos) << plain;
	const std::string xdv =
		"an XDV file (XeTeX's extended DVI, identification byte 5), not a DVI file";
	struct Case {
		const char *name;
		std::string bytes;
		std::string state; // the reader state's trace
		std::string doc;   // the document open's error, "" if it opens
	} cases[] = {
		{"pTeX: preamble 2, trailer 3", file(2, 3, true), plain, ""},
		{"preamble 3, trailer 3", file(3, 3, true), plain, ""},
		{"pTeX without a dir", file(2, 3, false), plain, ""},
		{"preamble 3, trailer 2", file(3, 2, false),
			"error: mismatched version number in DVI file\n",
			"the input: mismatched version number in DVI file"},
		{"dir in a DVI file", file(2, 2, true),
			"page 1 at 15 [1 0]\nrule 1 x 2 px 1 at 6400,6400 px 100,100\nerror: undefined DVI "
			"opcode 255\n",
			""},
		{"dir between pages", file(2, 3, false, true), "error: undefined DVI opcode 255\n", ""},
		{"XDV", file(5, 5, false), "error: the input: " + xdv + "\n", "the input: " + xdv},
	};
	for (const Case &c : cases) {
		std::string state = StateTrace(c.bytes, 100, 0);
		EXPECT_EQ(state, c.state) << c.name;
		ErrorReport er;
		DVIDoc *doc = Open(c.bytes, &er);
		EXPECT_EQ(doc == nullptr ? std::string(er.er_text) : "", c.doc) << c.name;
		CloseDVIDoc(doc);
	}

	std::string ptex = file(2, 3, true);
	ErrorReport er;
	DVIDoc *doc = Open(ptex, &er);
	ASSERT_NE(doc, nullptr) << er.er_text;
	EXPECT_EQ(doc->doc_id, 3);
	DVIRun *run = NewDVIRun(doc, &er);
	DVIRunHooks hooks{};
	hooks.rh_dir = DirHook;
	Dir = -1;
	EXPECT_EQ(RunDVIDocPage(run, 1, &hooks, nullptr, &er), 0) << er.er_text;
	EXPECT_EQ(Dir, 1102); // after the first rule: 2 pixels right of the origin
	FreeDVIRun(run);
	CloseDVIDoc(doc);
	// A skipped page passes over the dir commands too, in both readers.
	run = NewDVIRun(doc = Open(ptex, &er), &er);
	DVIRunHooks skipRun{};
	skipRun.rh_beginpage = [](void *, DVIRun *, const int32_t *, int64_t) { return DP_SKIP; };
	EXPECT_EQ(RunDVIDocPage(run, 1, &skipRun, nullptr, &er), 0) << er.er_text;
	FreeDVIRun(run);
	CloseDVIDoc(doc);
	FILE *f = tmpfile();
	ASSERT_NE(f, nullptr);
	fwrite(ptex.data(), 1, ptex.size(), f);
	rewind(f);
	OpenDVIState(f, BoxFont, 100, 0, 0);
	EXPECT_EQ(DVIIdentification, 3);
	DVIHooks skip{};
	skip.dh_beginpage = [](void *, const int32_t *, int64_t) { return DP_SKIP; };
	EXPECT_EQ(RunDVIPages(&skip, nullptr), 1);
	CloseDVIState();
	// Byte 255 in a DVI file's page: the document's run refuses it too.
	doc = Open(file(2, 2, true), &er);
	ASSERT_NE(doc, nullptr);
	run = NewDVIRun(doc, &er);
	EXPECT_EQ(RunDVIDocPage(run, 1, &hooks, nullptr, &er), 1);
	EXPECT_NE(std::string(er.er_text).find("undefined DVI opcode 255"), std::string::npos);
	FreeDVIRun(run);
	CloseDVIDoc(doc);
}

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
	for (size_t at; (at = s.find(from)) != std::string::npos;)
		s.replace(at, from.size(), to);
	return s;
}

// A document read from its file (through a stream of each run's own on the descriptor), from a
// stream, from a pipe (copied to a temporary file) and from memory: the same pages.
TEST(DVIDoc, EveryWayInReadsTheSame)
{
	std::string path = std::string(DVI_TEST_DATA) + "/render/tex-doc.dvi";
	std::string bytes = ReadFileBytes(path);
	DVIDocOptions opt = Options100();
	std::string want = dvitest::DocTraceWith(bytes, opt);
	ASSERT_NE(want.find("eop"), std::string::npos);
	ErrorReport er;
	DVIDoc *doc = OpenDVIDocPath(path.c_str(), &opt, &er);
	ASSERT_NE(doc, nullptr) << er.er_text;
	EXPECT_EQ(doc->doc_size, bytes.size());
	EXPECT_STREQ(doc->doc_name, path.c_str());
	EXPECT_EQ(dvitest::DocTraceOf(doc), want);
	doc = OpenDVIDocStream(fopen(path.c_str(), "rb"), &opt, &er);
	ASSERT_NE(doc, nullptr) << er.er_text;
	EXPECT_EQ(dvitest::DocTraceOf(doc), want);
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	std::thread writer([&] {
		size_t at = 0;
		while (at < bytes.size()) {
			ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
			if (n <= 0)
				break;
			at += size_t(n);
		}
		close(fds[1]);
	});
	doc = OpenDVIDocStream(fdopen(fds[0], "rb"), &opt, &er);
	writer.join();
	ASSERT_NE(doc, nullptr) << er.er_text;
	EXPECT_EQ(dvitest::DocTraceOf(doc), want);
	EXPECT_EQ(OpenDVIDocStream(nullptr, &opt, &er), nullptr);
	EXPECT_STREQ(er.er_text, "the input: no DVI input to read (no stream given)");
}

// A font lookup that fails gives its reason as one line; nothing is printed, nothing ends.
TEST(FetchFontAs, FailuresAreOneLine)
{
	dvitest::TempDir dir;
	dvitest::WriteFileBytes(dir.file("bad.300pk"), "not a PK file");
	dvitest::WriteFileBytes(dir.file("fontdesc"), "font pk * 0 " + dir.path() + "/%f.%dpk\n");
	dvitest::WriteFileBytes(dir.file("broken"), "font pk\n");
	Conversion cv{};
	ComputeConversion(&cv, 300, 1000, 25400000, 473628672, 1000);
	struct Case {
		std::string config, name;
		int32_t scaled;
		std::string text;
	} cases[] = {
		{dir.file("fontdesc"), "bad", 655360, ""},
		{dir.file("fontdesc"), "none", 786432,
			"no font for none scaled 1200: " + std::string(strerror(ENOENT)) +
				" (wanted, e.g., \"" + dir.path() + "/none.360pk\")"},
		{dir.file("broken"), "none", 655360, "\"$D/broken\", line 1: missing font spec (engine)"},
		{dir.file("absent"), "none", 655360,
			"cannot read font configuration file \"" + dir.file("absent") +
				"\": " + strerror(ENOENT)},
	};
	for (const Case &c : cases) {
		ResetFonts();
		// The configuration is read by the first lookup.
		setenv("TEXFONTDESC", c.config.c_str(), 1);
		ErrorReport er;
		const char *path = nullptr;
		EXPECT_EQ(
			FetchFontAs(c.name.c_str(), c.scaled, 655360, nullptr, &cv, 1, &path, &er), nullptr);
		EXPECT_EQ(er.er_status, 1);
		if (c.text.empty()) // the PK reader's own words, which name the file
			EXPECT_NE(std::string(er.er_text).find(dir.file("bad.300pk")), std::string::npos)
				<< er.er_text;
		else
			EXPECT_EQ(Replace(er.er_text, dir.path(), "$D"), Replace(c.text, dir.path(), "$D"));
	}
	unsetenv("TEXFONTDESC");
	ResetFonts();
}

// The "page" lines of a trace: where each page run began.
std::string Pages(const std::string &trace)
{
	std::string out;
	for (size_t at = 0; at < trace.size();) {
		size_t end = trace.find('\n', at);
		if (trace.compare(at, 5, "page ") == 0)
			out += trace.substr(at, end - at + 1);
		at = end + 1;
	}
	return out;
}

// Every DVI file of the test tree and every input of the page interpreter's fuzz corpus, at two
// resolutions and drifts: where the reader state reads the pages without a failure and finds them
// where the document's index does (a damaged back-pointer chain may lead elsewhere than the body
// read front to back), the hooks see exactly the same through a document.
TEST(DVIDoc, TracesEqualTheReaderStates)
{
	std::vector<std::string> files;
	namespace fs = std::filesystem;
	for (const auto &e : fs::recursive_directory_iterator(DVI_TEST_DATA))
		if (e.path().extension() == ".dvi")
			files.push_back(e.path());
	for (const char *dir : {"fuzz_dvipage", "fuzz_dvistate"})
		for (const auto &e :
			fs::directory_iterator(std::string(DVI_SOURCE_DIR) + "/fuzz/corpus/" + dir))
			files.push_back(e.path());
	int same = 0, real_files = 0;
	for (const std::string &f : files) {
		std::string bytes = ReadFileBytes(f);
		for (auto [dpi, drift] : {std::pair{300, 2}, std::pair{72, 0}}) {
			std::string s = dvitest::StateTrace(bytes, dpi, drift);
			std::string d = dvitest::DocTrace(bytes, dpi, drift);
			bool real = f.find("/tests/data/") != std::string::npos;
			if (real) {
				EXPECT_EQ(s.find("error: "), std::string::npos) << f;
			}
			if (s.find("error: ") != std::string::npos || Pages(s) != Pages(d))
				continue;
			EXPECT_EQ(s, d) << f << " at " << dpi << " dpi";
			same++;
			real_files += real;
		}
	}
	std::printf("%d traces equal (%d of real files)\n", same, real_files);
	EXPECT_GE(real_files, 16);
	EXPECT_GT(same, 100);
}

} // namespace
