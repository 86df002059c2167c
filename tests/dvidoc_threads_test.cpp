// Documents on several threads at once, each thread's results compared with a one-thread run of
// the same work: several documents (real TeX and groff files, PK fonts loaded through the font
// configuration, glyphs built as the pages need them) on several threads, and one document's
// pages on several threads, each with a run record of its own. Built and run under
// ThreadSanitizer by tools/run-tests (label "threads").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "childproc.h"
#include "dvisupport/conv.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/font.h"
#include "dvitrace.h"

using dvitest::ReadFileBytes;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

constexpr int Threads = 4;

// PK fonts at 150 dpi from the test tree where it has them, test fonts for the rest.
Font *PkOrBox(void *, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	const Conversion *outer = SetActiveConversion(cv);
	Font *f = FetchFont(name, s, d, nullptr, nullptr);
	SetActiveConversion(outer);
	return f != nullptr ? f : dvitest::BoxFont(name, s, d);
}

class DocThreads : public testing::Test {
	protected:
	static void SetUpTestSuite()
	{
		dir = new TempDir;
		std::string fonts = std::string(DVI_TEST_DATA) + "/render/fonts";
		WriteFileBytes(dir->file("fontdesc"), "font pk * 1 " + fonts + "/%f.%dpk\n");
		ResetFonts();
		InitFonts(dir->file("fontdesc").c_str());
	}
	static void TearDownTestSuite()
	{
		ResetFonts();
		delete dir;
	}
	static TempDir *dir;
};

TempDir *DocThreads::dir;

DVIDocOptions Options(bool rasters)
{
	DVIDocOptions o = DVI_DOC_DEFAULTS;
	o.do_dpi = 150;
	o.do_maxdrift = 2;
	o.do_loader = rasters ? PkOrBox : dvitest::BoxDocFont;
	o.do_warn = [](void *, const char *) {};
	return o;
}

std::vector<std::string> Inputs()
{
	std::vector<std::string> v;
	for (const char *f :
		{"render/tex-doc.dvi", "render/tex.dvi", "render/tex-colour.dvi", "dvistate/tex-pages.dvi",
			"dvistate/tex-mag.dvi", "sample.dvi", "pagecull/counts.dvi", "sdecode/specials.dvi"})
		v.push_back(ReadFileBytes(std::string(DVI_TEST_DATA) + "/" + f));
	return v;
}

// Every input open at once on one thread, their pages run in turns (page 1 of each, then page 2
// of each, ...), each document with a run of its own: the pages of one-document-at-a-time runs.
TEST_F(DocThreads, SeveralDocumentsOnOneThread)
{
	std::vector<std::string> inputs = Inputs();
	std::vector<DVIDoc *> docs;
	std::vector<DVIRun *> runs;
	std::vector<std::string> want, got(inputs.size());
	int64_t most = 0;
	for (const std::string &in : inputs) {
		DVIDocOptions opt = Options(true);
		want.push_back(dvitest::DocTraceWith(in, opt));
		ErrorReport er;
		docs.push_back(OpenDVIDocBytes(in.data(), in.size(), &opt, &er));
		ASSERT_NE(docs.back(), nullptr) << er.er_text;
		runs.push_back(NewDVIRun(docs.back(), &er));
		most = std::max(most, docs.back()->doc_pages.pix_count);
	}
	for (int64_t n = 1; n <= most; n++)
		for (size_t i = 0; i < docs.size(); i++)
			if (n <= docs[i]->doc_pages.pix_count)
				got[i] += dvitest::DocPagesTrace(runs[i], n, n);
	for (size_t i = 0; i < docs.size(); i++) {
		EXPECT_EQ(got[i], want[i]) << "input " << i;
		FreeDVIRun(runs[i]);
		CloseDVIDoc(docs[i]);
	}
}

TEST_F(DocThreads, SeveralDocumentsOnSeveralThreads)
{
	std::vector<std::string> inputs = Inputs();
	// Work item i: input i / 2, with PK rasters (even) or test fonts (odd).
	size_t items = inputs.size() * 2;
	std::vector<std::string> want(items);
	for (size_t i = 0; i < items; i++)
		want[i] = dvitest::DocTraceWith(inputs[i / 2], Options(i % 2 == 0));
	EXPECT_EQ(want[0].find("error"), std::string::npos) << want[0].substr(0, 300);

	// Every thread does every item, each starting at another one, so that the same fonts are
	// loaded and the same files opened by several threads at once.
	std::vector<std::vector<std::string>> got(Threads, std::vector<std::string>(items));
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			for (size_t k = 0; k < items; k++) {
				size_t i = (k + size_t(t) * 3) % items;
				got[size_t(t)][i] = dvitest::DocTraceWith(inputs[i / 2], Options(i % 2 == 0));
			}
		});
	for (std::thread &th : pool)
		th.join();
	for (int t = 0; t < Threads; t++)
		for (size_t i = 0; i < items; i++)
			EXPECT_EQ(got[size_t(t)][i], want[i]) << "thread " << t << " item " << i;
}

