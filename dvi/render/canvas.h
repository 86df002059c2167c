// The page canvas of dvirender: ink coverage (and, once something coloured is drawn, the ink's
// colour) for every pixel of one page, and the writers that turn it into a PBM, PGM or PNG
// image.
//
// Drawing positions are in subpixels: pc_scale of them make one pixel each way. Bitmap glyphs
// and rules drawn at pc_scale times the resolution are averaged into the pixels they cover,
// which gives grey edges (anti-aliasing); with pc_scale 1 every position is a pixel and a
// bitmap glyph's ink is drawn as it is.
//
// Ink is kept premultiplied ("over" compositing, later ink on top) and the background is put
// under it only when the image is written, so that a transparent background and a background
// colour set late on the page both come out right.
//
// A bilevel page (whole pixels only) keeps its ink a bit a pixel for as long as all of it is
// black and covers whole pixels, as on most pages of bitmap fonts: glyphs are ORed in by the
// byte and a PBM image is the plane itself. The first grey or coloured ink turns the page into
// coverage bytes (CanvasToBytes), which then go on as on any other page; the images are the
// same either way.
#ifndef DVIRENDER_RENDER_CANVAS_H
#define DVIRENDER_RENDER_CANVAS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/color.h"

struct PageCanvas {
	int32_t pc_width = 0, pc_height = 0; // pixels
	int pc_scale = 1;                    // subpixels per pixel each way, 1 to 16
	bool pc_bilevel = false;             // the ink is in pc_bits, not yet in pc_alpha
	bool pc_colour = false;              // pc_rgb holds the ink's colour
	// Ink coverage, 0 to 255, row by row. A bilevel page keeps it allocated and blank, so that
	// whether a page fits in memory does not depend on what is drawn on it.
	std::vector<uint8_t> pc_alpha;
	std::vector<uint8_t> pc_rgb; // premultiplied ink colour, 3 bytes a pixel
	// Black ink a bit a pixel, pc_rowbytes a row, the leftmost pixel in the most significant
	// bit; the bits past the page's width stay clear. Only read while pc_bilevel.
	std::vector<uint8_t> pc_bits;
	size_t pc_rowbytes = 0;
	// Pixels with ink: [x0, x1) x [y0, y1). Outside it every plane is blank.
	int32_t pc_inkx0 = INT32_MAX, pc_inky0 = INT32_MAX, pc_inkx1 = INT32_MIN, pc_inky1 = INT32_MIN;
};

// Makes pc a blank page of width x height pixels; with bilevel (and scale 1) it starts as a
// bilevel page. Returns 0, or -1 when there is no memory for it (pc is then empty). A bilevel
// page for whose bit plane there is no memory is a page of coverage bytes.
int NewCanvasPage(PageCanvas *pc, int32_t width, int32_t height, int scale, bool bilevel = false);

// Turns a bilevel page into coverage bytes, as the first grey or coloured ink does; nothing
// on another page. Needs no memory.
void CanvasToBytes(PageCanvas *pc);

// Whether any ink was drawn.
inline bool CanvasHasInk(const PageCanvas *pc)
{
	return pc->pc_inkx0 < pc->pc_inkx1;
}

// Fills [x0, x1) x [y0, y1) (subpixels), clipped to the page.
void CanvasFillRect(PageCanvas *pc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, InkColour c);

// Fills the area [x0, x1) x [y0, y1) given in pixels, fractions included: each pixel is covered
// by the part of it that the area holds, as the rule of a typeset page is, exactly.
void CanvasFillArea(PageCanvas *pc, double x0, double y0, double x1, double y1, InkColour c);

// Draws a 1-bit raster (rows top to bottom, rowbytes a row, leftmost pixel in the most
// significant bit, a set bit is ink) of width x height subpixels with its top left corner at
// subpixel (left, top).
void CanvasDrawBits(PageCanvas *pc, int64_t left, int64_t top, const unsigned char *bits,
	int32_t width, int32_t height, size_t rowbytes, InkColour c);

// The same for an 8-bit coverage raster (0 none to 255 full, rowbytes a row).
void CanvasDrawGrey(PageCanvas *pc, int64_t left, int64_t top, const unsigned char *grey,
	int32_t width, int32_t height, size_t rowbytes, InkColour c);

// A raster given in subpixels averaged into pixels once, to be drawn many times: the raster's
// top left subpixel lies phasex, phasey subpixels into pixel (0, 0) of the image.
struct CoverageImage {
	int32_t ci_width = 0, ci_height = 0;
	std::vector<uint8_t> ci_cov; // coverage, 0 to 255, row by row
};

void DownsampleBits(int scale, int phasex, int phasey, const unsigned char *bits, int32_t width,
	int32_t height, size_t rowbytes, CoverageImage *out);
void DownsampleGrey(int scale, int phasex, int phasey, const unsigned char *grey, int32_t width,
	int32_t height, size_t rowbytes, CoverageImage *out);

// Draws a coverage image with its pixel (0, 0) at pixel (x, y) of the page.
void CanvasDrawCoverage(PageCanvas *pc, int64_t x, int64_t y, const CoverageImage *ci, InkColour c);

// Draws an RGB image (3 bytes a pixel, rows of width pixels) with its top left pixel at pixel
// (x, y), as drawn on white paper: white is no ink, a colour's ink is its difference from white
// (so that over white paper the page shows the image's own colours, and what lies under it
// shows through its light parts).
void CanvasDrawImage(
	PageCanvas *pc, int64_t x, int64_t y, int32_t width, int32_t height, const uint8_t *rgb);

// The image as a PNG file in memory: RGBA, the alpha the ink's coverage as CanvasDrawImage
// sees it. Returns 0, or -1 (no libpng, or no memory).
int EncodeImagePng(const uint8_t *rgb, int32_t width, int32_t height, std::string *png);

enum ImageFormat { IMG_PBM, IMG_PGM, IMG_PNG, IMG_SVG };

// Whether this build can write PNG (libpng was found when it was built).
bool CanWritePng();

struct ImageOptions {
	ImageFormat io_format = IMG_PBM;
	InkColour io_background = InkWhite;
	bool io_transparent = false; // PNG only: an alpha channel instead of the background
	bool io_tight = false;       // crop to the ink plus io_margin pixels each way
	int32_t io_margin = 0;
	double io_dpi = 0; // the resolution PNG images record (pHYs); 0: none recorded
};

// The part of the page an image shows: the whole page, or with io_tight the ink's box grown
// by the margin (which may reach past the paper; that part is background). A page without ink
// cropped tight is one background pixel and the margin.
void ImageArea(const PageCanvas *pc, const ImageOptions *opt, int64_t *x0, int64_t *y0, int64_t *x1,
	int64_t *y1);

// Writes the image to fp, which is neither flushed nor closed. Returns 0, or -1 (with errno
// set where the system said why).
int WriteCanvasStream(const PageCanvas *pc, const ImageOptions *opt, FILE *fp);

// Writes the image to a new temporary file beside path and renames it to path once complete,
// so that a failed write leaves any older image of that name untouched. Returns 0, or -1 with
// errno set (and no file left behind).
int WriteCanvasImage(const PageCanvas *pc, const ImageOptions *opt, const std::string &path);

// The same for any writer: write(fp, what) fills the temporary file (0, or -1 with errno).
int WriteImageFile(
	const std::string &path, int (*write)(FILE *fp, const void *what), const void *what);

#endif
