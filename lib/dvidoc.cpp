// Documents, font sets and run records: the reader state as values. Every call that can meet bad
// input runs its work under CaptureErrors, with the thread's conversion and input name set to the
// document's, so that the library's ordinary fatal reports become the call's error report.
#include "dvisupport/dvidoc.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/gripes1.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/search.h"
#include "dvisupport/seek.h"
#include "interp.h"

const DVIDocOptions DVI_DOC_DEFAULTS = {
	300, 0, 0, 1000, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr};

namespace {

// ---- Streams of their own on a document's bytes ----
//
// Each run reads through a stream of its own, so that runs on several threads never share a
// file position: on the bytes of a document opened from memory, or on the document's file
// through pread, which leaves the descriptor's offset alone.
struct Source {
	const unsigned char *s_mem; // or null: s_fd
	int s_fd;
	int64_t s_size;
	int64_t s_pos;
};

ssize_t SourceRead(void *cookie, char *buf, size_t n)
{
	auto *s = static_cast<Source *>(cookie);
	if (s->s_pos >= s->s_size)
		return 0;
	size_t k = static_cast<size_t>(s->s_size - s->s_pos);
	if (k > n)
		k = n;
	if (s->s_mem != nullptr) {
		std::memcpy(buf, s->s_mem + s->s_pos, k);
	} else {
		ssize_t r = pread(s->s_fd, buf, k, static_cast<off_t>(s->s_pos));
		if (r < 0)
			return -1;
		k = static_cast<size_t>(r);
	}
	s->s_pos += static_cast<int64_t>(k);
	return static_cast<ssize_t>(k);
}

int SourceSeek(void *cookie, off64_t *off, int whence)
{
	auto *s = static_cast<Source *>(cookie);
	int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->s_pos : s->s_size;
	int64_t to = base + *off;
	if (to < 0) {
		errno = EINVAL;
		return -1;
	}
	s->s_pos = to;
	*off = to;
	return 0;
}

int SourceClose(void *cookie)
{
	delete static_cast<Source *>(cookie);
	return 0;
}

// A read-only stream on mem (size bytes), or on the file of fd; null when none can be made.
FILE *OpenSource(const unsigned char *mem, int fd, int64_t size, Source **out)
{
	auto *s = new (std::nothrow) Source{mem, fd, size, 0};
	if (s == nullptr)
		return nullptr;
	cookie_io_functions_t io{SourceRead, nullptr, SourceSeek, SourceClose};
	FILE *fp = fopencookie(s, "r", io);
	if (fp == nullptr) {
		delete s;
		return nullptr;
	}
	if (out != nullptr)
		*out = s;
	return fp;
}

// What a run keeps beyond its public fields.
struct RunPrivate {
	FILE *rp_page;   // the run's stream on its document, or null
	FILE *rp_packet; // the run's stream on the packet being run, made at the first packet
	Source *rp_packetsrc;
	char *rp_text; // rh_special's buffer
	size_t rp_textcap;
};

// ---- The open ----

thread_local DVIDoc *Opening; // the document whose postamble WalkPostamble is reading
thread_local bool OpeningLegacy;

const DVIDocOptions &Options(const DVIDoc *doc)
{
	return static_cast<const DocPrivate *>(doc->doc_private)->dp_opt;
}

int UsePostamble(PostambleHead *ph)
{
	DVIDoc *doc = Opening;
	doc->doc_lastbop = ph->ph_lastbop;
	doc->doc_num = ph->ph_num;
	doc->doc_den = ph->ph_den;
	doc->doc_mag = ph->ph_mag;
	doc->doc_tallest = ph->ph_tallest;
	doc->doc_widest = ph->ph_widest;
	// t and s are unsigned 16-bit fields; kept wider so that they cannot turn negative.
	doc->doc_pagecount = static_cast<uint16_t>(ph->ph_npages);
	doc->doc_stackdepth = static_cast<uint16_t>(ph->ph_stackdepth);
	if (OpeningLegacy)
		PublishPostambleFacts(doc);

	// Units that are not positive make every conversion factor 0, infinite or negative, and
	// every font size and position nonsense; TeX never writes them.
	if (doc->doc_num <= 0 || doc->doc_den <= 0 || doc->doc_mag <= 0)
		DiagBadUnits("postamble", doc->doc_num, doc->doc_den, doc->doc_mag);
	// 0 is what a program that never set the magnification leaves: it means none, not a
	// magnification that makes everything 0 pixels large.
	int16_t usermag = Options(doc).do_usermag;
	if (usermag < 0)
		FatalError(0, "user magnification %d is not positive", static_cast<int>(usermag));
	Conversion &cv = doc->doc_fonts->fs_conv;
	ComputeConversion(
		&cv, doc->doc_dpi, usermag == 0 ? 1000 : usermag, doc->doc_num, doc->doc_den, doc->doc_mag);
	SetActiveConversion(&cv);

	doc->doc_origin.pos_h = RoundInt32(doc->doc_origin.pos_hh * cv.cv_frompix);
	doc->doc_origin.pos_v = RoundInt32(doc->doc_origin.pos_vv * cv.cv_frompix);
	doc->doc_origin.pos_w = doc->doc_origin.pos_x = doc->doc_origin.pos_y = 0;
	doc->doc_origin.pos_z = 0;
	if (OpeningLegacy)
		PublishConversion(doc);
	return 0;
}

int DefineFont(PostambleFontDef *pfd)
{
	DVIDoc *doc = Opening;
	SearchTable *table = doc->doc_fonts->fs_table;
	int16_t flags = LK_CREATE | LK_EXCLUSIVE;
	if (LookupKey(table, pfd->pfd_id, &flags) == nullptr) {
		if (flags & LK_EXISTS)
			DiagFontRedefined(pfd->pfd_id);
		ReportError(1, 0, "cannot stash font %ld (out of memory?)", static_cast<long>(pfd->pfd_id));
	}

	// TeX writes only positive sizes; anything else would reach the font lookup as a negative or
	// infinite magnification.
	if (pfd->pfd_scale <= 0 || pfd->pfd_design <= 0)
		DiagBadFontSize(pfd->pfd_id, pfd->pfd_scale, pfd->pfd_design);

	const DVIDocOptions &opt = Options(doc);
	DVIDocFontLoader loader = opt.do_loader != nullptr ? opt.do_loader : NameOnlyDocFont;
	Font *f = loader(opt.do_loaderuser, pfd->pfd_name, pfd->pfd_scale, pfd->pfd_design,
		&doc->doc_fonts->fs_conv);
	// Looked up again: the loader is the caller's code, and the record's address is only
	// promised until the table next changes. The definition is kept so that a repetition of
	// it inside the pages can be checked.
	flags = 0;
	auto *def = static_cast<DVIFontDef *>(LookupKey(table, pfd->pfd_id, &flags));
	def->fd_font = f;
	def->fd_checksum = pfd->pfd_checksum;
	def->fd_scale = pfd->pfd_scale;
	def->fd_design = pfd->pfd_design;
	def->fd_name = SaveString(pfd->pfd_name);
	if (f == nullptr) {
		doc->doc_missingfonts++; // reported once, after the whole postamble
		return 0;
	}
	uint32_t dvisum = static_cast<uint32_t>(pfd->pfd_checksum);
	if (dvisum != 0 && f->fnt_checksum != 0 && dvisum != f->fnt_checksum)
		DiagChecksumMismatch(f->fnt_path != nullptr ? f->fnt_path : pfd->pfd_name,
			pfd->pfd_checksum, static_cast<int32_t>(f->fnt_checksum));
	return 0;
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]
void CheckPreamble(DVIDoc *doc)
{
	FILE *fp = doc->doc_input;
	rewind(fp);
	if (ReadU8(fp) != DVI_PRE)
		DiagMissing("PRE");
	// pTeX writes 2 here; a 3 is taken in a file whose trailer says 3.
	int id = ReadU8(fp);
	if (id != DVI_ID && !(id == DVI_PTEX_ID && doc->doc_id == DVI_PTEX_ID))
		DiagMismatched("version number");
	int32_t num = ReadS32(fp);
	int32_t den = ReadS32(fp);
	int32_t mag = ReadS32(fp);
	if (num <= 0 || den <= 0 || mag <= 0)
		DiagBadUnits("preamble", num, den, mag);
	if (num != doc->doc_num)
		DiagMismatched("numerator");
	if (den != doc->doc_den)
		DiagMismatched("denominator");
	if (mag != doc->doc_mag)
		DiagMismatched("\\magnification");
	for (int k = ReadU8(fp); k > 0; k--)
		(void)ReadU8(fp);
}

// XeTeX's extended files begin as DVI files do but with identification 5, 6 or 7 (their
// trailer too): said by name rather than as a missing postamble, in one line. A document's
// message gets the document's name in front of it when it is returned; the reader state's
// names the input itself.
void RefuseXdv(FILE *fp, bool legacy)
{
	unsigned char head[2];
	rewind(fp);
	if (std::fread(head, 1, 2, fp) == 2 && head[0] == DVI_PRE && head[1] >= DVI_XDV_FIRST_ID &&
		head[1] <= DVI_XDV_LAST_ID) {
		if (legacy)
			FatalError(0,
				"%s: an XDV file (XeTeX's extended DVI, identification byte %d), not a DVI file",
				DiagInputName(), head[1]);
		FatalError(0, "an XDV file (XeTeX's extended DVI, identification byte %d), not a DVI file",
			head[1]);
	}
	rewind(fp);
}

void FreeFontRecord(void *record, int32_t)
{
	auto *def = static_cast<DVIFontDef *>(record);
	if (def->fd_font != nullptr)
		FreeFont(def->fd_font);
	free(def->fd_name);
	def->fd_font = nullptr;
	def->fd_name = nullptr;
}

void FreeRecordOnly(void *record, int32_t)
{
	auto *def = static_cast<DVIFontDef *>(record);
	free(def->fd_name);
	def->fd_name = nullptr;
}

// Restores the thread's settings however a call ends.
struct ThreadSettings {
	const Conversion *ts_cv;
	const char *ts_name;
	ThreadSettings(const Conversion *cv, const char *name)
		: ts_cv(SetActiveConversion(cv)), ts_name(SetThreadInputName(name))
	{}
	~ThreadSettings()
	{
		SetActiveConversion(ts_cv);
		SetThreadInputName(ts_name);
	}
	ThreadSettings(const ThreadSettings &) = delete;
	ThreadSettings &operator=(const ThreadSettings &) = delete;
};

struct OpenCall {
	DVIDoc *oc_doc;
	FILE *oc_input;
	const DVIDocOptions *oc_opt;
};

void OpenAndIndex(void *arg)
{
	auto *oc = static_cast<OpenCall *>(arg);
	DVIDoc *doc = oc->oc_doc;
	ThreadSettings ts(nullptr, doc->doc_name);
	OpenDocument(doc, oc->oc_input, oc->oc_opt, false);
	BuildPageIndex(doc->doc_input, &doc->doc_pages);
}

void WarnTo(void *user, const char *text)
{
	const auto *opt = static_cast<const DVIDocOptions *>(user);
	opt->do_warn(opt->do_warnuser, text);
}

// The document record with its name and options, before anything is read.
DVIDoc *NewDocument(const char *name, const DVIDocOptions *opt, ErrorReport *er)
{
	auto *doc = static_cast<DVIDoc *>(calloc(1, sizeof(DVIDoc)));
	auto *dp = static_cast<DocPrivate *>(calloc(1, sizeof(DocPrivate)));
	char *copy = name != nullptr ? strdup(name) : nullptr;
	if (doc == nullptr || dp == nullptr || (name != nullptr && copy == nullptr)) {
		free(doc);
		free(dp);
		free(copy);
		SetErrorReport(er, 1, "%s: out of memory for a DVI document", name != nullptr ? name : "");
		return nullptr;
	}
	dp->dp_opt = opt != nullptr ? *opt : DVI_DOC_DEFAULTS;
	dp->dp_opt.do_name = nullptr; // kept as doc_name
	dp->dp_fd = -1;
	doc->doc_private = dp;
	doc->doc_name = copy;
	return doc;
}

// Opens doc on input under a capture; on failure frees doc and fills er with the message.
DVIDoc *FinishOpen(DVIDoc *doc, FILE *input, const DVIDocOptions *opt, ErrorReport *er)
{
	OpenCall oc{doc, input, opt};
	const DVIDocOptions &o = Options(doc);
	ErrorReport local;
	int status = CaptureErrors(OpenAndIndex, &oc, &local, o.do_warn != nullptr ? WarnTo : nullptr,
		const_cast<DVIDocOptions *>(&o));
	if (status == 0)
		return doc;
	SetErrorReport(er, status, "%s: %s", doc->doc_name, local.er_text);
	CloseDVIDoc(doc);
	return nullptr;
}

} // namespace

