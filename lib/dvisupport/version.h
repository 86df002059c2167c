// The library's version. The macros are the version a program was built against; a program
// that must know which library it runs with (the shared library may be newer, of the same major
// version) asks DVISupportVersion(). A new major version is one whose interface a program
// built for the old may not run with; the shared library's soname carries it
// (libdvisupport.so.MAJOR).
#ifndef DVISUPPORT_VERSION_H
#define DVISUPPORT_VERSION_H

#define DVISUPPORT_VERSION_MAJOR 1
#define DVISUPPORT_VERSION_MINOR 0
#define DVISUPPORT_VERSION_PATCH 0
// "MAJOR.MINOR.PATCH"
#define DVISUPPORT_VERSION "1.0.0"

#pragma GCC visibility push(default)

// The version of the library the program runs with, "MAJOR.MINOR.PATCH" (a static string).
// Thread-safe.
const char *DVISupportVersion(void);

#pragma GCC visibility pop

#endif
