// SearchTable: fixed-size records under signed 32-bit keys (in practice DVI font numbers), kept
// in one array sorted by key. Lookup is a binary search, insertion shifts the entries above the
// new one, and the array doubles when full. Entries are never removed; FreeSearchTable frees a
// whole table.
//
// Entry layout: key[4] at offset 0, the caller's record at offset 16; st_entsize is the record
// size + 16 rounded up to a multiple of 16. The counts are 32-bit so that a big table cannot
// wrap; a doubling that would overflow fails as out of memory.
#ifndef DVISUPPORT_SEARCH_H
#define DVISUPPORT_SEARCH_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

struct SearchTable {
	int32_t st_entsize; // bytes per entry
	int32_t st_free;    // entries allocated but not in use
	int32_t st_count;   // entries in use, 0..st_count-1 in ascending key order
	char *st_entries;
};

// LookupKey flags word: in bits (kept), out bits (cleared on entry, one set on return).
constexpr int16_t LK_CREATE = 1;    // in: create the entry when the key is absent
constexpr int16_t LK_EXCLUSIVE = 2; // in: fail when the key is present
constexpr int16_t LK_EXISTS = 4;    // out: present and LK_EXCLUSIVE asked; null returned
constexpr int16_t LK_FOUND = 8;     // out: present; its record returned
constexpr int16_t LK_NEW = 16;      // out: created with an all-zero record, returned
constexpr int16_t LK_NOMEM = 32;    // out: absent and the table could not grow; unchanged

// An empty table with room for 10 entries, or null when memory runs out (nothing kept).
SearchTable *NewSearchTable(int recordsize);

// The record for key, or null; *flags says which case happened. A record's address is valid
// until the next entry is created in the same table.
void *LookupKey(SearchTable *table, int32_t key, int16_t *flags);

// fn(record, key) for every entry in ascending key order; fn must not create entries.
void ForEachEntry(SearchTable *table, void (*fn)(void *record, int32_t key));

// Frees the table and its entries (null does nothing). The records' contents are the caller's:
// free what they point to first (ForEachEntry).
void FreeSearchTable(SearchTable *table);

// The allocator behind the table (header and arrays); malloc by default. Tests replace it to
// make growth fail. Arrays are released with free().
extern void *(*SearchTableAlloc)(size_t nbytes);

#pragma GCC visibility pop

#endif
