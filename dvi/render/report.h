// What dvirender says and what it names: message text made safe for a terminal, the names of
// the images, and the tally of special keywords it does not know.
#ifndef DVIRENDER_RENDER_REPORT_H
#define DVIRENDER_RENDER_REPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The text with every byte that a terminal would act on instead of showing (C0 controls such
// as ESC and BEL, DEL, C1 controls, bytes that are not UTF-8) written as \xHH. Text, UTF-8
// letters and the backslash itself are left as they are; with lines set, so are newlines and
// tabs (for messages that are laid out in lines of their own).
std::string Printable(const char *text, bool lines = false);

// The text cut to at most about limit bytes (at a character's first byte) with "..." after
// it, for messages that quote what a file holds: a special may be 64 KB of one word.
std::string Shortened(const std::string &text, size_t limit = 60);

// What an image's name may be made of (dvirender -n): the page's position in its file (%p,
// zero-padded to the width of the file's last position, at least three digits, so that names
// sort), its \count0 (%c), the input file's name without its directory and ".dvi" (%f), and
// "%%" for a percent sign.
struct ImageNameFacts {
	int64_t in_position = 1;
	int64_t in_last = 1;
	int32_t in_count0 = 0;
	std::string in_stem;
};

// Whether a template is usable: only the fields above after a '%', and a file name (not empty,
// not ending in '/'). *why says what is wrong.
bool CheckNameTemplate(const std::string &tmpl, std::string *why);

// The template with its fields filled in.
std::string ExpandImageName(const std::string &tmpl, const ImageNameFacts &facts);

// "page-NNN.EXT": the template "page-%p.EXT".
std::string ImageName(int64_t position, int64_t last, const char *ext);

// Keywords of specials this program does not know, with how often each came.
struct KeywordTally {
	std::map<std::string, int64_t> kt_count;
	size_t kt_limit = 1000; // distinct keywords kept; more are counted together
	int64_t kt_others = 0;
};

// Counts one use; true on the first use of the keyword (the time to warn about it).
bool NoteKeyword(KeywordTally *t, const std::string &keyword);

// One line per keyword used more than once ("`KEYWORD' ignored N times in all"), in byte
// order, and one for those past the limit ("N more with other keywords ignored").
std::vector<std::string> TallyLines(const KeywordTally *t);

#endif
