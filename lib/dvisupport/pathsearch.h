// Recursive path search for the font lookup: a "//" in a path template stands for a directory
// and every directory below it, as in TeX's own path search, so that one template
//
//   /usr/share/texlive/texmf-dist/fonts/vf//%f.vf
//
// finds fonts/vf/adobe/times/ptmr7t.vf. The part of the template before the first "//" names the
// root; the part after it (further "//" in it count as "/") is looked for in the root and in
// every directory below it. Where the part after holds directories of its own ("sub/%f.tfm"),
// only directories of that name below the root are searched. Directories are tried in sorted
// order, a directory before the ones below it, and the first match wins.
//
// Each directory is read once per process: its listing is kept, and a tree's file names are
// indexed the first time a template needs it, so a lookup after the first costs no system call
// beyond the open. Symbolic links to directories are followed, each directory once (a link that
// leads back up the tree is not followed twice). A tree of more than PATH_TREE_MAX_DIRS
// directories, or deeper than PATH_TREE_MAX_DEPTH, is indexed only that far.
//
// Thread-safety: the kept listings are guarded; any number of threads may search at once.
#ifndef DVISUPPORT_PATHSEARCH_H
#define DVISUPPORT_PATHSEARCH_H

#include <cstdint>

#pragma GCC visibility push(default)

constexpr int PATH_TREE_MAX_DIRS = 200000;
constexpr int PATH_TREE_MAX_DEPTH = 64;

// Whether tmpl holds a "//" (searched as a tree).
bool IsTreeTemplate(const char *tmpl);

// Expands tmpl for name and number (ExpandFontPath, font.h) into buf (FONT_PATH_MAX bytes) and
// opens the file read-only; for a tree template the file found below the root. Returns the
// descriptor, with buf the path that opened; or -1 with errno set (ENOENT when no file was
// found) and buf the expansion as written, "//" included, for messages. An expansion that does
// not fit buf is fatal, as for ExpandFontPath.
int OpenFontPath(const char *tmpl, const char *name, int32_t number, char *buf);

// The same without opening: true when a readable file was found (its path in buf).
bool FindFontPath(const char *tmpl, const char *name, int32_t number, char *buf);

// Calls fn with the path of every regular file below dir (dir itself included) whose name ends
// in suffix, in the search order above. Returns the number of files, 0 when dir does not exist.
int ForEachTreeFile(
	const char *dir, const char *suffix, void (*fn)(const char *path, void *user), void *user);

// For tests and fuzzers only: forgets every kept listing and index.
void ResetPathSearch(void);

#pragma GCC visibility pop

#endif
