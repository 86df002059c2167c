// The virtual font type "vf": a VF file describes each character of a font as a packet of DVI
// commands that set characters of other fonts (its local fonts), rules and specials. The page
// interpreter (dvipage.h) runs a virtual character's packet in place of the character, so a
// driver's hooks see the real glyphs of the real fonts; the virtual font's own glyphs carry
// widths only and have no raster.
//
// The VF file, read through the bounded reader (span.h):
//
//   pre[1]=247 i[1]=202 k[1] x[k] cs[4] ds[4]          checksum, design size (fix_word points)
//   fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]   the local fonts
//   long_char[1]=242 pl[4] cc[4] tfm[4] dvi[pl]        a character's packet
//   short_char pl[1]=0..241 cc[1] tfm[3] dvi[pl]
//   post[1]=248 ...
//
// A local font's s is its size relative to the virtual font's, so it is loaded at
// ScaleOneWidth(s, fnt_scaledsize) DVI units, with d (its design size, fix_word points) taken
// into DVI units as the virtual font's own design size is; its checksum c is compared with the
// file the lookup finds. The local fonts are found through the configuration like any other
// font (FetchLocalFont, font.h), with rasters when the virtual font was asked for with rasters,
// and belong to the virtual font. A local font may itself be virtual, to VF_MAX_DEPTH levels.
//
// Widths: the character's width in the virtual font's TFM file (found by the configuration's TFM
// templates, OpenFontMetricFile in font.h), else the packet's tfm field; where both exist and
// differ, one warning per font names the first such character. The TFM's checksum is compared
// with cs the same way.
//
// Load failures (errno FONT_NOT_FORMAT or FONT_DAMAGED, FontLoadReason says why): a file that
// does not begin with pre and 202; a preamble, font definition or packet cut short by the end of
// the file; no postamble; a design size or local font size that is not positive; a local font
// defined twice, or more than VF_MAX_FONTS of them; a local font that cannot be loaded (the
// reason names it and says why); nesting deeper than VF_MAX_DEPTH, a virtual font among its own
// local fonts (a loop), or more than VF_MAX_LOADS fonts loaded for one virtual font in all.
// A bad character is a warning naming the font and the character, and the rest is used:
//   "virtual font NAME: character C: REASON (left out)"        code out of range, or repeated
//   "virtual font NAME: character C: REASON (drawn empty)"     a packet with a command that has
//        no place in a packet (bop, eop, pre, post, fnt_def, 250..255), a pop without its push,
//        an undefined font number, a command cut short at the packet's end, or more than
//        VF_MAX_PACKET_WORK commands when its virtual characters are run in turn.
// The character then keeps its width and draws nothing.
//
// Thread-safety: a loaded virtual font is read-only; its packets may be run by any number of
// threads at once. Loading is the lookup's (font.h).
#ifndef DVISUPPORT_VFFONT_H
#define DVISUPPORT_VFFONT_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

struct Font;
struct FontType;
struct SearchTable;

extern FontType vf_fonttype;

constexpr size_t VF_FILE_MAX = 16u << 20;     // a larger file is refused (EFBIG)
constexpr int VF_MAX_FONTS = 256;             // local fonts of one virtual font
constexpr int VF_MAX_DEPTH = 8;               // virtual fonts inside virtual fonts
constexpr int VF_MAX_LOADS = 1024;            // fonts loaded for one virtual font, nested ones in
constexpr int32_t VF_MAX_PACKET_WORK = 65536; // commands run for one character, nesting in
constexpr int32_t VF_MAX_CODE = 32766;        // highest character code kept

// One local font.
struct VFLocalFont {
	int32_t vl_number;    // its number in the VF file's packets
	uint32_t vl_checksum; // c
	int32_t vl_scale;     // s: fix_word, relative to the virtual font's size
	int32_t vl_design;    // d: fix_word points
	char *vl_name;        // area then name (owned)
	int32_t vl_scaled;    // its scaled size, DVI units
	int32_t vl_designdvi; // its design size, DVI units
	Font *vl_font;        // the font loaded (owned by the virtual font)
};

