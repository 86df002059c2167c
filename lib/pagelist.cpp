// Page lists: parsing page-list words into a selection, and matching a page against it.
#include "dvisupport/pagelist.h"

#include "dvisupport/gripes0.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void FreeMatcher(PageMatcher *pm);

PageSelection *NewPageSelection()
{
	auto *sel = static_cast<PageSelection *>(std::calloc(1, sizeof(PageSelection)));
	return sel;
}

static void AddPageList(PageSelection *sel, const PageField *fields, int count, bool absolute)
{
	auto *pl = static_cast<PageList *>(std::malloc(sizeof(PageList)));
	if (pl == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(PageList)), "page list");
	std::memset(pl, 0, sizeof *pl);
	pl->pl_count = static_cast<int16_t>(count);
	pl->pl_absolute = absolute;
	std::memcpy(pl->pl_fields, fields, sizeof(PageField) * static_cast<size_t>(count));
	pl->pl_next = sel->ps_lists;
	sel->ps_lists = pl;
	sel->ps_count++;
	FreeMatcher(sel->ps_matcher); // built again from all the lists when next asked
	sel->ps_matcher = nullptr;
}

static bool IsListDelimiter(int c)
{
	return c == '\0' || c == '.' || c == ' ' || c == '\t' || c == ',';
}

int IsEvenOdd(const char *text)
{
	if (std::strncmp(text, "even", 4) == 0)
		return IsListDelimiter(text[4]);
	if (std::strncmp(text, "odd", 3) == 0)
		return IsListDelimiter(text[3]);
	return 0;
}

// One character at a time; a field ends at its delimiter (end, '.', blank, tab, comma), a list
// at any delimiter but '.'.
namespace {

// Why a word is not page-list text, with the place in it; null while it is.
struct ListError {
	const char *le_why = nullptr; // a format with one %.*s for the token at le_at
	const char *le_at = nullptr;
	int le_len = 0; // of the token: 0 means up to the next delimiter

	int Fail(const char *why, const char *at, int len = 0)
	{
		le_why = why;
		le_at = at;
		le_len = len;
		return -1;
	}
};

} // namespace

static int ParsePageList(PageSelection *sel, const char *word, ListError *err)
{
	PageField fields[10];
	int field = 0; // index of the field being read
	bool absolute = false;
	// State of the current field.
	bool inNumber = false, sawRange = false, haveLow = false, haveHigh = false, negative = false;
	int keyword = -1;   // PF_EVEN or PF_ODD once the keyword is read
	uint32_t value = 0; // wraps like the 32-bit arithmetic it stands for, without a check
	int32_t low = 0, high = 0;
	const char *s = word;

	for (;;) {
		int c = static_cast<unsigned char>(*s);
		int delim;
		if (field == 0 && !inNumber && !sawRange &&
			(c == '\0' || c == ' ' || c == '\t' || c == ',')) {
			if (c == '\0')
				return 0; // also drops a list of '=' alone
			s++;
			continue;
		}
		if ((c == 'e' || c == 'o') && IsEvenOdd(s)) {
			if (inNumber || sawRange)
				return err->Fail(
					"`%.*s` cannot follow a number or range mark", s, c == 'e' ? 4 : 3);
			keyword = c == 'e' ? PF_EVEN : PF_ODD;
			s += c == 'e' ? 4 : 3;
			delim = static_cast<unsigned char>(*s);
		} else if (c == '_') {
			if (absolute)
				return err->Fail("a position (after `=`) cannot be negative", s);
			if (inNumber)
				return err->Fail("`_` may only begin a number", s, 1);
			inNumber = true;
			negative = true;
			value = 0;
			s++;
			continue;
		} else if (c == '=') {
			if (inNumber || sawRange || field != 0)
				return err->Fail("`=` may only begin a list", s, 1);
			absolute = true;
			s++;
			continue;
		} else if (c >= '0' && c <= '9') {
			uint32_t d = static_cast<uint32_t>(c - '0');
			if (!inNumber) {
				inNumber = true;
				negative = false;
				value = d;
			} else {
				value = negative ? value * 10 - d : value * 10 + d;
			}
			s++;
			continue;
		} else if (c == '-' || c == ':') {
			if (sawRange)
				return err->Fail("a field has one range mark at most", s, 1);
			if (inNumber) {
				low = static_cast<int32_t>(value);
				haveLow = true;
			}
			sawRange = true;
			inNumber = false;
			s++;
			continue;
		} else if (c == '*') {
			delim = static_cast<unsigned char>(s[1]);
			if (inNumber || sawRange || !IsListDelimiter(delim))
				return err->Fail("`*` stands alone in its field", s, 1);
			s++;
		} else if (IsListDelimiter(c)) {
			if (inNumber) {
				high = static_cast<int32_t>(value);
				haveHigh = true;
				if (!sawRange) {
					low = high;
					haveLow = true;
				}
			}
			delim = c;
		} else {
			return err->Fail("`%.*s` is not a number", s);
		}

		// End of the field; s is at its delimiter.
		PageField &f = fields[field];
		f.pf_low = low;
		f.pf_high = high;
		if (keyword >= 0)
			f.pf_kind = static_cast<int16_t>(keyword);
		else if (haveLow)
			f.pf_kind = haveHigh ? PF_RANGE : PF_FROM;
		else
			f.pf_kind = haveHigh ? PF_UPTO : PF_ANY;
		if (delim == '.') {
			if (absolute)
				return err->Fail("a position list (after `=`) has one field only", s, 1);
			if (++field == 10)
				return err->Fail("a list has ten fields at most", s, 1);
		} else {
			AddPageList(sel, fields, field + 1, absolute);
			field = 0;
			absolute = false;
		}
		if (delim == '\0')
			return 0;
		s++;
		inNumber = sawRange = haveLow = haveHigh = negative = false;
		keyword = -1;
		value = 0;
		low = high = 0;
	}
}

