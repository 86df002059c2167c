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

// n big-endian 32-bit words into a fresh table; null with errno set on failure.
int32_t *ReadWords(FILE *f, int32_t n)
{
	// n <= 32767, so the byte count cannot overflow; +1 keeps malloc(0) from looking like failure.
	auto *t = static_cast<int32_t *>(std::malloc(4 * static_cast<size_t>(n) + 1));
	if (t == nullptr) {
		errno = ENOMEM;
		return nullptr;
	}
	for (int32_t i = 0; i < n; i++) {
		unsigned char b[4];
		if (std::fread(b, 1, 4, f) != 4) {
			std::free(t);
			errno = EINVAL;
			return nullptr;
		}
		t[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
		                            static_cast<uint32_t>(b[2]) << 8 | b[3]);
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
// can run off them.
bool IndicesInRange(const TfmData *td)
{
	int32_t n = td->tf_ec - td->tf_bc + 1;
	for (int32_t i = 0; i < n; i++) {
		const TfmCharInfo &ci = td->tf_charinfo[i];
		if (ci.ci_width == 0)
			continue;
		if (ci.ci_width >= td->tf_nw || (ci.ci_heightdepth >> 4) >= td->tf_nh ||
		    (ci.ci_heightdepth & 15) >= td->tf_nd)
			return false;
	}
	return true;
}

bool SkipBytes(FILE *f, long n)
{
	char buf[512];
	while (n > 0) {
		size_t k = n < static_cast<long>(sizeof buf) ? static_cast<size_t>(n) : sizeof buf;
		if (std::fread(buf, 1, k, f) != k)
			return false;
		n -= static_cast<long>(k);
	}
	return true;
}

int16_t Fail(TfmData *td, int err)
{
	FreeTfmData(td);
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

int16_t ReadTfm(FILE *f, TfmData *td, int widthsonly)
{
	td->tf_charinfo = nullptr;
	td->tf_width = td->tf_height = td->tf_depth = nullptr;

	unsigned char pre[24];
	if (std::fread(pre, 1, sizeof pre, f) != sizeof pre)
		return Fail(td, EINVAL);
	int32_t *w = &td->tf_lf;
	for (int i = 0; i < 12; i++)
		w[i] = static_cast<int16_t>(pre[2 * i] << 8 | pre[2 * i + 1]);
	if (!CountsAgree(td))
		return Fail(td, EINVAL);

	// The header is read over, not sought past, so that a short file is noticed here and a
	// pipe works as well as a file.
	if (!SkipBytes(f, 4 * static_cast<long>(td->tf_lh)))
		return Fail(td, EINVAL);

	int32_t n = td->tf_ec - td->tf_bc + 1;
	td->tf_charinfo = static_cast<TfmCharInfo *>(std::malloc(4 * static_cast<size_t>(n) + 1));
	if (td->tf_charinfo == nullptr)
		return Fail(td, ENOMEM);
	static_assert(sizeof(TfmCharInfo) == 4);
	if (std::fread(td->tf_charinfo, 4, static_cast<size_t>(n), f) != static_cast<size_t>(n))
		return Fail(td, EINVAL);
	if (!IndicesInRange(td))
		return Fail(td, EINVAL);

	if ((td->tf_width = ReadWords(f, td->tf_nw)) == nullptr)
		return Fail(td, errno);
	int32_t rest = td->tf_nh + td->tf_nd;
	if (!widthsonly) {
		if ((td->tf_height = ReadWords(f, td->tf_nh)) == nullptr ||
		    (td->tf_depth = ReadWords(f, td->tf_nd)) == nullptr)
			return Fail(td, errno);
		rest = 0;
	}
	// The file must hold all lf words it claims, as TeX demands; what follows them is ignored.
	if (!SkipBytes(f, 4 * static_cast<long>(rest + td->tf_ni + td->tf_nl + td->tf_nk + td->tf_ne + td->tf_np)))
		return Fail(td, EINVAL);
	return 0;
}
