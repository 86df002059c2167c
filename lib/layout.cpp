// Page layouts: the text form, and which document page goes where. See dvisupport/layout.h.
#include "dvisupport/layout.h"

#include "dvisupport/gripes0.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses a layout string by recursive descent into an array of places, then answers page questions
// on it by integer arithmetic. ParseLayout starts ReadLayout, which calls ReadPlace for each page
// reference; the readers share one Parser, whose cursor they advance, and a false result passes
// straight up until ParseLayout frees the layout. The query functions divide by the group, step
// and sheet counts, so they need a layout that parsed successfully. ParseLength borrows the same
// length reader for a single dimension.
struct Unit {
	const char *u_name;
	double u_pt; // points per unit; 0 for pw and ph
};

// TeX's units in TeX points: 72.27 pt = 1 in = 72 bp = 2.54 cm; 1157 dd = 1238 pt; 1 cc = 12 dd;
// 1 pc = 12 pt; 65536 sp = 1 pt.
const Unit Units[] = {
	{"pt", 1.0},
	{"bp", 72.27 / 72.0},
	{"mm", 72.27 / 25.4},
	{"cm", 72.27 / 2.54},
	{"in", 72.27},
	{"pc", 12.0},
	{"dd", 1238.0 / 1157.0},
	{"cc", 12.0 * 1238.0 / 1157.0},
	{"sp", 1.0 / 65536.0},
	{"pw", 0.0},
	{"ph", 0.0},
};

// p_text stays at the start so that errors can be given as columns, while p_at moves. p_room is
// the allocated capacity of ly_places, not the number in use.
struct Parser {
	const char *p_text;
	const char *p_at;
	LayoutError *p_err;
	Layout *p_ly;
	int32_t p_room;
	int32_t p_group; // GROUP when given, else 0
};

bool IsBlank(int c)
{
	return c == ' ' || c == '\t';
}

bool IsDigit(int c)
{
	return c >= '0' && c <= '9';
}

void SkipBlanks(Parser *ps)
{
	while (IsBlank(static_cast<unsigned char>(*ps->p_at)))
		ps->p_at++;
}

// Records the first error at position at; returns false for the caller to pass up.
__attribute__((format(printf, 3, 4))) bool Fail(Parser *ps, const char *at, const char *format, ...)
{
	// Columns count from 1: an error at the first character gives 1.
	ps->p_err->le_pos = static_cast<int32_t>(at - ps->p_text) + 1;
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(ps->p_err->le_text, sizeof ps->p_err->le_text, format, ap);
	va_end(ap);
	return false;
}

// A whole number 1..LAYOUT_MAX_PAGES at the current position.
bool ReadCount(Parser *ps, int32_t *value, const char *what)
{
	const char *start = ps->p_at;
	if (!IsDigit(static_cast<unsigned char>(*start)))
		return Fail(ps, start, "expected %s", what);
	int64_t v = 0;
	while (IsDigit(static_cast<unsigned char>(*ps->p_at))) {
		v = v * 10 + (*ps->p_at - '0');
		// Testing after each digit keeps v small, so a digit string of any length is refused
		// before the 64-bit value can overflow.
		if (v > LAYOUT_MAX_PAGES)
			return Fail(
				ps, start, "number too large (at most %ld)", static_cast<long>(LAYOUT_MAX_PAGES));
		ps->p_at++;
	}
	if (v == 0)
		return Fail(ps, start, "%s must be at least 1", what);
	*value = static_cast<int32_t>(v);
	return true;
}

