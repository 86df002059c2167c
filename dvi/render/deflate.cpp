// Runs and literals in fixed Huffman codes.
#include "render/deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <queue>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A code as it goes into the stream: deflate sends Huffman codes most significant bit first
// into a stream read from the least significant bit, so each code is stored reversed.
struct Code {
	uint32_t c_bits;
	int c_len;
};

uint32_t Reverse(uint32_t v, int len)
{
	uint32_t r = 0;
	for (int i = 0; i < len; i++)
		r |= ((v >> i) & 1) << (len - 1 - i);
	return r;
}

// Bits into bytes, least significant first. Each Put stores eight bytes and keeps those it
// filled, without a branch; the buffer needs eight bytes to spare.
struct BitOut {
	uint8_t *bo_at;
	uint64_t bo_acc = 0; // bo_count bits, fewer than 8 between calls
	int bo_count = 0;

	void Put(Code c)
	{
		bo_acc |= static_cast<uint64_t>(c.c_bits) << bo_count;
		bo_count += c.c_len; // at most 7 + 21
		uint64_t le = bo_acc;
		if constexpr (std::endian::native == std::endian::big)
			le = __builtin_bswap64(le);
		std::memcpy(bo_at, &le, 8);
		int bytes = bo_count >> 3;
		bo_at += bytes;
		bo_acc >>= bytes * 8;
		bo_count &= 7;
	}
	void Flush()
	{
		if (bo_count > 0)
			*bo_at++ = static_cast<uint8_t>(bo_acc);
		bo_acc = 0;
		bo_count = 0;
	}
};

// Code lengths of at most limit bits for the frequencies (0: the symbol is not used): Huffman's
// construction, the frequencies halved (keeping every used symbol at least 1) until no code is
// longer than the limit. A single used symbol gets one bit.
void CodeLengths(const uint32_t *freq, int count, int limit, int *lengths)
{
	std::vector<uint64_t> f(freq, freq + count);
	for (;;) {
		std::fill(lengths, lengths + count, 0);
		// Nodes: leaves first, then inner nodes; parent links give the depths.
		std::vector<int> parent;
		using Item = std::pair<uint64_t, int>;
		std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
		std::vector<int> leaf(static_cast<size_t>(count), -1);
		for (int i = 0; i < count; i++)
			if (f[static_cast<size_t>(i)] > 0) {
				leaf[static_cast<size_t>(i)] = static_cast<int>(parent.size());
				q.push({f[static_cast<size_t>(i)], static_cast<int>(parent.size())});
				parent.push_back(-1);
			}
		if (parent.empty())
			return;
		if (parent.size() == 1) {
			for (int i = 0; i < count; i++)
				if (leaf[static_cast<size_t>(i)] >= 0)
					lengths[i] = 1;
			return;
		}
		while (q.size() > 1) {
			Item x = q.top();
			q.pop();
			Item y = q.top();
			q.pop();
			int node = static_cast<int>(parent.size());
			parent.push_back(-1);
			parent[static_cast<size_t>(x.second)] = node;
			parent[static_cast<size_t>(y.second)] = node;
			q.push({x.first + y.first, node});
		}
		int longest = 0;
		for (int i = 0; i < count; i++) {
			int at = leaf[static_cast<size_t>(i)], depth = 0;
			if (at < 0)
				continue;
			while (parent[static_cast<size_t>(at)] >= 0)
				at = parent[static_cast<size_t>(at)], depth++;
			lengths[i] = depth;
			longest = std::max(longest, depth);
		}
		if (longest <= limit)
			return;
		for (uint64_t &v : f)
			if (v > 0)
				v = (v + 1) / 2;
	}
}

// Canonical codes of the lengths (RFC 1951, 3.2.2), reversed for the stream.
void CanonicalCodes(const int *lengths, int count, Code *codes)
{
	int bl_count[16] = {};
	for (int i = 0; i < count; i++)
		bl_count[lengths[i]]++;
	bl_count[0] = 0;
	uint32_t next[16] = {}, code = 0;
	for (int bits = 1; bits < 16; bits++) {
		code = (code + static_cast<uint32_t>(bl_count[bits - 1])) << 1;
		next[bits] = code;
	}
	for (int i = 0; i < count; i++) {
		int len = lengths[i];
		codes[i] = {len > 0 ? Reverse(next[len]++, len) : 0, len};
	}
}

