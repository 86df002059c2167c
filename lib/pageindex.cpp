// The page index: bop offsets and counts from the back-pointer chain, or from a scan of the body.
#include "dvisupport/pageindex.h"

#include "dvisupport/dviclass.h"
#include "dvisupport/dviwalk.h"
#include "dvisupport/error.h"
#include "dvisupport/findpost.h"
#include "dvisupport/gripes0.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int BopLength = 45;            // bop c0[4]..c9[4] p[4]
constexpr int PostHead = 29;             // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
constexpr uint32_t NoPage = 0xFFFFFFFFu; // the back-pointer of the first page, -1

uint32_t BigEndian(const unsigned char *b, int n)
{
	uint32_t v = 0;
	for (int i = 0; i < n; i++)
		v = v << 8 | b[i];
	return v;
}

// Reads n bytes at offset off; false when the file has fewer or cannot be read there.
bool ReadAt(FILE *fp, int64_t off, unsigned char *b, size_t n)
{
	return fseeko(fp, static_cast<off_t>(off), SEEK_SET) == 0 && std::fread(b, 1, n, fp) == n;
}

// The entries, kept in the caller's index as they are found, so that a program whose error trap
// escapes a fatal report can still release them with FreePageIndex. The array doubles (70000
// pages cost 9 reallocations).
struct Entries {
	DVIPageIndex *e_pix;
	int64_t e_room = 0;

	void Add(int64_t offset, const unsigned char *bop)
	{
		if (e_pix->pix_count == e_room) {
			int64_t room = e_room ? e_room * 2 : 256;
			size_t bytes = static_cast<size_t>(room) * sizeof(DVIPageEntry);
			auto *p = static_cast<DVIPageEntry *>(std::realloc(e_pix->pix_pages, bytes));
			if (p == nullptr)
				DiagOutOfMemory(
					static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes), "page index");
			e_pix->pix_pages = p;
			e_room = room;
		}
		DVIPageEntry &pe = e_pix->pix_pages[e_pix->pix_count++];
		pe.pe_offset = static_cast<int32_t>(static_cast<uint32_t>(offset));
		for (int i = 0; i < 10; i++)
			pe.pe_counts[i] = static_cast<int32_t>(BigEndian(bop + 1 + 4 * i, 4));
	}
};

// The index from the chain; false with the damage described in why.
bool FromChain(FILE *fp, int64_t bodyStart, Entries *out, char *why, size_t whySize)
{
	if (LocatePostamble(fp) != 0) {
		std::snprintf(why, whySize, "no postamble");
		return false;
	}
	int64_t q = ftello(fp);
	unsigned char h[PostHead];
	if (q < 0 || !ReadAt(fp, q, h, sizeof h)) {
		std::snprintf(
			why, whySize, "the postamble at %lld is cut short", static_cast<long long>(q));
		return false;
	}
	if (h[0] != DVI_POST) {
		std::snprintf(why, whySize, "the postamble pointer leads to offset %lld, which is not post",
			static_cast<long long>(q));
		return false;
	}
	uint32_t link = BigEndian(h + 1, 4);
	unsigned pages = BigEndian(h + 27, 2);

	// Each bop must lie wholly before the command that points to it: the links then strictly
	// decrease, so a chain that loops or points forward ends here, after at most size / 45 steps.
	int64_t limit = q;
	int64_t from = -1; // the bop whose back-pointer is being followed; -1 for post's pointer
	auto What = [&](char *buf, size_t n) {
		if (from < 0)
			std::snprintf(buf, n, "the last-page pointer %lu", static_cast<unsigned long>(link));
		else
			std::snprintf(buf, n, "the back-pointer %lu of the bop at %lld",
				static_cast<unsigned long>(link), static_cast<long long>(from));
	};
	while (link != NoPage) {
		int64_t off = link;
		char what[96];
		unsigned char b[BopLength];
		if (off < bodyStart) {
			What(what, sizeof what);
			std::snprintf(why, whySize, "%s points into the preamble", what);
			return false;
		}
		if (off > limit - BopLength) {
			What(what, sizeof what);
			std::snprintf(why, whySize, "%s does not point before %s", what,
				from < 0 ? "the postamble" : "that bop");
			return false;
		}
		if (!ReadAt(fp, off, b, sizeof b) || b[0] != DVI_BOP) {
			What(what, sizeof what);
			std::snprintf(why, whySize, "%s does not lead to a bop", what);
			return false;
		}
		out->Add(off, b);
		limit = off;
		from = off;
		link = BigEndian(b + 41, 4);
	}
	// The postamble's t has 16 bits, so a file of 65536 pages or more records its count modulo
	// 65536; only that much can be compared.
	if ((static_cast<uint64_t>(out->e_pix->pix_count) & 0xFFFF) != pages) {
		std::snprintf(why, whySize,
			"the chain holds %lld pages, the postamble counts %u (modulo 65536, the width of its "
			"count)",
			static_cast<long long>(out->e_pix->pix_count), pages);
		return false;
	}
	// Found last page first.
	for (int64_t i = 0, j = out->e_pix->pix_count - 1; i < j; i++, j--) {
		DVIPageEntry t = out->e_pix->pix_pages[i];
		out->e_pix->pix_pages[i] = out->e_pix->pix_pages[j];
		out->e_pix->pix_pages[j] = t;
	}
	return true;
}

