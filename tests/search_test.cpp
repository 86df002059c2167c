// SearchTable: order, growth, the flags word, failure to grow, and a large random workload.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "dvisupport/search.h"

namespace {

// Frees through FreeSearchTable rather than delete. A unique_ptr skips its deleter when it holds
// null, so a table that could not be made never reaches this call.
struct TableDeleter {
	void operator()(SearchTable *t) const { FreeSearchTable(t); }
};
using TablePtr = std::unique_ptr<SearchTable, TableDeleter>;

TablePtr NewTable(int recordsize)
{
	return TablePtr(NewSearchTable(recordsize));
}

// With 4 + 20 = 24 bytes, a Rec gives table entries of 48: 24 + 16 = 40, rounded up to a multiple
// of 16.
struct Rec {
	int32_t value;
	char name[20];
};

// Shared by the visitors, which have no other place to put results, so it must be cleared before
// each walk.
std::vector<std::pair<int32_t, int32_t>> visited; // (key, record value)

void Visit(void *record, int32_t key)
{
	visited.emplace_back(key, static_cast<Rec *>(record)->value);
}

// Returns a copy, so a later walk does not change a result already taken.
std::vector<std::pair<int32_t, int32_t>> Walk(SearchTable *t)
{
	visited.clear();
	ForEachEntry(t, Visit);
	return visited;
}

// Overwrites the caller's flags before the lookup, so they may be passed uninitialised; afterwards
// they tell whether the record was new, found or refused.
Rec *Create(SearchTable *t, int32_t key, int16_t *flags)
{
	*flags = LK_CREATE;
	return static_cast<Rec *>(LookupKey(t, key, flags));
}

// Makes allocation fail from the nth call on (counting from 0), so growth can be refused.
int allocCalls, failFrom;
// Refused calls are counted too. With failFrom 1, call 0 gets memory and call 1 gets null.
void *FailingAlloc(size_t n)
{
	return allocCalls++ >= failFrom ? nullptr : malloc(n);
}

// Keeps allocation failing for one scope; the destructor puts malloc back even when a failed
// ASSERT returns from the test early.
struct AllocHook {
	AllocHook(int from)
	{
		allocCalls = 0;
		failFrom = from;
		SearchTableAlloc = FailingAlloc;
	}
	~AllocHook() { SearchTableAlloc = malloc; }
};

} // namespace

TEST(SearchTable, EntrySizeIsRecordPlus16RoundedTo16)
{
	// For example, 1 + 16 = 17 rounds up to 32, and 17 + 16 = 33 to 48.
	for (auto [rec, ent] : {std::pair{0, 16}, {1, 32}, {2, 32}, {16, 32}, {17, 48}, {24, 48}}) {
		TablePtr tp = NewTable(rec);
		SearchTable *t = tp.get();
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->st_entsize, ent) << rec;
		EXPECT_EQ(t->st_free, 10);
		EXPECT_EQ(t->st_count, 0);
	}
}

TEST(SearchTable, EmptyTableAndZeroSizedRecords)
{
	TablePtr tp = NewTable(0);
	SearchTable *t = tp.get();
	int16_t flags = LK_FOUND | LK_NEW | LK_NOMEM | LK_EXISTS; // stale out bits are cleared
	EXPECT_EQ(LookupKey(t, 1, &flags), nullptr);
	EXPECT_EQ(flags, 0);
	EXPECT_EQ(Walk(t).size(), 0u);
	for (int32_t k : {3, 1, 2})
		ASSERT_NE(Create(t, k, &flags), nullptr);
	// Static so that the lambda can use it without a capture; it outlives the test, hence the
	// clear.
	static std::vector<int32_t> keys;
	keys.clear();
	ForEachEntry(t, [](void *, int32_t key) { keys.push_back(key); });
	EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));
	flags = 0;
	EXPECT_NE(LookupKey(t, 2, &flags), nullptr);
	EXPECT_EQ(flags, LK_FOUND);
}

