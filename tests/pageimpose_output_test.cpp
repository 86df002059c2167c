// pageimpose's named output: written beside the target and put in its place only when complete,
// so a failed or interrupted run leaves an existing file as it was and makes none where there
// was none; the file ends with the permissions a plain open would have given it.
#include "bytes.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dvitest;

namespace {

std::string Tool()
{
	const char *dir = std::getenv("DVI_BUILD_DIR");
	return std::string(dir != nullptr && *dir ? dir : DVI_BUILD_DIR) + "/dvi/pageimpose";
}

constexpr uint32_t CK = 0x12345678;
constexpr int32_t SZ = 655360;

// n pages, each with a mark and a special of pad bytes; page bad (from 1, 0 for none) holds an
// undefined opcode after its mark.
std::string Doc(int n, int bad = 0, size_t pad = 0)
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "doc");
	for (int k = 1; k <= n; k++) {
		w.bop(k);
		if (k == 1)
			w.fnt_def(3, CK, SZ, SZ, "", "cmr10");
		w.fnt(3).set_char('A').set_rule(k, k);
		if (pad > 0)
			w.xxx(std::string(pad, 'p'));
		if (k == bad)
			w.u8(250);
		w.eop();
	}
	w.post(100, 200, 0).fnt_def(3, CK, SZ, SZ, "", "cmr10").post_post();
	return w.bytes;
}

std::set<std::string> Entries(const std::string &dir)
{
	std::set<std::string> names;
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return names;
	while (dirent *e = readdir(d))
		if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
			names.insert(e->d_name);
	closedir(d);
	return names;
}

TEST(PageimposeOutput, AFailedRunKeepsTheOldFileAndMakesNone)
{
	const std::string whole = Doc(50);
	const struct {
		const char *what;
		std::string input;
	} cases[] = {
		{"damage in the first page", Doc(50, 1)},
		// Past the first 128 KiB buffer: part of the output has been written when it fails.
		{"damage in page 40 of 50", Doc(50, 40, 4000)},
		{"cut inside its last page", whole.substr(0, whole.size() - 70)},
		{"not a DVI file", "hello\n"},
	};
	for (const auto &c : cases) {
		for (bool existing : {true, false}) {
			TempDir dir;
			std::string in = dir.file("in.dvi"), out = dir.file("out.dvi");
			WriteFileBytes(in, c.input);
			if (existing)
				WriteFileBytes(out, "the good old output");
			ChildResult r = RunCommand({Tool(), "-n", "2", "-o", out, in});
			std::string what = std::string(c.what) + (existing ? ", over a file" : ", no file");
			EXPECT_EQ(r.status, 1) << what << r.err;
			std::set<std::string> want = {"in.dvi"};
			if (existing)
				want.insert("out.dvi");
			EXPECT_EQ(Entries(dir.path()), want) << what;
			if (existing) {
				EXPECT_EQ(ReadFileBytes(out), "the good old output") << what;
			}
		}
	}
	// Standard output is still written as it comes: up to the damage.
	ChildResult r = RunCommand({Tool(), "-s", "-"}, Doc(50, 40, 4000));
	EXPECT_EQ(r.status, 1);
	EXPECT_GT(r.out.size(), 100000u);
}

TEST(PageimposeOutput, PermissionsAndLinksAsAPlainOpenLeavesThem)
{
	TempDir dir;
	std::string in = dir.file("in.dvi"), out = dir.file("out.dvi");
	WriteFileBytes(in, Doc(3));
	auto mode = [](const std::string &path) {
		struct stat st;
		return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
	};
	// A new file: 0666 less the umask.
	mode_t old = umask(027);
	ChildResult r = RunCommand({Tool(), "-s", "-o", out, in});
	umask(old);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(mode(out), 0640);
	// An existing file keeps its mode, whatever the umask.
	ASSERT_EQ(chmod(out.c_str(), 0604), 0);
	r = RunCommand({Tool(), "-s", "-r", "-o", out, in});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(mode(out), 0604);
	std::string reversed = ReadFileBytes(out);
	// Through a symbolic link: the file it leads to is replaced, the link stays a link.
	ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
	std::string target = dir.file("sub/real.dvi"), link = dir.file("link.dvi");
	WriteFileBytes(target, "old");
	ASSERT_EQ(chmod(target.c_str(), 0600), 0);
	ASSERT_EQ(symlink("sub/real.dvi", link.c_str()), 0);
	r = RunCommand({Tool(), "-s", "-r", "-o", link, in});
	ASSERT_EQ(r.status, 0) << r.err;
	struct stat lst;
	ASSERT_EQ(lstat(link.c_str(), &lst), 0);
	EXPECT_TRUE(S_ISLNK(lst.st_mode));
	EXPECT_EQ(ReadFileBytes(target), reversed);
	EXPECT_EQ(mode(target), 0600);
	EXPECT_EQ(Entries(dir.file("sub")), std::set<std::string>{"real.dvi"});
	// A link to the input is the input.
	r = RunCommand({Tool(), "-s", "-o", link, target});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, Tool() + ": will not write " + link + ": it is the input file\n");
	EXPECT_EQ(ReadFileBytes(target), reversed);
	EXPECT_EQ(Entries(dir.file("sub")), std::set<std::string>{"real.dvi"});
	// A directory that cannot take the temporary file, or a file that cannot be written:
	// nothing is written (a test run as root can write anything).
	if (geteuid() != 0) {
		ASSERT_EQ(chmod(target.c_str(), 0400), 0);
		r = RunCommand({Tool(), "-s", "-o", target, in});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, Tool() + ": cannot write " + target + ": Permission denied\n");
		EXPECT_EQ(ReadFileBytes(target), reversed);
		ASSERT_EQ(chmod(target.c_str(), 0600), 0);
		ASSERT_EQ(chmod(dir.file("sub").c_str(), 0555), 0);
		r = RunCommand({Tool(), "-s", "-o", target, in});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, Tool() + ": cannot write " + target + ": Permission denied\n");
		chmod(dir.file("sub").c_str(), 0755);
	}
}

