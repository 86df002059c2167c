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
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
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

// Loads name (metrics only) and prints the outcome: the type and path, or errno and reason.
Font *Load(const char *name, int32_t scaled = PT10)
{
	const char *path = nullptr;
	Font *f = FetchFontMetrics(name, scaled, PT10, nullptr, &path);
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
			Load("virt");
			Load("loc");
			Load("bad");
			Load("other");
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
