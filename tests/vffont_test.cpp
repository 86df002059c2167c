// Virtual fonts: VF files made byte by byte in a tree with TFM files, loaded through the
// configuration like any font. Packets in the interpreter's form, local fonts at their sizes,
// widths and checksums against the TFMs, damaged files, nesting and loops, the lookup's order.
// Each case runs in a child, since the configuration is read once per process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/vffont.h"
#include "tfmbytes.h"
#include "vfbytes.h"

namespace fs = std::filesystem;
using dvitest::DviWriter;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::TfmBytes;
using dvitest::TfmChar;
using dvitest::TfmSpec;
using dvitest::VfWriter;
using dvitest::WriteFileBytes;

namespace {

constexpr int32_t PT10 = 655360;
constexpr int32_t HALF = 1 << 19; // half the design size, as a fix_word

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
	for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
		s.replace(p, from.size(), to);
	return s;
}

// VF files below vf/ (any depth), TFMs in tfm/, as tfm-type fonts.
const std::string Config = "font vf * 0 $D/vf//%f.vf\nfont tfm * 0 $D/tfm/%f.tfm\n";

// A TFM whose characters 'A', 'B' and 200 are half, a quarter and an eighth of the design size.
std::string LocalTfm(uint32_t checksum = 0x12345678)
{
	TfmSpec t;
	t.bc = 'A';
	t.ec = 200;
	t.checksum = checksum;
	t.widths = {0, HALF, HALF / 2, HALF / 4};
	t.chars = {{'A', 1, 0, 0}, {'B', 2, 0, 0}, {200, 3, 0, 0}};
	return TfmBytes(t);
}

struct Outcome {
	std::string out, err;
	int status;
};

// Writes files (path below the tree -> bytes) and the configuration, then runs body in a child
// after InitFonts at 300 dpi; the tree's path is $D in what it printed.
Outcome RunTree(const std::map<std::string, std::string> &files, const std::function<void()> &body,
	const std::string &cfg = Config)
{
	TempDir dir;
	const std::string d = dir.path();
	for (const auto &[rel, bytes] : files) {
		fs::create_directories(fs::path(d + "/" + rel).parent_path());
		WriteFileBytes(d + "/" + rel, bytes);
	}
	WriteFileBytes(d + "/fontdesc", Replace(cfg, "$D", d));
	auto r = RunInChild([&] {
		ProgramName = "t";
		if (chdir(d.c_str()) != 0)
			return;
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
		DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
		InitFonts((d + "/fontdesc").c_str());
		body();
	});
	return {Replace(r.out, d, "$D"), Replace(r.err, d, "$D"), r.status};
}

std::string Hex(const uint8_t *p, uint32_t n)
{
	std::string s;
	char b[4];
	for (uint32_t i = 0; i < n; i++) {
		snprintf(b, sizeof b, "%02x", p[i]);
		s += b;
	}
	return s;
}

// Loads name (metrics only, unless rasters) and prints the outcome: the type and path, or errno and reason.
Font *Load(const char *name, int32_t scaled = PT10, bool rasters = false)
{
	const char *path = nullptr;
	Font *f = rasters ? FetchFont(name, scaled, PT10, nullptr, &path)
					  : FetchFontMetrics(name, scaled, PT10, nullptr, &path);
	if (f == nullptr)
		printf("%s: null errno %d path %s\n", name, errno, path != nullptr ? path : "(null)");
	else
		printf("%s: %s %s\n", name, f->fnt_type->ft_name, f->fnt_path);
	return f;
}

} // namespace