// ---- Font sets ----

DVIFontSet *NewDVIFontSet(
	const Conversion *cv, int32_t scale, int ownfonts, int maxdrift, ErrorReport *er)
{
	auto *fs = static_cast<DVIFontSet *>(calloc(1, sizeof(DVIFontSet)));
	SearchTable *t = fs != nullptr ? NewSearchTable(sizeof(DVIFontDef)) : nullptr;
	if (t == nullptr) {
		free(fs);
		SetErrorReport(er, 1, "cannot create font table (out of memory?)");
		return nullptr;
	}
	fs->fs_table = t;
	if (cv != nullptr)
		fs->fs_conv = *cv;
	fs->fs_scale = scale;
	fs->fs_ownfonts = static_cast<int16_t>(ownfonts != 0);
	fs->fs_maxdrift = static_cast<int16_t>(maxdrift);
	return fs;
}

int AddDVIFontDef(DVIFontSet *fs, int32_t fontnum, Font *f, int32_t checksum, int32_t scale,
	int32_t design, const char *name, ErrorReport *er)
{
	char *copy = strdup(name != nullptr ? name : "");
	if (copy == nullptr)
		return SetErrorReport(er, 1, "cannot stash font %ld (out of memory?)", long(fontnum));
	int16_t flags = LK_CREATE | LK_EXCLUSIVE;
	auto *def = static_cast<DVIFontDef *>(LookupKey(fs->fs_table, fontnum, &flags));
	if (def == nullptr) {
		free(copy);
		if (flags & LK_EXISTS)
			return SetErrorReport(er, 1, "font %ld is defined twice", long(fontnum));
		return SetErrorReport(er, 1, "cannot stash font %ld (out of memory?)", long(fontnum));
	}
	def->fd_font = f;
	def->fd_checksum = checksum;
	def->fd_scale = scale;
	def->fd_design = design;
	def->fd_name = copy;
	return 0;
}

