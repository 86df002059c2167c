// Reading font files into memory for the bounded cursor of span.h.
#include "dvisupport/span.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

bool ReadFileAt(int fd, int64_t off, void *buf, size_t n)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = pread(fd, static_cast<char *>(buf) + got, n - got, off_t(off + int64_t(got)));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return false;
		if (r == 0) {
			errno = EIO; // the file is shorter than its status said: it changed under us
			return false;
		}
		got += size_t(r);
	}
	return true;
}

uint8_t *ReadWholeFile(int fd, size_t maxlen, size_t *len)
{
	struct stat st;
	if (fstat(fd, &st) < 0)
		return nullptr;
	if (st.st_size < 0 || uint64_t(st.st_size) > maxlen || uint64_t(st.st_size) >= SIZE_MAX) {
		errno = EFBIG;
		return nullptr;
	}
	size_t n = size_t(st.st_size);
	auto *buf = static_cast<uint8_t *>(std::malloc(n + 1));
	if (buf == nullptr) {
		errno = ENOMEM;
		return nullptr;
	}
	if (!ReadFileAt(fd, 0, buf, n)) {
		int e = errno;
		std::free(buf);
		errno = e;
		return nullptr;
	}
	buf[n] = 0;
	*len = n;
	return buf;
}
