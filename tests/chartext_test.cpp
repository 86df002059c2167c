// Character identity: the TeX layouts against the glyph names of lmodern's encoding files (an
// independent transcription of the same layouts), glyph names to text, layouts chosen by font
// name and TFM coding scheme, accent composition, and the order in which GetCharIdentity asks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/chartext.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "tfmbytes.h"
#include "vfbytes.h"

namespace fs = std::filesystem;
using dvitest::DviWriter;
using dvitest::ReadFileBytes;
using dvitest::RunCommand;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::TfmBytes;
using dvitest::TfmSpec;
using dvitest::VfWriter;
using dvitest::WriteFileBytes;

namespace {

std::string Text(int enc, int code, uint32_t *mark = nullptr)
{
	char buf[CHAR_TEXT_MAX];
	return TexEncodingText(enc, code, buf, sizeof buf, mark) < 0 ? "<none>" : buf;
}

std::string NameText(const char *name, uint32_t *mark = nullptr)
{
	char buf[CHAR_TEXT_MAX];
	return GlyphNameText(name, buf, sizeof buf, mark) < 0 ? "<none>" : buf;
}

// The glyph names of an encoding file, by code.
std::vector<std::string> EncNames(const std::string &path)
{
	std::string text = std::regex_replace(ReadFileBytes(path), std::regex("%[^\n]*"), "");
	std::string body = text.substr(text.find('[') + 1, text.find(']') - text.find('[') - 1);
	std::vector<std::string> names;
	std::regex name("/([^\\s/\\[\\]]+)");
	for (auto it = std::sregex_iterator(body.begin(), body.end(), name);
		 it != std::sregex_iterator(); ++it)
		names.push_back((*it)[1]);
	return names;
}

} // namespace

TEST(CharText, TexLayoutsAgreeWithLatinModernsEncodings)
{
	// Every code that lmodern's .enc file names a glyph for: the layout's text is the text of
	// that name. The exceptions are glyphs that the two name differently on purpose.
	const std::string dir = "/usr/share/texmf/fonts/enc/dvips/lm/";
	struct Case {
		const char *enc;
		int layout;
		std::vector<int> differ; // codes where the layout knows better than the name
	};
	const Case cases[] = {
		{"lm-rep-cmrm.enc", TEXENC_OT1, {}},
		{"lm-rep-cmit.enc", TEXENC_OT1ITALIC, {}},
		{"lm-rep-cmtt.enc", TEXENC_OT1TT, {}},
		// Greek mu, not the micro sign; the hooks that TeX sets beside an arrow stand for no
		// text of their own
		{"lm-mathit.enc", TEXENC_OML, {22, 44, 45}},
		// TeX's \cdot, \circ, \bullet, \amalg as mathematics has them (dot operator, ring
		// operator, bullet operator, amalgamation); \mapsto's bar is a piece
		{"lm-mathsy.enc", TEXENC_OMS, {1, 14, 15, 55, 113}},
		{"lm-mathex.enc", TEXENC_OMX, {}},
		{"lm-ec.enc", TEXENC_T1, {}},
		{"lm-ts1.enc", TEXENC_TS1, {}},
	};
	if (!fs::exists(dir + "lm-ec.enc"))
		GTEST_SKIP() << "lmodern is not installed";
	for (const Case &c : cases) {
		std::vector<std::string> names = EncNames(dir + c.enc);
		ASSERT_GE(names.size(), 128u) << c.enc;
		int compared = 0;
		for (size_t code = 0; code < names.size(); code++) {
			std::string want = NameText(names[code].c_str());
			if (names[code] == ".notdef" || want == "<none>")
				continue;
			bool expected = std::find(c.differ.begin(), c.differ.end(), code) != c.differ.end();
			EXPECT_EQ(Text(c.layout, static_cast<int>(code)) == want, !expected)
				<< c.enc << " code " << code << " /" << names[code] << " table "
				<< Text(c.layout, static_cast<int>(code)) << " name " << want;
			compared++;
		}
		EXPECT_GE(compared, 100) << c.enc;
	}
}

