// Skipping the body of a font definition: c[4] s[4] d[4] a[1] l[1] n[a+l].
#include "dvisupport/skip.h"

#include "dvisupport/fio.h"

void SkipFontDefinition(FILE *f)
{
	(void)ReadS32(f); // checksum
	(void)ReadS32(f); // scaled size
	(void)ReadS32(f); // design size
	int n = ReadU8(f);
	n += ReadU8(f);
	while (--n >= 0)
		(void)ReadU8(f);
}