// A running pageimpose whose standard input and standard error are pipes of the test's.
struct Running {
	pid_t pid = -1;
	int in = -1;  // its standard input
	int err = -1; // its standard error, a small pipe that nobody reads
};

Running Start(const std::vector<std::string> &args)
{
	int inPipe[2], errPipe[2];
	if (pipe(inPipe) != 0 || pipe(errPipe) != 0)
		throw std::runtime_error("pipe");
	fcntl(errPipe[0], F_SETPIPE_SZ, 4096); // the progress line soon fills it
	std::vector<char *> argv;
	std::string tool = Tool();
	argv.push_back(tool.data());
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, SIG_DFL); // the test itself ignores it
		dup2(inPipe[0], 0);
		dup2(errPipe[1], 2);
		close(inPipe[0]);
		close(inPipe[1]);
		close(errPipe[0]);
		close(errPipe[1]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(inPipe[0]);
	close(errPipe[1]);
	return Running{pid, inPipe[1], errPipe[0]};
}

// Waits (up to 20 s) until ready() holds.
bool Await(const std::function<bool()> &ready)
{
	for (int i = 0; i < 2000; i++) {
		if (ready())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

bool HasTemp(const std::string &dir)
{
	for (const std::string &e : Entries(dir))
		if (e[0] == '.')
			return true;
	return false;
}

TEST(PageimposeOutput, SignalsLeaveNoTemporaryFile)
{
	signal(SIGPIPE, SIG_IGN); // the test writes into pipes whose readers may be gone
	const std::string big = Doc(20000, 0, 60); // about 70 KB of progress
	struct Case {
		const char *what;
		int sig;
		bool fromStdin; // the input is standard input, left open: the tool waits for its end
		int drain;      // bytes of progress read before the signal: later moments of the run
	};
	const Case cases[] = {
		{"INT while the input pipe is read", SIGINT, true, 0},
		{"TERM while sheets are written", SIGTERM, false, 0},
		{"HUP later in the sheets", SIGHUP, false, 20000},
		{"INT with the output half written", SIGINT, false, 40000},
		{"PIPE when the progress has no reader", SIGPIPE, false, 8000},
	};
	for (const Case &c : cases) {
		TempDir dir;
		std::string in = dir.file("in.dvi"), out = dir.file("out.dvi");
		WriteFileBytes(in, big);
		WriteFileBytes(out, "the good old output");
		Running run = Start({"-n", "2", "-o", out, c.fromStdin ? "-" : in});
		if (c.fromStdin) {
			ASSERT_EQ(write(run.in, big.data(), 5000), 5000);
		} else {
			close(run.in);
			run.in = -1;
		}
		// The temporary file is there, and the tool is blocked in its progress or its input.
		ASSERT_TRUE(Await([&] { return HasTemp(dir.path()); })) << c.what;
		char buf[4096];
		for (int got = 0; got < c.drain;) {
			ssize_t n = read(run.err, buf, sizeof buf);
			if (n <= 0)
				break;
			got += static_cast<int>(n);
		}
		if (!c.fromStdin) {
			ASSERT_TRUE(Await([&] {
				int queued = 0;
				return ioctl(run.err, FIONREAD, &queued) == 0 && queued >= 4000;
			})) << c.what;
		} else {
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		if (c.sig == SIGPIPE) {
			// The tool is blocked writing into the full pipe: without a reader, that write fails
			// with SIGPIPE.
			close(run.err);
			run.err = -1;
		} else {
			kill(run.pid, c.sig);
		}
		int status = 0;
		ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
		EXPECT_TRUE(WIFSIGNALED(status)) << c.what << ": status " << status;
		if (WIFSIGNALED(status)) {
			EXPECT_EQ(WTERMSIG(status), c.sig) << c.what;
		}
		EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"in.dvi", "out.dvi"})) << c.what;
		EXPECT_TRUE(ReadFileBytes(out) == "the good old output") << c.what;
		if (run.in >= 0)
			close(run.in);
		if (run.err >= 0)
			close(run.err);
	}
}

} // namespace
