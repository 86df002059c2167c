// Error reporting with an optional error trap. The trap writes each message to a private
// temporary file, reads it back into a buffer and hands it to the trap function, so that the
// message is formatted by exactly the same code whether it goes to standard error or to a trap.
#include "dvisupport/error.h"
#include "error_capture.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char *ProgramName = "dvisupport";

thread_local CaptureFrame *ErrorCaptureTop;
thread_local CapturedFailure ErrorCapturePending;

namespace {

ErrorTrapFn trapFn;
ReportHookFn reportHook;
FILE *trapStream; // the trap is active exactly while this is open
char *textBuf;    // trapped text, valid until the next message
size_t textCap;   // 0 while there is no buffer

constexpr size_t FirstTextCap = 1000;

// The host's own text for errnum, or null when it has none (strerror would make one up as
// "Unknown error N"; such numbers get this module's own wording instead).
const char *SystemErrorText(int errnum)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
	return strerrordesc_np(errnum);
#else
	const char *t = strerror(errnum);
	if (t == nullptr || strncmp(t, "Unknown error", 13) == 0)
		return nullptr;
	return t;
#endif
}

// Read the message just written (the stream's position is its length) back into textBuf.
// The file is rewound, never truncated, so bytes of a longer earlier message may follow.
const char *ReadTrappedText()
{
	long pos = ftell(trapStream);
	if (pos < 0)
		return "Ouch!  Trouble reading error text!";
	size_t n = static_cast<size_t>(pos);
	if (n + 1 > textCap) {
		char *p = static_cast<char *>(realloc(textBuf, n + 1));
		if (p == nullptr) {
			free(textBuf);
			textBuf = nullptr;
			textCap = 0;
			return "Ouch!  Lost error text: out of memory?";
		}
		textBuf = p;
		textCap = n + 1;
	}
	rewind(trapStream);
	if (fread(textBuf, 1, n, trapStream) != n)
		return "Ouch!  Trouble reading error text!";
	textBuf[n] = '\0';
	return textBuf;
}

// Print the message to the trap file or to standard error. Formatting is kept apart from the
// delivery (Deliver) so that no va_list is live when the trap function runs and may throw.
void WriteMessage(const char *prefix, const char *format, va_list ap, int errnum)
{
	FILE *fp;
	if (trapStream != nullptr) {
		fp = trapStream;
		rewind(fp);
	} else {
		fp = stderr;
		fflush(fp);
		fprintf(fp, "%s: ", ProgramName);
	}
	if (prefix != nullptr)
		fputs(prefix, fp);
	vfprintf(fp, format, ap);
	if (errnum != 0) {
		const char *t = SystemErrorText(errnum);
		if (t != nullptr)
			fprintf(fp, ": %s", t);
		else
			fprintf(fp, ": Unknown error code %d", errnum);
	}
	putc('\n', fp);
	fflush(fp);
}

void Deliver(int status)
{
	if (trapStream != nullptr) {
		const char *text = ReadTrappedText();
		trapFn(status, text);
	}
	if (status != 0)
		exit(status);
}

// The report as it would be written, without program name and newline, into buf.
void FormatMessage(
	char *buf, size_t cap, const char *prefix, const char *format, va_list ap, int errnum)
{
	size_t n = 0;
	if (prefix != nullptr)
		n = static_cast<size_t>(snprintf(buf, cap, "%s", prefix));
	if (n < cap)
		vsnprintf(buf + n, cap - n, format, ap);
	n = strlen(buf);
	if (errnum != 0 && n < cap) {
		const char *t = SystemErrorText(errnum);
		if (t != nullptr)
			snprintf(buf + n, cap - n, ": %s", t);
		else
			snprintf(buf + n, cap - n, ": Unknown error code %d", errnum);
	}
}

// A report made while this thread captures: a warning goes to the capture's function; for a
// failure the text is kept in ErrorCapturePending and true returned, and the caller (its va_list ended)
// throws it to CaptureErrors.
bool Captured(int status, const char *format, va_list ap, int errnum)
{
	CapturedFailure &failure = ErrorCapturePending;
	failure.cf_status = status;
	FormatMessage(failure.cf_text, sizeof failure.cf_text, nullptr, format, ap, errnum);
	if (status != 0)
		return true;
	if (ErrorCaptureTop->cf_warn != nullptr) {
		ErrorCaptureTop->cf_warn(ErrorCaptureTop->cf_warnuser, failure.cf_text);
		return false;
	}
	flockfile(stderr);
	fflush(stderr);
	fprintf(stderr, "%s: %s\n", ProgramName, failure.cf_text);
	fflush(stderr);
	funlockfile(stderr);
	return false;
}

