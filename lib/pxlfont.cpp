// PXL font reader. Layout (big-endian; the length is a multiple of 4 and at least 2072):
//   0            id[4] (not looked at)
//   4            raster area: each glyph's rows, top first, each padded to 32 bits
//   length-2068  directory, 128 entries: w[2] h[2] xoff[2] yoff[2] rasterptr[4] tfm[4]
//                (16-bit fields signed; rasterptr in 32-bit words from the file's start, 0 = none)
//   length-20    checksum[4] mag[4] designsize[4] dirptr[4] id[4] (1001)
#include "dvisupport/pxlfont.h"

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

constexpr off_t kTrailerAndDirectory = 2068;
constexpr off_t kMinLength = 2072;
constexpr int32_t kPxlId = 1001;

struct PxlDirEntry {
	int16_t pe_width;
	int16_t pe_height;
	int16_t pe_xoffset;
	int16_t pe_yoffset;
	int32_t pe_rasterptr;
	int32_t pe_tfmwidth;
};

struct PxlDetails {
	char *pd_ras;      // file bytes from offset 4 up to the directory, or null
	size_t pd_rassize; // their number, what every raster pointer is checked against
	PxlDirEntry pd_dir[128];
};

constexpr uint8_t L[8] = {255, 128, 192, 224, 240, 248, 252, 254}; // by width % 8

} // namespace

char *PadRowsToBytes(int rows, int width, const char *source)
{
	const size_t bpr = (size_t(width) + 7) / 8;
	const size_t pad = (4 - bpr % 4) % 4;
	char *ras = static_cast<char *>(malloc(bpr * size_t(rows)));
	if (!ras)
		return nullptr;
	if (pad == 0) {
		memcpy(ras, source, bpr * size_t(rows));
	} else {
		for (int r = 0; r < rows; r++)
			memcpy(ras + size_t(r) * bpr, source + size_t(r) * (bpr + pad), bpr);
	}
	// Padding bits are zero in a sound file; clearing them keeps the raster layout's promise
	// for any file.
	if (width % 8)
		for (int r = 0; r < rows; r++)
			ras[size_t(r) * bpr + bpr - 1] &= char(L[width % 8]);
	return ras;
}

int16_t pxl_load(Font *f, int fd)
{
	struct stat st;
	int err = 0;
	uint8_t tail[kTrailerAndDirectory];
	PxlDetails *pd = static_cast<PxlDetails *>(calloc(1, sizeof(PxlDetails)));
	if (!pd)
		err = ENOMEM;
	else if (fstat(fd, &st) < 0)
		err = errno;
	else if (st.st_size < kMinLength)
		err = SetFontLoadReason(f, FONT_DAMAGED, "PXL", "file is too short");
	else if (st.st_size % 4 != 0)
		err = SetFontLoadReason(f, FONT_DAMAGED, "PXL", "file length is not a multiple of 4");
	else if (!ReadFileAt(fd, st.st_size - kTrailerAndDirectory, tail, sizeof tail))
		err = errno;
	if (err == 0 && (f->fnt_flags & FNT_RASTERS) && st.st_size > kMinLength) {
		pd->pd_rassize = size_t(st.st_size - kMinLength);
		pd->pd_ras = static_cast<char *>(malloc(pd->pd_rassize));
		if (!pd->pd_ras)
			err = ENOMEM;
		else if (!ReadFileAt(fd, 4, pd->pd_ras, pd->pd_rassize))
			err = errno;
	}
	close(fd); // everything needed is in memory
	if (err != 0) {
		if (pd)
			free(pd->pd_ras);
		free(pd);
		f->fnt_details = nullptr;
		errno = err;
		return -1;
	}

	// The directory and trailer are all there (the length was checked): no read can fail.
	ByteSpan s = MakeSpan(tail, sizeof tail);
	for (PxlDirEntry &e : pd->pd_dir) {
		SpanS16(&s, &e.pe_width);
		SpanS16(&s, &e.pe_height);
		SpanS16(&s, &e.pe_xoffset);
		SpanS16(&s, &e.pe_yoffset);
		SpanS32(&s, &e.pe_rasterptr);
		SpanS32(&s, &e.pe_tfmwidth);
	}
	// checksum[4] mag[4] designsize[4] dirptr[4] id[4]
	int32_t trailer[5] = {};
	for (int32_t &w : trailer)
		SpanS32(&s, &w);
	f->fnt_checksum = uint32_t(trailer[0]);
	f->fnt_filedesign = trailer[2];
	f->fnt_hppp = f->fnt_vppp = 0;
	if (trailer[4] != kPxlId)
		ReportError(0, 0, "Warning: strange PXL id (%ld) in \"%s\"", long(trailer[4]), f->fnt_path);
	f->fnt_details = pd;
	if (InitGlyphTable(f, 0, 128) != 0) {
		err = errno;
		free(pd->pd_ras);
		free(pd);
		f->fnt_details = nullptr;
		errno = err;
		return -1;
	}
	return 0;
}

int16_t pxl_getgly(Font *f, int start, int end)
{
	PxlDetails *pd = static_cast<PxlDetails *>(f->fnt_details);
	if (!pd)
		Panic("pxl_getgly details==0");
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		if (!g || g->gly_raster)
			continue;
		const PxlDirEntry &e = pd->pd_dir[c];
		g->gly_flags |= GLY_EXISTS;
		g->gly_height = e.pe_height;
		g->gly_width = e.pe_width;
		g->gly_yorigin = e.pe_yoffset;
		g->gly_xorigin = e.pe_xoffset;
		g->gly_tfmwidth = e.pe_tfmwidth;
	}
	return 0;
}

int16_t pxl_rasterise(Font *f, int start, int end)
{
	PxlDetails *pd = static_cast<PxlDetails *>(f->fnt_details);
	if (!pd)
		Panic("pxl_rasterise details==0");
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		// A glyph of zero size is blank whatever its pointer says: it gets no raster.
		if (!g || g->gly_raster || g->gly_height == 0 || g->gly_width == 0)
			continue;
		const PxlDirEntry &e = pd->pd_dir[c];
		// The rows, ceil(w / 32) words each, must lie inside the raster area, which starts at
		// word 1 of the file.
		const int64_t w = e.pe_width, h = e.pe_height;
		const int64_t at = 4 * int64_t(e.pe_rasterptr) - 4;
		const int64_t bytes = h * ((w + 31) / 32) * 4;
		// A file of 2072 bytes has no raster area at all: every glyph with a size is damaged.
		if (!pd->pd_ras || e.pe_rasterptr <= 0 || w <= 0 || h <= 0 ||
			!SpanFits(pd->pd_rassize, size_t(at), size_t(bytes)))
			FatalError(0, "bad PXL glyph %d in \"%s\"", c, f->fnt_path);
		g->gly_raster = PadRowsToBytes(int(h), int(w), pd->pd_ras + at);
		if (!g->gly_raster)
			return -1;
		g->gly_rotation = 0;
	}
	return 0;
}

void pxl_release(Font *f)
{
	PxlDetails *pd = static_cast<PxlDetails *>(f->fnt_details);
	if (pd)
		free(pd->pd_ras);
	free(pd);
	f->fnt_details = nullptr;
}

FontType pxl_fonttype = {"pxl", 0, 5.0, pxl_load, pxl_getgly, pxl_rasterise, pxl_release, nullptr};
