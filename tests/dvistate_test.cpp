// DVI reader state: conversion factors, magnifications.
#include <gtest/gtest.h>

#include "dvisupport/conv.h"
#include "dvisupport/magfactor.h"

namespace {

TEST(MagnificationFactor, TableAndGeneralRule)
{
	struct { int m; double want; } cases[] = {
		{1095, 1.095445}, {1315, 1.314534}, {2074, 2.0736}, {2488, 2.48832}, {2986, 2.985984},
		{1000, 1.0}, {1200, 1.2}, {1440, 1.44}, {1728, 1.728}, {0, 0.0}, {500, 0.5},
		{1094, 1.094}, {32768, 32.768},
	};
	for (auto &c : cases)
		EXPECT_EQ(MagnificationFactor(c.m), c.want) << "m=" << c.m;  // exact: nearest doubles
}

TEST(ComputeConversion, TeXUnitsAt300Dpi)
{
	Conversion c;
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 1000);
	EXPECT_EQ(c.cv_mag, 1.0);
	EXPECT_EQ(c.cv_dpi, 300.0);
	EXPECT_NEAR(c.cv_frompix, 15787.6224, 1e-9);
	EXPECT_NEAR(c.cv_topix, 1.0 / 15787.6224, 1e-18);
	// The exact operation order fixes the last bits; drivers depend on identical rounding.
	EXPECT_EQ(c.cv_topix, ((300 / 473628672.0) * (25400000 / 254000.0)) * 1.0);
	EXPECT_EQ(c.cv_frompix, ((473628672.0 / 300) * (254000.0 / 25400000)) * (1.0 / 1.0));
}

TEST(ComputeConversion, MagnificationsCombine)
{
	Conversion c;
	ComputeConversion(&c, 600, 1095, 25400000, 473628672, 2074);
	EXPECT_EQ(c.cv_mag, 2.0736 * 1.095445);
	EXPECT_NEAR(c.cv_topix * c.cv_frompix, 1.0, 1e-12);
	// TeX accepts \mag up to 32768; it must not turn into a negative factor.
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 32768);
	EXPECT_EQ(c.cv_mag, 32.768);
	EXPECT_GT(c.cv_topix, 0.0);
}

}  // namespace
