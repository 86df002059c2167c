// Seekable input: a pipe or terminal is copied to an anonymous temporary file.
#include "dvisupport/seek.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dvisupport/error.h"

namespace {

constexpr size_t CopyBufSize = 64 * 1024;

// Closes f and leaves errno as it was, so that the caller sees why the copy failed.
void CloseKeepingErrno(FILE *f)
{
	int e = errno;
	fclose(f);
	errno = e;
}

void CloseFdKeepingErrno(int fd)
{
	int e = errno;
	close(fd);
	errno = e;
}

bool WriteAll(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, p, n);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		p += w;
		n -= size_t(w);
	}
	return true;
}

} // namespace

FILE *EnsureSeekable(FILE *f)
{
	int fd = fileno(f);
	struct stat st;
	if (lseek(fd, 0, SEEK_CUR) < 0 || isatty(fd) || (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)))
		return CopyToTempFile(f);
	return f;
}

FILE *CopyToTempFile(FILE *f)
{
	char name[512];
	int tmp = CreateTempFile(name);
	if (tmp < 0) {
		CloseKeepingErrno(f);
		return nullptr;
	}
	// The open descriptor keeps the file; without a name it cannot outlive the process.
	unlink(name);

	int in = fileno(f);
	(void)lseek(in, 0, SEEK_SET); // a pipe simply continues where it is

	thread_local char buf[CopyBufSize]; // each thread copies through its own
	for (;;) {
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			CloseFdKeepingErrno(tmp);
			CloseKeepingErrno(f);
			return nullptr;
		}
		if (n == 0)
			break;
		if (!WriteAll(tmp, buf, size_t(n))) {
			CloseFdKeepingErrno(tmp);
			CloseKeepingErrno(f);
			return nullptr;
		}
	}

	fclose(f);
	if (lseek(tmp, 0, SEEK_SET) < 0) {
		CloseFdKeepingErrno(tmp);
		return nullptr;
	}
	errno = 0;
	FILE *copy = fdopen(tmp, "r");
	if (copy == nullptr) {
		if (errno == 0)
			errno = EMFILE;
		CloseFdKeepingErrno(tmp);
	}
	return copy;
}
