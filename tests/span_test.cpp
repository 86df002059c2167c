// The bounded cursor every font reader reads through: values at the very end, lengths and
// offsets that would overflow a naive off + n test, and failed reads that leave everything as
// it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dvisupport/span.h"

namespace {

TEST(SpanFits, OverflowSafeRange)
{
	struct Case {
		size_t len, off, n;
		bool fits;
	} cases[] = {
		{10, 0, 10, true},
		{10, 10, 0, true}, // an empty read at the end
		{10, 9, 1, true},
		{10, 9, 2, false},
		{10, 11, 0, false}, // an offset past the end, even for nothing
		{10, 0, 11, false},
		{0, 0, 0, true},
		{10, SIZE_MAX, 1, false}, // off + n wraps to 0
		{10, 1, SIZE_MAX, false}, // so does this one
		{10, SIZE_MAX, SIZE_MAX, false},
		{SIZE_MAX, SIZE_MAX - 1, 1, true},
		{SIZE_MAX, SIZE_MAX, 1, false},
		{SIZE_MAX, 2, SIZE_MAX - 1, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(SpanFits(c.len, c.off, c.n), c.fits) << c.len << " " << c.off << " " << c.n;
}

TEST(ByteSpan, BigEndianValues)
{
	const uint8_t b[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 0x00};
	ByteSpan s = MakeSpan(b, sizeof b);
	int32_t s32;
	ASSERT_TRUE(SpanS32(&s, &s32));
	EXPECT_EQ(s32, -2);
	uint8_t u8;
	ASSERT_TRUE(SpanU8(&s, &u8));
	EXPECT_EQ(u8, 0x80);
	SpanSeek(&s, 0);
	int16_t s16;
	ASSERT_TRUE(SpanS16(&s, &s16));
	EXPECT_EQ(s16, -1);
	uint32_t u24;
	SpanSeek(&s, 1);
	ASSERT_TRUE(SpanU24(&s, &u24));
	EXPECT_EQ(u24, 0xFFFFFEu);
	int32_t v;
	SpanSeek(&s, 4);
	ASSERT_TRUE(SpanSigned(&s, 1, &v)); // one byte 0x80, sign-extended
	EXPECT_EQ(v, -128);
	ASSERT_TRUE(SpanS32(&s, &v));
	EXPECT_EQ(v, 256);
	EXPECT_EQ(SpanLeft(&s), 0u);
}

// Every read that does not fit fails whole: no byte is taken, the output keeps its value, and
// the cursor stays, so a later smaller read still works.
TEST(ByteSpan, ShortReadsTakeNothing)
{
	const uint8_t b[] = {1, 2, 3};
	struct Case {
		const char *what;
		bool (*read)(ByteSpan *);
	} cases[] = {
		{"s32",
			[](ByteSpan *s) {
				int32_t v = 7;
				bool r = SpanS32(s, &v);
				return r || v != 7;
			}},
		{"u32",
			[](ByteSpan *s) {
				uint32_t v = 7;
				bool r = SpanU32(s, &v);
				return r || v != 7;
			}},
		{"u24 after one",
			[](ByteSpan *s) {
				SpanSeek(s, 1);
				uint32_t v = 7;
				bool r = SpanU24(s, &v);
				return r || v != 7;
			}},
		{"s16 at the last byte",
			[](ByteSpan *s) {
				SpanSeek(s, 2);
				int16_t v = 7;
				bool r = SpanS16(s, &v);
				return r || v != 7;
			}},
		{"u8 at the end",
			[](ByteSpan *s) {
				SpanSeek(s, 3);
				uint8_t v = 7;
				bool r = SpanU8(s, &v);
				return r || v != 7;
			}},
		{"skip 4", [](ByteSpan *s) { return SpanSkip(s, 4); }},
		{"skip SIZE_MAX",
			[](ByteSpan *s) {
				SpanSeek(s, 1);
				return SpanSkip(s, SIZE_MAX);
			}},
		{"bytes SIZE_MAX",
			[](ByteSpan *s) {
				const uint8_t *p = nullptr;
				return SpanBytes(s, SIZE_MAX, &p) || p != nullptr;
			}},
		{"width 5",
			[](ByteSpan *s) {
				uint32_t v = 7;
				return SpanUnsigned(s, 5, &v) || v != 7;
			}},
		{"width -1",
			[](ByteSpan *s) {
				uint32_t v = 7;
				return SpanUnsigned(s, -1, &v) || v != 7;
			}},
		{"signed width 0",
			[](ByteSpan *s) {
				int32_t v = 7;
				return SpanSigned(s, 0, &v) || v != 7;
			}},
		{"seek past the end", [](ByteSpan *s) { return SpanSeek(s, 4); }},
		{"seek to SIZE_MAX", [](ByteSpan *s) { return SpanSeek(s, SIZE_MAX); }},
	};
	for (const Case &c : cases) {
		ByteSpan s = MakeSpan(b, sizeof b);
		SpanSeek(&s, 0);
		bool wrong = c.read(&s);
		EXPECT_FALSE(wrong) << c.what;
		size_t pos = s.bs_pos;
		ASSERT_TRUE(SpanSkip(&s, 0)) << c.what;
		EXPECT_EQ(s.bs_pos, pos) << c.what;
		EXPECT_LE(s.bs_pos, s.bs_len) << c.what;
	}
	// The failed reads moved nothing: from offset 1, two bytes are still there.
	ByteSpan s = MakeSpan(b, sizeof b);
	SpanSeek(&s, 1);
	int32_t v;
	EXPECT_FALSE(SpanS32(&s, &v));
	int16_t h;
	ASSERT_TRUE(SpanS16(&s, &h));
	EXPECT_EQ(h, 0x0203);
	EXPECT_TRUE(SpanSeek(&s, 3)); // the end itself is a valid place
	EXPECT_TRUE(SpanSkip(&s, 0));
}

TEST(ByteSpan, SubSpans)
{
	const uint8_t b[] = {0, 1, 2, 3, 4, 5};
	ByteSpan s = MakeSpan(b, sizeof b);
	SpanSkip(&s, 2);
	ByteSpan sub;
	ASSERT_TRUE(SubSpan(&s, 4, 2, &sub));
	EXPECT_EQ(s.bs_pos, 2u); // the parent's cursor stays
	uint16_t v;
	ASSERT_TRUE(SpanU16(&sub, &v));
	EXPECT_EQ(v, 0x0405);
	EXPECT_FALSE(
		SpanU8(&sub, nullptr)); // the sub-span ends where it was cut, not at the parent's end
	EXPECT_FALSE(SubSpan(&s, 5, 2, &sub));
	EXPECT_FALSE(SubSpan(&s, SIZE_MAX, 2, &sub));
	EXPECT_FALSE(SubSpan(&s, 2, SIZE_MAX - 1, &sub));
	ASSERT_TRUE(SubSpan(&s, 6, 0, &sub));
	EXPECT_EQ(SpanLeft(&sub), 0u);

	ByteSpan empty = MakeSpan(nullptr, 0);
	uint8_t u;
	EXPECT_FALSE(SpanU8(&empty, &u));
	EXPECT_TRUE(SpanSkip(&empty, 0));
}

} // namespace