// Hands the pending failure to the running CaptureErrors, which throws it (error_capture.cpp);
// the throw is not made here, so that a program that never captures links no exception runtime.
[[noreturn]] void ThrowCaptured()
{
	ErrorCaptureTop->cf_throw();
	abort(); // cf_throw does not return
}

} // namespace

bool ErrorsCaptured()
{
	return ErrorCaptureTop != nullptr;
}

int SetErrorReport(ErrorReport *er, int status, const char *format, ...)
{
	if (er == nullptr)
		return status;
	er->er_status = status;
	va_list ap;
	va_start(ap, format);
	vsnprintf(er->er_text, sizeof er->er_text, format, ap);
	va_end(ap);
	return status;
}

void ReportError(int status, int errnum, const char *format, ...)
{
	if (errnum < 0)
		errnum = errno;
	va_list ap;
	if (ErrorCaptureTop != nullptr) {
		va_start(ap, format);
		bool fail = Captured(status, format, ap, errnum);
		va_end(ap);
		if (fail)
			ThrowCaptured();
		return;
	}
	if (reportHook != nullptr)
		reportHook(status);
	va_start(ap, format);
	WriteMessage(nullptr, format, ap, errnum);
	va_end(ap);
	Deliver(status);
}

void FatalError(int errnum, const char *format, ...)
{
	if (errnum < 0)
		errnum = errno;
	va_list ap;
	if (ErrorCaptureTop != nullptr) {
		va_start(ap, format);
		Captured(1, format, ap, errnum);
		va_end(ap);
		ThrowCaptured();
	}
	if (reportHook != nullptr)
		reportHook(1);
	va_start(ap, format);
	WriteMessage(nullptr, format, ap, errnum);
	va_end(ap);
	Deliver(1);
	exit(1); // Deliver ends the program for any status but 0; this says so to the compiler
}

void Panic(const char *format, ...)
{
	InstallErrorTrap(nullptr);
	va_list ap;
	va_start(ap, format);
	WriteMessage("panic: ", format, ap, 0);
	va_end(ap);
	abort();
}

void SetReportHook(ReportHookFn fn)
{
	reportHook = fn;
}

void InstallErrorTrap(ErrorTrapFn fn)
{
	if (trapStream != nullptr) {
		fclose(trapStream);
		trapStream = nullptr;
	}
	trapFn = fn;
	if (fn == nullptr)
		return;

	char name[512];
	int fd = CreateTempFile(name);
	if (fd < 0)
		ReportError(1, -1, "cannot create temporary file %s", name);
	// The stream keeps the file alive; unlinking now leaves nothing behind however we end.
	unlink(name);
	if (textBuf == nullptr) {
		textBuf = static_cast<char *>(malloc(FirstTextCap));
		if (textBuf == nullptr) {
			close(fd);
			ReportError(1, -1, "cannot get space for error buffer");
		}
		textCap = FirstTextCap;
	}
	FILE *fp = fdopen(fd, "r+");
	if (fp == nullptr) {
		int e = errno;
		close(fd);
		ReportError(1, e, "cannot get stdio file for error trap");
	}
	trapStream = fp;
}

char *SaveString(const char *s)
{
	size_t n = strlen(s) + 1;
	char *p = static_cast<char *>(malloc(n));
	if (p == nullptr)
		ReportError(1, -1, "no room for %d bytes of string", static_cast<int>(n));
	memcpy(p, s, n);
	return p;
}

int CreateTempFile(char *name)
{
	const char *dir = getenv("TMPDIR");
	if (dir == nullptr || *dir == '\0')
		dir = "/tmp";
	int len = snprintf(name, 512, "%s/dvisupportXXXXXX", dir);
	if (len < 0 || len >= 512) {
		errno = ENAMETOOLONG;
		return -1;
	}
	// Exclusive creation under a random name, owner read/write only.
	return mkostemp(name, O_CLOEXEC);
}
