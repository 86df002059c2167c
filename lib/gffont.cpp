// The GF reader: postamble and locators at load time, characters drawn from memory on demand.
// Every offset taken from the file is checked against the bytes actually held before use; a
// damaged postamble fails the load, a damaged character ends the program with "bad GF file".
#include "dvisupport/gffont.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dvisupport/error.h"
#include "dvisupport/findpost.h"
#include "dvisupport/gfclass.h"
#include "dvisupport/span.h"

FontType gf_fonttype = {"gf", 0, 1.0, gf_load, gf_getgly, gf_rasterise, gf_release, nullptr};

namespace {

constexpr int32_t BOC_LEN = 25; // boc c[4] p[4] and the four box fields

[[noreturn]] void BadFile(const char *fmt, const char *path)
{
	FatalError(0, fmt, path);
}

[[noreturn]] void BadData(const char *path)
{
	ReportError(0, 0, "GF character data ends inside a command");
	BadFile("bad GF file \"%s\"", path);
}

// Find the boc of code c through its locator and back pointers. Returns false when the chain
// ends without it; otherwise *fields is the first box field and *isboc1 tells the form.
bool FindBoc(Font *f, GfDetails *gd, int c, const unsigned char **fields, bool *isboc1)
{
	ByteSpan area = MakeSpan(gd->gd_area, size_t(gd->gd_arealen));
	// A chain that does not end within this many bocs visits some boc twice: the area holds
	// at most len / 25 disjoint bocs, and a boc1 ends any chain.
	int64_t budget = gd->gd_arealen / BOC_LEN + 2;
	int32_t o = gd->gd_chars[c].cl_boc;

	while (o != -1) {
		if (--budget < 0) {
			ReportError(0, 0, "GF back pointers for code %d do not end", c);
			BadFile("bad GF file \"%s\"", f->fnt_path);
		}
		int64_t i = int64_t(o) - gd->gd_bias;
		if (i < 0 || !SpanSeek(&area, size_t(i)) || SpanLeft(&area) == 0) {
			ReportError(
				0, 0, "GF pointer %ld lies outside the character data", static_cast<long>(o));
			BadFile("bad GF file \"%s\"", f->fnt_path);
		}
		int32_t code = 0, back = -1;
		bool b1 = false;
		for (;;) {
			// A special whose text swallowed the final 248 leaves nothing to stop the scan.
			uint8_t op;
			if (!SpanU8(&area, &op))
				BadData(f->fnt_path);
			GfOpClass cls = GF_TYPE(op);
			if (cls == GT_XXX) {
				// xxx1..4 k[1..4] x[k]
				int n = GF_OpLen(op);
				if (n < 1 || n > 4)
					Panic("gf_getgly GF_OpLen(%d) = %d", op, n);
				uint32_t k;
				if (!SpanUnsigned(&area, n, &k) || !SpanSkip(&area, k))
					BadData(f->fnt_path);
			} else if (cls == GT_YYY) {
				// yyy y[4]
				if (!SpanSkip(&area, 4))
					BadData(f->fnt_path);
			} else if (cls == GT_BOC) {
				// boc c[4] p[4] (box fields follow, read by drawchar)
				if (!SpanS32(&area, &code) || !SpanS32(&area, &back))
					BadData(f->fnt_path);
				break;
			} else if (cls == GT_BOC1) {
				// boc1 c[1] (box fields follow)
				uint8_t c1;
				if (!SpanU8(&area, &c1))
					BadData(f->fnt_path);
				code = c1;
				b1 = true;
				break;
			} else {
				ReportError(0, 0, "GF code %d; I expected BOC", op);
				BadFile("bad GF file \"%s\"", f->fnt_path);
			}
		}
		if (code == c) {
			*fields = area.bs_data + area.bs_pos;
			*isboc1 = b1;
			return true;
		}
		if ((static_cast<uint32_t>(code) & 255) != static_cast<uint32_t>(c)) {
			ReportError(0, 0, "%d != %d mod 256", static_cast<int>(code), c);
			BadFile("Bad GF file \"%s\"", f->fnt_path);
		}
		o = b1 ? -1 : back;
	}
	return false;
}

// Metrics from the locator, bounds and raster from the drawing. -1 when memory ran out.
int16_t FillGlyph(Font *f, GfDetails *gd, Glyph *g, int c, const unsigned char *fields, bool isboc1)
{
	const GfCharLoc &cl = gd->gd_chars[c];
	g->gly_flags |= GLY_EXISTS;
	g->gly_hescape = cl.cl_dx;
	g->gly_vescape = cl.cl_dy;
	g->gly_tfmwidth = cl.cl_tfmwidth;
	char *raster = nullptr;
	int16_t r = drawchar(fields, gd->gd_area + gd->gd_arealen, isboc1, gd->gd_minm, gd->gd_maxm,
		gd->gd_minn, gd->gd_maxn, f->fnt_path, &raster);
	if (r == DC_FAILED)
		return -1;
	if (r == DC_BLANK) {
		g->gly_height = g->gly_width = g->gly_yorigin = g->gly_xorigin = 0;
		g->gly_raster = nullptr;
	} else {
		const GfDrawState &s = GfDraw;
		g->gly_height = s.ds_top - s.ds_bottom + 1;
		g->gly_width = s.ds_right - s.ds_left + 1;
		g->gly_yorigin = s.ds_top;
		g->gly_xorigin = static_cast<int32_t>(0u - static_cast<uint32_t>(s.ds_left));
		g->gly_raster = raster;
	}
	g->gly_rotation = 0;
	return 0;
}

long ReadFdAt(void *src, int64_t off, unsigned char *buf, size_t n)
{
	int fd = *static_cast<int *>(src);
	for (;;) {
		ssize_t r = pread(fd, buf, n, off_t(off));
		if (r < 0 && errno == EINTR)
			continue;
		return long(r);
	}
}

long ReadSpanAt(void *src, int64_t off, unsigned char *buf, size_t n)
{
	const ByteSpan *s = static_cast<const ByteSpan *>(src);
	if (off < 0 || uint64_t(off) > s->bs_len)
		return -1;
	size_t k = s->bs_len - size_t(off) < n ? s->bs_len - size_t(off) : n;
	std::memcpy(buf, s->bs_data + off, k);
	return long(k);
}

// q and the post_post offset from a trailer found by ScanTrailer, as signed 32-bit offsets.
int16_t TrailerOffsets(const TrailerPos &tp, int32_t *q, int32_t *postpost)
{
	if (tp.tp_idoff - 5 > INT32_MAX || tp.tp_q > uint32_t(INT32_MAX))
		return -1;
	*q = int32_t(tp.tp_q);
	*postpost = int32_t(tp.tp_idoff - 5);
	return 0;
}

int Damaged(Font *f, const char *reason)
{
	return SetFontLoadReason(f, FONT_DAMAGED, "GF", "%s", reason);
}

// Takes the file's size bytes apart: 0 with *out set, or the errno value of the failure.
int GfParse(Font *f, const uint8_t *image, size_t size, GfDetails **out)
{
	ByteSpan file = MakeSpan(image, size);
	if (size < 50)
		return Damaged(f, "file is too short");

	// pre i[1] k[1] x[k]
	uint8_t pre = 0, id = 0, k = 0;
	SpanU8(&file, &pre); // the file has at least 50 bytes
	SpanU8(&file, &id);
	SpanU8(&file, &k);
	if (pre != GF_PRE)
		return SetFontLoadReason(f, FONT_NOT_FORMAT, "GF", "file does not begin with PRE");
	// A strange id is worth a warning only in a file that then loads: a load that fails gives
	// only its reason.
	const bool strangeId = id != GF_ID;
	const int32_t areaoff = k + 3;

	// The postamble: q .. the post_post byte, both included. A q that is not before the
	// post_post byte, or that leaves no room for the preamble, cannot be the postamble.
	TrailerPos tp;
	int32_t q, pp;
	if (ScanTrailer(ReadSpanAt, &file, int64_t(size), GF_ID, &tp) != 0 ||
		TrailerOffsets(tp, &q, &pp) != 0 || q < areaoff || q > pp)
		return Damaged(f, "cannot find postamble");
	ByteSpan post;
	uint8_t op = 0;
	if (!SubSpan(&file, size_t(q), size_t(pp - q + 1), &post) || !SpanU8(&post, &op))
		return Damaged(f, "cannot find postamble"); // not reached: q <= pp < size
	if (op != GF_POST)
		return Damaged(f, "no GF_POST at postamble");
	if (post.bs_data[post.bs_len - 1] != GF_POSTPOST)
		return Damaged(f, "no GF_POSTPOST after postamble");
	post.bs_len--; // the locators end before post_post, which ends the loop below

	// post p[4] ds[4] cs[4] hppp[4] vppp[4] min_m[4] max_m[4] min_n[4] max_n[4]
	int32_t fields[9];
	for (int32_t &v : fields)
		if (!SpanS32(&post, &v))
			return Damaged(f, "postamble is too short");
	const int32_t areaend = fields[0];
	if (areaend < areaoff || areaend > q)
		return Damaged(f, "character area pointer out of range in postamble");

	auto *gd = static_cast<GfDetails *>(std::calloc(1, sizeof(GfDetails)));
	if (gd == nullptr)
		return ENOMEM;
	gd->gd_minm = fields[5];
	gd->gd_maxm = fields[6];
	gd->gd_minn = fields[7];
	gd->gd_maxn = fields[8];
	for (auto &cl : gd->gd_chars)
		cl.cl_boc = -1;
	int low = 256, end = 0;
	const char *reason = nullptr;
	char opreason[64];
	while (reason == nullptr && SpanU8(&post, &op)) {
		uint8_t c = 0, dm = 0;
		int32_t dx = 0, dy = 0, w = 0, p = 0;
		bool ok;
		if (op == GF_CHAR_LOC) {
			// char_loc c[1] dx[4] dy[4] w[4] p[4]
			ok = SpanU8(&post, &c) && SpanS32(&post, &dx) && SpanS32(&post, &dy) &&
				SpanS32(&post, &w) && SpanS32(&post, &p);
		} else if (op == GF_CHAR_LOC0) {
			// char_loc0 c[1] dm[1] w[4] p[4]; dm is unsigned
			ok =
				SpanU8(&post, &c) && SpanU8(&post, &dm) && SpanS32(&post, &w) && SpanS32(&post, &p);
			dx = static_cast<int32_t>(uint32_t(dm) << 16);
		} else {
			std::snprintf(opreason, sizeof opreason, "unexpected opcode %d in postamble", op);
			reason = opreason;
			break;
		}
		if (!ok) {
			reason = "character locator runs past the postamble";
		} else if (p != -1 && (p < areaoff || p >= areaend)) {
			reason = "character locator points outside the character area";
		} else {
			// A later locator for the same code replaces an earlier one.
			gd->gd_chars[c] = {dx, dy, w, p};
			if (c < low)
				low = c;
			if (c >= end)
				end = c + 1;
		}
	}
	if (reason != nullptr) {
		std::free(gd);
		return Damaged(f, reason);
	}

	// The character area, with one byte post after it.
	const int32_t bodylen = areaend - areaoff;
	gd->gd_area = static_cast<unsigned char *>(std::malloc(size_t(bodylen) + 1));
	if (gd->gd_area == nullptr) {
		std::free(gd);
		return ENOMEM;
	}
	std::memcpy(gd->gd_area, image + areaoff, size_t(bodylen));
	gd->gd_area[bodylen] = GF_POST;
	gd->gd_bias = areaoff;
	gd->gd_arealen = bodylen + 1;
	f->fnt_filedesign = fields[1];
	f->fnt_checksum = static_cast<uint32_t>(fields[2]);
	f->fnt_hppp = fields[3];
	f->fnt_vppp = fields[4];
	f->fnt_details = gd;
	if (InitGlyphTable(f, low, end) != 0) {
		int e = errno;
		f->fnt_details = nullptr;
		std::free(gd->gd_area);
		std::free(gd);
		return e;
	}
	if (strangeId)
		ReportError(0, 0, "Warning: strange GF id (%d) in \"%s\"", id, f->fnt_path);
	*out = gd;
	return 0;
}

} // namespace

