// Fuzz target: character identity on hostile names and bytes. The input, cut at its NUL bytes,
// gives glyph names (as a font file or an encoding file would) and font names with coding
// schemes; the whole input is also read as the head of a TFM file and as a virtual character's
// packet over two fonts known by name. Every answer must fit its buffer and be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvisupport/chartext.h"
#include "dvisupport/dvistate.h"

namespace {

void CheckUtf8(const char *text, int len)
{
	if (len < 0)
		return;
	if (static_cast<size_t>(len) != strlen(text))
		abort();
	for (size_t i = 0; i < static_cast<size_t>(len);) {
		uint32_t cp;
		int n = DecodeUtf8(text + i, static_cast<size_t>(len) - i, &cp);
		if (n == 0)
			abort();
		i += static_cast<size_t>(n);
	}
}

Font *Fonts[2];

Font *PacketFont(void *, int32_t number)
{
	return number >= 0 && number < 2 ? Fonts[number] : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string all(reinterpret_cast<const char *>(data), size);
	char buf[CHAR_TEXT_MAX], small[4];
	size_t start = 0;
	while (start <= all.size()) {
		size_t end = all.find('\0', start);
		if (end == std::string::npos)
			end = all.size();
		std::string word = all.substr(start, end - start);
		uint32_t mark;
		CheckUtf8(buf, GlyphNameText(word.c_str(), buf, sizeof buf, &mark));
		CheckUtf8(small, GlyphNameText(word.c_str(), small, sizeof small, nullptr));
		int enc = TexEncodingOf(word.c_str(), word.c_str());
		for (int code = -1; code <= 256; code += 37)
			CheckUtf8(buf, TexEncodingText(enc, code, buf, sizeof buf, &mark));
		if (!word.empty()) {
			uint32_t cp;
			if (DecodeUtf8(word.data(), word.size(), &cp) > 0)
				ComposeAccent(
					cp, static_cast<uint32_t>(static_cast<unsigned char>(word[0])) + 0x0300);
		}
		start = end + 1;
	}
	if (Fonts[0] == nullptr) {
		Fonts[0] = NameOnlyFont("cmr10", 10 << 16, 10 << 16);
		Fonts[1] = NameOnlyFont("ecrm1000", 10 << 16, 10 << 16);
	}
	CharIdentity ci;
	if (PacketIdentity(data, size, Fonts[0], PacketFont, nullptr, &ci) != 0)
		CheckUtf8(ci.ci_text, static_cast<int>(strlen(ci.ci_text)));
	char scheme[40];
	int n = TfmCodingScheme(data, size, scheme, sizeof scheme);
	if (n >= 0 && static_cast<size_t>(n) != strlen(scheme))
		abort();
	return 0;
}
