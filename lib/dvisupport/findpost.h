// Finding a DVI file's postamble from the end of the file.
#ifndef DVISUPPORT_FINDPOST_H
#define DVISUPPORT_FINDPOST_H

#include <cstdio>

// Reads the trailer backwards in 512-byte blocks and follows its pointer q. 0 with f positioned
// at the byte that q names (WalkPostamble checks that it is post), or -1 when there is no
// trailer (no identification byte 2 before the 223 fill, short file, read failure) or q does
// not point into the file before the trailer. Reports nothing. f must be seekable.
int LocatePostamble(FILE *f);

#endif
