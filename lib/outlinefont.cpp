// Outline fonts through FreeType.
#include "dvisupport/outlinefont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dvisupport/chartext.h"
#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/fontmap.h"
#include "dvisupport/greyraster.h"
#include "dvisupport/tfm.h"

namespace {

constexpr int CODES = 256;

// A glyph's grey forms: as drawn (rotation 0), and the last turned copy asked for.
struct GreyCache {
	GreyRaster gc_upright;
	GreyRaster gc_turned; // gr_pixels null until a turn is asked for
};

struct OutlineDetails {
	FT_Face od_face;
	unsigned char *od_data;      // the file; FreeType reads the face from it while it lives
	FT_UInt od_index[CODES];     // glyph index of each code, 0 for none
	unsigned char od_box[CODES]; // 1: the glyph name is unknown, drawn as a TFM box
	bool od_tfm;                 // od_tfmdata holds the TeX font's metrics
	TfmData od_tfmdata;
	GreyCache *od_grey[CODES];
	double od_extend;           // the map line's ExtendFont, 1 without one
	double od_ppem;             // pixels an em at the font's size
	const FontEncoding *od_enc; // the map line's encoding vector (kept by fontmap), or null
	bool od_unicode;            // codes are Unicode (the font's Unicode charmap decided)
};

FT_Library Library;
// FreeType's library record is shared by every font: faces are made and dropped, and outlines
// drawn, under this lock, so fonts may be loaded, drawn and freed on several threads.
std::mutex FreeTypeLock;

OutlineDetails *Details(Font *f)
{
	return static_cast<OutlineDetails *>(f->fnt_details);
}

// 26.6 coordinates to whole pixels, in 64 bits: a hostile outline's points may lie far out.
int64_t FloorDiv64(FT_Pos v)
{
	return (static_cast<int64_t>(v) - (v < 0 ? 63 : 0)) / 64;
}
int64_t CeilDiv64(FT_Pos v)
{
	return (static_cast<int64_t>(v) + (v >= 0 ? 63 : 0)) / 64;
}

void FreeDetails(OutlineDetails *od)
{
	if (od == nullptr)
		return;
	if (od->od_face != nullptr) {
		std::lock_guard<std::mutex> hold(FreeTypeLock);
		FT_Done_Face(od->od_face);
	}
	free(od->od_data);
	if (od->od_tfm)
		FreeTfmData(&od->od_tfmdata);
	for (GreyCache *gc : od->od_grey)
		if (gc != nullptr) {
			free(gc->gc_upright.gr_pixels);
			free(gc->gc_turned.gr_pixels);
			free(gc);
		}
	free(od);
}

// The whole file on fd (closed here), at most OUTLINE_FILE_MAX bytes.
unsigned char *ReadFontFile(int fd, size_t *size)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		int err = errno;
		close(fd);
		errno = err;
		return nullptr;
	}
	if (!S_ISREG(st.st_mode) || st.st_size > OUTLINE_FILE_MAX) {
		close(fd);
		errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
		return nullptr;
	}
	size_t want = static_cast<size_t>(st.st_size);
	auto *buf = static_cast<unsigned char *>(malloc(want > 0 ? want : 1));
	if (buf == nullptr) {
		close(fd);
		errno = ENOMEM;
		return nullptr;
	}
	size_t got = 0;
	while (got < want) {
		ssize_t n = read(fd, buf + got, want - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			int err = n < 0 ? errno : EIO; // the file shrank under us
			free(buf);
			close(fd);
			errno = err;
			return nullptr;
		}
		got += static_cast<size_t>(n);
	}
	close(fd);
	*size = got;
	return buf;
}