// [+|-] NUMBER [UNIT]
bool ReadDim(Parser *ps, LayoutDim *d)
{
	SkipBlanks(ps);
	const char *start = ps->p_at;
	double sign = 1.0;
	if (*ps->p_at == '+' || *ps->p_at == '-') {
		if (*ps->p_at == '-')
			sign = -1.0;
		ps->p_at++;
	}
	const char *digits = ps->p_at;
	double v = 0.0;
	// Counts digits on both sides of the point, so ".5" and "5." are lengths but a lone "." or
	// sign is not. Leading zeros count towards the limit of 12.
	int n = 0;
	while (IsDigit(static_cast<unsigned char>(*ps->p_at))) {
		v = v * 10.0 + (*ps->p_at++ - '0');
		n++;
	}
	if (*ps->p_at == '.') {
		ps->p_at++;
		double scale = 0.1;
		while (IsDigit(static_cast<unsigned char>(*ps->p_at))) {
			v += (*ps->p_at++ - '0') * scale;
			scale /= 10.0;
			n++;
		}
	}
	if (n == 0)
		return Fail(ps, start, "expected a length");
	if (n > 12)
		return Fail(ps, digits, "number too long");
	v *= sign;
	*d = LayoutDim{0.0, 0.0, 0.0};
	const char *unit = ps->p_at;
	while ((*ps->p_at >= 'a' && *ps->p_at <= 'z') || (*ps->p_at >= 'A' && *ps->p_at <= 'Z'))
		ps->p_at++;
	size_t len = static_cast<size_t>(ps->p_at - unit);
	if (len == 0) {
		// Zero is the same in every unit, so only a nonzero number must name one.
		if (v != 0.0)
			return Fail(
				ps, unit, "a length needs a unit (pt, bp, mm, cm, in, pc, dd, cc, sp, pw, ph)");
		return true;
	}
	for (const Unit &u : Units) {
		// The unit is not null-terminated here (in "3mm)" the bracket follows), hence the length
		// test before the comparison. Case matters: "MM" is collected as a unit but matches none.
		if (std::strlen(u.u_name) == len && std::strncmp(u.u_name, unit, len) == 0) {
			// The page size is unknown while parsing, so pw and ph keep the bare factor ("0.5pw"
			// stores 0.5 in ld_pw) for LayoutDimPoints to multiply later.
			if (u.u_name[1] == 'w' && u.u_name[0] == 'p')
				d->ld_pw = v;
			else if (u.u_name[1] == 'h' && u.u_name[0] == 'p')
				d->ld_ph = v;
			else
				d->ld_pt = v * u.u_pt;
			return true;
		}
	}
	return Fail(ps, unit, "unknown unit \"%.*s\"", static_cast<int>(len > 16 ? 16 : len), unit);
}

bool AddPlace(Parser *ps, const LayoutPlace &pl)
{
	Layout *ly = ps->p_ly;
	if (ly->ly_nplaces == ps->p_room) {
		if (ps->p_room >= LAYOUT_MAX_PAGES)
			return Fail(ps, ps->p_at, "too many pages in the layout");
		// Capacity goes 8, 16, 32 and so on; the first realloc gets the null pointer ParseLayout
		// left and so acts as malloc.
		int32_t room = ps->p_room > 0 ? ps->p_room * 2 : 8;
		size_t bytes = static_cast<size_t>(room) * sizeof(LayoutPlace);
		void *grown = std::realloc(ly->ly_places, bytes);
		if (grown == nullptr)
			DiagOutOfMemory(static_cast<int>(bytes), "page layout");
		ly->ly_places = static_cast<LayoutPlace *>(grown);
		ps->p_room = room;
	}
	ly->ly_places[ly->ly_nplaces++] = pl;
	return true;
}

// [-] PAGE [@(dim,dim)]
bool ReadPlace(Parser *ps, int32_t sheet, int32_t *largest)
{
	SkipBlanks(ps);
	LayoutPlace pl{};
	pl.lp_sheet = sheet;
	bool back = false;
	// The minus must touch its number, since ReadCount does not skip blanks.
	if (*ps->p_at == '-') {
		back = true;
		ps->p_at++;
	}
	const char *at = ps->p_at;
	int32_t page;
	if (!ReadCount(ps, &page, "a page number"))
		return false;
	if (ps->p_group > 0 && page > ps->p_group)
		return Fail(ps, at, "page %ld is beyond the group of %ld pages", static_cast<long>(page),
			static_cast<long>(ps->p_group));
	// The sign alone records the end counted from. ReadCount refuses 0, so it is never ambiguous.
	pl.lp_page = back ? -page : page;
	// Becomes the group size when the text gives none.
	if (page > *largest)
		*largest = page;
	if (back)
		ps->p_ly->ly_back = 1;
	else
		ps->p_ly->ly_front = 1;
	SkipBlanks(ps);
	if (*ps->p_at == '@') {
		ps->p_at++;
		SkipBlanks(ps);
		if (*ps->p_at != '(')
			return Fail(ps, ps->p_at, "expected '(' after '@'");
		ps->p_at++;
		if (!ReadDim(ps, &pl.lp_x))
			return false;
		SkipBlanks(ps);
		if (*ps->p_at != ',')
			return Fail(ps, ps->p_at, "expected ',' between the two offsets");
		ps->p_at++;
		if (!ReadDim(ps, &pl.lp_y))
			return false;
		SkipBlanks(ps);
		if (*ps->p_at != ')')
			return Fail(ps, ps->p_at, "expected ')' after the two offsets");
		ps->p_at++;
	}
	return AddPlace(ps, pl);
}

