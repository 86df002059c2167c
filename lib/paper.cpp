// Paper sizes by name and by dimensions. See dvisupport/paper.h.
#include "dvisupport/paper.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr double MM = 72.27 / 25.4, IN = 72.27;

// TeX's units in TeX points (as layout.h reads them).
struct Unit {
	const char *u_name;
	double u_pt;
};
const Unit Units[] = {
	{"pt", 1.0},
	{"bp", 72.27 / 72.0},
	{"mm", MM},
	{"cm", 10 * MM},
	{"in", IN},
	{"pc", 12.0},
	{"dd", 1238.0 / 1157.0},
	{"cc", 12.0 * 1238.0 / 1157.0},
	{"sp", 1.0 / 65536.0},
};

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

const char *SkipBlanks(const char *p)
{
	while (IsBlank(*p))
		p++;
	return p;
}

} // namespace

const PaperSize PaperSizes[] = {
	{"a0", 841 * MM, 1189 * MM},
	{"a1", 594 * MM, 841 * MM},
	{"a2", 420 * MM, 594 * MM},
	{"a3", 297 * MM, 420 * MM},
	{"a4", 210 * MM, 297 * MM},
	{"a5", 148 * MM, 210 * MM},
	{"a6", 105 * MM, 148 * MM},
	{"b4", 250 * MM, 353 * MM},
	{"b5", 176 * MM, 250 * MM},
	{"b6", 125 * MM, 176 * MM},
	{"letter", 8.5 * IN, 11 * IN},
	{"legal", 8.5 * IN, 14 * IN},
	{"ledger", 17 * IN, 11 * IN},
	{"tabloid", 11 * IN, 17 * IN},
	{"executive", 7.25 * IN, 10.5 * IN},
	{nullptr, 0, 0},
};

const PaperSize *LookupPaper(const char *name)
{
	for (const PaperSize *p = PaperSizes; p->ps_name != nullptr; p++)
		if (strcasecmp(p->ps_name, name) == 0)
			return p;
	return nullptr;
}

int ReadPaperLength(const char *text, const char **end, double *points)
{
	const char *p = SkipBlanks(text);
	double sign = 1;
	if (*p == '+' || *p == '-')
		sign = *p++ == '-' ? -1 : 1;
	// Digits by hand, not strtod: no locale's decimal point, no hex, no "inf", no exponent.
	double v = 0, scale = 1;
	int digits = 0;
	for (; *p >= '0' && *p <= '9'; p++, digits++)
		v = v * 10 + (*p - '0');
	if (*p == '.')
		for (p++; *p >= '0' && *p <= '9'; p++, digits++)
			v += (*p - '0') * (scale /= 10);
	if (digits == 0)
		return -1;
	p = SkipBlanks(p);
	if (std::strncmp(p, "true", 4) == 0) // TeX's true units: the same size, unmagnified
		p += 4;
	for (const Unit &u : Units) {
		if (std::strncmp(p, u.u_name, 2) == 0) {
			double pt = sign * v * u.u_pt;
			if (!std::isfinite(pt))
				return -1;
			*points = pt;
			*end = p + 2;
			return 0;
		}
	}
	return -1;
}

int ReadPaperSize(const char *text, double *width, double *height)
{
	if (const PaperSize *named = LookupPaper(text); named != nullptr) {
		*width = named->ps_width;
		*height = named->ps_height;
		return 0;
	}
	const char *p;
	double w, h;
	if (ReadPaperLength(text, &p, &w) != 0)
		return -1;
	p = SkipBlanks(p);
	if (*p != ',' && *p != 'x')
		return -1;
	if (ReadPaperLength(p + 1, &p, &h) != 0 || *SkipBlanks(p) != '\0' || !(w > 0) || !(h > 0))
		return -1;
	*width = w;
	*height = h;
	return 0;
}

const char *PaperNameList()
{
	// Made once from the table (a function's static is initialised once, also between threads).
	static const std::string names = [] {
		std::string s;
		for (const PaperSize *p = PaperSizes; p->ps_name != nullptr; p++) {
			if (!s.empty())
				s += ' ';
			s += p->ps_name;
		}
		return s;
	}();
	return names.c_str();
}
