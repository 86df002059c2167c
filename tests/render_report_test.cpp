// Message text made safe, image names that sort, and the tally of unknown special keywords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/report.h"

namespace {

// Printable ASCII and well-formed UTF-8 come through unchanged, and every byte of anything else
// becomes \x and two hex digits; a backslash is not doubled.
TEST(RenderReport, Printable)
{
	// Some inputs are split after \x9b because a hex escape would otherwise take in the digits 31
	// that follow.
	struct Case {
		const char *in, *out;
	} cases[] = {
		{"plain text, \\special `x'", "plain text, \\special `x'"},
		{"\x1b[2J\x07", "\\x1b[2J\\x07"}, // ESC clearing the screen, BEL
		{"tab\there\nnewline\x7f", "tab\\x09here\\x0anewline\\x7f"},
		{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
		{"\x9b"
		 "31m",
			"\\x9b31m"}, // the one-byte CSI
		{"\xc2\x9b"
		 "31m",
			"\\xc2\\x9b31m"},                                    // and as a UTF-8 C1 control
		{"\xc3", "\\xc3"},                                       // cut short
		{"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"}, // overlong forms
		{"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
		{"\xff\xfe", "\\xff\\xfe"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Printable(c.in), c.out) << c.in;
	// With true, newline and tab stay, but ESC is still escaped.
	EXPECT_EQ(Printable("two\n\tlines\x1b", true), "two\n\tlines\\x1b");
}

// The second argument sets the zero padding: 1000 needs four digits, so 7 becomes 0007; three is
// the minimum, even for 0.
TEST(RenderReport, ImageNames)
{
	EXPECT_EQ(ImageName(1, 4, "pbm"), "page-001.pbm");
	EXPECT_EQ(ImageName(999, 999, "png"), "page-999.png");
	EXPECT_EQ(ImageName(7, 1000, "png"), "page-0007.png");
	EXPECT_EQ(ImageName(123456, 9999999, "pgm"), "page-0123456.pgm");
	EXPECT_EQ(ImageName(3, 0, "png"), "page-003.png");
}

TEST(RenderReport, KeywordTally)
{
	KeywordTally t;
	EXPECT_TRUE(NoteKeyword(&t, "frob"));
	EXPECT_FALSE(NoteKeyword(&t, "frob"));
	EXPECT_TRUE(NoteKeyword(&t, "alpha"));
	EXPECT_FALSE(NoteKeyword(&t, "frob"));
	EXPECT_TRUE(NoteKeyword(&t, "once"));
	// Keywords noted once, here alpha and once, get no line.
	EXPECT_EQ(TallyLines(&t), (std::vector<std::string>{"`frob' ignored 3 times in all"}));
	NoteKeyword(&t, "alpha");
	// The tally already holds frob, alpha and once, so further keywords return false although new.
	t.kt_limit = 3;
	EXPECT_FALSE(NoteKeyword(&t, "new1"));
	EXPECT_FALSE(NoteKeyword(&t, "new2"));
	// Lines come out in alphabetical order, although frob was noted first.
	EXPECT_EQ(TallyLines(&t),
		(std::vector<std::string>{"`alpha' ignored 2 times in all", "`frob' ignored 3 times in all",
			"2 more with other keywords ignored"}));
}

} // namespace
