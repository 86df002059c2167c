// Error reporting: every message of the library and its programs goes through ReportError or
// Panic. A message is one line on standard error:
//     NAME: TEXT[: SYSTEM ERROR TEXT]\n
// While an error trap is installed, the line (without "NAME: ") goes to a private temporary
// file instead, is read back and handed to the trap function with the report's exit status
// before the program decides whether to end.
#ifndef DVISUPPORT_ERROR_H
#define DVISUPPORT_ERROR_H

#include <cstddef>
#pragma GCC visibility push(default)

// Printed before every message on standard error. Set it (e.g. from argv[0]) before anything
// can be reported; it starts as "dvisupport" so that an early report is still well formed.
extern const char *ProgramName;

// status is the report's exit status (0 for a warning); text is the message as written to the
// trap file: no program-name prefix, the system-error suffix if any, the final newline. It
// lives in a buffer owned by this module and is valid until the next report. The function must
// not report through this module. It may throw a C++ exception to escape a fatal report (fuzz
// harnesses do): nothing is held across the call, so the module stays usable afterwards.
using ErrorTrapFn = void (*)(int status, const char *text);

// Report printf-style text. errnum selects the suffix ": <system error text>": 0 means none,
// a negative value means the current errno (no suffix if errno is 0), a positive value is used
// as it is. Numbers for which the host's strerror table has no text of its own print
// ": Unknown error code N".
// status 0 is a warning and returns. Any other status never returns normally: the program
// ends through exit(status), after the trap function (if one is installed) has seen the text;
// the only way out is an exception thrown by the trap function.
void ReportError(int status, int errnum, const char *format, ...)
	__attribute__((format(printf, 3, 4)));

// A fatal report: ReportError with status 1, for the places that must not go on. Declared so
// that the compiler knows it does not return (a trap function may still escape by throwing).
[[noreturn]] void FatalError(int errnum, const char *format, ...)
	__attribute__((format(printf, 2, 3)));

// An internal-consistency failure: removes any trap, prints "NAME: panic: TEXT" on standard
// error and aborts (no exit handlers). The text names the operation that went wrong.
[[noreturn]] void Panic(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called at the start of every report but a panic (warnings too), with the report's status and
// before anything is written; the current errno has already been taken for the suffix. A program
// that works in more than one thread uses it to settle first what must come before the report
// (pagecull: a write error of its output thread is reported instead). The function may itself
// report; it is then called again, and must return at once. Null removes the hook.
using ReportHookFn = void (*)(int status);
void SetReportHook(ReportHookFn fn);
// Install fn as the error trap, replacing any earlier one; null removes the trap. Each install
// makes a fresh temporary file (CreateTempFile) and unlinks it at once: the open stream keeps
// it alive and nothing is left behind when the program ends. Failures to set up the trap are
// fatal and are printed on standard error (the new function is not called for them).
void InstallErrorTrap(ErrorTrapFn fn);

// ---- Errors as values ----
//
// CaptureErrors runs fn(arg) so that no report made by this thread during the call can end the
// process: a report with a non-zero status unwinds back to CaptureErrors (through the library's
// frames, which free what they hold), which returns that status with the report's text in *er.
// A DVI-file diagnostic (gripes0.h) then gives its one line of reason ("cannot find postamble",
// "unexpected POP (stack empty) in DVI file") instead of the "(are you sure ...)" follow-up, and a
// font diagnostic (DiagNoFont) only warns. Warnings (status 0) go to warn(warnuser, text), text
// without program name or newline; with warn null they are printed on standard error as always
// ("NAME: TEXT", one write). Neither the error trap nor the report hook sees captured reports.
// Captures nest: the innermost one of the thread receives the report. A panic still aborts.
// Thread-safe: the capture belongs to the calling thread; reports of other threads are not
// affected. fn must not itself catch C++ exceptions that it did not throw.
constexpr size_t ERROR_TEXT_MAX = 1024; // text bytes of an ErrorReport, NUL included

struct ErrorReport {
	int er_status;                // 0: no failure; else the report's exit status (1)
	char er_text[ERROR_TEXT_MAX]; // one line, no newline, no program name; "" when er_status 0
};

using WarningFn = void (*)(void *user, const char *text);

// Returns er->er_status (0 when fn returned normally). er may be null.
int CaptureErrors(
	void (*fn)(void *arg), void *arg, ErrorReport *er, WarningFn warn, void *warnuser);

// True while a CaptureErrors call of this thread is running.
bool ErrorsCaptured();

// Sets er (if not null) to status and the text formatted from format; returns status.
int SetErrorReport(ErrorReport *er, int status, const char *format, ...)
	__attribute__((format(printf, 3, 4)));

// A malloc'ed copy of s, owned by the caller. Never returns null: out of memory is fatal.
char *SaveString(const char *s);

// Make and open a fresh temporary file in $TMPDIR (else /tmp): created exclusively (mkstemp),
// mode 0600. Writes its path into name (a caller buffer of 512 bytes) and returns a read/write
// descriptor, or -1 with errno set. The library never removes files made here for others; only
// the error trap removes its own.
int CreateTempFile(char *name);

#pragma GCC visibility pop

#endif
