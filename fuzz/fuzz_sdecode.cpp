// DecodeSpecial on arbitrary bytes and lengths, with a keyword of every argument type and pattern
// entries (prefixes, one of them nested in another, and an ignored family).
//   input: length[4] flags[1] text...
//   flags bit 0: use the length given (any 32-bit value, negative and beyond the text included);
//                otherwise the text's own length
//   flags bit 1: other white and stop sets (',' '=' white; '|' and ';' stop)
// Fatal reports (end of file, read error, negative length) throw out of the error trap; a panic,
// crash, hang or sanitizer report is a bug.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dvisupport/error.h"
#include "dvisupport/sdecode.h"
#include "fuzz_support.h"

namespace {

FILE *Stream;
volatile uint64_t Sink; // keeps the handlers' reads of their arguments

void HNone(const char *n)
{
	Sink = Sink + std::strlen(n);
}
void HS(const char *n, const char *w)
{
	Sink = Sink + std::strlen(n) + std::strlen(w);
}
void HD(const char *, int32_t a)
{
	Sink = Sink + static_cast<uint32_t>(a);
}
void HF(const char *, double a)
{
	Sink = Sink + static_cast<uint64_t>(a != a);
}
void HDD(const char *, int32_t a, int32_t b)
{
	Sink = Sink + static_cast<uint32_t>(a ^ b);
}
void HFF(const char *, double a, double b)
{
	Sink = Sink + static_cast<uint64_t>(a < b);
}
void HDDDDFF(const char *, int32_t a, int32_t b, int32_t c, int32_t d, double e, double f)
{
	Sink = Sink + static_cast<uint32_t>(a ^ b ^ c ^ d) + static_cast<uint64_t>(e < f);
}
void HList(const char *, int count, const int32_t *v)
{
	uint32_t s = 0;
	for (int i = 0; i < count; i++)
		s += static_cast<uint32_t>(v[i]);
	Sink = Sink + s;
}
void HRest(const char *, int32_t n, const char *text, int32_t unread)
{
	uint32_t s = 0;
	for (int32_t i = 0; i < n; i++)
		s += static_cast<unsigned char>(text[i]);
	char buf[512];
	for (int32_t left = unread; left > 0;) {
		size_t want = left < 512 ? static_cast<size_t>(left) : sizeof buf;
		size_t got = std::fread(buf, 1, want, Stream);
		if (got == 0)
			break;
		left -= static_cast<int32_t>(got);
	}
	Sink = Sink + s;
}

const SpecialKeyword Table[] = {
	{"d", SDA_D, HD},
	{"dd", SDA_DD, HDD},
	{"ddddff", SDA_DDDDFF, HDDDDFF},
	{"dl", SDA_DLIST, HList},
	{"f", SDA_F, HF},
	{"ff", SDA_FF, HFF},
	{"i*", SDA_IGNORE, SpecialFnNone{}},
	{"n", SDA_NONE, HNone},
	{"p*", SDA_NONE, HNone},
	{"pp*", SDA_S, HS},
	{"r", SDA_REST, HRest},
	{"s", SDA_S, HS},
	{"xl", SDA_XLIST, HList},
};

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool trapped = false;
	if (!trapped) {
		InstallErrorTrap(Trap);
		trapped = true;
	}
	if (size < 5)
		return 0;
	int32_t length = static_cast<int32_t>((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) |
		(uint32_t(data[2]) << 8) | uint32_t(data[3]));
	uint8_t flags = data[4];
	std::vector<char> text(data + 5, data + size);
	if (!(flags & 1))
		length = static_cast<int32_t>(text.size());
	if (flags & 2)
		SetSpecialChars(",=", "|;");
	else
		SetSpecialChars(nullptr, nullptr);

	Stream = fmemopen(text.data(), text.size(), "rb");
	if (Stream == nullptr)
		return 0;
	try {
		DecodeSpecial(Stream, length, Table, sizeof Table / sizeof Table[0]);
	} catch (const Fatal &) {
	}
	std::fclose(Stream);
	return 0;
}
