// dvitext: the text of a DVI file's pages, as UTF-8 lines. Each character's text comes from
// the library's character identity (chartext.h): the glyph names of the outline fonts the font
// configuration finds, else the TeX layouts chosen by the fonts' names; a virtual font's
// characters arrive as the characters of their packets, except those that a packet builds of
// parts in a virtual font whose layout is known (T1's Ľ of an L and a quote), which are taken
// whole (TakeWhole). Characters are gathered into lines by their baselines (a line per
// baseline, raised or lowered characters such as superscripts staying on theirs), ordered left
// to right; a space goes where the gap between two characters exceeds a fraction of the fonts'
// word space, an accent set over or under a letter is composed with it (NFC), and a rule drawn
// for an underscore reads as one.
//
//     usage: dvitext [-c fontdesc] [-p pages]... [file.dvi]     (no file or -: standard input)
//
// Widths come from the fonts' metrics (FetchFontMetrics); a font that is found nowhere is kept
// by its name alone (NameOnlyFont), whose characters still have their text and whose gaps are
// still the document's own moves, so that a machine without any font files gets the text too.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvisupport/chartext.h"
#include "dvisupport/dvipage.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/pagelist.h"
#include "dvisupport/vffont.h"
#ifdef DVISUPPORT_HAVE_OUTLINE
#include "dvisupport/outlinefont.h"
#endif