const DVIFontDef *FindDVIFontDef(const DVIFontSet *fs, int32_t fontnum)
{
	int16_t flags = 0;
	return static_cast<const DVIFontDef *>(LookupKey(fs->fs_table, fontnum, &flags));
}

void FreeDVIFontSet(DVIFontSet *fs)
{
	if (fs == nullptr)
		return;
	if (fs->fs_table != nullptr) {
		ForEachEntry(fs->fs_table, fs->fs_ownfonts ? FreeFontRecord : FreeRecordOnly);
		FreeSearchTable(fs->fs_table);
	}
	free(fs);
}

// ---- Documents ----

void OpenDocument(DVIDoc *doc, FILE *input, const DVIDocOptions *opt, bool legacy)
{
	// A failed fopen passed on unchecked would otherwise crash deep inside the stdio calls.
	if (input == nullptr)
		ReportError(1, 0,
			legacy ? "no DVI input to read (OpenDVIState needs an open stream)"
				   : "no DVI input to read (no stream given)");
	auto *dp = static_cast<DocPrivate *>(doc->doc_private);
	if (doc->doc_bytes == nullptr) {
		doc->doc_input = EnsureSeekable(input);
		if (doc->doc_input == nullptr)
			ReportError(1, -1, "unable to copy input to temp file (disk full?)");
		dp->dp_fd = fileno(doc->doc_input);
		struct stat st;
		if (!legacy && fstat(dp->dp_fd, &st) == 0)
			doc->doc_size = static_cast<size_t>(st.st_size);
	} else {
		doc->doc_input = input;
	}

	// One inch right and down, moved by the offsets (thousandths of an inch). Computed wide
	// and kept to 32 bits, so that no offset makes the arithmetic overflow.
	int dpi = opt->do_dpi;
	doc->doc_origin.pos_hh = static_cast<int32_t>((1000 + int64_t(opt->do_hoffset)) * dpi / 1000);
	doc->doc_origin.pos_vv =
		static_cast<int32_t>(int64_t(dpi) * (1000 + int64_t(opt->do_voffset)) / 1000);

	// Fonts from a DVIFontCache are the cache's to free.
	doc->doc_fonts =
		NewDVIFontSet(nullptr, 0, opt->do_loader != CachedDocFont, opt->do_maxdrift, nullptr);
	if (doc->doc_fonts == nullptr)
		ReportError(1, 0, "cannot create font table (out of memory?)");
	doc->doc_missingfonts = 0;
	doc->doc_dpi = static_cast<int16_t>(dpi);
	if (legacy)
		PublishPostambleFacts(doc);

	RefuseXdv(doc->doc_input, legacy);
	DVIDoc *outerDoc = Opening;
	bool outerLegacy = OpeningLegacy;
	const Conversion *outerCv = ActiveConversion();
	struct Restore {
		DVIDoc *r_doc;
		bool r_legacy;
		const Conversion *r_cv;
		~Restore()
		{
			Opening = r_doc;
			OpeningLegacy = r_legacy;
			SetActiveConversion(r_cv == &DVIConv ? nullptr : r_cv);
		}
	} restore{outerDoc, outerLegacy, outerCv};
	Opening = doc;
	OpeningLegacy = legacy;
	WalkPostamble(doc->doc_input, UsePostamble, DefineFont);
	doc->doc_id = static_cast<int16_t>(LastTrailerId());
	if (legacy)
		PublishPostambleFacts(doc);
	if (doc->doc_missingfonts != 0 && !opt->do_missingok)
		DiagMissingFonts(doc->doc_missingfonts);
	CheckPreamble(doc);
	long body = ftell(doc->doc_input);
	doc->doc_bodystart = static_cast<int32_t>(body);
}