TEST(CharText, GlyphNamesToText)
{
	struct Case {
		const char *name, *text;
		uint32_t mark;
	};
	const Case cases[] = {
		{"A", "A", 0},
		{"Aacute", "\xc3\x81", 0},         // a letter and an accent's name
		{"zcaron", "\xc5\xbe", 0},         // ž
		{"dotlessiacute", "\xc3\xad", 0},  // í
		{"f_f_i", "ffi", 0},               // components
		{"ffl", "ffl", 0},                 // the ligature's own name
		{"uni00E9", "\xc3\xa9", 0},        // é
		{"uni00660069", "fi", 0},          // two characters
		{"u1F343", "\xf0\x9f\x8d\x83", 0}, // beyond the BMP
		{"a.sc", "a", 0},                  // suffix dropped
		{"one.superior", "\xc2\xb9", 0},   // but a name of its own wins
		{"parenleftbig", "(", 0},          // TeX's size variants
		{"summationdisplay", "\xe2\x88\x91", 0},
		{"acute", "\xc2\xb4", 0x0301}, // a spacing accent carries its mark
		{"circumflex", "\xcb\x86", 0x0302},
		{"asciicircum", "^", 0}, // the ASCII character is no accent
		{"compwordmark", "", 0}, // known, standing for no text
		{".notdef", "<none>", 0},
		{"nosuch", "<none>", 0},
		{"uni00e9", "<none>", 0},  // lower-case hex is not the list's form
		{"uniD800", "<none>", 0},  // a surrogate is no character
		{"f_nosuch", "<none>", 0}, // one unknown component spoils the name
		{"u110000", "<none>", 0},
		{"uni93E10000", "<none>", 0}, // no NUL, no control character
		{"u000A", "<none>", 0},
	};
	for (const Case &c : cases) {
		uint32_t mark = 99;
		EXPECT_EQ(NameText(c.name, &mark), c.text) << c.name;
		EXPECT_EQ(mark, c.mark) << c.name;
	}
	char small[3];
	EXPECT_EQ(GlyphNameText("ffi", small, sizeof small, nullptr), -1); // does not fit
}

TEST(CharText, LayoutsByFontNameAndCodingScheme)
{
	struct Case {
		const char *name, *scheme;
		int enc;
	};
	const Case cases[] = {
		{"cmr10", nullptr, TEXENC_OT1},
		{"cmbx12", nullptr, TEXENC_OT1},
		{"cmssbx10", nullptr, TEXENC_OT1},
		{"cmti10", nullptr, TEXENC_OT1ITALIC},
		{"cmbxti10", nullptr, TEXENC_OT1ITALIC},
		{"cmtt10", nullptr, TEXENC_OT1TT},
		{"cmsltt10", nullptr, TEXENC_OT1TT},
		{"cmmi10", nullptr, TEXENC_OML},
		{"cmsy10", nullptr, TEXENC_OMS},
		{"cmex10", nullptr, TEXENC_OMX},
		{"ecrm1000", nullptr, TEXENC_T1},
		{"tcrm1000", nullptr, TEXENC_TS1},
		{"ec-lmr10", nullptr, TEXENC_T1},
		{"sub/cmr10", nullptr, TEXENC_OT1}, // the DVI area does not count
		{"cmrfoo", nullptr, TEXENC_NONE},   // no size digits: not Knuth's
		{"ptmr8r", nullptr, TEXENC_NONE},
		{"ecx", nullptr, TEXENC_NONE},
		{"myfont", "TeX math symbols", TEXENC_OMS},
		{"myfont", "TEX TEXT", TEXENC_OT1},
		{"tcxr", "TEX TEXT COMPANION SYMBOLS - TS1", TEXENC_TS1}, // txfonts' form of the name
		{"cmr10", "TeX math symbols", TEXENC_OT1},                // the name first
		{"myfont", "something else", TEXENC_NONE},
	};
	for (const Case &c : cases)
		EXPECT_EQ(TexEncodingOf(c.name, c.scheme), c.enc)
			<< c.name << " " << (c.scheme ? c.scheme : "");

	const std::string tfm = ReadFileBytes(DVI_TEST_DATA "/tfm/cmr10.tfm");
	auto *bytes = reinterpret_cast<const unsigned char *>(tfm.data());
	char scheme[40];
	EXPECT_EQ(TfmCodingScheme(bytes, tfm.size(), scheme, sizeof scheme), 8);
	EXPECT_STREQ(scheme, "TeX text");
	EXPECT_EQ(TfmCodingScheme(bytes, 40, scheme, sizeof scheme), -1); // cut short
	// A coding scheme of 39 characters in a file that ends before the header does.
	std::string head = tfm.substr(0, 64);
	head[24 + 8] = 39;
	EXPECT_EQ(TfmCodingScheme(reinterpret_cast<const unsigned char *>(head.data()), head.size(),
				  scheme, sizeof scheme),
		-1);
	EXPECT_EQ(TfmCodingScheme(bytes, tfm.size(), scheme, 8), -1); // does not fit
	std::string bad = tfm;
	bad[24 + 8 + 1] = '\n'; // not printable
	EXPECT_EQ(TfmCodingScheme(reinterpret_cast<const unsigned char *>(bad.data()), bad.size(),
				  scheme, sizeof scheme),
		-1);
}

