// Font, glyph and font-type records, and the glyph and raster entry points that every DVI
// driver uses on them (GetGlyph, GetRaster, FreeRaster, FreeGlyph, FreeFont, FontDisplayName).
//
// Raster layout, produced by every format and by rotation: gly_height rows, top row first,
// each row ceil(gly_width / 8) bytes with no further padding, leftmost pixel in the most
// significant bit of a row's first byte, a set bit is ink, unused low bits of a row's last
// byte are 0. One allocation of rows * bytes-per-row bytes.
#ifndef DVISUPPORT_FONT_SUBR_H
#define DVISUPPORT_FONT_SUBR_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

struct Glyph;
struct FontType;

// fnt_flags
constexpr uint16_t FNT_RASTERS = 1; // asked for with rasters (FetchFont)

// gly_flags
constexpr uint16_t GLY_EXISTS = 1; // the font has this character; metrics are filled in

// An escapement that the font file does not state; use gly_dviwidth instead.
constexpr int32_t GLY_UNSET = static_cast<int32_t>(0x89ABCDEFu);

// ft_flags
constexpr int16_t FT_SUBST_BOXES = 1; // fallback type that draws boxes for a missing font
constexpr int16_t FT_SUBST_BLANK = 2; // fallback type that leaves white space

struct Font {
	uint16_t fnt_flags;     // FNT_RASTERS or 0
	FontType *fnt_type;     // the format that loaded the font
	int32_t fnt_clientdata; // belongs to the calling tool; the library never touches it
	void *fnt_details;      // the format's private record, freed by its release
	char *fnt_path;         // path of the file that was opened (owned)
	int32_t fnt_scaledsize; // DVI units, as the caller gave it
	int32_t fnt_designsize; // DVI units, as the caller gave it
	char *fnt_name;         // font name as the caller gave it (owned)
	int32_t fnt_scaled;     // magnification in thousandths, (int)(1000 * scaled / design + 0.5)
	int32_t fnt_filedesign; // design size from the file (fix_word), 0 if none
	uint32_t fnt_checksum;  // checksum from the file, 0 if none
	int32_t fnt_wordspace;  // scaledsize / 6
	int32_t fnt_backspace;  // -4 * fnt_wordspace
	int32_t fnt_vertspace;  // 5 * fnt_wordspace
	int32_t fnt_hppp;       // horizontal pixels per point * 2^16 (GF, PK), else 0
	int32_t fnt_vppp;       // vertical pixels per point * 2^16 (GF, PK), else 0
	int16_t fnt_lowch;      // lowest code with a glyph slot
	int16_t fnt_endch;      // one past the highest code with a glyph slot
	Glyph **fnt_glyphs;     // slots for [fnt_lowch, fnt_endch), null until first touched
	void *fnt_shared;       // the library's (GetGlyphShared); null until then, freed by FreeFont
};

struct Glyph {
	uint16_t gly_flags;      // GLY_EXISTS
	int16_t gly_rotation;    // quarter turns of the raster now held (0..3)
	char *gly_raster;        // bitmap in the raster layout, or null (owned)
	int32_t gly_height;      // rows
	int32_t gly_width;       // columns
	int32_t gly_yorigin;     // row of the reference point, from the top row down
	int32_t gly_xorigin;     // column of the reference point, from the left column
	int32_t gly_tfmwidth;    // fix_word relative to the design size
	int32_t gly_dviwidth;    // gly_tfmwidth scaled to the font's size, DVI units
	int32_t gly_hescape;     // pixels * 2^16, or GLY_UNSET
	int32_t gly_vescape;     // pixels * 2^16, or GLY_UNSET
	int16_t gly_clientword;  // belongs to the calling tool
	int16_t gly_code;        // the character code
	intptr_t gly_nextfree;   // free-list link while free; a word for the format while in use
	int16_t gly_clientword2; // belongs to the calling tool
};

// The four operations of a font format. A run [start, end) is at most four codes long, lies
// within [fnt_lowch, fnt_endch) and starts at a multiple of 4 or at fnt_lowch.
//   load:      takes ownership of fd (kept or closed, on failure too); 0 on success, -1 on
//              failure with errno set and FontLoadReason saying why (the lookup then frees a
//              slot table that InitGlyphTable made; load must not). A load may warn and go on
//              but never ends the program.
//   getgly:    fills the metrics of every described code of the run; 0, else an internal failure.
//   rasterise: builds missing rasters of the run; 0, or -1 when memory ran out.
//   release:   frees fnt_details and everything it owns.
using FontLoadFn = int16_t (*)(Font *f, int fd);
using FontGetglyFn = int16_t (*)(Font *f, int start, int end);
using FontRasteriseFn = int16_t (*)(Font *f, int start, int end);
using FontReleaseFn = void (*)(Font *f);

