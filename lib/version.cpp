// The library's version, as it was built.
#include "dvisupport/version.h"

const char *DVISupportVersion(void)
{
	return DVISUPPORT_VERSION;
}