TEST(CharText, AccentsCompose)
{
	EXPECT_EQ(ComposeAccent('e', 0x0301), 0xE9u);
	EXPECT_EQ(ComposeAccent('S', 0x030C), 0x160u);
	EXPECT_EQ(ComposeAccent('c', 0x0327), 0xE7u);
	EXPECT_EQ(ComposeAccent('a', 0x0328), 0x105u);
	EXPECT_EQ(ComposeAccent(0x0131, 0x0308), 0xEFu); // dotless i takes the accent as i
	EXPECT_EQ(ComposeAccent(0x0237, 0x030C), 0x1F0u);
	EXPECT_EQ(ComposeAccent('L', 0x0337), 0x141u); // TeX's stroke
	EXPECT_EQ(ComposeAccent('x', 0x0301), 0u);
	EXPECT_EQ(ComposeAccent(0x0131, 0x0327), 0u); // a mark below keeps the dotless i
	// UTF-8 both ways, and malformed input refused.
	char out[4];
	uint32_t cp = 0;
	for (uint32_t c : {0x41u, 0xE9u, 0x20ACu, 0x1F343u}) {
		int n = EncodeUtf8(c, out);
		EXPECT_EQ(DecodeUtf8(out, static_cast<size_t>(n), &cp), n);
		EXPECT_EQ(cp, c);
	}
	EXPECT_EQ(DecodeUtf8("\xc3", 1, &cp), 0);         // cut short
	EXPECT_EQ(DecodeUtf8("\xc0\xaf", 2, &cp), 0);     // overlong
	EXPECT_EQ(DecodeUtf8("\xed\xa0\x80", 3, &cp), 0); // a surrogate
}

namespace {

FontType FakeType = {"fake", 0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};

int FakeIdentity(Font *, int32_t code, CharIdentity *ci)
{
	if (code != 'Q')
		return 0;
	snprintf(ci->ci_glyph, sizeof ci->ci_glyph, "Qsmall");
	snprintf(ci->ci_text, sizeof ci->ci_text, "q");
	ci->ci_source = CI_FONTNAMES;
	return 1;
}

} // namespace