int16_t FindGfPostamble(int fd, int32_t *q, int32_t *postpost)
{
	off_t size = lseek(fd, 0, SEEK_END);
	TrailerPos tp;
	if (size < 0 || ScanTrailer(ReadFdAt, &fd, int64_t(size), GF_ID, &tp) != 0 ||
		TrailerOffsets(tp, q, postpost) != 0 || lseek(fd, *q, SEEK_SET) < 0)
		return -1;
	return 0;
}

// The file is read whole and taken apart in memory through one cursor; only the character
// area is kept. Every failure but a read error or exhausted memory leaves a reason.
int16_t gf_load(Font *f, int fd)
{
	f->fnt_details = nullptr;
	size_t size = 0;
	// Every offset in a GF file is a signed 32-bit number, so a longer file cannot be sound.
	uint8_t *image = ReadWholeFile(fd, INT32_MAX, &size);
	int err = errno;
	close(fd);
	if (image == nullptr) {
		if (err == EFBIG)
			err = SetFontLoadReason(f, FONT_DAMAGED, "GF", "file is longer than 2 GB");
		errno = err;
		return -1;
	}
	GfDetails *gd = nullptr;
	err = GfParse(f, image, size, &gd);
	std::free(image);
	if (err != 0) {
		errno = err;
		return -1;
	}
	f->fnt_details = gd;
	return 0;
}