// Glyph indices from the font's own encoding: a Type 1 font's built-in vector; an OpenType or
// TrueType font's Unicode charmap (codes as Latin-1; FreeType also gives a CFF-based OpenType
// font an Adobe charmap, whose accented letters sit elsewhere), else a symbol font's private
// area; else whatever charmap the font has.
void IndicesFromCharmap(FT_Face face, FT_UInt *index)
{
	static const FT_Encoding type1[] = {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
		FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_UNICODE};
	static const FT_Encoding sfnt[] = {FT_ENCODING_UNICODE, FT_ENCODING_MS_SYMBOL,
		FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD};
	static_assert(sizeof type1 == sizeof sfnt, "both orders are walked alike");
	const FT_Encoding *order = FT_IS_SFNT(face) ? sfnt : type1;
	for (size_t i = 0; i < sizeof sfnt / sizeof sfnt[0]; i++) {
		FT_Encoding enc = order[i];
		if (FT_Select_Charmap(face, enc) != 0)
			continue;
		for (int c = 0; c < CODES; c++) {
			FT_ULong cp = static_cast<FT_ULong>(c);
			index[c] = FT_Get_Char_Index(face, cp);
			if (index[c] == 0 && enc == FT_ENCODING_MS_SYMBOL)
				index[c] = FT_Get_Char_Index(face, 0xF000 + cp);
		}
		return;
	}
	for (int c = 0; c < CODES; c++)
		index[c] = face->charmap != nullptr ? FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) : 0;
}

// Does the TFM have code c?
bool TfmHas(const OutlineDetails *od, int c)
{
	const TfmData &td = od->od_tfmdata;
	return c >= td.tf_bc && c <= td.tf_ec && td.tf_charinfo[c - td.tf_bc].ci_width != 0;
}