TEST(CharText, IdentityAsksTheTypeThenTheTexLayouts)
{
	Font *f = NameOnlyFont("cmr10", 10 << 16, 10 << 16);
	CharIdentity ci;
	ASSERT_EQ(GetCharIdentity(f, 0x0C, TEXENC_BYNAME, &ci), 1);
	EXPECT_EQ(ci.ci_source, CI_TEXTABLE);
	EXPECT_STREQ(ci.ci_text, "fi");
	EXPECT_STREQ(ci.ci_glyph, "fi");
	ASSERT_EQ(GetCharIdentity(f, 0x7F, TEXENC_BYNAME, &ci), 1);
	EXPECT_EQ(ci.ci_mark, 0x0308u);
	EXPECT_STREQ(ci.ci_glyph, "dieresis");
	EXPECT_EQ(GetCharIdentity(f, 200, TEXENC_BYNAME, &ci), 0); // beyond OT1's 128 codes
	EXPECT_EQ(ci.ci_source, CI_UNKNOWN);
	EXPECT_STREQ(ci.ci_text, "");
	// The caller's layout wins over the name's.
	ASSERT_EQ(GetCharIdentity(f, 0x0C, TEXENC_OMS, &ci), 1);
	EXPECT_STREQ(ci.ci_text, "\xe2\x8a\x99"); // ⊙

	// A type's identifier comes first; what it does not know goes to the layouts.
	Font *own = NameOnlyFont("cmr10", 10 << 16, 10 << 16);
	FontType *was = own->fnt_type;
	own->fnt_type = &FakeType;
	SetFontIdentifier(&FakeType, FakeIdentity);
	ASSERT_EQ(GetCharIdentity(own, 'Q', TEXENC_BYNAME, &ci), 1);
	EXPECT_STREQ(ci.ci_text, "q");
	EXPECT_EQ(ci.ci_source, CI_FONTNAMES);
	ASSERT_EQ(GetCharIdentity(own, 'R', TEXENC_BYNAME, &ci), 1);
	EXPECT_STREQ(ci.ci_text, "R");
	EXPECT_EQ(ci.ci_source, CI_TEXTABLE);
	SetFontIdentifier(&FakeType, nullptr);
	own->fnt_type = was;
	FreeFont(own);
	FreeFont(f);
}

namespace {

Font *PacketFonts[2];

Font *PacketFont(void *, int32_t number)
{
	return number >= 0 && number < 2 ? PacketFonts[number] : nullptr;
}

} // namespace

TEST(CharText, PacketsComposeTheirCharacters)
{
	// Packets of DVI commands over two fonts known by name: 0 cmr10 (OT1), 1 ecrm1000 (T1).
	PacketFonts[0] = NameOnlyFont("cmr10", 10 << 16, 10 << 16);
	PacketFonts[1] = NameOnlyFont("ecrm1000", 10 << 16, 10 << 16);
	struct Case {
		const char *what;
		std::vector<uint8_t> bytes;
		int known;
		const char *text, *glyph;
	};
	const Case cases[] = {
		{"accent then letter", {171, 0x13, 'e'}, 1, "\xc3\xa9", ""},
		{"letter, raised accent", {171, 'A', 141, 160, 0xFF, 0xFF, 0xFE, 0x00, 0x17, 142}, 1,
			"\xc3\x85", ""},
		{"a ligature through set1", {171, 128, 0x0C}, 1, "fi", "fi"},
		{"first font, two fonts", {'a', 172, 128, 0xE9}, 1, "a\xc3\xa9", ""},
		{"fnt1 and set2", {235, 1, 129, 0x00, 0xC5}, 1, "\xc3\x85", "Aring"},
		{"rules, moves and a special skipped",
			{132, 0, 0, 0, 1, 0, 0, 0, 1, 143, 5, 239, 2, 'h', 'i', 'o', 138, 147, 'k'}, 1, "ok",
			""},
		{"the Cork fonts' d with a caron", {'d', 143, 0xFE, 171, 0x27}, 1, "\xc4\x8f", "dcaron"},
		{"two accents on one letter", {171, 0x16, 0x13, 'a'}, 1, "\xc4\x81\xcc\x81", ""},
		{"only an accent", {171, 0x13}, 1, "\xc2\xb4", "acute"},
		{"an unknown font", {173, 'a'}, 0, "", ""},
		{"a code beyond the layout", {171, 128, 200}, 0, "", ""},
		{"cut short: the walk ends", {'o', 'k', 129, 0x00}, 1, "ok", ""},
		{"a special longer than the packet", {'o', 'k', 239, 9, 'x'}, 1, "ok", ""},
		{"a font definition ends it", {'o', 'k', 243, 0, 'a'}, 1, "ok", ""},
	};
	for (const Case &c : cases) {
		CharIdentity ci;
		int r = PacketIdentity(
			c.bytes.data(), c.bytes.size(), PacketFonts[0], PacketFont, nullptr, &ci);
		EXPECT_EQ(r, c.known) << c.what;
		EXPECT_STREQ(ci.ci_text, c.text) << c.what;
		EXPECT_STREQ(ci.ci_glyph, c.glyph) << c.what;
		EXPECT_EQ(ci.ci_source, r ? CI_PACKET : CI_UNKNOWN) << c.what;
	}
	// The text of many characters that does not fit is not known.
	std::vector<uint8_t> many(CHAR_TEXT_MAX, 'x');
	CharIdentity ci;
	EXPECT_EQ(
		PacketIdentity(many.data(), many.size(), PacketFonts[0], PacketFont, nullptr, &ci), 0);
	FreeFont(PacketFonts[0]);
	FreeFont(PacketFonts[1]);
}

