// Font map lines and encoding vectors.
#include "dvisupport/fontmap.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvisupport/error.h"

namespace {

// Encoding files are a few kilobytes; anything much larger is not one.
constexpr long ENC_FILE_MAX = 1L << 20;
// Map files of a whole TeX distribution stay below a few megabytes.
constexpr long MAP_FILE_MAX = 64L << 20;

// Compares against a fixed list, so the result depends neither on the locale nor on whether char
// is signed for bytes above 127.
bool IsSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Ends the white-space-delimited token at p and returns the position after it.
char *EndToken(char *p)
{
	while (*p != '\0' && !IsSpace(*p))
		p++;
	// The terminator itself is not stepped over, so a caller looping until NUL stops at the end of
	// the string.
	if (*p != '\0')
		*p++ = '\0';
	return p;
}

bool EndsWith(const char *s, const char *suffix)
{
	// The length test comes first because s + n - m would point before s for a short string. The
	// match is case-sensitive.
	size_t n = strlen(s), m = strlen(suffix);
	return n >= m && strcmp(s + n - m, suffix) == 0;
}

bool AllDigits(const char *s)
{
	if (*s == '\0')
		return false;
	for (; *s != '\0'; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

// A whole token as a finite number.
bool ParseNumber(const char *s, double *out)
{
	char *end;
	// errno is cleared because strtod sets it on a range error but does not reset it on success.
	// Trailing characters, as in "1.2x", make the token a word instead of a number.
	errno = 0;
	double v = strtod(s, &end);
	if (end == s || *end != '\0' || errno != 0 || !std::isfinite(v))
		return false;
	*out = v;
	return true;
}

// The PostScript of a quoted part: "N SlantFont" and "N ExtendFont" set the transform, every
// other word (the encoding's name before ReEncodeFont, say) is left alone.
bool ParsePostScript(char *p, FontMapEntry *e, const char **reason)
{
	// The latest number waits here for the operator that follows it: "0.167 SlantFont 1.2
	// ExtendFont" sets fm_slant to 0.167 and then fm_extend to 1.2.
	double num = 0;
	bool havenum = false;
	while (*p != '\0') {
		while (IsSpace(*p))
			p++;
		if (*p == '\0')
			break;
		char *tok = p;
		p = EndToken(p);
		double v;
		if (ParseNumber(tok, &v)) {
			num = v;
			havenum = true;
			continue;
		}
		if (strcmp(tok, "SlantFont") == 0) {
			if (!havenum) {
				*reason = "SlantFont without a number";
				return false;
			}
			if (!(std::fabs(num) <= MAP_SLANT_LIMIT)) {
				*reason = "SlantFont value out of range";
				return false;
			}
			e->fm_slant = num;
		} else if (strcmp(tok, "ExtendFont") == 0) {
			if (!havenum) {
				*reason = "ExtendFont without a number";
				return false;
			}
			if (!(num >= MAP_EXTEND_MIN && num <= MAP_EXTEND_MAX)) {
				*reason = "ExtendFont value out of range";
				return false;
			}
			e->fm_extend = num;
		}
		// Any word uses up the pending number, so "0.2 foo SlantFont" is refused instead of
		// slanting by 0.2.
		havenum = false;
	}
	return true;
}

// Owns the text of one map line. The pointers in entry refer to the four strings beside it, so an
// item must stay at one address once filled; the map therefore holds it through unique_ptr.
struct MapItem {
	std::string tfm, ps, font, enc;
	FontMapEntry entry;
};

const char *OrNull(const std::string &s, bool have)
{
	return have ? s.c_str() : nullptr;
}

struct CachedEncoding {
	bool ok = false;
	FontEncoding enc{};
	std::string reason;
};

std::map<std::string, std::unique_ptr<CachedEncoding>> &EncodingCache()
{
	// Allocated once and not deleted, so cached encodings remain usable while static objects are
	// being destroyed at exit.
	static auto *cache = new std::map<std::string, std::unique_ptr<CachedEncoding>>;
	return *cache;
}

// The whole file, at most limit bytes; false with errno set (EFBIG past the limit).
bool ReadWholeFile(const char *path, long limit, std::string *out)
{
	FILE *fp = fopen(path, "rb");
	if (fp == nullptr)
		return false;
	out->clear();
	char buf[8192];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
		// Checked before appending, so out never grows past limit. errno is set after fclose,
		// which could otherwise overwrite it.
		if (out->size() + n > static_cast<size_t>(limit)) {
			fclose(fp);
			errno = EFBIG;
			return false;
		}
		out->append(buf, n);
	}
	bool err = ferror(fp) != 0;
	int saved = errno;
	fclose(fp);
	if (err) {
		errno = saved != 0 ? saved : EIO;
		return false;
	}
	return true;
}

// PostScript delimiters end a name or word.
bool IsDelimiter(char c)
{
	// strchr also finds the string's own terminator, hence the separate test for NUL.
	return strchr("()<>[]{}/%", c) != nullptr && c != '\0';
}

thread_local const FontMapping *Mapping; // each thread's lookup has its own

} // namespace

const FontMapping *CurrentFontMapping(void)
{
	return Mapping;
}

void SetCurrentFontMapping(const FontMapping *m)
{
	// Only the pointer is kept, so the mapping must outlive its use as the current one. Null is
	// the initial value.
	Mapping = m;
}

// Every usable line of a name, in the order read: the first is the name's entry, the later ones
// its alternatives for a lookup whose file of an earlier line is missing.
struct FontMap {
	std::unordered_map<std::string, std::vector<std::unique_ptr<MapItem>>> items;
};

int ParseMapLine(char *line, FontMapEntry *e, const char **reason)
{
	*e = FontMapEntry{nullptr, nullptr, nullptr, nullptr, 0.0, 1.0};
	*reason = nullptr;
	char *p = line;
	while (IsSpace(*p))
		p++;
	if (*p == '\0' || strchr("%*;#", *p) != nullptr)
		return MAP_NONE;
	int bare = 0;
	while (*p != '\0') {
		while (IsSpace(*p))
			p++;
		if (*p == '\0')
			break;
		if (*p == '"') {
			char *end = strchr(p + 1, '"');
			if (end == nullptr) {
				*reason = "unterminated quoted PostScript";
				return MAP_BAD;
			}
			*end = '\0';
			if (!ParsePostScript(p + 1, e, reason))
				return MAP_BAD;
			p = end + 1;
			continue;
		}
		if (*p == '<') {
			p++;
			bool enc = false;
			if (*p == '<')
				p++; // download the whole font: the same file to us
			else if (*p == '[')
				enc = true, p++;
			while (IsSpace(*p))
				p++; // "< file" is allowed
			if (*p == '\0' || *p == '<' || *p == '"') {
				*reason = "'<' without a file name";
				return MAP_BAD;
			}
			char *file = p;
			p = EndToken(p);
			if (enc || EndsWith(file, ".enc")) {
				if (e->fm_encfile != nullptr) {
					*reason = "two encoding files";
					return MAP_BAD;
				}
				e->fm_encfile = file;
			} else {
				if (e->fm_fontfile != nullptr) {
					*reason = "two font files";
					return MAP_BAD;
				}
				e->fm_fontfile = file;
			}
			continue;
		}
		char *word = p;
		p = EndToken(p);
		if (bare == 0)
			e->fm_tfmname = word;
		else if (bare == 1)
			e->fm_psname = word;
		else if (!AllDigits(word)) {
			*reason = "more than two font names";
			return MAP_BAD;
		}
		bare++;
	}
	if (e->fm_tfmname == nullptr) {
		*reason = "no TeX font name";
		return MAP_BAD;
	}
	return MAP_ENTRY;
}

FontMap *NewFontMap(void)
{
	return new FontMap;
}

void FreeFontMap(FontMap *map)
{
	delete map;
}

namespace {

bool SameText(const char *a, const char *b)
{
	return a == nullptr ? b == nullptr : b != nullptr && strcmp(a, b) == 0;
}

bool SameLine(const FontMapEntry &a, const FontMapEntry &b)
{
	return SameText(a.fm_psname, b.fm_psname) && SameText(a.fm_fontfile, b.fm_fontfile) &&
		SameText(a.fm_encfile, b.fm_encfile) && a.fm_slant == b.fm_slant &&
		a.fm_extend == b.fm_extend;
}

int AddMapLines(FontMap *map, const char *text, size_t len, const char *name, bool warn)
{
	int added = 0;
	long lineno = 0;
	std::string line;
	for (size_t pos = 0; pos < len;) {
		const void *nl = memchr(text + pos, '\n', len - pos);
		size_t end =
			nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - text) : len;
		line.assign(text + pos, end - pos);
		pos = end + 1;
		lineno++;
		FontMapEntry e;
		const char *reason;
		int r = ParseMapLine(line.data(), &e, &reason); // a NUL byte ends the line's text
		if (r == MAP_BAD) {
			if (warn)
				ReportError(0, 0, "\"%s\", line %ld: %s (line ignored)", name, lineno, reason);
			continue;
		}
		if (r != MAP_ENTRY)
			continue;
		auto &lines = map->items[e.fm_tfmname];
		// A line said again (a map read twice, a tree holding a copy of a map) adds nothing.
		bool repeat = false;
		for (const auto &o : lines)
			repeat = repeat || SameLine(o->entry, e);
		if (repeat || lines.size() >= static_cast<size_t>(MAP_LINES_MAX))
			continue;
		if (lines.empty())
			added++;
		auto item = std::make_unique<MapItem>();
		item->tfm = e.fm_tfmname;
		item->ps = e.fm_psname != nullptr ? e.fm_psname : "";
		item->font = e.fm_fontfile != nullptr ? e.fm_fontfile : "";
		item->enc = e.fm_encfile != nullptr ? e.fm_encfile : "";
		item->entry = e;
		item->entry.fm_tfmname = item->tfm.c_str();
		item->entry.fm_psname = OrNull(item->ps, e.fm_psname != nullptr);
		item->entry.fm_fontfile = OrNull(item->font, e.fm_fontfile != nullptr);
		item->entry.fm_encfile = OrNull(item->enc, e.fm_encfile != nullptr);
		lines.push_back(std::move(item));
	}
	return added;
}

int ReadMapFile(FontMap *map, const char *path, bool warn)
{
	std::string text;
	if (!ReadWholeFile(path, MAP_FILE_MAX, &text))
		return -1;
	AddMapLines(map, text.data(), text.size(), path, warn);
	return 0;
}

} // namespace

