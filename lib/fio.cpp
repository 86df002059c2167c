// The out-of-line failure path of the binary readers; the readers themselves are inline.
#include "dvisupport/fio.h"

#include <cerrno>
#include <cstdlib>

#include "dvisupport/error.h"

void FioReadFailure(FILE *f)
{
	// A read error is no end of file, but the caller cannot go on either way; the system
	// error text tells the two apart.
	if (!feof(f) && ferror(f))
		FatalError(errno ? errno : EIO, "unexpected EOF, help");
	FatalError(0, "unexpected EOF, help");
}
