// Finding and walking the postamble, seekable input, skipping font definitions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/findpost.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/seek.h"
#include "dvisupport/skip.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::RunInChild;

namespace {

// A stream on a real (seekable) file holding bytes.
FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	EXPECT_NE(f, nullptr);
	fwrite(bytes.data(), 1, bytes.size(), f);
	rewind(f);
	return f;
}

// LocatePostamble's result and, on success, where it left the stream.
long Locate(const std::string &bytes)
{
	FILE *f = StreamOf(bytes);
	long r = LocatePostamble(f) == 0 ? static_cast<long>(ftello(f)) : -1;
	fclose(f);
	return r;
}

// A complete small file: one page, a font, a postamble padded with nops so that the trailer
// (post_post q i) ends its identification byte at offset idAt.
DviWriter FileWithIdAt(long idAt, int fill)
{
	DviWriter w;
	w.pre().bop(1).fnt_def(0, 0, 655360, 655360, "", "cmr10").fnt(0).set_char('A').eop();
	w.post().fnt_def(0, 0, 655360, 655360, "", "cmr10");
	while (w.offset() < idAt - 5)
		w.nop();
	w.post_post({}, 2, fill);
	return w;
}

struct Walk {
	std::vector<PostambleHead> heads;
	std::vector<PostambleFontDef> fonts;
	std::vector<std::string> names;
};
Walk *Seen;

int OnHead(PostambleHead *ph)
{
	EXPECT_TRUE(Seen->fonts.empty()) << "head after a font";
	Seen->heads.push_back(*ph);
	return 0;
}

int OnFont(PostambleFontDef *pfd)
{
	Seen->fonts.push_back(*pfd);
	Seen->names.push_back(pfd->pfd_name);
	return 0;
}

TEST(LocatePostamble, FindsPostByTrailer)
{
	// 700 bytes, the last 520 of them 223: the first block (188..699) is all fill, the
	// second is clamped to 0, overlaps it, and still finds the identification byte at 179.
	DviWriter w700 = FileWithIdAt(179, 520);
	ASSERT_EQ(w700.size(), 700u);
	ASSERT_EQ(static_cast<unsigned char>(w700.bytes[179]), 2);
	EXPECT_EQ(Locate(w700.bytes), w700.postOffset);

	// A file just under one block, and the plain trailers of TeX (4 to 7 fill bytes).
	for (int fill : {4, 5, 6, 7, 300}) {
		DviWriter w = FileWithIdAt(200, fill);
		EXPECT_EQ(Locate(w.bytes), w.postOffset) << "fill " << fill;
	}
}

TEST(LocatePostamble, PointerStraddlingBlockBoundary)
{
	// Identification byte at index 0..3 of the last block: 4 - index bytes of q lie in the
	// block before and are read back from the file. Index 4 is the first fully in the buffer.
	for (int index = 0; index <= 4; index++) {
		int fill = 511 - index;
		DviWriter w = FileWithIdAt(1500, fill);
		ASSERT_EQ((w.size() - 512 + index), 1500u);
		EXPECT_EQ(Locate(w.bytes), w.postOffset) << "index " << index;
	}
}

TEST(LocatePostamble, FileOver64K)
{
	DviWriter w;
	w.pre();
	for (int p = 1; p <= 3000; p++)
		w.bop(p).right(p).set_rule(100, 200).push().pop().eop();
	w.post().post_post();
	ASSERT_GT(w.size(), 65536u);
	ASSERT_GT(w.postOffset, 65536);
	EXPECT_EQ(Locate(w.bytes), w.postOffset);
}

// The file of FileWithIdAt(200, 4) with another identification byte.
std::string WithId(char id)
{
	std::string b = FileWithIdAt(200, 4).bytes;
	b[200] = id;
	return b;
}

TEST(LocatePostamble, FileOver2G)
{
	// A sparse file of about 2.5 GB: q = 0x9502F900 is negative as a signed 32-bit value, yet
	// names the post byte. Only the last blocks are ever read.
	const off_t post = 0x9502F900LL;
	DviWriter tail;
	tail.u8(DVI_POST).s32(-1).s32(25400000).s32(473628672).s32(1000).s32(0).s32(0).u16(0).u16(0);
	tail.post_post(static_cast<int32_t>(static_cast<uint32_t>(post)));
	dvitest::TempDir dir;
	FILE *f = fopen(dir.file("big.dvi").c_str(), "w+b");
	ASSERT_NE(f, nullptr);
	if (ftruncate(fileno(f), post) != 0 || fseeko(f, post, SEEK_SET) != 0) {
		fclose(f);
		GTEST_SKIP() << "no room for a sparse 2.5 GB file here";
	}
	ASSERT_EQ(fwrite(tail.bytes.data(), 1, tail.size(), f), tail.size());
	ASSERT_EQ(fflush(f), 0);
	EXPECT_EQ(LocatePostamble(f), 0);
	EXPECT_EQ(ftello(f), post);

	Walk seen;
	Seen = &seen;
	EXPECT_EQ(WalkPostamble(f, OnHead, OnFont), 0);
	ASSERT_EQ(seen.heads.size(), 1u);
	EXPECT_EQ(seen.heads[0].ph_den, 473628672);
	fclose(f);
}