int ReadPageList(PageSelection *sel, const char *word)
{
	ListError err;
	return ParsePageList(sel, word, &err);
}

int ReadPageListWhy(PageSelection *sel, const char *word, char *why, size_t n)
{
	ListError err;
	int r = ParsePageList(sel, word, &err);
	if (r != 0 && n > 0) {
		int len = err.le_len;
		if (len == 0) // up to the next delimiter
			while (!IsListDelimiter(static_cast<unsigned char>(err.le_at[len])))
				len++;
		std::snprintf(why, n, err.le_why, len, err.le_at);
	}
	return r;
}

int PageSelectionEmpty(const PageSelection *sel)
{
	return sel->ps_lists == nullptr;
}

// Positions are 64-bit and compared with the 32-bit bounds as they are: a position beyond
// 2^31 - 1 is matched only by open ranges, even, odd and any-fields.
static bool FieldMatches(const PageField &f, int64_t v)
{
	switch (f.pf_kind) {
	case PF_RANGE:
		return f.pf_low <= v && v <= f.pf_high;
	case PF_FROM:
		return v >= f.pf_low;
	case PF_UPTO:
		return v <= f.pf_high;
	case PF_ANY:
		return true;
	case PF_EVEN:
		return (v & 1) == 0;
	case PF_ODD:
		return (v & 1) != 0;
	}
	return false;
}

// The plain walk: every list in turn, as many fields as it has.
static bool ChainMatches(const PageList *pl, const int32_t *counts, int64_t position)
{
	for (int i = 0; i < pl->pl_count; i++)
		if (!FieldMatches(pl->pl_fields[i], pl->pl_absolute ? position : counts[i]))
			return false;
	return true;
}

// ---------------------------------------------------------------------------------------------
// The matcher. Walking thousands of lists for every page costs lists x pages, so PageWanted
// first sorts the lists into an index that answers in about log(lists):
//   - a list whose only fields that test anything are one field (=n, 3-7, *.5, even) joins
//     that field's union: merged, sorted intervals plus the flags any, even and odd;
//   - a list that tests several fields is filed under its narrowest interval field, in an
//     interval tree that yields the lists whose interval holds the page's value, each then
//     checked whole; lists that test only parities are kept as bit masks;
//   - lists that can match nothing (5-3) are dropped.
// Matching stays a yes-or-no answer, so the order of the lists does not matter.

namespace {

struct Interval {
	int64_t lo, hi;
};

// A growing array in malloc'd memory: the library does without the C++ runtime's allocator, so
// that its programs need no more than the C library at run time.
template <typename T>
struct Array {
	T *a_items = nullptr;
	size_t a_count = 0, a_room = 0;

	void Push(const T &v)
	{
		if (a_count == a_room) {
			size_t room = a_room ? a_room * 2 : 16;
			auto *p = static_cast<T *>(std::realloc(a_items, room * sizeof(T)));
			if (p == nullptr)
				DiagOutOfMemory(
					static_cast<int>(room * sizeof(T) > INT32_MAX ? INT32_MAX : room * sizeof(T)),
					"page list index");
			a_items = p;
			a_room = room;
		}
		a_items[a_count++] = v;
	}
	T *begin() const { return a_items; }
	T *end() const { return a_items + a_count; }
	void Free() { std::free(a_items); }
};

// What one field's single-field lists accept together.
struct FieldUnion {
	bool fu_any, fu_even, fu_odd;
	Array<Interval> fu_spans; // after Finish: sorted by lo, disjoint, not touching

