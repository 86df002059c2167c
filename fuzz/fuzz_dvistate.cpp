// Fuzz target: the postamble walk and the whole reader-state setup on arbitrary bytes, followed
// by a bounded driver loop (pages, rules, fonts, push/pop) on what was opened. Fatal reports
// arrive at the error trap, which throws to end the input; a crash, hang, abort or sanitizer
// report is the bug.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/search.h"
#include "dvisupport/skip.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

// A name-only font for every definition; names starting with 'x' are "missing", names starting
// with 'c' carry a checksum so that the mismatch warning runs.
Font *Loader(const char *name, int32_t scaled, int32_t design)
{
	if (name[0] == 'x')
		return nullptr;
	Font *f = NameOnlyFont(name, scaled, design);
	f->fnt_checksum = name[0] == 'c' ? 12345 : 0;
	return f;
}

int Head(PostambleHead *)
{
	return 0;
}

int FontDef(PostambleFontDef *pfd)
{
	// The name is NUL-terminated within the walk's buffer (ASan sees any overrun).
	if (strlen(pfd->pfd_name) > static_cast<size_t>(pfd->pfd_arealen + pfd->pfd_namelen))
		abort();
	return 0;
}

void Draw(int32_t, int32_t) {}
int Page(int32_t *counts)
{
	return counts[0] & 1;
}

FILE *StreamOn(const uint8_t *data, size_t size)
{
	int fd = fuzzsupport::MemoryFile("fuzz_dvistate", data, size);
	if (fd < 0)
		abort();
	FILE *f = fdopen(fd, "rb");
	if (f == nullptr)
		abort();
	return f;
}

// What a driver does after OpenDVIState, for a bounded number of commands.
void DriverLoop()
{
	for (int steps = 0; steps < 10000; steps++) {
		int c = getc(DVIInput);
		if (c == EOF)
			return;
		int32_t p = ReadDVIOperand(DVIInput, DVI_OpLen(c));
		switch (DVI_DT(c)) {
		case OC_SETRULE:
			DVIRule(Draw, 1);
			break;
		case OC_PUTRULE:
			DVIRule(Draw, 0);
			break;
		case OC_BOP:
			DVIBeginPage(Page);
			break;
		case OC_PUSH:
			if (DVIStackPtr == DVIStackEnd)
				return;
			*DVIStackPtr++ = DVIPos;
			break;
		case OC_POP:
			if (DVIStackPtr == DVIStack)
				return;
			DVIPos = *--DVIStackPtr;
			break;
		case OC_FNTNUM:
			FindDVIFont(c - DVI_FNTNUM0);
			break;
		case OC_FNT:
			FindDVIFont(p);
			break;
		case OC_FNTDEF:
			SkipFontDefinition(DVIInput);
			break;
		case OC_XXX:
			for (uint32_t n = static_cast<uint32_t>(p); n > 0; n--)
				(void)ReadU8(DVIInput);
			break;
		case OC_POST:
		case OC_PRE:
		case OC_POSTPOST:
		case OC_UNDEF:
		case OC_OP255:
			return;
		default:
			break;
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (InstallErrorTrap(Trap), true);
	(void)ready;

	FILE *f = StreamOn(data, size);
	try {
		WalkPostamble(f, Head, FontDef);
	} catch (const Fatal &) {
	}
	fclose(f);

	DVIUserMag = 1000;
	DVIMaxDrift = size > 0 ? data[0] % 4 : 0;
	try {
		OpenDVIState(StreamOn(data, size), Loader, 300, 0, 0);
		DriverLoop();
	} catch (const Fatal &) {
	}
	// Also after a fatal report in the middle of opening, so that a long run does not grow.
	CloseDVIState();
	return 0;
}
