// A page index: where every page of a DVI file begins, so that a program can go straight to
// page n instead of reading the pages before it.
//
//     DVIPageIndex pix;
//     BuildPageIndex(fp, &pix);          // fp seekable (EnsureSeekable)
//     SeekDVIPage(fp, &pix, 5);          // fp at the bop of the fifth page
//     ...
//     FreePageIndex(&pix);
//
// The index comes from the postamble's last-page pointer and the chain of back-pointers that
// runs through the bops, read backwards, each link checked: it lands on a bop, lies before the
// bop (or post) that points to it with room for a whole bop between, and the chain ends at -1
// with as many pages as the postamble counts. A chain that fails any check is named in a warning
// (status 0) and the pages are found by reading the body front to back instead.
#ifndef DVISUPPORT_PAGEINDEX_H
#define DVISUPPORT_PAGEINDEX_H

#include <cstdint>
#include <cstdio>

#pragma GCC visibility push(default)

struct DVIPageEntry {
	int32_t pe_offset;     // file offset of the page's bop; read as unsigned (files up to 4 GB)
	int32_t pe_counts[10]; // \count0..\count9 as the bop records them
};

struct DVIPageIndex {
	int64_t pix_count;       // pages in the file
	DVIPageEntry *pix_pages; // pix_count entries in file order: pix_pages[n - 1] is page n
	int16_t pix_scanned;     // 1 when the chain was broken and the pages were found by a scan
};

// Fills pix for the DVI file fp (seekable; its position afterwards is unspecified). Returns 0.
// pix need not be initialised; after a fatal report escaped through an error trap it holds the
// pages found so far, for FreePageIndex.
// A broken back-pointer chain or postamble is a warning naming the damage, followed by the
// front-to-back scan; what the scan cannot read (a missing preamble, an undefined opcode, the end
// of the file before post) ends the program with the DVI diagnostics, as does running out of
// memory.
int BuildPageIndex(FILE *fp, DVIPageIndex *pix);

// Releases the entries and empties pix.
void FreePageIndex(DVIPageIndex *pix);

// Positions fp at the bop of page n (from 1). A page beyond the index, or a failed seek, is
// fatal.
void SeekDVIPage(FILE *fp, const DVIPageIndex *pix, int64_t n);

#pragma GCC visibility pop

#endif
