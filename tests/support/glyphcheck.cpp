/*
 * Loads raster fonts through a format's own load function and checks their glyphs against text
 * files of expected values. LoadFontFile makes the Font, ReadExpected the expectations, and
 * ExpectGlyphsMatch compares them, using RasterRows and TurnedTo to bring both to the same '#'/'.'
 * form. While a TrapReports object lives, error texts collect in one string shared by the whole
 * file and fatal ones become exceptions.
 */
#include "glyphcheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "dvisupport/error.h"
#include "dvisupport/font_subr.h"

namespace dvitest {

Font *LoadFontFile(FontType *type, const std::string &path, uint16_t flags, int *err)
{
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	f->fnt_flags = flags;
	f->fnt_type = type;
	f->fnt_path = SaveString(path.c_str());
	f->fnt_name = SaveString("testfont");
	f->fnt_scaledsize = f->fnt_designsize = 10 << 16;
	f->fnt_scaled = 1000;
	f->fnt_wordspace = f->fnt_scaledsize / 6;
	f->fnt_backspace = -4 * f->fnt_wordspace;
	f->fnt_vertspace = 5 * f->fnt_wordspace;
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		throw std::runtime_error("cannot open " + path);
	// A load that fails without setting errno then reports 0, not a leftover. The value is copied
	// out before free can change it.
	errno = 0;
	if (type->ft_load(f, fd) != 0) {
		if (err)
			*err = errno;
		free(f->fnt_path);
		free(f->fnt_name);
		free(f);
		return nullptr;
	}
	if (err)
		*err = 0;
	return f;
}

Font *LoadFontBytes(FontType *type, const TempDir &dir, const std::string &bytes, uint16_t flags,
	int *err, const std::string &name)
{
	WriteFileBytes(dir.file(name), bytes);
	return LoadFontFile(type, dir.file(name), flags, err);
}

Rows RasterRows(const Glyph *g)
{
	Rows rows;
	const size_t bpr = (size_t(g->gly_width) + 7) / 8;
	const auto *r = reinterpret_cast<const uint8_t *>(g->gly_raster);
	for (int32_t y = 0; y < g->gly_height; y++) {
		std::string row;
		// The leftmost pixel is the top bit: x = 10 tests 0x20 in the row's second byte.
		for (int32_t x = 0; x < g->gly_width; x++)
			row += (r[size_t(y) * bpr + size_t(x) / 8] & (0x80 >> (x % 8))) ? '#' : '.';
		rows.push_back(row);
	}
	return rows;
}

Rows TurnClockwise(const Rows &rows)
{
	const size_t h = rows.size(), w = h ? rows[0].size() : 0;
	Rows out(w, std::string(h, '.'));
	// Width and height swap: in an image 3 wide and 2 high, the top left pixel lands at the right
	// end of row 0.
	for (size_t y = 0; y < h; y++)
		for (size_t x = 0; x < w; x++)
			out[x][h - 1 - y] = rows[y][x];
	return out;
}

Rows TurnedTo(const Rows &rows, int r)
{
	// r counter-clockwise quarter turns are (4 - r) mod 4 clockwise ones.
	Rows out = rows;
	for (int k = 0; k < (4 - r) % 4; k++)
		out = TurnClockwise(out);
	return out;
}

uint64_t Fnv1a64(const void *data, size_t n)
{
	uint64_t h = 0xCBF29CE484222325ull;
	const auto *p = static_cast<const uint8_t *>(data);
	for (size_t i = 0; i < n; i++)
		h = (h ^ p[i]) * 0x100000001B3ull;
	return h;
}

std::map<int, ExpectedGlyph> ReadExpected(const std::string &path)
{
	std::ifstream in(path);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::map<int, ExpectedGlyph> out;
	ExpectedGlyph *cur = nullptr;
	std::string line;
	while (std::getline(in, line)) {
		if (line.rfind("char ", 0) == 0) {
			std::istringstream s(line.substr(5));
			ExpectedGlyph g;
			s >> g.code;
			std::string kv;
			while (s >> kv) {
				auto eq = kv.find('=');
				std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
				if (k == "fnv1a64") {
					// The hash is 64-bit hex, so it is handled before stoi, which would throw or
					// stop at the first letter.
					g.hashed = true;
					g.fnv = std::stoull(v, nullptr, 16);
					continue;
				}
				int n = std::stoi(v);
				if (k == "w")
					g.w = n;
				else if (k == "h")
					g.h = n;
				else if (k == "xorigin")
					g.xorigin = n;
				else if (k == "yorigin")
					g.yorigin = n;
				else if (k == "dx")
					g.dx = n;
				else if (k == "dy")
					g.dy = n;
				else if (k == "tfm1000")
					g.tfm1000 = n;
			}
			// Map nodes stay put, so cur remains valid while later glyphs are added.
			cur = &(out[g.code] = g);
		} else if (cur && !cur->hashed && !line.empty() && (line[0] == '#' || line[0] == '.')) {
			cur->rows.push_back(line);
		}
	}
	return out;
}

void ExpectGlyphsMatch(Font *f, const std::map<int, ExpectedGlyph> &expected)
{
	// The loop below visits only the font's own range, so expected codes outside it are caught
	// here.
	for (const auto &entry : expected)
		EXPECT_TRUE(entry.first >= f->fnt_lowch && entry.first < f->fnt_endch) << entry.first;
	for (int code = f->fnt_lowch; code < f->fnt_endch; code++) {
		SCOPED_TRACE("code " + std::to_string(code));
		Glyph *g = GetGlyph(f, code);
		ASSERT_NE(g, nullptr);
		auto it = expected.find(code);
		if (it == expected.end()) {
			EXPECT_EQ(g->gly_flags & GLY_EXISTS, 0);
			continue;
		}
		const ExpectedGlyph &e = it->second;
		ASSERT_TRUE(g->gly_flags & GLY_EXISTS);
		EXPECT_EQ(g->gly_width, e.w);
		EXPECT_EQ(g->gly_height, e.h);
		EXPECT_EQ(g->gly_xorigin, e.xorigin);
		EXPECT_EQ(g->gly_yorigin, e.yorigin);
		EXPECT_EQ(g->gly_hescape, e.dx * 65536);
		EXPECT_EQ(g->gly_vescape, e.dy * 65536);
		// FontForge's SWIDTH lies 0 to 1 below the exact TFM width in thousandths.
		double t = g->gly_tfmwidth * 1000.0 / (1 << 20);
		// A TFM width of 524800 is about 500.49 thousandths, so 500 passes and 501 does not.
		EXPECT_LE(e.tfm1000, t);
		EXPECT_GT(e.tfm1000 + 1, t);

		ASSERT_NE(GetRaster(g, f, 0), nullptr);
		Rows rows = RasterRows(g);
		const size_t bytes = size_t(g->gly_height) * size_t((g->gly_width + 7) / 8);
		if (e.hashed)
			EXPECT_EQ(Fnv1a64(g->gly_raster, bytes), e.fnv);
		else
			EXPECT_EQ(rows, e.rows);
		// Padding bits of every row are 0.
		EXPECT_EQ(RasterBytes(rows), std::string(g->gly_raster, bytes));

		// Ending at 0 also checks the turn back to upright; rows, taken at rotation 0, is the
		// reference throughout.
		for (int r : {1, 2, 3, 0}) {
			GetRaster(g, f, r);
			EXPECT_EQ(RasterRows(g), TurnedTo(rows, r)) << "rotation " << r;
		}
		FreeRaster(g);
		ASSERT_NE(GetRaster(g, f, 0), nullptr);
		EXPECT_EQ(RasterRows(g), rows);
	}
}

namespace {

std::string g_texts;

void ThrowingTrap(int status, const char *text)
{
	// Stored before the throw, so Texts includes the fatal report.
	g_texts += text;
	if (status != 0)
		throw FatalReport(status, text);
}

} // namespace

TrapReports::TrapReports()
{
	g_texts.clear();
	InstallErrorTrap(ThrowingTrap);
}

TrapReports::~TrapReports()
{
	// Removes the trap instead of restoring an earlier one, so these objects must not be nested.
	// The texts stay readable until the next object clears them.
	InstallErrorTrap(nullptr);
}

std::string TrapReports::Texts()
{
	return g_texts;
}

} // namespace dvitest
