// EC and TC font names and their Latin Modern counterparts.
#include "dvisupport/ecnames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An EC family (the two letters after "ec" or "tc"), its Latin Modern name (after "ec-" or
// "ts1-") and the design sizes Latin Modern has of it, ascending, 0 ending the list.
struct Family {
	const char *fa_ec;
	const char *fa_lm;
	int fa_sizes[EC_MAX_CANDIDATES + 1];
};

const Family Families[] = {
	{"rm", "lmr", {5, 6, 7, 8, 9, 10, 12, 17, 0}},
	{"sl", "lmro", {8, 9, 10, 12, 17, 0}},
	{"ti", "lmri", {7, 8, 9, 10, 12, 0}},
	{"bx", "lmbx", {5, 6, 7, 8, 9, 10, 12, 0}},
	{"bl", "lmbxo", {10, 0}},
	{"bi", "lmbxi", {10, 0}},
	{"rb", "lmb", {10, 0}},
	{"cc", "lmcsc", {10, 0}},
	{"sc", "lmcsco", {10, 0}},
	{"ss", "lmss", {8, 9, 10, 12, 17, 0}},
	{"si", "lmsso", {8, 9, 10, 12, 17, 0}},
	{"sx", "lmssbx", {10, 0}},
	{"so", "lmssbo", {10, 0}},
	{"tt", "lmtt", {8, 9, 10, 12, 0}},
	{"st", "lmtto", {10, 0}},
	{"it", "lmtti", {10, 0}},
	{"tc", "lmtcsc", {10, 0}},
	{"vt", "lmvtt", {10, 0}},
	{"vi", "lmvtto", {10, 0}},
	{"ui", "lmu", {10, 0}},
	{"dh", "lmdunh", {10, 0}},
};

} // namespace

int LatinModernNames(const char *name, char names[][32], int max)
{
	bool ec = strncmp(name, "ec", 2) == 0;
	if (!ec && strncmp(name, "tc", 2) != 0)
		return 0;
	const char *prefix = ec ? "ec-" : "ts1-";
	if (max > 0 && strcmp(name + 2, "ssdc10") == 0) {
		snprintf(names[0], 32, "%slmssdc10", prefix);
		return 1;
	}
	if (strlen(name) != 8)
		return 0;
	for (int i = 4; i < 8; i++)
		if (name[i] < '0' || name[i] > '9')
			return 0;
	double size = atoi(name + 4) / 100.0;
	for (const Family &fa : Families) {
		if (strncmp(name + 2, fa.fa_ec, 2) != 0)
			continue;
		// Nearest first; of two equally near, the smaller: an insertion sort of the ascending
		// list, which keeps the order of equals.
		int sizes[EC_MAX_CANDIDATES], n = 0;
		auto away = [size](int s) { return s > size ? s - size : size - s; };
		for (const int *s = fa.fa_sizes; *s != 0; s++) {
			int i = n++;
			for (; i > 0 && away(sizes[i - 1]) > away(*s); i--)
				sizes[i] = sizes[i - 1];
			sizes[i] = *s;
		}
		n = n < max ? n : max;
		for (int i = 0; i < n; i++)
			snprintf(names[i], 32, "%s%s%d", prefix, fa.fa_lm, sizes[i]);
		return n;
	}
	return 0;
}
