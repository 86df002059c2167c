// The page interpreter's internal binding (not installed): one opcode loop serves the reader
// state of dvistate.h (the DVI* variables, for RunDVIPage) and the run records of dvidoc.h. The
// loop reaches the registers, the stack, the conversion and the fonts through this record only.
#ifndef DVISUPPORT_INTERP_H
#define DVISUPPORT_INTERP_H

#include <cstdint>
#include <cstdio>

#include "dvisupport/dvidoc.h"
#include "dvisupport/dvipage.h"

struct Interp {
	FILE *in_fp;                  // the commands
	DVIPosition *in_pos;          // h, v, hh, vv, w, x, y, z
	const DVIPosition *in_origin; // where a page starts
	DVIPosition **in_stack;       // first entry
	DVIPosition **in_sp;          // next free entry
	DVIPosition **in_end;         // one past the last
	DVIRun *in_grow;              // non-null: a push at the end grows this run's stack
	const Conversion *in_cv;      // DVI units to pixels
	int32_t in_maxdrift;          // pixels
	SearchTable *in_fonts;        // DVIFontDef by number
	int32_t in_scale;             // fs_scale: 0, or fix_word lengths scaled by it
	int32_t *in_prevpage;         // receives each bop's back-pointer
	bool in_shared;               // glyphs through GetGlyphShared (runs of documents)
	bool in_dir;                  // opcode 255 is pTeX's dir
	const DVIHooks *in_old;       // the hooks of RunDVIPage, or null
	const DVIRunHooks *in_hk;     // the hooks of a run record, or null
	void *in_user;
	DVIRun *in_run;
	char **in_text; // a run's special buffer (for rh_special) and its size
	size_t *in_textcap;
};

// The commands between pages, then the page: as RunDVIPage.
int InterpretPage(Interp *it, int64_t position);

// A packet: commands to the end of the stream, font firstfont selected first.
void InterpretPacket(Interp *it, int32_t firstfont);

// ---- Library-internal settings of the calling thread, for the document calls ----

// The identification byte the thread's last successful LocatePostamble found.
int LastTrailerId();
// DiagInputName gives name (null: InputName again); returns the one it replaces.
const char *SetThreadInputName(const char *name);

// What a document keeps beyond its public fields (doc_private).
struct DocPrivate {
	DVIDocOptions dp_opt;
	int dp_fd; // the input's descriptor, or -1 for a document in memory
};

// The open of a document, shared by OpenDVIState (legacy: no capture, the DVI* variables kept
// up to date as the open goes) and the document calls (under CaptureErrors). input null is
// fatal; with doc->doc_bytes set, input is a stream on them.
void OpenDocument(DVIDoc *doc, FILE *input, const DVIDocOptions *opt, bool legacy);
// Frees what a document holds (also after an open that failed half way), leaving it empty.
void ReleaseDocument(DVIDoc *doc);

// dvistate.cpp: the DVI* variables from a document being opened by OpenDVIState. The first
// right after the postamble's values were read, the second once the conversion is known (it
// also allocates DVIStack).
void PublishPostambleFacts(const DVIDoc *doc);
void PublishConversion(const DVIDoc *doc);

#endif
