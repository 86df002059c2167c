// Paper sizes by name and by dimensions: the one table of sheet names that every program of
// the project takes (-P), and the reader of "WIDTH,HEIGHT" texts, also as papersize specials
// write them.
//
// Names (any case): a0 a1 a2 a3 a4 a5 a6 (ISO A), b4 b5 b6 (ISO B), letter (8.5in x 11in),
// legal (8.5in x 14in), ledger (17in x 11in), tabloid (11in x 17in), executive (7.25in x
// 10.5in). Dimensions: two lengths joined by ',' or 'x', each a number and one of TeX's units
//     pt bp mm cm in pc dd cc sp       (72.27pt = 72bp = 1in = 2.54cm; 1157dd = 1238pt;
//                                       1cc = 12dd; 1pc = 12pt; 65536sp = 1pt)
// with "true" allowed before the unit and blanks around the lengths: "297mm,210mm",
// "8.5in x 11in", "614.295pt,794.96999pt", "21truecm,29.7truecm".
//
// Every size is in TeX points (1/72.27 in), portrait for the names (width <= height) except
// ledger, which is tabloid turned. Nothing here keeps state: all of it may be called from any
// thread.
#ifndef DVISUPPORT_PAPER_H
#define DVISUPPORT_PAPER_H

#pragma GCC visibility push(default)

struct PaperSize {
	const char *ps_name; // lower case, e.g. "a4"
	double ps_width;     // TeX points
	double ps_height;
};

// The named sizes in the order above; the record after the last has ps_name nullptr.
extern const PaperSize PaperSizes[];

// The named size whose name is name in any case, or nullptr.
const PaperSize *LookupPaper(const char *name);

// Reads a length "NUMBER[true]UNIT" at text (after blanks): 0, with the length in points and
// *end after the unit, or -1 when text does not start with one. The number has digits with an
// optional fraction and an optional sign; a length whose points would not be finite is none.
int ReadPaperLength(const char *text, const char **end, double *points);

// Reads a -P argument or a papersize special's value: a paper name, or WIDTH,HEIGHT (or
// WIDTHxHEIGHT) filling the whole of text. 0 with both sizes in points, greater than 0; -1
// when text is neither (the sizes are then left as they were).
int ReadPaperSize(const char *text, double *width, double *height);

// The names of PaperSizes joined by single blanks ("a0 a1 ... executive"), for help texts.
const char *PaperNameList();

#pragma GCC visibility pop

#endif
