// The writer thread that pagecull and pageimpose hand full output buffers to in a silent run,
// so that the kernel's copy of one buffer overlaps the filling of the other. The tool starts
// it (OutThread over WriterMain, given the output descriptor) and hands a block by setting
// OutPending under OutLock; WaitWriter waits for the block in hand and says whether a write
// failed; StopWriter ends and joins it and resets the state for the next run (the fuzz
// harnesses run a tool's main more than once). Include after tool_io.h (WriteAll).
#ifndef DVI_TOOL_WRITER_H
#define DVI_TOOL_WRITER_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

static pthread_mutex_t OutLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t OutCond = PTHREAD_COND_INITIALIZER;
static pthread_t OutThread;
static bool OutThreadRunning;           // started and not yet joined
static bool OutThreadTried;             // started (or failed to start) in this run
static const unsigned char *OutPending; // a block handed to the writer (under OutLock)
static size_t OutPendingLen;
static int OutError;   // errno of the writer's failed write, else 0 (under OutLock)
static bool OutFailed; // the writer's write failed (under OutLock)
static bool OutStop;   // the writer is to end (under OutLock)

static void *WriterMain(void *arg)
{
	int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
	pthread_mutex_lock(&OutLock);
	for (;;) {
		while (OutPending == nullptr && !OutStop)
			pthread_cond_wait(&OutCond, &OutLock);
		if (OutPending == nullptr)
			break;
		const unsigned char *p = OutPending;
		size_t n = OutPendingLen;
		pthread_mutex_unlock(&OutLock);
		// After a failure nothing more is written: the run stops at the first failed write.
		bool ok = OutFailed || WriteAll(fd, p, n);
		int err = errno;
		pthread_mutex_lock(&OutLock);
		if (!ok) {
			OutFailed = true;
			OutError = err;
		}
		OutPending = nullptr;
		pthread_cond_broadcast(&OutCond);
	}
	pthread_mutex_unlock(&OutLock);
	return nullptr;
}

// Waits until the writer has no block in hand; true with *err set when a write failed.
static bool WaitWriter(int *err)
{
	if (!OutThreadRunning)
		return false;
	pthread_mutex_lock(&OutLock);
	while (OutPending != nullptr)
		pthread_cond_wait(&OutCond, &OutLock);
	bool failed = OutFailed;
	*err = OutError;
	pthread_mutex_unlock(&OutLock);
	return failed;
}

// Ends and joins the writer of a run (the fuzz harness runs main more than once).
static void StopWriter()
{
	if (OutThreadRunning) {
		pthread_mutex_lock(&OutLock);
		OutStop = true;
		pthread_cond_broadcast(&OutCond);
		pthread_mutex_unlock(&OutLock);
		pthread_join(OutThread, nullptr);
		OutThreadRunning = false;
	}
	OutThreadTried = false;
	OutPending = nullptr;
	OutFailed = false;
	OutError = 0;
	OutStop = false;
}

#endif