TEST(VirtualFont, PacketsLocalFontsAndWidths)
{
	// Local font 0 at half the virtual font's size, 300 (a two-byte number) at its size. The
	// packet of 'A' uses every kind of command a packet may hold, in its shortest raw forms.
	VfWriter v(0xABCD);
	v.font(0, "loc", HALF, 5 << 20, 0x999).font(300, "loc");
	DviWriter a;
	a.push().fnt(300).set_char(200).pop().right(HALF).down(-16).put_rule(1 << 20, 1 << 18);
	a.xxx("hi").w0().nop().set_char('A');
	v.character('A', HALF, a.bytes);
	v.character('B', HALF / 2, "");                  // its TFM says otherwise
	v.character('C', HALF / 4, std::string(1, 'B')); // not in its TFM
	v.character(300, 1, "", true);                   // a long_char beyond 255
	TfmSpec t;
	t.bc = 'A';
	t.ec = 'B';
	t.checksum = 0xABCD;
	t.widths = {0, HALF, 3 * HALF / 4};
	t.chars = {{'A', 1, 0, 0}, {'B', 2, 0, 0}};
	auto o = RunTree({{"vf/sub/dir/virt.vf", v.post()}, {"tfm/virt.tfm", TfmBytes(t)},
						 {"tfm/loc.tfm", LocalTfm()}},
		[] {
			Font *f = Load("virt");
			for (int i = 0; i < VirtualFontCount(f); i++) {
				const VFLocalFont *l = VirtualLocalFont(f, i);
				printf("local %d %s %d %d -> %d %d\n", l->vl_number, l->vl_name, l->vl_scaled,
					l->vl_designdvi, l->vl_font->fnt_scaledsize, l->vl_font->fnt_designsize);
			}
			const VFPacket *p = VirtualPacket(f, 'A');
			printf("A: %s depth %d work %d raw %u\n", Hex(p->vp_bytes, p->vp_len).c_str(),
				p->vp_depth, p->vp_work, p->vp_rawlen);
			for (int c : {65, 66, 67, 68, 300}) {
				Glyph *g = GetGlyph(f, c);
				if (g != nullptr && (g->gly_flags & GLY_EXISTS))
					printf("%d: %d\n", c, g->gly_dviwidth);
				else
					printf("%d: none\n", c);
			}
			printf("checksum %o range %d..%d\n", f->fnt_checksum, f->fnt_lowch, f->fnt_endch);
			FreeFont(f);
		});
	EXPECT_EQ(o.status, 0) << o.err;
	EXPECT_EQ(o.out,
		"virt: vf $D/vf/sub/dir/virt.vf\n"
		"local 0 loc 327680 327680 -> 327680 327680\n"
		"local 300 loc 655360 655360 -> 655360 655360\n"
		// fnt4 0, push, fnt4 1, set4 200, pop, right4 327680, down4 -10, put_rule 655360
		// 163840, xxx4 2 "hi", w0, set_char 'A' (the nop dropped)
		"A: ee00000000"
		"8d"
		"ee00000001"
		"83000000c8"
		"8e"
		"9200050000"
		"a0fffffff6"
		"89000a000000028000"
		"f2000000026869"
		"93"
		"41 depth 1 work 11 raw 29\n"
		"65: 327680\n66: 245760\n67: 81920\n68: none\n300: 0\n"
		"checksum 125715 range 65..301\n");
	EXPECT_EQ(o.err,
		"t: virtual font virt: character 66 is 262144 wide in its packet but 393216 in "
		"\"$D/tfm/virt.tfm\"\n"
		"t: virtual font virt: local font loc has checksum 04631, \"$D/tfm/loc.tfm\" "
		"02215053170\n");
}

