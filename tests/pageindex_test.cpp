// The page index: from a sound back-pointer chain, from a scan when the chain is damaged (each
// kind of damage named in its warning, the index still right), on real files and on a file of
// more pages than the postamble's 16-bit count holds; going to a page.
#include "bytes.h"
#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/pageindex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dvitest;

namespace {

// Gives the reader a real seekable file, which the index needs to jump to the trailer and back.
// tmpfile deletes it once it is closed or the process ends, so the child runs below can leave it
// open.
FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	EXPECT_NE(f, nullptr);
	fwrite(bytes.data(), 1, bytes.size(), f);
	// Returns to offset 0 for the reader; C also requires a reposition between writing and reading
	// on one stream.
	rewind(f);
	return f;
}

// Overwrites four bytes in place, high byte first as DVI stores its numbers: 0x01020304 becomes 01
// 02 03 04. The length stays the same, so every other offset in the file still holds.
void Patch32(std::string *bytes, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		(*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Three pages with counts (n, -n, 0...) that hold a character, a rule, a special and (page 1)
// a font definition, so that a scan has to step over every kind of command.
DviWriter ThreePages()
{
	// Specials of 100, 200 and 300 bytes give the pages different lengths, so an offset worked out
	// from even spacing would be wrong. 300 is also more than a one-byte length can hold.
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "three pages");
	for (int n = 1; n <= 3; n++) {
		w.bop({n, -n});
		// DVI wants a font defined before its first use and again in the postamble.
		if (n == 1)
			w.fnt_def(0, 0, 655360, 655360, "", "cmr10");
		w.fnt(0).set_char('A').set_rule(1, 2).xxx(std::string(static_cast<size_t>(n) * 100, 's'));
		w.eop();
	}
	w.post().fnt_def(0, 0, 655360, 655360, "", "cmr10").post_post();
	return w;
}

// What the index says, one line: the count, then each page as offset:count0.count1.
std::string Render(const DVIPageIndex &pix)
{
	std::string s = std::to_string(pix.pix_count);
	for (int64_t i = 0; i < pix.pix_count; i++) {
		const DVIPageEntry &e = pix.pix_pages[i];
		// Printed as unsigned 32 bits, so an offset from 2^31 up would not come out negative.
		s.append(" ").append(std::to_string(static_cast<uint32_t>(e.pe_offset))).append(":");
		s.append(std::to_string(e.pe_counts[0])).append(".").append(std::to_string(e.pe_counts[1]));
	}
	return s;
}

// The same line as Render's, made from the offsets the writer recorded instead of from an index.
// It assumes that page n was begun with counts n and -n. For ThreePages the preamble is 15 bytes
// plus an 11-character comment, so the line begins "3 26:1.-1".
std::string Expected(const DviWriter &w)
{
	std::string s = std::to_string(w.bops.size());
	for (size_t i = 0; i < w.bops.size(); i++) {
		int n = static_cast<int>(i) + 1;
		s.append(" ").append(std::to_string(w.bops[i])).append(":");
		s.append(std::to_string(n)).append(".").append(std::to_string(-n));
	}
	return s;
}

// BuildPageIndex in a child: stdout gets "scanned=S INDEX", stderr the messages.
ChildResult IndexInChild(const std::string &bytes)
{
	// A fatal error ends the process, so the index is built in a child: the test then sees status
	// 1 and the message. The two names are set because the messages quote them.
	return RunInChild([&] {
		ProgramName = "t";
		InputName = "in.dvi";
		DVIPageIndex pix;
		EXPECT_EQ(BuildPageIndex(StreamOf(bytes), &pix), 0);
		printf("scanned=%d %s", pix.pix_scanned, Render(pix).c_str());
		FreePageIndex(&pix);
	});
}

} // namespace

TEST(PageIndex, SoundChainGivesEveryBopInFileOrder)
{
	DviWriter w = ThreePages();
	ChildResult r = IndexInChild(w.bytes);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "scanned=0 " + Expected(w));

	DviWriter empty; // no pages: post's pointer is -1
	empty.pre().post().post_post();
	r = IndexInChild(empty.bytes);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "scanned=0 0");
}

