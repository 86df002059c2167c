// Placeholder until this format's reader lands: every load fails with ENOSYS.
#include <cerrno>
#include <unistd.h>
#include "dvisupport/font_subr.h"

namespace {
int16_t stub_load(Font *, int fd) { close(fd); errno = ENOSYS; return -1; }
int16_t stub_op(Font *, int, int) { return 0; }
void stub_release(Font *) {}
}
FontType pk_fonttype = {"pk", 0, 1.0, stub_load, stub_op, stub_op, stub_release, nullptr};