int16_t gf_getgly(Font *f, int start, int end)
{
	GfDetails *gd = static_cast<GfDetails *>(f->fnt_details);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g->gly_raster != nullptr)
			continue; // its metrics describe that raster, which may be turned
		const unsigned char *fields;
		bool isboc1;
		if (FindBoc(f, gd, c, &fields, &isboc1) && FillGlyph(f, gd, g, c, fields, isboc1) < 0)
			return -1;
	}
	return 0;
}

// Only a glyph whose raster was dropped (FreeRaster) gets here: draw it again from the
// character area, which stays in memory; the drawing gives the same bounds and metrics.
int16_t gf_rasterise(Font *f, int start, int end)
{
	GfDetails *gd = static_cast<GfDetails *>(f->fnt_details);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g == nullptr || !(g->gly_flags & GLY_EXISTS) || g->gly_raster != nullptr ||
			g->gly_height == 0 || g->gly_width == 0)
			continue;
		const unsigned char *fields;
		bool isboc1;
		if (FindBoc(f, gd, c, &fields, &isboc1) && FillGlyph(f, gd, g, c, fields, isboc1) < 0)
			return -1;
	}
	return 0;
}

void gf_release(Font *f)
{
	GfDetails *gd = static_cast<GfDetails *>(f->fnt_details);
	if (gd == nullptr)
		return;
	std::free(gd->gd_area);
	std::free(gd);
	f->fnt_details = nullptr;
}
