// Skipping a font definition met in the page stream.
#ifndef DVISUPPORT_SKIP_H
#define DVISUPPORT_SKIP_H

#include <cstdio>

#pragma GCC visibility push(default)

// Skips the rest of a fnt_def whose opcode and font number have been read:
//     c[4] s[4] d[4] a[1] l[1] n[a+l]
// An end of file inside it is fatal ("unexpected EOF, help").
void SkipFontDefinition(FILE *f);

#pragma GCC visibility pop

#endif
