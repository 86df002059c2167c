// Font maps (the dvips map-file format) and PostScript encoding vectors (.enc files): which
// outline file draws a TeX font, and which glyph of it each character code names.
//
// A map line, fields separated by white space:
//
//   TFMNAME [PSNAME] ["PostScript ..."] [<FILE | <<FILE | < FILE] [<ENC.enc | <[ENC]
//
//   cmr10  LMRoman10-Regular  "enclmrepcmrm ReEncodeFont"  <lm-rep-cmrm.enc  <lmr10.pfb
//   cmsl10 LMRomanSlant10-Regular "-0.167 SlantFont" <lmr10.pfb
//
// The first bare word is the TeX (TFM) name, the second the PostScript name. "<" introduces a
// file to download: one ending in ".enc", or written "<[", is the encoding, any other the font.
// Quoted text is PostScript: "N SlantFont" and "N ExtendFont" are kept, "NAME ReEncodeFont"
// names the vector of the encoding file, other words are left alone. A line whose first
// character is one of % * ; # (or that is empty) is a comment. A further bare word made only of
// digits is a flags field of another map dialect and is ignored.
//
// An encoding file: PostScript comments (% to the end of the line), then
//
//   /NAME [ /glyph0 /glyph1 ... ] def
//
// with at most 256 glyph names; codes past the last name, and names .notdef, have no glyph.
//
// This module needs nothing beyond the C++ standard library; the outline font type uses it.
#ifndef DVISUPPORT_FONTMAP_H
#define DVISUPPORT_FONTMAP_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// ParseMapLine results
constexpr int MAP_NONE = 0;  // empty or comment line
constexpr int MAP_ENTRY = 1; // *e filled in
constexpr int MAP_BAD = -1;  // *reason says what is wrong; the line is not to be used

// One map line. Strings point into the parsed line (ParseMapLine) or are owned by the map.
struct FontMapEntry {
	const char *fm_tfmname;  // TeX font name the line maps
	const char *fm_psname;   // PostScript name, or null
	const char *fm_fontfile; // outline file to read, or null (a printer-resident font)
	const char *fm_encfile;  // encoding file, or null (the font's own encoding)
	double fm_slant;         // SlantFont: x += slant * y; 0 when not given
	double fm_extend;        // ExtendFont: x *= extend; 1 when not given
};

// The ranges a map line may give; outside them the line is refused (no real font is drawn with
// such a transform, and a wild factor would only make huge or degenerate glyphs).
constexpr double MAP_SLANT_LIMIT = 2.0; // |slant| at most this
constexpr double MAP_EXTEND_MIN = 0.05;
constexpr double MAP_EXTEND_MAX = 20.0;

// Parses one line (no newline; changed in place, and *e's strings point into it). MAP_NONE,
// MAP_ENTRY, or MAP_BAD with *reason set to a constant text.
int ParseMapLine(char *line, FontMapEntry *e, const char **reason);

// A set of map lines read from one or more files. The first line for a TeX name is its entry;
// the later lines for it are kept, in the order read, as its alternatives (a font lookup tries
// them where the file of an earlier line is not found). A line equal to an earlier one of its
// name in every field is not kept again, nor is any line past the first MAP_LINES_MAX of a
// name (a real tree names a font in a few maps; a hostile map must not make a lookup try a
// million files).
struct FontMap;
constexpr int MAP_LINES_MAX = 64;

// An empty map, and the freeing of a map with all its lines (null does nothing).
FontMap *NewFontMap(void);
void FreeFontMap(FontMap *map);

// Adds the lines of text (len bytes; NUL bytes end a line's text) to map. A line that cannot be
// used draws the warning "\"NAME\", line N: REASON (line ignored)" and is skipped. Returns the
// number of TeX names it added (a line for a name the map holds already is not counted).
int AddFontMapText(FontMap *map, const char *text, size_t len, const char *name);

// Reads the map file at path into map. 0, or -1 with errno set when it cannot be read (nothing
// is printed then; the caller decides).
int ReadFontMapFile(FontMap *map, const char *path);

// As ReadFontMapFile, but the lines that cannot be used are skipped without a warning: for map
// files that a directory search found rather than a user named (a tree of maps also holds other
// programs' dialects, such as "NAME ENC FILE -s SLANT").
int ReadFoundFontMapFile(FontMap *map, const char *path);

// The entry for TeX font name (its first line), or null. Valid while the map lives.
const FontMapEntry *LookupFontMap(const FontMap *map, const char *tfmname);

// The n-th line for TeX font name, counting from 0 in the order the lines were read (0 is
// LookupFontMap's entry); null past the last or for a negative n. Valid while the map lives.
// A map is not changed by lookups: any number of threads may look up in one map at once.
const FontMapEntry *LookupFontMapNth(const FontMap *map, const char *tfmname, int n);

// What the font lookup found for a font through a "fontmap" configuration line, for the load of
// the type that it hands the font to (that load has only the font and the file).
struct FontMapping {
	const FontMapEntry *fmg_entry; // the map line
	const char *fmg_encpath;       // path of the encoding file found, or null (none named, or
								   // none found: fmg_entry->fm_encfile tells which)
	const char *fmg_tfmpath;       // path of the TeX font's TFM file found, or null
};

// The mapping of the font whose load is running, or null when it was not found through a map.
const FontMapping *CurrentFontMapping(void);
void SetCurrentFontMapping(const FontMapping *m); // for the lookup

// An encoding vector: fe_glyph[c] is the glyph name of code c, or null.
struct FontEncoding {
	char *fe_name;       // the vector's name (without the slash), or null
	char *fe_glyph[256]; // owned, null for .notdef and for codes past the last name
};

// Longest glyph or vector name accepted (PostScript's own limit on names).
constexpr int ENC_NAME_MAX = 127;

// Parses the encoding file text (len bytes) into *enc. 0, or -1 with *reason set (and nothing
// left allocated in *enc).
int ParseEncoding(const char *text, size_t len, FontEncoding *enc, const char **reason);

// Frees the names of *enc and clears it.
void FreeEncoding(FontEncoding *enc);

// The encoding file at path, read once per process and kept (also a failure, so that a broken
// file costs one attempt); null on failure with *reason set: the system's error text when the
// file cannot be read, else what is wrong with it.
const FontEncoding *LoadEncodingFile(const char *path, const char **reason);

// For tests and fuzzers only: forgets the kept encoding files.
void ResetEncodingCache(void);

#pragma GCC visibility pop

#endif
