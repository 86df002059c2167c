// EPS figures of DVI pages, drawn through Ghostscript run as a separate program.
//
//     PSfile="fig.eps" llx=0 lly=0 urx=100 ury=50 rwi=1000 [rhi=500] [angle=30]
//                                             (LaTeX's graphicx with its dvips driver)
//     psfile=fig.eps hoffset=-14 voffset=-28 hscale=144 vscale=144 [hsize= vsize= angle=]
//                                             (psfig, groff's PSPIC)
//
// The figure's PostScript points p go to the page at offset + R(angle) S (p - t): with rwi or
// rhi (tenths of a point, the figure's width and height), t is the box's lower left corner
// (llx, lly) and S makes the box that wide and high (one of them given: the same scale both
// ways); without, t is 0 and S is hscale and vscale percent. offset is (hoffset, voffset) in
// points, the rotation is angle degrees counter-clockwise, and the result is points of the
// page, up and to the right from the special's place, magnified as the page is. The box
// drawn is the one the keys give (llx lly urx ury), else the file's %%BoundingBox, else
// hsize by vsize.
//
// One Ghostscript process (gs, or $DVIRENDER_GS) serves a whole run: started at the first
// figure with -dSAFER, its memory limited, each figure sent to it on a pipe (the file's bytes
// read here, so that gs opens no file) and its drawing read back as a PPM image of the
// figure's box at the page's resolution (clipped to the page). A figure that takes longer than
// its time has its gs killed (the next figure starts another); one whose image is not the
// size asked for is refused and its gs ended too.
#ifndef DVIRENDER_RENDER_FIGURE_H
#define DVIRENDER_RENDER_FIGURE_H

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct RenderPage;

// A figure special's numbers, as given (has_ says which were).
struct FigureSpecial {
	std::string fs_file;
	double fs_llx = 0, fs_lly = 0, fs_urx = 0, fs_ury = 0; // the box, PostScript points
	bool fs_hasbox = false;                                // all four given
	double fs_rwi = 0, fs_rhi = 0;                         // tenths of a point; 0: not given
	double fs_hoffset = 0, fs_voffset = 0;                 // points
	double fs_hscale = 100, fs_vscale = 100;               // percent
	double fs_hsize = 0, fs_vsize = 0;                     // points; 0: not given
	double fs_angle = 0;                                   // degrees counter-clockwise
};

// Whether the text (white space before it skipped) is a figure special: its first word
// begins with PSfile= or psfile=.
bool IsFigureSpecial(const char *text);

// Reads a figure special. Returns 0, or -1 with a short reason in *why when the file name or a
// number is missing, not a number, or beyond what a page can hold (past 10^7 in size, a
// negative size, a scale of 0). Unknown keys are ignored (clip, for one).
int ParseFigureSpecial(const char *text, FigureSpecial *fs, std::string *why);

// Where a figure lands: the PostScript transform and the box in image pixels of the unturned
// page (clipped to it; empty when the figure lies off the page).
struct FigurePlace {
	double fp_matrix[6];                // figure points to image pixels, y down: x' = a x + c y + e
	int64_t fp_x0, fp_y0, fp_x1, fp_y1; // the box drawn, image pixels
	double fp_bx0, fp_by0, fp_bx1, fp_by1; // the figure's box in its own points
};

// The place of figure fs whose file's %%BoundingBox is box (null: none) at (h, v) image
// pixels of a page width x height pixels at pixels_per_point. Returns 0, or -1 with *why when
// no box is known or the numbers make no finite box.
int PlaceFigure(const FigureSpecial *fs, const double *box, double h, double v, int32_t width,
	int32_t height, double pixels_per_point, FigurePlace *fp, std::string *why);

// The %%BoundingBox of EPS text (four numbers; (atend) looked for at the end), false when it
// has none. The data may be a DOS EPS binary file: EpsPostScript gives its PostScript part
// (the data itself for any other file).
bool EpsBoundingBox(const std::string &data, double box[4]);
std::string EpsPostScript(const std::string &data);

// The Ghostscript process of a run.
struct FigureRenderer {
	pid_t fr_pid = -1;
	int fr_in = -1, fr_out = -1, fr_err = -1; // its standard input, output and error
	bool fr_missing = false;                  // gs could not be started: no more tries
	int fr_count = 0;                         // figures sent, for the markers
	double fr_seconds = 20;                   // time for one figure
	int64_t fr_memory = 0;                    // address space limit, bytes (0: 2 GiB)
	std::string fr_program = "gs";
};

// Draws the PostScript ps placed at fp through gs at dpi image pixels per inch with
// anti-aliasing (grey) or without. On success fills *rgb with the drawing of the box
// (fp_x1 - fp_x0 by fp_y1 - fp_y0 pixels, 3 bytes each, white where nothing was drawn) and
// returns 0; else -1 with a short reason in *why (gs missing, failed on the figure, timed
// out, drew something else).
int RenderFigure(FigureRenderer *fr, const std::string &ps, const FigurePlace *fp, double dpi,
	bool grey, std::vector<uint8_t> *rgb, std::string *why);

// Ends the process (closing its input, then waiting a moment, then killing it).
void StopFigureRenderer(FigureRenderer *fr);

// Where figure files are looked for, and what to do with one that cannot be drawn.
struct FigureSetup {
	std::vector<std::string> fu_dirs; // ".", then the -I directories
	bool fu_outline = false;          // outline the box of a figure not drawn
	bool fu_grey = true;              // anti-aliased drawing
	double fu_dpi = 300;              // image pixels per inch
	int64_t fu_filemax = 64 << 20;    // largest figure file read
	FigureRenderer fu_gs;             // the run's one Ghostscript, for pages on every thread
	std::mutex fu_lock;               // held while fu_gs draws a figure
};

// The path of figure file name: as it is when absolute, else the first that can be read of
// the name in the directory beside (the DVI file's; none when empty) and in fu_dirs; empty
// when none.
std::string FindFigureFile(
	const FigureSetup *fu, const std::string &beside, const std::string &name);

// Draws the figure special text at (h, v) (interpreter pixels, fractions included) on the page,
// its file looked for beside (the DVI file's directory) first; figure points are the page's
// magnified points (from the page's settings: rs_tpicunit is the magnified milli-inch).
// Pages on several threads may draw figures at once: they take turns at fu_gs. Returns 0, or -1
// with *why the reason it was not drawn (its box then outlined, with fu_outline); *name is
// the figure's file name as the special gives it, for the warning.
int DrawFigure(RenderPage *rp, FigureSetup *fu, const char *text, double h, double v,
	const std::string &beside, std::string *name, std::string *why);

#endif