int AddFontMapText(FontMap *map, const char *text, size_t len, const char *name)
{
	return AddMapLines(map, text, len, name, true);
}

int ReadFontMapFile(FontMap *map, const char *path)
{
	return ReadMapFile(map, path, true);
}

int ReadFoundFontMapFile(FontMap *map, const char *path)
{
	return ReadMapFile(map, path, false);
}

const FontMapEntry *LookupFontMap(const FontMap *map, const char *tfmname)
{
	return LookupFontMapNth(map, tfmname, 0);
}

const FontMapEntry *LookupFontMapNth(const FontMap *map, const char *tfmname, int n)
{
	auto it = map->items.find(tfmname);
	if (it == map->items.end() || n < 0 || static_cast<size_t>(n) >= it->second.size())
		return nullptr;
	return &it->second[static_cast<size_t>(n)]->entry;
}

int ParseEncoding(const char *text, size_t len, FontEncoding *enc, const char **reason)
{
	*enc = FontEncoding{};
	enum { BEFORE, INSIDE, DONE } state = BEFORE;
	int count = 0;
	size_t i = 0;
	auto fail = [&](const char *why) {
		FreeEncoding(enc);
		*reason = why;
		return -1;
	};
	while (i < len && state != DONE) {
		char c = text[i];
		if (IsSpace(c) || c == '\0') {
			i++;
			continue;
		}
		if (c == '%') {
			while (i < len && text[i] != '\n' && text[i] != '\r')
				i++;
			continue;
		}
		if (c == '[' || c == ']') {
			i++;
			if (c == '[' && state == BEFORE)
				state = INSIDE;
			else if (c == ']' && state == INSIDE)
				state = DONE;
			else
				return fail(c == '[' ? "a second [" : "] before [");
			continue;
		}
		// A name literal or an executable word: up to white space or a delimiter.
		bool literal = c == '/';
		size_t start = literal ? i + 1 : i;
		size_t j = start;
		while (j < len && !IsSpace(text[j]) && text[j] != '\0' && !IsDelimiter(text[j]))
			j++;
		if (!literal && j == start)
			return fail("unexpected character"); // a lone delimiter such as ( or {
		size_t n = j - start;
		i = j;
		if (!literal)
			return fail(
				state == BEFORE ? "expected /NAME [" : "a word that is not a /name in the vector");
		if (n == 0)
			return fail("an empty /name");
		if (n > static_cast<size_t>(ENC_NAME_MAX))
			return fail("a name longer than 127 characters");
		std::string name(text + start, n);
		if (state == BEFORE) {
			if (enc->fe_name != nullptr)
				return fail("expected /NAME [");
			enc->fe_name = strdup(name.c_str());
			if (enc->fe_name == nullptr)
				return fail("out of memory");
			continue;
		}
		if (count == 256)
			return fail("more than 256 glyph names");
		if (name != ".notdef") {
			enc->fe_glyph[count] = strdup(name.c_str());
			if (enc->fe_glyph[count] == nullptr)
				return fail("out of memory");
		}
		count++;
	}
	if (state == BEFORE)
		return fail("no encoding vector");
	if (state == INSIDE)
		return fail("no closing ]");
	return 0;
}

