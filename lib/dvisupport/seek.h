// Making any DVI input seekable, so that its postamble can be read first.
#ifndef DVISUPPORT_SEEK_H
#define DVISUPPORT_SEEK_H

#include <cstdio>

#pragma GCC visibility push(default)

// f itself when it can seek; otherwise (a pipe, a terminal or other character device) a new
// stream on a copy of its content, open for reading at offset 0, f having been closed.
// Null when the copy fails: f is closed as well and errno says why. f must not have been read
// from. The copy is an exclusively created temporary file whose name is removed as soon as it
// is open, so it disappears with its last descriptor and never outlives the process.
FILE *EnsureSeekable(FILE *f);

// The copying half of EnsureSeekable: copies f from its descriptor (below the stream buffer)
// to a fresh temporary file and closes f. The result or null as above.
FILE *CopyToTempFile(FILE *f);

#pragma GCC visibility pop

#endif
