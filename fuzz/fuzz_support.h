// What the library fuzz targets share.
//
// The error trap: a fatal report (status != 0) would end the process; throwing Fatal from the
// trap ends only the current input, which is the normal outcome for damaged data. A panic
// (abort), crash, hang or sanitizer report is what the fuzzer looks for.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace fuzzsupport {

struct Fatal : std::runtime_error {
	using std::runtime_error::runtime_error;
};

inline void Trap(int status, const char *text)
{
	if (status != 0)
		throw Fatal(text);
}

// A read/write descriptor on an in-memory file holding the input, positioned at its start;
// -1 if it cannot be made. The readers take descriptors and seek, as on a real font file.
inline int MemoryFile(const char *name, const uint8_t *data, size_t size)
{
	int fd = memfd_create(name, 0);
	if (fd < 0)
		return -1;
	for (size_t off = 0; off < size;) {
		ssize_t n = write(fd, data + off, size - off);
		if (n <= 0) {
			close(fd);
			return -1;
		}
		off += static_cast<size_t>(n);
	}
	lseek(fd, 0, SEEK_SET);
	return fd;
}

} // namespace fuzzsupport

#endif