void FreeEncoding(FontEncoding *enc)
{
	free(enc->fe_name);
	// Bound by reference to the stored pointers; null slots are fine for free. The reset
	// afterwards makes a second call harmless.
	for (char *&g : enc->fe_glyph)
		free(g);
	*enc = FontEncoding{};
}

// Encodings read once for every font and thread that names them: the cache is guarded, and its
// entries, once made, never change or move.
std::mutex EncodingLock;

const FontEncoding *LoadEncodingFile(const char *path, const char **reason)
{
	std::lock_guard<std::mutex> hold(EncodingLock);
	auto &cache = EncodingCache();
	auto it = cache.find(path);
	if (it == cache.end()) {
		auto ce = std::make_unique<CachedEncoding>();
		std::string text;
		if (!ReadWholeFile(path, ENC_FILE_MAX, &text)) {
			ce->reason = strerror(errno);
		} else {
			const char *why;
			ce->ok = ParseEncoding(text.data(), text.size(), &ce->enc, &why) == 0;
			if (!ce->ok)
				ce->reason = why;
		}
		it = cache.emplace(path, std::move(ce)).first;
	}
	if (!it->second->ok) {
		*reason = it->second->reason.c_str();
		return nullptr;
	}
	return &it->second->enc;
}

void ResetEncodingCache(void)
{
	std::lock_guard<std::mutex> hold(EncodingLock);
	for (auto &kv : EncodingCache())
		FreeEncoding(&kv.second->enc);
	EncodingCache().clear();
}
