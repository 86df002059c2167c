// Page layouts for imposing DVI pages on sheets: which pages of a document go on which output
// sheet, and at which offset. A layout is written as text, for example
//
//     2:1+2@(1pw,0)                          two pages side by side (2-up)
//     2:-1+1@(1pw,0)|2+-2@(1pw,0)            a booklet: one signature, folded in the middle
//     8/2:-1+1@(1pw,0)|2+-2@(1pw,0)          the same in signatures of 8 pages
//     1:-1                                   every page, in reverse order
//     1:1@(10mm,-2mm)                        every page moved 10 mm right and 2 mm up
//
// Grammar (blanks are allowed between the parts):
//
//     layout := [ SIGNATURE '/' ] [ GROUP ':' ] sheet { '|' sheet }
//     sheet  := place { '+' place }
//     place  := [ '-' ] PAGE [ '@' '(' dim ',' dim ')' ]
//     dim    := [ '+' | '-' ] NUMBER [ UNIT ]      NUMBER: digits with an optional fraction
//     UNIT   := pt bp mm cm in pc dd cc sp | pw ph (the width or height of one input page)
//
// The document is cut into signatures of SIGNATURE pages (default: one signature holding the
// whole document). The layout is applied to each signature again and again until its pages are
// used up: each application takes the next GROUP pages from the front of what is left of the
// signature for the references k (1 is the first of them), and, when the layout has references
// -k, also the last GROUP pages left for those (-1 is the last). Each '|' starts a new sheet.
// Blank pages fill the document up to a whole number of signatures, and a signature up to a
// whole number of applications. GROUP defaults to the largest page referred to. An offset moves
// the page right and down (DVI's directions); a number without a unit is allowed for zero only.
#ifndef DVISUPPORT_LAYOUT_H
#define DVISUPPORT_LAYOUT_H

#include <cstdint>

#pragma GCC visibility push(default)

// A length: points plus multiples of the page's width and height (one of the three in use).
struct LayoutDim {
	double ld_pt; // TeX points (1/72.27 in)
	double ld_pw; // multiples of the page width
	double ld_ph; // multiples of the page height
};

// One page placed on a sheet.
struct LayoutPlace {
	int32_t lp_sheet; // sheet of the application, from 0
	int32_t lp_page;  // 1..GROUP from the front, -1..-GROUP from the back
	LayoutDim lp_x;   // offset to the right
	LayoutDim lp_y;   // offset downwards
};

struct Layout {
	int32_t ly_signature; // pages per signature; 0: the whole document
	int32_t ly_group;     // GROUP
	int32_t ly_sheets;    // sheets per application
	int16_t ly_front;     // some place refers to a page from the front
	int16_t ly_back;      // some place refers to a page from the back
	int32_t ly_nplaces;
	LayoutPlace *ly_places; // sheet by sheet, in the order written; malloc'ed
};

// Where a layout could not be read: the character position (from 1) and what was wrong.
struct LayoutError {
	int32_t le_pos;
	char le_text[96];
};

// Largest SIGNATURE and GROUP, and the largest number of places in one layout.
constexpr int32_t LAYOUT_MAX_PAGES = 1 << 20;

// Reads text into *ly: 0, or -1 with *err filled and nothing kept. Out of memory is fatal.
int ParseLayout(const char *text, Layout *ly, LayoutError *err);
void FreeLayout(Layout *ly);

// Pages taken by one application: GROUP, twice that when pages come from both ends.
int32_t LayoutStep(const Layout *ly);

// Number of sheets a document of npages pages gives (0 for none).
int64_t LayoutSheetCount(const Layout *ly, int64_t npages);

// The places on output sheet number sheet (from 0): ly_places[*first] to
// ly_places[*first + *count - 1].
void LayoutSheetPlaces(const Layout *ly, int64_t sheet, int32_t *first, int32_t *count);

// The document page (from 0) that place p (an index into ly_places) shows on output sheet
// number sheet of a document of npages pages, or -1 for a blank page (past the end).
int64_t LayoutPageAt(const Layout *ly, int64_t npages, int64_t sheet, int32_t p);

// A length in TeX points, for a page of pagew by pageh points.
double LayoutDimPoints(const LayoutDim *d, double pagew, double pageh);

// A length in points as DVI units of a file with the given num and den (one unit is
// num/den * 1e-7 m), rounded to the nearest unit: 0, or -1 when it does not fit in 32 bits.
int PointsToDVI(double points, int32_t num, int32_t den, int32_t *value);

// Reads a length "NUMBER UNIT" with one of the absolute units (no pw, ph) that fills the whole
// of text, in TeX points: 0, or -1 when it is not one.
int ParseLength(const char *text, double *points);

#pragma GCC visibility pop

#endif
