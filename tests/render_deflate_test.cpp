// The page images' deflate streams, read back by zlib's own inflate: long runs (matches split
// around the 258-byte limit), bytes with no runs, frequencies that need codes longer than
// deflate's 15 bits, nothing at all, and streams made in pieces of any size; and the checksum
// against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/deflate.h"

namespace {

std::vector<uint8_t> Inflate(const std::vector<uint8_t> &packed, size_t size)
{
	std::vector<uint8_t> out(size + 16);
	uLongf n = out.size();
	int r = uncompress(out.data(), &n, packed.data(), static_cast<uLong>(packed.size()));
	EXPECT_EQ(r, Z_OK);
	out.resize(r == Z_OK ? n : 0);
	return out;
}

// Runs of these lengths of alternating bytes.
std::vector<uint8_t> Runs(std::initializer_list<size_t> lengths)
{
	std::vector<uint8_t> d;
	uint8_t v = 255;
	for (size_t len : lengths) {
		d.insert(d.end(), len, v);
		v = static_cast<uint8_t>(v == 255 ? 7 : 255);
	}
	return d;
}

// Every byte differs from the next; byte k comes about fib(k) times, so that the best codes
// of the rarest would be over 20 bits long.
std::vector<uint8_t> Skewed()
{
	std::vector<uint8_t> d;
	uint64_t a = 1, b = 1;
	for (int k = 0; k < 26; k++) {
		d.insert(d.end(), a, static_cast<uint8_t>(k * 9));
		uint64_t c = a + b;
		a = b;
		b = c;
	}
	std::mt19937 g(7);
	std::shuffle(d.begin(), d.end(), g);
	for (size_t i = 1; i < d.size(); i++)
		if (d[i] == d[i - 1])
			d[i] = static_cast<uint8_t>(d[i] + 1);
	return d;
}

std::vector<uint8_t> Noise(size_t n)
{
	std::mt19937 g(3);
	std::vector<uint8_t> d(n);
	for (uint8_t &v : d)
		v = static_cast<uint8_t>(g());
	return d;
}

struct Case {
	const char *name;
	std::vector<uint8_t> data;
};

std::vector<Case> Cases()
{
	return {
		{"nothing", {}},
		{"one byte", {42}},
		{"runs about the match limit", Runs({2, 3, 4, 258, 259, 260, 261, 262, 516, 517, 518, 1})},
		{"a page of paper", std::vector<uint8_t>(3 << 20, 255)},
		{"noise", Noise(100000)},
		{"skewed, no runs", Skewed()},
	};
}

TEST(DeflateRuns, ZlibReadsBackEveryCase)
{
	for (const Case &c : Cases()) {
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> packed;
		DeflateRuns(c.data.data(), c.data.size(), &packed);
		EXPECT_EQ(Inflate(packed, c.data.size()), c.data);
	}
}

TEST(DeflateRuns, PiecesOfAnySizeMakeOneStream)
{
	std::mt19937 g(11);
	for (const Case &c : Cases()) {
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> packed;
		RunDeflater rd;
		size_t at = 0;
		do {
			// Pieces of 0 to 70000 bytes, the last one ending the stream.
			size_t k = std::min<size_t>(c.data.size() - at, g() % 70001);
			bool last = at + k == c.data.size() && g() % 3 != 0;
			DeflateRunsBlock(&rd, c.data.data() + at, k, last, &packed);
			at += k;
			if (last)
				break;
		} while (true);
		EXPECT_EQ(Inflate(packed, c.data.size()), c.data);
	}
}

TEST(DeflateRuns, PaperPacksSmall)
{
	std::vector<uint8_t> paper(1 << 20, 255), packed;
	DeflateRuns(paper.data(), paper.size(), &packed);
	EXPECT_LT(packed.size(), 3000u);
}

TEST(Adler32, AgreesWithZlib)
{
	for (const Case &c : Cases())
		EXPECT_EQ(Adler32(1, c.data.data(), c.data.size()),
			adler32(1, c.data.data(), static_cast<uInt>(c.data.size())))
			<< c.name;
}

} // namespace
