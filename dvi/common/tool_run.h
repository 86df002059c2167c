// The command line of pagecull and pageimpose: the start of a run of main, and the usage exit.
// Before the include the tool defines UsageText, its usage lines (one %s: the program's name);
// it defines the two functions StartRun installs, FlushAtExit (at exit) and BeforeReport (the
// report hook, before every message). Like the other headers here, each tool includes this one
// once.
#ifndef DVI_TOOL_RUN_H
#define DVI_TOOL_RUN_H

#include "dvisupport/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void FlushAtExit();
static void BeforeReport(int status);

// The start of a run of main (after the tool has reset its run state): the program's name for
// messages (argv[0], else name), and, once in the process (the fuzz harnesses run main more than
// once), standard error fully buffered in a buffer of its own, FlushAtExit at exit and
// BeforeReport before every report. The tool's main answers --help and --version itself, in
// its own body: a call that decides whether main returns at once costs pagecull's copy loop,
// inlined further down in main, about 0.5 % more instructions.
static void StartRun(int argc, char **argv, const char *name)
{
	ProgramName = argc > 0 ? argv[0] : name;
	static bool once = false;
	if (!once) {
		static char errbuf[512];
		std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);
		std::atexit(FlushAtExit);
		SetReportHook(BeforeReport);
		once = true;
	}
}

// The usage text on standard error, and exit status 1.
[[noreturn]] static void UsageExit()
{
	std::fprintf(stderr, UsageText, ProgramName);
	std::fflush(stderr);
	std::exit(1);
}

// What is wrong with the command line, in one line before the usage text.
[[noreturn]] static void UsageError(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void UsageError(const char *format, ...)
{
	std::fprintf(stderr, "%s: ", ProgramName);
	va_list ap;
	va_start(ap, format);
	std::vfprintf(stderr, format, ap);
	va_end(ap);
	std::fputc('\n', stderr);
	UsageExit();
}

#endif
