// The paper table and the reader of -P arguments and papersize values: every name's size
// against its standard in millimetres or inches, the forms of WIDTH,HEIGHT, and what is refused.
#include "dvisupport/paper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double MM = 72.27 / 25.4, IN = 72.27;

TEST(Paper, EveryNameHasItsStandardSize)
{
	struct {
		const char *name;
		double w, h; // points
	} const cases[] = {
		{"a0", 841 * MM, 1189 * MM},
		{"a1", 594 * MM, 841 * MM},
		{"a2", 420 * MM, 594 * MM},
		{"a3", 297 * MM, 420 * MM},
		{"a4", 210 * MM, 297 * MM},
		{"a5", 148 * MM, 210 * MM},
		{"a6", 105 * MM, 148 * MM},
		{"b4", 250 * MM, 353 * MM},
		{"b5", 176 * MM, 250 * MM},
		{"b6", 125 * MM, 176 * MM},
		{"letter", 8.5 * IN, 11 * IN},
		{"legal", 8.5 * IN, 14 * IN},
		{"ledger", 17 * IN, 11 * IN},
		{"tabloid", 11 * IN, 17 * IN},
		{"executive", 7.25 * IN, 10.5 * IN},
	};
	std::string names;
	int n = 0;
	for (const auto &c : cases) {
		double w = 0, h = 0;
		ASSERT_EQ(ReadPaperSize(c.name, &w, &h), 0) << c.name;
		EXPECT_NEAR(w, c.w, 1e-9) << c.name;
		EXPECT_NEAR(h, c.h, 1e-9) << c.name;
		if (!names.empty())
			names += ' ';
		names += c.name;
		n++;
	}
	// The table holds these and no others, and the help texts' list is the table's.
	int rows = 0;
	while (PaperSizes[rows].ps_name != nullptr)
		rows++;
	EXPECT_EQ(rows, n);
	EXPECT_EQ(PaperNameList(), names);
	ASSERT_NE(LookupPaper("A4"), nullptr);
	EXPECT_STREQ(LookupPaper("Letter")->ps_name, "letter");
	EXPECT_EQ(LookupPaper("a7"), nullptr);
}

TEST(Paper, DimensionsInEveryForm)
{
	struct {
		const char *text;
		double w, h;
	} const cases[] = {
		{"297mm,210mm", 297 * MM, 210 * MM},
		{"8.5in x 11in", 8.5 * IN, 11 * IN},
		{"8.5inx11in", 8.5 * IN, 11 * IN},
		{" 21cm , 29.7cm ", 210 * MM, 297 * MM},
		{"21truecm,29.7truecm", 210 * MM, 297 * MM},
		{"614.295pt,794.96999pt", 614.295, 794.96999},
		{"612bp,792bp", 8.5 * IN, 11 * IN},
		{"1pc,2pc", 12, 24},
		{"1157dd,1cc", 1238, 12 * 1238.0 / 1157},
		{"65536sp,131072sp", 1, 2},
		{".5in,+1in", 0.5 * IN, IN},
	};
	for (const auto &c : cases) {
		double w = 0, h = 0;
		ASSERT_EQ(ReadPaperSize(c.text, &w, &h), 0) << c.text;
		EXPECT_NEAR(w, c.w, 1e-9) << c.text;
		EXPECT_NEAR(h, c.h, 1e-9) << c.text;
	}
}

TEST(Paper, RefusesWhatIsNoSize)
{
	const char *const cases[] = {"", "a7", "a4 ", "297mm", "297mm,", ",210mm", "297,210",
		"297mm;210mm", "297mm,210mm,1mm", "297 mm,210mm junk", "0mm,210mm", "-1in,2in", "1in,0pt",
		"1e3mm,2mm", "0x10in,1in", "infmm,1mm", "1.2.3in,1in", "10px,10px", "1in,1i"};
	for (const char *text : cases) {
		double w = -7, h = -7;
		EXPECT_EQ(ReadPaperSize(text, &w, &h), -1) << '"' << text << '"';
		EXPECT_EQ(w, -7) << text; // left as it was
		EXPECT_EQ(h, -7) << text;
	}
	// A length too large for a double is none, not infinity.
	std::string huge(400, '9');
	double w = 0, h = 0;
	EXPECT_EQ(ReadPaperSize((huge + "in,1in").c_str(), &w, &h), -1);
}

TEST(Paper, ReadPaperLengthStopsAfterTheUnit)
{
	const char *end = nullptr;
	double pt = 0;
	const char *text = "  10 truemm rest";
	ASSERT_EQ(ReadPaperLength(text, &end, &pt), 0);
	EXPECT_NEAR(pt, 10 * MM, 1e-9);
	EXPECT_STREQ(end, " rest");
	ASSERT_EQ(ReadPaperLength("-2pt", &end, &pt), 0);
	EXPECT_EQ(pt, -2);
	EXPECT_EQ(ReadPaperLength("mm", &end, &pt), -1);
}

} // namespace