// The index from reading the body front to back, command by command through the whole-command
// lengths, up to post. Damage here is fatal, with the messages a page reader gives.
void FromScan(FILE *fp, int64_t bodyStart, Entries *out)
{
	// On the stack, so that nothing is left behind when a fatal report is escaped. It holds
	// every command head the lengths need (at most 45 bytes); longer commands are skipped by
	// seeking.
	constexpr size_t BufSize = 8192;
	unsigned char buf[BufSize];
	if (fseeko(fp, static_cast<off_t>(bodyStart), SEEK_SET) != 0)
		DiagUnexpectedEOF();
	int64_t base = bodyStart; // file offset of buf[0]
	size_t have = 0, pos = 0;
	bool atEnd = false;
	DVIWalk walk; // the page structure, checked as a copy checks it (DW_COPY)
	DVIWalkStart(&walk, DW_COPY, -1);
	DVIScan run{};
	for (;;) {
		// The commands that need only their lengths go by in runs.
		pos = static_cast<size_t>(DVISkipRun(buf + pos, buf + have, &run) - buf);
		int64_t len = 0;
		int r = DVICommandLength(buf + pos, have - pos, &len);
		if (r == 0 || (r == 1 && buf[pos] == DVI_BOP && have - pos < BopLength)) {
			if (atEnd)
				DiagUnexpectedEOF();
			std::memmove(buf, buf + pos, have - pos);
			base += static_cast<int64_t>(pos);
			have -= pos;
			pos = 0;
			size_t n = std::fread(buf + have, 1, BufSize - have, fp);
			have += n;
			if (n == 0)
				atEnd = true;
			continue;
		}
		int c = buf[pos];
		int action = DVIStructRules[walk.dw_where][c].sr_action;
		const char *what = nullptr;
		if (int fault = DVIWalkStep(&walk, c, &what); fault != DW_OK)
			DVIWalkFault(fault, c, what);
		if (r < 0) // the only command left without a length: xxx4 with a negative one
			DiagUnexpected(DVINegativeSpecial);
		switch (action) {
		case SA_BEGIN:
			if (base + static_cast<int64_t>(pos) > static_cast<int64_t>(NoPage) - 1)
				ReportError(
					1, 0, "%s: a page beyond offset 4294967294 cannot be indexed", DiagInputName());
			out->Add(base + static_cast<int64_t>(pos), buf + pos);
			break;
		case SA_FINISH:
			return;
		default:
			break;
		}
		if (len <= static_cast<int64_t>(have - pos)) {
			pos += static_cast<size_t>(len);
		} else { // a long special or font name: step over it in the file
			base += static_cast<int64_t>(pos) + len;
			have = pos = 0;
			if (fseeko(fp, static_cast<off_t>(base), SEEK_SET) != 0)
				DiagUnexpectedEOF();
		}
	}
}

} // namespace

int BuildPageIndex(FILE *fp, DVIPageIndex *pix)
{
	pix->pix_count = 0;
	pix->pix_pages = nullptr;
	pix->pix_scanned = 0;

	// pre i[1] num[4] den[4] mag[4] k[1] x[k]: the body starts after the comment.
	unsigned char pre[15];
	if (fseeko(fp, 0, SEEK_SET) != 0)
		ReportError(1, -1, "cannot index the pages of %s: it cannot seek", DiagInputName());
	if (!ReadAt(fp, 0, pre, sizeof pre)) {
		if (fseeko(fp, 0, SEEK_SET) == 0 && std::getc(fp) == DVI_PRE)
			DiagUnexpectedEOF();
		DiagMissing("PRE");
	}
	if (pre[0] != DVI_PRE)
		DiagMissing("PRE");
	int64_t bodyStart = 15 + pre[14];

	Entries e{pix};
	char why[200];
	if (!FromChain(fp, bodyStart, &e, why, sizeof why)) {
		ReportError(0, 0, "the page chain of %s is broken (%s); reading its pages front to back",
			DiagInputName(), why);
		pix->pix_count = 0;
		pix->pix_scanned = 1;
		FromScan(fp, bodyStart, &e);
	}
	return 0;
}

void FreePageIndex(DVIPageIndex *pix)
{
	std::free(pix->pix_pages);
	pix->pix_pages = nullptr;
	pix->pix_count = 0;
	pix->pix_scanned = 0;
}

void SeekDVIPage(FILE *fp, const DVIPageIndex *pix, int64_t n)
{
	if (n < 1 || n > pix->pix_count)
		ReportError(1, 0, "%s has no page %lld (it has %lld)", DiagInputName(),
			static_cast<long long>(n), static_cast<long long>(pix->pix_count));
	uint32_t off = static_cast<uint32_t>(pix->pix_pages[n - 1].pe_offset);
	if (fseeko(fp, static_cast<off_t>(off), SEEK_SET) != 0)
		ReportError(
			1, -1, "cannot seek to page %lld of %s", static_cast<long long>(n), DiagInputName());
}