TEST(SearchTable, VisitsInSignedKeyOrder)
{
	TablePtr tp = NewTable(sizeof(Rec));
	SearchTable *t = tp.get();
	int16_t flags;
	// The extremes and -7 tell signed from unsigned comparison: unsigned order would put the
	// negative keys after INT32_MAX.
	for (int32_t k : {5, 1, 3, -7, INT32_MIN, INT32_MAX, 0})
		Create(t, k, &flags)->value = k / 3;
	auto got = Walk(t);
	std::vector<std::pair<int32_t, int32_t>> want;
	for (int32_t k : {INT32_MIN, -7, 0, 1, 3, 5, INT32_MAX})
		want.emplace_back(k, k / 3);
	EXPECT_EQ(got, want);
}

TEST(SearchTable, FlagsWords)
{
	TablePtr tp = NewTable(sizeof(Rec));
	SearchTable *t = tp.get();
	int16_t flags = LK_CREATE | LK_EXCLUSIVE;
	Rec *r = static_cast<Rec *>(LookupKey(t, 42, &flags));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(flags, 19); // create + exclusive + new
	EXPECT_EQ(r->value, 0);
	r->value = 99;
	strcpy(r->name, "cmr10");

	EXPECT_EQ(LookupKey(t, 42, &flags), nullptr);
	EXPECT_EQ(flags, 7); // refused: create + exclusive + exists

	flags = LK_CREATE;
	// Comparing with r is valid because nothing has been inserted since r was returned.
	EXPECT_EQ(LookupKey(t, 42, &flags), r);
	EXPECT_EQ(flags, LK_CREATE | LK_FOUND);
	EXPECT_EQ(r->value, 99) << "an existing record is returned unchanged";
	EXPECT_STREQ(r->name, "cmr10");

	flags = 0;
	EXPECT_EQ(LookupKey(t, 42, &flags), r);
	EXPECT_EQ(flags, LK_FOUND);
	flags = 0;
	EXPECT_EQ(LookupKey(t, 43, &flags), nullptr);
	EXPECT_EQ(flags, 0);
	EXPECT_EQ(t->st_count, 1);
}

TEST(SearchTable, GrowsByDoublingAndKeepsContents)
{
	TablePtr tp = NewTable(sizeof(Rec));
	SearchTable *t = tp.get();
	int16_t flags;
	// Each pair is a record count and the capacity expected then. The first array holds 10, the
	// 11th record doubles it to 20, the 21st to 40 and the 41st to 80.
	struct {
		int32_t after;
		int32_t capacity;
	} steps[] = {{10, 10}, {11, 20}, {20, 20}, {21, 40}, {41, 80}};
	int32_t n = 0;
	for (const auto &s : steps) {
		while (n < s.after) {
			Rec *r = Create(t, 1000 - n * 7, &flags); // descending: every insert shifts all
			ASSERT_EQ(flags, LK_CREATE | LK_NEW);
			// A front insert can land where an older record lay, so every byte is checked for
			// leftovers.
			for (size_t i = 0; i < sizeof(Rec); i++)
				ASSERT_EQ(reinterpret_cast<unsigned char *>(r)[i], 0) << "new record is zero";
			r->value = n;
			n++;
		}
		EXPECT_EQ(t->st_count, s.after);
		EXPECT_EQ(t->st_count + t->st_free, s.capacity) << "after " << s.after;
		for (int32_t i = 0; i < n; i++) {
			flags = 0;
			// Recomputes the key of the i-th insert, so i = 3 looks up 979 and must find 3, even
			// after entries have moved.
			Rec *r = static_cast<Rec *>(LookupKey(t, 1000 - i * 7, &flags));
			ASSERT_NE(r, nullptr);
			EXPECT_EQ(r->value, i);
		}
	}
}

