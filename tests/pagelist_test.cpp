// The page-list parser and matcher: which words are lists, what each list holds, and which
// pages a selection wants.
#include "dvisupport/pagelist.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Number(int32_t v)
{
	return std::to_string(v);
}

// The lists on PageLists in the order given: fields joined by '.', lists by ' ', '=' for an
// absolute list; "lo:hi", "lo:", ":hi", "*", "even", "odd" for the field kinds.
std::string RenderLists(const PageSelection *sel)
{
	std::vector<const PageList *> lists;
	for (const PageList *pl = sel->ps_lists; pl != nullptr; pl = pl->pl_next)
		lists.insert(lists.begin(), pl);
	std::string out;
	for (const PageList *pl : lists) {
		if (!out.empty())
			out += ' ';
		if (pl->pl_absolute)
			out += '=';
		for (int i = 0; i < pl->pl_count; i++) {
			const PageField &f = pl->pl_fields[i];
			if (i > 0)
				out += '.';
			switch (f.pf_kind) {
			case PF_RANGE:
				out.append(Number(f.pf_low)).append(":").append(Number(f.pf_high));
				break;
			case PF_FROM:
				out.append(Number(f.pf_low)).append(":");
				break;
			case PF_UPTO:
				out.append(":").append(Number(f.pf_high));
				break;
			case PF_ANY:
				out += "*";
				break;
			case PF_EVEN:
				out += "even";
				break;
			case PF_ODD:
				out += "odd";
				break;
			default:
				out += "?";
			}
		}
	}
	return out;
}

std::string Parse(const char *word)
{
	PageSelection *sel = NewPageSelection();
	int rc = ReadPageList(sel, word);
	std::string s = RenderLists(sel);
	FreePageSelection(sel);
	if (rc != 0)
		s += s.empty() ? "ERR" : " ERR";
	return s;
}

