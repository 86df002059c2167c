// The saturating double-to-integer helpers every conversion to pixels goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dvisupport/conv.h"

namespace {

TEST(SaturatingConversion, RoundingAndRange)
{
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case {
		double v;
		int32_t trunc, round, ceil;
	} cases[] = {
		{0.0, 0, 0, 0},
		{2.5, 2, 3, 3},
		{-2.5, -2, -3, -2}, // halves away from zero; truncation and ceiling toward zero
		{0.25, 0, 0, 1},    // a rule of a quarter pixel still shows
		{-0.25, 0, 0, 0},
		{2147483646.6, 2147483646, 2147483647, 2147483647},
		{2147483647.0, INT32_MAX, INT32_MAX, INT32_MAX},
		{2147483647.5, INT32_MAX, INT32_MAX, INT32_MAX},
		{1e300, INT32_MAX, INT32_MAX, INT32_MAX},
		{inf, INT32_MAX, INT32_MAX, INT32_MAX},
		{-2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN},
		{-2147483647.6, -2147483647, INT32_MIN, -2147483647},
		{-inf, INT32_MIN, INT32_MIN, INT32_MIN},
		{nan, 0, 0, 0}, // NaN one way everywhere: 0
		{-nan, 0, 0, 0},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(SaturateInt32(c.v), c.trunc) << c.v;
		EXPECT_EQ(RoundInt32(c.v), c.round) << c.v;
		EXPECT_EQ(CeilInt32(c.v), c.ceil) << c.v;
	}
}

} // namespace