TEST(PageIndex, EachKindOfDamageIsNamedAndTheScanFindsThePages)
{
	DviWriter w = ThreePages();
	const size_t post = static_cast<size_t>(w.postOffset);
	// The file ends in padding bytes of 223. The last other byte is the identification, and five
	// before it is the post_post opcode, so the postamble pointer is at postPost + 1 and the
	// identification at postPost + 5.
	const size_t postPost = w.bytes.find_last_not_of('\xdf') - 5;
	const auto b = [&](int page) {
		return static_cast<uint32_t>(w.bops[static_cast<size_t>(page - 1)]);
	};
	// A bop is its opcode, ten 4-byte counts and then the back-pointer: 1 + 40 = 41.
	const auto backPtr = [&](int page) { return static_cast<size_t>(b(page)) + 41; };
	const std::string p3 = std::to_string(b(3)), p2 = std::to_string(b(2)),
					  p1 = std::to_string(b(1));
	// Each damage spoils one field, and why is the exact reason expected in the warning. The chain
	// runs from the last page to the first, and only -1 ends it, so -2 is an error. A pointer 20
	// bytes before page 3 is refused as not before it, since a 45-byte bop would not fit there;
	// page 2's offset plus 45 leaves room but is not a bop. The page count's low byte is at post +
	// 28.
	struct Case {
		const char *name;
		std::function<void(std::string *)> damage;
		std::string why;
	} cases[] = {
		{"identification byte 4", [&](std::string *s) { (*s)[postPost + 5] = 4; }, "no postamble"},
		{"q at a bop", [&](std::string *s) { Patch32(s, postPost + 1, b(1)); },
			"the postamble pointer leads to offset " + p1 + ", which is not post"},
		{"last-page pointer off a bop", [&](std::string *s) { Patch32(s, post + 1, b(3) + 1); },
			"the last-page pointer " + std::to_string(b(3) + 1) + " does not lead to a bop"},
		{"last-page pointer at post",
			[&](std::string *s) { Patch32(s, post + 1, static_cast<uint32_t>(post)); },
			"the last-page pointer " + std::to_string(post) +
				" does not point before the postamble"},
		{"back-pointer to itself", [&](std::string *s) { Patch32(s, backPtr(3), b(3)); },
			"the back-pointer " + p3 + " of the bop at " + p3 + " does not point before that bop"},
		{"back-pointer forward", [&](std::string *s) { Patch32(s, backPtr(2), b(3)); },
			"the back-pointer " + p3 + " of the bop at " + p2 + " does not point before that bop"},
		{"back-pointer into the bop before",
			[&](std::string *s) { Patch32(s, backPtr(3), b(3) - 20); },
			"the back-pointer " + std::to_string(b(3) - 20) + " of the bop at " + p3 +
				" does not point before that bop"},
		{"back-pointer into a page", [&](std::string *s) { Patch32(s, backPtr(3), b(2) + 45); },
			"the back-pointer " + std::to_string(b(2) + 45) + " of the bop at " + p3 +
				" does not lead to a bop"},
		{"back-pointer into the preamble", [&](std::string *s) { Patch32(s, backPtr(1), 0); },
			"the back-pointer 0 of the bop at " + p1 + " points into the preamble"},
		{"back-pointer -2", [&](std::string *s) { Patch32(s, backPtr(1), 0xFFFFFFFEu); },
			"the back-pointer 4294967294 of the bop at " + p1 + " does not point before that bop"},
		{"chain ends early", [&](std::string *s) { Patch32(s, backPtr(2), 0xFFFFFFFFu); },
			"the chain holds 2 pages, the postamble counts 3 (modulo 65536, the width of its "
			"count)"},
		{"page count wrong", [&](std::string *s) { (*s)[post + 28] = 4; },
			"the chain holds 3 pages, the postamble counts 4 (modulo 65536, the width of its "
			"count)"},
	};
	for (const Case &c : cases) {
		// A fresh copy for each case, so that damages do not add up.
		std::string bytes = w.bytes;
		c.damage(&bytes);
		ChildResult r = IndexInChild(bytes);
		EXPECT_EQ(r.status, 0) << c.name;
		EXPECT_EQ(r.err,
			"t: the page chain of in.dvi is broken (" + c.why +
				"); reading its pages front to back\n")
			<< c.name;
		// The undamaged document's index is expected in every case, since the bops themselves have
		// not moved.
		EXPECT_EQ(r.out, "scanned=1 " + Expected(w)) << c.name;
	}
	// pTeX's trailer identification 3 is no damage: the chain is read.
	std::string ptex = w.bytes;
	ptex[postPost + 5] = 3;
	ChildResult r = IndexInChild(ptex);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "scanned=0 " + Expected(w));
}

