// Fuzz target: the font configuration file reader (word splitting, line checks, fontenv lists)
// and template expansion of every word it splits. Fatal reports arrive at the error trap, which
// throws to end the input; a crash, hang, abort or sanitizer report is the bug.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/split.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

std::string ConfigPath;

void Setup()
{
	char name[512];
	int fd = CreateTempFile(name);
	if (fd < 0)
		abort();
	close(fd);
	ConfigPath = name;
	setenv("FUZZ_DIRS", "/a::/b:", 1);
	setenv("FUZZ_EMPTY", "", 1);
	InstallErrorTrap(Trap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (Setup(), true);
	(void)ready;

	FILE *fp = fopen(ConfigPath.c_str(), "wb");
	if (fp == nullptr)
		abort();
	fwrite(data, 1, size, fp);
	fclose(fp);

	ResetFonts();
	try {
		InitFonts(ConfigPath.c_str());
	} catch (const Fatal &) {
	}

	// Every word of every line, as a template, for a name with and without trailing digits.
	std::string text(reinterpret_cast<const char *>(data), size);
	size_t pos = 0;
	while (pos <= text.size()) {
		size_t nl = text.find('\n', pos);
		if (nl == std::string::npos)
			nl = text.size();
		std::vector<char> line(
			text.begin() + static_cast<long>(pos), text.begin() + static_cast<long>(nl));
		line.push_back('\0');
		char *words[20];
		int n = SplitWords(line.data(), words, 20);
		for (int i = 0; i < (n < 0 ? 20 : n); i++) {
			for (const char *name :
				{static_cast<const char *>("cmr10"), static_cast<const char *>(words[0])}) {
				char buf[FONT_PATH_MAX];
				try {
					ExpandFontPath(buf, words[i], name, -300);
					if (strlen(buf) >= FONT_PATH_MAX)
						abort();
				} catch (const Fatal &) {
				}
			}
		}
		pos = nl + 1;
	}
	return 0;
}