void ReleaseDocument(DVIDoc *doc)
{
	// Fonts first: a font type may keep its own file open, and FreeFont closes it.
	FreeDVIFontSet(doc->doc_fonts);
	doc->doc_fonts = nullptr;
	// The input is the caller's stream or the anonymous copy made of it; the copy has no name,
	// so closing it removes it.
	if (doc->doc_input != nullptr)
		fclose(doc->doc_input);
	doc->doc_input = nullptr;
	FreePageIndex(&doc->doc_pages);
	free(doc->doc_bytes);
	doc->doc_bytes = nullptr;
}

DVIDoc *OpenDVIDocPath(const char *path, const DVIDocOptions *opt, ErrorReport *er)
{
	if (path == nullptr) {
		SetErrorReport(er, 1, "no DVI file named");
		return nullptr;
	}
	FILE *fp = fopen(path, "rb");
	if (fp == nullptr) {
		int e = errno;
		SetErrorReport(er, 1, "cannot read %s: %s",
			opt != nullptr && opt->do_name ? opt->do_name : path, strerror(e));
		return nullptr;
	}
	DVIDoc *doc = NewDocument(opt != nullptr && opt->do_name ? opt->do_name : path, opt, er);
	if (doc == nullptr) {
		fclose(fp);
		return nullptr;
	}
	return FinishOpen(doc, fp, opt != nullptr ? opt : &DVI_DOC_DEFAULTS, er);
}