bool ReadLayout(Parser *ps)
{
	Layout *ly = ps->p_ly;
	SkipBlanks(ps);
	// A number followed by '/' is the signature, one followed by ':' the group; else the
	// number is the first page reference.
	const char *mark = ps->p_at;
	int32_t groupPos = 0;
	const char *groupAt = nullptr, *sigAt = nullptr;
	// Looks ahead with q because the number's role depends on what follows it. In "16/8:1+-1" the
	// signature is 16, the group 8, and the places are 1 and -1.
	if (IsDigit(static_cast<unsigned char>(*ps->p_at))) {
		const char *q = ps->p_at;
		while (IsDigit(static_cast<unsigned char>(*q)))
			q++;
		while (IsBlank(static_cast<unsigned char>(*q)))
			q++;
		if (*q == '/') {
			sigAt = ps->p_at;
			if (!ReadCount(ps, &ly->ly_signature, "the signature"))
				return false;
			ps->p_at = q + 1;
			SkipBlanks(ps);
			mark = ps->p_at;
			if (!IsDigit(static_cast<unsigned char>(*ps->p_at)))
				return Fail(ps, ps->p_at, "expected the group after the signature");
			q = ps->p_at;
			while (IsDigit(static_cast<unsigned char>(*q)))
				q++;
			while (IsBlank(static_cast<unsigned char>(*q)))
				q++;
			if (*q != ':')
				return Fail(ps, q, "expected ':' after the group");
		}
		if (*q == ':') {
			groupAt = ps->p_at;
			if (!ReadCount(ps, &groupPos, "the group"))
				return false;
			ps->p_at = q + 1;
			mark = ps->p_at;
			// Set before any place is read, so that ReadPlace can refuse pages beyond the group.
			ps->p_group = groupPos;
		}
	}
	ps->p_at = mark;
	int32_t largest = 0, sheet = 0;
	for (;;) {
		if (!ReadPlace(ps, sheet, &largest))
			return false;
		SkipBlanks(ps);
		if (*ps->p_at == '+') {
			ps->p_at++;
			// A place must follow, so a trailing '+' or '|' fails in ReadPlace.
			continue;
		}
		if (*ps->p_at == '|') {
			ps->p_at++;
			sheet++;
			continue;
		}
		if (*ps->p_at != '\0')
			return Fail(ps, ps->p_at, "expected '+', '|' or the end of the layout");
		break;
	}
	ly->ly_sheets = sheet + 1;
	ly->ly_group = groupAt != nullptr ? groupPos : largest;
	if (sigAt != nullptr) {
		// LayoutStep needs the group and the front and back flags, so this check has to wait until
		// all places are read. Group 4 with both kinds of reference makes steps of 8: a signature
		// of 16 passes, 12 fails.
		int32_t step = LayoutStep(ly);
		if (ly->ly_signature % step != 0)
			return Fail(ps, sigAt,
				"a signature of %ld pages is not a whole number of steps of %ld pages",
				static_cast<long>(ly->ly_signature), static_cast<long>(step));
	}
	return true;
}

} // namespace

// Returns 0, or -1 with err filled and ly empty. The old contents of ly are overwritten, not
// freed; after success the caller releases the places with FreeLayout.
int ParseLayout(const char *text, Layout *ly, LayoutError *err)
{
	*ly = Layout{};
	Parser ps{text, text, err, ly, 0, 0};
	if (!ReadLayout(&ps)) {
		FreeLayout(ly);
		return -1;
	}
	return 0;
}

// Resetting the layout lets a second call free only a null pointer.
void FreeLayout(Layout *ly)
{
	std::free(ly->ly_places);
	*ly = Layout{};
}

// Pages used up by one application of the layout: a group from the front, a group from the back,
// or both.
int32_t LayoutStep(const Layout *ly)
{
	return ly->ly_group * ((ly->ly_front ? 1 : 0) + (ly->ly_back ? 1 : 0));
}

