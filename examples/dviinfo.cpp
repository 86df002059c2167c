// dviinfo: the smallest DVI driver built on the library. It opens a DVI file (or standard
// input, which is copied to an anonymous temporary file) with OpenDVIState, lists the fonts of
// the postamble and the conversion factors, then walks every page front to back with the
// opcode classes, printing each page's \count values (as TeX shows them: trailing zeros
// dropped), the numbers of the fonts it selects and its number of rules.
//
//     usage: dviinfo [-r dpi] [file.dvi]      (no file or -: standard input)
//
// Fonts are not looked up: the library's NameOnlyFont loader records each definition's name and
// sizes, which is all a listing needs. A real driver's loader would call the font lookup instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/gripes1.h"
#include "dvisupport/scanpost.h"
#include "dvisupport/skip.h"

namespace {

// The postamble is walked a second time only to show each definition's checksum, which the
// loader is not given.
int IgnoreHead(PostambleHead *)
{
	return 0;
}

int ShowFont(PostambleFontDef *pfd)
{
	Font *f = FindDVIFont(pfd->pfd_id);
	printf("  font %ld: %s scaled %ld design %ld checksum 0%lo\n", static_cast<long>(pfd->pfd_id),
		f->fnt_name, static_cast<long>(f->fnt_scaledsize), static_cast<long>(f->fnt_designsize),
		static_cast<unsigned long>(static_cast<uint32_t>(pfd->pfd_checksum)));
	return 0;
}

long PageNumber;            // counted by walking, not taken from the postamble's 16-bit t
std::vector<int32_t> PageFonts;  // font numbers in order of first selection
long PageRules;

int BeginPage(int32_t *counts)
{
	int last = 9;
	while (last > 0 && counts[last] == 0)
		last--;
	printf("page %ld: [", ++PageNumber);
	for (int i = 0; i <= last; i++)
		printf(i ? ".%ld" : "%ld", static_cast<long>(counts[i]));
	printf("]");
	PageFonts.clear();
	PageRules = 0;
	return 0;
}

void EndPage()
{
	printf(" fonts:");
	for (int32_t k : PageFonts)
		printf(" %ld", static_cast<long>(k));
	printf(" rules: %ld\n", PageRules);
}

void CountRule(int32_t, int32_t)
{
	PageRules++;
}

Font *UseFont(int32_t k)
{
	Font *f = FindDVIFont(k);   // an undefined number ends the program
	for (int32_t j : PageFonts)
		if (j == k)
			return f;
	PageFonts.push_back(k);
	return f;
}

// DVI registers wrap at 32 bits.
void Move(int32_t *reg, int32_t by)
{
	*reg = static_cast<int32_t>(static_cast<uint32_t>(*reg) + static_cast<uint32_t>(by));
}

// Reads commands from just after the preamble to the postamble.
void WalkPages()
{
	FILE *f = DVIInput;
	Font *font = nullptr;
	bool inPage = false;

	for (;;) {
		int c = getc(f);
		if (c == EOF)
			DiagUnexpectedEOF();
		int32_t p = ReadDVIOperand(f, DVI_OpLen(c));
		switch (DVI_DT(c)) {
		case OC_SETCHAR:
		case OC_SET:
		case OC_PUT:
			if (font == nullptr)
				DiagNoCharacter(DVI_DT(c) == OC_SETCHAR ? c : p, nullptr);
			break;  // a real driver fetches the glyph and advances h here
		case OC_SETRULE:
		case OC_PUTRULE:
			DVIRule(CountRule, DVI_DT(c) == OC_SETRULE);
			break;
		case OC_NOP:
			break;
		case OC_BOP:
			if (inPage)
				DiagUnexpected("BOP (during page)");
			DVIBeginPage(BeginPage);
			inPage = true;
			font = nullptr;
			break;
		case OC_EOP:
			if (!inPage)
				DiagUnexpected("EOP (outside page)");
			EndPage();
			inPage = false;
			break;
		case OC_PUSH:
			if (DVIStackPtr == DVIStackEnd)
				DiagUnexpected("PUSH (deeper than the postamble's stack depth)");
			*DVIStackPtr++ = DVIPos;
			break;
		case OC_POP:
			if (DVIStackPtr == DVIStack)
				DiagUnexpected("POP (stack empty)");
			DVIPos = *--DVIStackPtr;
			break;
		case OC_RIGHT: Move(&DVIPos.pos_h, p); break;
		case OC_W: DVIPos.pos_w = p; [[fallthrough]];
		case OC_W0: Move(&DVIPos.pos_h, DVIPos.pos_w); break;
		case OC_X: DVIPos.pos_x = p; [[fallthrough]];
		case OC_X0: Move(&DVIPos.pos_h, DVIPos.pos_x); break;
		case OC_DOWN: Move(&DVIPos.pos_v, p); break;
		case OC_Y: DVIPos.pos_y = p; [[fallthrough]];
		case OC_Y0: Move(&DVIPos.pos_v, DVIPos.pos_y); break;
		case OC_Z: DVIPos.pos_z = p; [[fallthrough]];
		case OC_Z0: Move(&DVIPos.pos_v, DVIPos.pos_z); break;
		case OC_FNTNUM:
			font = UseFont(c - 171);
			break;
		case OC_FNT:
			font = UseFont(p);
			break;
		case OC_XXX:
			// xxxN k[N] x[k]: a driver would decode the special here.
			for (uint32_t n = static_cast<uint32_t>(p); n > 0; n--)
				(void) ReadU8(f);
			break;
		case OC_FNTDEF:
			SkipFontDefinition(f);   // already loaded from the postamble
			break;
		case OC_POST:
			if (inPage)
				DiagUnexpected("POST (inside page)");
			return;
		case OC_PRE:
			DiagUnexpected("PRE");
		case OC_POSTPOST:
			DiagUnexpected("POSTPOST");
		case OC_OP255:
		case OC_UNDEF:
			DiagUndefinedOpcode(c);
		}
	}
}

}  // namespace

int main(int argc, char **argv)
{
	ProgramName = "dviinfo";
	static const char Usage[] = "usage: %s [-r dpi] [file.dvi]\n";
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		printf(Usage, ProgramName);
		printf("Print a DVI file's postamble, fonts and conversion at dpi pixels per inch\n"
			"(default 300), then every page's \\count values, fonts and rules. Without a\n"
			"file, or with -, standard input is read.\n");
		return 0;
	}
	int dpi = 300;
	int i = 1;
	if (i < argc && strcmp(argv[i], "-r") == 0) {
		if (i + 1 == argc) {
			fprintf(stderr, "%s: missing argument after -r\n", ProgramName);
			fprintf(stderr, Usage, ProgramName);
			return 1;
		}
		char *end;
		long v = strtol(argv[i + 1], &end, 10);
		if (end == argv[i + 1] || *end != '\0' || v <= 0 || v > 32767)
			ReportError(1, 0, "bad resolution \"%s\" (want a number from 1 to 32767)", argv[i + 1]);
		dpi = static_cast<int>(v);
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

	WalkPages();
	printf("pages: %ld\n", PageNumber);
	CloseDVIState();
	return 0;
}