DVIDoc *OpenDVIDocStream(FILE *input, const DVIDocOptions *opt, ErrorReport *er)
{
	DVIDoc *doc = NewDocument(opt != nullptr && opt->do_name ? opt->do_name : "the input", opt, er);
	if (doc == nullptr) {
		if (input != nullptr)
			fclose(input);
		return nullptr;
	}
	return FinishOpen(doc, input, opt != nullptr ? opt : &DVI_DOC_DEFAULTS, er);
}

DVIDoc *OpenDVIDocBytes(const void *data, size_t size, const DVIDocOptions *opt, ErrorReport *er)
{
	DVIDoc *doc = NewDocument(opt != nullptr && opt->do_name ? opt->do_name : "the input", opt, er);
	if (doc == nullptr)
		return nullptr;
	doc->doc_bytes = static_cast<unsigned char *>(malloc(size > 0 ? size : 1));
	FILE *fp = nullptr;
	if (doc->doc_bytes != nullptr) {
		if (size > 0)
			std::memcpy(doc->doc_bytes, data, size);
		doc->doc_size = size;
		fp = OpenSource(doc->doc_bytes, -1, static_cast<int64_t>(size), nullptr);
	}
	if (fp == nullptr) {
		SetErrorReport(er, 1, "%s: out of memory for a DVI document", doc->doc_name);
		CloseDVIDoc(doc);
		return nullptr;
	}
	return FinishOpen(doc, fp, opt != nullptr ? opt : &DVI_DOC_DEFAULTS, er);
}

