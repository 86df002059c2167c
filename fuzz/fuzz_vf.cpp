// Fuzz target: virtual fonts. The input holds two VF files, a.vf and b.vf, which the font lookup
// finds beside a real TFM loc.tfm (local fonts named a, b and loc nest and loop); a is parsed
// alone, then loaded through the configuration (its local fonts with it), every glyph fetched,
// and a packet setting each of its characters run through the interpreter, so that hostile
// packets and nested virtual fonts reach the page interpreter. Fatal reports arrive at the error
// trap, which throws to end the input; a crash, hang, abort or sanitizer report is the bug.
//
// Every character of a is also asked its identity (chartext.h), whose text must be valid UTF-8:
// a character that a packet builds of parts is read from a's layout, T1 where a.tfm is there
// (mode bit 2), else from the encoding vector that a map line gives a.
//
// Input: mode[1] z[4] n[2] a[n] b[...]
//   mode bit 0: look a up with rasters (FetchFont) instead of metrics only; bit 1: put instead
//   of set; bit 2: a has a TFM of T1's coding scheme. z: the scaled size of a in DVI units (0
//   or negative: 10 points).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dvisupport/chartext.h"
#include "dvisupport/conv.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/vffont.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Fatal;
using fuzzsupport::Trap;

constexpr int32_t PT10 = 655360;
std::string Dir;

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
	FILE *fp = fopen(path.c_str(), "wb");
	if (fp == nullptr)
		abort();
	if (size > 0 && fwrite(data, 1, size, fp) != size)
		abort();
	fclose(fp);
}

// The scratch directory goes when the process ends normally (a replay run, a fuzzing session
// that stops).
void RemoveDir()
{
	for (const char *f :
		{"/a.vf", "/b.vf", "/loc.tfm", "/t1.tfm", "/a.tfm", "/a.enc", "/fonts.map", "/fontdesc"})
		unlink((Dir + f).c_str());
	rmdir(Dir.c_str());
}

void Setup()
{
	ProgramName = "fuzz_vf";
	char tmpl[] = "/tmp/fuzz_vf.XXXXXX";
	if (mkdtemp(tmpl) == nullptr)
		abort();
	Dir = tmpl;
	atexit(RemoveDir);
	// loc.tfm: characters 0..255, all of half the design size, checksum 0.
	std::string tfm;
	auto u16 = [&](int v) {
		tfm += static_cast<char>(v >> 8);
		tfm += static_cast<char>(v & 255);
	};
	for (int v : {6 + 2 + 256 + 2 + 1 + 1 + 1, 2, 0, 255, 2, 1, 1, 1, 0, 0, 0, 0})
		u16(v);
	tfm.append(4, '\0');
	tfm += std::string("\x00\xa0\x00\x00", 4);
	for (int c = 0; c < 256; c++)
		tfm += std::string("\x01\x00\x00\x00", 4);
	tfm += std::string("\0\0\0\0\0\x08\0\0", 8);
	tfm.append(12, '\0');
	WriteFile(Dir + "/loc.tfm", reinterpret_cast<const uint8_t *>(tfm.data()), tfm.size());
	// t1.tfm (a.tfm where the input asks for it): loc.tfm with T1's coding scheme in its header.
	std::string t1 = tfm;
	t1[3] = 12;                            // lh
	t1[1] = static_cast<char>(t1[1] + 10); // lf
	t1.insert(32, std::string("\x02T1", 3) + std::string(37, '\0'));
	WriteFile(Dir + "/t1.tfm", reinterpret_cast<const uint8_t *>(t1.data()), t1.size());
	// a's encoding vector, through a map line: accents, letters and names of no glyph.
	std::string enc = "/A [";
	const char *const names[] = {"Lcaron", "copyright", "acute", "f_f_i", ".notdef", "nosuch"};
	for (int c = 0; c < 256; c++)
		enc += std::string(" /") + names[c % 6];
	enc += " ] def\n";
	WriteFile(Dir + "/a.enc", reinterpret_cast<const uint8_t *>(enc.data()), enc.size());
	std::string map = "a A <a.enc\n";
	WriteFile(Dir + "/fonts.map", reinterpret_cast<const uint8_t *>(map.data()), map.size());
	std::string cfg = "font vf * 0 " + Dir + "/%f.vf\nfont tfm * 0 " + Dir + "/%f.tfm\n" +
		"fontmap tfm * " + Dir + "/fonts.map " + Dir + "/%f " + Dir + "/%f\n";
	WriteFile(Dir + "/fontdesc", reinterpret_cast<const uint8_t *>(cfg.data()), cfg.size());
	ComputeConversion(&DVIConv, 300, 1000, 25400000, 473628672, 1000);
	InstallErrorTrap(Trap);
	InitFonts((Dir + "/fontdesc").c_str());
}