TEST(PageIndex, ABodyTheScanCannotReadIsFatal)
{
	const std::string sure = "t: (are you sure in.dvi is a DVI file?)\n";
	// The shortened files have lost their trailer. In "bop in a page" the trailer is there, but
	// over 200 bytes were cut out before it, so its pointer leads past the end of the file.
	const std::string broken =
		"t: the page chain of in.dvi is broken (no postamble); reading its pages front to back\n";
	DviWriter w = ThreePages();
	struct Case {
		const char *name;
		std::string bytes;
		std::string message;
	} cases[] = {
		{"cut inside page 3", w.bytes.substr(0, static_cast<size_t>(w.bops[2]) + 50),
			"t: unexpected end of file in DVI file\n"},
		{"cut inside a bop", w.bytes.substr(0, static_cast<size_t>(w.bops[2]) + 30),
			"t: unexpected end of file in DVI file\n"},
		{"undefined opcode",
			[&] {
				// Keeps page 2's whole 45-byte bop, so the bad opcode is the first command in the
				// page.
				std::string s = w.bytes.substr(0, static_cast<size_t>(w.bops[1]) + 45);
				s.push_back('\xfa');
				return s;
			}(),
			"t: undefined DVI opcode 250\n"},
		{"bop in a page",
			w.bytes.substr(0, static_cast<size_t>(w.bops[1]) + 45) +
				w.bytes.substr(static_cast<size_t>(w.bops[2])),
			"t: unexpected BOP (during page) in DVI file\n"},
		{"no preamble", w.bytes.substr(1), "t: missing PRE in DVI file\n"},
	};
	for (const Case &c : cases) {
		ChildResult r = IndexInChild(c.bytes);
		EXPECT_EQ(r.status, 1) << c.name;
		std::string want = c.message + sure;
		// Without its first byte the file is refused before the chain is looked at, so no warning
		// comes first.
		if (std::string(c.name) != "no preamble")
			want = broken + want;
		EXPECT_EQ(r.err, want) << c.name;
	}
}

// Real files: the chain's index, and the scan's index of a copy whose trailer is spoilt, agree,
// with the page count and counts the files were made with.
TEST(PageIndex, RealFilesFromGroffAndTeX)
{
	struct Case {
		const char *file;
		int64_t pages;
		// May be shorter than the file's page count: 12 of 14 are given for counts.dvi. The
		// repeated and negative values show that count0 is not a page's position.
		std::vector<int32_t> count0; // of the first pages
	} cases[] = {
		{"sample.dvi", 4, {1, 2, 3, 4}},
		{"pagecull/counts.dvi", 14, {-3, -2, -1, 1, 2, 2, 3, 4, 5, 6, 6, 7}},
	};
	for (const Case &c : cases) {
		std::string bytes = ReadFileBytes(std::string(DVI_TEST_DATA) + "/" + c.file);
		ASSERT_FALSE(bytes.empty()) << c.file;
		ChildResult sound = IndexInChild(bytes);
		EXPECT_EQ(sound.err, "") << c.file;
		// rfind from position 0 can match only at the start, so this tests a prefix. The space
		// after the count keeps 4 from matching 40.
		ASSERT_EQ(sound.out.rfind("scanned=0 " + std::to_string(c.pages) + " ", 0), 0u)
			<< sound.out;
		std::string spoilt = bytes;
		spoilt[spoilt.find_last_not_of('\xdf')] = 3;
		ChildResult scanned = IndexInChild(spoilt);
		EXPECT_EQ(scanned.out.substr(10), sound.out.substr(10)) << c.file;

		FILE *f = StreamOf(bytes);
		DVIPageIndex pix;
		BuildPageIndex(f, &pix);
		for (size_t i = 0; i < c.count0.size(); i++)
			EXPECT_EQ(pix.pix_pages[i].pe_counts[0], c.count0[i]) << c.file << " page " << i + 1;
		// Last page first, so each seek has to move backwards and cannot succeed by reading on.
		// Pages are numbered from 1, entries from 0.
		for (int64_t n = pix.pix_count; n >= 1; n--) {
			SeekDVIPage(f, &pix, n);
			// Checked before getc, which moves the stream past the bop.
			EXPECT_EQ(ftello(f), static_cast<uint32_t>(pix.pix_pages[n - 1].pe_offset));
			EXPECT_EQ(getc(f), DVI_BOP) << c.file << " page " << n;
		}
		FreePageIndex(&pix);
		// The index does not own the stream: freeing one leaves the other to be closed here.
		fclose(f);
	}
}

