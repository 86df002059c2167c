// Temporary image files that must not outlive the program. An image is written to a temporary
// file beside its final name and renamed over it once complete (WriteCanvasImage); while it is
// being written it is held here, and whatever ends the program then removes it: a fatal report
// (exit, through an atexit handler), or one of the signals a person or a pipe sends (INT, TERM,
// HUP, PIPE). After such a signal the program ends by it, as it would have without the guard,
// so that its parent sees the signal.
//
// The signals are caught by a thread of their own (sigwait): every other thread keeps them
// blocked. The guard's lock is held while a temporary file is created and registered, and while
// one is renamed and let go, so that a signal at any moment finds each file either held (and
// removes it) or gone: only complete images remain. A program that starts another program
// (a figure's interpreter) must unblock the signals in the child before it runs it
// (UnblockGuardedSignals), or the child would ignore them.
#ifndef DVIRENDER_RENDER_TEMPFILES_H
#define DVIRENDER_RENDER_TEMPFILES_H

#include <string>

// Blocks INT, TERM, HUP and PIPE in the calling thread (call it in main before any other thread
// starts: threads inherit it) and starts the thread that acts on them. Calling it again does
// nothing. Without it the functions below still hold files for the exit handler.
void GuardTempFiles();

// Creates a fresh file from the template path (ending in XXXXXX, as for mkstemp, which replaces
// them), mode 0600, and holds it. Returns the descriptor, or -1 with errno set.
int CreateHeldTemp(std::string *path);

// Renames a held file to target (rename(2)) and lets it go; on failure removes it. Returns 0, or
// -1 with errno set.
int RenameHeldTemp(const std::string &path, const std::string &target);

// Removes a held file and lets it go.
void RemoveHeldTemp(const std::string &path);

// Ends the program by the signal sig (SIGPIPE after a write to a closed pipe) after removing
// the held files, as the signal thread does.
[[noreturn]] void DieOfSignal(int sig);

// In a child process before exec: the signals unblocked, as they were before GuardTempFiles.
void UnblockGuardedSignals();

#endif
