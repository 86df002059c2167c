// The error trap every library fuzz target installs. A fatal report (status != 0) would end the
// process; throwing Fatal from the trap ends only the current input, which is the normal outcome
// for damaged data. A panic (abort), crash, hang or sanitizer report is what the fuzzer looks for.
#ifndef FUZZ_FATAL_TRAP_H
#define FUZZ_FATAL_TRAP_H

#include <stdexcept>

namespace fuzztrap {

struct Fatal : std::runtime_error {
	using std::runtime_error::runtime_error;
};

inline void Trap(int status, const char *text)
{
	if (status != 0)
		throw Fatal(text);
}

} // namespace fuzztrap

#endif