TEST(CharText, VirtualCharactersThroughTheirPackets)
{
	// virt.vf over cmr10 (its TFM, a tfm-type font): a reencoding, an accent laid over a letter
	// as T1 virtual fonts build their accented letters, and a ligature; outer.vf has virt as its
	// local font, one level deeper.
	TempDir d;
	WriteFileBytes(d.file("cmr10.tfm"), ReadFileBytes(DVI_TEST_DATA "/tfm/cmr10.tfm"));
	VfWriter v;
	v.font(0, "cmr10");
	DviWriter e, ring, fi, rule;
	e.push().right(1 << 16).set_char(0x13).pop().set_char('e');
	ring.set_char('A').push().right(-(1 << 18)).down(-(1 << 16)).set_char(0x17).pop();
	fi.set_char(0x0C);
	rule.set_rule(1 << 16, 1 << 18);
	v.character(0xE9, 1 << 19, e.bytes).character(0xC5, 1 << 19, ring.bytes);
	v.character(0x1C, 1 << 19, fi.bytes).character('_', 1 << 18, rule.bytes);
	WriteFileBytes(d.file("virt.vf"), v.post());
	VfWriter o;
	o.font(5, "virt");
	DviWriter q;
	q.set_char(0xE9).set_char(0x1C);
	o.character('q', 1 << 20, q.bytes);
	WriteFileBytes(d.file("outer.vf"), o.post());
	WriteFileBytes(d.file("fontdesc"),
		"font vf * 0 " + d.path() + "/%f.vf\nfont tfm * 0 " + d.path() + "/%f.tfm\n");
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
		DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
		InitFonts(d.file("fontdesc").c_str());
		for (const char *name : {"virt", "outer"}) {
			Font *f = FetchFontMetrics(name, 10 << 16, 10 << 16, nullptr, nullptr);
			if (f == nullptr) {
				printf("%s: no font\n", name);
				continue;
			}
			for (int code : {0xE9, 0xC5, 0x1C, int{'_'}, int{'q'}, int{'z'}}) {
				CharIdentity ci;
				int k = GetCharIdentity(f, code, TEXENC_BYNAME, &ci);
				if (k != 0 || ci.ci_source != CI_UNKNOWN)
					printf("%s %d: %d %d [%s] [%s]\n", name, code, k, ci.ci_source, ci.ci_text,
						ci.ci_glyph);
			}
			FreeFont(f);
		}
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out,
		"virt 233: 1 4 [\xc3\xa9] []\n"
		"virt 197: 1 4 [\xc3\x85] []\n"
		"virt 28: 1 4 [fi] [fi]\n"
		"virt 95: 1 4 [] []\n" // a rule: no text
		"outer 113: 1 4 [\xc3\xa9"
		"fi] []\n");
	EXPECT_EQ(r.err, "");
}

