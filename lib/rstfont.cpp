// RST font reader. Layout (big-endian; 16-bit fields signed, 32-bit fields signed):
//   0        id[8] (not looked at)
//   8        L[2]: the directory starts at 10 + L
//   10       version[1] (0), 3 bytes ignored
//   14       bc[2] ec[2], 4 bytes ignored, designsize[4], 12 bytes skipped, checksum[4] (at 38)
//   10 + L   directory, ec - bc + 1 entries: h[2] w[2] yoff[2] xoff[2] tfm[4] rasterptr[3]
//            (rasterptr: unsigned file offset of the glyph's raster, 0 = none)
//   then     raster data to the end of the file, each glyph in the raster layout already
#include "dvisupport/rstfont.h"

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

constexpr int64_t kEntrySize = 15;

struct RstDirEntry {
	int16_t re_height;
	int16_t re_width;
	int16_t re_yoffset;
	int16_t re_xoffset;
	int32_t re_tfmwidth;
	int32_t re_rasterptr;
};

struct RstDetails {
	RstDirEntry *rd_dir; // indexed by code - fnt_lowch
	char *rd_ras;        // the raster data, or null
	int32_t rd_rasoff;   // file offset of rd_ras[0]
	size_t rd_rassize;   // bytes in rd_ras, what every raster pointer is checked against
};

constexpr uint8_t L[8] = {255, 128, 192, 224, 240, 248, 252, 254}; // by width % 8

void FreeDetails(RstDetails *rd)
{
	if (rd) {
		free(rd->rd_dir);
		free(rd->rd_ras);
	}
	free(rd);
}

// Takes the file's bytes apart into rd: 0, or the errno value of the failure (with a reason
// where the file is at fault).
int RstParse(Font *f, const uint8_t *image, size_t size, RstDetails *rd)
{
	// id[8] L[2] version[1] 3 bytes bc[2] ec[2] 4 bytes designsize[4] 12 bytes checksum[4]
	ByteSpan s = MakeSpan(image, size);
	int16_t L16 = 0, bc = 0, ec = 0;
	uint8_t version = 0;
	int32_t checksum = 0;
	if (!SpanSkip(&s, 8) || !SpanS16(&s, &L16) || !SpanU8(&s, &version) || !SpanSkip(&s, 3) ||
		!SpanS16(&s, &bc) || !SpanS16(&s, &ec) || !SpanSkip(&s, 4) ||
		!SpanS32(&s, &f->fnt_filedesign) || !SpanSkip(&s, 12) || !SpanS32(&s, &checksum))
		return SetFontLoadReason(f, FONT_DAMAGED, "RST", "file ends inside the preamble");
	f->fnt_checksum = uint32_t(checksum);
	f->fnt_hppp = f->fnt_vppp = 0;
	if (version != 0)
		return SetFontLoadReason(f, FONT_NOT_FORMAT, "RST", "strange RST version (%d)", version);
	// An empty code range (ec = bc - 1) is a font without characters; below that the count
	// would be negative, and a directory before the file's start cannot be read.
	const int64_t count = int64_t(ec) - bc + 1;
	const int64_t dirpos = 10 + int64_t(L16);
	if (count < 0)
		return SetFontLoadReason(
			f, FONT_DAMAGED, "RST", "character range %d..%d is backwards", bc, ec);
	if (dirpos < 0)
		return SetFontLoadReason(f, FONT_DAMAGED, "RST", "directory begins before the file");
	ByteSpan dir;
	if (!SubSpan(&s, size_t(dirpos), size_t(kEntrySize * count), &dir))
		return SetFontLoadReason(f, FONT_DAMAGED, "RST", "file ends inside the directory");
	const size_t dirend = size_t(dirpos + kEntrySize * count);

	rd->rd_dir = static_cast<RstDirEntry *>(calloc(size_t(count ? count : 1), sizeof(RstDirEntry)));
	if (!rd->rd_dir)
		return ENOMEM;
	// h[2] w[2] yoff[2] xoff[2] tfm[4] rasterptr[3]; the directory is all there
	for (int64_t i = 0; i < count; i++) {
		RstDirEntry &e = rd->rd_dir[i];
		uint32_t ptr = 0;
		SpanS16(&dir, &e.re_height);
		SpanS16(&dir, &e.re_width);
		SpanS16(&dir, &e.re_yoffset);
		SpanS16(&dir, &e.re_xoffset);
		SpanS32(&dir, &e.re_tfmwidth);
		SpanU24(&dir, &ptr);
		e.re_rasterptr = int32_t(ptr);
	}
	if (f->fnt_flags & FNT_RASTERS) {
		if (dirend > INT32_MAX)
			return SetFontLoadReason(f, FONT_DAMAGED, "RST", "directory ends beyond 2 GB");
		rd->rd_rasoff = int32_t(dirend);
		rd->rd_rassize = size - dirend;
		if (rd->rd_rassize > 0) {
			rd->rd_ras = static_cast<char *>(malloc(rd->rd_rassize));
			if (!rd->rd_ras)
				return ENOMEM;
			memcpy(rd->rd_ras, image + dirend, rd->rd_rassize);
		}
	}
	f->fnt_details = rd;
	if (InitGlyphTable(f, bc, int(ec) + 1) != 0) {
		int e = errno;
		f->fnt_details = nullptr;
		if (e == EINVAL)
			return SetFontLoadReason(
				f, FONT_DAMAGED, "RST", "character range %d..%d is too high", bc, ec);
		return e;
	}
	return 0;
}

} // namespace

