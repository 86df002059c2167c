// TFM file reader.
//
// Layout (all big-endian; a "word" is four bytes):
//   lf[2] lh[2] bc[2] ec[2] nw[2] nh[2] nd[2] ni[2] nl[2] nk[2] ne[2] np[2]   lengths in words
//   header[lh]          checksum, design size, ... (skipped)
//   char_info[ec-bc+1]  width_index[1] height_index:4 depth_index:4 italic:6 tag:2 remainder[1]
//   width[nw] height[nh] depth[nd]   fix_words (20 fraction bits)
//   italic[ni] lig_kern[nl] kern[nk] exten[ne] param[np]   (not read)
// with lf = 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np.
#include "dvisupport/tfm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PreambleBytes = 24;

// n big-endian 32-bit words from s into a fresh table; null (ENOMEM) when memory ran out. The
// caller has checked that s holds them.
int32_t *ReadWords(ByteSpan *s, int32_t n)
{
	// n <= 32767, so the byte count cannot overflow; +1 keeps malloc(0) from looking like failure.
	auto *t = static_cast<int32_t *>(std::malloc(4 * static_cast<size_t>(n) + 1));
	if (t == nullptr) {
		errno = ENOMEM;
		return nullptr;
	}
	for (int32_t i = 0; i < n; i++)
		if (!SpanS32(s, &t[i])) {
			std::free(t);
			errno = EINVAL;
			return nullptr;
		}
	return t;
}

// The counts must describe a file TeX itself would accept the shape of: nothing negative, at most
// codes 0..255 (bc = ec + 1 is an empty font), and lf the sum of the parts. Anything else would
// let the tables below be read from the wrong places.
bool CountsAgree(const TfmData *td)
{
	const int32_t *w = &td->tf_lf;
	for (int i = 0; i < 12; i++)
		if (w[i] < 0)
			return false;
	if (td->tf_ec > 255 || td->tf_bc > td->tf_ec + 1)
		return false;
	int32_t sum = 6 + td->tf_lh + (td->tf_ec - td->tf_bc + 1) + td->tf_nw + td->tf_nh + td->tf_nd +
		td->tf_ni + td->tf_nl + td->tf_nk + td->tf_ne + td->tf_np;
	return sum == td->tf_lf;
}

// Every existing character's indices must lie inside their tables, so that no later lookup
// can run off them. The first code that does not, or -1.
int32_t CodeOutOfRange(const TfmData *td)
{
	int32_t n = td->tf_ec - td->tf_bc + 1;
	for (int32_t i = 0; i < n; i++) {
		const TfmCharInfo &ci = td->tf_charinfo[i];
		if (ci.ci_width == 0)
			continue;
		if (ci.ci_width >= td->tf_nw || (ci.ci_heightdepth >> 4) >= td->tf_nh ||
			(ci.ci_heightdepth & 15) >= td->tf_nd)
			return td->tf_bc + i;
	}
	return -1;
}

int16_t Fail(TfmData *td, int err, const char **why, const char *reason)
{
	FreeTfmData(td);
	if (why != nullptr)
		*why = reason;
	errno = err;
	return -1;
}

} // namespace

void FreeTfmData(TfmData *td)
{
	std::free(td->tf_charinfo);
	std::free(td->tf_width);
	std::free(td->tf_height);
	std::free(td->tf_depth);
	td->tf_charinfo = nullptr;
	td->tf_width = td->tf_height = td->tf_depth = nullptr;
}

int16_t ParseTfm(ByteSpan *s, TfmData *td, int widthsonly, const char **why)
{
	td->tf_charinfo = nullptr;
	td->tf_width = td->tf_height = td->tf_depth = nullptr;
	if (why != nullptr)
		*why = nullptr;

	int32_t *w = &td->tf_lf;
	for (int i = 0; i < 12; i++) {
		int16_t v;
		if (!SpanS16(s, &v))
			return Fail(td, EINVAL, why, "file ends inside the preamble");
		w[i] = v;
	}
	if (!CountsAgree(td))
		return Fail(td, EINVAL, why, "the preamble's lengths disagree");
	// The file must hold all lf words it claims, as TeX demands; what follows them is ignored.
	// With this one check every table below is known to be there.
	if (!SpanFits(SpanLeft(s), 0, 4 * size_t(td->tf_lf) - PreambleBytes))
		return Fail(td, EINVAL, why, "file ends before its last word");

	SpanSkip(s, 4 * size_t(td->tf_lh));
	int32_t n = td->tf_ec - td->tf_bc + 1;
	td->tf_charinfo = static_cast<TfmCharInfo *>(std::malloc(4 * static_cast<size_t>(n) + 1));
	if (td->tf_charinfo == nullptr)
		return Fail(td, ENOMEM, why, nullptr);
	static_assert(sizeof(TfmCharInfo) == 4);
	const uint8_t *ci = nullptr;
	if (!SpanBytes(s, 4 * size_t(n), &ci))
		return Fail(td, EINVAL, why, "file ends before its last word"); // checked above
	std::memcpy(td->tf_charinfo, ci, 4 * size_t(n));
	if (CodeOutOfRange(td) >= 0)
		return Fail(td, EINVAL, why, "a character's index lies beyond its table");

	if ((td->tf_width = ReadWords(s, td->tf_nw)) == nullptr)
		return Fail(td, errno, why, nullptr);
	if (!widthsonly) {
		if ((td->tf_height = ReadWords(s, td->tf_nh)) == nullptr ||
			(td->tf_depth = ReadWords(s, td->tf_nd)) == nullptr)
			return Fail(td, errno, why, nullptr);
	}
	return 0;
}

int16_t ReadTfm(FILE *f, TfmData *td, int widthsonly)
{
	// lf is a 16-bit count of words, so no TFM file is longer than 4 * 32767 bytes: read the
	// preamble, then exactly the lf words it claims (read, not sought, so that a pipe works as
	// well as a file), and parse them in memory.
	uint8_t pre[PreambleBytes];
	size_t got = std::fread(pre, 1, PreambleBytes, f);
	int16_t lf = got == PreambleBytes ? static_cast<int16_t>(pre[0] << 8 | pre[1]) : 0;
	size_t want = lf > 6 ? 4 * size_t(lf) : PreambleBytes;
	auto *buf = static_cast<uint8_t *>(std::malloc(want));
	if (buf == nullptr) {
		td->tf_charinfo = nullptr;
		td->tf_width = td->tf_height = td->tf_depth = nullptr;
		errno = ENOMEM;
		return -1;
	}
	std::memcpy(buf, pre, got);
	if (got == PreambleBytes)
		got += std::fread(buf + PreambleBytes, 1, want - PreambleBytes, f);
	ByteSpan s = MakeSpan(buf, got);
	int16_t r = ParseTfm(&s, td, widthsonly, nullptr);
	int e = errno;
	std::free(buf);
	errno = e;
	return r;
}
