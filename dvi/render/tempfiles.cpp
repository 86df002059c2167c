#include "render/tempfiles.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

const int Guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The held files. Both are created once and never destroyed, so that exit handlers and the
// signal thread can use them while the program ends.
std::mutex &Lock()
{
	static std::mutex *m = new std::mutex;
	return *m;
}

std::set<std::string> &Held()
{
	static std::set<std::string> *s = new std::set<std::string>;
	return *s;
}

bool Ending; // under Lock(): the files are gone and no new one may be made

sigset_t GuardedSet()
{
	sigset_t set;
	sigemptyset(&set);
	for (int s : Guarded)
		sigaddset(&set, s);
	return set;
}

// Under Lock(): removes every held file and refuses new ones from here on.
void RemoveAllLocked()
{
	for (const std::string &p : Held())
		unlink(p.c_str());
	Held().clear();
	Ending = true;
}

void RemoveAtExit()
{
	std::lock_guard<std::mutex> hold(Lock());
	RemoveAllLocked();
}

[[noreturn]] void EndBySignal(int sig)
{
	Lock().lock(); // kept: no thread makes or renames a file from here on
	RemoveAllLocked();
	std::fflush(stderr);
	signal(sig, SIG_DFL);
	sigset_t one;
	sigemptyset(&one);
	sigaddset(&one, sig);
	pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
	raise(sig);
	// A signal that does not end the program by default would come back here.
	_exit(128 + sig);
}

void Watch()
{
	sigset_t set = GuardedSet();
	int sig = 0;
	while (sigwait(&set, &sig) != 0) {
	}
	EndBySignal(sig);
}

bool ExitHandlerSet;

void SetExitHandler()
{
	if (!ExitHandlerSet) {
		ExitHandlerSet = true;
		std::atexit(RemoveAtExit);
	}
}

} // namespace

void GuardTempFiles()
{
	static bool started;
	if (started)
		return;
	started = true;
	{
		std::lock_guard<std::mutex> hold(Lock());
		SetExitHandler();
	}
	sigset_t set = GuardedSet();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
	std::thread(Watch).detach();
}

int CreateHeldTemp(std::string *path)
{
	std::lock_guard<std::mutex> hold(Lock());
	SetExitHandler();
	if (Ending) {
		errno = EINTR;
		return -1;
	}
	std::vector<char> name(path->begin(), path->end());
	name.push_back('\0');
	int fd = mkstemp(name.data());
	if (fd < 0)
		return -1;
	*path = name.data();
	try {
		Held().insert(*path);
	} catch (...) {
		close(fd);
		unlink(name.data());
		errno = ENOMEM;
		return -1;
	}
	return fd;
}

int RenameHeldTemp(const std::string &path, const std::string &target)
{
	std::lock_guard<std::mutex> hold(Lock());
	int r = rename(path.c_str(), target.c_str());
	int e = errno;
	if (r != 0)
		unlink(path.c_str());
	Held().erase(path);
	errno = e;
	return r;
}

void RemoveHeldTemp(const std::string &path)
{
	std::lock_guard<std::mutex> hold(Lock());
	int e = errno;
	unlink(path.c_str());
	Held().erase(path);
	errno = e;
}

void DieOfSignal(int sig)
{
	EndBySignal(sig);
}

void UnblockGuardedSignals()
{
	sigset_t set = GuardedSet();
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