// Length code, its extra bits and their count for a match of len (3 to 258).
void LengthCode(int len, int *symbol, uint32_t *extra, int *bits)
{
	static const int Base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
		51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
	static const int Extra[29] = {
		0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
	int k = 28;
	while (Base[k] > len)
		k--;
	*symbol = 257 + k;
	*extra = static_cast<uint32_t>(len - Base[k]);
	*bits = Extra[k];
}

// Bit k set where p[k] differs from p[k + 1], for k from 0 to 63 (65 bytes are read).
inline uint64_t Ends64(const uint8_t *p)
{
#ifdef __SSE2__
	uint64_t same = 0;
	for (int q = 0; q < 4; q++) {
		__m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * q));
		__m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * q + 1));
		same |=
			static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
			<< (16 * q);
	}
	return ~same;
#else
	uint64_t ends = 0;
	for (int k = 0; k < 64; k++)
		ends |= static_cast<uint64_t>(p[k] != p[k + 1]) << k;
	return ends;
#endif
}

} // namespace

uint32_t Adler32(uint32_t adler, const uint8_t *data, size_t n)
{
	uint32_t a = adler & 0xffff, b = adler >> 16;
	// 5552 bytes at most between reductions keep the sums within 32 bits.
	while (n > 0) {
		size_t k = std::min<size_t>(n, 5552);
		n -= k;
		for (; k >= 8; k -= 8, data += 8) {
			a += data[0], b += a;
			a += data[1], b += a;
			a += data[2], b += a;
			a += data[3], b += a;
			a += data[4], b += a;
			a += data[5], b += a;
			a += data[6], b += a;
			a += data[7], b += a;
		}
		for (; k > 0; k--)
			a += *data++, b += a;
		a %= 65521;
		b %= 65521;
	}
	return b << 16 | a;
}

