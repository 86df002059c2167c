// Character identity: which glyph a character of a loaded font is, and the Unicode text it
// stands for, so that a driver can give the text of a page (search, copy, accessibility).
//
// The identity of a character comes from the first of these that knows it:
//   - for a virtual font (vffont.h), a character whose packet builds it of parts (more than one
//     glyph, a glyph and a rule, or rules alone: "Ľ" of an L and a raised quote, "©" of a large
//     circle and a C) is the character of the virtual font's own layout at its code, where that
//     layout is known: TeX's layouts below, chosen by the virtual font's name or its TFM's coding
//     scheme (T1, TS1, ...), else the encoding vector of a map line for the virtual font's name
//     (FindMapEncodingFile in font.h). Any other character (a packet that sets one glyph, as a virtual font
//     that reencodes a font does, or a font whose layout is not known) goes through its packet
//     (PacketIdentity): the identities of the local fonts' characters that it sets, accents
//     composed with their letters;
//   - a font type's own identifier (SetFontIdentifier): the outline type gives the glyph name
//     that the map line's encoding vector names for the code, else the font file's own glyph
//     name (Type 1, OpenType and TrueType fonts with names), else the Unicode code point of an
//     OpenType or TrueType font's Unicode charmap;
//   - the TeX encoding tables, for fonts whose files name no glyphs (PK, GF, TFM-only, and fonts
//     whose identifier knows nothing): the layout is chosen from the font's name (cmr10, cmti10,
//     cmtt10, cmmi10, cmsy10, cmex10, ecrm1000, tcrm1000, ec-lmr10, ...) or, failing that, from
//     its TFM's coding scheme (TfmCodingScheme).
// Ligatures are given as their letters ("ffi"), accents that TeX places over or under a letter
// as their spacing form with the combining mark beside it (ci_mark), for ComposeAccent.
//
// Glyph names go to text as PostScript's glyph list does it: a table of the names of Latin,
// Greek and TeX's mathematical glyphs; a letter followed by an accent's name (Aacute, zcaron);
// uniXXXX (one or more groups of four hex digits) and uXXXX to uXXXXXX; components joined by
// '_' (f_f_i); a suffix after '.' dropped (a.sc, one.taboldstyle); TeX's size variants
// (parenleftbig, summationdisplay) as their base.
//
// Every function here is reentrant: results go into the caller's records and buffers, and the
// tables are constant. GetCharIdentity reads the font (and, through its type's identifier, the
// font's private record): call it for one Font from one thread at a time, as with GetGlyph.
#ifndef DVISUPPORT_CHARTEXT_H
#define DVISUPPORT_CHARTEXT_H

#include <cstddef>
#include <cstdint>

#include "fontmap.h"

#pragma GCC visibility push(default)

struct Font;
struct FontType;

// Longest text of one character, terminating NUL included (a virtual font's character may stand
// for several letters).
constexpr int CHAR_TEXT_MAX = 64;

// ci_source: where the identity came from.
constexpr int16_t CI_UNKNOWN = 0;   // nothing is known: ci_glyph and ci_text are empty
constexpr int16_t CI_ENCODING = 1;  // the map line's encoding vector names the glyph
constexpr int16_t CI_FONTNAMES = 2; // the font file's own glyph name or Unicode charmap
constexpr int16_t CI_TEXTABLE = 3;  // a TeX encoding table, chosen by the font's name or TFM
constexpr int16_t CI_PACKET = 4;    // the characters a virtual font's packet sets

struct CharIdentity {
	int16_t ci_source;
	uint32_t ci_mark;                // an accent's combining mark (U+0301 for an acute), else 0
	char ci_glyph[ENC_NAME_MAX + 1]; // glyph name, "" when none is known
	char ci_text[CHAR_TEXT_MAX];     // UTF-8 text; "" for a character that stands for no text
									 // (an extension piece, a compound-word mark) or when
									 // ci_source is CI_UNKNOWN
};

// The TeX layouts (TexEncodingText).
enum {
	TEXENC_NONE = 0,
	TEXENC_OT1 = 1,       // TeX text: cmr, cmbx, cmsl, cmss, cmcsc, ...
	TEXENC_OT1ITALIC = 2, // TeX text with a sterling for the dollar: cmti, cmbxti, cmu, cmfi
	TEXENC_OT1TT = 3,     // TeX typewriter text: cmtt, cmsltt, cmitt, cmtcsc
	TEXENC_OML = 4,       // TeX math italic: cmmi, cmmib
	TEXENC_OMS = 5,       // TeX math symbols: cmsy, cmbsy
	TEXENC_OMX = 6,       // TeX math extension: cmex
	TEXENC_T1 = 7,        // Cork (EC) text: ec*, t1-*, ec-lm*
	TEXENC_TS1 = 8,       // text companion: tc*, ts1-*
	TEXENC_BYNAME = -1,   // for GetCharIdentity: choose from the font's name alone
};