TEST(SearchTable, FailedGrowthLeavesTheTableIntact)
{
	TablePtr tp = NewTable(sizeof(Rec));
	SearchTable *t = tp.get();
	int16_t flags;
	// Ten records use up the first array, so the next new key has to grow it.
	for (int32_t k = 0; k < 10; k++)
		Create(t, k * 10, &flags)->value = k;
	char *before = t->st_entries;
	{
		// The inner block ends the hook before the last Create, which needs working allocation.
		AllocHook failAll(0);
		flags = LK_CREATE | LK_EXCLUSIVE;
		EXPECT_EQ(LookupKey(t, 5, &flags), nullptr);
		EXPECT_EQ(flags, LK_CREATE | LK_EXCLUSIVE | LK_NOMEM);
		EXPECT_EQ(allocCalls, 1);
		// A present key needs no room.
		flags = LK_CREATE;
		EXPECT_NE(LookupKey(t, 30, &flags), nullptr);
		EXPECT_EQ(flags, LK_CREATE | LK_FOUND);
	}
	EXPECT_EQ(t->st_entries, before);
	EXPECT_EQ(t->st_count, 10);
	EXPECT_EQ(t->st_free, 0);
	std::vector<std::pair<int32_t, int32_t>> want;
	for (int32_t k = 0; k < 10; k++)
		want.emplace_back(k * 10, k);
	EXPECT_EQ(Walk(t), want);
	ASSERT_NE(Create(t, 5, &flags), nullptr) << "growth works again once memory is back";
	EXPECT_EQ(t->st_count, 11);
}

TEST(SearchTable, NewTableFailsWithoutMemory)
{
	for (int from : {0, 1}) { // header, then the first array
		AllocHook hook(from);
		EXPECT_EQ(NewSearchTable(8), nullptr) << from;
	}
}

// A table at the 32-bit count limit cannot double: it reports LK_NOMEM instead of wrapping.
// The entries are a sparse read-only mapping of zero pages (all keys 0), so the binary search
// touches a few pages only.
TEST(SearchTable, DoublingPastTheCountLimitFails)
{
	// This is 2^30, the smallest count whose double, 2^31, exceeds INT32_MAX.
	const int32_t count = INT32_MAX / 2 + 1;
	// The cast comes before the multiplication because the product, 2^34, does not fit in 32 bits.
	const size_t bytes = static_cast<size_t>(count) * 16;
	void *p = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (p == MAP_FAILED)
		GTEST_SKIP() << "cannot map " << bytes << " bytes of address space";
	// No free entries makes the table look full, so the absent key 1 forces growth. The table
	// lives on the stack over mapped memory, so munmap releases it, not FreeSearchTable.
	SearchTable t{16, 0, count, static_cast<char *>(p)};
	AllocHook hook(0);
	int16_t flags = LK_CREATE;
	EXPECT_EQ(LookupKey(&t, 1, &flags), nullptr);
	EXPECT_EQ(flags, LK_CREATE | LK_NOMEM);
	EXPECT_EQ(allocCalls, 0) << "refused before asking for memory";
	EXPECT_EQ(t.st_count, count);
	munmap(p, bytes);
}

TEST(SearchTable, ManyRandomKeysMatchAStdMap)
{
	TablePtr tp = NewTable(sizeof(int32_t));
	SearchTable *t = tp.get();
	std::map<int32_t, int32_t> ref;
	// The fixed seed repeats the same key sequence on each run.
	std::mt19937 rng(12345);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-2000, 2000);
	for (int i = 0; i < 100000; i++) {
		int32_t k = (i % 3 == 0) ? small(rng) : any(rng); // many repeats among the small keys
		int16_t flags = LK_CREATE;
		auto *r = static_cast<int32_t *>(LookupKey(t, k, &flags));
		ASSERT_NE(r, nullptr);
		// Must be worked out before ref[k] is assigned below, since that adds the key.
		bool isNew = ref.find(k) == ref.end();
		ASSERT_EQ(flags, LK_CREATE | (isNew ? LK_NEW : LK_FOUND)) << k;
		if (!isNew) {
			ASSERT_EQ(*r, ref[k]);
		}
		*r = i;
		ref[k] = i;
	}
	ASSERT_EQ(static_cast<size_t>(t->st_count), ref.size());
	visited.clear();
	// Visit would read the record as a Rec, but here it is a bare int32_t, so a separate visitor
	// is needed.
	ForEachEntry(
		t, [](void *rec, int32_t key) { visited.emplace_back(key, *static_cast<int32_t *>(rec)); });
	// std::map iterates in ascending signed key order, the order the table walk must match.
	std::vector<std::pair<int32_t, int32_t>> want(ref.begin(), ref.end());
	EXPECT_EQ(visited, want);
}
