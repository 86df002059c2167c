// SearchTable: one sorted array of fixed-size entries, binary search, doubling growth.
#include "dvisupport/search.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Keeps records in one block sorted by 32-bit key, so a lookup halves the range and an insert
// shifts the tail. LookupKey both finds and creates, calling Grow only when no slot is free. An
// insert can move entries or the whole block, so earlier record pointers go stale. A replacement
// allocator must return memory that free() accepts.
void *(*SearchTableAlloc)(size_t nbytes) = malloc;

namespace {

constexpr int32_t RecordOffset = 16; // the same for every table
constexpr int32_t FirstEntries = 10;

inline char *EntryAt(SearchTable *t, int32_t i)
{
	return t->st_entries + static_cast<size_t>(i) * static_cast<size_t>(t->st_entsize);
}

inline int32_t KeyAt(SearchTable *t, int32_t i)
{
	int32_t k;
	memcpy(&k, EntryAt(t, i), sizeof k);
	return k;
}

// Double the array. Fails (table unchanged) when memory runs out or the size would overflow.
bool Grow(SearchTable *t)
{
	int32_t n = t->st_count;
	if (n > INT32_MAX / 2)
		return false;
	size_t want = static_cast<size_t>(n) * 2;
	if (want > SIZE_MAX / static_cast<size_t>(t->st_entsize))
		return false;
	char *p = static_cast<char *>(SearchTableAlloc(want * static_cast<size_t>(t->st_entsize)));
	if (p == nullptr)
		return false;
	memcpy(p, t->st_entries, static_cast<size_t>(n) * static_cast<size_t>(t->st_entsize));
	free(t->st_entries);
	t->st_entries = p;
	// Called with st_free at 0, so the old capacity was n: 10 full entries become 20 slots, 10 of
	// them free.
	t->st_free = n;
	return true;
}

} // namespace

SearchTable *NewSearchTable(int recordsize)
{
	// Leaves room for the 31 added below, so the rounding cannot overflow int.
	if (recordsize < 0 || recordsize > INT32_MAX - 2 * RecordOffset)
		return nullptr;
	SearchTable *t = static_cast<SearchTable *>(SearchTableAlloc(sizeof *t));
	if (t == nullptr)
		return nullptr;
	// Rounded up to a multiple of 16: recordsize 20 gives 51 & ~15 = 48.
	t->st_entsize = (recordsize + RecordOffset + 15) & ~15;
	t->st_free = FirstEntries;
	t->st_count = 0;
	t->st_entries = static_cast<char *>(
		SearchTableAlloc(static_cast<size_t>(FirstEntries) * static_cast<size_t>(t->st_entsize)));
	if (t->st_entries == nullptr) {
		free(t);
		return nullptr;
	}
	return t;
}

void *LookupKey(SearchTable *table, int32_t key, int16_t *flags)
{
	*flags &= LK_CREATE | LK_EXCLUSIVE;

	int32_t low = 0, high = table->st_count - 1;
	while (low <= high) {
		int32_t mid = low + (high - low) / 2; // no overflow on a huge table
		int32_t k = KeyAt(table, mid);
		if (key > k)
			low = mid + 1;
		else if (key < k)
			high = mid - 1;
		else if (*flags & LK_EXCLUSIVE) {
			*flags |= LK_EXISTS;
			return nullptr;
		} else {
			*flags |= LK_FOUND;
			return EntryAt(table, mid) + RecordOffset;
		}
	}

	if (!(*flags & LK_CREATE))
		return nullptr;
	if (table->st_free == 0 && !Grow(table)) {
		*flags |= LK_NOMEM;
		return nullptr;
	}
	size_t es = static_cast<size_t>(table->st_entsize);
	// low is now the first entry with a greater key, or st_count: among 10, 20, 30, key 25 gives
	// 2. Taken after Grow, which may replace the block.
	char *e = EntryAt(table, low);
	memmove(e + es, e, static_cast<size_t>(table->st_count - low) * es);
	table->st_count++;
	table->st_free--;
	*flags |= LK_NEW;
	memset(e, 0, es);
	memcpy(e, &key, sizeof key);
	return e + RecordOffset;
}

// Visits keys in ascending order; an insert made by fn could shift entries and repeat one.
void ForEachEntry(SearchTable *table, void (*fn)(void *record, int32_t key))
{
	for (int32_t i = 0; i < table->st_count; i++)
		fn(EntryAt(table, i) + RecordOffset, KeyAt(table, i));
}

void FreeSearchTable(SearchTable *table)
{
	if (table == nullptr)
		return;
	free(table->st_entries);
	free(table);
}