TEST_F(DocThreads, OneDocumentsPagesOnSeveralThreads)
{
	std::string bytes = ReadFileBytes(std::string(DVI_TEST_DATA) + "/render/tex-doc.dvi");
	DVIDocOptions opt = Options(true);
	ErrorReport er;
	DVIDoc *ref = OpenDVIDocBytes(bytes.data(), bytes.size(), &opt, &er);
	ASSERT_NE(ref, nullptr) << er.er_text;
	int64_t pages = ref->doc_pages.pix_count;
	const DVIFontDef *cmr10 = FindDVIFontDef(ref->doc_fonts, 7);
	ASSERT_NE(cmr10, nullptr);
	EXPECT_NE(std::string(cmr10->fd_font->fnt_path).find("cmr10.150pk"), std::string::npos);
	ASSERT_GT(pages, 1);
	DVIRun *run = NewDVIRun(ref, &er);
	std::vector<std::string> want;
	for (int64_t n = 1; n <= pages; n++)
		want.push_back(dvitest::DocPagesTrace(run, n, n));
	FreeDVIRun(run);
	CloseDVIDoc(ref);

	// A fresh document, so that its glyphs and rasters are made while the threads race for them,
	// read from its file (each run reads the one descriptor through a stream of its own); each
	// thread runs every page, from a page of its own on.
	std::string path = std::string(DVI_TEST_DATA) + "/render/tex-doc.dvi";
	DVIDoc *doc = OpenDVIDocPath(path.c_str(), &opt, &er);
	ASSERT_NE(doc, nullptr);
	std::vector<std::vector<std::string>> got(Threads, std::vector<std::string>(size_t(pages)));
	std::vector<std::thread> pool;
	std::atomic<int> failed{0};
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			ErrorReport e;
			DVIRun *r = NewDVIRun(doc, &e);
			if (r == nullptr) {
				failed++;
				return;
			}
			for (int64_t k = 0; k < pages; k++) {
				int64_t n = (k + t) % pages + 1;
				got[size_t(t)][size_t(n - 1)] = dvitest::DocPagesTrace(r, n, n);
			}
			FreeDVIRun(r);
		});
	for (std::thread &th : pool)
		th.join();
	EXPECT_EQ(failed, 0);
	for (int t = 0; t < Threads; t++)
		for (int64_t n = 0; n < pages; n++)
			EXPECT_EQ(got[size_t(t)][size_t(n)], want[size_t(n)])
				<< "thread " << t << " page " << n + 1;
	CloseDVIDoc(doc);
}

// Several documents at once with their fonts from one cache: each font is loaded once, drawn by
// every thread, and freed with the cache; the traces are those of documents with fonts of their
// own.
TEST_F(DocThreads, DocumentsSharingFontsOnSeveralThreads)
{
	std::vector<std::string> inputs = Inputs();
	std::vector<std::string> want;
	for (const std::string &in : inputs)
		want.push_back(dvitest::DocTraceWith(in, Options(true)));
	DVIFontCache *cache = NewDVIFontCache(PkOrBox, nullptr);
	ASSERT_NE(cache, nullptr);
	DVIDocOptions opt = Options(true);
	opt.do_loader = CachedDocFont;
	opt.do_loaderuser = cache;
	std::vector<std::vector<std::string>> got(Threads, std::vector<std::string>(inputs.size()));
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			for (size_t k = 0; k < inputs.size(); k++) {
				size_t i = (k + size_t(t)) % inputs.size();
				got[size_t(t)][i] = dvitest::DocTraceWith(inputs[i], opt);
			}
		});
	for (std::thread &th : pool)
		th.join();
	for (int t = 0; t < Threads; t++)
		for (size_t i = 0; i < inputs.size(); i++)
			EXPECT_EQ(got[size_t(t)][i], want[i]) << "thread " << t << " input " << i;
	// tex-doc.dvi alone defines 19 fonts; the same font of two files is one.
	EXPECT_GE(DVIFontCacheSize(cache), 19);
	EXPECT_LT(DVIFontCacheSize(cache), 60);
	FreeDVIFontCache(cache);
}

// A failure in one thread's document leaves the others' alone.
TEST_F(DocThreads, AFailureStaysInItsThread)
{
	std::string good = ReadFileBytes(std::string(DVI_TEST_DATA) + "/render/tex-doc.dvi");
	std::string bad = good;
	bad.resize(bad.size() / 2); // no postamble
	std::string want = dvitest::DocTraceWith(good, Options(true));
	std::vector<std::string> got(Threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			for (int k = 0; k < 5; k++)
				got[size_t(t)] = dvitest::DocTraceWith(t % 2 ? bad : good, Options(true));
		});
	for (std::thread &th : pool)
		th.join();
	for (int t = 0; t < Threads; t++)
		EXPECT_EQ(got[size_t(t)], t % 2 ? "error: cannot find postamble\n" : want) << t;
}

} // namespace
