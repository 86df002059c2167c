// libFuzzer target for the page index: BuildPageIndex on any file, through the chain or the
// scan. A fatal report (a body the scan cannot read) is a normal outcome.
//
// Oracle: every entry is a bop of the file (its byte and counts are there), in strictly rising
// order, and SeekDVIPage finds the first and the last page.
#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/pageindex.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool once = false;
	if (!once) {
		InstallErrorTrap(fuzzsupport::Trap);
		once = true;
	}
	int fd = fuzzsupport::MemoryFile("pageindex", data, size);
	if (fd < 0)
		return 0;
	FILE *fp = fdopen(fd, "rb");
	if (fp == nullptr) {
		close(fd);
		return 0;
	}
	DVIPageIndex pix{};
	try {
		BuildPageIndex(fp, &pix);
		int64_t last = -1;
		for (int64_t i = 0; i < pix.pix_count; i++) {
			const DVIPageEntry &e = pix.pix_pages[i];
			uint32_t off = static_cast<uint32_t>(e.pe_offset);
			if (static_cast<int64_t>(off) <= last || off + uint64_t{45} > size ||
				data[off] != DVI_BOP)
				std::abort();
			for (int k = 0; k < 10; k++) {
				uint32_t v = 0;
				for (int b = 0; b < 4; b++)
					v = v << 8 | data[off + 1 + 4 * k + b];
				if (static_cast<int32_t>(v) != e.pe_counts[k])
					std::abort();
			}
			last = off;
		}
		if (pix.pix_count > 0) {
			SeekDVIPage(fp, &pix, 1);
			if (std::getc(fp) != DVI_BOP)
				std::abort();
			SeekDVIPage(fp, &pix, pix.pix_count);
			if (std::getc(fp) != DVI_BOP)
				std::abort();
		}
	} catch (const fuzzsupport::Fatal &) {
	}
	FreePageIndex(&pix);
	std::fclose(fp);
	return 0;
}
