// Colour specials: the colour forms of the color package and its stack.
#include "render/color.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The named colours of the color package's dvipsnam.def, in CMYK as it defines them.
struct NamedColour {
	const char *nc_name;
	double nc_c, nc_m, nc_y, nc_k;
};

const NamedColour Named[] = {
	// sorted by name, byte order, for the binary search
	{"Apricot", 0, 0.32, 0.52, 0},
	{"Aquamarine", 0.82, 0, 0.30, 0},
	{"Bittersweet", 0, 0.75, 1, 0.24},
	{"Black", 0, 0, 0, 1},
	{"Blue", 1, 1, 0, 0},
	{"BlueGreen", 0.85, 0, 0.33, 0},
	{"BlueViolet", 0.86, 0.91, 0, 0.04},
	{"BrickRed", 0, 0.89, 0.94, 0.28},
	{"Brown", 0, 0.81, 1, 0.60},
	{"BurntOrange", 0, 0.51, 1, 0},
	{"CadetBlue", 0.62, 0.57, 0.23, 0},
	{"CarnationPink", 0, 0.63, 0, 0},
	{"Cerulean", 0.94, 0.11, 0, 0},
	{"CornflowerBlue", 0.65, 0.13, 0, 0},
	{"Cyan", 1, 0, 0, 0},
	{"Dandelion", 0, 0.29, 0.84, 0},
	{"DarkOrchid", 0.40, 0.80, 0.20, 0},
	{"Emerald", 1, 0, 0.50, 0},
	{"ForestGreen", 0.91, 0, 0.88, 0.12},
	{"Fuchsia", 0.47, 0.91, 0, 0.08},
	{"Goldenrod", 0, 0.10, 0.84, 0},
	{"Gray", 0, 0, 0, 0.50},
	{"Green", 1, 0, 1, 0},
	{"GreenYellow", 0.15, 0, 0.69, 0},
	{"JungleGreen", 0.99, 0, 0.52, 0},
	{"Lavender", 0, 0.48, 0, 0},
	{"LimeGreen", 0.50, 0, 1, 0},
	{"Magenta", 0, 1, 0, 0},
	{"Mahogany", 0, 0.85, 0.87, 0.35},
	{"Maroon", 0, 0.87, 0.68, 0.32},
	{"Melon", 0, 0.46, 0.50, 0},
	{"MidnightBlue", 0.98, 0.13, 0, 0.43},
	{"Mulberry", 0.34, 0.90, 0, 0.02},
	{"NavyBlue", 0.94, 0.54, 0, 0},
	{"OliveGreen", 0.64, 0, 0.95, 0.40},
	{"Orange", 0, 0.61, 0.87, 0},
	{"OrangeRed", 0, 1, 0.50, 0},
	{"Orchid", 0.32, 0.64, 0, 0},
	{"Peach", 0, 0.50, 0.70, 0},
	{"Periwinkle", 0.57, 0.55, 0, 0},
	{"PineGreen", 0.92, 0, 0.59, 0.25},
	{"Plum", 0.50, 1, 0, 0},
	{"ProcessBlue", 0.96, 0, 0, 0},
	{"Purple", 0.45, 0.86, 0, 0},
	{"RawSienna", 0, 0.72, 1, 0.45},
	{"Red", 0, 1, 1, 0},
	{"RedOrange", 0, 0.77, 0.87, 0},
	{"RedViolet", 0.07, 0.90, 0, 0.34},
	{"Rhodamine", 0, 0.82, 0, 0},
	{"RoyalBlue", 1, 0.50, 0, 0},
	{"RoyalPurple", 0.75, 0.90, 0, 0},
	{"RubineRed", 0, 1, 0.13, 0},
	{"Salmon", 0, 0.53, 0.38, 0},
	{"SeaGreen", 0.69, 0, 0.50, 0},
	{"Sepia", 0, 0.83, 1, 0.70},
	{"SkyBlue", 0.62, 0, 0.12, 0},
	{"SpringGreen", 0.26, 0, 0.76, 0},
	{"Tan", 0.14, 0.42, 0.56, 0},
	{"TealBlue", 0.86, 0, 0.34, 0.02},
	{"Thistle", 0.12, 0.59, 0, 0},
	{"Turquoise", 0.85, 0, 0.20, 0},
	{"Violet", 0.79, 0.88, 0, 0},
	{"VioletRed", 0, 0.81, 0, 0},
	{"White", 0, 0, 0, 0},
	{"WildStrawberry", 0, 0.96, 0.39, 0},
	{"Yellow", 0, 0, 1, 0},
	{"YellowGreen", 0.44, 0, 0.74, 0},
	{"YellowOrange", 0, 0.42, 1, 0},
};