TEST(VirtualFont, DamagedFiles)
{
	// A file that cannot serve is a load failure whose reason the lookup says before it goes on
	// to the other entries (here none: nothing else was tried); a bad character is a warning
	// naming it, and the rest of the font is used.
	const std::string sure = " (are you sure \"$D/vf/virt.vf\" is a VF file?)\n";
	auto good = [] {
		VfWriter v;
		v.font(0, "loc");
		return v;
	};
	struct Case {
		std::string name, vf, err;
	};
	std::vector<Case> cases;
	cases.push_back(
		{"not a VF", "\xf7\x03xyz", "t: font virt: file does not begin with PRE and 202" + sure});
	cases.push_back({"cut preamble",
		std::string("\xf7\xca\x05"
					"ab",
			5),
		"t: font virt: file ends inside the preamble" + sure});
	{
		VfWriter v(0, 0);
		cases.push_back(
			{"design size 0", v.post(), "t: font virt: design size is not positive" + sure});
	}
	{
		VfWriter v = good();
		v.u8(2).u8('A').u24(0).u8('A'); // pl 2, one byte left before the end
		cases.push_back({"packet past the end", v.bytes,
			"t: font virt: a packet is longer than the rest of the file" + sure});
	}
	{
		VfWriter v = good();
		v.character('A', 0, "A");
		cases.push_back(
			{"no postamble", v.bytes, "t: font virt: file ends before its postamble" + sure});
	}
	{
		VfWriter v = good();
		v.font(0, "loc");
		cases.push_back(
			{"font twice", v.post(), "t: font virt: a local font is defined twice" + sure});
	}
	{
		VfWriter v;
		v.font(0, "loc", 0);
		cases.push_back(
			{"size 0", v.post(), "t: font virt: a local font's size is not positive" + sure});
	}
	{
		VfWriter v;
		v.font(0, "nosuch");
		cases.push_back({"local font missing", v.post(),
			"t: font virt: virtual font \"$D/vf/virt.vf\": local font nosuch: not found (wanted, "
			"e.g., \"$D/tfm/nosuch.tfm\")\n"});
	}
	{
		VfWriter v = good();
		v.character(40000, 0, "A", true).character('A', 0, "A").character('A', 0, "B");
		DviWriter p;
		p.bop();
		v.character('B', 0, p.bytes);
		v.character('C', 0, std::string(1, char(DVI_POP)));
		v.character('D', 0, std::string(1, char(DVI_FNTNUM0 + 7)));
		v.character('E', 0, std::string("\x90\x01", 2)); // right3 with one byte
		v.character('F', 0,
			std::string("\xef\x05"
						"ab",
				4)); // xxx1 5 "ab"
		cases.push_back({"bad characters", v.post(),
			"t: virtual font virt: character 40000: code out of range (left out)\n"
			"t: virtual font virt: character 65: defined again (left out)\n"
			"t: virtual font virt: character 66: a command that has no place in a packet (drawn "
			"empty)\n"
			"t: virtual font virt: character 67: pop without its push (drawn empty)\n"
			"t: virtual font virt: character 68: a font number that the file does not define "
			"(drawn empty)\n"
			"t: virtual font virt: character 69: a command is cut short by the packet's end "
			"(drawn empty)\n"
			"t: virtual font virt: character 70: a special is cut short by the packet's end "
			"(drawn empty)\n"});
	}
	for (const Case &c : cases) {
		auto o = RunTree({{"vf/virt.vf", c.vf}, {"tfm/loc.tfm", LocalTfm()}}, [] {
			Font *f = Load("virt");
			if (f == nullptr)
				return;
			// The bad characters keep their widths and draw nothing.
			for (int code = 'A'; code <= 'F'; code++) {
				const VFPacket *p = VirtualPacket(f, code);
				printf("%c %u\n", code, p != nullptr && p->vp_bytes != nullptr ? p->vp_len : 99);
			}
		});
		EXPECT_EQ(o.status, 0) << c.name;
		EXPECT_EQ(o.err, c.err) << c.name;
		if (c.name == "bad characters") {
			EXPECT_EQ(o.out, "virt: vf $D/vf/virt.vf\nA 6\nB 0\nC 0\nD 0\nE 0\nF 0\n");
		} else if (c.name != "local font missing") {
			EXPECT_EQ(o.out, "virt: null errno 2 path $D/tfm/virt.tfm\n") << c.name;
		}
	}
}

