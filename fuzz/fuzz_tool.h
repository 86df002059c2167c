// What the targets of the tools (a tool's main run in process, with an error trap) share beside
// fuzz_support.h's RunToolMain: the two in-memory files each run reads and writes, and the
// oracle that the output of an accepted input is accepted in turn.
#ifndef FUZZ_TOOL_H
#define FUZZ_TOOL_H

#include "dvisupport/error.h"
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// The descriptors of a tool run's input and output files, named to the tool by FdPath.
struct ToolFiles {
	int tf_in, tf_out;
};

// The files of the target of tool ("TOOL-in", "TOOL-out"), made at the first call, with the error
// trap installed, and kept for every input after it; aborts where they cannot be made.
inline ToolFiles ToolRunFiles(const char *tool)
{
	static ToolFiles files{-1, -1};
	if (files.tf_in < 0) {
		InstallErrorTrap(Trap);
		files.tf_in = memfd_create((std::string(tool) + "-in").c_str(), 0);
		files.tf_out = memfd_create((std::string(tool) + "-out").c_str(), 0);
		if (files.tf_in < 0 || files.tf_out < 0)
			std::abort();
	}
	return files;
}

// Makes the input file hold the size bytes at data, and nothing else.
inline void SetToolInput(const ToolFiles &files, const uint8_t *data, size_t size)
{
	if (ftruncate(files.tf_in, 0) != 0 ||
		pwrite(files.tf_in, data, size, 0) != static_cast<ssize_t>(size))
		std::abort();
}

// The oracle, after a run on the output of an accepted input: that output is accepted in turn.
inline void CheckOutputAccepted(bool accepted)
{
	if (!accepted) {
		std::fprintf(stderr, "the output of an accepted input was rejected\n");
		std::abort();
	}
}

} // namespace fuzzsupport

#endif
