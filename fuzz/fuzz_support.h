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
#include <string>
#include <vector>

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

// Runs a tool's main in this process with the given words as its arguments, then release (which
// releases what the run left behind, also after a fatal report); true when main returned 0.
inline bool RunToolMain(
	int (*tool)(int, char **), void (*release)(), std::vector<std::string> words)
{
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	bool ok;
	try {
		ok = tool(static_cast<int>(words.size()), argv.data()) == 0;
	} catch (const Fatal &) {
		ok = false;
	}
	release();
	return ok;
}

// The name under which a tool opens a descriptor of this process as a file.
inline std::string FdPath(int fd)
{
	return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace fuzzsupport

#endif