TEST(VirtualFont, NestingLoopsAndWork)
{
	// outer -> mid -> loc, a virtual font in a virtual font: the outer packet's character of mid
	// counts mid's packet in its work.
	VfWriter outer, mid;
	outer.font(5, "mid");
	outer.character('A', HALF, "AA");
	mid.font(0, "loc");
	mid.character('A', HALF, "AB");
	auto o = RunTree(
		{{"vf/outer.vf", outer.post()}, {"vf/mid.vf", mid.post()}, {"tfm/loc.tfm", LocalTfm()}},
		[] {
			Font *f = Load("outer");
			const VFLocalFont *l = VirtualLocalFont(f, 0);
			printf("%s %s work %d\n", l->vl_name, IsVirtualFont(l->vl_font) ? "virtual" : "not",
				VirtualPacket(f, 'A')->vp_work);
		});
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.out, "outer: vf $D/vf/outer.vf\nmid virtual work 9\n");

	// A loop, and a chain deeper than the limit: one line that says which.
	VfWriter a, b;
	a.font(0, "b");
	b.font(0, "a");
	o = RunTree({{"vf/a.vf", a.post()}, {"vf/b.vf", b.post()}}, [] { Load("a"); });
	EXPECT_EQ(o.err, "t: font a: virtual fonts loop: $D/vf/a.vf -> $D/vf/b.vf -> $D/vf/a.vf\n");
	EXPECT_EQ(o.out, "a: null errno 2 path $D/tfm/a.tfm\n");
	std::map<std::string, std::string> chain;
	for (int i = 0; i <= VF_MAX_DEPTH; i++) {
		VfWriter v;
		char name[16], file[32];
		snprintf(name, sizeof name, "v%d", i + 1);
		snprintf(file, sizeof file, "vf/v%d.vf", i);
		v.font(0, name);
		chain[file] = v.post();
	}
	o = RunTree(chain, [] { Load("v0"); });
	std::string vs = "$D/vf/v0.vf";
	for (int i = 1; i <= VF_MAX_DEPTH; i++)
		vs += " -> $D/vf/v" + std::to_string(i) + ".vf";
	EXPECT_EQ(o.err, "t: font v0: virtual fonts nested more than 8 deep: " + vs + "\n");

	// A tree of fonts wider than the limit on loads: 40 local fonts of 40 local fonts of loc.
	VfWriter top, row;
	for (uint32_t i = 0; i < 40; i++) {
		top.font(i, "row", (1 << 20) + static_cast<int32_t>(i));
		row.font(i, "loc", (1 << 20) + static_cast<int32_t>(i));
	}
	o = RunTree({{"vf/top.vf", top.post()}, {"vf/row.vf", row.post()}, {"tfm/loc.tfm", LocalTfm()}},
		[] { Load("top"); });
	EXPECT_EQ(o.err,
		"t: font top: virtual font \"$D/vf/top.vf\": local font row: virtual font "
		"\"$D/vf/row.vf\" needs more than 1024 fonts in all\n");

	// Packets of packets beyond the work limit draw nothing; the font is still used.
	VfWriter wide, wider;
	wide.font(0, "loc");
	wide.character('A', 0, std::string(240, 'A'));
	wider.font(0, "wide");
	wider.character('A', 0, std::string(300, 'A')).character('B', 0, "A");
	o = RunTree(
		{{"vf/wider.vf", wider.post()}, {"vf/wide.vf", wide.post()}, {"tfm/loc.tfm", LocalTfm()}},
		[] {
			Font *f = Load("wider");
			printf("%u %u\n", VirtualPacket(f, 'A')->vp_len, VirtualPacket(f, 'B')->vp_len);
		});
	EXPECT_EQ(o.err,
		"t: virtual font wider: character 65: its packet runs too many commands (drawn "
		"empty)\n");
	EXPECT_EQ(o.out, "wider: vf $D/vf/wider.vf\n0 6\n");
}