namespace {

constexpr int32_t Pt = 1 << 16;
constexpr int32_t Half = 1 << 19; // every test character's width: half the design size

// A TFM with a coding scheme, for a virtual font whose characters are codes, each Half wide.
std::string SchemeTfm(const std::string &scheme, const std::vector<int> &codes)
{
	TfmSpec t;
	t.codingscheme = scheme;
	t.bc = codes.front();
	t.ec = codes.back();
	t.widths = {0, Half};
	for (int c : codes)
		t.chars.push_back({c, 1, 0, 0});
	return TfmBytes(t);
}

// Virtual fonts whose characters are built of parts, as T1 and TS1 virtual fonts build the
// characters their fonts lack, in dir (with its fontdesc): t1v (a TFM of T1's coding scheme)
// over cmr10; ts1v (TS1's) over cmsy10 and cmr10, plainv, the same packets without a TFM, and
// mapv, the same again with a map line's encoding vector; outer, a one-glyph packet of ts1v's
// copyright sign.
void WriteBuiltFonts(const TempDir &d)
{
	const std::string cmr = ReadFileBytes(DVI_TEST_DATA "/tfm/cmr10.tfm");
	WriteFileBytes(d.file("cmr10.tfm"), cmr);
	WriteFileBytes(d.file("cmsy10.tfm"), cmr); // only its name counts: TeX's symbol layout
	VfWriter t1;
	t1.font(0, "cmr10");
	DviWriter lcaron, ij, eng, q, eacute, e;
	// The quote first, raised and moved right, as txfonts' small capitals have it.
	lcaron.push().down(-Pt).right(2 * Pt).set_char(0x27).pop().set_char('l');
	ij.set_char('I').set_char('J');
	eng.set_rule(Pt / 4, 5 * Pt); // a rule standing in for a glyph the fonts lack
	q.set_char('Q');              // one glyph: its own identity, whatever the code
	eacute.push().right(Pt).set_char(0x13).pop().set_char('e');
	e.set_char('e');
	t1.character(0x80, Half, q.bytes).character(0x8D, Half, eng.bytes);
	t1.character(0x9C, Half, ij.bytes).character(0xA9, Half, lcaron.bytes);
	t1.character(0xE9, Half, eacute.bytes).character('e', Half, e.bytes);
	WriteFileBytes(d.file("t1v.vf"), t1.post());
	WriteFileBytes(d.file("t1v.tfm"),
		SchemeTfm("EXTENDED TEX FONT ENCODING - LATIN", {'e', 0x80, 0x8D, 0x9C, 0xA9, 0xE9}));
	// The copyright sign of a large circle with a C inside.
	DviWriter copyright;
	copyright.push().set_char(0x0D).pop().push().right(2 * Pt).fnt(1).set_char('C').pop();
	for (const char *name : {"ts1v", "plainv", "mapv"}) {
		VfWriter ts1;
		ts1.font(0, "cmsy10").font(1, "cmr10");
		ts1.character(0xA9, Half, copyright.bytes);
		WriteFileBytes(d.file(std::string(name) + ".vf"), ts1.post());
	}
	WriteFileBytes(d.file("ts1v.tfm"), SchemeTfm("TEX TEXT COMPANION SYMBOLS 1---TS1", {0xA9}));
	VfWriter o;
	o.font(0, "ts1v");
	DviWriter c;
	c.set_char(0xA9);
	o.character('c', Half, c.bytes);
	WriteFileBytes(d.file("outer.vf"), o.post());
	// mapv has no TFM, but a map line for its name gives an encoding vector.
	std::string vector = "% mapv's codes\n/MapV [";
	for (int code = 0; code < 0xA9; code++)
		vector += " /.notdef";
	WriteFileBytes(d.file("mapv.enc"), vector + " /copyright ] def\n");
	WriteFileBytes(d.file("fonts.map"), "mapv MapV <mapv.enc\n");
	WriteFileBytes(d.file("fontdesc"),
		"font vf * 0 " + d.path() + "/%f.vf\nfont tfm * 0 " + d.path() + "/%f.tfm\nfontmap tfm * " +
			d.path() + "/fonts.map " + d.path() + "/%f " + d.path() + "/%f\n");
}

} // namespace