// One character's packet, as the page interpreter runs it: DVI commands in DVI units, from this
// set only, all operands 4 bytes wide (so a reader needs no other table):
//   set_char_0..127, set4 c[4], put4 c[4], set_rule a[4] b[4], put_rule a[4] b[4], push, pop,
//   right4, w0, w4, x0, x4, down4, y0, y4, z0, z4, fnt4 i[4], xxx4 k[4] x[k]
// where every dimension is already scaled to the virtual font's size, and fnt4's operand is an
// index into the local fonts (VirtualLocalFont). When the font has local fonts the packet begins
// with fnt4 0 (the first one defined, which the format makes the current font at the start).
// Pushes and pops balance (pushes that the file's packet leaves open are closed at its end).
struct VFPacket {
	const uint8_t *vp_bytes; // null: the font has no such character
	uint32_t vp_len;
	int32_t vp_tfmwidth;   // the character's width: the TFM's, else the packet's (fix_word)
	int32_t vp_dviwidth;   // vp_tfmwidth scaled to the font's size, DVI units
	uint16_t vp_depth;     // deepest push nesting inside the packet
	int32_t vp_work;       // commands run for the character, its virtual characters' in
	const uint8_t *vp_raw; // the packet as the VF file has it (raw units and font numbers)
	uint32_t vp_rawlen;
};

// Whether f was loaded by the virtual font type.
bool IsVirtualFont(const Font *f);

// The packet of code in virtual font f; null when f is not virtual or code is outside its codes.
// A code inside them that the font lacks gives a packet with vp_bytes null.
const VFPacket *VirtualPacket(const Font *f, int32_t code);

// The local fonts of virtual font f (0 for another font), and local font i of them (null when
// out of range), in the order of the VF file's definitions.
int VirtualFontCount(const Font *f);
const VFLocalFont *VirtualLocalFont(const Font *f, int i);

// For a hook called while the page interpreter runs a packet (dh_char, rh_char, ...): the
// virtual characters whose packets are running on this thread, outermost (the page's own
// character) first. Returns how many there are (0 outside any packet); with 0 <= level < that
// number, *f, *code and *serial (each if not null) receive that level's virtual font, code and
// serial number (packets started on this thread before it: two characters in a row that are
// the same differ in it). A driver that wants a character's identity (text extraction) can so
// take the virtual character's code once rather than its pieces (an accent and a letter).
int RunningVirtualChar(int level, Font **f, int32_t *code, uint64_t *serial);

// As RunningVirtualChar, for the place of that level's virtual character: *h and *v (each if
// not null) receive the DVI position (DVIPos, or the run's position) at which its packet began,
// the character's reference point, before the packet moves to its parts.
int RunningVirtualCharPosition(int level, int32_t *h, int32_t *v);

// The local fonts as DVIFontDef records (dvistate.h) keyed by index, as the packets' fnt4 name
// them (fd_scale and fd_design in DVI units, fd_name the local font's): the font table with
// which the page interpreter runs a packet. Null for a font that is not virtual.
SearchTable *VirtualFontTable(const Font *f);

// For programs that list fonts (FetchVirtualFont, font.h): while on, a virtual font's load
// reads its file and its local fonts' definitions and sizes but loads none of them (vl_font
// null), so nothing is drawn with it. Per thread; returns the setting it replaces.
bool VirtualFontDefinitionsOnly(bool on);

// The virtual font's preamble values.
uint32_t VirtualChecksum(const Font *f);

// The coding scheme of the virtual font's own TFM file (header words 2 to 11, as
// TfmCodingScheme in chartext.h reads them: "T1", "TEX TEXT COMPANION SYMBOLS 1---TS1", ...),
// which names the layout its characters stand for; null when f is not virtual, no TFM was found
// for it, or the TFM names none. Valid while the font is loaded.
const char *VirtualCodingScheme(const Font *f);

// The parser alone, on the bytes of a VF file and without loading any font: the number of local
// fonts and of characters it defines, or -1 with *why (a static text) when the file is damaged.
// Warnings about characters go through ReportError, naming name. For fuzzing and tests; the
// type's load uses the same code.
int ParseVirtualFontBytes(
	const uint8_t *bytes, size_t len, const char *name, int32_t scaled, const char **why);

int16_t vf_load(Font *f, int fd);
int16_t vf_getgly(Font *f, int start, int end);
int16_t vf_rasterise(Font *f, int start, int end);
void vf_release(Font *f);

#pragma GCC visibility pop

#endif
