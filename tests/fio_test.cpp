// Big-endian readers: values, exact consumption, and the fatal end of file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"

using dvitest::RunInChild;

using namespace std::string_literals;

namespace {

FILE *StreamOf(const std::string &bytes)
{
	FILE *f = tmpfile();
	fwrite(bytes.data(), 1, bytes.size(), f);
	rewind(f);
	return f;
}

struct ReaderCase {
	const char *name;
	int width;
	int32_t (*read)(FILE *);
};

const ReaderCase Readers[] = {
	{"ReadU8", 1, [](FILE *f) -> int32_t { return ReadU8(f); }},
	{"ReadS16", 2, [](FILE *f) -> int32_t { return ReadS16(f); }},
	{"ReadU24", 3, [](FILE *f) -> int32_t { return ReadU24(f); }},
	{"ReadS32", 4, [](FILE *f) -> int32_t { return ReadS32(f); }},
};

} // namespace

TEST(Fio, ValuesAreBigEndianWithTheRightSignedness)
{
	struct {
		int reader; // index into Readers
		std::string bytes;
		int32_t want;
	} cases[] = {
		{0, "\x80"s, 128},
		{0, "\xff"s, 255},
		{0, "\x00"s, 0},
		{1, "\xff\xff"s, -1},
		{1, "\x80\x00"s, -32768},
		{1, "\x7f\xff"s, 32767},
		{1, "\x12\x34"s, 0x1234},
		{2, "\xff\xff\xff"s, 16777215},
		{2, "\x80\x00\x00"s, 0x800000},
		{2, "\x01\x02\x03"s, 0x010203},
		{3, "\xff\xff\xff\xfe"s, -2},
		{3, "\x00\x00\x01\x00"s, 256},
		{3, "\x80\x00\x00\x00"s, INT32_MIN},
		{3, "\x7f\xff\xff\xff"s, INT32_MAX},
		{3, "\x12\x34\x56\x78"s, 0x12345678},
	};
	for (const auto &c : cases) {
		const ReaderCase &r = Readers[c.reader];
		// A trailing byte shows that the reader took exactly its own bytes.
		FILE *f = StreamOf(c.bytes + "\x5a");
		EXPECT_EQ(r.read(f), c.want) << r.name;
		EXPECT_EQ(ftell(f), r.width) << r.name;
		EXPECT_EQ(getc(f), 0x5a) << r.name;
		fclose(f);
	}
}

// Every reader, short by one to all of its bytes, ends the program with the one message; so
// does a call after the end of file was already met.
TEST(Fio, EndOfFileInsideAValueIsFatal)
{
	for (const auto &r : Readers) {
		for (int have = 0; have < r.width; have++) {
			auto res = RunInChild([&] {
				ProgramName = "prog";
				FILE *f = StreamOf(std::string(static_cast<size_t>(have), '\x7f'));
				int32_t v = r.read(f);
				printf("returned %d\n", v);
			});
			EXPECT_EQ(res.status, 1) << r.name << " with " << have << " bytes";
			EXPECT_EQ(res.err, "prog: unexpected EOF, help\n") << r.name;
			EXPECT_EQ(res.out, "") << r.name;
		}
	}
	auto res = RunInChild([] {
		ProgramName = "prog";
		FILE *f = StreamOf("\x01\x02");
		(void)getc(f);
		(void)getc(f);
		(void)getc(f); // sets the indicator
		printf("%d\n", ReadU8(f));
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.err, "prog: unexpected EOF, help\n");
}

TEST(Fio, ReadErrorIsFatalWithTheSystemErrorText)
{
	auto res = RunInChild([] {
		ProgramName = "prog";
		FILE *f = fopen("/", "rb"); // reading a directory fails with EISDIR
		if (f == nullptr)
			_exit(77);
		printf("%d\n", ReadS32(f));
	});
	if (res.status == 77)
		GTEST_SKIP() << "cannot open a directory as a stream here";
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.err, "prog: unexpected EOF, help: Is a directory\n");
}
