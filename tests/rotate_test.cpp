// Quarter turns of rasters with their metrics, against a pixel-by-pixel reference rotation.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/rotate.h"

using namespace dvitest;

namespace {

// A picture as rows of '#' and '.', independent of the raster layout.
using Picture = std::vector<std::string>;

Glyph MakeGlyph(const Picture &p, int32_t yorigin = 0, int32_t xorigin = 0)
{
	Glyph g{};
	g.gly_height = static_cast<int32_t>(p.size());
	g.gly_width = static_cast<int32_t>(p[0].size());
	g.gly_yorigin = yorigin;
	g.gly_xorigin = xorigin;
	size_t bpr = (p[0].size() + 7) / 8;
	g.gly_raster = static_cast<char *>(std::calloc(p.size() * bpr, 1));
	for (size_t y = 0; y < p.size(); y++)
		for (size_t x = 0; x < p[y].size(); x++)
			if (p[y][x] == '#')
				g.gly_raster[y * bpr + x / 8] =
					static_cast<char>(g.gly_raster[y * bpr + x / 8] | 0x80 >> (x % 8));
	return g;
}

// The raster read back; also checks that no padding bit is set.
Picture PictureOf(const Glyph &g)
{
	size_t w = static_cast<size_t>(g.gly_width), bpr = (w + 7) / 8;
	Picture p;
	for (size_t y = 0; y < static_cast<size_t>(g.gly_height); y++) {
		std::string row;
		for (size_t x = 0; x < bpr * 8; x++) {
			bool on = static_cast<unsigned char>(g.gly_raster[y * bpr + x / 8]) & (0x80 >> (x % 8));
			if (x < w)
				row += on ? '#' : '.';
			else
				EXPECT_FALSE(on) << "padding bit set, row " << y;
		}
		p.push_back(row);
	}
	return p;
}

// A quarter turn counter-clockwise: the top row becomes the left column, read bottom up.
Picture CounterClockwise(const Picture &p)
{
	size_t h = p.size(), w = p[0].size();
	Picture q(w, std::string(h, '.'));
	for (size_t y = 0; y < h; y++)
		for (size_t x = 0; x < w; x++)
			q[w - 1 - x][y] = p[y][x];
	return q;
}

} // namespace

TEST(RotateQuarter, SmallExample)
{
	// rows 0xA0 and 0x40: a quarter turn clockwise gives rows 0x40, 0x80, 0x40
	Glyph g = MakeGlyph({"#.#", ".#."});
	ApplyRotation(&g, 3);
	EXPECT_EQ(g.gly_rotation, 3);
	EXPECT_EQ(g.gly_width, 2);
	EXPECT_EQ(g.gly_height, 3);
	const unsigned char want[] = {0x40, 0x80, 0x40};
	EXPECT_EQ(std::memcmp(g.gly_raster, want, 3), 0);
	std::free(g.gly_raster);
}

TEST(RotateQuarter, ReferencePointStaysOnItsInk)
{
	Picture p(10, std::string(3, '.'));
	Glyph g = MakeGlyph(p, 8, -1);
	RotateQuarter(&g);
	EXPECT_EQ(g.gly_yorigin, -1);
	EXPECT_EQ(g.gly_xorigin, 1);
	EXPECT_EQ(g.gly_height, 3);
	EXPECT_EQ(g.gly_width, 10);
	std::free(g.gly_raster);

	// The metric exchange alone (for a raster being dropped) is the same exchange.
	Glyph m{};
	m.gly_height = 10;
	m.gly_width = 3;
	m.gly_yorigin = 8;
	m.gly_xorigin = -1;
	RotateMetricsQuarter(&m);
	EXPECT_EQ(m.gly_yorigin, -1);
	EXPECT_EQ(m.gly_xorigin, 1);
	EXPECT_EQ(m.gly_height, 3);
	EXPECT_EQ(m.gly_width, 10);
}