TEST(CharText, CharactersBuiltOfPartsAreTheirLayoutsCharacters)
{
	// A character that a packet builds is the character of the virtual font's layout (T1, TS1,
	// from its TFM's coding scheme): its parts (an L and a quote, a circle and a C) are not its
	// text. A one-glyph packet keeps its glyph's identity, and without a known layout the parts
	// are read as before.
	TempDir d;
	WriteBuiltFonts(d);
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1;
		DVIConv.cv_topix = 300.0 / 72.27 / 65536.0;
		DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
		InitFonts(d.file("fontdesc").c_str());
		for (const char *name : {"t1v", "ts1v", "plainv", "mapv", "outer"}) {
			Font *f = FetchFontMetrics(name, 10 << 16, 10 << 16, nullptr, nullptr);
			if (f == nullptr) {
				printf("%s: no font\n", name);
				continue;
			}
			printf("%s: layout %d\n", name, FontTexEncoding(f));
			for (int code : {0x80, 0x8D, 0x9C, 0xA9, 0xE9, int{'c'}}) {
				CharIdentity ci;
				int k = GetCharIdentity(f, code, TEXENC_BYNAME, &ci);
				if (k != 0 || ci.ci_source != CI_UNKNOWN)
					printf("%s %02X: %d %d [%s] [%s] %04X\n", name, code, k, ci.ci_source,
						ci.ci_text, ci.ci_glyph, ci.ci_mark);
			}
			FreeFont(f);
		}
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out,
		"t1v: layout 7\n"
		"t1v 80: 1 4 [Q] [Q] 0000\n"
		"t1v 8D: 1 3 [\xc5\x8a] [Eng] 0000\n"
		"t1v 9C: 1 3 [\xc4\xb2] [IJ] 0000\n"
		"t1v A9: 1 3 [\xc4\xbe] [lcaron] 0000\n"
		"t1v E9: 1 3 [\xc3\xa9] [eacute] 0000\n"
		"ts1v: layout 8\n"
		"ts1v A9: 1 3 [\xc2\xa9] [copyright] 0000\n"
		"plainv: layout 0\n"
		"plainv A9: 1 4 [\xe2\x97\xaf"
		"C] [] 0000\n"
		"mapv: layout 0\n"
		"mapv A9: 1 1 [\xc2\xa9] [copyright] 0000\n"
		"outer: layout 0\n"
		"outer 63: 1 4 [\xc2\xa9] [copyright] 0000\n");
	EXPECT_EQ(r.err, "");
}

TEST(CharText, DvitextTakesBuiltCharactersWhole)
{
	// dvitext on a page of those fonts: a built character is one character at its own place
	// (the raised quote that its packet sets first moves no letter and makes no gap), also
	// inside another virtual font's one-glyph packet; a rule standing in for a glyph is its
	// character and no underscore; an accent that the document itself sets over a virtual
	// font's letter still composes with it.
	TempDir d;
	WriteBuiltFonts(d);
	const char *const fonts[] = {"cmr10", "t1v", "ts1v", "plainv", "mapv", "outer"};
	DviWriter w;
	auto defineFonts = [&] {
		for (int k = 0; k < 6; k++)
			w.fnt_def(k, 0, 10 * Pt, 10 * Pt, "", fonts[k]);
	};
	w.pre().bop(1);
	defineFonts();
	w.down(100 * Pt).fnt_num(1).set_char(0xA9).set_char(0x9C).set_char(0x8D).set_char(0xA9);
	w.right(4 * Pt).fnt_num(2).set_char(0xA9);
	w.right(4 * Pt).fnt_num(3).set_char(0xA9);
	w.right(8 * Pt).fnt_num(4).set_char(0xA9);
	w.right(4 * Pt).fnt_num(5).set_char('c');
	w.right(4 * Pt).fnt_num(0).push().right(Pt).set_char(0x13).pop();
	w.fnt_num(1).set_char('e').set_char('e').eop();
	w.post(100 * Pt, 100 * Pt);
	defineFonts();
	w.post_post();
	WriteFileBytes(d.file("page.dvi"), w.bytes);
	auto r = RunCommand(
		{DVI_BUILD_DIR "/examples/dvitext", "-c", d.file("fontdesc"), d.file("page.dvi")});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out,
		"\xc4\xbe\xc4\xb2\xc5\x8a\xc4\xbe \xc2\xa9 \xe2\x97\xaf"
		"C \xc2\xa9 \xc2\xa9 \xc3\xa9"
		"e\n");
	EXPECT_EQ(r.err, "");
}