TEST(PageList, AcceptedAndRejectedWords)
{
	struct Case {
		const char *word;
		const char *lists; // "ERR" ends the lists read before a syntax error
	} cases[] = {
		{"1-3", "1:3"},
		{"5:", "5:"},
		{":5", ":5"},
		{"-5", ":5"},
		{"1:3", "1:3"},
		{"_3-_1", "-3:-1"},
		{"_3:", "-3:"},
		{"5-3", "5:3"}, // wrong way round: accepted, never matches
		{"1.2", "1:1.2:2"},
		{"*.2", "*.2:2"},
		{".2", "*.2:2"},
		{"1.", "1:1.*"},
		{".", "*.*"},
		{"-", "*"},
		{"*", "*"},
		{"=3", "=3:3"},
		{"=2-4", "=2:4"},
		{"=even", "=even"},
		{"=3.1", "ERR"},
		{"=_2", "ERR"},
		{"3=", "ERR"},
		{"1.=2", "ERR"},
		{"1,3,5", "1:1 3:3 5:5"},
		{"1 3\t5", "1:1 3:3 5:5"},
		{",,1,,", "1:1"},
		{"even", "even"},
		{"odd", "odd"},
		{"3.odd", "3:3.odd"},
		{"even.3", "even.3:3"},
		{"odd,5", "odd 5:5"},
		{"*.even.*", "*.even.*"},
		{"1.2.3.4.5.6.7.8.9.10", "1:1.2:2.3:3.4:4.5:5.6:6.7:7.8:8.9:9.10:10"},
		{"1.2.3.4.5.6.7.8.9.10.11", "ERR"},
		{"1.2.3.4.5.6.7.8.9.10.", "ERR"},
		{"1--3", "ERR"},
		{"1-2-3", "ERR"},
		{"3*", "ERR"},
		{"*3", "ERR"},
		{"-*", "ERR"},
		{"5even", "ERR"},
		{"3.e5", "ERR"},
		{"evening", "ERR"},
		{"_even", "ERR"},
		{"1__2", "ERR"},
		{"2up.dvi", "ERR"},
		{"1,3*", "1:1 ERR"}, // lists before the error stay
		{"=", ""},
		{",,,", ""},
		{"", ""},
		// 32-bit arithmetic that wraps, without an overflow check.
		{"4294967297", "1:1"},
		{"2147483648", "-2147483648:-2147483648"},
		{"_2147483648", "-2147483648:-2147483648"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Parse(c.word), c.lists) << "word: \"" << c.word << "\"";
}

TEST(PageList, IsEvenOddNeedsADelimiterAfterTheKeyword)
{
	for (const char *yes : {"even", "odd", "even.3", "odd,5", "odd 1", "even\t"})
		EXPECT_EQ(IsEvenOdd(yes), 1) << yes;
	for (const char *no : {"evening", "oddpages.dvi", "eve", "od", "Even", "odd-1"})
		EXPECT_EQ(IsEvenOdd(no), 0) << no;
}

TEST(PageList, WantedPagesByCountsAndPosition)
{
	struct Case {
		const char *lists;
		std::array<int32_t, 10> counts;
		int64_t position;
		bool wanted;
	} cases[] = {
		{"1-3", {2}, 1, true},
		{"1-3", {4}, 1, false},
		{"5:", {5}, 1, true},
		{":5", {6}, 1, false},
		{"_3-_1", {-2}, 1, true},
		{"_3-_1", {0}, 1, false},
		{"5-3", {4}, 1, false},
		{"1.2", {1, 2, 99, 7}, 1, true}, // counts beyond the fields are not looked at
		{"1.2", {1, 3}, 1, false},
		{".2", {-40, 2}, 1, true},
		{"even", {-4}, 1, true},
		{"odd", {-3}, 1, true},
		{"odd", {0}, 1, false},
		{"3.odd", {3, 7}, 1, true},
		{"3.odd", {3, 8}, 1, false},
		{"=3", {1}, 3, true},
		{"=3", {3}, 2, false},
		{"=even", {1}, 4, true},
		{"=2-4", {9}, 5, false},
		{"1,3,5", {5}, 1, true},
		{"1,3,5", {4}, 1, false},
		{"1 =7", {2}, 7, true},
		{"2147483647", {2147483647}, 1, true},
		{"-", {-2147483647 - 1}, 1, true},
	};
	for (const Case &c : cases) {
		PageSelection *sel = NewPageSelection();
		ASSERT_EQ(ReadPageList(sel, c.lists), 0) << c.lists;
		EXPECT_EQ(PageWanted(sel, c.counts.data(), c.position), c.wanted ? 1 : 0)
			<< c.lists << " at position " << c.position;
		FreePageSelection(sel);
	}
	PageSelection *none = NewPageSelection();
	std::array<int32_t, 10> zero{};
	EXPECT_EQ(PageSelectionEmpty(none), 1);
	EXPECT_EQ(PageWanted(none, zero.data(), 1), 0); // no lists: nothing wanted
	ASSERT_EQ(ReadPageList(none, "="), 0);
	EXPECT_EQ(PageSelectionEmpty(none), 1); // '=' alone adds no list
	FreePageSelection(none);
}

// The plain chain walk, from the rules of the lists: a page is wanted when, for some list, every
// field given accepts its value (the position for '=' lists, else \count i for field i).
bool ChainWanted(const PageSelection *sel, const int32_t *counts, int64_t position)
{
	for (const PageList *pl = sel->ps_lists; pl != nullptr; pl = pl->pl_next) {
		bool all = true;
		for (int i = 0; i < pl->pl_count && all; i++) {
			const PageField &f = pl->pl_fields[i];
			int64_t v = pl->pl_absolute ? position : counts[i];
			switch (f.pf_kind) {
			case PF_RANGE:
				all = f.pf_low <= v && v <= f.pf_high;
				break;
			case PF_FROM:
				all = v >= f.pf_low;
				break;
			case PF_UPTO:
				all = v <= f.pf_high;
				break;
			case PF_ANY:
				break;
			case PF_EVEN:
				all = v % 2 == 0;
				break;
			case PF_ODD:
				all = v % 2 != 0;
				break;
			default:
				ADD_FAILURE() << "kind " << f.pf_kind;
			}
		}
		if (all)
			return true;
	}
	return false;
}

// Random words of page-list text: absolute and \count lists, several fields, even and odd,
// open and closed ranges (some the wrong way round), overlapping, and the 32-bit extremes.
struct ListMaker {
	std::mt19937 rng{12345};

	int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

	std::string Number(bool absolute)
	{
		int r = Pick(40);
		if (r == 0)
			return "2147483647";
		if (r == 1 && !absolute)
			return "_2147483648";
		int v = absolute ? Pick(30) : Pick(22) - 8;
		return v < 0 ? std::string("_").append(std::to_string(-v)) : std::to_string(v);
	}

	std::string Field(bool absolute)
	{
		switch (Pick(absolute ? 9 : 11)) {
		case 0:
			return Number(absolute);
		case 1:
			return Number(absolute).append("-").append(Number(absolute));
		case 2:
			return Number(absolute).append(":");
		case 3:
			return std::string(":").append(Number(absolute));
		case 4:
			return "even";
		case 5:
			return "odd";
		case 6:
			return Number(absolute);
		case 7:
			return Number(absolute).append(":").append(Number(absolute));
		case 8:
			return "*";
		case 9:
			return "";
		default:
			return "-";
		}
	}

	std::string List()
	{
		if (Pick(3) == 0)
			return std::string("=").append(Field(true));
		std::string s = Field(false);
		for (int n = Pick(5); n > 0; n--)
			s.append(".").append(Field(false));
		return s.empty() ? "*" : s;
	}
};

TEST(PageList, MatcherAgreesWithTheChainWalkOnRandomLists)
{
	ListMaker mk;
	std::mt19937 rng(777);
	auto value = [&]() -> int32_t {
		switch (rng() % 12) {
		case 0:
			return INT32_MAX;
		case 1:
			return INT32_MIN;
		case 2:
			return 0;
		default:
			return static_cast<int32_t>(rng() % 26) - 10;
		}
	};
	int64_t wanted = 0, tried = 0;
	for (int round = 0; round < 300; round++) {
		PageSelection *sel = NewPageSelection();
		int lists = std::vector<int>{1, 3, 9, 20, 60, 400}[static_cast<size_t>(round % 6)];
		std::string words;
		for (int i = 0; i < lists; i++) {
			std::string w = mk.List();
			ASSERT_EQ(ReadPageList(sel, w.c_str()), 0) << w;
			words.append(w).append(" ");
		}
		for (int page = 0; page < 300; page++) {
			int32_t counts[10] = {};
			for (int i = 0; i < 10; i++)
				counts[i] = i < 4 || rng() % 4 == 0 ? value() : 0;
			int64_t position = rng() % 8 == 0 ? (int64_t{1} << 31) + static_cast<int64_t>(rng() % 3)
											  : 1 + static_cast<int64_t>(rng() % 32);
			bool want = ChainWanted(sel, counts, position);
			ASSERT_EQ(PageWanted(sel, counts, position) != 0, want)
				<< "lists: " << words << "\ncounts " << counts[0] << "." << counts[1] << "."
				<< counts[2] << "." << counts[3] << " at position " << position;
			wanted += want;
			tried++;
		}
		FreePageSelection(sel);
	}
	// Both answers must be common, or the comparison says little.
	EXPECT_GT(wanted, tried / 10);
	EXPECT_LT(wanted, tried * 9 / 10);
}

// Lists read after pages were matched are seen by the next match.
TEST(PageList, ListsAddedAfterAMatchCount)
{
	PageSelection *sel = NewPageSelection();
	std::string odd;
	for (int n = 1; n < 20000; n += 2)
		odd.append("=").append(std::to_string(n)).append(",");
	ASSERT_EQ(ReadPageList(sel, odd.c_str()), 0);
	int32_t counts[10] = {};
	for (int64_t pos = 1; pos <= 20001; pos++)
		ASSERT_EQ(PageWanted(sel, counts, pos), pos % 2 == 1 && pos < 20000 ? 1 : 0) << pos;
	ASSERT_EQ(ReadPageList(sel, "=20000"), 0);
	EXPECT_EQ(PageWanted(sel, counts, 20000), 1);
	FreePageSelection(sel);
}

} // namespace
