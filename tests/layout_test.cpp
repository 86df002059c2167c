// Page layouts: the text form (accepted and refused, with the position and message of each
// error) and the plan of which document page lands on which sheet.
#include "dvisupport/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Refused {
	const char *text;
	int pos;
	const char *message;
};

TEST(Layout, RefusedTextsNameThePositionAndTheFault)
{
	const Refused cases[] = {
		{"", 1, "expected a page number"},
		{"2:", 3, "expected a page number"},
		{"0", 1, "a page number must be at least 1"},
		{"0:1", 1, "the group must be at least 1"},
		{"0/2:1", 1, "the signature must be at least 1"},
		{"2:1+", 5, "expected a page number"},
		{"2:1||2", 5, "expected a page number"},
		{"2:3", 3, "page 3 is beyond the group of 2 pages"},
		{"2:1+-3", 6, "page 3 is beyond the group of 2 pages"},
		{"1 2", 3, "expected '+', '|' or the end of the layout"},
		{"2:1,2", 4, "expected '+', '|' or the end of the layout"},
		{"1@1in,0", 3, "expected '(' after '@'"},
		{"1@(1in 0)", 8, "expected ',' between the two offsets"},
		{"1@(1in,0", 9, "expected ')' after the two offsets"},
		{"1@(,0)", 4, "expected a length"},
		{"1@(1in,-)", 8, "expected a length"},
		{"1@(3,0)", 5, "a length needs a unit (pt, bp, mm, cm, in, pc, dd, cc, sp, pw, ph)"},
		{"1@(3furlong,0)", 5, "unknown unit \"furlong\""},
		{"1@(1in,2PT)", 9, "unknown unit \"PT\""},
		{"8/2", 4, "expected ':' after the group"},
		{"8/:1", 3, "expected the group after the signature"},
		{"6/2:-1+1|2+-2", 1, "a signature of 6 pages is not a whole number of steps of 4 pages"},
		{"3/2:1+2", 1, "a signature of 3 pages is not a whole number of steps of 2 pages"},
		{"2000000:1", 1, "number too large (at most 1048576)"},
		{"1@(1234567890123in,0)", 4, "number too long"},
		{"a", 1, "expected a page number"},
		{"--1", 2, "expected a page number"},
	};
	for (const Refused &c : cases) {
		Layout ly;
		LayoutError err{};
		EXPECT_EQ(ParseLayout(c.text, &ly, &err), -1) << c.text;
		EXPECT_EQ(err.le_pos, c.pos) << c.text;
		EXPECT_STREQ(err.le_text, c.message) << c.text;
		EXPECT_EQ(ly.ly_places, nullptr) << c.text;
	}
}

struct Accepted {
	const char *text;
	int signature, group, sheets, front, back;
	std::vector<int> pages; // lp_page of every place
};

TEST(Layout, AcceptedTexts)
{
	const Accepted cases[] = {
		{"1", 0, 1, 1, 1, 0, {1}},
		{"1:-1", 0, 1, 1, 0, 1, {-1}},
		{"2:1+2@(1pw,0)", 0, 2, 1, 1, 0, {1, 2}},
		{"1+2", 0, 2, 1, 1, 0, {1, 2}}, // the group is the largest page
		{"4:2", 0, 4, 1, 1, 0, {2}},    // pages 1, 3, 4 of each four are left out
		{"2:-1+1@(1pw,0)|2+-2@(1pw,0)", 0, 2, 2, 1, 1, {-1, 1, 2, -2}},
		{"8/2:-1+1@(1pw,0)|2+-2@(1pw,0)", 8, 2, 2, 1, 1, {-1, 1, 2, -2}},
		{" 16 / 2 : -1 + 1 @ ( 1pw , 0 ) | 2 + -2 ", 16, 2, 2, 1, 1, {-1, 1, 2, -2}},
		{"1:1+1@(0,1ph)", 0, 1, 1, 1, 0, {1, 1}}, // a page may be shown twice
		{"3:1|2|3", 0, 3, 3, 1, 0, {1, 2, 3}},
	};
	for (const Accepted &c : cases) {
		Layout ly;
		LayoutError err{};
		ASSERT_EQ(ParseLayout(c.text, &ly, &err), 0) << c.text << ": " << err.le_text;
		EXPECT_EQ(ly.ly_signature, c.signature) << c.text;
		EXPECT_EQ(ly.ly_group, c.group) << c.text;
		EXPECT_EQ(ly.ly_sheets, c.sheets) << c.text;
		EXPECT_EQ(ly.ly_front != 0, c.front != 0) << c.text;
		EXPECT_EQ(ly.ly_back != 0, c.back != 0) << c.text;
		std::vector<int> pages;
		for (int i = 0; i < ly.ly_nplaces; i++)
			pages.push_back(ly.ly_places[i].lp_page);
		EXPECT_EQ(pages, c.pages) << c.text;
		FreeLayout(&ly);
	}
}

