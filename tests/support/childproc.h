// Run code or a program in a child process and collect how it ended and what it printed, so
// that fatal paths (exit status, abort, exact message lines) can be checked from a test.
#ifndef DVITEST_CHILDPROC_H
#define DVITEST_CHILDPROC_H

#include <functional>
#include <string>
#include <vector>

namespace dvitest {

struct ChildResult {
	int status = -1; // exit status, or -1 when the child was killed by a signal
	int signal = 0;  // the signal that ended the child, or 0
	std::string out; // everything written to standard output
	std::string err; // everything written to standard error
};

// fork; the child sends stdout and stderr to temporary files, runs fn, flushes and _exit(0).
// A C++ exception escaping fn ends the child with status 125 and its what() on stderr.
ChildResult RunInChild(const std::function<void()> &fn);

// fork and exec argv (PATH is searched), stdin fed from stdinData, stdout and stderr captured as
// bytes. Status 127 when the program cannot be started.
ChildResult RunCommand(const std::vector<std::string> &argv, const std::string &stdinData = "");

std::string ReadFileBytes(const std::string &path);
// A program's output file: its bytes, or "(no file)" where there is none (a failed run that
// writes to a named file leaves none).
std::string OutputFileOrNone(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

// A fresh, empty directory under $TMPDIR (else /tmp); the caller removes it.
std::string MakeTempDir();

// A fresh directory that is removed with everything in it when the object goes away.
class TempDir {
	public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }

	private:
	std::string path_;
};

} // namespace dvitest

#endif
