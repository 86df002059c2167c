// Font stash, renumbering in order of first use, and the postamble of a DVI page copier.
// See dvisupport/dvifonts.h for the contract.
#include "dvisupport/dvifonts.h"

#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

#include <cstdlib>
#include <cstring>

// The low n bytes of v, most significant first, at p; returns p + n.
static unsigned char *PutBE(unsigned char *p, uint32_t v, int n)
{
	for (int i = n - 1; i >= 0; i--)
		*p++ = static_cast<unsigned char>(v >> (8 * i));
	return p;
}

// Output in this code passes through here, so *fo_written stays in step with the bytes handed to
// fo_write; WritePostamble takes its offsets and padding from that count.
static void Emit(DVIFontOut *out, const unsigned char *bytes, size_t n)
{
	out->fo_write(out->fo_user, bytes, n);
	*out->fo_written += static_cast<int64_t>(n);
}

// Bytes of an unsigned 1..3-byte or signed 4-byte font number k >= 0.
static int NumberWidth(int32_t k)
{
	return k < 256 ? 1 : k < 65536 ? 2 : k < 16777216 ? 3 : 4;
}

SearchTable *NewFontStash()
{
	// The table stores StashedFont records in place, so a lookup hands back the record itself and
	// changes to it persist.
	return NewSearchTable(static_cast<int>(sizeof(StashedFont)));
}

static int ReadFontByte(int (*readbyte)(void *), void *user)
{
	// A negative return from readbyte means the end of the input; bytes arrive as 0..255.
	int c = readbyte(user);
	if (c < 0)
		ReportError(1, 0, "unexpected EOF, help");
	return c;
}

static uint32_t ReadFontU32(int (*readbyte)(void *), void *user)
{
	uint32_t v = 0;
	for (int i = 0; i < 4; i++)
		v = v << 8 | static_cast<uint32_t>(ReadFontByte(readbyte, user));
	return v;
}

// Expects the opcode and k to be consumed already and reads the rest in file order: checksum,
// scale, design size, the two lengths, then the name. Nothing is written; output waits until
// UseFont meets the font.
void DefineFont(SearchTable *stash, int32_t k, int (*readbyte)(void *user), void *user)
{
	// Exclusive creation makes a second definition of k come back as null with LK_EXISTS set in
	// flags, which tells a duplicate from a failed allocation.
	int16_t flags = LK_CREATE | LK_EXCLUSIVE;
	auto *f = static_cast<StashedFont *>(LookupKey(stash, k, &flags));
	if (f == nullptr) {
		if (flags & LK_EXISTS)
			ReportError(1, 0, "font %ld already defined", static_cast<long>(k));
		FatalError(0, "cannot stash font %ld (out of memory?)", static_cast<long>(k));
	}
	// Zero means not yet used; sf_outnum has no meaning until NumberFont sets both.
	f->sf_used = 0;
	f->sf_checksum = ReadFontU32(readbyte, user);
	f->sf_scale = static_cast<int32_t>(ReadFontU32(readbyte, user));
	f->sf_design = static_cast<int32_t>(ReadFontU32(readbyte, user));
	f->sf_arealen = static_cast<uint16_t>(ReadFontByte(readbyte, user));
	f->sf_namelen = static_cast<uint16_t>(ReadFontByte(readbyte, user));
	int n = f->sf_arealen + f->sf_namelen;
	// An empty name still gets one byte, because malloc(0) may return null and would look like
	// exhausted memory.
	f->sf_name = static_cast<unsigned char *>(std::malloc(n > 0 ? n : 1));
	if (f->sf_name == nullptr)
		DiagOutOfMemory(n, "font name");
	for (int i = 0; i < n; i++)
		f->sf_name[i] = static_cast<unsigned char>(ReadFontByte(readbyte, user));
}

// Numbers below 64 fit in the opcode itself. Larger ones take the shortest operand: 300 gives w =
// 2, so opcode DVI_FNT1 + 1 followed by bytes 1 and 44.
void WriteFontSelect(DVIFontOut *out, int32_t k)
{
	unsigned char b[5];
	if (k < 64) {
		b[0] = static_cast<unsigned char>(DVI_FNTNUM0 + k);
		Emit(out, b, 1);
		return;
	}
	int w = NumberWidth(k);
	b[0] = static_cast<unsigned char>(DVI_FNT1 + w - 1);
	PutBE(b + 1, static_cast<uint32_t>(k), w);
	Emit(out, b, static_cast<size_t>(1 + w));
}

// Writes the output number sf_outnum, not the input's k, so the font must have been numbered
// first.
void WriteFontDef(DVIFontOut *out, const StashedFont *f)
{
	// fnt_def k[w] c[4] s[4] d[4] a[1] l[1] n[a+l]: at most 1 + 4 + 14 + 510 bytes
	unsigned char b[1 + 4 + 14 + 2 * 255];
	int32_t k = f->sf_outnum;
	int w = NumberWidth(k);
	unsigned char *p = b;
	*p++ = static_cast<unsigned char>(DVI_FNTDEF1 + w - 1);
	p = PutBE(p, static_cast<uint32_t>(k), w);
	p = PutBE(p, f->sf_checksum, 4);
	p = PutBE(p, static_cast<uint32_t>(f->sf_scale), 4);
	p = PutBE(p, static_cast<uint32_t>(f->sf_design), 4);
	*p++ = static_cast<unsigned char>(f->sf_arealen);
	*p++ = static_cast<unsigned char>(f->sf_namelen);
	size_t n = f->sf_arealen + f->sf_namelen;
	std::memcpy(p, f->sf_name, n);
	// p still points at the start of the name, hence the added n.
	Emit(out, b, static_cast<size_t>(p - b) + n);
}

