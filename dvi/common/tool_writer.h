// The writer thread that pagecull and pageimpose hand full output buffers to in a silent run,
// so that the kernel's copy of one buffer overlaps the filling of the other. A silent run says
// nothing on standard error but its last report, so nothing it shows can tell when a write took
// place, as long as a write error is still the first and only report: the next flush waits for
// the write before, every report (through the tool's report hook, with SettleWriter) waits for
// the write in flight, and a failed write is then reported in its place, where a write in the
// main thread would have failed. A run with progress text writes in the main thread, where each
// flush stands in its place among the progress pieces; so does a run where the thread cannot be
// started.
//
// The tool's FlushOutput and WriteOut (tool_io.h) are FlushOutputTo and WriteOutTo on its output
// descriptor; it defines OutputFailed, what it notes of a failed write before it reports it.
// StopWriter ends and joins the thread and resets the state for the next run (the fuzz
// harnesses run a tool's main more than once). Include after tool_io.h.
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

static unsigned char OutBufs[2][BufSize]; // OutBuf is one of them

// The tests turn this off to compare a run with the writer thread with one without.
static bool WriteBehind = true;

// A write of the output failed with errno err (0: unknown): "error writing DVI file" after what
// the tool notes of it (that the fault is the output's, not the input's).
[[noreturn]] static void OutputFailed(int err);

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

// Reports the failure of an earlier write handed to the writer, if any.
static void SettleWriter()
{
	int err;
	if (WaitWriter(&err))
		OutputFailed(err);
}

// A block written to fd at once, after the writer has written the one before.
static void WriteOutTo(int fd, const unsigned char *p, size_t n)
{
	SettleWriter();
	if (!WriteAll(fd, p, n))
		OutputFailed(errno);
}

// Hands on the OutLen bytes at OutBuf for fd and empties the buffer: in a silent run to the
// writer thread (started at the first block), OutBuf then becoming the other buffer; else, or
// where the thread cannot be started, written here.
static inline void FlushOutputTo(int fd, bool silent)
{
	if (OutLen == 0)
		return;
	size_t n = OutLen;
	OutLen = 0;
	if (silent && WriteBehind && !OutThreadTried) {
		OutThreadTried = true;
		OutThreadRunning = pthread_create(&OutThread, nullptr, WriterMain,
							   reinterpret_cast<void *>(static_cast<intptr_t>(fd))) == 0;
	}
	if (OutThreadRunning) {
		SettleWriter();
		pthread_mutex_lock(&OutLock);
		OutPending = OutBuf;
		OutPendingLen = n;
		pthread_cond_broadcast(&OutCond);
		pthread_mutex_unlock(&OutLock);
		OutBuf = OutBuf == OutBufs[0] ? OutBufs[1] : OutBufs[0];
		return;
	}
	if (!WriteAll(fd, OutBuf, n))
		OutputFailed(errno);
}

#endif