// Every pair of rotations on random pictures whose sizes straddle byte boundaries: the raster
// matches the reference, the reference point follows the pixel under it, and going back to 0
// restores the first raster and metrics.
TEST(ApplyRotation, EveryPairMatchesReference)
{
	std::mt19937 rng(4);
	for (int h : {1, 2, 7, 8, 9, 17})
		for (int w : {1, 3, 8, 9, 16, 23}) {
			Picture p(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
			for (auto &row : p)
				for (char &c : row)
					c = rng() % 3 == 0 ? '#' : '.';
			int yo = static_cast<int>(rng() % static_cast<unsigned>(h)),
				xo = static_cast<int>(rng() % static_cast<unsigned>(w));
			p[static_cast<size_t>(yo)][static_cast<size_t>(xo)] = '@'; // marks the reference point
			Picture turned[4] = {p};
			for (int r = 1; r < 4; r++)
				turned[r] = CounterClockwise(turned[r - 1]);
			for (int from = 0; from < 4; from++)
				for (int to = 0; to < 4; to++) {
					Picture start = turned[from];
					Picture ink = start;
					for (auto &row : ink)
						for (char &c : row)
							c = c == '@' ? '#' : c;
					int32_t sy = 0, sx = 0;
					for (size_t y = 0; y < start.size(); y++)
						if (auto x = start[y].find('@'); x != std::string::npos)
							sy = static_cast<int32_t>(y), sx = static_cast<int32_t>(x);
					Glyph g = MakeGlyph(ink, sy, sx);
					g.gly_rotation = static_cast<int16_t>(from);
					ApplyRotation(&g, to);
					EXPECT_EQ(g.gly_rotation, to);
					Picture want = turned[to];
					ASSERT_EQ(g.gly_height, static_cast<int32_t>(want.size()));
					ASSERT_EQ(g.gly_width, static_cast<int32_t>(want[0].size()));
					ASSERT_EQ(want[static_cast<size_t>(g.gly_yorigin)]
								  [static_cast<size_t>(g.gly_xorigin)],
						'@')
						<< h << "x" << w << " " << from << "->" << to;
					want[static_cast<size_t>(g.gly_yorigin)][static_cast<size_t>(g.gly_xorigin)] =
						'#';
					EXPECT_EQ(PictureOf(g), want) << h << "x" << w << " " << from << "->" << to;
					ApplyRotation(&g, from);
					EXPECT_EQ(PictureOf(g), ink);
					EXPECT_EQ(g.gly_yorigin, sy);
					EXPECT_EQ(g.gly_xorigin, sx);
					std::free(g.gly_raster);
				}
		}
}

TEST(ApplyRotation, WithoutRasterOnlyTheRotationChanges)
{
	Glyph g{};
	g.gly_height = 5;
	g.gly_width = 2;
	g.gly_yorigin = 4;
	ApplyRotation(&g, 1);
	EXPECT_EQ(g.gly_rotation, 1);
	EXPECT_EQ(g.gly_height, 5);
	EXPECT_EQ(g.gly_width, 2);
	EXPECT_EQ(g.gly_yorigin, 4);
	EXPECT_EQ(g.gly_raster, nullptr);
}

TEST(ApplyRotation, BadRotationIsFatal)
{
	for (int bad : {4, -1})
		for (bool raster : {false, true}) {
			ChildResult r = RunInChild([&] {
				ProgramName = "rottest";
				Glyph g = raster ? MakeGlyph({"#."}) : Glyph{};
				ApplyRotation(&g, bad);
				std::printf("returned\n");
			});
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "rottest: bad rotation value " + std::to_string(bad) + "\n");
			EXPECT_EQ(r.out, "");
		}
}

// The turned raster's size is checked before anything is allocated or read: W rows of
// ceil(H / 8) bytes can exceed what 32-bit sizes describe even when H rows of ceil(W / 8) did not.
TEST(RotateQuarter, TurnedSizeTooLargeIsOutOfMemory)
{
	ChildResult r = RunInChild([] {
		ProgramName = "rottest";
		char tiny[1] = {0};
		Glyph g{};
		g.gly_raster = tiny; // never read: the size is refused first
		g.gly_height = 9;    // 9 rows of 2^27 bytes before, 2^30 rows of 2 bytes after
		g.gly_width = 1 << 30;
		RotateQuarter(&g);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, std::string("rottest: out of memory: ") + std::strerror(ENOMEM) + "\n");
}