namespace {

// A gap wider than this many times the fonts' word space (fnt_wordspace, a sixth of the em)
// is a space: 0.2 em. Measured on groff documents set in Computer Modern (the moves between
// two characters: kerns and italic corrections within words reach 0.16 em, interword spaces
// begin at 0.30 em) and from TeX's fonts (the most shrunk interword space of cmr10 is 0.22 em,
// of cmti10 and cmbx10 0.26 em). A thin space (\, in TeX, a sixth of an em) is no space.
constexpr double SPACE_FRACTION = 1.2;

// How far (in ems of the larger font) a character's baseline may lie from its line's and still
// belong to it: TeX's superscripts rise 0.41 em, groff's \u half an em, subscripts drop 0.25
// em; lines are an em or more apart.
constexpr double BASELINE_SLACK = 0.6;

// How far beyond a letter's sides an accent's middle may lie and still be its accent (ems), and
// how far above or below its baseline (TeX raises an accent over a capital by a few tenths of an
// em).
constexpr double ACCENT_SIDE_SLACK = 0.1;
constexpr double ACCENT_RISE_MAX = 1.0;
// Without widths, an accent and its letter stand this far apart at most (ems): TeX moves back
// over the accent's width and half the difference of the widths before the letter; groff sets
// the letter, then moves back over about its width before the accent. A move back of less than
// UNKNOWN_BACK_MIN is no such move (TeX's kern before an accent wider than its letter).
constexpr double UNKNOWN_ACCENT_SLACK = 0.8;
constexpr double UNKNOWN_BACK_MIN = 0.15;

// A rule drawn for an underscore: at most UNDERSCORE_HEIGHT ems high, UNDERSCORE_WIDTH_MIN to
// UNDERSCORE_WIDTH_MAX ems wide, its foot at most UNDERSCORE_DROP ems below the baseline (groff's
// '_' is 0.04 by 0.54 ems, 0.12 ems below; TeX's \_ 0.04 by 0.3 ems on the baseline; groff's
// underrule \(ul 0.27 ems below).
constexpr double UNDERSCORE_HEIGHT = 0.1;
constexpr double UNDERSCORE_WIDTH_MIN = 0.25;
constexpr double UNDERSCORE_WIDTH_MAX = 1.0;
constexpr double UNDERSCORE_DROP = 0.4;

struct Item {
	int32_t it_h, it_v; // DVI position of the reference point
	int32_t it_width;   // DVI units; 0 when the font's metrics are unknown
	bool it_known;      // the width is known (the font has metrics)
	int32_t it_end;     // where the character ends: it_h + it_width, as far as known
	int32_t it_em;      // the font's size
	int32_t it_space;   // the font's word space
	uint32_t it_mark;   // an accent's combining mark, else 0
	bool it_gone;       // composed into a letter
	bool it_rule;       // an underscore made of a rule: only on a line of text
	std::string it_text;
};

struct FontInfo {
	int fi_texenc;
	std::map<int32_t, CharIdentity> fi_chars;
};

struct Text {
	PageSelection *sel;
	std::map<Font *, FontInfo> fonts;
	std::vector<Item> items;
	int64_t pages; // pages printed
	Font *font;    // the font the page selected last, or null
	bool radical;  // the last character is a radical sign or a piece of mathematics' extension
				   // font, whose bar a rule after it draws
	// 1 + the serial of the virtual character last taken whole (TakeWhole), else 0.
	uint64_t whole;
};

const CharIdentity &Identity(Text *t, Font *f, int32_t code)
{
	auto fi = t->fonts.find(f);
	if (fi == t->fonts.end())
		fi = t->fonts.emplace(f, FontInfo{FontTexEncoding(f), {}}).first;
	auto ci = fi->second.fi_chars.find(code);
	if (ci == fi->second.fi_chars.end()) {
		CharIdentity id;
		GetCharIdentity(f, code, fi->second.fi_texenc, &id);
		ci = fi->second.fi_chars.emplace(code, id).first;
	}
	return ci->second;
}

int BeginPage(void *user, const int32_t *counts, int64_t position)
{
	Text *t = static_cast<Text *>(user);
	if (t->sel != nullptr && !PageWanted(t->sel, counts, position))
		return DP_SKIP;
	t->items.clear();
	t->font = nullptr;
	return DP_DRAW;
}

// A glyph or rule that a virtual character's packet draws, where that character stands whole
// for its parts (its font's layout gives its identity: the packet builds it, say of an L and a
// raised quote for an L with a caron): the outermost such character is one item, at its
// reference point and of its width, made at its first part. True when the part belongs to one.
bool TakeWhole(Text *t)
{
	int n = RunningVirtualChar(0, nullptr, nullptr, nullptr);
	for (int level = 0; level < n; level++) {
		Font *f = nullptr;
		int32_t code = 0;
		uint64_t serial = 0;
		RunningVirtualChar(level, &f, &code, &serial);
		const CharIdentity &id = Identity(t, f, code);
		if (id.ci_source != CI_TEXTABLE && id.ci_source != CI_ENCODING)
			continue;
		if (t->whole == serial + 1)
			return true; // a further part of the character already taken
		t->whole = serial + 1;
		const VFPacket *p = VirtualPacket(f, code);
		Item it{};
		RunningVirtualCharPosition(level, &it.it_h, &it.it_v);
		it.it_width = p != nullptr ? p->vp_dviwidth : 0;
		it.it_known = p != nullptr;
		it.it_end = it.it_h + it.it_width;
		it.it_em = f->fnt_scaledsize;
		it.it_space = f->fnt_wordspace;
		it.it_mark = id.ci_mark;
		it.it_text = id.ci_text;
		t->radical = t->fonts[f].fi_texenc == TEXENC_OMX || strcmp(id.ci_text, "\xe2\x88\x9a") == 0;
		t->items.push_back(std::move(it));
		return true;
	}
	return false;
}

void Char(void *user, Font *f, Glyph *g, int32_t code, int, int32_t, int32_t)
{
	Text *t = static_cast<Text *>(user);
	if (TakeWhole(t))
		return;
	const CharIdentity &id = Identity(t, f, code);
	t->radical = t->fonts[f].fi_texenc == TEXENC_OMX || strcmp(id.ci_text, "\xe2\x88\x9a") == 0;
	Item it{};
	it.it_h = DVIPos.pos_h;
	it.it_v = DVIPos.pos_v;
	it.it_width = g != nullptr ? g->gly_dviwidth : 0;
	it.it_known = g != nullptr;
	it.it_end = it.it_h + it.it_width;
	it.it_em = f->fnt_scaledsize;
	it.it_space = f->fnt_wordspace;
	it.it_mark = id.ci_mark;
	if (id.ci_source == CI_UNKNOWN)
		it.it_text = "\xef\xbf\xbd"; // U+FFFD: a character of unknown identity
	else
		it.it_text = id.ci_text;
	t->items.push_back(std::move(it));
}

bool IsCombining(uint32_t cp)
{
	return (cp >= 0x0300 && cp < 0x0370) || (cp >= 0x20D0 && cp < 0x2100);
}

// Puts mark on the last character of text: composed where Unicode composes them, else as the
// combining mark after it.
void AddMark(std::string &text, uint32_t mark)
{
	size_t last = text.size();
	while (last > 0 && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80)
		last--;
	if (last > 0)
		last--;
	uint32_t base = 0;
	char buf[4];
	if (DecodeUtf8(text.data() + last, text.size() - last, &base) > 0) {
		if (uint32_t c = ComposeAccent(base, mark); c != 0) {
			text.replace(last, std::string::npos, buf, static_cast<size_t>(EncodeUtf8(c, buf)));
			return;
		}
	}
	text.append(buf, static_cast<size_t>(EncodeUtf8(mark, buf)));
}

// An accent and the letter it is set over or under: the letter's box holds the accent's middle
// (with unknown widths, the two stand within half an em of each other), and it lies not far
// above or below.
bool Covers(const Item &accent, const Item &letter, bool next)
{
	double em = std::max(accent.it_em, letter.it_em);
	if (letter.it_mark != 0 || letter.it_gone || letter.it_text.empty() ||
		std::abs(static_cast<double>(accent.it_v) - letter.it_v) > ACCENT_RISE_MAX * em)
		return false;
	double mid = accent.it_h + accent.it_width / 2.0;
	if (!accent.it_known || !letter.it_known) {
		// Only the moves are known: the accent's letter is the one the document moved back to
		// (the next) or moved back over (the one before).
		double back = next ? static_cast<double>(accent.it_h) - letter.it_h
						   : static_cast<double>(letter.it_h) - accent.it_h;
		double least = next ? -ACCENT_SIDE_SLACK * em : UNKNOWN_BACK_MIN * em;
		return back >= least && back <= UNKNOWN_ACCENT_SLACK * em;
	}
	double slack = ACCENT_SIDE_SLACK * em;
	return mid >= letter.it_h - slack && mid <= letter.it_h + letter.it_width + slack;
}

// Composes each accent with its letter: the next character (TeX's \accent sets the accent
// first) or else the one before (an accent laid over a letter already set, as groff does).
// Without widths the move back decides which, and a letter after its accent begins where the
// accent does: TeX moves back over the accent's unknown width before it, so the letter's own
// place lags behind.
void ComposeAccents(std::vector<Item> &items)
{
	for (size_t i = 0; i < items.size(); i++) {
		Item &a = items[i];
		if (a.it_mark == 0)
			continue;
		Item *letter = nullptr;
		if (i > 0 && !a.it_known && Covers(a, items[i - 1], false))
			letter = &items[i - 1];
		else if (i + 1 < items.size() && Covers(a, items[i + 1], true))
			letter = &items[i + 1];
		else if (i > 0 && a.it_known && Covers(a, items[i - 1], false))
			letter = &items[i - 1];
		if (letter != nullptr) {
			AddMark(letter->it_text, a.it_mark);
			if ((!a.it_known || !letter->it_known) && letter > &a)
				letter->it_h = a.it_h;
			a.it_gone = true;
		} else {
			uint32_t cp;
			if (DecodeUtf8(a.it_text.data(), a.it_text.size(), &cp) > 0 && IsCombining(cp))
				a.it_gone = true; // a bare combining mark over nothing: no text of its own
		}
	}
}

// Prints a line's characters left to right, in the document's order where some widths are
// unknown (their positions then lag behind, and only the document's order is sure).
void PrintLine(std::vector<const Item *> &line)
{
	if (std::all_of(line.begin(), line.end(), [](const Item *it) { return it->it_known; }))
		std::stable_sort(line.begin(), line.end(),
			[](const Item *a, const Item *b) { return a->it_h < b->it_h; });
	std::string out;
	for (size_t i = 0; i < line.size(); i++) {
		if (i > 0) {
			const Item &p = *line[i - 1], &n = *line[i];
			double gap = static_cast<double>(n.it_h) - p.it_end;
			double space = (static_cast<double>(p.it_space) + n.it_space) / 2;
			if (gap > SPACE_FRACTION * space)
				out += ' ';
		}
		out += line[i]->it_text;
	}
	// Characters that stand for no text (extension pieces, compound-word marks) may leave
	// blanks at the ends.
	size_t end = out.find_last_not_of(' ');
	out.erase(end == std::string::npos ? 0 : end + 1);
	size_t start = out.find_first_not_of(' ');
	out.erase(0, start == std::string::npos ? out.size() : start);
	if (!out.empty())
		printf("%s\n", out.c_str());
}

void EndPage(void *user)
{
	Text *t = static_cast<Text *>(user);
	if (t->pages++ > 0)
		printf("\f");
	ComposeAccents(t->items);
	std::vector<const Item *> line;
	int32_t base = 0, em = 0;
	// An underscore belongs to the line on whose baseline, or a little below it, it lies: the
	// current line, else the next one (it may come first on its line).
	std::vector<const Item *> waiting;
	auto underscore = [&](const Item *it) {
		double below = static_cast<double>(it->it_v) - base;
		return below >= -UNDERSCORE_HEIGHT * em && below <= UNDERSCORE_DROP * em;
	};
	for (const Item &it : t->items) {
		if (it.it_gone)
			continue;
		if (it.it_rule) {
			if (!line.empty() && underscore(&it))
				line.push_back(&it);
			else
				waiting.push_back(&it);
			continue;
		}
		double slack = BASELINE_SLACK * std::max(em, it.it_em);
		if (!line.empty() && std::abs(static_cast<double>(it.it_v) - base) > slack) {
			PrintLine(line);
			line.clear();
		}
		if (line.empty()) {
			base = it.it_v;
			em = it.it_em;
			for (const Item *r : waiting)
				if (underscore(r))
					line.push_back(r);
			waiting.clear();
		}
		line.push_back(&it);
	}
	if (!line.empty())
		PrintLine(line);
}

void FontChange(void *user, Font *f, int32_t)
{
	static_cast<Text *>(user)->font = f;
}

// A rule as thin and as wide as an underscore (groff sets its '_' and TeX its \_ so, fonts of
// TeX's text layout having no such character) is one, where it lies on a line of text at its
// baseline or a little below; not the bar over a radical.
void Rule(void *user, int32_t, int32_t, int32_t width, int32_t height, int)
{
	Text *t = static_cast<Text *>(user);
	if (TakeWhole(t) || t->font == nullptr || t->radical)
		return;
	double em = t->font->fnt_scaledsize;
	double w = width * DVIConv.cv_frompix, h = height * DVIConv.cv_frompix;
	if (!(h > 0 && h <= UNDERSCORE_HEIGHT * em && w >= UNDERSCORE_WIDTH_MIN * em &&
			w <= UNDERSCORE_WIDTH_MAX * em))
		return;
	Item it{};
	it.it_h = DVIPos.pos_h;
	it.it_v = DVIPos.pos_v;
	it.it_width = static_cast<int32_t>(w);
	it.it_known = true;
	it.it_end = it.it_h + it.it_width;
	it.it_em = t->font->fnt_scaledsize;
	it.it_space = t->font->fnt_wordspace;
	it.it_rule = true;
	it.it_text = "_";
	t->items.push_back(std::move(it));
}

const DVIHooks Hooks = {BeginPage, Char, Rule, nullptr, FontChange, EndPage};

// Metrics where the configuration finds them, else the name alone (see the head comment).
Font *LoadFont(const char *name, int32_t scaled, int32_t design)
{
	Font *f = FetchFontMetrics(name, scaled, design, nullptr, nullptr);
	return f != nullptr ? f : NameOnlyFont(name, scaled, design);
}

// Whether InitFonts(config) has a configuration to read: the one named, $TEXFONTDESC,
// "/tex/fontdesc", or the one installed with the library, in the order InitFonts tries them.
bool HaveFontConfig(const char *config)
{
	return config != nullptr || getenv("TEXFONTDESC") != nullptr ||
		access("/tex/fontdesc", R_OK) == 0 || access(InstalledFontDesc(), R_OK) == 0;
}

} // namespace