// The layout a font of that name (its DVI area, if any, is ignored) or, when the name is not
// one of TeX's, of that TFM coding scheme (null or "" for none) uses; TEXENC_NONE when neither
// tells. Coding schemes are matched without regard to case.
int TexEncodingOf(const char *fontname, const char *codingscheme);

// The coding scheme of the TFM file in bytes[0..len) (the BCPL string of header words 2 to 11)
// into buf (size bytes, NUL-terminated); its length, or -1 when the file is too short or has no
// coding scheme, or it does not fit.
int TfmCodingScheme(const unsigned char *bytes, size_t len, char *buf, size_t size);

// The layout of font f: by its name, else by the coding scheme of its file when that is a TFM
// (the TFM-based types') or of its own TFM when it is a virtual font (VirtualCodingScheme),
// else TEXENC_NONE. Reads the file of a TFM-based font: call it once per font.
int FontTexEncoding(const Font *f);

// The text of code in layout enc into buf (size bytes, NUL-terminated); its length in bytes, or
// -1 when the layout has nothing at code (or enc is not a layout, or the text does not fit).
// *mark (if not null) receives the accent's combining mark, or 0.
int TexEncodingText(int enc, int32_t code, char *buf, size_t size, uint32_t *mark);

// The text of glyph name into buf (size bytes, NUL-terminated); its length, or -1 when the
// name is not known (or the text does not fit). *mark as for TexEncodingText.
int GlyphNameText(const char *name, char *buf, size_t size, uint32_t *mark);

// The identity of code in font f into *ci: for a virtual font, from the TeX table of layout
// texenc (or, when that is TEXENC_NONE, the encoding vector of a map line for the font's name)
// when the packet builds the character of parts (ci_source CI_TEXTABLE or CI_ENCODING; a
// driver that sees the packet's parts, as the page interpreter's hooks do, takes such a
// character whole: RunningVirtualChar in vffont.h), else through the packet (CI_PACKET); for
// any other font from
// the type's identifier, then from the TeX tables in layout texenc. texenc is FontTexEncoding's,
// kept by the caller; TEXENC_BYNAME chooses by the font's name (and a virtual font's coding
// scheme). Returns 1 when the text is known, 0 when it is not (ci_source CI_UNKNOWN, though a
// glyph name may be given).
int GetCharIdentity(Font *f, int32_t code, int texenc, CharIdentity *ci);

// The identity of a character made of DVI commands (a virtual font's packet): the texts of the
// characters it sets or puts, in order, each from GetCharIdentity on its font (TEXENC_BYNAME),
// with every accent composed onto the letter after it (or, when none follows, the one before),
// as the packet lays accents over letters. bytes[0..len) are DVI commands of any widths; a
// font number selects font(user, number), which gives null for a number it does not know (its
// characters then count as unknown); first is the font selected at the start (may be null).
// bop, eop, pre, post, post_post, font definitions and undefined opcodes end the walk, as does
// the end of the bytes (a command cut short counts as not there). ci_source is CI_PACKET and
// ci_glyph the name of the one character when the packet sets only one. Returns 1 when the
// text of every character is known and it fits, else 0 (ci_source CI_UNKNOWN).
int PacketIdentity(const uint8_t *bytes, size_t len, Font *first,
	Font *(*font)(void *user, int32_t number), void *user, CharIdentity *ci);

// A font type's identifier: fills *ci (cleared by the caller) and returns 1 when it knows the
// character's text, else 0 (it may still give the glyph name). It must be as reentrant as the
// type's getgly.
using FontIdentityFn = int (*)(Font *f, int32_t code, CharIdentity *ci);

// Gives type t its identifier (null removes it), before fonts of the type are used: the
// registration is process-wide set-up, not to be changed while other threads ask identities.
// At most 16 types have identifiers; more is fatal.
void SetFontIdentifier(FontType *t, FontIdentityFn fn);

// The character that base and the combining mark compose to, as Unicode's canonical
// composition gives it for Latin letters (and ł, Ł from TeX's stroke, U+0337; ı and ȷ take an
// accent above as i and j do); 0 when they do not compose.
uint32_t ComposeAccent(uint32_t base, uint32_t mark);

// Decodes one UTF-8 character of text (len bytes) into *cp; its length in bytes, or 0 at the end
// or on a malformed sequence. EncodeUtf8 writes cp (at most 4 bytes) and returns its length.
int DecodeUtf8(const char *text, size_t len, uint32_t *cp);
int EncodeUtf8(uint32_t cp, char *out);

#pragma GCC visibility pop

#endif