	void Add(const PageField &f)
	{
		switch (f.pf_kind) {
		case PF_RANGE:
			fu_spans.Push({f.pf_low, f.pf_high});
			break;
		case PF_FROM:
			fu_spans.Push({f.pf_low, INT64_MAX});
			break;
		case PF_UPTO:
			fu_spans.Push({INT64_MIN, f.pf_high});
			break;
		case PF_ANY:
			fu_any = true;
			break;
		case PF_EVEN:
			fu_even = true;
			break;
		case PF_ODD:
			fu_odd = true;
			break;
		}
	}

	void Finish()
	{
		std::sort(fu_spans.begin(), fu_spans.end(),
			[](const Interval &a, const Interval &b) { return a.lo < b.lo; });
		size_t n = 0;
		Interval *iv = fu_spans.a_items;
		for (size_t i = 0; i < fu_spans.a_count; i++) {
			if (n > 0 && (iv[n - 1].hi == INT64_MAX || iv[i].lo <= iv[n - 1].hi + 1)) {
				if (iv[i].hi > iv[n - 1].hi)
					iv[n - 1].hi = iv[i].hi;
			} else {
				iv[n++] = iv[i];
			}
		}
		fu_spans.a_count = n;
		if (fu_even && fu_odd)
			fu_any = true;
	}

	bool Matches(int64_t v) const
	{
		if (fu_any || (fu_even && (v & 1) == 0) || (fu_odd && (v & 1) != 0))
			return true;
		// The last span that starts at or before v.
		const Interval *it = std::upper_bound(fu_spans.begin(), fu_spans.end(), v,
			[](int64_t x, const Interval &iv) { return x < iv.lo; });
		return it != fu_spans.begin() && v <= (it - 1)->hi;
	}
};

struct Filed {
	Interval f_span; // of the key field
	const PageList *f_list;
	int64_t f_maxhi; // the largest hi in the range this entry is the middle of
};

// Lists filed under the interval of one field, as an implicit balanced tree over the entries
// sorted by lo: the node of the range [l, r) is its middle, and f_maxhi of a node is the
// largest hi in its range, so a search leaves out every range that ends before the value.
struct IntervalTree {
	Array<Filed> it_entries;

	void Finish()
	{
		std::sort(it_entries.begin(), it_entries.end(),
			[](const Filed &a, const Filed &b) { return a.f_span.lo < b.f_span.lo; });
		MaxHi(0, it_entries.a_count);
	}

	int64_t MaxHi(size_t l, size_t r)
	{
		if (l >= r)
			return INT64_MIN;
		size_t m = l + (r - l) / 2;
		Filed &e = it_entries.a_items[m];
		e.f_maxhi = std::max({e.f_span.hi, MaxHi(l, m), MaxHi(m + 1, r)});
		return e.f_maxhi;
	}

	// Whether a list whose interval holds v matches the page wholly. The depth is log2 of the
	// number of lists, so the recursion stays shallow.
	bool Any(size_t l, size_t r, int64_t v, const int32_t *counts, int64_t position) const
	{
		while (l < r) {
			size_t m = l + (r - l) / 2;
			const Filed &e = it_entries.a_items[m];
			if (e.f_maxhi < v)
				return false;
			if (Any(l, m, v, counts, position))
				return true;
			if (e.f_span.lo > v)
				return false; // everything to the right starts later still
			if (v <= e.f_span.hi && ChainMatches(e.f_list, counts, position))
				return true;
			l = m + 1;
		}
		return false;
	}
};

} // namespace

// Plain data, zeroed by calloc: every Array starts empty.
struct PageMatcher {
	bool pm_all;               // some list matches every page
	FieldUnion pm_position;    // absolute lists
	FieldUnion pm_single[10];  // count lists that test one field, by that field
	IntervalTree pm_multi[10]; // count lists that test several, by their narrowest interval
	Array<uint32_t> pm_parity; // lists that test only parities: fields tested << 16 | odd ones
};

static void FreeMatcher(PageMatcher *pm)
{
	if (pm == nullptr)
		return;
	pm->pm_position.fu_spans.Free();
	for (int i = 0; i < 10; i++) {
		pm->pm_single[i].fu_spans.Free();
		pm->pm_multi[i].it_entries.Free();
	}
	pm->pm_parity.Free();
	std::free(pm);
}

static Interval SpanOf(const PageField &f)
{
	switch (f.pf_kind) {
	case PF_RANGE:
		return {f.pf_low, f.pf_high};
	case PF_FROM:
		return {f.pf_low, INT64_MAX};
	default:
		return {INT64_MIN, f.pf_high};
	}
}