// Pages per signature for a document of npages pages (npages > 0).
static int64_t SignatureSize(const Layout *ly, int64_t npages)
{
	if (ly->ly_signature > 0)
		return ly->ly_signature;
	int64_t step = LayoutStep(ly);
	// Without a signature the whole document is one, rounded up to full steps: 10 pages in steps
	// of 8 give 16.
	return (npages + step - 1) / step * step;
}

int64_t LayoutSheetCount(const Layout *ly, int64_t npages)
{
	// With no signature given, zero pages would make sig 0 and the division below would fail.
	if (npages <= 0)
		return 0;
	int64_t sig = SignatureSize(ly, npages);
	int64_t signatures = (npages + sig - 1) / sig;
	// For 20 pages, signature 16, step 8 and one sheet per application: 2 signatures of 2
	// applications, so 4 sheets.
	return signatures * (sig / LayoutStep(ly)) * ly->ly_sheets;
}

void LayoutSheetPlaces(const Layout *ly, int64_t sheet, int32_t *first, int32_t *count)
{
	// The places are in the order written, so sorted by sheet: a binary search for each end.
	int32_t k = static_cast<int32_t>(sheet % ly->ly_sheets);
	const LayoutPlace *b = ly->ly_places, *e = ly->ly_places + ly->ly_nplaces;
	const LayoutPlace *lo =
		std::lower_bound(b, e, k, [](const LayoutPlace &pl, int32_t s) { return pl.lp_sheet < s; });
	const LayoutPlace *hi = std::upper_bound(
		lo, e, k, [](int32_t s, const LayoutPlace &pl) { return s < pl.lp_sheet; });
	*first = static_cast<int32_t>(lo - b);
	*count = static_cast<int32_t>(hi - lo);
}

// Pages and sheets count from 0; p indexes ly_places, as LayoutSheetPlaces returns it. Take 10
// pages, group 4, references 1 and -1, one sheet, no signature: sig is 16 and apps 2. On sheet 1,
// within is 1, so reference 1 gives page 4, while -1 gives 16 - 1 - 4 = 11, past the end, hence -1
// for a blank.
int64_t LayoutPageAt(const Layout *ly, int64_t npages, int64_t sheet, int32_t p)
{
	int64_t sig = SignatureSize(ly, npages);
	int64_t apps = sig / LayoutStep(ly);
	int64_t app = sheet / ly->ly_sheets; // applications so far, over all signatures
	int64_t base = app / apps * sig;     // the signature's first page
	int64_t within = app % apps;         // application within the signature
	int32_t ref = ly->ly_places[p].lp_page;
	int64_t page = ref > 0 ? base + within * ly->ly_group + (ref - 1)
						   : base + sig - 1 - within * ly->ly_group - (-ref - 1);
	return page < npages ? page : -1;
}

double LayoutDimPoints(const LayoutDim *d, double pagew, double pageh)
{
	return d->ld_pt + d->ld_pw * pagew + d->ld_ph * pageh;
}

int PointsToDVI(double points, int32_t num, int32_t den, int32_t *value)
{
	// One DVI unit is num/den * 1e-7 m, and 1 pt is 0.0254/72.27 m = 2540000/7227 * 1e-7 m.
	double v = std::nearbyint(
		points * (25400000.0 / 7227.0) * static_cast<double>(den) / static_cast<double>(num));
	// Written as a negated range test so that NaN, as from 0/0, is refused too; value is then left
	// untouched.
	if (!(v >= -2147483647.0 && v <= 2147483647.0))
		return -1;
	*value = static_cast<int32_t>(v);
	return 0;
}

int ParseLength(const char *text, double *points)
{
	LayoutError err;
	Layout ly{};
	Parser ps{text, text, &err, &ly, 0, 0};
	LayoutDim d;
	// The order matters: d is filled only if ReadDim succeeds. Nothing may follow the length, not
	// even a blank, and page-relative lengths are refused because there is no page to measure.
	if (!ReadDim(&ps, &d) || *ps.p_at != '\0' || d.ld_pw != 0.0 || d.ld_ph != 0.0)
		return -1;
	// A bare zero is a length too; any other number needs a unit, which ReadDim checked.
	*points = d.ld_pt;
	return 0;
}