struct FontType {
	const char *ft_name; // the type name of the configuration file
	int16_t ft_flags;    // 0, FT_SUBST_BOXES or FT_SUBST_BLANK
	double ft_resfactor; // wanted resolution times this goes into the path template
	FontLoadFn ft_load;
	FontGetglyFn ft_getgly;
	FontRasteriseFn ft_rasterise;
	FontReleaseFn ft_release;
	FontType *ft_next; // link in the registered list, null at the end
};

// The built-in font types. Each format's module defines its record; InitFonts links the
// registered ones in the order pk, gf, pxl, box, blank, tfm, invis, vf (vffont.h). rst is built but not
// registered.
extern FontType pk_fonttype;
extern FontType gf_fonttype;
extern FontType pxl_fonttype;
extern FontType box_fonttype;
extern FontType blank_fonttype;
extern FontType tfm_fonttype;
extern FontType invis_fonttype;
extern FontType rst_fonttype;

// The load-failure contract of every font type. errno after a failed load is
//   FONT_NOT_FORMAT (ENOEXEC)  the file does not begin as the type's files do;
//   FONT_DAMAGED (EINVAL)      it does, but its contents are not sound;
//   anything else              the system's reason (a read error, ENOMEM, ...).
// For the first two, FontLoadReason gives one line to print after the program name, naming the
// file, e.g. "file does not begin with PRE (are you sure "/f/cmr10.300gf" is a GF file?)";
// otherwise it gives "". It is valid until the next load; each lookup (FetchFont,
// FetchFontMetrics) clears it first.
constexpr int FONT_NOT_FORMAT = ENOEXEC;
constexpr int FONT_DAMAGED = EINVAL;
const char *FontLoadReason(void);
void ClearFontLoadReason(void);

// For a font type's load: records the reason "TEXT (are you sure "PATH" is a KIND file?)", TEXT
// formatted from format and its values, and returns err (FONT_NOT_FORMAT or FONT_DAMAGED), to
// be put into errno once the load has freed what it holds. Reports nothing.
int SetFontLoadReason(const Font *f, int err, const char *kind, const char *format, ...)
	__attribute__((format(printf, 4, 5)));

// The same for a reason that is not about the font file's own format (an encoding file that
// the font needs, say): the text alone, which should name the file it is about.
int SetFontLoadText(int err, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Glyph-slot table for codes [low, end): sets fnt_lowch/fnt_endch and allocates null slots (none
// when end <= low). 0; -1 with errno ENOMEM out of memory, EINVAL when low or end does not fit
// the 16-bit bounds.
int16_t InitGlyphTable(Font *f, int low, int end);

// A fresh glyph from the pooled glyph memory; out of memory is fatal.
Glyph *NewGlyph(int code);

// Frees the glyph's raster, returns the record to the pool and clears the font's slot.
void FreeGlyph(Font *f, Glyph *g);

// The glyph for code (metrics filled a run of up to four codes at a time), or null when code
// has no slot in the font. A code inside the slot range that the font lacks gives a glyph
// without GLY_EXISTS: test that flag before using the metrics (DiagNoCharacter warns).
Glyph *GetGlyph(Font *f, int code);

// The glyph's raster turned by rotation quarter turns (0..3, counter-clockwise), built on first
// use; null for a glyph of zero (or negative) width or height. Panics on a metrics-only font.
char *GetRaster(Glyph *g, Font *f, int rotation);

// Drops the raster and turns the metrics back to rotation 0.
void FreeRaster(Glyph *g);

// Frees every glyph and raster of the font, then the font (through its type's release).
void FreeFont(Font *f);

// fnt_name, or "NAME scaled N" in a buffer of the calling thread (valid until its next call)
// when fnt_scaled is not 1000.
const char *FontDisplayName(Font *f);

// The same into buf (size bytes, cut to fit); returns buf.
char *FontDisplayNameR(const Font *f, char *buf, size_t size);

// ---- Fonts shared by threads ----
//
// GetGlyph and GetRaster change the font (glyph records, rasters, rotations), so two threads may
// not use them on one font at the same time. These two may: each holds the font's lock for the
// call. A glyph's metrics are filled once and then only read, so the glyph returned may be read
// without a lock, and so may the raster as long as no thread asks for another rotation of that
// glyph (all threads drawing one font use one rotation) and nobody frees it (FreeRaster,
// FreeGlyph, FreeFont). The glyph memory itself is guarded: fonts may be loaded, used and freed
// on any thread. A font type's own operations (getgly, rasterise) run under the lock and must
// not call these functions themselves (a virtual font's operations use GetGlyph and GetRaster on
// their local fonts, or draw through character packets outside them).
Glyph *GetGlyphShared(Font *f, int code);
char *GetRasterShared(Glyph *g, Font *f, int rotation);

// The lock those two take, for a caller's own work on a font shared by threads (a grey raster,
// FreeRaster): LockFont waits for it, UnlockFont gives it back. Not recursive: call neither
// shared function while holding it.
void LockFont(const Font *f);
void UnlockFont(const Font *f);
#pragma GCC visibility pop

#endif