// hi - lo in unsigned arithmetic: an open range spans more than int64_t holds.
static uint64_t Width(const Interval &iv)
{
	return static_cast<uint64_t>(iv.hi) - static_cast<uint64_t>(iv.lo);
}

static void FileList(PageMatcher *pm, const PageList *pl)
{
	for (int i = 0; i < pl->pl_count; i++) // a field that matches nothing
		if (pl->pl_fields[i].pf_kind == PF_RANGE &&
			pl->pl_fields[i].pf_low > pl->pl_fields[i].pf_high)
			return;
	if (pl->pl_absolute) {
		pm->pm_position.Add(pl->pl_fields[0]);
		return;
	}
	int tested = 0, last = -1, key = -1;
	uint32_t mask = 0, odd = 0;
	for (int i = 0; i < pl->pl_count; i++) {
		const PageField &f = pl->pl_fields[i];
		if (f.pf_kind == PF_ANY)
			continue;
		tested++;
		last = i;
		if (f.pf_kind == PF_EVEN || f.pf_kind == PF_ODD) {
			mask |= 1u << i;
			if (f.pf_kind == PF_ODD)
				odd |= 1u << i;
		} else if (key < 0 || Width(SpanOf(f)) < Width(SpanOf(pl->pl_fields[key]))) {
			key = i;
		}
	}
	if (tested == 0)
		pm->pm_all = true;
	else if (tested == 1)
		pm->pm_single[last].Add(pl->pl_fields[last]);
	else if (key < 0)
		pm->pm_parity.Push(mask << 16 | odd);
	else
		pm->pm_multi[key].it_entries.Push({SpanOf(pl->pl_fields[key]), pl, 0});
}

static PageMatcher *BuildMatcher(const PageSelection *sel)
{
	auto *pm = static_cast<PageMatcher *>(std::calloc(1, sizeof(PageMatcher)));
	if (pm == nullptr)
		DiagOutOfMemory(static_cast<int>(sizeof(PageMatcher)), "page list index");
	for (const PageList *pl = sel->ps_lists; pl != nullptr; pl = pl->pl_next)
		FileList(pm, pl);
	pm->pm_position.Finish();
	for (int i = 0; i < 10; i++) {
		pm->pm_single[i].Finish();
		pm->pm_multi[i].Finish();
	}
	std::sort(pm->pm_parity.begin(), pm->pm_parity.end());
	pm->pm_parity.a_count = static_cast<size_t>(
		std::unique(pm->pm_parity.begin(), pm->pm_parity.end()) - pm->pm_parity.begin());
	return pm;
}

// Below this many lists the plain walk is as quick as any index.
constexpr int64_t FewLists = 8;

int PageWanted(const PageSelection *sel, const int32_t *counts, int64_t position)
{
	if (sel->ps_count <= FewLists) {
		for (const PageList *pl = sel->ps_lists; pl != nullptr; pl = pl->pl_next)
			if (ChainMatches(pl, counts, position))
				return 1;
		return 0;
	}
	const PageMatcher *pm = sel->ps_matcher;
	if (pm == nullptr) {
		// Built on first use, once every list is read. The selection came from
		// NewPageSelection, so it is not really a constant object.
		pm = BuildMatcher(sel);
		const_cast<PageSelection *>(sel)->ps_matcher = const_cast<PageMatcher *>(pm);
	}
	if (pm->pm_all || pm->pm_position.Matches(position))
		return 1;
	for (int i = 0; i < 10; i++)
		if (pm->pm_single[i].Matches(counts[i]))
			return 1;
	if (pm->pm_parity.a_count > 0) {
		uint32_t bits = 0;
		for (int i = 0; i < 10; i++)
			bits |= (static_cast<uint32_t>(counts[i]) & 1u) << i;
		for (uint32_t p : pm->pm_parity)
			if ((bits & p >> 16) == (p & 0xFFFFu))
				return 1;
	}
	for (int i = 0; i < 10; i++) {
		const IntervalTree &t = pm->pm_multi[i];
		if (t.it_entries.a_count > 0 && t.Any(0, t.it_entries.a_count, counts[i], counts, position))
			return 1;
	}
	return 0;
}

void FreePageSelection(PageSelection *sel)
{
	if (sel == nullptr)
		return;
	for (PageList *pl = sel->ps_lists; pl != nullptr;) {
		PageList *next = pl->pl_next;
		std::free(pl);
		pl = next;
	}
	FreeMatcher(sel->ps_matcher);
	std::free(sel);
}