// The glyph's outline at the font's size and transform, in the glyph slot; false if it has none.
bool LoadOutline(OutlineDetails *od, FT_UInt gi)
{
	if (FT_Load_Glyph(od->od_face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
		return false;
	return od->od_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// Whether a glyph box of w x h pixels is too large to draw: beyond the absolute limits, or
// beyond the em-relative ones (OUTLINE_GLYPH_EMS, OUTLINE_GLYPH_EM_AREA) once past the floor.
bool TooLarge(const OutlineDetails *od, int64_t w, int64_t h)
{
	if (w > OUTLINE_GLYPH_MAX || h > OUTLINE_GLYPH_MAX || w * h > OUTLINE_GLYPH_AREA)
		return true;
	double side = std::max(OUTLINE_GLYPH_EMS * od->od_ppem, double{OUTLINE_GLYPH_FLOOR});
	double area = std::max(OUTLINE_GLYPH_EM_AREA * od->od_ppem * od->od_ppem,
		double{OUTLINE_GLYPH_FLOOR} * OUTLINE_GLYPH_FLOOR);
	return static_cast<double>(w) > side || static_cast<double>(h) > side ||
		static_cast<double>(w) * static_cast<double>(h) > area;
}

// Box metrics from the TFM, as the "box" type makes them.
void TfmBoxMetrics(Font *f, const OutlineDetails *od, Glyph *g, int c)
{
	const TfmData &td = od->od_tfmdata;
	const TfmCharInfo &ci = td.tf_charinfo[c - td.tf_bc];
	double k = ActiveConversion()->cv_topix, z = f->fnt_scaledsize;
	auto scaled = [&](int32_t fw) { return static_cast<double>(fw) / 1048576.0 * z * k; };
	g->gly_yorigin = RoundInt32(scaled(td.tf_height[ci.ci_heightdepth >> 4]));
	g->gly_width = RoundInt32(scaled(td.tf_width[ci.ci_width]));
	g->gly_height = g->gly_yorigin + RoundInt32(scaled(td.tf_depth[ci.ci_heightdepth & 15]));
	g->gly_xorigin = 0;
	if (g->gly_width < 0 || g->gly_height < 0 || TooLarge(od, g->gly_width, g->gly_height))
		g->gly_width = g->gly_height = 0;
}

// A box outlined two pixels thick (solid when narrower than 4 or at most 4 high), as the "box"
// type draws a missing font's characters.
void DrawBox(unsigned char *ras, int32_t w, int32_t h, size_t bpr)
{
	for (int32_t r = 0; r < h; r++) {
		unsigned char *row = ras + static_cast<size_t>(r) * bpr;
		bool full = w < 4 || r < 2 || r >= h - 2;
		for (int32_t x = 0; x < w; x++)
			if (full || x < 2 || x >= w - 2)
				row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | 0x80 >> (x & 7));
	}
}

// Coverage from which a pixel is ink in a 1-bit raster, and from which a pixel of FreeType's
// 1-bit rasteriser is kept.
constexpr unsigned char GREY_INK = 128;
constexpr unsigned char GREY_KEEP = 64;

// Draws outline ol (its coordinates relative to the lower left corner of the w x h bitmap)
// into buf: 1-bit in the library's layout or one coverage byte a pixel. A broken outline
// draws nothing.
void RasterOutline(
	FT_Outline *ol, int32_t w, int32_t h, bool grey, unsigned char *buf, size_t pitch)
{
	FT_Bitmap bm;
	memset(&bm, 0, sizeof bm);
	bm.rows = static_cast<unsigned>(h);
	bm.width = static_cast<unsigned>(w);
	bm.pitch = static_cast<int>(pitch);
	bm.buffer = buf;
	bm.pixel_mode = grey ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
	bm.num_grays = grey ? 256 : 2;
	std::lock_guard<std::mutex> hold(FreeTypeLock);
	if (FT_Outline_Get_Bitmap(Library, ol, &bm) != 0)
		memset(buf, 0, pitch * static_cast<size_t>(h));
}

// Renders the glyph of code c into a fresh bitmap of the glyph's box, 1-bit in the library's
// layout (grey false) or one coverage byte a pixel (grey true). The box is the one getgly
// gave, so that the pixels sit where the metrics say. Null when out of memory or undrawable.
unsigned char *Render(Font *f, Glyph *g, int c, bool grey)
{
	OutlineDetails *od = Details(f);
	int32_t w = g->gly_width, h = g->gly_height;
	size_t pitch = grey ? static_cast<size_t>(w) : (static_cast<size_t>(w) + 7) / 8;
	auto *buf = static_cast<unsigned char *>(calloc(pitch * static_cast<size_t>(h), 1));
	if (buf == nullptr)
		return nullptr;
	if (od->od_box[c]) {
		if (!grey) {
			DrawBox(buf, w, h, pitch);
			return buf;
		}
		std::vector<unsigned char> bits((static_cast<size_t>(w) + 7) / 8 * static_cast<size_t>(h));
		size_t bpr = (static_cast<size_t>(w) + 7) / 8;
		DrawBox(bits.data(), w, h, bpr);
		for (int32_t y = 0; y < h; y++)
			for (int32_t x = 0; x < w; x++)
				if (bits[static_cast<size_t>(y) * bpr + static_cast<size_t>(x >> 3)] &
					(0x80 >> (x & 7)))
					buf[static_cast<size_t>(y) * pitch + static_cast<size_t>(x)] = 255;
		return buf;
	}
	if (!LoadOutline(od, od->od_index[c]))
		return buf; // it loaded for getgly; should FreeType now refuse, draw it blank
	// The bitmap's lower left corner is the origin of the outline's coordinates: move the
	// box's corner there. Left column -xorigin, top row yorigin above the baseline row.
	FT_Outline *ol = &od->od_face->glyph->outline;
	FT_Pos dx = static_cast<FT_Pos>(g->gly_xorigin) * 64;
	FT_Pos dy = (static_cast<FT_Pos>(h) - 1 - g->gly_yorigin) * 64;
	FT_Outline_Translate(ol, dx, dy);
	if (grey) {
		RasterOutline(ol, w, h, true, buf, pitch);
		return buf;
	}
	// 1-bit pixels: those at least half covered, so that a page has the ink of its grey
	// drawing thresholded at half; and of the pixels FreeType's 1-bit rasteriser sets (it keeps
	// strokes thinner than a pixel, which a threshold alone would break up) those at least a
	// quarter covered. The rasteriser alone also sets pixels barely touched, and its letters
	// come out a fifth heavier than their outlines.
	std::vector<unsigned char> cover(static_cast<size_t>(w) * static_cast<size_t>(h));
	RasterOutline(ol, w, h, false, buf, pitch);
	RasterOutline(ol, w, h, true, cover.data(), static_cast<size_t>(w));
	for (int32_t y = 0; y < h; y++) {
		unsigned char *row = buf + static_cast<size_t>(y) * pitch;
		const unsigned char *cv = cover.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
		for (int32_t x = 0; x < w; x++) {
			unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
			bool ink = cv[x] >= GREY_INK || ((row[x >> 3] & bit) != 0 && cv[x] >= GREY_KEEP);
			row[x >> 3] = static_cast<unsigned char>(ink ? row[x >> 3] | bit : row[x >> 3] & ~bit);
		}
	}
	return buf;
}

// One clockwise quarter turn of a grey raster, as RotateQuarter turns a 1-bit one: pixel
// (y, x) goes to (x, H - 1 - y), and the reference point goes with its pixel.
bool TurnGrey(const GreyRaster *src, GreyRaster *dst)
{
	int32_t h = src->gr_height, w = src->gr_width;
	auto *p = static_cast<unsigned char *>(malloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
	if (p == nullptr)
		return false;
	for (int32_t y = 0; y < h; y++)
		for (int32_t x = 0; x < w; x++)
			p[static_cast<size_t>(x) * static_cast<size_t>(h) + static_cast<size_t>(h - 1 - y)] =
				src->gr_pixels[static_cast<size_t>(y) * static_cast<size_t>(w) +
					static_cast<size_t>(x)];
	dst->gr_pixels = p;
	dst->gr_width = h;
	dst->gr_height = w;
	dst->gr_yorigin = src->gr_xorigin;
	dst->gr_xorigin = h - 1 - src->gr_yorigin;
	dst->gr_rotation = static_cast<int16_t>((src->gr_rotation + 3) & 3);
	return true;
}

const GreyRaster *OutlineGrey(Font *f, Glyph *g, int rotation)
{
	OutlineDetails *od = Details(f);
	int c = g->gly_code;
	if (c < 0 || c >= CODES) {
		errno = EINVAL;
		return nullptr;
	}
	GreyCache *gc = od->od_grey[c];
	if (gc == nullptr) {
		// The glyph's unrotated metrics: turned back if its 1-bit raster is turned.
		Glyph upright = *g;
		for (int r = g->gly_raster != nullptr ? g->gly_rotation & 3 : 0; r > 0; r--) {
			int32_t hh = upright.gly_height, yo = upright.gly_yorigin;
			upright.gly_yorigin = upright.gly_xorigin;
			upright.gly_xorigin = hh - 1 - yo;
			upright.gly_height = upright.gly_width;
			upright.gly_width = hh;
		}
		if (upright.gly_width <= 0 || upright.gly_height <= 0)
			return nullptr;
		unsigned char *pix = Render(f, &upright, c, true);
		if (pix == nullptr)
			return nullptr;
		gc = static_cast<GreyCache *>(calloc(1, sizeof(GreyCache)));
		if (gc == nullptr) {
			free(pix);
			errno = ENOMEM;
			return nullptr;
		}
		gc->gc_upright = GreyRaster{pix, upright.gly_width, upright.gly_height, upright.gly_xorigin,
			upright.gly_yorigin, 0};
		od->od_grey[c] = gc;
	}
	if (rotation == 0)
		return &gc->gc_upright;
	if (gc->gc_turned.gr_pixels != nullptr && gc->gc_turned.gr_rotation == rotation)
		return &gc->gc_turned;
	GreyRaster cur = gc->gc_upright, next;
	bool owned = false;
	while (cur.gr_rotation != rotation) {
		if (!TurnGrey(&cur, &next)) {
			if (owned)
				free(cur.gr_pixels);
			errno = ENOMEM;
			return nullptr;
		}
		if (owned)
			free(cur.gr_pixels);
		cur = next;
		owned = true;
	}
	free(gc->gc_turned.gr_pixels);
	gc->gc_turned = cur;
	return &gc->gc_turned;
}

// Load's failure after the details exist: frees them and returns -1 with err; the reason was
// recorded (FontLoadReason).
int16_t LoadFails(Font *f, OutlineDetails *od, int err)
{
	FreeDetails(od);
	f->fnt_details = nullptr;
	errno = err;
	return -1;
}

const char FileKind[] = "Type 1, OpenType or TrueType";

// A character's identity: the glyph name the map line's encoding gives the code, else the
// font's own name of the glyph the code draws, else (a font without names whose Unicode
// charmap gave the glyphs) the code as a character.
int OutlineIdentity(Font *f, int32_t code, CharIdentity *ci)
{
	OutlineDetails *od = Details(f);
	if (od == nullptr || code < 0 || code >= CODES)
		return 0;
	char own[ENC_NAME_MAX + 1];
	const char *name = nullptr;
	if (od->od_enc != nullptr) {
		name = od->od_enc->fe_glyph[code];
		ci->ci_source = CI_ENCODING;
	} else if (od->od_index[code] != 0 && FT_HAS_GLYPH_NAMES(od->od_face) &&
		FT_Get_Glyph_Name(od->od_face, od->od_index[code], own, sizeof own) == 0 && own[0] != 0) {
		name = own;
		ci->ci_source = CI_FONTNAMES;
	}
	if (name != nullptr) {
		snprintf(ci->ci_glyph, sizeof ci->ci_glyph, "%s", name);
		if (GlyphNameText(name, ci->ci_text, sizeof ci->ci_text, &ci->ci_mark) >= 0)
			return 1;
		ci->ci_source = CI_UNKNOWN;
		return 0;
	}
	ci->ci_source = CI_UNKNOWN;
	if (!od->od_unicode || od->od_index[code] == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0))
		return 0; // no control character is the text of a glyph
	ci->ci_text[EncodeUtf8(static_cast<uint32_t>(code), ci->ci_text)] = '\0';
	ci->ci_source = CI_FONTNAMES;
	return 1;
}

} // namespace

FontType outline_fonttype = {
	"outline", 0, 0.0, outline_load, outline_getgly, outline_rasterise, outline_release, nullptr};

void RegisterOutlineFonts(void)
{
	RegisterFontType(&outline_fonttype);
	SetGreyRasteriser(&outline_fonttype, OutlineGrey);
	SetFontIdentifier(&outline_fonttype, OutlineIdentity);
}

int16_t outline_load(Font *f, int fd)
{
	std::unique_lock<std::mutex> hold(FreeTypeLock);
	if (Library == nullptr && FT_Init_FreeType(&Library) != 0) {
		Library = nullptr;
		close(fd);
		errno = ENOMEM;
		return -1;
	}
	hold.unlock();
	size_t size = 0;
	unsigned char *data = ReadFontFile(fd, &size);
	if (data == nullptr) {
		int err = errno;
		SetFontLoadText(err, "cannot read font file \"%s\": %s", f->fnt_path, strerror(err));
		errno = err;
		return -1;
	}
	auto *od = static_cast<OutlineDetails *>(calloc(1, sizeof(OutlineDetails)));
	if (od == nullptr) {
		free(data);
		errno = ENOMEM;
		return -1;
	}
	od->od_data = data;
	od->od_extend = 1;
	hold.lock();
	FT_Error fe = FT_New_Memory_Face(Library, data, static_cast<FT_Long>(size), 0, &od->od_face);
	hold.unlock();
	if (fe != 0) {
		od->od_face = nullptr;
		// FreeType's error numbers differ between its versions: not worth a user's reading.
		return LoadFails(
			f, od, SetFontLoadReason(f, FONT_NOT_FORMAT, FileKind, "FreeType cannot read it"));
	}
	FT_Face face = od->od_face;
	if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
		return LoadFails(
			f, od, SetFontLoadReason(f, FONT_NOT_FORMAT, FileKind, "it holds no outlines"));

	// The em is the font's scaled size, in pixels of the device.
	double ppem = static_cast<double>(f->fnt_scaledsize) * ActiveConversion()->cv_topix;
	if ((f->fnt_flags & FNT_RASTERS) == 0 && !(ppem > 0))
		ppem = 1; // metrics only: no size was set up, and none is needed but for boxes
	if (!(ppem > 0 && ppem <= OUTLINE_PPEM_MAX)) {
		return LoadFails(f, od,
			SetFontLoadText(
				EINVAL, "\"%s\" at %.6g pixels an em: size out of range", f->fnt_path, ppem));
	}
	od->od_ppem = ppem;
	FT_Size_RequestRec req{};
	req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
	req.width = req.height =
		static_cast<FT_Long>(ppem * 64 + 0.5) > 0 ? static_cast<FT_Long>(ppem * 64 + 0.5) : 1;
	if (FT_Request_Size(face, &req) != 0)
		return LoadFails(
			f, od, SetFontLoadText(EINVAL, "\"%s\": FreeType cannot set its size", f->fnt_path));

	const FontMapping *m = CurrentFontMapping();
	const FontMapEntry *me = m != nullptr ? m->fmg_entry : nullptr;
	if (me != nullptr && (me->fm_slant != 0 || me->fm_extend != 1)) {
		FT_Matrix mat;
		mat.xx = static_cast<FT_Fixed>(me->fm_extend * 65536.0 + 0.5);
		mat.xy = static_cast<FT_Fixed>(std::lround(me->fm_slant * 65536.0));
		mat.yx = 0;
		mat.yy = 0x10000;
		FT_Set_Transform(face, &mat, nullptr);
		od->od_extend = me->fm_extend;
	}

	const char *encpath = nullptr;
	const FontEncoding *enc = nullptr;
	if (me != nullptr && me->fm_encfile != nullptr) {
		encpath = m->fmg_encpath;
		if (encpath == nullptr)
			return LoadFails(
				f, od, SetFontLoadText(ENOENT, "encoding file \"%s\" not found", me->fm_encfile));
		const char *why;
		enc = LoadEncodingFile(encpath, &why);
		if (enc == nullptr)
			return LoadFails(
				f, od, SetFontLoadText(FONT_DAMAGED, "encoding file \"%s\": %s", encpath, why));
	}

	if (m != nullptr && m->fmg_tfmpath != nullptr) {
		FILE *tf = fopen(m->fmg_tfmpath, "rb");
		if (tf != nullptr && ReadTfm(tf, &od->od_tfmdata, 0) == 0)
			od->od_tfm = true;
		else
			ReportError(0, 0, "font %s: TFM file \"%s\" unusable; widths from the outline",
				FontDisplayName(f), m->fmg_tfmpath);
		if (tf != nullptr)
			fclose(tf);
	}

	if (enc != nullptr) {
		int unknown = 0;
		const char *first = nullptr;
		for (int c = 0; c < CODES; c++) {
			const char *name = enc->fe_glyph[c];
			if (name == nullptr)
				continue;
			od->od_index[c] = FT_HAS_GLYPH_NAMES(face) ? FT_Get_Name_Index(face, name) : 0;
			if (od->od_index[c] == 0) {
				od->od_box[c] = od->od_tfm && TfmHas(od, c);
				if (unknown++ == 0)
					first = name;
			}
		}
		if (unknown > 0)
			ReportError(0, 0,
				"font %s: %d glyph name%s of \"%s\" not in \"%s\" (the first: %s); %s",
				FontDisplayName(f), unknown, unknown == 1 ? "" : "s", encpath, f->fnt_path, first,
				od->od_tfm ? "boxes drawn for them" : "those characters left out");
	} else {
		IndicesFromCharmap(face, od->od_index);
		od->od_unicode = face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE;
	}
	od->od_enc = enc;

	if (InitGlyphTable(f, 0, CODES) != 0) {
		FreeDetails(od);
		errno = ENOMEM;
		return -1;
	}
	f->fnt_details = od;
	f->fnt_filedesign = 0;
	f->fnt_checksum = 0;
	f->fnt_hppp = 0;
	f->fnt_vppp = 0;
	return 0;
}

int16_t outline_getgly(Font *f, int start, int end)
{
	OutlineDetails *od = Details(f);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		// GetGlyph asks again at every use of a character: a glyph measured once is left as it
		// is, or every character drawn in grey (which builds no 1-bit raster) would load its
		// outline again.
		if (g->gly_raster != nullptr || (g->gly_flags & GLY_EXISTS) || c < 0 || c >= CODES)
			continue;
		if (od->od_tfm && !TfmHas(od, c))
			continue; // TeX cannot have set it
		if (od->od_box[c]) {
			g->gly_flags = GLY_EXISTS;
			g->gly_tfmwidth =
				od->od_tfmdata
					.tf_width[od->od_tfmdata.tf_charinfo[c - od->od_tfmdata.tf_bc].ci_width];
			TfmBoxMetrics(f, od, g, c);
			continue;
		}
		FT_UInt gi = od->od_index[c];
		if (gi == 0 || !LoadOutline(od, gi))
			continue;
		FT_BBox box;
		FT_Outline_Get_CBox(&od->od_face->glyph->outline, &box);
		int64_t x0 = FloorDiv64(box.xMin), x1 = CeilDiv64(box.xMax);
		int64_t y0 = FloorDiv64(box.yMin), y1 = CeilDiv64(box.yMax);
		g->gly_flags = GLY_EXISTS;
		if (od->od_face->glyph->outline.n_points == 0 || x1 <= x0 || y1 <= y0 ||
			TooLarge(od, x1 - x0, y1 - y0) || x0 < -OUTLINE_GLYPH_MAX || x0 > OUTLINE_GLYPH_MAX ||
			y1 < -OUTLINE_GLYPH_MAX || y1 > OUTLINE_GLYPH_MAX) {
			g->gly_width = g->gly_height = g->gly_xorigin = g->gly_yorigin = 0; // no ink
		} else {
			g->gly_width = static_cast<int32_t>(x1 - x0);
			g->gly_height = static_cast<int32_t>(y1 - y0);
			g->gly_xorigin = static_cast<int32_t>(-x0);
			g->gly_yorigin = static_cast<int32_t>(y1 - 1); // the row just above the baseline
		}
		if (od->od_tfm) {
			const TfmData &td = od->od_tfmdata;
			g->gly_tfmwidth = td.tf_width[td.tf_charinfo[c - td.tf_bc].ci_width];
		} else {
			// The advance relative to the em, as a fix_word (the em is the font's size),
			// widened as the map line's ExtendFont widens the glyph.
			FT_Fixed adv = 0;
			FT_Get_Advance(od->od_face, gi, FT_LOAD_NO_SCALE, &adv);
			double fw = static_cast<double>(adv) * od->od_extend / od->od_face->units_per_EM;
			g->gly_tfmwidth = RoundInt32(fw * 1048576.0);
		}
	}
	return 0;
}

int16_t outline_rasterise(Font *f, int start, int end)
{
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if ((g->gly_flags & GLY_EXISTS) == 0 || g->gly_raster != nullptr || g->gly_width <= 0 ||
			g->gly_height <= 0)
			continue;
		unsigned char *ras = Render(f, g, c, false);
		if (ras == nullptr)
			return -1;
		g->gly_raster = reinterpret_cast<char *>(ras);
		g->gly_rotation = 0;
	}
	return 0;
}

void outline_release(Font *f)
{
	FreeDetails(Details(f));
	f->fnt_details = nullptr;
}
