// dviinfo: the smallest DVI driver built on the library. It opens each DVI file (or standard
// input, which is copied to an anonymous temporary file) as a document (dvidoc.h), lists the
// fonts of the postamble and the conversion factors, then runs the pages front to back with the
// library's page interpreter, printing each page's position and \count values (as TeX shows
// them: trailing zeros dropped), the numbers of the fonts it selects and its number of rules.
//
//     usage: dviinfo [-r dpi] [-p pages]... [-c fontdesc] [file.dvi...]   (no file or -: stdin)
//
// Several files are listed one after the other. A file that cannot be read or is damaged is
// reported with the library's reason (the document calls return it as a value) and the files
// after it are still listed; the status is 1 when any file failed. pTeX's files
// (identification 3) are listed as DVI files are; XeTeX's XDV files are refused with a message
// naming the format.
//
// Fonts are not looked up: the library's NameOnlyDocFont loader records each definition's name
// and sizes, which is all a listing needs. A real driver's loader would call the font lookup.
// With a font configuration (-c, or $TEXFONTDESC) each font is also looked for as a virtual font
// (FetchVirtualFont), and a virtual font is listed with its local fonts, theirs below them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvisupport/dvidoc.h"
#include "dvisupport/dvipage.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/pagelist.h"
#include "dvisupport/search.h"
#include "dvisupport/vffont.h"