int16_t rst_load(Font *f, int fd)
{
	size_t size = 0;
	uint8_t *image = ReadWholeFile(fd, SIZE_MAX - 1, &size);
	int err = errno;
	close(fd); // everything needed is in memory
	if (image == nullptr) {
		errno = err;
		return -1;
	}
	RstDetails *rd = static_cast<RstDetails *>(calloc(1, sizeof(RstDetails)));
	err = rd ? RstParse(f, image, size, rd) : ENOMEM;
	free(image);
	if (err != 0) {
		FreeDetails(rd);
		f->fnt_details = nullptr;
		errno = err;
		return -1;
	}
	return 0;
}

int16_t rst_getgly(Font *f, int start, int end)
{
	RstDetails *rd = static_cast<RstDetails *>(f->fnt_details);
	if (!rd)
		Panic("rst_getgly");
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (!g || g->gly_raster)
			continue;
		const RstDirEntry &e = rd->rd_dir[c - f->fnt_lowch];
		g->gly_flags |= GLY_EXISTS;
		g->gly_height = e.re_height;
		g->gly_width = e.re_width;
		g->gly_yorigin = e.re_yoffset;
		g->gly_xorigin = e.re_xoffset;
		g->gly_tfmwidth = e.re_tfmwidth;
	}
	return 0;
}

int16_t rst_rasterise(Font *f, int start, int end)
{
	RstDetails *rd = static_cast<RstDetails *>(f->fnt_details);
	if (!rd)
		Panic("rst_rasterise details==0");
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (!g || g->gly_raster || g->gly_height == 0 || g->gly_width == 0)
			continue;
		const RstDirEntry &e = rd->rd_dir[c - f->fnt_lowch];
		// The glyph's bytes must lie inside the raster data read at load time (which may be
		// empty: a pointer into nothing is the same damage as one past the end).
		const int64_t w = e.re_width, h = e.re_height;
		const int64_t bpr = (w + 7) / 8;
		const int64_t at = int64_t(e.re_rasterptr) - rd->rd_rasoff;
		if (e.re_rasterptr == 0 || w <= 0 || h <= 0 || !rd->rd_ras || at < 0 ||
			!SpanFits(rd->rd_rassize, size_t(at), size_t(bpr * h)))
			FatalError(0, "bad RST glyph %d in \"%s\"", c, f->fnt_path);
		char *ras = static_cast<char *>(malloc(size_t(bpr * h)));
		if (!ras)
			return -1;
		memcpy(ras, rd->rd_ras + at, size_t(bpr * h));
		if (w % 8) // padding bits are 0 in the raster layout, whatever the file holds
			for (int64_t r = 0; r < h; r++)
				ras[r * bpr + bpr - 1] &= char(L[w % 8]);
		g->gly_raster = ras;
		g->gly_rotation = 0;
	}
	return 0;
}

void rst_release(Font *f)
{
	FreeDetails(static_cast<RstDetails *>(f->fnt_details));
	f->fnt_details = nullptr;
}

FontType rst_fonttype = {
	"rst", 0, 150.0, rst_load, rst_getgly, rst_rasterise, rst_release, nullptr};