// Clamps before scaling, so an out-of-range component saturates instead of wrapping in the byte.
// lround takes halves away from zero: 0.5 gives 127.5 and so 128.
uint8_t Level(double v)
{
	v = std::clamp(v, 0.0, 1.0);
	return static_cast<uint8_t>(std::lround(v * 255));
}

// The conversion of the color package's own xcolor (and of the SVG converters): each of red,
// green and blue is what its opposite ink and the black let through, (1 - c)(1 - k).
InkColour FromCmyk(double c, double m, double y, double k)
{
	// The inks must be clamped before they are multiplied: with c and k both 2, (1 - c)(1 - k)
	// would be 1, full red, where the clamped values give 0.
	c = std::clamp(c, 0.0, 1.0);
	m = std::clamp(m, 0.0, 1.0);
	y = std::clamp(y, 0.0, 1.0);
	k = std::clamp(k, 0.0, 1.0);
	return {Level((1 - c) * (1 - k)), Level((1 - m) * (1 - k)), Level((1 - y) * (1 - k))};
}

// The hue circle is cut into six sectors; i is the sector and f the position within it. The arrays
// hold, for each sector, which of b, p, q and t each channel takes. Hue 0.5 with s and b at 1
// gives i = 3 and f = 0, so p = 0 and q = 1, and the result is 0, 255, 255.
InkColour FromHsb(double h, double s, double b)
{
	h = std::clamp(h, 0.0, 1.0) * 6;
	s = std::clamp(s, 0.0, 1.0);
	b = std::clamp(b, 0.0, 1.0);
	// Hue 1 gives h = 6, one past the arrays, so it is held in sector 5 with f = 1. There q equals
	// p, which is the same red as hue 0.
	int i = std::min(static_cast<int>(h), 5);
	double f = h - i, p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
	double r[6] = {b, q, p, p, t, b}, g[6] = {t, b, b, q, p, p}, bl[6] = {p, p, t, b, b, q};
	return {Level(r[i]), Level(g[i]), Level(bl[i])};
}

// Reads up to n numbers separated by white space; true when exactly n come and nothing else.
bool Numbers(const char *text, int n, double *v)
{
	const char *p = text;
	for (int i = 0; i < n; i++) {
		char *e;
		// strtod reports a range error only through errno and never clears it, so an old value
		// would make a good number fail.
		errno = 0;
		v[i] = std::strtod(p, &e);
		if (e == p || errno != 0 || !std::isfinite(v[i]))
			return false;
		p = e;
	}
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
		p++;
	return *p == '\0';
}

const char *SkipWhite(const char *p)
{
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')
		p++;
	return p;
}

// The length of the first word of p and whether it equals word.
bool WordIs(const char *p, const char *word, const char **rest)
{
	// The word must end where the match ends, so "rgbx" is not "rgb". On success rest points just
	// past the word, at white space or the end of the text; on failure it is not set.
	size_t n = std::strlen(word);
	if (std::strncmp(p, word, n) != 0)
		return false;
	if (p[n] != '\0' && std::strchr(" \t\n\r\f", p[n]) == nullptr)
		return false;
	*rest = p + n;
	return true;
}

} // namespace

