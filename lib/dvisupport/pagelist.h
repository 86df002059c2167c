// Page lists: the pages a user names on a command line, and whether a page is one of them.
//
// A word of page-list text holds lists separated by blanks or commas. Each list has up to ten
// period-separated fields matched against \count0..\count9 of a page as its bop records them;
// a field is n, n-m, n-, -m, -, *, empty, even or odd (':' may stand for '-', '_' is a minus
// sign: _3 is -3). A list that begins with '=' has one field, matched against the page's
// position in the file (the first bop is 1). A page is wanted when at least one list matches.
//
//     PageSelection *sel = NewPageSelection();
//     for each word: if (ReadPageList(sel, word) != 0) usage error;
//     if (PageSelectionEmpty(sel)) usage error;
//     at every bop: PageWanted(sel, counts, position)
//
// A selection holds no other state, so one program may keep several.
#ifndef DVISUPPORT_PAGELIST_H
#define DVISUPPORT_PAGELIST_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// Field kinds, and when a value v matches.
enum {
	PF_RANGE = 0, // pf_low <= v <= pf_high (a number n is n to n)
	PF_FROM = 1,  // v >= pf_low
	PF_UPTO = 2,  // v <= pf_high
	PF_ANY = 3,   // always
	PF_EVEN = 4,  // v is even
	PF_ODD = 5,   // v is odd
};

struct PageField {
	int16_t pf_kind;
	int32_t pf_low;  // PF_RANGE, PF_FROM
	int32_t pf_high; // PF_RANGE, PF_UPTO
};

struct PageList {
	PageList *pl_next;   // the list given before this one
	int16_t pl_count;    // fields given, 1..10; counts beyond them are not looked at
	int16_t pl_absolute; // began with '=': its one field is matched against the position
	PageField pl_fields[10];
};

struct PageMatcher; // pagelist.cpp: the index PageWanted builds on its first call

// Every list read into one selection. The fields may be read (last list given first); change a
// selection only through ReadPageList.
struct PageSelection {
	PageList *ps_lists;      // the chain, last list given first
	int64_t ps_count;        // lists on the chain
	PageMatcher *ps_matcher; // built from the chain when needed; null until then
};

// A new, empty selection; null when there is no memory.
PageSelection *NewPageSelection();

// Parses one word of page-list text into sel. Returns 0 when the whole word was read, -1 at the
// first syntax error (no message: the caller shows its usage); lists completed before the error
// stay added. No memory for a list is fatal (DiagOutOfMemory).
int ReadPageList(PageSelection *sel, const char *word);

// ReadPageList, and at a syntax error the reason in one line into why (n bytes, truncated),
// naming the part of the word at fault: "`x` is not a number" for 1-x, "a list has ten fields
// at most", "`*` stands alone in its field". Thread-safe as ReadPageList is (sel is the
// caller's).
int ReadPageListWhy(PageSelection *sel, const char *word, char *why, size_t n);

// 1 when text begins with the keyword even or odd followed by the end, '.', ' ', '\t' or ','.
// Tells a page-list word such as "odd,5" from a file name such as "oddpages.dvi".
int IsEvenOdd(const char *text);

// 1 while no list has been read into sel.
int PageSelectionEmpty(const PageSelection *sel);

// 1 when some list of sel matches the page with \count0..\count9 in counts[0..9] at position
// (from 1) in its file, else 0 (also for an empty selection). Lists whose bounds are the wrong
// way round (5-3) match nothing.
int PageWanted(const PageSelection *sel, const int32_t *counts, int64_t position);

// Releases sel and its lists; null is allowed.
void FreePageSelection(PageSelection *sel);

#pragma GCC visibility pop

#endif
