// Font configuration and lookup.
//
// The configuration file (the path given to InitFonts, else $TEXFONTDESC, else "/tex/fontdesc",
// else the one installed with the library, InstalledFontDesc()) lists, in order of preference, where font files lie and which font type reads them:
//
//   font    TYPE ENGINE SLOP TEMPLATE          # one entry
//   fontenv TYPE ENGINE SLOP VARIABLE SUFFIX   # one entry per directory of $VARIABLE (a:b:c)
//
// ENGINE is an output device class or "*" for any. SLOP is how far the resolution number in the
// path may be off (tried as n, n+1, n-1, n+2, n-2, ...). TEMPLATE escapes: %f %n %s the font
// name, %b the name without its trailing digits, %d %m the resolution number, %% a percent sign.
// Words split as by SplitWords; lines of at most 510 characters.
//
// A "//" in a template searches the directory before it and every directory below it for the
// rest (pathsearch.h), each directory read once per process:
//
//   font vf * 0 /usr/share/texlive/texmf-dist/fonts/vf//%f.vf
//
// Virtual fonts ("vf" lines, vffont.h) are looked for before every other entry, in the order of
// their lines, as TeX's drivers look for a virtual font of a name before a glyph font of it; a
// virtual font that is not found leaves the lookup as if no "vf" line were there (the first path
// tried and the fallbacks are those of the other entries), and one whose load fails is a warning
// ("font NAME: REASON") after which the other entries are tried.
//
// An EC or TC font name (ecrm1000, tcrm1000, ...; ecnames.h) that no entry before the first
// fallback finds is looked up once more as Latin Modern's font of the same layout and the
// nearest design size (ec-lmr10, ts1-lmr10, ...) through the same entries; through a "fontmap"
// line its widths then come from the EC font's own TFM where the configuration's TFM templates
// find one (else Latin Modern's). The first substitution of each name draws the warning
// "font NAME: not found; drawn with Latin Modern's LMNAME". Only then do fallbacks stand in.
//
//   fontmap TYPE ENGINE MAPS FONTPATHS [ENCPATHS [TFMPATHS]]   # fonts through font maps
//
// A "fontmap" line finds a font through dvips-format map files (fontmap.h; MAPS is a ":" list
// of them, read once, at the first lookup that reaches the line; a map file that does not exist
// is skipped without a word; an item DIR//SUFFIX reads every file whose name ends in SUFFIX
// below DIR, DIR// every ".map" file there, in search order): the map line of the font's name
// gives the font file, which the FONTPATHS templates (a ":" list, tried in order, %f the file
// name from the map) locate; ENCPATHS locate the map line's encoding file the same way and
// TFMPATHS the font's TFM file (%f the font's name). The file goes to TYPE's load (normally
// "outline") with the mapping (CurrentFontMapping). Where the maps give several lines for a
// name, they are tried in the order the maps were read: the first whose file is found and loads
// serves; a line whose file no template finds (or that names none) is passed over in silence,
// one whose load fails with a warning ("font NAME: REASON"). The first path tried is the first
// line's. A font the maps do not know counts as not looked for; a mapped font that no line
// gives leaves the entries after the line to stand in for it.
//
// The fallback types "box" and "blank" are used only after a real file was looked for and
// missed, with a warning, when rasters are wanted (FetchFont). For metrics alone
// (FetchFontMetrics) their TFM files serve as well as any: their lines are places to look like
// the others, without a warning, so a program that never registers the outline type still gets
// widths from the configuration's TFM files.
#ifndef DVISUPPORT_FONT_H
#define DVISUPPORT_FONT_H

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "font_subr.h"

#pragma GCC visibility push(default)

// Size of a path buffer, terminating NUL included: the system's longest path, so that any
// install path fits. A longer expansion names no file that could be opened and is fatal.
constexpr int FONT_PATH_MAX = PATH_MAX;

// errno after a lookup in which no entry could be tried: none for the engine, only fallback
// entries, or font maps that do not know the name.
constexpr int FONT_NOTHING_TRIED = ENXIO;

// Registers the font types and reads the configuration file. A null path means $TEXFONTDESC,
// else "/tex/fontdesc", else (where "/tex/fontdesc" does not exist) InstalledFontDesc(); in
// that one, lines of a type that is not registered (the outline type, in a program without the
// component) are skipped without a warning. A file that cannot be read is fatal, naming it
// ("/tex/fontdesc" when the installed one is missing too). Called at most once; the first lookup
// calls it with null if nobody did.
void InitFonts(const char *path);

// The path of the default configuration installed with the library,
// PREFIX/share/dvisupport/fontdesc: found beside the shared library the program runs with
// (so also in a moved installation, and in the build tree), else the path the installation
// gave it; the file need not exist. A static string; thread-safe.
const char *InstalledFontDesc(void);

