// One page of dvirender being drawn: the canvas, the turn, and what the specials of the file
// have set (colour, background, the tpic path). The page interpreter's hooks call in here with
// positions in the interpreter's pixels, which are subpixels of the image: the interpreter runs
// at rs_scale times the image's resolution.
#ifndef DVIRENDER_RENDER_PAGE_H
#define DVIRENDER_RENDER_PAGE_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/canvas.h"
#include "render/color.h"
#include "render/svg.h"
#include "render/tpic.h"

struct Font;
struct Glyph;

struct RenderSettings {
	int rs_turns = 0;         // quarter turns counter-clockwise, 0 to 3
	int rs_scale = 1;         // subpixels per image pixel each way
	bool rs_grey = true;      // draw grey rasters where the font has them
	bool rs_bilevel = false;  // pages start bilevel (rs_scale 1): see render/canvas.h
	double rs_tpicunit = 0.3; // subpixels per milli-inch (resolution and magnification)
};

struct RenderPage {
	const RenderSettings *rp_settings = nullptr;
	PageCanvas rp_canvas;
	int32_t rp_width = 0, rp_height = 0; // the page before the turn, image pixels
	ColourStack rp_colour;               // lives across pages, as the file's stack does
	InkColour rp_background = InkWhite;  // lives across pages too
	TpicState rp_tpic;
	// A page drawn as SVG: everything goes there, and the canvas stays empty.
	SvgPage *rp_svg = nullptr;
	bool rp_touched = false; // something was drawn (or tried to be) on this page
	// Glyph rasters averaged into pixels, by raster and subpixel phase: a glyph is averaged once
	// for each phase it comes at, not at every use. Rasters stay where they are until the fonts
	// are freed, at the end.
	std::unordered_map<uint64_t, CoverageImage> rp_glyphcache;
	size_t rp_cachebytes = 0;
};

// Starts a blank page of width x height image pixels (before the turn). Returns 0, or -1 when
// there is no memory for it. A page drawn as SVG (rp_svg) starts its SVG page and allocates
// no canvas.
int StartRenderPage(RenderPage *rp, int32_t width, int32_t height);

// A glyph with its reference point at (hh, vv), a rule standing on (hh, vv) (the area
// [hh, hh + width) x [vv - height, vv)): interpreter pixels of the unturned page.
// code is the character's code in f (for the outline of an SVG page's glyph).
void DrawRenderGlyph(RenderPage *rp, Font *f, Glyph *g, int32_t hh, int32_t vv, int32_t code = -1);
void DrawRenderRule(RenderPage *rp, int32_t hh, int32_t vv, int32_t width, int32_t height);

// A rule at its exact place and size, in interpreter pixels with fractions (h, v its reference
// point): for pictures drawn in subpixels, where rounding the sides up would thicken every
// thin rule by a fraction of a pixel.
void DrawRenderRuleExact(RenderPage *rp, double h, double v, double width, double height);

// An RGB image (3 bytes a pixel, as CanvasDrawImage takes it) of width x height image pixels
// with its top left pixel at pixel (x, y) of the unturned page.
void DrawRenderImage(
	RenderPage *rp, int64_t x, int64_t y, int32_t width, int32_t height, const uint8_t *rgb);

// The outline of the box [x0, x1) x [y0, y1) of image pixels of the unturned page, a pixel
// wide, in the current colour (where a figure could not be drawn).
void DrawRenderFrame(RenderPage *rp, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

enum SpecialOutcome {
	SP_DONE,    // drawn or applied
	SP_IGNORED, // a special this program knows and does not draw
	SP_UNKNOWN, // *keyword is not a keyword this program knows
	SP_BAD,     // *keyword's arguments cannot be used; *detail says why
	SP_PAPER,   // a papersize special: *detail is its value, for the caller to apply
	SP_FIGURE,  // a figure special (PSfile=, psfile=), for the caller to draw
};

// Applies the text of one special found at (hh, vv). The keyword is the first word (ended by
// white space or '='); specials addressed to other programs by a prefix (ps:, pdf:, html:, ...)
// are ignored.
SpecialOutcome RenderSpecial(RenderPage *rp, const char *text, int32_t hh, int32_t vv,
	std::string *keyword, std::string *detail);

#endif