// 70000 pages: the postamble's count is 70000 - 65536 and the chain is still sound; a count
// that is wrong modulo 65536 sends the index to the scan, which finds the same pages.
TEST(PageIndex, MorePagesThanThePostamblesCountHolds)
{
	DviWriter w;
	w.pre();
	for (int n = 1; n <= 70000; n++)
		w.bop({n, -n}).set_char('x').eop();
	w.post().post_post();
	// The count is stored as 70000 - 65536 = 4464. Its low byte is 112, the same as 70000 % 256,
	// because 65536 is a multiple of 256.
	ASSERT_EQ(
		static_cast<unsigned char>(w.bytes[static_cast<size_t>(w.postOffset) + 28]), 70000 % 256);

	ChildResult r = IndexInChild(w.bytes);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "scanned=0 " + Expected(w));

	std::string bytes = w.bytes;
	// Flips the lowest bit: 112 becomes 113, and the stored count 4465.
	bytes[static_cast<size_t>(w.postOffset) + 28] ^= 1;
	r = IndexInChild(bytes);
	EXPECT_EQ(r.err,
		"t: the page chain of in.dvi is broken (the chain holds 70000 pages, the postamble counts "
		"4465 (modulo 65536, the width of its count)); reading its pages front to back\n");
	EXPECT_EQ(r.out, "scanned=1 " + Expected(w));
}

TEST(PageIndex, APipeIsRefusedPlainly)
{
	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		InputName = "in.dvi";
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		// 100 bytes fit in the pipe's buffer, so the write returns though nobody is reading yet.
		std::string bytes = ThreePages().bytes.substr(0, 100);
		ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
		close(fds[1]);
		DVIPageIndex pix;
		BuildPageIndex(fdopen(fds[0], "rb"), &pix);
	});
	EXPECT_EQ(r.status, 1);
	// "Illegal seek" is the system's text for ESPIPE, the error for seeking on a pipe.
	EXPECT_EQ(r.err, "t: cannot index the pages of in.dvi: it cannot seek: Illegal seek\n");
}

TEST(PageIndex, SeekingToAPageThatIsNotThereIsFatal)
{
	DviWriter w = ThreePages();
	// The numbers just outside the valid range of 1 to 3.
	for (int64_t n : {0, 4}) {
		ChildResult r = RunInChild([&] {
			ProgramName = "t";
			InputName = "in.dvi";
			FILE *f = StreamOf(w.bytes);
			DVIPageIndex pix;
			BuildPageIndex(f, &pix);
			SeekDVIPage(f, &pix, n);
		});
		EXPECT_EQ(r.status, 1);
		// This is all of standard error, so building the index before the seek must print nothing.
		EXPECT_EQ(r.err, "t: in.dvi has no page " + std::to_string(n) + " (it has 3)\n");
	}
}