void DeflateRunsBlock(
	RunDeflater *rd, const uint8_t *data, size_t n, bool last, std::vector<uint8_t> *out)
{
	// First the symbols: a literal is its byte, a match at distance 1 256 + its length; and
	// their frequencies, and the checksum.
	// At most one symbol a byte (and two spare for the stores of a short run).
	std::vector<uint16_t> &symbols = rd->rd_symbols;
	if (symbols.size() < n + 3)
		symbols.resize(n + 3);
	uint16_t *sym = symbols.data();
	uint32_t freq[286] = {};
	int matchsym[259];
	uint32_t matchextra[259];
	int matchbits[259];
	for (int len = 3; len <= 258; len++)
		LengthCode(len, &matchsym[len], &matchextra[len], &matchbits[len]);
	uint64_t a = rd->rd_a, b = rd->rd_b;
	size_t pending = 0; // bytes added to a and b since they were last reduced
	// One run of len bytes of v: a literal, then matches at distance 1, or literals where it
	// is short. Its checksum in closed form: b gains a for each byte, and v times 1, 2, ...
	auto longrun = [&](uint8_t v, size_t len) {
		*sym++ = v;
		freq[v]++;
		size_t left = len - 1;
		while (left >= 3) {
			size_t m = std::min<size_t>(left, 258);
			// No tail of one or two bytes after a full match, where a shorter one saves it.
			if (left - m == 1 || left - m == 2)
				m = left - 3;
			*sym++ = static_cast<uint16_t>(256 + m);
			freq[matchsym[m]]++;
			left -= m;
		}
		for (; left > 0; left--) {
			*sym++ = v;
			freq[v]++;
		}
		a %= 65521;
		b %= 65521;
		pending = 0;
		for (size_t k = len; k > 0;) {
			size_t m = std::min<size_t>(k, 5552);
			b = (b + a * m + static_cast<uint64_t>(v) * m * (m + 1) / 2) % 65521;
			a = (a + static_cast<uint64_t>(v) * m) % 65521;
			k -= m;
		}
	};
	auto run = [&](uint8_t v, size_t len) __attribute__((always_inline))
	{
		if (len > 3) {
			longrun(v, len);
			return;
		}
		// The common case on a line of text, without a branch that depends on the length.
		sym[0] = sym[1] = sym[2] = v;
		sym += len;
		freq[v] += static_cast<uint32_t>(len);
		b += a * len + v * len * (len + 1) / 2;
		a += v * len;
		pending += len;
		if (pending > 4096) {
			a %= 65521;
			b %= 65521;
			pending = 0;
		}
	};
	// The runs' ends: where a byte differs from the next, found 64 bytes at a time (a stretch
	// of paper has none and is passed over at once), as a mask of bits, one a byte.
	size_t start = 0, i = 0;
	for (; i + 65 <= n; i += 64) {
		uint64_t ends = Ends64(data + i);
		while (ends != 0) {
			size_t k = static_cast<size_t>(std::countr_zero(ends));
			run(data[start], i + k + 1 - start);
			start = i + k + 1;
			ends &= ends - 1;
		}
	}
	for (; i < n; i++)
		if (i + 1 == n || data[i] != data[i + 1]) {
			run(data[start], i + 1 - start);
			start = i + 1;
		}
	freq[256] = 1; // the end of the block

	// The codes of this image: literal/length, and the distance code (only distance 1).
	int litlen[286], distlen[1] = {1};
	CodeLengths(freq, 286, 15, litlen);
	Code lit[286], dist = {0, 1};
	CanonicalCodes(litlen, 286, lit);
	int hlit = 286;
	while (hlit > 257 && litlen[hlit - 1] == 0)
		hlit--;
	// The code lengths, run-length coded (16: repeat the last 3-6 times, 17: 3-10 zeros,
	// 18: 11-138 zeros), and the code of those symbols.
	std::vector<int> all(litlen, litlen + hlit);
	all.push_back(distlen[0]);
	struct Cl {
		int sym, extra;
	};
	std::vector<Cl> cls;
	uint32_t clfreq[19] = {};
	for (size_t i = 0; i < all.size();) {
		size_t j = i;
		while (j < all.size() && all[j] == all[i])
			j++;
		size_t r = j - i;
		if (all[i] == 0) {
			while (r >= 11) {
				size_t k = std::min<size_t>(r, 138);
				cls.push_back({18, static_cast<int>(k - 11)});
				r -= k;
			}
			if (r >= 3) {
				cls.push_back({17, static_cast<int>(r - 3)});
				r = 0;
			}
		} else {
			cls.push_back({all[i], 0});
			r--;
			while (r >= 3) {
				size_t k = std::min<size_t>(r, 6);
				cls.push_back({16, static_cast<int>(k - 3)});
				r -= k;
			}
		}
		for (; r > 0; r--)
			cls.push_back({all[i], 0});
		i = j;
	}
	for (const Cl &c : cls)
		clfreq[c.sym]++;
	int cllen[19];
	CodeLengths(clfreq, 19, 7, cllen);
	Code clcode[19];
	CanonicalCodes(cllen, 19, clcode);
	static const int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	int hclen = 19;
	while (hclen > 4 && cllen[Order[hclen - 1]] == 0)
		hclen--;

	// At most 15 bits a byte, the headers and the checksum.
	const size_t had = out->size();
	out->resize(had + n * 2 + 1024);
	BitOut bo{out->data() + had, rd->rd_acc, rd->rd_count};
	if (!rd->rd_started) {
		*bo.bo_at++ = 0x78; // deflate, a 32 KiB window
		*bo.bo_at++ = 0x01; // the fastest level; (0x78 << 8 | 0x01) is a multiple of 31
		rd->rd_started = true;
	}
	bo.Put({last ? 1u : 0u, 1}); // the last block, or not
	bo.Put({2, 2});              // of codes of its own
	bo.Put({static_cast<uint32_t>(hlit - 257), 5});
	bo.Put({0, 5}); // one distance code
	bo.Put({static_cast<uint32_t>(hclen - 4), 4});
	for (int i = 0; i < hclen; i++)
		bo.Put({static_cast<uint32_t>(cllen[Order[i]]), 3});
	static const int ClExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
	for (const Cl &c : cls) {
		bo.Put(clcode[c.sym]);
		if (ClExtra[c.sym] > 0)
			bo.Put({static_cast<uint32_t>(c.extra), ClExtra[c.sym]});
	}
	// Every symbol's code in one table: the literals', then the matches' complete (length
	// code, extra bits, distance code), so that writing a symbol takes no branch.
	Code codes[256 + 259];
	std::copy(lit, lit + 256, codes);
	for (int len = 3; len <= 258; len++) {
		Code c = lit[matchsym[len]];
		c.c_bits |= matchextra[len] << c.c_len;
		c.c_len += matchbits[len];
		c.c_bits |= dist.c_bits << c.c_len;
		c.c_len += dist.c_len;
		codes[256 + len] = c;
	}
	for (const uint16_t *p = symbols.data(); p < sym; p++)
		bo.Put(codes[*p]);
	bo.Put(lit[256]);
	rd->rd_a = static_cast<uint32_t>(a % 65521);
	rd->rd_b = static_cast<uint32_t>(b % 65521);
	if (last) {
		bo.Flush();
		const uint32_t adler = rd->rd_b << 16 | rd->rd_a;
		for (int i = 3; i >= 0; i--)
			*bo.bo_at++ = static_cast<uint8_t>(adler >> (8 * i));
	}
	// The bits of a byte begun stay for the next block.
	rd->rd_acc = bo.bo_acc;
	rd->rd_count = bo.bo_count;
	out->resize(static_cast<size_t>(bo.bo_at - out->data()));
}

void DeflateRuns(const uint8_t *data, size_t n, std::vector<uint8_t> *out)
{
	RunDeflater rd;
	DeflateRunsBlock(&rd, data, n, true, out);
}
