// PK font reader. The whole file is held in memory; packets are indexed once at load time and
// bitmaps are decoded when a raster is asked for.
//
// PK layout (big-endian; four-byte fields signed, shorter pl, tfm, dm, w, h unsigned, hoff and
// voff signed in every form):
//   pre   247 i[1]=89 k[1] x[k] ds[4] cs[4] hppp[4] vppp[4]
//   body  specials and character packets, then post 245 (what follows is not read)
//         xxx1..xxx4 240..243 len[1..4] text[len]   yyy 244 y[4]   no_op 246
//   char  flag[1] (< 240): dyn_f = flag >> 4, flag & 8 = first run black, flag & 7 = form
//         short    (0..3) pl[1] cc[1] tfm[3] dm[1] w[1] h[1] hoff[1] voff[1]   len (flag&3)<<8  | pl
//         extended (4..6) pl[2] cc[1] tfm[3] dm[2] w[2] h[2] hoff[2] voff[2]   len (flag&3)<<16 | pl
//         long     (7)    pl[4] cc[4] tfm[4] dx[4] dy[4] w[4] h[4] hoff[4] voff[4]   len pl
//         pl counts the bytes after cc; the bitmap follows voff and ends with the packet.
//   bitmap dyn_f 14: w*h bits, rows unpadded, most significant bit first, 1 = black.
//          else packed numbers in nybbles: run lengths of alternating colour read across row
//          ends; 14 n and 15 give the number of times the row being built is repeated.
#include "dvisupport/pkfont.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/span.h"