static bool SameDefinition(const StashedFont *a, const StashedFont *b)
{
	// The lengths are compared before memcmp so that it stays within both names, and separately so
	// that area "a" with name "bc" differs from "ab" with "c".
	return a->sf_checksum == b->sf_checksum && a->sf_scale == b->sf_scale &&
		a->sf_design == b->sf_design && a->sf_arealen == b->sf_arealen &&
		a->sf_namelen == b->sf_namelen &&
		std::memcmp(a->sf_name, b->sf_name, a->sf_arealen + a->sf_namelen) == 0;
}

// Gives f an output number at its first use: an equal font's when sharing, else a new one.
static void NumberFont(StashedFont *f, DVIFontOut *out)
{
	if (out->fo_share) {
		for (int32_t i = 0; i < out->fo_nshared; i++) {
			if (SameDefinition(&out->fo_shared[i], f)) {
				// 2 marks a borrowed number: its definition is already in the output, and
				// WriteUsedFontDef passes over this record.
				f->sf_used = 2;
				f->sf_outnum = out->fo_shared[i].sf_outnum;
				return;
			}
		}
	}
	f->sf_used = 1;
	// The number must be set before WriteFontDef, which reads it from the record.
	f->sf_outnum = out->fo_nextfont++;
	WriteFontDef(out, f);
	if (!out->fo_share)
		return;
	if (out->fo_nshared == out->fo_room) {
		// Room grows 16, 32, 64 and so on, so appending seldom reallocates.
		int32_t room = out->fo_room > 0 ? out->fo_room * 2 : 16;
		size_t bytes = static_cast<size_t>(room) * sizeof(StashedFont);
		void *grown = room > out->fo_room ? std::realloc(out->fo_shared, bytes) : nullptr;
		if (grown == nullptr)
			DiagOutOfMemory(static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes), "font list");
		out->fo_shared = static_cast<StashedFont *>(grown);
		out->fo_room = room;
	}
	out->fo_shared[out->fo_nshared++] =
		*f; // the name bytes are never freed, so the copy may point at them
}

// Translates an input font number into the output's. At a first use the definition goes out before
// the selection that refers to it.
void UseFont(SearchTable *stash, int32_t curfont, int32_t *outfont, DVIFontOut *out)
{
	int16_t flags = 0;
	auto *f = static_cast<StashedFont *>(LookupKey(stash, curfont, &flags));
	if (f == nullptr) {
		FatalError(
			0, "DVI file requested font %ld without defining it", static_cast<long>(curfont));
	}
	if (!f->sf_used)
		NumberFont(f, out);
	// Compares output numbers, so switching between two input fonts that share one number writes
	// nothing.
	if (f->sf_outnum != *outfont) {
		WriteFontSelect(out, f->sf_outnum);
		*outfont = f->sf_outnum;
	}
}

// ForEachEntry passes no context of its own: the output of the postamble being written.
static DVIFontOut *PostambleFonts;

static void WriteUsedFontDef(void *record, int32_t)
{
	auto *f = static_cast<StashedFont *>(record);
	// Only the record that introduced a number repeats its definition, so fonts shared between
	// stashes appear once.
	if (f->sf_used == 1)
		WriteFontDef(PostambleFonts, f);
}

int64_t WritePostamble(
	DVIFontOut *out, const PostambleOut *pa, SearchTable *const *stashes, int nstash)
{
	// The offset of the post command, taken before anything is emitted; post_post points back to
	// it and the caller receives it.
	int64_t post = *out->fo_written;
	unsigned char b[29];
	unsigned char *p = b;
	*p++ = DVI_POST;
	p = PutBE(p, static_cast<uint32_t>(pa->po_lastbop), 4);
	p = PutBE(p, static_cast<uint32_t>(pa->po_num), 4);
	p = PutBE(p, static_cast<uint32_t>(pa->po_den), 4);
	p = PutBE(p, static_cast<uint32_t>(pa->po_mag), 4);
	p = PutBE(p, static_cast<uint32_t>(pa->po_tallest), 4);
	p = PutBE(p, static_cast<uint32_t>(pa->po_widest), 4);
	p = PutBE(p, pa->po_stackdepth, 2);
	PutBE(p, pa->po_pages, 2);
	Emit(out, b, sizeof b);

	// Must be set before the walk, since the callback finds its output only here; two postambles
	// cannot be written at the same time.
	PostambleFonts = out;
	for (int i = 0; i < nstash; i++)
		ForEachEntry(stashes[i], WriteUsedFontDef);
	PostambleFonts = nullptr;

	// post_post q[4] i[1] 223 x 4..7: at least four fill bytes, then up to a multiple of 4
	unsigned char t[13];
	p = t;
	*p++ = DVI_POSTPOST;
	p = PutBE(p, static_cast<uint32_t>(post), 4);
	*p++ = static_cast<unsigned char>(pa->po_id);
	// Ten is the opcode, the pointer, the id and the four obligatory fill bytes. With 100 bytes
	// written, end is 110 and fill is 4 + 2 = 6, so the file ends at 112.
	int64_t end = *out->fo_written + 10;
	int fill = 4 + static_cast<int>((4 - end % 4) % 4);
	std::memset(p, DVI_FILL, static_cast<size_t>(fill));
	Emit(out, t, static_cast<size_t>(6 + fill));
	return post;
}
