// Fuzz target: font map lines and encoding vectors. The same bytes go to both parsers; every
// entry a map keeps must be found again under its name, and every glyph name of a vector must
// be a proper name. A warning is a normal outcome; a crash, hang or sanitizer report is the bug.
// Corpus: hand-written lines and vectors, and lm-rep-cmrm.enc as Debian's lmodern ships it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvisupport/error.h"
#include "dvisupport/fontmap.h"
#include "fuzz_support.h"

namespace {

void Quiet(int status, const char *text)
{
	(void)text;
	if (status != 0)
		abort(); // nothing in these parsers may end the program
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (InstallErrorTrap(Quiet), true);
	(void)ready;
	const char *text = reinterpret_cast<const char *>(data);

	FontMap *map = NewFontMap();
	AddFontMapText(map, text, size, "fuzz.map");
	// Each line again on its own: whatever ParseMapLine accepts, the map must give back.
	std::string line;
	for (size_t pos = 0; pos < size;) {
		const void *nl = memchr(text + pos, '\n', size - pos);
		size_t end =
			nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - text) : size;
		line.assign(text + pos, end - pos);
		pos = end + 1;
		FontMapEntry e;
		const char *reason;
		if (ParseMapLine(line.data(), &e, &reason) == MAP_ENTRY) {
			if (e.fm_tfmname == nullptr || LookupFontMap(map, e.fm_tfmname) == nullptr)
				abort();
			// ... as one of its name's lines, with the same file, unless the name has its
			// most lines already.
			bool kept = false;
			int i = 0;
			for (const FontMapEntry *k; !kept && (k = LookupFontMapNth(map, e.fm_tfmname, i)); i++)
				kept = (k->fm_fontfile == nullptr) == (e.fm_fontfile == nullptr) &&
					(e.fm_fontfile == nullptr || strcmp(k->fm_fontfile, e.fm_fontfile) == 0);
			if (!kept && i < MAP_LINES_MAX)
				abort();
			if (LookupFontMapNth(map, e.fm_tfmname, MAP_LINES_MAX) != nullptr)
				abort();
			if (!(e.fm_extend >= MAP_EXTEND_MIN && e.fm_extend <= MAP_EXTEND_MAX))
				abort();
		}
	}
	FreeFontMap(map);

	FontEncoding enc;
	const char *reason;
	if (ParseEncoding(text, size, &enc, &reason) == 0) {
		for (const char *g : enc.fe_glyph)
			if (g != nullptr && (g[0] == '\0' || strlen(g) > static_cast<size_t>(ENC_NAME_MAX)))
				abort();
		FreeEncoding(&enc);
	}
	return 0;
}