TEST(LocatePostamble, NoTrailer)
{
	DviWriter good = FileWithIdAt(200, 4);
	struct {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"empty file", ""},
		{"one 223", std::string(1, '\xdf')},
		{"only 223, less than a block", std::string(300, '\xdf')},
		{"only 223, several blocks", std::string(1536, '\xdf')},
		{"identification byte 4", WithId('\x04')},
		{"XDV's identification byte 5", WithId('\x05')},
		{"shorter than the trailer", std::string("\x02\xdf\xdf\xdf\xdf")},
		{"q without post_post room", std::string("\x00\x00\x00\x00\x02\xdf\xdf\xdf\xdf", 9)},
		{"q beyond the trailer", DviWriter().pre().post().post_post(1000).bytes},
		{"q negative", DviWriter().pre().post().post_post(-20).bytes},
	};
	for (auto &c : cases)
		EXPECT_EQ(Locate(c.bytes), -1) << c.what;
	// pTeX's identification byte 3 is a trailer like DVI's 2.
	EXPECT_EQ(Locate(WithId('\x03')), good.postOffset);
	// The number of 223s is not checked: a trailer without any is still found.
	EXPECT_EQ(Locate(good.bytes.substr(0, 201)), good.postOffset);
}

TEST(WalkPostamble, HeadThenFontsInFileOrder)
{
	std::string longArea(255, 'a'), longName(255, 'n');
	DviWriter w;
	w.pre().bop(1).push().push().pop().pop().eop().bop(2).eop();
	w.post(123456, 654321)
		.nop()
		.fnt_def(200, 0x12345678u, 655360, 655360, "", "cmr10", 1)
		.nop()
		.nop()
		.fnt_def(60000, 0, 786432, 655360, "/tex/fonts/", "cmbx10", 2)
		.fnt_def(0x123456, 0xFFFFFFFFu, 1, 2, "", "x", 3)
		.fnt_def(-5, 7, -1, 0, "", "", 4)
		.fnt_def(7, 0, 10, 10, longArea, longName)
		.nop();
	int32_t postPost = w.offset();
	w.post_post();

	Walk seen;
	Seen = &seen;
	FILE *f = StreamOf(w.bytes);
	EXPECT_EQ(WalkPostamble(f, OnHead, OnFont), 0);
	// Left just after post_post.
	EXPECT_EQ(ftello(f), postPost + 1);
	fclose(f);

	ASSERT_EQ(seen.heads.size(), 1u);
	const PostambleHead &h = seen.heads[0];
	EXPECT_EQ(h.ph_lastbop, w.bops[1]);
	EXPECT_EQ(h.ph_num, 25400000);
	EXPECT_EQ(h.ph_den, 473628672);
	EXPECT_EQ(h.ph_mag, 1000);
	EXPECT_EQ(h.ph_tallest, 123456);
	EXPECT_EQ(h.ph_widest, 654321);
	EXPECT_EQ(h.ph_stackdepth, 2);
	EXPECT_EQ(h.ph_npages, 2);

	struct {
		int32_t id;
		int32_t sum, s, d;
		int a, l;
		std::string name;
	} want[] = {
		{200, 0x12345678, 655360, 655360, 0, 5, "cmr10"},
		{60000, 0, 786432, 655360, 11, 6, "/tex/fonts/cmbx10"},
		{0x123456, -1, 1, 2, 0, 1, "x"},
		{-5, 7, -1, 0, 0, 0, ""},
		{7, 0, 10, 10, 255, 255, longArea + longName},
	};
	ASSERT_EQ(seen.fonts.size(), std::size(want));
	for (size_t i = 0; i < std::size(want); i++) {
		EXPECT_EQ(seen.fonts[i].pfd_id, want[i].id) << i;
		EXPECT_EQ(seen.fonts[i].pfd_checksum, want[i].sum) << i;
		EXPECT_EQ(seen.fonts[i].pfd_scale, want[i].s) << i;
		EXPECT_EQ(seen.fonts[i].pfd_design, want[i].d) << i;
		EXPECT_EQ(seen.fonts[i].pfd_arealen, want[i].a) << i;
		EXPECT_EQ(seen.fonts[i].pfd_namelen, want[i].l) << i;
		EXPECT_EQ(seen.names[i], want[i].name) << i;
	}
}

