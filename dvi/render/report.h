// What dvirender says and what it names: message text made safe for a terminal, the names of
// the images, and the tally of special keywords it does not know.
#ifndef DVIRENDER_RENDER_REPORT_H
#define DVIRENDER_RENDER_REPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The text with every byte that a terminal would act on instead of showing (C0 controls such
// as ESC and BEL, DEL, C1 controls, bytes that are not UTF-8) written as \xHH. Text, UTF-8
// letters and the backslash itself are left as they are; with lines set, so are newlines and
// tabs (for messages that are laid out in lines of their own).
std::string Printable(const char *text, bool lines = false);

// The text cut to at most about limit bytes (at a character's first byte) with "..." after
// it, for messages that quote what a file holds: a special may be 64 KB of one word.
std::string Shortened(const std::string &text, size_t limit = 60);

// What an image's name may be made of (dvirender -n): the page's position in its file (%p,
// zero-padded to the width of the file's last position, at least three digits, so that names
// sort), its \count0 (%c), the input file's name without its directory and ".dvi" (%f), and
// "%%" for a percent sign.
struct ImageNameFacts {
	int64_t in_position = 1;
	int64_t in_last = 1;
	int32_t in_count0 = 0;
	std::string in_stem;
};

// Whether a template is usable: only the fields above after a '%', and a file name (not empty,
// not ending in '/'). *why says what is wrong.
bool CheckNameTemplate(const std::string &tmpl, std::string *why);

// The template with its fields filled in.
std::string ExpandImageName(const std::string &tmpl, const ImageNameFacts &facts);

// "page-NNN.EXT": the template "page-%p.EXT".
std::string ImageName(int64_t position, int64_t last, const char *ext);

// Keywords of specials this program does not know, with how often each came.
struct KeywordTally {
	std::map<std::string, int64_t> kt_count;
	size_t kt_limit = 1000; // distinct keywords kept; more are counted together
	int64_t kt_others = 0;
};

// Counts one use; true on the first use of the keyword (the time to warn about it).
bool NoteKeyword(KeywordTally *t, const std::string &keyword);

// One line per keyword used more than once ("`KEYWORD' ignored N times in all"), in byte
// order, and one for those past the limit ("N more with other keywords ignored").
std::vector<std::string> TallyLines(const KeywordTally *t);

// What formula tools read about an image: its size and where the page's baseline (the DVI
// origin's row) lies in it, in image pixels. height is the rows above the baseline, depth those
// below (negative when the image lies wholly above it), so that height + depth is the image's
// rows; width its columns.
struct FormulaMetrics {
	int64_t im_width, im_height, im_depth;
	double im_dpi; // the image's resolution, for the sizes in points
};

// The metrics of an image of the area [x0, x1) x [y0, y1) of a page whose baseline is row
// baseline (image pixels, the page's own coordinates).
FormulaMetrics MeasureImage(
	int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t baseline, double dpi);

// "[N depth=D height=H width=W]" for page position N, with the depth (depth) and the height and
// width (height) asked for: what formula tools look for in a renderer's output.
std::string MetricsWords(int64_t position, const FormulaMetrics *m, bool depth, bool height);

// One line of JSON: {"image": NAME, "page": N, "width": W, "height": H, "depth": D,
// "width_pt": ..., "height_pt": ..., "depth_pt": ...}; points are TeX's (72.27 an inch).
std::string MetricsJson(const std::string &image, int64_t position, const FormulaMetrics *m);

#endif