// Looks a font up by name and sizes (DVI units) for engine (null: any) and loads it, with
// rasters (FetchFont) or metrics only (FetchFontMetrics). *pathout (if pathout is not null)
// receives a static buffer valid until the next lookup: the path that opened, or the first path
// tried, or null. On a null result errno says why: ENOENT paths were tried and none opened,
// FONT_NOTHING_TRIED no entry could be tried, ENOMEM no memory for the Font, else whatever the type's
// load left. name may carry its DVI area ("sub/cmr10"); it goes into the templates as it is.
// DVIConv must be set up first (its cv_mag and cv_dpi give the wanted resolution).
Font *FetchFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout);
Font *FetchFontMetrics(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout);

// For a driver that draws glyphs where the configuration has them and else works from metrics
// (a font's box for its ink): FetchFont, and where that finds nothing, FetchFontMetrics. A font
// made of other fonts (a virtual font's local fonts) gets each of them the same way: with
// rasters where they can be had, else with metrics only (no FNT_RASTERS in that local font's
// fnt_flags, which the driver's character hook must look at), so that a configuration of only
// "box" lines measures a document set in virtual fonts; a virtual font that fails to load even
// so is not tried again for metrics (it would fail the same way), so its warning comes once.
// FetchFont itself never hands out a local font without rasters in a font with them. errno and *pathout as for the lookup that ran
// last (the metrics one where the first failed); thread-safe like FetchFont.
Font *FetchFontOrMetrics(const char *name, int32_t scaledsize, int32_t designsize,
	const char *engine, const char **pathout);

// The virtual font of name alone, through the "vf" lines, metrics only and with its local fonts
// defined but not loaded (VirtualFontDefinitionsOnly, vffont.h): for programs that list fonts,
// not for drawing. Null (errno FONT_NOTHING_TRIED) when there is none or it cannot be read (a
// warning says why).
Font *FetchVirtualFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout);

// For a font type's load that is made of other fonts (a virtual font's local fonts): looks name
// up at the sizes given, with rasters when parent was asked for with rasters (inside
// FetchFontOrMetrics: else with metrics only), for the engine of the lookup in progress, and leaves that lookup's path buffers as they were. On a null result
// errno is as for FetchFont and why (whylen bytes, if not null) says why in words: the font's
// load reason, "not found (wanted, e.g., "PATH")" or "not found".
Font *FetchLocalFont(const Font *parent, const char *name, int32_t scaledsize, int32_t designsize,
	char *why, size_t whylen);

// Opens the TFM file of font name that the configuration's TFM templates find first (the lines
// of the types box, blank, tfm and invis, and the TFMPATHS of "fontmap" lines, in file order;
// %d is 0), its path in buf (FONT_PATH_MAX bytes). The descriptor, or -1 when none is found.
int OpenFontMetricFile(const char *name, char *buf);

// The encoding file that the configuration's font maps give font name: the first "fontmap"
// line (in file order) whose maps have a line for name naming an encoding file that the line's
// ENCPATHS locate, its path in buf (FONT_PATH_MAX bytes). For a font that was found otherwise
// and whose codes the map's vector names (a virtual font of a name that a map line also maps).
// False when none is found (or the configuration is not read yet). Thread-safe: it takes the
// lookup's lock, and reads a line's maps the first time as a lookup would.
bool FindMapEncodingFile(const char *name, char *buf);

// FetchFont (rasters 1) or FetchFontMetrics (rasters 0) at the resolution of cv (null: the
// thread's ActiveConversion), with every failure returned: null with *er (if not null) set to one
// line, "no font for NAME[ scaled N]: REASON", REASON the type's load reason (FontLoadReason), the
// system's text followed by the first path tried, or "no configured place to look for it"; a
// configuration file that cannot be read, or is damaged, fails the same way with its own text.
// Warnings of the lookup (a fallback standing in) go where the thread's CaptureErrors sends
// them, else to standard error. Thread-safe; *pathout as for FetchFont.
struct ErrorReport;
struct Conversion;
Font *FetchFontAs(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const Conversion *cv, int rasters, const char **pathout, ErrorReport *er);

// Registers a font type beyond the built-in ones (the outline type of the FreeType component
// registers itself this way), after them in the order of the calls, before or after InitFonts;
// a configuration line can name it only once it is registered, so call this first. The record
// must outlive the process's use of fonts. A type already registered is not added again.
void RegisterFontType(FontType *t);

// The first registered type called name, or null.
FontType *FindFontType(const char *name);

// Expands template into buf (FONT_PATH_MAX bytes) for font name and number; an expansion that
// does not fit is fatal.
void ExpandFontPath(char *buf, const char *tmpl, const char *name, int32_t number);

// name without its trailing run of decimal digits, in a static buffer; more than 255 characters
// is fatal.
const char *FontBaseName(const char *name);

// For tests and fuzzers only: forgets the configuration and the registration (types added by
// RegisterFontType included), so that InitFonts may run again.
void ResetFonts(void);

#pragma GCC visibility pop

#endif
