/*
 * Runs a function or a program in a forked child and returns its exit status or signal with the
 * captured output. Both entry points create the capture files before the fork, redirect the
 * child's descriptors onto them with dup2, and leave the waiting, reading and deleting to Collect.
 * The file and directory helpers below are used by the tests directly as well, and failures in the
 * parent are thrown as std::runtime_error.
 */
#include "childproc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace dvitest {

namespace {

std::string TempRoot()
{
	const char *d = getenv("TMPDIR");
	return (d != nullptr && *d != '\0') ? d : "/tmp";
}

// An unlinked-later temporary file for the child's output; returns its descriptor.
int CaptureFile(std::string &name)
{
	std::string templ = TempRoot() + "/dvitest-outXXXXXX";
	// mkstemp overwrites the six X in place, so it needs a writable, terminated copy; the name it
	// chose is then handed back for Drain.
	std::vector<char> buf(templ.begin(), templ.end());
	buf.push_back('\0');
	int fd = mkstemp(buf.data());
	if (fd < 0)
		throw std::runtime_error("mkstemp: " + std::string(strerror(errno)));
	name = buf.data();
	return fd;
}

// Reads the file afresh by name, because the child shares this descriptor's offset and leaves it
// behind the text it wrote. The file is deleted only after that.
std::string Drain(int fd, const std::string &name)
{
	close(fd);
	std::string s = ReadFileBytes(name);
	unlink(name.c_str());
	return s;
}

ChildResult Collect(
	pid_t pid, int outfd, const std::string &outname, int errfd, const std::string &errname)
{
	ChildResult r;
	int ws = 0;
	// A signal arriving in the parent can interrupt the wait, which is then simply repeated.
	while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
	}
	if (WIFEXITED(ws))
		r.status = WEXITSTATUS(ws);
	else if (WIFSIGNALED(ws))
		r.signal = WTERMSIG(ws);
	// Read only after the child has ended, so its output is complete.
	r.out = Drain(outfd, outname);
	r.err = Drain(errfd, errname);
	return r;
}

} // namespace

ChildResult RunInChild(const std::function<void()> &fn)
{
	std::string outname, errname;
	int outfd = CaptureFile(outname);
	int errfd = CaptureFile(errname);
	fflush(nullptr); // nothing buffered may be written twice
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork: " + std::string(strerror(errno)));
	if (pid == 0) {
		dup2(outfd, 1);
		dup2(errfd, 2);
		// No exception may leave this block, or the child would unwind into a second copy of the
		// caller and go on running it.
		try {
			fn();
		} catch (const std::exception &e) {
			fprintf(stderr, "exception: %s\n", e.what());
			fflush(nullptr);
			_exit(125);
		} catch (...) {
			fprintf(stderr, "exception\n");
			fflush(nullptr);
			_exit(125);
		}
		// _exit neither flushes stdio nor runs the exit handlers inherited from the parent, so the
		// buffers are flushed by hand first.
		fflush(nullptr);
		_exit(0);
	}
	return Collect(pid, outfd, outname, errfd, errname);
}

ChildResult RunCommand(const std::vector<std::string> &argv, const std::string &stdinData)
{
	std::string inname, outname, errname;
	int infd = CaptureFile(inname);
	// stdin from a file rather than a pipe: no deadlock whatever the program reads or writes.
	if (!stdinData.empty() &&
		write(infd, stdinData.data(), stdinData.size()) != static_cast<ssize_t>(stdinData.size()))
		throw std::runtime_error("cannot write child input");
	// The write left the offset at the end and the child shares it, so without the rewind the
	// program would read end of file at once.
	lseek(infd, 0, SEEK_SET);
	// The open descriptor keeps the data alive after the name is gone.
	unlink(inname.c_str());
	int outfd = CaptureFile(outname);
	int errfd = CaptureFile(errname);
	// These pointers borrow from the strings in argv, and execvp needs the null pointer that ends
	// the list.
	std::vector<char *> args;
	for (const auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork: " + std::string(strerror(errno)));
	if (pid == 0) {
		dup2(infd, 0);
		dup2(outfd, 1);
		dup2(errfd, 2);
		close(infd);
		execvp(args[0], args.data());
		// Reached only when execvp fails. stderr is unbuffered, so the message gets out although
		// _exit flushes nothing.
		fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
		_exit(127);
	}
	close(infd);
	return Collect(pid, outfd, outname, errfd, errname);
}

std::string ReadFileBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string OutputFileOrNone(const std::string &path)
{
	if (access(path.c_str(), F_OK) != 0)
		return "(no file)";
	return ReadFileBytes(path);
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

std::string MakeTempDir()
{
	std::string templ = TempRoot() + "/dvitest-XXXXXX";
	std::vector<char> buf(templ.begin(), templ.end());
	buf.push_back('\0');
	if (mkdtemp(buf.data()) == nullptr)
		throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
	return buf.data();
}

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir()
{
	// With an error code, remove_all reports file system errors here instead of throwing them out
	// of a destructor; the result is ignored.
	std::error_code ec;
	std::filesystem::remove_all(path_, ec);
}

} // namespace dvitest