void CloseDVIDoc(DVIDoc *doc)
{
	if (doc == nullptr)
		return;
	ReleaseDocument(doc);
	free(doc->doc_private);
	free(doc->doc_name);
	free(doc);
}

const DVIPageEntry *DVIDocPage(const DVIDoc *doc, int64_t n)
{
	if (doc == nullptr || n < 1 || n > doc->doc_pages.pix_count)
		return nullptr;
	return &doc->doc_pages.pix_pages[n - 1];
}

Font *NameOnlyDocFont(void *, const char *name, int32_t s, int32_t d, const Conversion *)
{
	return NameOnlyFont(name, s, d);
}

Font *MetricOnlyDocFont(void *, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	const Conversion *outer = SetActiveConversion(cv);
	Font *f = MetricOnlyFont(name, s, d);
	SetActiveConversion(outer);
	return f;
}

Font *RasterDocFont(void *, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	const Conversion *outer = SetActiveConversion(cv);
	const char *tried = nullptr;
	Font *f = FetchFont(name, s, d, nullptr, &tried);
	if (f == nullptr)
		DiagNoFont(name, s, d, nullptr, tried);
	SetActiveConversion(outer);
	return f;
}

// ---- Fonts for several documents ----

struct DVIFontCache {
	DVIDocFontLoader fc_loader;
	void *fc_user;
	std::mutex fc_lock;
	// name, scaled size, design size, and the conversion's pixels per DVI unit and resolution
	std::map<std::tuple<std::string, int32_t, int32_t, double, double>, Font *> fc_fonts;
};

DVIFontCache *NewDVIFontCache(DVIDocFontLoader loader, void *loaderuser)
{
	auto *c = new (std::nothrow) DVIFontCache;
	if (c == nullptr)
		return nullptr;
	c->fc_loader = loader != nullptr ? loader : NameOnlyDocFont;
	c->fc_user = loaderuser;
	return c;
}

Font *CachedDocFont(void *cache, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	auto *c = static_cast<DVIFontCache *>(cache);
	std::lock_guard<std::mutex> hold(c->fc_lock);
	auto key = std::make_tuple(std::string(name), s, d, cv->cv_topix, cv->cv_dpi * cv->cv_mag);
	auto it = c->fc_fonts.find(key);
	if (it != c->fc_fonts.end())
		return it->second;
	Font *f = c->fc_loader(c->fc_user, name, s, d, cv);
	if (f != nullptr)
		c->fc_fonts.emplace(std::move(key), f);
	return f;
}

int32_t DVIFontCacheSize(const DVIFontCache *cache)
{
	return static_cast<int32_t>(cache->fc_fonts.size());
}

void FreeDVIFontCache(DVIFontCache *cache)
{
	if (cache == nullptr)
		return;
	for (auto &kv : cache->fc_fonts)
		FreeFont(kv.second);
	delete cache;
}

// ---- Runs ----