TEST(VirtualFont, LookupOrder)
{
	// A virtual font comes before a glyph font of its name whatever the lines' order; a missing
	// one changes nothing in the lookup (the first path tried is the others', the box fallback
	// still needs a miss among them); one that fails to load leaves the others to serve.
	VfWriter v;
	v.font(0, "loc");
	auto o = RunTree(
		{{"vf/virt.vf", v.post()}, {"tfm/virt.tfm", LocalTfm()}, {"tfm/loc.tfm", LocalTfm()},
			{"vf/bad.vf", "junk"}, {"tfm/bad.tfm", LocalTfm()}, {"box/other.tfm", LocalTfm()}},
		[] {
			// Drawn, so that the box fallback keeps its rule.
			for (const char *name : {"virt", "loc", "bad", "other"})
				Load(name, PT10, true);
		},
		"font tfm * 0 $D/tfm/%f.tfm\nfont vf * 0 $D/vf/%f.vf\nfont box * 0 $D/box/%f.tfm\n");
	EXPECT_EQ(o.out,
		"virt: vf $D/vf/virt.vf\nloc: tfm $D/tfm/loc.tfm\nbad: tfm $D/tfm/bad.tfm\nother: box "
		"$D/box/other.tfm\n");
	EXPECT_EQ(o.err,
		"t: font bad: file does not begin with PRE and 202 (are you sure \"$D/vf/bad.vf\" is a VF "
		"file?)\n"
		"t: Warning: no font for other\n"
		"t: (wanted, e.g., \"$D/tfm/other.tfm\")\n"
		"t: I will substitute boxes for the missing glyphs\n");
}

namespace {

// What the hooks of both interpreters see, one line each, positions relative to the origin.
// The virtual characters whose packets are running: " in VF CODE ...".
uint64_t SerialBase; // the first serial number seen by the run, UINT64_MAX before it

std::string Running()
{
	std::string s;
	Font *vf;
	int32_t code;
	uint64_t serial;
	for (int i = 0; i < RunningVirtualChar(i, &vf, &code, &serial); i++) {
		if (SerialBase == UINT64_MAX)
			SerialBase = serial;
		char one[64];
		snprintf(one, sizeof one, "%s%s %d #%llu", i == 0 ? " in " : " ", vf->fnt_name, code,
			static_cast<unsigned long long>(serial - SerialBase));
		s.append(one);
	}
	return s;
}

void LegacyChar(void *, Font *f, Glyph *g, int32_t code, int, int32_t, int32_t)
{
	printf("char %s %d%s h=%d v=%d%s\n", f->fnt_name, code, g != nullptr ? "" : " (none)",
		DVIPos.pos_h - DVIOrigin.pos_h, DVIPos.pos_v - DVIOrigin.pos_v, Running().c_str());
}

void LegacyRule(void *, int32_t, int32_t, int32_t, int32_t, int set)
{
	// The rule's own bytes, read back as dvirender does: the packet's, in DVI units.
	fseek(DVIInput, -8, SEEK_CUR);
	int32_t a = ReadS32(DVIInput);
	int32_t b = ReadS32(DVIInput);
	printf("rule %d %d set %d h=%d\n", a, b, set, DVIPos.pos_h - DVIOrigin.pos_h);
}

void LegacySpecial(void *, int32_t length)
{
	std::string s;
	for (int32_t i = 0; i < length; i++)
		s += static_cast<char>(getc(DVIInput));
	printf("special %s h=%d\n", s.c_str(), DVIPos.pos_h - DVIOrigin.pos_h);
}

void LegacyFont(void *, Font *f, int32_t k)
{
	printf("font %d %s\n", k, f->fnt_name);
}

void RunChar(void *, DVIRun *run, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int)
{
	const DVIPosition &o = run->run_doc->doc_origin;
	printf("char %s %d%s h=%d v=%d%s\n", f->fnt_name, code, g != nullptr ? "" : " (none)",
		at->pos_h - o.pos_h, at->pos_v - o.pos_v, Running().c_str());
}

void RunRule(
	void *, DVIRun *run, const DVIPosition *at, int32_t a, int32_t b, int32_t, int32_t, int set)
{
	printf("rule %d %d set %d h=%d\n", a, b, set, at->pos_h - run->run_doc->doc_origin.pos_h);
}

void RunSpecial(void *, DVIRun *run, const DVIPosition *at, const char *text, int32_t)
{
	printf("special %s h=%d\n", text, at->pos_h - run->run_doc->doc_origin.pos_h);
}

void RunFont(void *, DVIRun *, Font *f, int32_t k)
{
	printf("font %d %s\n", k, f->fnt_name);
}

} // namespace

