// PK decode benchmark: every glyph of each PK font named on the command line is decoded many
// times through GetRaster (FreeRaster between rounds, so each round decodes from the file's
// copy in memory), and the same number of bytes, in the same pieces, is written by memset.
// Prints raster bytes per second and the ratio of the decode time to the memset time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

namespace {

using Clock = std::chrono::steady_clock;

Font *Load(const char *path)
{
	auto *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_flags = FNT_RASTERS;
	f->fnt_type = &pk_fonttype;
	f->fnt_path = SaveString(path);
	f->fnt_name = SaveString(path);
	f->fnt_scaled = 1000;
	int fd = open(path, O_RDONLY);
	if (fd < 0 || pk_fonttype.ft_load(f, fd) != 0) {
		fprintf(stderr, "cannot load %s\n", path);
		exit(1);
	}
	return f;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
	return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = "pkdecode";
	if (argc < 2) {
		fprintf(stderr, "usage: pkdecode FILE.pk [ROUNDS]\n");
		return 1;
	}
	const int rounds = argc > 2 ? atoi(argv[2]) : 200;
	Font *f = Load(argv[1]);
	std::vector<Glyph *> glyphs;
	std::vector<size_t> sizes;
	size_t bytes = 0;
	for (int c = f->fnt_lowch; c < f->fnt_endch; c++) {
		Glyph *g = GetGlyph(f, c);
		if (g && (g->gly_flags & GLY_EXISTS) && g->gly_width > 0 && g->gly_height > 0) {
			glyphs.push_back(g);
			sizes.push_back(size_t(g->gly_height) * size_t((g->gly_width + 7) / 8));
			bytes += sizes.back();
		}
	}

	auto t0 = Clock::now();
	unsigned sink = 0;
	for (int r = 0; r < rounds; r++) {
		for (Glyph *g : glyphs)
			FreeRaster(g);
		for (Glyph *g : glyphs)
			sink += uint8_t(GetRaster(g, f, 0)[0]);
	}
	auto t1 = Clock::now();

	std::vector<std::vector<char>> bufs;
	for (size_t n : sizes)
		bufs.emplace_back(n);
	auto t2 = Clock::now();
	for (int r = 0; r < rounds; r++)
		for (auto &b : bufs) {
			memset(b.data(), r & 0xFF, b.size());
			asm volatile("" : : "r"(b.data()) : "memory");
		}
	auto t3 = Clock::now();

	const double dec = Seconds(t0, t1), set = Seconds(t2, t3);
	const double total = double(bytes) * rounds;
	printf("%s: %zu glyphs, %zu raster bytes a round, %d rounds\n", argv[1], glyphs.size(), bytes,
		rounds);
	printf("  decode (GetRaster after FreeRaster): %.1f MB/s\n", total / dec / 1e6);
	printf("  memset of the same pieces:           %.1f MB/s\n", total / set / 1e6);
	printf("  decode time / memset time:           %.1f\n", dec / set);
	FreeFont(f);
	return sink == 12345 ? 2 : 0;
}