int main(int argc, char **argv)
{
	ProgramName = "dvitext";
	static const char Usage[] = "usage: %s [-c fontdesc] [-p pages]... [file.dvi]\n";
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		printf(Usage, ProgramName);
		printf("Print the text of a DVI file's pages as UTF-8: a line per baseline, a form feed\n"
			   "between pages. Without a file, or with -, standard input is read.\n"
			   "\n"
			   "-c FILE   font configuration (default: $TEXFONTDESC, else the installed one)\n"
			   "-p PAGES  (repeatable) only these pages: lists of up to ten period-separated\n"
			   "          \\count fields, separated by blanks or commas; '=F' matches the\n"
			   "          page's position in the file. Examples: 1-3  5:  _3-_1  =3  =even\n");
		return 0;
	}
	Text text{};
	const char *config = nullptr;
	int i = 1;
	while (i < argc && (strcmp(argv[i], "-c") == 0 || strcmp(argv[i], "-p") == 0)) {
		if (i + 1 == argc) {
			fprintf(stderr, "%s: missing argument after %s\n", ProgramName, argv[i]);
			fprintf(stderr, Usage, ProgramName);
			return 1;
		}
		const char *arg = argv[i + 1];
		if (argv[i][1] == 'c') {
			config = arg;
		} else {
			if (text.sel == nullptr && (text.sel = NewPageSelection()) == nullptr)
				DiagOutOfMemory(static_cast<int>(sizeof(PageSelection)), "page list");
			int64_t before = text.sel->ps_count;
			if (ReadPageList(text.sel, arg) != 0 || text.sel->ps_count == before)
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

#ifdef DVISUPPORT_HAVE_OUTLINE
	RegisterOutlineFonts();
#endif
	DVIFontLoader loader = NameOnlyFont; // no configuration anywhere: every font by its name
	if (HaveFontConfig(config)) {
		InitFonts(config);
		loader = LoadFont;
	}
	DVIUserMag = 1000;
	OpenDVIState(in, loader, 300, 0, 0);
	RunDVIPages(&Hooks, &text);
	CloseDVIState();
	FreePageSelection(text.sel);
	if (fflush(stdout) != 0 || ferror(stdout))
		ReportError(1, -1, "cannot write the text");
	return 0;
}
