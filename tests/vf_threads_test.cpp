// Virtual fonts on several threads: documents set in a virtual font on PK fonts, opened (the
// virtual font and its local fonts looked up while other threads look up the same) and run on
// several threads at once, and one such document's pages on several threads, each thread's
// trace compared with a one-thread run. Built and run under ThreadSanitizer by tools/run-tests
// (label "threads").
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "childproc.h"
#include "dvisupport/conv.h"
#include "dvisupport/dvidoc.h"
#include "dvisupport/font.h"
#include "dvisupport/vffont.h"
#include "dvitrace.h"
#include "vfbytes.h"

using dvitest::DviWriter;
using dvitest::TempDir;
using dvitest::VfWriter;
using dvitest::WriteFileBytes;

namespace {

constexpr int Threads = 4;
constexpr int32_t PT10 = 655360;

Font *Fetch(void *, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	const Conversion *outer = SetActiveConversion(cv);
	Font *f = FetchFont(name, s, d, nullptr, nullptr);
	SetActiveConversion(outer);
	return f;
}

DVIDocOptions Options()
{
	DVIDocOptions o = DVI_DOC_DEFAULTS;
	o.do_dpi = 150;
	o.do_maxdrift = 2;
	o.do_loader = Fetch;
	o.do_warn = [](void *, const char *) {};
	return o;
}

class VfThreads : public testing::Test {
	protected:
	// vcmr: 'a'..'z' are cmr10's, 'A'..'Z' cmbx10's letter with cmr10's acute accent over it
	// and a rule under it. The documents set them under two font numbers over three pages.
	static void SetUpTestSuite()
	{
		dir = new TempDir;
		std::string fonts = std::string(DVI_TEST_DATA) + "/render/fonts";
		VfWriter v;
		v.font(0, "cmr10").font(1, "cmbx10");
		for (int c = 'a'; c <= 'z'; c++)
			v.character(static_cast<uint32_t>(c), 1 << 19, std::string(1, char(c)));
		for (int c = 'A'; c <= 'Z'; c++) {
			DviWriter p;
			p.push().right(1 << 17).down(-(1 << 18)).set_char(19).pop().fnt(1).set_char(c);
			p.put_rule(1 << 15, -(1 << 19));
			v.character(static_cast<uint32_t>(c), 3 << 18, p.bytes);
		}
		WriteFileBytes(dir->file("vcmr.vf"), v.post());
		WriteFileBytes(dir->file("fontdesc"),
			"font vf * 0 " + dir->path() + "/%f.vf\nfont pk * 1 " + fonts + "/%f.%dpk\n");
		ResetFonts();
		InitFonts(dir->file("fontdesc").c_str());
		DviWriter d;
		d.pre();
		for (int page = 1; page <= 3; page++) {
			d.bop(page).fnt_def(0, 0, PT10, PT10, "", "vcmr");
			d.fnt_def(1, 0, PT10, PT10, "", "vcmr");
			for (int line = 0; line < 4; line++) {
				d.push().down(PT10 * 2 * (line + 1)).fnt(line % 2);
				for (int c = 0; c < 20; c++)
					d.set_char(c % 2 ? 'a' + (c + page + line) % 26 : 'A' + (c * page) % 26);
				d.pop();
			}
			d.eop();
		}
		d.post().fnt_def(0, 0, PT10, PT10, "", "vcmr").fnt_def(1, 0, PT10, PT10, "", "vcmr");
		d.post_post();
		doc = new std::string(d.bytes);
	}
	static void TearDownTestSuite()
	{
		ResetFonts();
		delete dir;
		delete doc;
	}
	static TempDir *dir;
	static std::string *doc;
};

TempDir *VfThreads::dir;
std::string *VfThreads::doc;

} // namespace

