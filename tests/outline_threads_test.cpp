// Outline fonts drawn on several threads: a TeX document's pages through the installed default
// configuration (Latin Modern outlines through its maps, FreeType), one document per thread and
// one document's pages on several threads, 1-bit and grey rasters, each compared with a
// one-thread run. Built and run under ThreadSanitizer by tools/run-tests (label "threads").
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "childproc.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/font.h"
#include "dvisupport/greyraster.h"
#include "dvisupport/outlinefont.h"

namespace {

constexpr int Threads = 4;

bool HaveLmodern()
{
	return access("/usr/share/texmf/fonts/type1/public/lm/lmr10.pfb", R_OK) == 0;
}

// Each character: its font's name, code, position and a hash of its grey and 1-bit rasters.
struct Trace {
	std::string t;
};

uint32_t Hash(uint32_t h, const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		h = (h ^ p[i]) * 16777619u;
	return h;
}

void Char(void *user, DVIRun *, const DVIPosition *at, Font *f, Glyph *g, int32_t code, int)
{
	uint32_t h = 2166136261u;
	if (g != nullptr && (f->fnt_flags & FNT_RASTERS)) {
		if (const GreyRaster *gr = GetGreyRasterShared(g, f, 0))
			h = Hash(h, gr->gr_pixels, size_t(gr->gr_width) * size_t(gr->gr_height));
		if (const char *r = GetRasterShared(g, f, 0))
			h = Hash(h, reinterpret_cast<const unsigned char *>(r),
				size_t((g->gly_width + 7) / 8) * size_t(g->gly_height));
	}
	char line[200];
	std::snprintf(line, sizeof line, "%s %d %d,%d %u\n", f != nullptr ? f->fnt_name : "-", code,
		at->pos_hh, at->pos_vv, h);
	static_cast<Trace *>(user)->t += line;
}

const DVIRunHooks Hooks = {nullptr, Char, nullptr, nullptr, nullptr, nullptr, nullptr};

DVIDoc *Open(const std::string &bytes)
{
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = 150;
	opt.do_maxdrift = 2;
	opt.do_loader = RasterDocFont;
	opt.do_missingok = 1;
	opt.do_warn = [](void *, const char *) {};
	ErrorReport er;
	DVIDoc *doc = OpenDVIDocBytes(bytes.data(), bytes.size(), &opt, &er);
	EXPECT_NE(doc, nullptr) << er.er_text;
	return doc;
}

std::string Pages(DVIDoc *doc, int64_t first, int64_t step)
{
	Trace tr;
	ErrorReport er;
	DVIRun *run = NewDVIRun(doc, &er);
	for (int64_t n = first; n <= doc->doc_pages.pix_count; n += step)
		if (RunDVIDocPage(run, n, &Hooks, &tr, &er) != 0)
			tr.t += std::string("error: ") + er.er_text + "\n";
	FreeDVIRun(run);
	return tr.t;
}

class OutlineThreads : public testing::Test {
	protected:
	static void SetUpTestSuite()
	{
		ResetFonts();
		RegisterOutlineFonts();
		unsetenv("PKFONTS");
		unsetenv("GFFONTS");
		// The default configuration as the build tree has it.
		InitFonts((std::string(DVI_BUILD_DIR) + "/share/dvisupport/fontdesc").c_str());
	}
	static void TearDownTestSuite() { ResetFonts(); }
};

TEST_F(OutlineThreads, DocumentsAndPagesOnSeveralThreads)
{
	if (!HaveLmodern())
		GTEST_SKIP() << "lmodern is not installed";
	std::string bytes = dvitest::ReadFileBytes(std::string(DVI_TEST_DATA) + "/render/tex-doc.dvi");
	DVIDoc *ref = Open(bytes);
	ASSERT_NE(ref, nullptr);
	std::string want = Pages(ref, 1, 1);
	int64_t pages = ref->doc_pages.pix_count;
	CloseDVIDoc(ref);
	ASSERT_NE(want.find("cmr10"), std::string::npos);

	// One document per thread, loading and drawing the same outline fonts at once.
	std::vector<std::string> got(Threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			DVIDoc *doc = Open(bytes);
			if (doc != nullptr) {
				got[size_t(t)] = Pages(doc, 1, 1);
				CloseDVIDoc(doc);
			}
		});
	for (std::thread &th : pool)
		th.join();
	for (int t = 0; t < Threads; t++)
		EXPECT_EQ(got[size_t(t)], want) << "thread " << t;

	// One fresh document's pages shared out among the threads.
	DVIDoc *doc = Open(bytes);
	ASSERT_NE(doc, nullptr);
	std::vector<std::string> part(Threads);
	pool.clear();
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] { part[size_t(t)] = Pages(doc, t + 1, Threads); });
	for (std::thread &th : pool)
		th.join();
	CloseDVIDoc(doc);
	DVIDoc *again = Open(bytes);
	for (int t = 0; t < Threads && t < pages; t++)
		EXPECT_EQ(part[size_t(t)], Pages(again, t + 1, Threads)) << "thread " << t;
	CloseDVIDoc(again);
}

} // namespace