void Char(void *, DVIRun *, const DVIPosition *, Font *f, Glyph *g, int32_t, int)
{
	if (g != nullptr && f != nullptr && (f->fnt_flags & FNT_RASTERS))
		(void)GetRaster(g, f, 0);
}

const DVIRunHooks Hooks = {nullptr, Char, nullptr, nullptr, nullptr, nullptr, nullptr};

// Sets (or puts) every character of f in one packet run by the interpreter.
void RunCharacters(Font *f, bool put)
{
	ErrorReport er;
	DVIFontSet *fs = NewDVIFontSet(&DVIConv, 0, 0, 2, &er);
	if (fs == nullptr)
		return;
	if (AddDVIFontDef(fs, 0, f, 0, f->fnt_scaledsize, PT10, "a", &er) == 0) {
		std::string cmds;
		for (int c = f->fnt_lowch; c < f->fnt_endch && c < 256; c++) {
			cmds += static_cast<char>(put ? 133 : 128);
			cmds += static_cast<char>(c);
		}
		DVIRun *run = NewDVIRun(nullptr, &er);
		if (run != nullptr) {
			DVIPosition start{};
			RunDVIPacket(run, fs, reinterpret_cast<const unsigned char *>(cmds.data()), cmds.size(),
				&start, 0, &Hooks, nullptr, &er);
			FreeDVIRun(run);
		}
	}
	FreeDVIFontSet(fs);
}

// Every character's identity: its text valid UTF-8, fitting its buffer.
void Identities(Font *f)
{
	for (int c = f->fnt_lowch; c < f->fnt_endch && c < 256; c++) {
		CharIdentity ci;
		GetCharIdentity(f, c, TEXENC_BYNAME, &ci);
		size_t len = strnlen(ci.ci_text, sizeof ci.ci_text);
		if (len == sizeof ci.ci_text ||
			strnlen(ci.ci_glyph, sizeof ci.ci_glyph) == sizeof ci.ci_glyph)
			abort();
		for (size_t i = 0; i < len;) {
			uint32_t cp;
			int k = DecodeUtf8(ci.ci_text + i, len - i, &cp);
			if (k == 0)
				abort();
			i += static_cast<size_t>(k);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (Setup(), true);
	(void)ready;
	if (size < 7)
		return 0;
	int mode = data[0];
	int32_t z = static_cast<int32_t>(
		static_cast<uint32_t>(data[1]) << 24 | data[2] << 16 | data[3] << 8 | data[4]);
	if (z <= 0)
		z = PT10;
	size_t n = static_cast<size_t>(data[5] << 8 | data[6]);
	data += 7;
	size -= 7;
	if (n > size)
		n = size;

	const char *why;
	try {
		(void)ParseVirtualFontBytes(data, n, "a", z, &why);
	} catch (const Fatal &) {
	}
	WriteFile(Dir + "/a.vf", data, n);
	WriteFile(Dir + "/b.vf", data + n, size - n);
	if (mode & 4)
		link((Dir + "/t1.tfm").c_str(), (Dir + "/a.tfm").c_str());
	else
		unlink((Dir + "/a.tfm").c_str());
	Font *f = nullptr;
	try {
		f = (mode & 1) ? FetchFont("a", z, PT10, nullptr, nullptr)
					   : FetchFontMetrics("a", z, PT10, nullptr, nullptr);
	} catch (const Fatal &) {
		f = nullptr;
	}
	if (f == nullptr)
		return 0;
	try {
		for (int c = f->fnt_lowch; c < f->fnt_endch; c++)
			(void)GetGlyph(f, c);
	} catch (const Fatal &) {
	}
	RunCharacters(f, (mode & 2) != 0);
	try {
		Identities(f);
	} catch (const Fatal &) {
	}
	FreeFont(f);
	return 0;
}
