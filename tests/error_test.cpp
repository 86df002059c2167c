// Error reporting: the message layout, exit statuses, the error trap, Panic, SaveString and
// CreateTempFile. Every report that may end the program runs in a child process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "childproc.h"
#include "dvisupport/error.h"

using dvitest::RunInChild;
using dvitest::TempDir;

namespace {

// What the trap function saw, printed on stdout so the parent can check the order.
void PrintingTrap(int status, const char *text)
{
	// The brackets mark exactly where the text starts and stops, so the trailing newline shows as
	// a "]" on a line of its own.
	printf("trap %d [%s]\n", status, text);
}

// Carries the exit status out of the trap next to the message. The base class keeps its own copy
// of the text, so what() still works once the report has been unwound.
struct Escape : std::runtime_error {
	int status;
	Escape(int s, const char *t) : std::runtime_error(t), status(s) {}
};

// Throwing on a non-zero status leaves the report before it can exit the process. Status 0 returns
// normally, so the caller of a warning carries on.
void ThrowingTrap(int status, const char *text)
{
	if (status != 0)
		throw Escape(status, text);
	printf("warning [%s]\n", text);
}

// Leaves out "." and "..", so an empty directory gives size 0 and the size is the number of files
// left behind.
std::set<std::string> Entries(const std::string &dir)
{
	std::set<std::string> names;
	DIR *d = opendir(dir.c_str());
	while (dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			names.insert(e->d_name);
	closedir(d);
	return names;
}

} // namespace

// An error number of 0 adds no suffix, even with errno at 2. A negative one takes errno as it
// stands at the call, and adds nothing if that is 0. A positive one is used itself: ENOENT gives
// its text although errno is 0, and 99999, which the system does not know, is printed as a number.
TEST(ReportError, MessageLayoutAndSystemErrorSuffix)
{
	struct {
		int errnum;
		int errnoBefore;
		const char *want;
	} cases[] = {
		{0, 2, "prog: cannot read in.dvi\n"},
		{-1, 0, "prog: cannot read in.dvi\n"},
		{-1, ENOENT, "prog: cannot read in.dvi: No such file or directory\n"},
		{-5, EACCES, "prog: cannot read in.dvi: Permission denied\n"},
		{ENOENT, 0, "prog: cannot read in.dvi: No such file or directory\n"},
		{EPERM, 0, "prog: cannot read in.dvi: Operation not permitted\n"},
		{99999, 0, "prog: cannot read in.dvi: Unknown error code 99999\n"},
		{4096, 0, "prog: cannot read in.dvi: Unknown error code 4096\n"},
	};
	for (const auto &c : cases) {
		auto res = RunInChild([&] {
			ProgramName = "prog";
			// Set directly before the report, because the negative cases read it and a library
			// call in between could change it.
			errno = c.errnoBefore;
			ReportError(0, c.errnum, "cannot read %s", "in.dvi");
			printf("returned\n");
		});
		EXPECT_EQ(res.status, 0) << c.errnum;
		EXPECT_EQ(res.err, c.want) << c.errnum;
		EXPECT_EQ(res.out, "returned\n") << "status 0 returns";
	}
}

TEST(ReportError, NonZeroStatusEndsWithThatStatusThroughNormalExit)
{
	for (int status : {1, 3, 255}) {
		auto res = RunInChild([&] {
			ProgramName = "prog";
			// Full buffering holds the few bytes printed below in memory wherever stdout leads; it
			// has to be set before the first output.
			setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
			printf("buffered"); // only a normal exit writes this out
			ReportError(status, 0, "bad %ld", 7L);
			printf("returned\n");
		});
		EXPECT_EQ(res.status, status);
		EXPECT_EQ(res.err, "prog: bad 7\n");
		EXPECT_EQ(res.out, "buffered");
	}
}

// FatalError is ReportError with status 1: the same line, the trap first, a normal exit.
TEST(FatalError, ReportsLikeStatusOneAndExits)
{
	auto res = RunInChild([&] {
		ProgramName = "prog";
		setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
		printf("buffered ");
		// Comes after the stdio calls, which may themselves change errno; the -1 below reads it.
		errno = ENOENT;
		FatalError(-1, "cannot read %s", "x");
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.err, std::string("prog: cannot read x: ") + std::strerror(ENOENT) + "\n");
	EXPECT_EQ(res.out, "buffered ");
	res = RunInChild([&] {
		// No program name is set here, since the trap gets the text without a prefix.
		InstallErrorTrap(PrintingTrap);
		FatalError(0, "bad %d", 7);
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.out, "trap 1 [bad 7\n]\n");
}

// Input text goes in through %s and is never taken as a format.
TEST(ReportError, TextArgumentsArePrintedVerbatim)
{
	auto res = RunInChild([] {
		// Both the program name and the argument hold conversion specifications; if either were
		// used as a format, the output would differ or %n would write to memory.
		ProgramName = "p%sg";
		ReportError(0, 0, "name %s", "%d%n%s");
	});
	EXPECT_EQ(res.err, "p%sg: name %d%n%s\n");
}

TEST(ErrorTrap, HandsOverEachMessageWithoutPrefixBeforeTheExit)
{
	TempDir tmp;
	auto res = RunInChild([&] {
		// Must precede the installation, which creates its temporary file in this directory.
		setenv("TMPDIR", tmp.path().c_str(), 1);
		ProgramName = "prog";
		InstallErrorTrap(PrintingTrap);
		// The trap file is gone from the directory as soon as the trap is set up.
		printf("files %zu\n", Entries(tmp.path()).size());
		// The long message goes first so that anything left over from it would show up behind
		// "short".
		ReportError(0, 0, "a rather longer first message %d", 1);
		ReportError(0, 0, "short");
		errno = ENOENT;
		ReportError(0, -1, "cannot open %s", "x.tfm");
		ReportError(0, 99999, "odd");
		std::string big(5000, 'x'); // beyond the first buffer
		ReportError(0, 0, "%s", big.c_str());
		ReportError(2, 0, "fatal");
		printf("returned\n");
	});
	EXPECT_EQ(res.status, 2);
	EXPECT_EQ(res.err, "") << "nothing reaches stderr while trapped";
	std::string want = "files 0\n"
					   "trap 0 [a rather longer first message 1\n]\n"
					   "trap 0 [short\n]\n"
					   "trap 0 [cannot open x.tfm: No such file or directory\n]\n"
					   "trap 0 [odd: Unknown error code 99999\n]\n"
					   "trap 0 [" +
		std::string(5000, 'x') +
		"\n]\n"
		"trap 2 [fatal\n]\n";
	EXPECT_EQ(res.out, want);
}

TEST(ErrorTrap, ReplacingAndRemovingTheTrap)
{
	auto res = RunInChild([] {
		ProgramName = "prog";
		InstallErrorTrap(ThrowingTrap);
		ReportError(0, 0, "one");
		// Installed over the earlier trap without removing that one first; each report goes to
		// whichever trap is current.
		InstallErrorTrap(PrintingTrap);
		ReportError(0, 0, "two");
		InstallErrorTrap(nullptr);
		ReportError(0, 0, "three");
	});
	EXPECT_EQ(res.status, 0);
	EXPECT_EQ(res.out, "warning [one\n]\ntrap 0 [two\n]\n");
	EXPECT_EQ(res.err, "prog: three\n");
}

// A fuzz harness escapes fatal reports by throwing from the trap; the module must stay usable.
TEST(ErrorTrap, ThrowingFromTheTrapEscapesAFatalReport)
{
	auto res = RunInChild([] {
		ProgramName = "prog";
		InstallErrorTrap(ThrowingTrap);
		// Several rounds, each a throw followed by a warning, show that an exception passing
		// through the report leaves the trap working for the next message.
		for (int i = 0; i < 3; i++) {
			try {
				ReportError(1, 0, "fatal number %d", i);
				printf("not reached\n");
			} catch (const Escape &e) {
				printf("caught %d [%s]\n", e.status, e.what());
			}
			ReportError(0, 0, "after %d", i);
		}
	});
	EXPECT_EQ(res.status, 0);
	EXPECT_EQ(res.err, "");
	EXPECT_EQ(res.out,
		"caught 1 [fatal number 0\n]\nwarning [after 0\n]\n"
		"caught 1 [fatal number 1\n]\nwarning [after 1\n]\n"
		"caught 1 [fatal number 2\n]\nwarning [after 2\n]\n");
}

// The trap cannot work without its temporary file, so this failure is fatal with status 1 and goes
// to stderr with the usual prefix.
TEST(ErrorTrap, SetupFailureIsReportedOnStandardError)
{
	auto res = RunInChild([] {
		setenv("TMPDIR", "/nonexistent-dir-for-trap", 1);
		ProgramName = "prog";
		InstallErrorTrap(PrintingTrap);
		printf("returned\n");
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.out, "") << "the new trap function sees nothing";
	// The name is the path that was tried.
	const std::string head =
		"prog: cannot create temporary file /nonexistent-dir-for-trap/dvisupport";
	const std::string tail = ": No such file or directory\n";
	// The six characters between head and tail are only counted, not compared.
	EXPECT_EQ(res.err.size(), head.size() + 6 + tail.size()) << res.err;
	EXPECT_EQ(res.err.substr(0, head.size()), head);
	EXPECT_EQ(res.err.substr(res.err.size() - tail.size()), tail);
}

TEST(Panic, RemovesTheTrapPrintsOnStderrAndAborts)
{
	// The outcome must be the same with and without a trap: death by SIGABRT, not an exit status.
	for (bool trapped : {false, true}) {
		auto res = RunInChild([&] {
			ProgramName = "prog";
			if (trapped)
				InstallErrorTrap(PrintingTrap);
			Panic("HandleDVIFile l=%d", 3);
		});
		EXPECT_EQ(res.signal, SIGABRT) << trapped;
		EXPECT_EQ(res.out, "") << "the trap function is never called";
		EXPECT_EQ(res.err, "prog: panic: HandleDVIFile l=3\n");
	}
}

TEST(SaveString, MakesAnIndependentCopy)
{
	char src[] = "cmr10";
	char *copy = SaveString(src);
	// A separate address, and text that survives the change to the source, prove the copy. It is
	// released with free(), and an empty string also gets an allocation of its own.
	ASSERT_NE(copy, src);
	src[0] = 'X';
	EXPECT_STREQ(copy, "cmr10");
	free(copy);
	char *empty = SaveString("");
	EXPECT_STREQ(empty, "");
	free(empty);
}

TEST(CreateTempFile, MakesFreshPrivateFilesInTmpdir)
{
	TempDir tmp;
	auto res = RunInChild([&] {
		setenv("TMPDIR", tmp.path().c_str(), 1);
		// A repeated name would collapse in the set and bring the count below 50.
		std::set<std::string> names;
		for (int i = 0; i < 50; i++) {
			char name[512];
			int fd = CreateTempFile(name);
			if (fd < 0) {
				printf("failed %s\n", strerror(errno));
				return;
			}
			struct stat st;
			fstat(fd, &st);
			// rfind with position 0 tests for a prefix. The file must be regular, empty, and open
			// to its owner alone.
			if (std::string(name).rfind(tmp.path() + "/", 0) != 0 || !S_ISREG(st.st_mode) ||
				(st.st_mode & 0777) != 0600 || st.st_size != 0)
				printf("bad file %s mode %o\n", name, st.st_mode & 0777);
			// Reading and writing share one file offset; without the seek the read would start at
			// the end and return 0 bytes.
			if (write(fd, "ab", 2) != 2 || lseek(fd, 0, SEEK_SET) != 0)
				printf("not writable\n");
			char buf[2];
			if (read(fd, buf, 2) != 2 || memcmp(buf, "ab", 2) != 0)
				printf("not readable\n");
			close(fd);
			names.insert(name);
		}
		printf("%zu distinct, %zu on disk\n", names.size(), Entries(tmp.path()).size());
	});
	EXPECT_EQ(res.status, 0);
	EXPECT_EQ(res.out, "50 distinct, 50 on disk\n") << "the library removes none of them";
}

TEST(CreateTempFile, FailsCleanlyOnABadDirectory)
{
	auto res = RunInChild([] {
		char name[512];
		// 600 characters cannot fit in the 512-byte name buffer, so the call has to return -1.
		setenv("TMPDIR", std::string(600, 'd').c_str(), 1);
		printf("%d ", CreateTempFile(name));
		setenv("TMPDIR", "/nonexistent-dir-for-temp", 1);
		int fd = CreateTempFile(name);
		printf("%d %s\n", fd, strerror(errno));
		// With TMPDIR unset the file goes to /tmp; only those first five characters are printed,
		// as the rest of the name is not fixed.
		unsetenv("TMPDIR");
		fd = CreateTempFile(name);
		printf("%s\n", std::string(name).substr(0, 5).c_str());
		// This file lies outside any TempDir, so the test removes it itself.
		if (fd >= 0)
			unlink(name);
	});
	EXPECT_EQ(res.out, "-1 -1 No such file or directory\n/tmp/\n");
}
