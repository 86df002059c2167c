// Placeholder until this format's reader lands: every load fails with ENOSYS.
#include <cerrno>
#include <unistd.h>
#include "dvisupport/font_subr.h"

namespace {
int16_t stub_load(Font *, int fd) { close(fd); errno = ENOSYS; return -1; }
int16_t stub_op(Font *, int, int) { return 0; }
void stub_release(Font *) {}
}
FontType box_fonttype = {"box", FT_SUBST_BOXES, 0.0, stub_load, stub_op, stub_op, stub_release, nullptr};
FontType blank_fonttype = {"blank", FT_SUBST_BLANK, 0.0, stub_load, stub_op, stub_op, stub_release, nullptr};
FontType tfm_fonttype = {"tfm", 0, 0.0, stub_load, stub_op, stub_op, stub_release, nullptr};
FontType invis_fonttype = {"invis", 0, 0.0, stub_load, stub_op, stub_op, stub_release, nullptr};