namespace {

bool LookForVirtual; // a font configuration was given

// A virtual font's local fonts, indented by depth, each looked for as a virtual font in turn
// (the lookup bounds the nesting and stops loops: a local font that would loop is not virtual).
void ShowLocalFonts(Font *vf, int depth)
{
	for (int i = 0; i < VirtualFontCount(vf); i++) {
		const VFLocalFont *l = VirtualLocalFont(vf, i);
		printf("%*slocal %ld: %s scaled %ld design %ld checksum 0%lo\n", 2 * depth, "",
			static_cast<long>(l->vl_number), l->vl_name, static_cast<long>(l->vl_scaled),
			static_cast<long>(l->vl_designdvi), static_cast<unsigned long>(l->vl_checksum));
		if (depth >= 2 * VF_MAX_DEPTH)
			continue;
		Font *sub = FetchVirtualFont(l->vl_name, l->vl_scaled, l->vl_designdvi, nullptr, nullptr);
		if (sub == nullptr)
			continue;
		printf("%*svirtual: %s\n", 2 * depth + 2, "", sub->fnt_path);
		ShowLocalFonts(sub, depth + 2);
		FreeFont(sub);
	}
}

// The fonts in the postamble's order, as the document's loader is called for them; the listing
// shows them so, each with its definition's number and checksum from the document's font set.
std::vector<Font *> LoadOrder;

Font *ListedFont(void *user, const char *name, int32_t s, int32_t d, const Conversion *cv)
{
	Font *f = NameOnlyDocFont(user, name, s, d, cv);
	if (f != nullptr)
		LoadOrder.push_back(f);
	return f;
}

const Font *Wanted;
const DVIFontDef *FoundDef;
int32_t FoundNumber;

void FindDef(void *record, int32_t key)
{
	const DVIFontDef *def = static_cast<const DVIFontDef *>(record);
	if (def->fd_font == Wanted && FoundDef == nullptr) {
		FoundDef = def;
		FoundNumber = key;
	}
}

// What the hooks share.
struct Listing {
	PageSelection *sel;         // -p lists; null: every page
	std::vector<int32_t> fonts; // font numbers in order of first selection
	long rules;
};

int BeginPage(void *user, DVIRun *, const int32_t *counts, int64_t position)
{
	Listing *l = static_cast<Listing *>(user);
	if (l->sel != nullptr && !PageWanted(l->sel, counts, position))
		return 0;
	int last = 9;
	while (last > 0 && counts[last] == 0)
		last--;
	printf("page %lld: [", static_cast<long long>(position));
	for (int i = 0; i <= last; i++)
		printf(i ? ".%ld" : "%ld", static_cast<long>(counts[i]));
	printf("]");
	l->fonts.clear();
	l->rules = 0;
	return 1;
}

void FontChange(void *user, DVIRun *, Font *, int32_t fontnum)
{
	Listing *l = static_cast<Listing *>(user);
	for (int32_t k : l->fonts)
		if (k == fontnum)
			return;
	l->fonts.push_back(fontnum);
}

void CountRule(void *user, DVIRun *, const DVIPosition *, int32_t, int32_t, int32_t, int32_t, int)
{
	static_cast<Listing *>(user)->rules++;
}

void EndPage(void *user, DVIRun *)
{
	Listing *l = static_cast<Listing *>(user);
	printf(" fonts:");
	for (int32_t k : l->fonts)
		printf(" %ld", static_cast<long>(k));
	printf(" rules: %ld\n", l->rules);
}

// Characters and specials are of no interest here: their hooks stay null (specials skipped).
const DVIRunHooks Hooks = {BeginPage, nullptr, CountRule, nullptr, FontChange, EndPage, nullptr};

void Warn(void *, const char *text)
{
	fflush(stdout);
	fprintf(stderr, "%s: %s\n", ProgramName, text);
}

// A document's failure ("NAME: REASON", or "NAME: page N, at byte B: REASON") as the reader
// state reported it: the reason, and for the DVI-file diagnostics the line after it.
void SayFailure(const char *name, const char *text)
{
	std::string reason = text, head = std::string(name) + ": ";
	if (reason.rfind(head, 0) == 0)
		reason.erase(0, head.size());
	long long page, byte;
	int used = 0;
	if (sscanf(reason.c_str(), "page %lld, at byte %lld: %n", &page, &byte, &used) == 2 && used > 0)
		reason.erase(0, static_cast<size_t>(used));
	auto starts = [&reason](const char *p) { return reason.rfind(p, 0) == 0; };
	bool dvi = starts("unexpected ") || starts("missing ") || starts("mismatched ") ||
		starts("undefined DVI opcode ") || starts("cannot find postamble") ||
		starts("DVI file wants font ") || starts("DVI file redefines font ") ||
		(starts("bad size for font ") && reason.find(" in DVI file") != std::string::npos);
	fflush(stdout);
	fprintf(stderr, "%s: %s\n", ProgramName, reason.c_str());
	if (dvi)
		fprintf(stderr, "%s: (are you sure %s is a DVI file?)\n", ProgramName, name);
}

// Lists one file ("-" for standard input). Returns false when it failed.
bool ListFile(const char *path, int dpi, Listing *listing)
{
	FILE *in = stdin;
	const char *name = "`stdin'";
	if (strcmp(path, "-") != 0) {
		name = path;
		in = fopen(path, "rb");
		if (in == nullptr) {
			fflush(stdout);
			fprintf(stderr, "%s: cannot read %s: %s\n", ProgramName, path, strerror(errno));
			return false;
		}
	}
	DVIDocOptions opt = DVI_DOC_DEFAULTS;
	opt.do_dpi = dpi;
	opt.do_usermag = 1000;
	opt.do_loader = ListedFont;
	opt.do_name = name;
	opt.do_warn = Warn;
	LoadOrder.clear();
	ErrorReport er;
	DVIDoc *doc = OpenDVIDocStream(in, &opt, &er);
	if (doc == nullptr) {
		SayFailure(name, er.er_text);
		return false;
	}
	const Conversion &cv = doc->doc_fonts->fs_conv;
	printf("file: %s\n", name);
	printf("num %ld den %ld mag %ld\n", static_cast<long>(doc->doc_num),
		static_cast<long>(doc->doc_den), static_cast<long>(doc->doc_mag));
	printf("at %d dpi: %.10g pixels per DVI unit, %.10g DVI units per pixel, magnification %.10g\n",
		dpi, cv.cv_topix, cv.cv_frompix, cv.cv_mag);
	printf("origin: %ld,%ld pixels = %ld,%ld DVI units\n",
		static_cast<long>(doc->doc_origin.pos_hh), static_cast<long>(doc->doc_origin.pos_vv),
		static_cast<long>(doc->doc_origin.pos_h), static_cast<long>(doc->doc_origin.pos_v));
	printf("postamble: %ld pages, stack depth %ld, tallest %ld, widest %ld\n",
		static_cast<long>(doc->doc_pagecount), static_cast<long>(doc->doc_stackdepth),
		static_cast<long>(doc->doc_tallest), static_cast<long>(doc->doc_widest));
	printf("fonts:\n");
	for (const Font *f : LoadOrder) {
		Wanted = f;
		FoundDef = nullptr;
		ForEachEntry(doc->doc_fonts->fs_table, FindDef);
		if (FoundDef == nullptr)
			continue;
		printf("  font %ld: %s scaled %ld design %ld checksum 0%lo\n",
			static_cast<long>(FoundNumber), f->fnt_name, static_cast<long>(f->fnt_scaledsize),
			static_cast<long>(f->fnt_designsize),
			static_cast<unsigned long>(static_cast<uint32_t>(FoundDef->fd_checksum)));
		if (!LookForVirtual)
			continue;
		Font *vf =
			FetchVirtualFont(f->fnt_name, f->fnt_scaledsize, f->fnt_designsize, nullptr, nullptr);
		if (vf != nullptr) {
			printf("    virtual: %s\n", vf->fnt_path);
			ShowLocalFonts(vf, 3);
			FreeFont(vf);
		}
	}
	bool ok = true;
	DVIRun *run = NewDVIRun(doc, &er);
	if (run == nullptr) {
		SayFailure(name, er.er_text);
		ok = false;
	}
	int64_t pages = doc->doc_pages.pix_count;
	for (int64_t n = 1; ok && n <= pages; n++) {
		if (RunDVIDocPage(run, n, &Hooks, listing, &er) != 0) {
			SayFailure(name, er.er_text);
			ok = false;
		}
	}
	if (ok)
		printf("pages: %lld\n", static_cast<long long>(pages));
	FreeDVIRun(run);
	CloseDVIDoc(doc);
	fflush(stdout);
	return ok;
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = "dviinfo";
	static const char Usage[] = "usage: %s [-r dpi] [-p pages]... [-c fontdesc] [file.dvi...]\n";
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		printf(Usage, ProgramName);
		printf("Print a DVI file's postamble, fonts and conversion at dpi pixels per inch\n"
			   "(default 300), then every page's position, \\count values, fonts and rules.\n"
			   "Without a file, or with -, standard input is read. Several files are listed\n"
			   "one after the other, a blank line between them; one that fails is reported\n"
			   "and the others are still listed (the status is then 1).\n"
			   "\n"
			   "-p PAGES (repeatable) lists only these pages: lists of up to ten period-separated\n"
			   "\\count fields, separated by blanks or commas. A field is n, n-m, n-, -m, -, *,\n"
			   "empty, even or odd (':' may stand for '-', '_' is a minus sign: _3 is -3). A list\n"
			   "'=F' matches F against the page's position in the file. Examples: 1-3  5:  _3-_1\n"
			   "1.2  =3  =even  1,3,5  odd\n"
			   "\n"
			   "-c FONTDESC (or $TEXFONTDESC) looks each font up as a virtual font through that\n"
			   "font configuration and lists a virtual font's local fonts below it.\n");
		return 0;
	}
	int dpi = 300;
	Listing listing{};
	int i = 1;
	const char *fontdesc = nullptr;
	while (i < argc &&
		(strcmp(argv[i], "-r") == 0 || strcmp(argv[i], "-p") == 0 || strcmp(argv[i], "-c") == 0)) {
		if (i + 1 == argc) {
			fprintf(stderr, "%s: missing argument after %s\n", ProgramName, argv[i]);
			fprintf(stderr, Usage, ProgramName);
			return 1;
		}
		const char *arg = argv[i + 1];
		if (argv[i][1] == 'c') {
			fontdesc = arg;
		} else if (argv[i][1] == 'r') {
			char *end;
			long v = strtol(arg, &end, 10);
			if (end == arg || *end != '\0' || v <= 0 || v > 32767)
				ReportError(1, 0, "bad resolution \"%s\" (want a number from 1 to 32767)", arg);
			dpi = static_cast<int>(v);
		} else {
			if (listing.sel == nullptr && (listing.sel = NewPageSelection()) == nullptr)
				DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
			// A word that holds no list (empty, or only blanks and commas) names no page:
			// surely a slip, refused like the malformed ones.
			int64_t before = listing.sel->ps_count;
			if (ReadPageList(listing.sel, arg) != 0 || listing.sel->ps_count == before)
				ReportError(1, 0, "bad page list \"%s\"", arg);
		}
		i += 2;
	}
	// The files: none (standard input), or any number; an option among them is a slip.
	for (int k = i; k < argc; k++) {
		if (argv[k][0] == '-' && argv[k][1] != '\0') {
			fprintf(stderr, "%s: unknown option %s\n", ProgramName, argv[k]);
			fprintf(stderr, Usage, ProgramName);
			return 1;
		}
	}
	if (fontdesc != nullptr || getenv("TEXFONTDESC") != nullptr) {
		InitFonts(fontdesc);
		LookForVirtual = true;
	}
	int failed = 0;
	if (i == argc) {
		failed += !ListFile("-", dpi, &listing);
	} else {
		for (int k = i; k < argc; k++) {
			if (k > i)
				printf("\n");
			failed += !ListFile(argv[k], dpi, &listing);
		}
	}
	FreePageSelection(listing.sel);
	return failed > 0 ? 1 : 0;
}
