// dvirender's SVG pages: a page recorded as vector drawing instead of pixels, written as one SVG
// file. Glyphs of outline fonts are paths of their outlines, glyphs of bitmap fonts their
// pixels as a path of rectangles (runs of a row, runs alike in the rows below joined into one
// rectangle); each glyph is defined once in the file's <defs> and placed with <use>. Rules are
// rectangles, tpic figures paths (fills, and outlines with the pen's width), figures from
// PostScript files embedded PNG images. Colours are fills of groups of consecutive items.
//
// Coordinates are the interpreter's pixels (subpixels of the image: sv_scale to an image
// pixel) of the page before any turn; the turn is a transform of the whole drawing, and the
// file's size is given in points (the image's pixels at the resolution), so that an SVG
// renderer drawing it at that resolution gives the image's pixels: the same size as the PNG
// of the page, the same place for everything on it.
#ifndef DVIRENDER_RENDER_SVG_H
#define DVIRENDER_RENDER_SVG_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/color.h"
#include "render/tpic.h"

struct Font;
struct Glyph;

// One glyph's definition, made at its first use and kept for the run.
struct SvgGlyphDef {
	std::string sg_path; // the path's d attribute; empty: nothing to draw
	bool sg_scaled;      // its numbers are in sv_unit ths of a subpixel (outline paths)
	double sg_x0, sg_y0, sg_x1, sg_y1; // its box from the reference point, subpixels
};

// The glyphs of the fonts as paths, by font and code, for every page of the run.
struct SvgGlyphs {
	std::map<std::pair<const Font *, int32_t>, size_t> sgl_index; // into sgl_defs
	std::vector<SvgGlyphDef> sgl_defs;
};

struct SvgPage {
	SvgGlyphs *sv_glyphs = nullptr;
	int sv_scale = 1;     // subpixels per image pixel
	int sv_unit = 1;      // outline paths are in 1/sv_unit subpixels (sv_unit * sv_scale >= 8)
	int sv_turns = 0;     // quarter turns counter-clockwise
	double sv_dpi = 300;  // image pixels per inch, for the size in points
	int32_t sv_width = 0; // the page before the turn, image pixels
	int32_t sv_height = 0;
	std::string sv_body;           // the drawing, in order
	std::vector<size_t> sv_used;   // glyph definitions used on this page, first use first
	std::vector<size_t> sv_local;  // by definition: its place in sv_used plus 1, 0 if unused
	InkColour sv_group = InkBlack; // fill of the group sv_body is in (black: none)
	// The ink's box, unturned subpixels; empty while x0 > x1.
	double sv_x0 = 1e300, sv_y0 = 1e300, sv_x1 = -1e300, sv_y1 = -1e300;
	size_t sv_limit = 256u << 20; // largest drawing kept; more is left out (sv_full)
	bool sv_full = false;
};

// Starts a blank page of width x height image pixels (before the turn).
void StartSvgPage(SvgPage *sp, int32_t width, int32_t height);

// A glyph with its reference point at (hh, vv); code is the character's code in font f. The
// font may be shared by threads (its outline is read under LockFont, its bits through
// GetRasterShared); the page and its SvgGlyphs are the caller's own.
void SvgDrawGlyph(
	SvgPage *sp, Font *f, Glyph *g, int32_t code, int32_t hh, int32_t vv, InkColour c);

// A filled rectangle [x0, x1) x [y0, y1).
void SvgDrawRect(SvgPage *sp, double x0, double y0, double x1, double y1, InkColour c);

// An image (PNG bytes) filling [x0, x1) x [y0, y1).
void SvgDrawImage(SvgPage *sp, double x0, double y0, double x1, double y1, const std::string &png);

// The tpic sink that draws figures on the page (the context's transform must leave points
// unturned).
TpicSink SvgTpicSink(SvgPage *sp);

// The part of the page the image shows, in image pixels of the turned page: as ImageArea for
// a canvas, the ink's box rounded out to whole pixels when opt asks for a tight image.
void SvgImageArea(
	const SvgPage *sp, const ImageOptions *opt, int64_t *x0, int64_t *y0, int64_t *x1, int64_t *y1);

// Writes the page as an SVG file to fp over background bg (none with opt->io_transparent, or
// when white). Returns 0, or -1 with errno set.
int WriteSvgStream(const SvgPage *sp, const ImageOptions *opt, InkColour bg, FILE *fp);

// The same through a temporary file renamed to path (WriteImageFile).
int WriteSvgImage(
	const SvgPage *sp, const ImageOptions *opt, InkColour bg, const std::string &path);

#endif