TEST(Layout, LengthsInEveryUnit)
{
	struct Case {
		const char *dim;
		double pt, pw, ph;
	} cases[] = {
		{"1in", 72.27, 0, 0},
		{"72bp", 72.27, 0, 0},
		{"25.4mm", 72.27, 0, 0},
		{"2.54cm", 72.27, 0, 0},
		{"1pc", 12, 0, 0},
		{"1157dd", 1238, 0, 0},
		{"1cc", 12 * 1238.0 / 1157, 0, 0},
		{"65536sp", 1, 0, 0},
		{"-.5pt", -0.5, 0, 0},
		{"+3pt", 3, 0, 0},
		{"0", 0, 0, 0},
		{"1.5pw", 0, 1.5, 0},
		{"-1ph", 0, 0, -1},
	};
	for (const Case &c : cases) {
		std::string text = std::string("1@(") + c.dim + ",0)";
		Layout ly;
		LayoutError err{};
		ASSERT_EQ(ParseLayout(text.c_str(), &ly, &err), 0) << text << ": " << err.le_text;
		EXPECT_NEAR(ly.ly_places[0].lp_x.ld_pt, c.pt, 1e-9) << c.dim;
		EXPECT_DOUBLE_EQ(ly.ly_places[0].lp_x.ld_pw, c.pw) << c.dim;
		EXPECT_DOUBLE_EQ(ly.ly_places[0].lp_x.ld_ph, c.ph) << c.dim;
		FreeLayout(&ly);
	}
}

TEST(Layout, LengthsResolveToDviUnits)
{
	// TeX's num and den make one DVI unit a scaled point.
	const int32_t num = 25400000, den = 473628672;
	int32_t v;
	ASSERT_EQ(PointsToDVI(72.27, num, den, &v), 0);
	EXPECT_EQ(v, 4736287); // 72.27 * 65536, rounded
	LayoutDim mixed{1.0, 2.0, -1.0};
	EXPECT_DOUBLE_EQ(LayoutDimPoints(&mixed, 100, 30), 1.0 + 200 - 30);
	// groff's unit is 1/72000 inch: num 254000, den 72000.
	ASSERT_EQ(PointsToDVI(72.27 / 72, 254000, 72000, &v), 0);
	EXPECT_EQ(v, 1000);
	EXPECT_EQ(PointsToDVI(1e6, num, den, &v), -1);
	EXPECT_EQ(PointsToDVI(-1e6, num, den, &v), -1);

	double pt;
	EXPECT_EQ(ParseLength("10mm", &pt), 0);
	EXPECT_NEAR(pt, 28.452755, 1e-6);
	EXPECT_EQ(ParseLength("10", &pt), -1);
	EXPECT_EQ(ParseLength("1pw", &pt), -1);
	EXPECT_EQ(ParseLength("1in,", &pt), -1);
}