TEST(VirtualFont, PacketsRunInThePage)
{
	// virt's 'A': a letter moved right, a rule, a special, then its own width; its 'B': the
	// 'A' of mid, itself virtual ('B' of loc). The page sets A, B, A, puts B and moves right;
	// w, x, y, z of the page stand outside the packets.
	VfWriter virt, mid;
	virt.font(0, "loc").font(1, "mid");
	DviWriter a;
	a.push().right(HALF).set_char('A').pop().w(1 << 20).put_rule(1 << 20, 1 << 18).xxx("hi");
	virt.character('A', HALF, a.bytes);
	DviWriter b;
	b.fnt_num(1).set_char('A');
	virt.character('B', HALF / 2, b.bytes);
	mid.font(0, "loc");
	mid.character('A', HALF / 2, "B");
	DviWriter d;
	d.pre().fnt_def(3, 0, PT10, PT10, "", "virt").bop().fnt(3).w(100);
	d.set_char('A').set_char('B').set_char('A').put_char('B').w0().set_char('C').eop();
	d.post().fnt_def(3, 0, PT10, PT10, "", "virt").post_post();
	// The page's w (100) moves it first; a packet's w (a design size) moves only within it.
	const std::string page = "font 3 virt\n"
							 "char loc 65 h=327780 v=0 in virt 65 #0\n"
							 "rule 655360 163840 set 0 h=655460\n"
							 "special hi h=655460\n"
							 "char loc 66 h=327780 v=0 in virt 66 #1 mid 65 #2\n"
							 "char loc 65 h=819300 v=0 in virt 65 #3\n"
							 "rule 655360 163840 set 0 h=1146980\n"
							 "special hi h=1146980\n"
							 "char loc 66 h=819300 v=0 in virt 66 #4 mid 65 #5\n"
							 "char virt 67 (none) h=819400 v=0\n";
	std::map<std::string, std::string> files = {{"vf/virt.vf", virt.post()},
		{"vf/mid.vf", mid.post()}, {"tfm/loc.tfm", LocalTfm()}, {"doc.dvi", d.bytes}};
	// The reader state's interpreter with its hooks of DVIInput, and a document's run.
	auto o = RunTree(files, [] {
		static const DVIHooks hooks = {
			nullptr, LegacyChar, LegacyRule, LegacySpecial, LegacyFont, nullptr};
		SerialBase = UINT64_MAX;
		FILE *in = fopen("doc.dvi", "rb");
		OpenDVIState(in, MetricOnlyFont, 300, 0, 0);
		RunDVIPages(&hooks, nullptr);
		CloseDVIState();
		static const DVIRunHooks runhooks = {
			nullptr, RunChar, RunRule, RunSpecial, RunFont, nullptr, nullptr};
		SerialBase = UINT64_MAX;
		DVIDocOptions opt = DVI_DOC_DEFAULTS;
		opt.do_loader = MetricOnlyDocFont;
		ErrorReport er;
		DVIDoc *doc = OpenDVIDocPath("doc.dvi", &opt, &er);
		DVIRun *run = doc != nullptr ? NewDVIRun(doc, &er) : nullptr;
		if (run == nullptr || RunDVIDocPage(run, 1, &runhooks, nullptr, &er) != 0)
			printf("%s\n", er.er_text);
		FreeDVIRun(run);
		CloseDVIDoc(doc);
	});
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.out, page + page);
}

