// Colour specials as TeX's color package writes them for dvips-style drivers:
//
//     color push rgb 1 0 0     color push gray 0.5     color push cmyk 0 1 1 0
//     color push Red           color pop               color rgb 0 0 1   (set, stack dropped)
//     background rgb 1 1 0     (the page's background)
//
// The stack lives across pages, as the drivers that the package writes for keep it: a colour
// pushed on one page and popped on the next colours the text in between.
#ifndef DVIRENDER_RENDER_COLOR_H
#define DVIRENDER_RENDER_COLOR_H

#include <cstdint>
#include <string>
#include <vector>

struct InkColour {
	uint8_t ic_r, ic_g, ic_b;
};

inline bool operator==(const InkColour &a, const InkColour &b)
{
	return a.ic_r == b.ic_r && a.ic_g == b.ic_g && a.ic_b == b.ic_b;
}

constexpr InkColour InkBlack = {0, 0, 0};
constexpr InkColour InkWhite = {255, 255, 255};

// A colour in one of the forms "rgb R G B", "gray G", "cmyk C M Y K", "hsb H S B" (components
// 0 to 1), a named colour of the color package's dvips names (Red, ForestGreen, ...), or
// "#RRGGBB". Returns 0, or -1 when the text is none of these (out is then unchanged).
int ParseColour(const char *text, InkColour *out);

struct ColourStack {
	std::vector<InkColour> cs_saved; // colours to go back to, innermost last
	InkColour cs_current = InkBlack;
	size_t cs_limit = 10000; // deepest stack kept: a file cannot make it grow unbounded
};

// Applies the text of a color special after its keyword ("push SPEC", "pop", "SPEC").
// Returns 0, or -1 with a short reason in *why (the state then stays as it was, except that a
// pop of an empty stack goes back to black).
int ColourSpecial(ColourStack *st, const char *text, std::string *why);

#endif
