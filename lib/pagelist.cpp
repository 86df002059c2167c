// Page lists: parsing page-list words into a selection, and matching a page against it.
#include "dvisupport/pagelist.h"

#include "dvisupport/gripes0.h"

#include <cstdlib>
#include <cstring>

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
int ReadPageList(PageSelection *sel, const char *word)
{
	PageField fields[10];
	int field = 0;            // index of the field being read
	bool absolute = false;
	// State of the current field.
	bool inNumber = false, sawRange = false, haveLow = false, haveHigh = false, negative = false;
	int keyword = -1;         // PF_EVEN or PF_ODD once the keyword is read
	uint32_t value = 0;       // wraps like the 32-bit arithmetic it stands for, without a check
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
				return -1;
			keyword = c == 'e' ? PF_EVEN : PF_ODD;
			s += c == 'e' ? 4 : 3;
			delim = static_cast<unsigned char>(*s);
		} else if (c == '_') {
			if (inNumber || absolute)
				return -1;
			inNumber = true;
			negative = true;
			value = 0;
			s++;
			continue;
		} else if (c == '=') {
			if (inNumber || sawRange || field != 0)
				return -1;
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
				return -1;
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
				return -1;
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
			return -1;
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
			if (absolute || ++field == 10)
				return -1;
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

int PageSelectionEmpty(const PageSelection *sel)
{
	return sel->ps_lists == nullptr;
}

// Positions are 64-bit and compared with the 32-bit bounds as they are: a position beyond
// 2^31 - 1 is matched only by open ranges, even, odd and any-fields.
static bool FieldMatches(const PageField &f, int64_t v)
{
	switch (f.pf_kind) {
	case PF_RANGE: return f.pf_low <= v && v <= f.pf_high;
	case PF_FROM: return v >= f.pf_low;
	case PF_UPTO: return v <= f.pf_high;
	case PF_ANY: return true;
	case PF_EVEN: return (v & 1) == 0;
	case PF_ODD: return (v & 1) != 0;
	}
	return false;
}

int PageWanted(const PageSelection *sel, const int32_t *counts, int64_t position)
{
	for (const PageList *pl = sel->ps_lists; pl != nullptr; pl = pl->pl_next) {
		bool match = true;
		for (int i = 0; i < pl->pl_count && match; i++)
			match = FieldMatches(pl->pl_fields[i], pl->pl_absolute ? position : counts[i]);
		if (match)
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
	std::free(sel);
}
