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
#include "dvisupport/fio.h"
#include "dvisupport/font_subr.h"

namespace {

constexpr off_t kPreambleEnd = 42;   // the checksum's last byte + 1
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
	RstDirEntry *rd_dir;  // indexed by code - fnt_lowch
	char *rd_ras;         // the raster data, or null
	int32_t rd_rasoff;    // file offset of rd_ras[0]
	size_t rd_rassize;    // bytes in rd_ras, what every raster pointer is checked against
};

constexpr uint8_t L[8] = {255, 128, 192, 224, 240, 248, 252, 254};  // by width % 8

void FreeDetails(RstDetails *rd)
{
	if (rd) {
		free(rd->rd_dir);
		free(rd->rd_ras);
	}
	free(rd);
}

} // namespace

int16_t rst_load(Font *f, int fd)
{
	RstDetails *rd = static_cast<RstDetails *>(calloc(1, sizeof(RstDetails)));
	FILE *fp = nullptr;
	struct stat st;
	int16_t L16, bc, ec;
	int version;
	int64_t count, dirpos, dirend;
	enum { NONE, SHORT_FILE, SHORT_RASTERS } fatal = NONE;
	if (!rd)
		goto fail;
	errno = 0;
	fp = fdopen(fd, "rb");
	if (!fp) {
		if (errno == 0)
			errno = EMFILE;
		goto fail;
	}
	if (fstat(fd, &st) < 0)
		goto fail;
	// A file that ends inside the preamble or the directory is fatal, as the readers would
	// find it; everything is released first so that an error trap that escapes loses nothing.
	if (st.st_size < kPreambleEnd) {
		fatal = SHORT_FILE;
		goto fail;
	}
	if (fseeko(fp, 8, SEEK_SET) != 0)
		goto fail;
	L16 = ReadS16(fp);
	version = ReadU8(fp);
	(void)ReadU24(fp);
	bc = ReadS16(fp);
	ec = ReadS16(fp);
	(void)ReadS32(fp);
	f->fnt_filedesign = ReadS32(fp);
	if (fseeko(fp, 12, SEEK_CUR) != 0)
		goto fail;
	f->fnt_checksum = uint32_t(ReadS32(fp));
	f->fnt_hppp = f->fnt_vppp = 0;
	if (version != 0) {
		ReportError(0, 0, "Warning: strange RST version (%d) in \"%s\"", version, f->fnt_path);
		errno = EINVAL;
		goto fail;
	}
	// An empty code range (ec = bc - 1) is a font without characters; below that the count
	// would be negative, and a directory before the file's start cannot be read.
	count = int64_t(ec) - bc + 1;
	dirpos = 10 + int64_t(L16);
	if (count < 0 || dirpos < 0) {
		errno = EINVAL;
		goto fail;
	}
	dirend = dirpos + kEntrySize * count;
	if (dirend > st.st_size) {
		fatal = (f->fnt_flags & FNT_RASTERS) ? SHORT_RASTERS : SHORT_FILE;
		goto fail;
	}
	rd->rd_dir = static_cast<RstDirEntry *>(calloc(size_t(count ? count : 1), sizeof(RstDirEntry)));
	if (!rd->rd_dir)
		goto fail;
	if (fseeko(fp, off_t(dirpos), SEEK_SET) != 0)
		goto fail;
	for (int64_t i = 0; i < count; i++) {
		RstDirEntry &e = rd->rd_dir[i];
		e.re_height = ReadS16(fp);
		e.re_width = ReadS16(fp);
		e.re_yoffset = ReadS16(fp);
		e.re_xoffset = ReadS16(fp);
		e.re_tfmwidth = ReadS32(fp);
		e.re_rasterptr = ReadU24(fp);
	}
	if (f->fnt_flags & FNT_RASTERS) {
		if (dirend > INT32_MAX) {
			errno = EFBIG;
			goto fail;
		}
		rd->rd_rasoff = int32_t(dirend);
		rd->rd_rassize = size_t(st.st_size - dirend);
		if (rd->rd_rassize > 0) {
			rd->rd_ras = static_cast<char *>(malloc(rd->rd_rassize));
			if (!rd->rd_ras)
				goto fail;
			for (size_t got = 0; got < rd->rd_rassize;) {
				ssize_t n = pread(fd, rd->rd_ras + got, rd->rd_rassize - got,
					off_t(dirend) + off_t(got));
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0)
					goto fail;
				got += size_t(n);
			}
		}
	}
	f->fnt_details = rd;
	if (InitGlyphTable(f, bc, int(ec) + 1) != 0)
		goto fail;
	fclose(fp);
	return 0;

fail:
	{
		int err = errno;
		FreeDetails(rd);
		f->fnt_details = nullptr;
		if (fp)
			fclose(fp);
		else
			close(fd);
		if (fatal == SHORT_FILE)
			ReportError(1, 0, "unexpected EOF, help");
		else if (fatal == SHORT_RASTERS)
			ReportError(1, 0, "calculated raster size < 0 for \"%s\"", f->fnt_path);
		errno = err;
	}
	return -1;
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
		    at > int64_t(rd->rd_rassize) || bpr * h > int64_t(rd->rd_rassize) - at) {
			ReportError(1, 0, "bad RST glyph %d in \"%s\"", c, f->fnt_path);
			return -1;
		}
		char *ras = static_cast<char *>(malloc(size_t(bpr * h)));
		if (!ras)
			return -1;
		memcpy(ras, rd->rd_ras + at, size_t(bpr * h));
		if (w % 8)   // padding bits are 0 in the raster layout, whatever the file holds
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

FontType rst_fonttype = {"rst", 0, 150.0, rst_load, rst_getgly, rst_rasterise, rst_release, nullptr};