TEST_F(VfThreads, DocumentsOnSeveralThreads)
{
	std::string want = dvitest::DocTraceWith(*doc, Options());
	ASSERT_EQ(want.find("error"), std::string::npos) << want.substr(0, 300);
	ASSERT_NE(want.find("cmbx10"), std::string::npos) << want.substr(0, 300);
	std::vector<std::string> got(Threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			for (int k = 0; k < 3; k++)
				got[size_t(t)] += dvitest::DocTraceWith(*doc, Options());
		});
	for (std::thread &th : pool)
		th.join();
	for (int t = 0; t < Threads; t++)
		EXPECT_EQ(got[size_t(t)], want + want + want) << "thread " << t;
}

TEST_F(VfThreads, OneDocumentsPagesOnSeveralThreads)
{
	DVIDocOptions opt = Options();
	ErrorReport er;
	DVIDoc *d = OpenDVIDocBytes(doc->data(), doc->size(), &opt, &er);
	ASSERT_NE(d, nullptr) << er.er_text;
	DVIRun *run = NewDVIRun(d, &er);
	std::string want = dvitest::DocPagesTrace(run, 1, 3);
	FreeDVIRun(run);
	CloseDVIDoc(d);

	// A fresh document, so that the local fonts' glyphs and rasters are made while the threads
	// race for them through the virtual font's packets.
	d = OpenDVIDocBytes(doc->data(), doc->size(), &opt, &er);
	ASSERT_NE(d, nullptr) << er.er_text;
	std::vector<std::string> got(Threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			ErrorReport e;
			DVIRun *r = NewDVIRun(d, &e);
			got[size_t(t)] = dvitest::DocPagesTrace(r, 1, 3);
			FreeDVIRun(r);
		});
	for (std::thread &th : pool)
		th.join();
	CloseDVIDoc(d);
	for (int t = 0; t < Threads; t++)
		EXPECT_EQ(got[size_t(t)], want) << "thread " << t;
}

TEST(VfMetricThreads, GlyphAndMetricLookupsOfOneVirtualFontAtOnce)
{
	// A virtual font whose local font has a box line only: FetchFontOrMetrics gives it with
	// that local font as metrics, FetchFont gives nothing, on threads that mix the two calls.
	// Neither call's way of looking up local fonts may reach the other's.
	TempDir dir;
	VfWriter v;
	v.font(0, "cmr10");
	v.character('A', 1 << 19, "A");
	WriteFileBytes(dir.file("vbox.vf"), v.post());
	WriteFileBytes(dir.file("fontdesc"),
		"font vf * 0 " + dir.path() + "/%f.vf\nfont box * 0 " + std::string(DVI_TEST_DATA) +
			"/fontlookup/%f.tfm\n");
	DVIConv.cv_dpi = 150;
	DVIConv.cv_mag = 1.0;
	DVIConv.cv_topix = 150 / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1.0 / DVIConv.cv_topix;
	ResetFonts();
	InitFonts(dir.file("fontdesc").c_str());
	std::vector<std::string> got(Threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < Threads; t++)
		pool.emplace_back([&, t] {
			for (int k = 0; k < 20; k++) {
				ErrorReport er;
				if ((k + t) % 2 == 0) {
					Font *f = FetchFontOrMetrics("vbox", PT10, PT10, nullptr, nullptr);
					const VFLocalFont *l = f != nullptr ? VirtualLocalFont(f, 0) : nullptr;
					got[size_t(t)] += l != nullptr && l->vl_font != nullptr &&
							(f->fnt_flags & FNT_RASTERS) && !(l->vl_font->fnt_flags & FNT_RASTERS)
						? "m"
						: "?";
					if (f != nullptr)
						FreeFont(f);
				} else {
					Font *f = FetchFontAs("vbox", PT10, PT10, nullptr, nullptr, 1, nullptr, &er);
					got[size_t(t)] += f == nullptr ? "g" : "?";
					if (f != nullptr)
						FreeFont(f);
				}
			}
		});
	for (std::thread &th : pool)
		th.join();
	ResetFonts();
	for (int t = 0; t < Threads; t++) {
		std::string want;
		for (int k = 0; k < 20; k++)
			want += (k + t) % 2 == 0 ? "m" : "g";
		EXPECT_EQ(got[size_t(t)], want) << "thread " << t;
	}
}