TEST(VirtualFont, DviinfoListsLocalFonts)
{
	// dviinfo with a configuration: each virtual font with its path and local fonts, a local
	// virtual font with its own below it; the page lists only the page's own font selections.
	VfWriter virt, mid;
	virt.font(0, "loc", HALF, 5 << 20, 0x77).font(9, "mid");
	virt.character('A', HALF,
		std::string("\xb4"
					"A",
			2)); // fnt_num_9, then mid's A
	mid.font(0, "loc");
	mid.character('A', HALF, "A");
	DviWriter d;
	d.pre().fnt_def(3, 0, PT10, PT10, "", "virt").bop().fnt(3).set_char('A').eop();
	d.post().fnt_def(3, 0, PT10, PT10, "", "virt").post_post();
	TempDir dir;
	const std::string t = dir.path();
	for (const auto &[rel, bytes] : std::map<std::string, std::string>{{"vf/virt.vf", virt.post()},
			 {"vf/mid.vf", mid.post()}, {"tfm/loc.tfm", LocalTfm()}, {"doc.dvi", d.bytes}}) {
		fs::create_directories(fs::path(t + "/" + rel).parent_path());
		WriteFileBytes(t + "/" + rel, bytes);
	}
	WriteFileBytes(t + "/fontdesc", Replace(Config, "$D", t));
	auto r = dvitest::RunCommand(
		{std::string(DVI_BUILD_DIR) + "/examples/dviinfo", "-c", t + "/fontdesc", t + "/doc.dvi"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	std::string out = Replace(r.out, t, "$D");
	size_t from = out.find("fonts:\n"), to = out.find("pages:");
	ASSERT_NE(from, std::string::npos) << out;
	EXPECT_EQ(out.substr(from, to - from),
		"fonts:\n"
		"  font 3: virt scaled 655360 design 655360 checksum 00\n"
		"    virtual: $D/vf/virt.vf\n"
		"      local 0: loc scaled 327680 design 327680 checksum 0167\n"
		"      local 9: mid scaled 655360 design 655360 checksum 00\n"
		"        virtual: $D/vf/mid.vf\n"
		"          local 0: loc scaled 655360 design 655360 checksum 00\n"
		"page 1: [1] fonts: 3 rules: 0\n");
}

TEST(VirtualFont, DvibboxDrawsTheLocalGlyphs)
{
	// A virtual font on cmr10's PK glyphs: its 'A' inks what cmr10's 'A' inks; its 'B' is that
	// 'A' a design size further right with a rule of a tenth of one by a fifth at the start.
	VfWriter v;
	v.font(0, "cmr10");
	DviWriter b;
	b.push().right(1 << 20).set_char('A').pop().put_rule(1 << 19, 1 << 18);
	v.character('A', HALF, "A").character('B', HALF, b.bytes);
	auto dvi = [](const char *font, int code) {
		DviWriter d;
		d.pre().fnt_def(0, 0, PT10, PT10, "", font).bop().fnt(0).set_char(code).eop();
		d.post().fnt_def(0, 0, PT10, PT10, "", font).post_post();
		return d.bytes;
	};
	TempDir dir;
	const std::string t = dir.path();
	fs::create_directories(t + "/vf");
	WriteFileBytes(t + "/vf/vcmr.vf", v.post());
	WriteFileBytes(
		t + "/cmr10.150pk", dvitest::ReadFileBytes(DVI_TEST_DATA "/render/fonts/cmr10.150pk"));
	WriteFileBytes(
		t + "/fontdesc", "font vf * 0 " + t + "/vf/%f.vf\nfont pk * 0 " + t + "/%f.%dpk\n");
	std::string boxes[3];
	int i = 0;
	for (auto [font, code] :
		{std::pair{"vcmr", 'A'}, std::pair{"cmr10", 'A'}, std::pair{"vcmr", 'B'}}) {
		WriteFileBytes(t + "/doc.dvi", dvi(font, code));
		auto r = dvitest::RunCommand({"env", "TEXFONTDESC=" + t + "/fontdesc",
			std::string(DVI_BUILD_DIR) + "/examples/dvibbox", "-d", "150", t + "/doc.dvi"});
		EXPECT_EQ(r.err, "") << font;
		boxes[i++] = r.out;
	}
	EXPECT_EQ(boxes[0], boxes[1]);
	int x0, y0, x1, y1, bx0, by0, bx1, by1;
	ASSERT_EQ(sscanf(boxes[1].c_str(), "page 1: %d %d %d %d", &x0, &y0, &x1, &y1), 4) << boxes[1];
	ASSERT_EQ(sscanf(boxes[2].c_str(), "page 1: %d %d %d %d", &bx0, &by0, &bx1, &by1), 4)
		<< boxes[2];
	// 10 points at 150 dpi is 20.75 pixels; the rule starts at the origin (150, 150) and is 5.19
	// pixels high, so the box reaches from it to the moved letter.
	EXPECT_EQ(bx0, 150);
	EXPECT_EQ(bx1, x1 + 21);
	EXPECT_EQ(by0, std::min(y0, 150 - 6));
	EXPECT_EQ(by1, std::max(y1, 149));
}

TEST(VirtualFont, DvibboxMeasuresLocalFontsThroughBoxLines)
{
	// A configuration of virtual fonts and box lines only: dvibbox measures virt's 'A' (loc's
	// 'A', a box of its TFM half the design size square) and 'B' (the same through mid, a
	// virtual font inside virt) with no warning. dvirender, which draws glyphs, still finds no
	// font for virt. A virtual font whose local font is found nowhere is said to fail once.
	VfWriter virt, mid;
	virt.font(0, "loc").font(1, "mid");
	DviWriter b;
	b.fnt_num(1).set_char('A');
	virt.character('A', HALF, "A").character('B', HALF, b.bytes);
	mid.font(0, "loc");
	mid.character('A', HALF, "A");
	TfmSpec square;
	square.bc = square.ec = 'A';
	square.widths = square.heights = {0, HALF};
	square.chars = {{'A', 1, 1, 0}};
	TempDir dir;
	const std::string t = dir.path();
	fs::create_directories(t + "/vf");
	fs::create_directories(t + "/tfm");
	WriteFileBytes(t + "/vf/virt.vf", virt.post());
	WriteFileBytes(t + "/vf/mid.vf", mid.post());
	VfWriter lost;
	lost.font(0, "none");
	lost.character('A', HALF, "A");
	WriteFileBytes(t + "/vf/lost.vf", lost.post());
	WriteFileBytes(t + "/tfm/loc.tfm", TfmBytes(square));
	WriteFileBytes(
		t + "/fontdesc", "font vf * 0 " + t + "/vf/%f.vf\nfont box * 0 " + t + "/tfm/%f.tfm\n");
	auto run = [&](const std::string &program, int code, const char *font = "virt") {
		DviWriter d;
		d.pre().fnt_def(0, 0, PT10, PT10, "", font).bop().fnt(0).set_char(code).eop();
		d.post().fnt_def(0, 0, PT10, PT10, "", font).post_post();
		WriteFileBytes(t + "/doc.dvi", d.bytes);
		std::vector<std::string> argv{"env", "TEXFONTDESC=" + t + "/fontdesc",
			std::string(DVI_BUILD_DIR) + "/" + program, "-d", "150", t + "/doc.dvi"};
		if (program == "dvi/dvirender")
			argv.insert(argv.end() - 1, {"-o", t});
		auto r = dvitest::RunCommand(argv);
		return Replace(Replace(r.out + r.err, DVI_BUILD_DIR "/dvi/", ""), t, "$D");
	};
	// 5 points at 150 dpi: 10.37 pixels, so 10 wide and high from the origin (150, 150).
	EXPECT_EQ(run("examples/dvibbox", 'A'), "page 1: 150 139 159 148\n");
	EXPECT_EQ(run("examples/dvibbox", 'B'), "page 1: 150 139 159 148\n");
	// A local font found nowhere: the virtual font's failure is said once.
	EXPECT_EQ(run("examples/dvibbox", 'A', "lost"),
		"page 1: no ink\n"
		"dvibbox: font lost: virtual font \"$D/vf/lost.vf\": local font none: not found (wanted, "
		"e.g., \"$D/tfm/none.tfm\")\n"
		"dvibbox: no font for lost: No such file or directory\n"
		"dvibbox: (wanted, e.g., \"$D/tfm/lost.tfm\")\n");
	EXPECT_EQ(run("dvi/dvirender", 'A'),
		"dvirender: font virt: virtual font \"$D/vf/virt.vf\": local font loc: not found\n"
		"dvirender: no font for virt; its characters are left out\n"
		"[1]\n");
}