// Tries the colour models first, then takes the text as a single word, either # and six hex digits
// or a name from the table. Returns 0, or -1 with *out left as it was.
int ParseColour(const char *text, InkColour *out)
{
	const char *p = SkipWhite(text), *rest;
	double v[4];
	if (WordIs(p, "rgb", &rest)) {
		if (!Numbers(rest, 3, v))
			return -1;
		*out = {Level(v[0]), Level(v[1]), Level(v[2])};
		return 0;
	}
	if (WordIs(p, "gray", &rest) || WordIs(p, "grey", &rest)) {
		if (!Numbers(rest, 1, v))
			return -1;
		*out = {Level(v[0]), Level(v[0]), Level(v[0])};
		return 0;
	}
	if (WordIs(p, "cmyk", &rest)) {
		if (!Numbers(rest, 4, v))
			return -1;
		*out = FromCmyk(v[0], v[1], v[2], v[3]);
		return 0;
	}
	if (WordIs(p, "hsb", &rest)) {
		if (!Numbers(rest, 3, v))
			return -1;
		*out = FromHsb(v[0], v[1], v[2]);
		return 0;
	}
	size_t len = std::strcspn(p, " \t\n\r\f");
	// Empty text and anything after the single word are both refused.
	if (*SkipWhite(p + len) != '\0' || len == 0)
		return -1;
	if (p[0] == '#') {
		// The digits are checked here because strtoul would also take a sign or a 0x prefix. For
		// "#ff8000" x is 0xff8000, and the shifts and byte casts below give 255, 128 and 0.
		if (len != 7 || std::strspn(p + 1, "0123456789abcdefABCDEF") < 6)
			return -1;
		unsigned long x = std::strtoul(std::string(p + 1, 6).c_str(), nullptr, 16);
		*out = {
			static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
		return 0;
	}
	std::string name(p, len);
	const NamedColour *end = Named + sizeof Named / sizeof Named[0];
	// The search compares with strcmp, so case counts: "red" is not found. It yields the first
	// entry not less than the name, which may be a different one, hence the equality test after
	// it.
	const NamedColour *it =
		std::lower_bound(Named, end, name, [](const NamedColour &c, const std::string &n) {
			return std::strcmp(c.nc_name, n.c_str()) < 0;
		});
	if (it == end || name != it->nc_name)
		return -1;
	*out = FromCmyk(it->nc_c, it->nc_m, it->nc_y, it->nc_k);
	return 0;
}

// Handles "pop", "push" with a colour, and a colour alone. Returns 0, or -1 with the reason in
// *why, which is otherwise left alone.
int ColourSpecial(ColourStack *st, const char *text, std::string *why)
{
	const char *p = SkipWhite(text), *rest;
	if (WordIs(p, "pop", &rest)) {
		if (*SkipWhite(rest) != '\0') {
			*why = "words after pop";
			return -1;
		}
		if (st->cs_saved.empty()) {
			// A pop with nothing saved still changes the state: the current colour goes back to
			// black.
			st->cs_current = InkBlack;
			*why = "pop without a push";
			return -1;
		}
		st->cs_current = st->cs_saved.back();
		st->cs_saved.pop_back();
		return 0;
	}
	bool push = WordIs(p, "push", &rest);
	InkColour c;
	// The colour is parsed before the stack is touched, so a bad one leaves both the current
	// colour and the saved ones as they were. A bare "push" ends here too.
	if (ParseColour(push ? rest : p, &c) != 0) {
		*why = "not a colour";
		return -1;
	}
	if (push) {
		if (st->cs_saved.size() >= st->cs_limit) {
			*why = "colour stack too deep";
			return -1;
		}
		st->cs_saved.push_back(st->cs_current);
	} else {
		// A colour set without push drops all saved colours. After "push Red" and then "Blue", a
		// pop finds nothing saved and fails.
		st->cs_saved.clear();
	}
	st->cs_current = c;
	return 0;
}
