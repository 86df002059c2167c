// The named output of pagecull and pageimpose. A named output that is a regular file (or not
// there yet) is written to a temporary file beside it, ".NAME.XXXXXX", which is renamed over it
// only once all of the output is written and closed: a failed run leaves the old file as it
// was, and makes none where there was none. A signal that ends the program (INT, TERM, HUP,
// PIPE) takes the temporary file with it and then ends the program as it would have. The file
// ends with the permissions a plain open would have left, and a symbolic link is followed, so
// that the file it leads to is replaced and the link stays.
//
// What differs between the tools stays in them: which outputs they write in place (as they
// come), what they do where no temporary file can be made, and which name their messages give
// (the name as given, or the file a link leads to). Like tool_io.h, each tool includes this
// header once, so the state here is its own. Nothing here throws or needs the C++ runtime.
#ifndef DVI_TOOL_OUTPUT_H
#define DVI_TOOL_OUTPUT_H

#include "dvisupport/error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

static char TempPath[4096];            // the temporary file, while TempLive
static char FinalPath[4096];           // the file it replaces
static volatile sig_atomic_t TempLive; // TempPath exists and is ours to remove
static constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Whether two stats name one regular file (also through links: same device and inode).
static bool SameFile(const struct stat &a, const struct stat &b)
{
	return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A signal that ends the program takes the temporary file with it; the signal then ends the
// program as it would have (the handler is reset on entry, the signal raised again, and it is
// delivered once the handler returns).
static void RemoveTempOnSignal(int sig)
{
	int saved = errno;
	if (TempLive)
		(void)unlink(TempPath);
	TempLive = 0;
	signal(sig, SIG_DFL);
	raise(sig);
	errno = saved;
}

// Blocks (or unblocks) the cleanup signals in the calling thread, around the steps that make or
// rename the temporary file, so that the handler never sees a name half made or already used.
// The tools' own threads run only while the output is written, between those steps.
static void BlockCleanupSignals(bool block, sigset_t *saved)
{
	if (block) {
		sigset_t set;
		sigemptyset(&set);
		for (int sig : CleanupSignals)
			sigaddset(&set, sig);
		pthread_sigmask(SIG_BLOCK, &set, saved);
	} else {
		pthread_sigmask(SIG_SETMASK, saved, nullptr);
	}
}

// The handlers go in once (the fuzz harnesses run a tool's main more than once), and only for
// the signals that are not ignored: a run started with one ignored (nohup) keeps ignoring it.
static void InstallCleanupHandlers()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	for (int sig : CleanupSignals) {
		struct sigaction old;
		if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
			continue;
		struct sigaction sa {};
		sa.sa_handler = RemoveTempOnSignal;
		sigemptyset(&sa.sa_mask);
		for (int other : CleanupSignals)
			sigaddset(&sa.sa_mask, other);
		sigaction(sig, &sa, nullptr);
	}
}

// Puts in FinalPath the file that the named output name replaces (exists: stat(name) gave st):
// name itself, or the file a symbolic link leads to. False where a plain open is what writes
// the output: a dangling link, or a link whose file has no path of its own (/proc/self/fd/N of
// a deleted or an in-memory file). A name too long to hold is fatal, "cannot write NAME".
static bool FindReplacedFile(const char *name, bool exists, const struct stat *st)
{
	const char *target = name;
	char *real = nullptr;
	struct stat lst;
	if (lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
		real = exists ? realpath(name, nullptr) : nullptr;
		struct stat rst;
		if (real == nullptr || stat(real, &rst) != 0 || !SameFile(rst, *st)) {
			std::free(real);
			return false;
		}
		target = real;
	}
	int n = std::snprintf(FinalPath, sizeof FinalPath, "%s", target);
	std::free(real);
	if (n < 0 || static_cast<size_t>(n) >= sizeof FinalPath)
		ReportError(1, ENAMETOOLONG, "cannot write %s", name);
	return true;
}

// Makes the temporary file beside FinalPath, with the permissions that opening FinalPath would
// have left it: an existing file's mode (exists, st its status) and owner, where the system
// allows, else 0666 less the umask. Its name is FinalPath's directory, '.', its last part and
// ".XXXXXX"; where that would be longer than a name may be, ".TOOL.XXXXXX" (tool: the
// program's name). Returns its descriptor, or -1 with errno set where the file cannot be made
// (the tool decides what follows); a name too long for any of that, or permissions that cannot
// be set, are fatal: "cannot write SHOWN".
static int CreateTempOutput(const char *shown, const char *tool, bool exists, const struct stat *st)
{
	const char *slash = std::strrchr(FinalPath, '/');
	int dirlen = slash == nullptr ? 0 : static_cast<int>(slash + 1 - FinalPath);
	const char *base = FinalPath + dirlen;
	if (std::strlen(base) + 8 > 255)
		base = tool;
	int n = std::snprintf(TempPath, sizeof TempPath, "%.*s.%s.XXXXXX", dirlen, FinalPath, base);
	if (n >= 0 && static_cast<size_t>(n) >= sizeof TempPath && base != tool)
		n = std::snprintf(TempPath, sizeof TempPath, "%.*s.%s.XXXXXX", dirlen, FinalPath, tool);
	if (n < 0 || static_cast<size_t>(n) >= sizeof TempPath)
		ReportError(1, ENAMETOOLONG, "cannot write %s", shown);
	InstallCleanupHandlers();
	sigset_t saved;
	BlockCleanupSignals(true, &saved); // the file exists only once the handlers know it
	int fd = mkostemp(TempPath, O_CLOEXEC);
	int err = errno;
	if (fd >= 0)
		TempLive = 1;
	BlockCleanupSignals(false, &saved);
	if (fd < 0) {
		errno = err;
		return -1;
	}
	mode_t mode;
	if (exists) {
		mode = st->st_mode & 07777;
		(void)!fchown(fd, st->st_uid, st->st_gid); // as another user, the file stays ours
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	if (fchmod(fd, mode) != 0)
		ReportError(1, -1, "cannot write %s", shown);
	return fd;
}

// After the output was written and closed without error: the temporary file takes FinalPath's
// place. Returns 0 (also where there is no temporary file), or errno where the rename failed;
// the temporary file is gone then too.
static int CommitTempOutput()
{
	if (!TempLive)
		return 0;
	sigset_t saved;
	BlockCleanupSignals(true, &saved);
	int r = rename(TempPath, FinalPath);
	int err = errno;
	if (r != 0)
		(void)unlink(TempPath);
	TempLive = 0;
	BlockCleanupSignals(false, &saved);
	return r == 0 ? 0 : err;
}

// After a failure (at exit, or at the start of a run after one escaped through an error trap):
// the temporary file goes.
static void DiscardTempOutput()
{
	if (TempLive) {
		(void)unlink(TempPath);
		TempLive = 0;
	}
}

// An output written in place on fd (st its status) is emptied as a plain open would, true on
// success. Only a regular file that holds something is truncated: ext4 takes a truncation to
// size 0, even of an empty file, for a file being replaced, and then starts the write-back of
// all of it in the close call (about 15 ms for 100 MB); a new file would pay for nothing.
static bool TruncateInPlace(int fd, const struct stat *st)
{
	return !S_ISREG(st->st_mode) || st->st_size == 0 || ftruncate(fd, 0) == 0;
}

#endif
