// The tpic drawing specials that groff's \D escapes and pic write, drawn on the page canvas:
//
//     pn N          pen diameter, milli-inches
//     pa X Y        add a point to the path (milli-inches from the current position, y down)
//     fp / ip       draw the path as lines / fill it without an outline
//     da F / dt F   draw it dashed (dashes F inches long) / dotted (dots F inches apart)
//     sp [F]        draw it as a spline (F > 0 dashed, F < 0 dotted)
//     ar X Y RX RY S E / ia ...   an arc (a circle or ellipse from 0 to 2 pi) / filled only
//     sh [G] / wh / bk / tx       fill the next figure with grey G (0 white to 1 black; 0.5
//                                 when omitted), white, black, or the default grey
//
// A fill is made only for the figure right after a shading command. Positions are subpixels of
// the page before any turn; the caller's transform takes them to the canvas.
#ifndef DVIRENDER_RENDER_TPIC_H
#define DVIRENDER_RENDER_TPIC_H

#include <cstdint>
#include <string>
#include <vector>

#include "render/canvas.h"
#include "render/color.h"

struct TpicPoint {
	double tp_x, tp_y;
};

struct TpicState {
	std::vector<TpicPoint> ts_path; // unturned subpixels
	double ts_pen = 1;              // milli-inches
	double ts_shade = -1;           // grey of the next fill, 0 to 1; -1 for no fill
	size_t ts_maxpoints = 100000;   // a longer path is cut: hostile input cannot grow it
};

// Where figures go on a page drawn as vectors (SVG) instead of on the canvas: a fill is its
// polygon (even-odd rule), an outline its centre lines (the whole line, its dashes, or its
// dots as lines of one point) with the pen's width, drawn with round ends and joints. Points
// are in the coordinates the context's transform gives.
struct TpicSink {
	void (*tk_fill)(void *user, const std::vector<TpicPoint> &polygon, InkColour c);
	void (*tk_stroke)(
		void *user, const std::vector<std::vector<TpicPoint>> &lines, double width, InkColour c);
	void *tk_user;
};

struct TpicContext {
	double tc_unit;      // subpixels per milli-inch
	double tc_h, tc_v;   // the current position, unturned subpixels
	InkColour tc_colour; // the current colour
	// Unturned subpixels to canvas subpixels.
	TpicPoint (*tc_transform)(void *user, TpicPoint p);
	void *tc_user;
	const TpicSink *tc_sink = nullptr; // null: figures are drawn on the canvas
};

// Whether keyword is one of the tpic specials.
bool IsTpicKeyword(const char *keyword);

// Applies one tpic special: keyword and the text of its arguments. Returns 0, or -1 with a
// short reason in *why when the arguments cannot be used (nothing is drawn then) or when the
// figure would take more work than a few fills of its box (it is drawn in part then: a bound
// on what a hostile file can make one special cost). May throw std::bad_alloc.
int TpicSpecial(TpicState *ts, const char *keyword, const char *args, const TpicContext *ctx,
	PageCanvas *pc, std::string *why);

#endif