namespace {

constexpr int PK_XXX1 = 240;
constexpr int PK_XXX4 = 243;
constexpr int PK_YYY = 244;
constexpr int PK_POST = 245;
constexpr int PK_NO_OP = 246;
constexpr int PK_PRE = 247;
constexpr int PK_ID = 89;

constexpr size_t PK_NONE = SIZE_MAX; // ci_packet of a code without a packet

// Header bytes after the flag byte, up to and including cc, and then the rest of the header
// (the part pl must cover), by form.
constexpr size_t kHeadToCc[3] = {2, 3, 8};
constexpr size_t kHeadAfterCc[3] = {8, 13, 28};

// Why a bitmap could not be decoded.
enum PkDamage : int16_t { PK_OK = 0, PK_SHORT, PK_HUGE, PK_LEFTOVER };

struct PkCharIndex {
	size_t ci_packet; // offset of the packet's flag byte in pkd_image, or PK_NONE
	size_t ci_end;    // offset just past the packet (indexing checked it lies in the file)
	int16_t ci_form;  // 0 short, 1 extended short, 2 long
};

struct PkDetails {
	size_t pkd_cursor;  // next special or packet while indexing, next bitmap byte while decoding
	int16_t pkd_byte;   // byte last fetched for the nybble stream
	int16_t pkd_half;   // nybble phase, see NextNybble
	uint8_t *pkd_image; // the whole file
	size_t pkd_size;    // its length
	size_t pkd_end;     // end of the packet being decoded: no nybble comes from beyond it
	int16_t pkd_damage; // PkDamage of the bitmap being decoded
	int16_t pkd_dynf;
	int32_t pkd_repeat; // wider than a row count can be in a 16-bit field
	int16_t pkd_lowch;
	int16_t pkd_highch;
	PkCharIndex pkd_index[256];
};

// L[j]: the j leftmost bits of a byte; R[j]: the j rightmost bits.
constexpr uint8_t L[9] = {0, 128, 192, 224, 240, 248, 252, 254, 255};
constexpr uint8_t R[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

PkDetails *Details(Font *f)
{
	return static_cast<PkDetails *>(f->fnt_details);
}

// Damage found after loading (a bitmap, a size) ends the program in two lines.
[[noreturn]] void ReportDamage(Font *f, const char *reason)
{
	ReportError(0, 0, "%s", reason);
	FatalError(0, "(are you sure %s is a PK file?)", f->fnt_path);
}

// Moves the cursor past specials and no-ops to the next flag byte or pk_post. false with a
// reason when the file ends first (a special's length reaching beyond the end counts as that)
// or an opcode that cannot stand there comes.
bool SkipPkSpecials(ByteSpan *s, char *reason, size_t reasonsize)
{
	for (;;) {
		size_t at = s->bs_pos;
		uint8_t c;
		if (!SpanU8(s, &c))
			break;
		if (c < PK_XXX1 || c == PK_POST) {
			s->bs_pos = at;
			return true;
		}
		uint32_t len;
		if (c <= PK_XXX4) {
			// pk_xxx1..4 k[1..4] x[k]
			if (!SpanUnsigned(s, c - PK_XXX1 + 1, &len) || !SpanSkip(s, len))
				break;
		} else if (c == PK_YYY) {
			// pk_yyy y[4]
			if (!SpanSkip(s, 4))
				break;
		} else if (c == PK_NO_OP) {
		} else if (c == PK_PRE) {
			snprintf(reason, reasonsize, "unexpected PK_PRE at offset %zu", at);
			return false;
		} else {
			snprintf(reason, reasonsize, "invalid opcode %d at offset %zu", c, at);
			return false;
		}
	}
	snprintf(reason, reasonsize, "file ends before PK_POST");
	return false;
}

// Fills pkd_index, pkd_lowch and pkd_highch from the packets after the preamble (s's cursor).
// false with a reason for a file whose packets leave the file (or whose header is longer than
// the packet) before pk_post.
bool IndexPkPackets(Font *f, ByteSpan *s, char *reason, size_t reasonsize)
{
	PkDetails *pkd = Details(f);
	pkd->pkd_lowch = 1;
	pkd->pkd_highch = 0;
	for (PkCharIndex &ci : pkd->pkd_index)
		ci = {PK_NONE, 0, 0};
	for (;;) {
		if (!SkipPkSpecials(s, reason, reasonsize))
			return false;
		size_t p = s->bs_pos;
		uint8_t flag = PK_POST;
		SpanU8(s, &flag); // SkipPkSpecials left a byte there
		if (flag == PK_POST)
			return true;
		int form = (flag & 7) == 7 ? 2 : (flag & 7) >= 4 ? 1 : 0;
		// short pl[1] cc[1]; extended pl[2] cc[1]; long pl[4] cc[4]
		uint32_t pl0 = 0;
		int32_t pl4 = 0, cc = 0;
		uint8_t cc1 = 0;
		bool ok = form == 2 ? SpanS32(s, &pl4) && SpanS32(s, &cc)
							: SpanUnsigned(s, form + 1, &pl0) && SpanU8(s, &cc1);
		if (!ok) {
			snprintf(reason, reasonsize, "file ends inside a character packet");
			return false;
		}
		int64_t pl = form == 2 ? pl4 : int64_t(flag & 3) << (8 * (form + 1)) | pl0;
		if (form != 2)
			cc = cc1;
		if (pl < 0 || !SpanSkip(s, size_t(pl))) {
			snprintf(reason, reasonsize, "packet for character %ld runs past the end of the file",
				long(cc));
			return false;
		}
		if (uint64_t(pl) < kHeadAfterCc[form]) {
			snprintf(reason, reasonsize, "packet for character %ld is shorter than its header",
				long(cc));
			return false;
		}
		if (cc >= 0 && cc <= 255) {
			pkd->pkd_index[cc] = {p, s->bs_pos, int16_t(form)};
			if (cc < pkd->pkd_lowch)
				pkd->pkd_lowch = int16_t(cc);
			if (cc > pkd->pkd_highch)
				pkd->pkd_highch = int16_t(cc);
		} else {
			ReportError(0, 0, "ignoring character %ld in \"%s\"", long(cc), f->fnt_path);
			ReportError(0, 0, "because some darn programmer was lazy!");
		}
	}
}

// The decoder's view of the nybble stream, copied out of PkDetails for one bitmap: a local
// record the compiler can keep in registers (the raster stores, being bytes, could otherwise
// alias every field of PkDetails and force a reload after each of them).
struct PkStream {
	const uint8_t *cursor; // next byte
	const uint8_t *end;    // end of the packet: no nybble comes from beyond it
	unsigned byte;         // pkd_byte
	int half;              // pkd_half
	int dynf;
	int32_t repeat;
	int16_t damage;
};

// The next nybble: half is decremented first; below 0 a fresh byte is fetched, its high half
// delivered and the phase set to 1; otherwise the low half of the byte comes. Past the end the
// stream gives 0 and marks the bitmap damaged.
inline int NextNybble(PkStream &s)
{
	if (--s.half < 0) {
		if (s.cursor >= s.end) {
			s.damage = PK_SHORT;
			s.half = 0;
			return 0;
		}
		s.byte = *s.cursor++;
		s.half = 1;
		return int(s.byte >> 4);
	}
	return int(s.byte & 15);
}

// The number that starts with nybble i (0..13): one nybble, two nybbles, or a zero-prefixed
// large number. A number that cannot fit 31 bits marks the bitmap damaged.
inline int32_t PackedValue(PkStream &s, int i)
{
	const int dynf = s.dynf;
	if (i == 0) {
		int z = 0;
		do {
			i = NextNybble(s);
			if (s.damage)
				return 0;
			z++;
		} while (i == 0);
		if (z > 8) { // 9 or more hex digits
			s.damage = PK_HUGE;
			return 0;
		}
		int64_t j = i;
		while (z-- > 0)
			j = (j << 4) | NextNybble(s);
		j = j - 15 + (13 - dynf) * 16 + dynf;
		if (j > INT32_MAX) {
			s.damage = PK_HUGE;
			return 0;
		}
		return int32_t(j);
	}
	if (i <= dynf)
		return i;
	return (i - dynf - 1) * 16 + NextNybble(s) + dynf + 1;
}

// The value of a repeat count after nybble 14. A repeat flag inside it is read as the same
// procedure reads it: 15 gives way to the number after it, 14 to the second of the two numbers
// after it. Counting the numbers still owed gives that without recursion (which a hostile
// stream of 14s would drive arbitrarily deep).
int32_t RepeatValue(PkStream &s)
{
	int32_t last = 0;
	for (size_t owed = 1; owed > 0 && !s.damage;) {
		int i = NextNybble(s);
		if (i == 14)
			owed++;
		else if (i != 15) {
			last = PackedValue(s, i);
			owed--;
		}
	}
	return last;
}

// One packed number; a repeat count on the way sets the repeat (14 n: n, 15: 1).
inline int32_t PkPackedNum(PkStream &s)
{
	for (;;) {
		int i = NextNybble(s);
		if (i == 14)
			s.repeat = RepeatValue(s);
		else if (i == 15)
			s.repeat = 1;
		else
			return PackedValue(s, i);
		if (s.damage)
			return 0;
	}
}

// Sets n bits (n > 0) of the row from column col on.
inline void PaintBlack(uint8_t *row, uint32_t col, uint32_t n)
{
	uint8_t *p = row + (col >> 3);
	uint32_t b = col & 7;
	if (b) {
		uint32_t room = 8 - b;
		if (n < room) {
			*p |= uint8_t(L[n] >> b);
			return;
		}
		*p++ |= R[room];
		n -= room;
	}
	if (n >= 8) {
		size_t k = n >> 3;
		if (k > 16) { // a call pays only for long runs
			memset(p, 0xFF, k);
			p += k;
		} else {
			while (k--)
				*p++ = 0xFF;
		}
		n &= 7;
	}
	if (n)
		*p |= L[n];
}

// Run counts into a zeroed raster: black runs are painted (whole bytes in their middle), white
// runs only move on, and a finished row is copied for its repeat count, never past the last row.
int16_t DecodeRuns(PkDetails *pkd, uint8_t *raster, uint32_t w, uint32_t h, bool black)
{
	PkStream s = {pkd->pkd_image + pkd->pkd_cursor, pkd->pkd_image + pkd->pkd_end,
		unsigned(pkd->pkd_byte), pkd->pkd_half, pkd->pkd_dynf, 0, PK_OK};
	const size_t bpr = (size_t(w) + 7) / 8;
	uint8_t *row = raster;
	uint32_t rowsleft = h, col = 0;
	while (rowsleft > 0 && !s.damage) {
		int32_t count = PkPackedNum(s);
		if (s.damage)
			break;
		while (count > 0) {
			uint32_t n = w - col;
			if (uint32_t(count) < n)
				n = uint32_t(count);
			count -= int32_t(n);
			if (black)
				PaintBlack(row, col, n);
			col += n;
			if (col == w) {
				uint32_t copies = uint32_t(s.repeat);
				if (copies > rowsleft - 1)
					copies = rowsleft - 1;
				// Doubling: each copy takes all the rows made so far, so k copies cost
				// about log2(k) calls.
				for (size_t done = 1; done <= copies;) {
					size_t n = done <= copies + 1 - done ? done : copies + 1 - done;
					memcpy(row + done * bpr, row, n * bpr);
					done += n;
				}
				row += (size_t(copies) + 1) * bpr;
				rowsleft -= copies + 1;
				s.repeat = 0;
				col = 0;
				if (rowsleft == 0 && count > 0) {
					s.damage = PK_LEFTOVER;
					break;
				}
			}
		}
		black = !black;
	}
	pkd->pkd_cursor = size_t(s.cursor - pkd->pkd_image);
	pkd->pkd_byte = int16_t(s.byte);
	pkd->pkd_half = int16_t(s.half);
	pkd->pkd_repeat = s.repeat;
	return s.damage;
}

// A plain bitmap of w*h bits starting at src, which holds at least ceil(w*h/8) bytes.
void CopyPlainBitmap(const uint8_t *src, uint8_t *raster, uint32_t w, uint32_t h)
{
	const size_t bpr = (size_t(w) + 7) / 8;
	if (w % 8 == 0) {
		memcpy(raster, src, bpr * h);
		return;
	}
	const uint32_t lastbits = w - 8 * uint32_t(bpr - 1); // bits in a row's last byte
	uint64_t bit = 0;
	for (uint32_t r = 0; r < h; r++, bit += w, raster += bpr) {
		const uint8_t *s = src + (bit >> 3);
		const unsigned sh = unsigned(bit & 7);
		size_t k = 0;
		if (sh == 0) {
			memcpy(raster, s, bpr);
			k = bpr - 1;
		} else {
			for (; k + 1 < bpr; k++)
				raster[k] = uint8_t((s[k] << sh) | (s[k + 1] >> (8 - sh)));
			unsigned v = unsigned(s[k]) << sh;
			if (sh + lastbits > 8) // the row's last bits go on into the next byte
				v |= s[k + 1] >> (8 - sh);
			raster[k] = uint8_t(v);
		}
		raster[k] &= L[lastbits];
	}
}

} // namespace

int16_t pk_load(Font *f, int fd)
{
	size_t size = 0;
	uint8_t *img = ReadWholeFile(fd, SIZE_MAX - 1, &size);
	int err = errno;
	// The whole file is in memory: nothing below needs the descriptor.
	close(fd);
	if (img == nullptr) {
		errno = err;
		return -1;
	}
	auto *pkd = static_cast<PkDetails *>(calloc(1, sizeof(PkDetails)));
	if (pkd == nullptr) {
		free(img);
		errno = ENOMEM;
		return -1;
	}
	pkd->pkd_image = img;
	pkd->pkd_size = size;
	f->fnt_details = pkd;

	// pre i[1] k[1] x[k] ds[4] cs[4] hppp[4] vppp[4]
	ByteSpan s = MakeSpan(img, size);
	char reason[96];
	uint8_t pre = 0, id = 0, k = 0;
	int32_t cs = 0;
	err = 0;
	if (size < 4) {
		snprintf(reason, sizeof reason, "file is too small");
		err = FONT_DAMAGED;
	} else if (SpanU8(&s, &pre), pre != PK_PRE) {
		snprintf(reason, sizeof reason, "file does not begin with PK_PRE");
		err = FONT_NOT_FORMAT;
	} else if (SpanU8(&s, &id), id != PK_ID) {
		snprintf(reason, sizeof reason, "bad PK_ID");
		err = FONT_NOT_FORMAT;
	} else if (SpanU8(&s, &k),
		!SpanSkip(&s, k) || !SpanS32(&s, &f->fnt_filedesign) || !SpanS32(&s, &cs) ||
			!SpanS32(&s, &f->fnt_hppp) || !SpanS32(&s, &f->fnt_vppp)) {
		snprintf(reason, sizeof reason, "file ends inside the preamble");
		err = FONT_DAMAGED;
	} else if (!IndexPkPackets(f, &s, reason, sizeof reason)) {
		err = FONT_DAMAGED;
	} else if (InitGlyphTable(f, pkd->pkd_lowch, pkd->pkd_highch + 1) != 0) {
		err = errno;
		reason[0] = '\0';
	}
	f->fnt_checksum = uint32_t(cs);
	if (err == 0)
		return 0;
	if (reason[0] != '\0')
		SetFontLoadReason(f, err, "PK", "%s", reason);
	free(pkd->pkd_image);
	free(pkd);
	f->fnt_details = nullptr;
	errno = err;
	return -1;
}

int16_t pk_getgly(Font *f, int start, int end)
{
	PkDetails *pkd = Details(f);
	if (!pkd)
		Panic("pk_getgly(%s)", f->fnt_path);
	const ByteSpan image = MakeSpan(pkd->pkd_image, pkd->pkd_size);
	for (int c = start; c < end; c++) {
		if (c >= 256)
			Panic("pk_getgly(%s, %d)", f->fnt_path, c);
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		const PkCharIndex &ci = pkd->pkd_index[c];
		if (!g || ci.ci_packet == PK_NONE || g->gly_raster)
			continue;
		// The header lies inside the packet: indexing checked pl against it.
		ByteSpan pk;
		const int form = ci.ci_form;
		bool ok = SubSpan(&image, ci.ci_packet, ci.ci_end - ci.ci_packet, &pk) &&
			SpanSkip(&pk, 1 + kHeadToCc[form]);
		if (form < 2) {
			// short:    tfm[3] dm[1] w[1] h[1] hoff[1] voff[1]
			// extended: tfm[3] dm[2] w[2] h[2] hoff[2] voff[2]
			const int n = form + 1;
			uint32_t tfm = 0, dm = 0, w = 0, h = 0;
			ok = ok && SpanU24(&pk, &tfm) && SpanUnsigned(&pk, n, &dm) &&
				SpanUnsigned(&pk, n, &w) && SpanUnsigned(&pk, n, &h) &&
				SpanSigned(&pk, n, &g->gly_xorigin) && SpanSigned(&pk, n, &g->gly_yorigin);
			g->gly_tfmwidth = int32_t(tfm);
			// dm is unsigned: 65536 * dm keeps the 32-bit field's wrap-around.
			g->gly_hescape = int32_t(dm << 16);
			g->gly_vescape = 0;
			g->gly_width = int32_t(w);
			g->gly_height = int32_t(h);
		} else {
			// long: tfm[4] dx[4] dy[4] w[4] h[4] hoff[4] voff[4]
			ok = ok && SpanS32(&pk, &g->gly_tfmwidth) && SpanS32(&pk, &g->gly_hescape) &&
				SpanS32(&pk, &g->gly_vescape) && SpanS32(&pk, &g->gly_width) &&
				SpanS32(&pk, &g->gly_height) && SpanS32(&pk, &g->gly_xorigin) &&
				SpanS32(&pk, &g->gly_yorigin);
		}
		if (!ok)
			Panic("pk_getgly(%s, %d) header", f->fnt_path, c);
		if (g->gly_width < 0 || g->gly_height < 0) {
			char reason[64];
			snprintf(reason, sizeof reason, "character %d has a negative size", c);
			ReportDamage(f, reason);
		}
		const size_t bitmap = ci.ci_packet + pk.bs_pos;
		g->gly_flags |= GLY_EXISTS;
		g->gly_nextfree = intptr_t(bitmap);
	}
	return 0;
}

int16_t pk_rasterise(Font *f, int start, int end)
{
	PkDetails *pkd = Details(f);
	if (!pkd)
		Panic("pk_rasterise(%s)", f->fnt_path);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (!g || !(g->gly_flags & GLY_EXISTS) || g->gly_height <= 0 || g->gly_width <= 0 ||
			g->gly_raster || c >= 256)
			continue;
		const PkCharIndex &ci = pkd->pkd_index[c];
		if (ci.ci_packet == PK_NONE)
			continue;
		const uint32_t w = uint32_t(g->gly_width), h = uint32_t(g->gly_height);
		const int flag = pkd->pkd_image[ci.ci_packet];
		const size_t pend = ci.ci_end;
		const size_t bitmap = size_t(g->gly_nextfree);
		pkd->pkd_dynf = int16_t(flag >> 4);
		pkd->pkd_damage = PK_OK;
		// What can be checked before allocating is: a plain bitmap's bytes must all be there,
		// so a few header bytes cannot ask for a raster of gigabytes that no data fills.
		if (bitmap > pend || bitmap < ci.ci_packet)
			pkd->pkd_damage = PK_SHORT; // not the position pk_getgly left
		else if (pkd->pkd_dynf == 14 && !SpanFits(pend, bitmap, (uint64_t(w) * h + 7) / 8))
			pkd->pkd_damage = PK_SHORT;
		if (!pkd->pkd_damage) {
			const size_t bpr = (size_t(w) + 7) / 8;
			if (h > SIZE_MAX / bpr) {
				errno = ENOMEM;
				return -1;
			}
			uint8_t *raster = static_cast<uint8_t *>(calloc(bpr * h, 1));
			if (!raster)
				return -1;
			g->gly_raster = reinterpret_cast<char *>(raster);
			g->gly_rotation = 0;
			if (pkd->pkd_dynf == 14) {
				CopyPlainBitmap(pkd->pkd_image + bitmap, raster, w, h);
			} else {
				pkd->pkd_cursor = bitmap;
				pkd->pkd_end = pend;
				pkd->pkd_half = 0;
				pkd->pkd_damage = DecodeRuns(pkd, raster, w, h, (flag & 8) != 0);
			}
		}
		if (pkd->pkd_damage) {
			static const char *const what[] = {"", "runs past the end of its packet",
				"holds a run too long for any raster", "has runs after its last row"};
			char reason[80];
			snprintf(reason, sizeof reason, "bitmap of character %d %s", c, what[pkd->pkd_damage]);
			ReportDamage(f, reason);
		}
	}
	return 0;
}

void pk_release(Font *f)
{
	PkDetails *pkd = Details(f);
	if (pkd) {
		free(pkd->pkd_image);
		free(pkd);
	}
	f->fnt_details = nullptr;
}

FontType pk_fonttype = {"pk", 0, 1.0, pk_load, pk_getgly, pk_rasterise, pk_release, nullptr};