DVIRun *NewDVIRun(DVIDoc *doc, ErrorReport *er)
{
	auto *run = static_cast<DVIRun *>(calloc(1, sizeof(DVIRun)));
	auto *rp = static_cast<RunPrivate *>(calloc(1, sizeof(RunPrivate)));
	size_t depth = doc != nullptr ? static_cast<size_t>(doc->doc_stackdepth) : 16;
	auto *stack = static_cast<DVIPosition *>(calloc(depth > 0 ? depth : 1, sizeof(DVIPosition)));
	FILE *fp = nullptr;
	bool ok = run != nullptr && rp != nullptr && stack != nullptr;
	if (ok && doc != nullptr) {
		const auto *dp = static_cast<const DocPrivate *>(doc->doc_private);
		fp = OpenSource(doc->doc_bytes, dp->dp_fd, static_cast<int64_t>(doc->doc_size), nullptr);
		ok = fp != nullptr;
	}
	if (!ok) {
		free(run);
		free(rp);
		free(stack);
		SetErrorReport(
			er, 1, "%s: out of memory for a run record", doc != nullptr ? doc->doc_name : "DVI");
		return nullptr;
	}
	rp->rp_page = fp;
	run->run_doc = doc;
	run->run_stack = run->run_sp = stack;
	run->run_end = stack + depth;
	run->run_private = rp;
	if (doc != nullptr)
		run->run_pos = doc->doc_origin;
	return run;
}

void FreeDVIRun(DVIRun *run)
{
	if (run == nullptr)
		return;
	auto *rp = static_cast<RunPrivate *>(run->run_private);
	if (rp->rp_page != nullptr)
		fclose(rp->rp_page);
	if (rp->rp_packet != nullptr)
		fclose(rp->rp_packet);
	free(rp->rp_text);
	free(rp);
	free(run->run_stack);
	free(run);
}

namespace {

struct PageCall {
	DVIRun *pc_run;
	int64_t pc_n;
	const DVIRunHooks *pc_hooks;
	void *pc_user;
};

void RunPage(void *arg)
{
	auto *pc = static_cast<PageCall *>(arg);
	DVIRun *run = pc->pc_run;
	DVIDoc *doc = run->run_doc;
	auto *rp = static_cast<RunPrivate *>(run->run_private);
	ThreadSettings ts(&doc->doc_fonts->fs_conv, doc->doc_name);
	const DVIPageEntry *pe = DVIDocPage(doc, pc->pc_n);
	if (pe == nullptr)
		FatalError(0, "there is no page %lld (the document has %lld)",
			static_cast<long long>(pc->pc_n), static_cast<long long>(doc->doc_pages.pix_count));
	if (fseeko(rp->rp_page, static_cast<off_t>(static_cast<uint32_t>(pe->pe_offset)), SEEK_SET) !=
		0)
		FatalError(-1, "cannot seek to page %lld", static_cast<long long>(pc->pc_n));
	Interp it{};
	it.in_fp = rp->rp_page;
	it.in_pos = &run->run_pos;
	it.in_origin = &doc->doc_origin;
	it.in_stack = &run->run_stack;
	it.in_sp = &run->run_sp;
	it.in_end = &run->run_end;
	it.in_cv = &doc->doc_fonts->fs_conv;
	it.in_maxdrift = doc->doc_fonts->fs_maxdrift;
	it.in_fonts = doc->doc_fonts->fs_table;
	it.in_prevpage = &run->run_prevpage;
	it.in_shared = true;
	it.in_dir = doc->doc_id == 3;
	it.in_hk = pc->pc_hooks;
	it.in_user = pc->pc_user;
	it.in_run = run;
	it.in_text = &rp->rp_text;
	it.in_textcap = &rp->rp_textcap;
	run->run_page = pc->pc_n;
	if (InterpretPage(&it, pc->pc_n) == 0)
		FatalError(0, "page %lld is not where the index put it", static_cast<long long>(pc->pc_n));
}

struct PacketCall {
	DVIRun *kc_run;
	const DVIFontSet *kc_fonts;
	const unsigned char *kc_bytes;
	size_t kc_n;
	const DVIPosition *kc_start;
	int32_t kc_first;
	const DVIRunHooks *kc_hooks;
	void *kc_user;
};

void RunPacket(void *arg)
{
	auto *kc = static_cast<PacketCall *>(arg);
	DVIRun *run = kc->kc_run;
	auto *rp = static_cast<RunPrivate *>(run->run_private);
	ThreadSettings ts(
		&kc->kc_fonts->fs_conv, run->run_doc != nullptr ? run->run_doc->doc_name : nullptr);
	if (rp->rp_packet == nullptr) {
		rp->rp_packet =
			OpenSource(kc->kc_bytes, -1, static_cast<int64_t>(kc->kc_n), &rp->rp_packetsrc);
		if (rp->rp_packet == nullptr)
			FatalError(-1, "cannot read a character packet");
	}
	rp->rp_packetsrc->s_mem = kc->kc_bytes;
	rp->rp_packetsrc->s_size = static_cast<int64_t>(kc->kc_n);
	if (fseeko(rp->rp_packet, 0, SEEK_SET) != 0)
		FatalError(-1, "cannot read a character packet");
	clearerr(rp->rp_packet);
	Interp it{};
	it.in_fp = rp->rp_packet;
	it.in_pos = &run->run_pos;
	it.in_origin = kc->kc_start;
	it.in_stack = &run->run_stack;
	it.in_sp = &run->run_sp;
	it.in_end = &run->run_end;
	it.in_grow = run;
	it.in_cv = &kc->kc_fonts->fs_conv;
	it.in_maxdrift = kc->kc_fonts->fs_maxdrift;
	it.in_fonts = kc->kc_fonts->fs_table;
	it.in_scale = kc->kc_fonts->fs_scale;
	it.in_prevpage = &run->run_prevpage;
	it.in_shared = true;
	it.in_hk = kc->kc_hooks;
	it.in_user = kc->kc_user;
	it.in_run = run;
	it.in_text = &rp->rp_text;
	it.in_textcap = &rp->rp_textcap;
	run->run_pos = *kc->kc_start;
	InterpretPacket(&it, kc->kc_first);
}

void RunWarnTo(void *user, const char *text)
{
	const auto *doc = static_cast<const DVIDoc *>(user);
	const DVIDocOptions &o = Options(doc);
	o.do_warn(o.do_warnuser, text);
}

} // namespace