int IgnoreHead(PostambleHead *)
{
	return 0;
}
int IgnoreFont(PostambleFontDef *)
{
	return 0;
}

// Runs WalkPostamble on bytes in a child and returns how it ended.
ChildResult WalkInChild(const std::string &bytes)
{
	return RunInChild([&] {
		ProgramName = "t";
		InputName = "in.dvi";
		WalkPostamble(StreamOf(bytes), IgnoreHead, IgnoreFont);
		printf("returned\n");
	});
}

TEST(WalkPostamble, DamagedPostambles)
{
	const std::string followUp = "t: (are you sure in.dvi is a DVI file?)\n";
	// post at q is replaced by a nop.
	DviWriter notPost = DviWriter().pre();
	notPost.post();
	notPost.post_post();
	notPost.bytes[static_cast<size_t>(notPost.postOffset)] = static_cast<char>(DVI_NOP);

	// The 28 bytes of values end exactly at the end of the file: post_post q i and 22 fill.
	DviWriter eofAfterValues = DviWriter().pre();
	eofAfterValues.u8(DVI_POST);
	eofAfterValues.postOffset = eofAfterValues.offset() - 1;
	eofAfterValues.post_post(eofAfterValues.postOffset, 2, 22);

	// A set_char among the font definitions.
	DviWriter stray = DviWriter().pre();
	stray.post().fnt_def(1, 0, 1, 1, "", "a").set_char('A').post_post();

	// A name length that runs past the end of the file.
	DviWriter cut = DviWriter().pre();
	cut.post();
	cut.u8(DVI_FNTDEF1).u8(1).u32(0).u32(1).u32(1).u8(0).u8(200);
	cut.post_post();

	// post_post missing: the postamble values run into the trailer and the file ends.
	DviWriter shortPost = DviWriter().pre();
	shortPost.u8(DVI_POST).s32(-1).s32(25400000);
	shortPost.postOffset = static_cast<int32_t>(shortPost.size() - 9);
	shortPost.post_post(shortPost.postOffset);

	struct {
		const char *what;
		std::string bytes;
		std::string err;
	} cases[] = {
		{"no postamble", std::string(100, '\xdf'), "t: cannot find postamble\n" + followUp},
		{"id 4", WithId('\x04'), "t: cannot find postamble\n" + followUp},
		{"byte at q not post", notPost.bytes, "t: missing POST in DVI file\n" + followUp},
		{"end of file where an opcode is due", eofAfterValues.bytes,
			"t: unexpected end of file in DVI file\n" + followUp},
		{"stray command", stray.bytes, "t: missing POSTPOST in DVI file\n" + followUp},
		{"font name cut short", cut.bytes, "t: unexpected EOF, help\n"},
		{"values cut short", shortPost.bytes, "t: unexpected EOF, help\n"},
	};
	for (auto &c : cases) {
		ChildResult r = WalkInChild(c.bytes);
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out, "") << c.what;
	}
}

TEST(SkipFontDefinition, SkipsToNextCommand)
{
	DviWriter w;
	w.fnt_def(3, 1, 2, 3, "area/", "name").u8(DVI_EOP);
	FILE *f = StreamOf(w.bytes);
	ASSERT_EQ(getc(f), DVI_FNTDEF1);
	ASSERT_EQ(getc(f), 3);
	SkipFontDefinition(f);
	EXPECT_EQ(getc(f), DVI_EOP);
	fclose(f);

	ChildResult r = RunInChild([&] {
		ProgramName = "t";
		FILE *g = StreamOf(w.bytes.substr(0, w.bytes.size() - 3));
		getc(g), getc(g);
		SkipFontDefinition(g);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "t: unexpected EOF, help\n");
}

std::string Slurp(FILE *f)
{
	std::string s;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	return s;
}

TEST(EnsureSeekable, SeekableFileComesBackUnchanged)
{
	FILE *f = StreamOf("abc");
	EXPECT_EQ(EnsureSeekable(f), f);
	fclose(f);
}

TEST(EnsureSeekable, PipeIsCopiedToAnonymousFile)
{
	// More than a pipe buffer and more than one copy buffer, with every byte value.
	std::string content;
	for (int i = 0; i < 300000; i++)
		content.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));

	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	std::thread writer([&] {
		size_t off = 0;
		while (off < content.size()) {
			ssize_t n = write(fds[1], content.data() + off, content.size() - off);
			if (n <= 0)
				break;
			off += static_cast<size_t>(n);
		}
		close(fds[1]);
	});
	FILE *in = fdopen(fds[0], "r");
	FILE *copy = EnsureSeekable(in);
	writer.join();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(ftello(copy), 0);
	struct stat st;
	ASSERT_EQ(fstat(fileno(copy), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_nlink, 0u) << "the copy must not outlive the process";
	EXPECT_EQ(Slurp(copy), content);
	EXPECT_EQ(fseeko(copy, 5, SEEK_SET), 0);
	EXPECT_EQ(getc(copy), static_cast<unsigned char>(content[5]));
	fclose(copy);
}

