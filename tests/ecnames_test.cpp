// EC and TC names and their Latin Modern stand-ins: the names, nearest design size first, and
// where the lookup tries them (after the EC font itself, before any fallback).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/ecnames.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "tfmbytes.h"

namespace fs = std::filesystem;
using dvitest::RunInChild;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

std::string Names(const char *name, int max = EC_MAX_CANDIDATES)
{
	char names[EC_MAX_CANDIDATES][32];
	int n = LatinModernNames(name, names, max);
	std::string s;
	for (int i = 0; i < n; i++)
		s += std::string(i ? " " : "") + names[i];
	return s;
}

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
	for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
		s.replace(p, from.size(), to);
	return s;
}

} // namespace

TEST(EcNames, LatinModernNearestFirst)
{
	struct Case {
		const char *name, *want;
	};
	const Case cases[] = {
		{"ecrm1000", "ec-lmr10 ec-lmr9 ec-lmr8 ec-lmr12 ec-lmr7 ec-lmr6 ec-lmr5 ec-lmr17"},
		{"ecrm1095", "ec-lmr10 ec-lmr12 ec-lmr9 ec-lmr8 ec-lmr7 ec-lmr6 ec-lmr5 ec-lmr17"},
		{"ecrm1100", "ec-lmr10 ec-lmr12 ec-lmr9 ec-lmr8 ec-lmr7 ec-lmr6 ec-lmr5 ec-lmr17"}, // a tie
		{"ecrm2488", "ec-lmr17 ec-lmr12 ec-lmr10 ec-lmr9 ec-lmr8 ec-lmr7 ec-lmr6 ec-lmr5"},
		{"ecti0500", "ec-lmri7 ec-lmri8 ec-lmri9 ec-lmri10 ec-lmri12"},
		{"ecbx1200", "ec-lmbx12 ec-lmbx10 ec-lmbx9 ec-lmbx8 ec-lmbx7 ec-lmbx6 ec-lmbx5"},
		{"eccc1000", "ec-lmcsc10"},
		{"ectt0900", "ec-lmtt9 ec-lmtt8 ec-lmtt10 ec-lmtt12"},
		{"tcrm1000", "ts1-lmr10 ts1-lmr9 ts1-lmr8 ts1-lmr12 ts1-lmr7 ts1-lmr6 ts1-lmr5 ts1-lmr17"},
		{"ecssdc10", "ec-lmssdc10"},
		{"tcssdc10", "ts1-lmssdc10"},
		// Not EC names Latin Modern covers.
		{"cmr10", ""},
		{"ecrm10", ""},
		{"ecrm10000", ""},
		{"ecrmx000", ""},
		{"ecqq1000", ""},
		{"ec", ""},
		{"", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Names(c.name), c.want) << c.name;
	EXPECT_EQ(Names("ecrm1000", 2), "ec-lmr10 ec-lmr9");
	EXPECT_EQ(Names("ecrm1000", 0), "");
}

TEST(EcNames, TriedAfterTheFontItselfAndBeforeFallbacks)
{
	TempDir dir;
	const std::string d = dir.path();
	dvitest::TfmSpec t;
	t.bc = t.ec = 'A';
	t.widths = {0, 1 << 19};
	t.chars = {{'A', 1, 0, 0}};
	const std::string tfm = dvitest::TfmBytes(t);
	fs::create_directories(d + "/lm");
	fs::create_directories(d + "/box");
	WriteFileBytes(d + "/lm/ec-lmr12.tfm", tfm);
	WriteFileBytes(d + "/lm/ecrm2000.tfm", tfm);
	WriteFileBytes(d + "/box/ecrm1095.tfm", tfm);
	WriteFileBytes(d + "/box/ecbx1000.tfm", tfm);
	WriteFileBytes(d + "/fontdesc",
		Replace("font tfm * 0 $D/lm/%f.tfm\nfont box * 0 $D/box/%f.tfm\n", "$D", d));
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1;
		InitFonts((d + "/fontdesc").c_str());
		// ecrm1095 twice: one warning; ecrm2000 is there itself; ecbx1000 has no stand-in
		// (boxes); tcrm1000 nothing at all.
		for (const char *name : {"ecrm1095", "ecrm1095", "ecrm2000", "ecbx1000", "tcrm1000"}) {
			const char *path = nullptr;
			Font *f = FetchFont(name, 655360, 655360, nullptr, &path);
			if (f == nullptr)
				printf("%s: errno %d %s\n", name, errno, path != nullptr ? path : "(null)");
			else
				printf("%s: %s %s %s\n", name, f->fnt_name, f->fnt_type->ft_name, f->fnt_path);
		}
	});
	EXPECT_EQ(Replace(r.out, d, "$D"),
		"ecrm1095: ecrm1095 tfm $D/lm/ec-lmr12.tfm\n"
		"ecrm1095: ecrm1095 tfm $D/lm/ec-lmr12.tfm\n"
		"ecrm2000: ecrm2000 tfm $D/lm/ecrm2000.tfm\n"
		"ecbx1000: ecbx1000 box $D/box/ecbx1000.tfm\n"
		"tcrm1000: errno 2 $D/lm/tcrm1000.tfm\n");
	EXPECT_EQ(Replace(r.err, d, "$D"),
		"t: font ecrm1095: not found; drawn with Latin Modern's ec-lmr12\n"
		"t: Warning: no font for ecbx1000\n"
		"t: (wanted, e.g., \"$D/lm/ecbx1000.tfm\")\n"
		"t: I will substitute boxes for the missing glyphs\n");
}

// A driver that reads metrics only (no glyph type registered) has nothing but "box" lines of TFM
// files: for metrics they are places like any other, so an EC name is measured by its Latin
// Modern stand-in there too, after the EC font itself, without the stand-in's checksum.
TEST(EcNames, MetricsFromBoxLinesTakeTheStandIn)
{
	TempDir dir;
	const std::string d = dir.path();
	dvitest::TfmSpec t;
	t.bc = t.ec = 'A';
	t.widths = {0, 1 << 19};
	t.chars = {{'A', 1, 0, 0}};
	const std::string tfm = dvitest::TfmBytes(t);
	WriteFileBytes(d + "/ec-lmr12.tfm", tfm);
	WriteFileBytes(d + "/ecrm2000.tfm", tfm);
	WriteFileBytes(d + "/fontdesc", Replace("font box * 0 $D/%f.tfm\n", "$D", d));
	auto r = RunInChild([&] {
		ProgramName = "t";
		DVIConv.cv_dpi = 300;
		DVIConv.cv_mag = 1;
		InitFonts((d + "/fontdesc").c_str());
		for (const char *name : {"ecrm1095", "ecrm2000", "tcrm1000"}) {
			Font *f = MetricOnlyFont(name, 655360, 655360);
			if (f == nullptr)
				printf("%s: (missing)\n", name);
			else // the stand-in's checksum is not the EC font's: none to compare
				printf("%s: %s %x\n", name, f->fnt_path, f->fnt_checksum);
		}
	});
	EXPECT_EQ(Replace(r.out, d, "$D"),
		"ecrm1095: $D/ec-lmr12.tfm 0\n"
		"ecrm2000: $D/ecrm2000.tfm 12345678\n"
		"tcrm1000: (missing)\n");
	EXPECT_EQ(Replace(r.err, d, "$D"),
		"t: font ecrm1095: not found; drawn with Latin Modern's ec-lmr12\n"
		"t: no font for tcrm1000: No such file or directory\n"
		"t: (wanted, e.g., \"$D/tcrm1000.tfm\")\n");
}