int RunDVIDocPage(DVIRun *run, int64_t n, const DVIRunHooks *hooks, void *user, ErrorReport *er)
{
	DVIDoc *doc = run->run_doc;
	if (doc == nullptr)
		return SetErrorReport(er, 1, "this run record has no document");
	PageCall pc{run, n, hooks, user};
	ErrorReport local;
	bool warn = Options(doc).do_warn != nullptr;
	int status = CaptureErrors(RunPage, &pc, &local, warn ? RunWarnTo : nullptr, doc);
	run->run_sp = run->run_stack; // a failed page leaves nothing on the stack
	if (status == 0)
		return 0;
	auto *rp = static_cast<RunPrivate *>(run->run_private);
	long at = ftell(rp->rp_page);
	if (DVIDocPage(doc, n) == nullptr || at < 0)
		SetErrorReport(er, status, "%s: %s", doc->doc_name, local.er_text);
	else
		SetErrorReport(er, status, "%s: page %lld, at byte %ld: %s", doc->doc_name,
			static_cast<long long>(n), at, local.er_text);
	run->run_page = 0;
	return status;
}

int RunDVIPacket(DVIRun *run, const DVIFontSet *fonts, const unsigned char *bytes, size_t n,
	const DVIPosition *start, int32_t firstfont, const DVIRunHooks *hooks, void *user,
	ErrorReport *er)
{
	PacketCall kc{run, fonts, bytes, n, start, firstfont, hooks, user};
	ErrorReport local;
	size_t used = static_cast<size_t>(run->run_sp - run->run_stack);
	bool warn = run->run_doc != nullptr && Options(run->run_doc).do_warn != nullptr;
	int status = CaptureErrors(RunPacket, &kc, &local, warn ? RunWarnTo : nullptr, run->run_doc);
	if (status == 0)
		return 0;
	run->run_sp = run->run_stack + used; // the stack as the packet found it
	auto *rp = static_cast<RunPrivate *>(run->run_private);
	long at = rp->rp_packet != nullptr ? ftell(rp->rp_packet) : -1;
	SetErrorReport(er, status, "character packet, at byte %ld: %s", at, local.er_text);
	return status;
}
