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

// "page-NNN.EXT": the position zero-padded to the width of the last position (at least three
// digits), so that the names sort in page order.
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
