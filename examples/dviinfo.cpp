// dviinfo: the smallest DVI driver built on the library. It opens a DVI file (or standard
// input, which is copied to an anonymous temporary file) with OpenDVIState, lists the fonts of
// the postamble and the conversion factors, then runs the pages front to back with the
// library's page interpreter, printing each page's position and \count values (as TeX shows
// them: trailing zeros dropped), the numbers of the fonts it selects and its number of rules.
//
//     usage: dviinfo [-r dpi] [-p pages]... [-c fontdesc] [file.dvi]   (no file or -: stdin)
//
// Fonts are not looked up: the library's NameOnlyFont loader records each definition's name and
// sizes, which is all a listing needs. A real driver's loader would call the font lookup instead.
// With a font configuration (-c, or $TEXFONTDESC) each font is also looked for as a virtual font
// (FetchVirtualFont), and a virtual font is listed with its local fonts, theirs below them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/pagelist.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/vffont.h"

namespace {

// The postamble is walked a second time only to show each definition's checksum, which the
// loader is not given.
int IgnoreHead(PostambleHead *)
{
	return 0;
}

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

int ShowFont(PostambleFontDef *pfd)
{
	Font *f = FindDVIFont(pfd->pfd_id);
	printf("  font %ld: %s scaled %ld design %ld checksum 0%lo\n", static_cast<long>(pfd->pfd_id),
		f->fnt_name, static_cast<long>(f->fnt_scaledsize), static_cast<long>(f->fnt_designsize),
		static_cast<unsigned long>(static_cast<uint32_t>(pfd->pfd_checksum)));
	if (!LookForVirtual)
		return 0;
	Font *vf =
		FetchVirtualFont(f->fnt_name, f->fnt_scaledsize, f->fnt_designsize, nullptr, nullptr);
	if (vf != nullptr) {
		printf("    virtual: %s\n", vf->fnt_path);
		ShowLocalFonts(vf, 3);
		FreeFont(vf);
	}
	return 0;
}

// What the hooks share.
struct Listing {
	PageSelection *sel;         // -p lists; null: every page
	std::vector<int32_t> fonts; // font numbers in order of first selection
	long rules;
};

int BeginPage(void *user, const int32_t *counts, int64_t position)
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

void FontChange(void *user, Font *, int32_t fontnum)
{
	Listing *l = static_cast<Listing *>(user);
	for (int32_t k : l->fonts)
		if (k == fontnum)
			return;
	l->fonts.push_back(fontnum);
}

void CountRule(void *user, int32_t, int32_t, int32_t, int32_t, int)
{
	static_cast<Listing *>(user)->rules++;
}

void EndPage(void *user)
{
	Listing *l = static_cast<Listing *>(user);
	printf(" fonts:");
	for (int32_t k : l->fonts)
		printf(" %ld", static_cast<long>(k));
	printf(" rules: %ld\n", l->rules);
}

// Characters and specials are of no interest here: their hooks stay null (specials skipped).
const DVIHooks Hooks = {BeginPage, nullptr, CountRule, nullptr, FontChange, EndPage};

} // namespace

int main(int argc, char **argv)
{
	ProgramName = "dviinfo";
	static const char Usage[] = "usage: %s [-r dpi] [-p pages]... [-c fontdesc] [file.dvi]\n";
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		printf(Usage, ProgramName);
		printf("Print a DVI file's postamble, fonts and conversion at dpi pixels per inch\n"
			   "(default 300), then every page's position, \\count values, fonts and rules.\n"
			   "Without a file, or with -, standard input is read.\n"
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
	if (argc - i > 1 || (i < argc && argv[i][0] == '-' && argv[i][1] != '\0')) {
		if (argc - i == 1)
			fprintf(stderr, "%s: unknown option %s\n", ProgramName, argv[i]);
		fprintf(stderr, Usage, ProgramName);
		return 1;
	}

	FILE *in = stdin;
	InputName = "`stdin'";
	if (i < argc && strcmp(argv[i], "-") != 0) {
		InputName = argv[i];
		in = fopen(argv[i], "rb");
		if (in == nullptr)
			ReportError(1, -1, "cannot read %s", argv[i]);
	}

	DVIUserMag = 1000;
	OpenDVIState(in, NameOnlyFont, dpi, 0, 0);
	if (fontdesc != nullptr || getenv("TEXFONTDESC") != nullptr) {
		InitFonts(fontdesc);
		LookForVirtual = true;
	}

	printf("file: %s\n", InputName);
	printf("num %ld den %ld mag %ld\n", static_cast<long>(DVINum), static_cast<long>(DVIDen),
		static_cast<long>(DVIMag));
	printf("at %d dpi: %.10g pixels per DVI unit, %.10g DVI units per pixel, magnification %.10g\n",
		dpi, DVIConv.cv_topix, DVIConv.cv_frompix, DVIConv.cv_mag);
	printf("origin: %ld,%ld pixels = %ld,%ld DVI units\n", static_cast<long>(DVIOrigin.pos_hh),
		static_cast<long>(DVIOrigin.pos_vv), static_cast<long>(DVIOrigin.pos_h),
		static_cast<long>(DVIOrigin.pos_v));
	printf("postamble: %ld pages, stack depth %ld, tallest %ld, widest %ld\n",
		static_cast<long>(DVIPageCount), static_cast<long>(DVIStackEnd - DVIStack),
		static_cast<long>(DVITallest), static_cast<long>(DVIWidest));

	printf("fonts:\n");
	long start = ftell(DVIInput);
	WalkPostamble(DVIInput, IgnoreHead, ShowFont);
	if (fseek(DVIInput, start, SEEK_SET) != 0)
		ReportError(1, -1, "cannot seek back in %s", InputName);

	int64_t pages = RunDVIPages(&Hooks, &listing);
	printf("pages: %lld\n", static_cast<long long>(pages));
	CloseDVIState();
	FreePageSelection(listing.sel);
	return 0;
}
