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
#include "dvisupport/gfclass.h"

FontType gf_fonttype = {"gf", 0, 1.0, gf_load, gf_getgly, gf_rasterise, gf_release, nullptr};

namespace {

constexpr int BLOCK = 512;            // backward scan for the postamble
constexpr int32_t POST_FIELDS = 36;   // p ds cs hppp vppp min_m max_m min_n max_n
constexpr int32_t BOC_LEN = 25;       // boc c[4] p[4] and the four box fields

int32_t GetS32(const unsigned char *p)
{
	return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
			uint32_t(p[2]) << 8 | p[3]);
}

// read() until n bytes came, end of file or an error; the number of bytes read.
ssize_t ReadFull(int fd, void *buf, size_t n)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = read(fd, static_cast<char *>(buf) + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			return got > 0 ? static_cast<ssize_t>(got) : r;
		got += static_cast<size_t>(r);
	}
	return static_cast<ssize_t>(got);
}

[[noreturn]] void BadFile(const char *fmt, const char *path)
{
	ReportError(1, 0, fmt, path);
	Panic("ReportError returned");   // status 1 does not return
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
	const unsigned char *area = gd->gd_area;
	const int64_t len = gd->gd_arealen;
	// A chain that does not end within this many bocs visits some boc twice: the area holds
	// at most len / 25 disjoint bocs, and a boc1 ends any chain.
	int64_t budget = len / BOC_LEN + 2;
	int32_t o = gd->gd_chars[c].cl_boc;

	while (o != -1) {
		if (--budget < 0) {
			ReportError(0, 0, "GF back pointers for code %d do not end", c);
			BadFile("bad GF file \"%s\"", f->fnt_path);
		}
		int64_t i = int64_t(o) - gd->gd_bias;
		if (i < 0 || i >= len) {
			ReportError(0, 0, "GF pointer %ld lies outside the character data", static_cast<long>(o));
			BadFile("bad GF file \"%s\"", f->fnt_path);
		}
		int32_t code = 0, back = -1;
		bool b1 = false;
		for (;;) {
			// A special whose text swallowed the final 248 leaves nothing to stop the scan.
			if (i >= len)
				BadData(f->fnt_path);
			int op = area[i++];
			GfOpClass cls = GF_TYPE(op);
			if (cls == GT_XXX) {
				// xxx1..4 k[1..4] x[k]
				int n = GF_OpLen(op);
				if (n < 1 || n > 4)
					Panic("gf_getgly GF_OpLen(%d) = %d", op, n);
				if (len - i < n)
					BadData(f->fnt_path);
				uint32_t k = 0;
				for (int j = 0; j < n; j++)
					k = k << 8 | area[i++];
				if (k > len - i)
					BadData(f->fnt_path);
				i += k;
			} else if (cls == GT_YYY) {
				// yyy y[4]
				if (len - i < 4)
					BadData(f->fnt_path);
				i += 4;
			} else if (cls == GT_BOC) {
				// boc c[4] p[4] (box fields follow, read by drawchar)
				if (len - i < 8)
					BadData(f->fnt_path);
				code = GetS32(area + i);
				back = GetS32(area + i + 4);
				i += 8;
				break;
			} else if (cls == GT_BOC1) {
				// boc1 c[1] (box fields follow)
				if (len - i < 1)
					BadData(f->fnt_path);
				code = area[i++];
				b1 = true;
				break;
			} else {
				ReportError(0, 0, "GF code %d; I expected BOC", op);
				BadFile("bad GF file \"%s\"", f->fnt_path);
			}
		}
		if (code == c) {
			*fields = area + i;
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

} // namespace

int16_t FindGfPostamble(int fd, int32_t *q, int32_t *postpost)
{
	unsigned char buf[BLOCK];
	off_t pos = lseek(fd, 0, SEEK_END);
	if (pos < 0)
		return -1;
	for (;;) {
		off_t start = pos > BLOCK ? pos - BLOCK : 0;
		if (lseek(fd, start, SEEK_SET) < 0)
			return -1;
		ssize_t n = ReadFull(fd, buf, static_cast<size_t>(pos - start));
		if (n <= 0)
			return -1;
		ssize_t j = n - 1;
		while (j >= 0 && buf[j] == GF_FILL)
			j--;
		if (j < 0) {
			if (start == 0)
				return -1;
			pos = start;
			continue;
		}
		if (buf[j] != GF_ID)
			return -1;
		off_t i = start + j;   // offset of the final 131
		if (i - 4 < 0 || i - 5 > INT32_MAX)
			return -1;
		unsigned char qb[4];
		if (j >= 4) {
			std::memcpy(qb, buf + j - 4, 4);
		} else {
			// q straddles the block's start: read it again from the file.
			if (lseek(fd, i - 4, SEEK_SET) < 0 || ReadFull(fd, qb, 4) != 4)
				return -1;
		}
		*q = GetS32(qb);
		*postpost = static_cast<int32_t>(i - 5);
		if (*q < 0 || lseek(fd, *q, SEEK_SET) < 0)
			return -1;
		return 0;
	}
}

int16_t gf_load(Font *f, int fd)
{
	const char *reason = nullptr;
	bool readfail = false;
	unsigned char *post = nullptr;
	GfDetails *gd = nullptr;
	struct stat st;
	unsigned char pre[4];
	int32_t q = 0, pp = 0, areaoff, areaend;
	int32_t postlen;
	int low = 256, end = 0;
	int saved;

	f->fnt_details = nullptr;
	errno = 0;
	if (fstat(fd, &st) < 0) {
		readfail = true;
		goto fail;
	}
	if (st.st_size < 50) {
		reason = "file is too short";
		goto fail;
	}

	// pre i[1] k[1] x[k]
	if (ReadFull(fd, pre, 4) != 4) {
		readfail = true;
		goto fail;
	}
	if (pre[0] != GF_PRE) {
		reason = "file does not begin with PRE";
		goto fail;
	}
	if (pre[1] != GF_ID)
		ReportError(0, 0, "Warning: strange GF id (%d) in \"%s\"", pre[1], f->fnt_path);
	areaoff = pre[2] + 3;

	// The postamble: q .. the post_post byte, both included. A q that is not before the
	// post_post byte, or that leaves no room for the preamble, cannot be the postamble.
	if (FindGfPostamble(fd, &q, &pp) < 0 || q < areaoff || q > pp) {
		reason = "cannot find postamble";
		goto fail;
	}
	postlen = pp - q + 1;
	errno = 0;
	post = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(postlen)));
	if (post == nullptr || ReadFull(fd, post, static_cast<size_t>(postlen)) != postlen) {
		readfail = true;
		goto fail;
	}
	if (post[0] != GF_POST) {
		reason = "no GF_POST at postamble";
		goto fail;
	}
	if (post[postlen - 1] != GF_POSTPOST) {
		reason = "no GF_POSTPOST after postamble";
		goto fail;
	}
	if (postlen < 1 + POST_FIELDS + 1) {
		reason = "postamble is too short";
		goto fail;
	}

	errno = 0;
	gd = static_cast<GfDetails *>(std::calloc(1, sizeof *gd));
	if (gd == nullptr) {
		readfail = true;
		goto fail;
	}

	// post p[4] ds[4] cs[4] hppp[4] vppp[4] min_m[4] max_m[4] min_n[4] max_n[4]
	areaend = GetS32(post + 1);
	f->fnt_filedesign = GetS32(post + 5);
	f->fnt_checksum = static_cast<uint32_t>(GetS32(post + 9));
	f->fnt_hppp = GetS32(post + 13);
	f->fnt_vppp = GetS32(post + 17);
	gd->gd_minm = GetS32(post + 21);
	gd->gd_maxm = GetS32(post + 25);
	gd->gd_minn = GetS32(post + 29);
	gd->gd_maxn = GetS32(post + 33);
	if (areaend < areaoff || areaend > q) {
		reason = "character area pointer out of range in postamble";
		goto fail;
	}

	for (auto &cl : gd->gd_chars)
		cl.cl_boc = -1;
	for (int32_t i = 1 + POST_FIELDS;;) {
		// i < postlen: the last byte is post_post, which ends the loop.
		int op = post[i++];
		if (op == GF_POSTPOST)
			break;
		int32_t need = op == GF_CHAR_LOC ? 17 : op == GF_CHAR_LOC0 ? 10 : 0;
		if (need == 0) {
			ReportError(0, 0, "I do not understand %d here", op);
			reason = "unexpected opcode in postamble";
			goto fail;
		}
		// The locator must end before the final post_post.
		if (postlen - 1 - i < need) {
			reason = "character locator runs past the postamble";
			goto fail;
		}
		int c = post[i];
		GfCharLoc &cl = gd->gd_chars[c];
		if (op == GF_CHAR_LOC) {
			// char_loc c[1] dx[4] dy[4] w[4] p[4]
			cl.cl_dx = GetS32(post + i + 1);
			cl.cl_dy = GetS32(post + i + 5);
			cl.cl_tfmwidth = GetS32(post + i + 9);
			cl.cl_boc = GetS32(post + i + 13);
		} else {
			// char_loc0 c[1] dm[1] w[4] p[4]; dm is unsigned
			cl.cl_dx = static_cast<int32_t>(uint32_t(post[i + 1]) << 16);
			cl.cl_dy = 0;
			cl.cl_tfmwidth = GetS32(post + i + 2);
			cl.cl_boc = GetS32(post + i + 6);
		}
		i += need;
		if (cl.cl_boc != -1 && (cl.cl_boc < areaoff || cl.cl_boc >= areaend)) {
			reason = "character locator points outside the character area";
			goto fail;
		}
		if (c < low)
			low = c;
		if (c >= end)
			end = c + 1;
	}
	std::free(post);
	post = nullptr;

	// The character area, with one byte post after it.
	{
		int32_t bodylen = areaend - areaoff;
		errno = 0;
		gd->gd_area = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bodylen) + 1));
		if (gd->gd_area == nullptr || lseek(fd, areaoff, SEEK_SET) < 0 ||
				ReadFull(fd, gd->gd_area, static_cast<size_t>(bodylen)) != bodylen) {
			readfail = true;
			goto fail;
		}
		gd->gd_area[bodylen] = GF_POST;
		gd->gd_bias = areaoff;
		gd->gd_arealen = bodylen + 1;
	}
	f->fnt_details = gd;

	if (InitGlyphTable(f, low, end) != 0) {
		saved = errno;
		f->fnt_details = nullptr;
		std::free(gd->gd_area);
		std::free(gd);
		close(fd);
		errno = saved;
		return -1;
	}
	close(fd);
	return 0;

fail:
	if (reason != nullptr) {
		ReportError(0, 0, "%s", reason);
		ReportError(0, 0, "(are you sure \"%s\" is a GF file?)", f->fnt_path);
	} else if (readfail) {
		ReportError(0, errno, "trouble reading \"%s\"", f->fnt_path);
	}
	std::free(post);
	if (gd != nullptr)
		std::free(gd->gd_area);
	std::free(gd);
	f->fnt_details = nullptr;
	close(fd);
	errno = 0;   // the reason has been printed
	return -1;
}

int16_t gf_getgly(Font *f, int start, int end)
{
	GfDetails *gd = static_cast<GfDetails *>(f->fnt_details);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (g->gly_raster != nullptr)
			continue;   // its metrics describe that raster, which may be turned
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