TEST(EnsureSeekable, CharacterDeviceIsCopied)
{
	// /dev/null can seek, but as a character device it is not a file to read a trailer from.
	FILE *in = fopen("/dev/null", "r");
	ASSERT_NE(in, nullptr);
	FILE *copy = EnsureSeekable(in);
	ASSERT_NE(copy, nullptr);
	struct stat st;
	ASSERT_EQ(fstat(fileno(copy), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(Slurp(copy), "");
	fclose(copy);
}

TEST(EnsureSeekable, CopyFailureGivesNullWithErrno)
{
	ChildResult r = RunInChild([] {
		setenv("TMPDIR", "/nonexistent-dir-for-this-test", 1);
		int fds[2];
		if (pipe(fds) != 0)
			return;
		FILE *in = fdopen(fds[0], "r");
		errno = 0;
		FILE *copy = EnsureSeekable(in);
		int e = errno;
		printf("%s %s %s\n", copy == nullptr ? "null" : "stream", strerror(e),
			fcntl(fds[0], F_GETFD) < 0 ? "closed" : "open");
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, std::string("null ") + strerror(ENOENT) + " closed\n");
}

} // namespace

namespace {

long ReadStringAt(void *src, int64_t off, unsigned char *buf, size_t n)
{
	const std::string &s = *static_cast<const std::string *>(src);
	if (off < 0 || static_cast<uint64_t>(off) > s.size())
		return -1;
	size_t k = std::min(n, s.size() - static_cast<size_t>(off));
	std::memcpy(buf, s.data() + off, k);
	return static_cast<long>(k);
}

long FailingRead(void *, int64_t, unsigned char *, size_t)
{
	return -1;
}

// bytes then q[4] = 0x01020304, id, fill bytes 223.
std::string Trailer(size_t before, int id, size_t fill)
{
	return std::string(before, '\x05') + "\x01\x02\x03\x04" + std::string(1, char(id)) +
		std::string(fill, '\xdf');
}

} // namespace

// The one backward scan that DVI and GF share, with GF's identification byte: q is found in
// the last block or read back across its start, and every way of having no trailer fails.
TEST(ScanTrailer, GfIdentificationAndEdges)
{
	struct Case {
		const char *what;
		std::string bytes;
		int result;
		int64_t idoff;
	} cases[] = {
		{"short fill", Trailer(100, 131, 4), 0, 104},
		{"no fill", Trailer(100, 131, 0), 0, 104},
		{"id first in the last block", Trailer(1000, 131, 511), 0, 1004},
		{"id at index 3 of the last block", Trailer(1000, 131, 508), 0, 1004},
		{"fill over two blocks, first clamped", Trailer(10, 131, 700), 0, 14},
		{"nothing before q", Trailer(0, 131, 10), 0, 4},
		{"DVI's id", Trailer(100, 2, 4), -1, 0},
		{"three bytes before the id", std::string("\x01\x02\x03\x83\xdf", 5), -1, 0},
		{"only fill", std::string(1100, '\xdf'), -1, 0},
		{"empty", "", -1, 0},
	};
	for (const Case &c : cases) {
		TrailerPos tp{-7, 7};
		std::string bytes = c.bytes;
		EXPECT_EQ(ScanTrailer(ReadStringAt, &bytes, static_cast<int64_t>(bytes.size()), 131, &tp),
			c.result)
			<< c.what;
		if (c.result == 0) {
			EXPECT_EQ(tp.tp_idoff, c.idoff) << c.what;
			EXPECT_EQ(tp.tp_q, 0x01020304u) << c.what;
		}
	}
	TrailerPos tp;
	EXPECT_EQ(ScanTrailer(FailingRead, nullptr, 100, 131, &tp), -1);
	EXPECT_EQ(ScanTrailer(FailingRead, nullptr, -1, 131, &tp), -1);
}
