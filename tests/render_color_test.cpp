// Colour specials: every form of colour the color package writes, the named colours, and the
// stack across push, pop and set.
#include <gtest/gtest.h>

#include <string>

#include "render/color.h"

namespace {

TEST(RenderColour, Forms)
{
	struct Case {
		const char *text;
		int r, g, b; // -1: refused
	} cases[] = {
		{"rgb 1 0 0", 255, 0, 0},
		{"rgb 0.2 0.4 0.6", 51, 102, 153},
		{"  rgb 1 1 1  ", 255, 255, 255},
		{"rgb 2 -1 0.5", 255, 0, 128}, // components are clamped
		{"gray 0.5", 128, 128, 128},
		{"gray 0", 0, 0, 0},
		{"cmyk 0 1 1 0", 255, 0, 0},
		{"cmyk 0.5 0 0 0.25", 96, 191, 191}, // (1 - c)(1 - k)
		{"cmyk 1 1 1 1", 0, 0, 0},
		{"hsb 0 1 1", 255, 0, 0},
		{"hsb 0.5 1 1", 0, 255, 255},
		{"Red", 255, 0, 0},
		{"ForestGreen", 20, 224, 27}, // cmyk 0.91 0 0.88 0.12
		{"Gray", 128, 128, 128},
		{"Apricot", 255, 173, 122},    // the first name in the table
		{"YellowOrange", 255, 148, 0}, // and the last
		{"#20a0Ff", 0x20, 0xa0, 0xff},
		{"rgb 1 0", -1, 0, 0},
		{"rgb 1 0 0 0", -1, 0, 0},
		{"rgb 1 0 x", -1, 0, 0},
		{"rgb nan 0 0", -1, 0, 0},
		{"gray", -1, 0, 0},
		{"red", -1, 0, 0}, // names are case sensitive
		{"Red Blue", -1, 0, 0},
		{"#12345", -1, 0, 0},
		{"", -1, 0, 0},
	};
	for (const Case &c : cases) {
		InkColour got = {1, 2, 3};
		int rc = ParseColour(c.text, &got);
		if (c.r < 0) {
			EXPECT_EQ(rc, -1) << c.text;
			EXPECT_TRUE(got == (InkColour{1, 2, 3})) << c.text;
			continue;
		}
		ASSERT_EQ(rc, 0) << c.text;
		EXPECT_EQ(got.ic_r, c.r) << c.text;
		EXPECT_EQ(got.ic_g, c.g) << c.text;
		EXPECT_EQ(got.ic_b, c.b) << c.text;
	}
}

TEST(RenderColour, Stack)
{
	ColourStack st;
	std::string why;
	EXPECT_TRUE(st.cs_current == InkBlack);
	ASSERT_EQ(ColourSpecial(&st, "push rgb 1 0 0", &why), 0);
	ASSERT_EQ(ColourSpecial(&st, "push Blue", &why), 0);
	EXPECT_TRUE(st.cs_current == (InkColour{0, 0, 255}));
	ASSERT_EQ(ColourSpecial(&st, "pop", &why), 0);
	EXPECT_TRUE(st.cs_current == (InkColour{255, 0, 0}));
	ASSERT_EQ(ColourSpecial(&st, "pop", &why), 0);
	EXPECT_TRUE(st.cs_current == InkBlack);

	// A pop too many is refused and leaves black.
	ASSERT_EQ(ColourSpecial(&st, "push gray 0.5", &why), 0);
	ASSERT_EQ(ColourSpecial(&st, "pop", &why), 0);
	EXPECT_EQ(ColourSpecial(&st, "pop", &why), -1);
	EXPECT_EQ(why, "pop without a push");
	EXPECT_TRUE(st.cs_current == InkBlack);

	// Setting a colour without push drops the stack.
	ASSERT_EQ(ColourSpecial(&st, "push Red", &why), 0);
	ASSERT_EQ(ColourSpecial(&st, "rgb 0 1 0", &why), 0);
	EXPECT_TRUE(st.cs_current == (InkColour{0, 255, 0}));
	EXPECT_TRUE(st.cs_saved.empty());

	// Something that is no colour changes nothing.
	EXPECT_EQ(ColourSpecial(&st, "push chartreuse", &why), -1);
	EXPECT_EQ(ColourSpecial(&st, "pop now", &why), -1);
	EXPECT_TRUE(st.cs_current == (InkColour{0, 255, 0}));
	EXPECT_TRUE(st.cs_saved.empty());

	// The stack is bounded: a file pushing forever cannot take all memory.
	st.cs_limit = 3;
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(ColourSpecial(&st, "push Red", &why), 0);
	EXPECT_EQ(ColourSpecial(&st, "push Blue", &why), -1);
	EXPECT_EQ(st.cs_saved.size(), 3u);
	EXPECT_TRUE(st.cs_current == (InkColour{255, 0, 0}));
}

} // namespace