// The sheets of a layout for a document of n pages: each sheet as its pages (from 1, 0 for a
// blank).
std::vector<std::vector<int>> Plan(const char *text, int n)
{
	Layout ly;
	LayoutError err{};
	EXPECT_EQ(ParseLayout(text, &ly, &err), 0) << text << ": " << err.le_text;
	std::vector<std::vector<int>> sheets;
	int64_t count = LayoutSheetCount(&ly, n);
	for (int64_t s = 0; s < count; s++) {
		int32_t first, k;
		LayoutSheetPlaces(&ly, s, &first, &k);
		std::vector<int> pages;
		for (int32_t p = first; p < first + k; p++)
			pages.push_back(static_cast<int>(LayoutPageAt(&ly, n, s, p) + 1));
		sheets.push_back(pages);
	}
	FreeLayout(&ly);
	return sheets;
}

// A booklet made by folding: the pages padded to whole signatures of sig pages (sig 0: one
// signature of the document padded to a multiple of 4), and in each, sheet i's front shows the
// signature's last-but-2i and its 2i+1st page, its back the 2i+2nd and the last-but-2i-1st.
std::vector<std::vector<int>> FoldedBooklet(int n, int sig)
{
	if (sig == 0)
		sig = (n + 3) / 4 * 4;
	std::vector<std::vector<int>> sheets;
	for (int base = 0; base < n; base += sig) {
		auto page = [&](int k) { return base + k <= n ? base + k : 0; }; // k from 1
		for (int i = 0; i < sig / 4; i++) {
			sheets.push_back({page(sig - 2 * i), page(2 * i + 1)});
			sheets.push_back({page(2 * i + 2), page(sig - 2 * i - 1)});
		}
	}
	return sheets;
}

TEST(Layout, BookletsForOneToSeventeenPagesAndSignatures)
{
	const char *booklet = "2:-1+1@(1pw,0)|2+-2@(1pw,0)";
	for (int n = 1; n <= 17; n++) {
		EXPECT_EQ(Plan(booklet, n), FoldedBooklet(n, 0)) << n << " pages";
		for (int sig : {4, 8, 16}) {
			std::string text = std::to_string(sig) + "/" + booklet;
			EXPECT_EQ(Plan(text.c_str(), n), FoldedBooklet(n, sig))
				<< n << " pages, signature " << sig;
		}
	}
	// Spelled out once: 6 pages get two blanks at the end, which land on the outer sheet.
	EXPECT_EQ(Plan(booklet, 6), (std::vector<std::vector<int>>{{0, 1}, {2, 0}, {6, 3}, {4, 5}}));
}

TEST(Layout, NUpAndReverseForOneToSeventeenPages)
{
	for (int n = 1; n <= 17; n++) {
		std::vector<std::vector<int>> two, four, reverse;
		for (int p = 1; p <= n; p += 2)
			two.push_back({p, p + 1 <= n ? p + 1 : 0});
		for (int p = 1; p <= n; p += 4)
			four.push_back(
				{p, p + 1 <= n ? p + 1 : 0, p + 2 <= n ? p + 2 : 0, p + 3 <= n ? p + 3 : 0});
		for (int p = n; p >= 1; p--)
			reverse.push_back({p});
		EXPECT_EQ(Plan("2:1+2@(1pw,0)", n), two) << n;
		EXPECT_EQ(Plan("4:1+2@(1pw,0)+3@(0,1ph)+4@(1pw,1ph)", n), four) << n;
		EXPECT_EQ(Plan("1:-1", n), reverse) << n;
	}
	EXPECT_EQ(Plan("1:-1", 0).size(), 0u);
	// Two from the back per sheet: the padded document's last pair first, each pair in order.
	EXPECT_EQ(Plan("2:-2+-1", 5), (std::vector<std::vector<int>>{{5, 0}, {3, 4}, {1, 2}}));
	// Signatures cut the document before the layout: 2-up within signatures of 4.
	EXPECT_EQ(Plan("4/2:1+2", 5), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5, 0}, {0, 0}}));
}

} // namespace
