// Font configuration file and font lookup.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif
#include <string>
#include <unistd.h>
#include <vector>

#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/ecnames.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/fontmap.h"
#include "dvisupport/pathsearch.h"
#include "dvisupport/split.h"
#include "dvisupport/vffont.h"

namespace {

constexpr int LINE_MAX_CHARS = 510; // longest configuration line, newline not counted
constexpr int MAX_WORDS = 20;
constexpr int BASENAME_MAX = 255;

// A "fontmap" line: map files, and templates (each a ":" list tried in order) that find the
// mapped font file, its encoding file and the TeX font's TFM file.
struct FontMapConfig {
	std::vector<std::string> fmc_mapfiles;
	std::vector<std::string> fmc_fonts, fmc_encs, fmc_tfms;
	FontMap *fmc_map; // read at the first lookup that reaches the line
};

struct FontConfigEntry {
	FontConfigEntry *ce_next;
	FontType *ce_type;
	char *ce_path;   // path template
	char *ce_engine; // null: any engine
	int16_t ce_slop;
	FontMapConfig *ce_map; // a "fontmap" line's maps and templates, else null
};

int InitCount;       // InitFonts calls so far
FontType *FontTypes; // registered types, ft_next links
FontConfigEntry *ConfigList;
FontConfigEntry **ConfigTail = &ConfigList;
FILE *ConfigFile; // open while reading
char *ConfigName; // for messages while reading
int ConfigLine;
bool ConfigIsInstalled; // reading InstalledFontDesc(): types not built are skipped quietly

// Types added by RegisterFontType, linked after the built-in ones.
constexpr int MAX_EXTRA_TYPES = 8;
FontType *ExtraTypes[MAX_EXTRA_TYPES];
int ExtraCount;

// The configuration, the registration and the font maps are shared by every thread: lookups
// (which read the configuration the first time and the maps as lines reach them) take this lock,
// so one thread looks up at a time. Recursive: a font type's load may look up fonts of its own.
std::recursive_mutex &LookupLock()
{
	static std::recursive_mutex lock;
	return lock;
}

// Each thread's own: what its lookups return (pathout) stays valid until its next lookup.
thread_local char WantedPath[FONT_PATH_MAX]; // the first path the current lookup tried
thread_local char EncPath[FONT_PATH_MAX];    // the encoding and TFM files of a mapped font
thread_local char TfmPath[FONT_PATH_MAX];
thread_local char ScratchPath[FONT_PATH_MAX]; // every later one
thread_local char VFPath[FONT_PATH_MAX];      // the virtual fonts tried before the other entries
thread_local char AliasPath[FONT_PATH_MAX];   // the Latin Modern fonts tried for EC names

// The engine of the lookup in progress, for the fonts that a font's load looks up in turn.
thread_local const char *LookupEngine;
// Lookups in progress on this thread (more than one: a font's load looks up its local fonts),
// and why a virtual font could not be loaded in a nested one: the outer load reports it as the
// reason its local font is missing, rather than each level warning on its own.
thread_local int LookupDepth;
thread_local std::string DeferredReason;
// Inside FetchFontOrMetrics: a local font that a font loaded with rasters cannot get with
// rasters is looked up for its metrics.
thread_local bool LocalMetricsAllowed;
// FetchFontOrMetrics's metrics pass after a virtual font of the name failed to load in its
// rasters pass: the virtual font would fail the same way (its local fonts had their metrics
// tried already), so it is not loaded, nor its failure said, a second time.
thread_local bool VirtualFailed, SkipVirtual;

[[noreturn]] void ConfigError(const char *msg)
{
	FatalError(0, "\"%s\", line %d: %s", ConfigName, ConfigLine, msg);
}

void AddFontEntry(const FontConfigEntry *tmpl, char *path)
{
	auto *e = static_cast<FontConfigEntry *>(malloc(sizeof(FontConfigEntry)));
	if (e == nullptr)
		ReportError(1, -1, "out of memory for font configuration (sorry)");
	*e = *tmpl;
	e->ce_path = path;
	e->ce_next = nullptr;
	*ConfigTail = e;
	ConfigTail = &e->ce_next;
}

// One entry per directory of value (a colon-separated list), each directory joined to suffix;
// an empty directory gives the suffix alone. value itself is left as it is.
void AddEnvEntries(const FontConfigEntry *tmpl, const char *value, const char *suffix)
{
	size_t slen = strlen(suffix);
	const char *dir = value;
	for (;;) {
		const char *colon = strchr(dir, ':');
		size_t dlen = colon != nullptr ? static_cast<size_t>(colon - dir) : strlen(dir);
		size_t len = dlen == 0 ? slen : dlen + 1 + slen;
		char *path = static_cast<char *>(malloc(len + 1));
		if (path == nullptr)
			ReportError(1, -1, "out of memory while saving $%s", value);
		if (dlen == 0) {
			memcpy(path, suffix, slen + 1);
		} else {
			memcpy(path, dir, dlen);
			path[dlen] = '/';
			memcpy(path + dlen + 1, suffix, slen + 1);
		}
		AddFontEntry(tmpl, path);
		if (colon == nullptr)
			break;
		dir = colon + 1;
	}
}

// Decimal with leading blanks and a sign; stops at the first non-digit; no digits gives 0.
// Saturates instead of wrapping, and a negative slop means none.
int16_t ParseSlop(const char *s)
{
	while (*s == ' ' || *s == '\t')
		s++;
	bool neg = false;
	if (*s == '+' || *s == '-')
		neg = *s++ == '-';
	long v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		if (v < INT16_MAX)
			v = v * 10 + (*s - '0');
	if (neg || v < 0)
		return 0;
	return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v);
}

std::vector<std::string> SplitList(const char *s)
{
	std::vector<std::string> out;
	for (;;) {
		const char *colon = strchr(s, ':');
		std::string item = colon != nullptr ? std::string(s, static_cast<size_t>(colon - s)) : s;
		if (!item.empty())
			out.push_back(item);
		if (colon == nullptr)
			return out;
		s = colon + 1;
	}
}

// fontmap TYPE ENGINE MAPS FONTPATHS [ENCPATHS [TFMPATHS]]
void HandleMapLine(char **w, int n)
{
	switch (n) {
	case 1:
		ConfigError("missing font typename");
	case 2:
		ConfigError("missing font spec (engine)");
	case 3:
		ConfigError("need map file");
	case 4:
		ConfigError("need font file template");
	default:
		break;
	}
	if (n > 7)
		ReportError(
			0, 0, "%s, line %d: warning: %d extra word(s) ignored", ConfigName, ConfigLine, n - 7);
	FontConfigEntry tmpl{};
	tmpl.ce_type = FindFontType(w[1]);
	if (tmpl.ce_type == nullptr) {
		if (!ConfigIsInstalled)
			ReportError(0, 0, "\"%s\", line %d: unknown font type \"%s\" ignored", ConfigName,
				ConfigLine, w[1]);
		return;
	}
	tmpl.ce_engine = strcmp(w[2], "*") == 0 ? nullptr : SaveString(w[2]);
	auto *mc = new FontMapConfig;
	mc->fmc_mapfiles = SplitList(w[3]);
	mc->fmc_fonts = SplitList(w[4]);
	if (n > 5)
		mc->fmc_encs = SplitList(w[5]);
	if (n > 6)
		mc->fmc_tfms = SplitList(w[6]);
	mc->fmc_map = nullptr;
	tmpl.ce_map = mc;
	AddFontEntry(&tmpl, SaveString(w[3]));
}

void HandleConfigLine(char **w, int n)
{
	bool env;
	if (strcmp(w[0], "font") == 0)
		env = false;
	else if (strcmp(w[0], "fontenv") == 0)
		env = true;
	else if (strcmp(w[0], "fontmap") == 0)
		return HandleMapLine(w, n);
	else
		return;

	switch (n) {
	case 1:
		ConfigError("missing font typename");
	case 2:
		ConfigError("missing font spec (engine)");
	case 3:
		ConfigError("missing slop value");
	case 4:
		ConfigError(env ? "need environment variable" : "need pathname");
	case 5:
		if (env)
			ConfigError("need suffix");
		break;
	default:
		break;
	}
	int want = env ? 6 : 5;
	if (n > want)
		ReportError(0, 0, "%s, line %d: warning: %d extra word(s) ignored", ConfigName, ConfigLine,
			n - want);

	FontConfigEntry tmpl{};
	tmpl.ce_type = FindFontType(w[1]);
	if (tmpl.ce_type == nullptr) {
		if (!ConfigIsInstalled)
			ReportError(0, 0, "\"%s\", line %d: unknown font type \"%s\" ignored", ConfigName,
				ConfigLine, w[1]);
		return;
	}
	const char *value = nullptr;
	if (env) {
		value = getenv(w[4]);
		if (value == nullptr)
			return;
	}
	tmpl.ce_engine = strcmp(w[2], "*") == 0 ? nullptr : SaveString(w[2]);
	tmpl.ce_slop = ParseSlop(w[3]);
	if (env)
		AddEnvEntries(&tmpl, value, w[5]);
	else
		AddFontEntry(&tmpl, SaveString(w[4]));
}

// Reads one line into buf (LINE_MAX_CHARS + 2 bytes) without its newline. False at end of
// file with nothing read. A NUL byte in a line ends its text, as it would for any C string.
bool ReadConfigLine(FILE *fp, char *buf)
{
	int c, len = 0;
	while ((c = getc(fp)) != EOF && c != '\n') {
		if (len == LINE_MAX_CHARS)
			ConfigError("line too long");
		buf[len++] = static_cast<char>(c);
	}
	buf[len] = '\0';
	return c != EOF || len > 0;
}

void CloseConfig()
{
	if (ConfigFile != nullptr)
		fclose(ConfigFile);
	ConfigFile = nullptr;
	free(ConfigName);
	ConfigName = nullptr;
	ConfigIsInstalled = false;
}

void ReadFontConfig(FILE *fp)
{
	char line[LINE_MAX_CHARS + 2];
	char *words[MAX_WORDS];
	ConfigLine = 0;
	for (;;) {
		ConfigLine++;
		if (!ReadConfigLine(fp, line))
			break;
		int n = SplitWords(line, words, MAX_WORDS);
		if (n < 0)
			ConfigError("too many words");
		if (n > 0)
			HandleConfigLine(words, n);
	}
}

// Appends text to the path being built; the first byte that does not fit is fatal.
void PutPath(char *buf, int *len, const char *text, const char *tmpl)
{
	for (; *text != '\0'; text++) {
		if (*len >= FONT_PATH_MAX - 1)
			ReportError(1, 0, "font path `%s' too long (sorry)", tmpl);
		buf[(*len)++] = *text;
	}
}

void ReadTreeMap(const char *path, void *map)
{
	if (ReadFoundFontMapFile(static_cast<FontMap *>(map), path) != 0)
		ReportError(0, -1, "cannot read font map \"%s\"", path);
}

// The maps of a "fontmap" line, read the first time.
const FontMap *MapsOf(FontConfigEntry *e)
{
	FontMapConfig *mc = e->ce_map;
	if (mc->fmc_map == nullptr) {
		mc->fmc_map = NewFontMap();
		// A map that does not exist is passed over in silence, so that one configuration
		// serves machines with and without a font package; any other failure is said.
		for (const std::string &path : mc->fmc_mapfiles) {
			size_t tree = path.find("//");
			if (tree != std::string::npos) {
				// Every map file below the directory (ending as the text after "//" says,
				// ".map" when nothing follows), in search order.
				std::string suffix = path.substr(tree + 2);
				ForEachTreeFile(path.substr(0, tree).c_str(),
					suffix.empty() ? ".map" : suffix.c_str(), ReadTreeMap, mc->fmc_map);
			} else if (ReadFontMapFile(mc->fmc_map, path.c_str()) != 0 && errno != ENOENT) {
				ReportError(0, -1, "cannot read font map \"%s\"", path.c_str());
			}
		}
	}
	return mc->fmc_map;
}

// The first of templates (expanded for name) that names a readable file, in buf; else null.
const char *FindFile(
	const std::vector<std::string> &templates, const char *name, int32_t n, char *buf)
{
	for (const std::string &t : templates)
		if (FindFontPath(t.c_str(), name, n, buf))
			return buf;
	return nullptr;
}

// What one lookup asks for.
struct FontRequest {
	const char *fr_name; // the font's name as the caller gave it (fnt_name)
	const char *fr_file; // the name given to templates and maps: fr_name, or a Latin Modern name
						 // that stands in for an EC font
	int32_t fr_s, fr_d, fr_scaled;
	double fr_res; // the wanted resolution
	const char *fr_engine;
	bool fr_rasters;
};

bool IsMetricType(const FontType *t)
{
	return t == &box_fonttype || t == &blank_fonttype || t == &tfm_fonttype || t == &invis_fonttype;
}

// The TFM file of name through the configuration's TFM templates (lines of the TFM-based types
// and the TFM templates of "fontmap" lines, in file order), into buf.
bool FindMetricFile(const char *name, char *buf)
{
	for (FontConfigEntry *e = ConfigList; e != nullptr; e = e->ce_next) {
		if (e->ce_map != nullptr) {
			if (FindFile(e->ce_map->fmc_tfms, name, 0, buf) != nullptr)
				return true;
		} else if (IsMetricType(e->ce_type) && FindFontPath(e->ce_path, name, 0, buf)) {
			return true;
		}
	}
	return false;
}

// Makes the Font for the file opened on fd (found at path through entry e) and loads it.
Font *LoadFoundFont(FontConfigEntry *e, int fd, const char *path, const FontRequest &rq,
	const FontMapEntry *me, int32_t n)
{
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	if (f == nullptr) {
		close(fd);
		errno = ENOMEM;
		return nullptr;
	}
	int32_t s = rq.fr_s;
	f->fnt_flags = rq.fr_rasters ? FNT_RASTERS : 0;
	f->fnt_type = e->ce_type;
	f->fnt_path = SaveString(path);
	f->fnt_name = SaveString(rq.fr_name);
	f->fnt_scaledsize = s;
	f->fnt_designsize = rq.fr_d;
	f->fnt_scaled = rq.fr_scaled;
	f->fnt_wordspace = s / 6;
	f->fnt_backspace = -4 * f->fnt_wordspace;
	f->fnt_vertspace = 5 * f->fnt_wordspace;

	FontMapping mapping{};
	if (me != nullptr) {
		mapping.fmg_entry = me;
		if (me->fm_encfile != nullptr)
			mapping.fmg_encpath = FindFile(e->ce_map->fmc_encs, me->fm_encfile, n, EncPath);
		// A font drawn in another's place keeps the widths of its own TFM where there is one.
		if (rq.fr_file != rq.fr_name && FindMetricFile(rq.fr_name, TfmPath))
			mapping.fmg_tfmpath = TfmPath;
		else
			mapping.fmg_tfmpath = FindFile(e->ce_map->fmc_tfms, rq.fr_file, n, TfmPath);
		SetCurrentFontMapping(&mapping);
	}
	errno = 0;
	ClearFontLoadReason();
	int16_t r = e->ce_type->ft_load(f, fd);
	int err = errno;
	SetCurrentFontMapping(nullptr);
	if (r != 0) {
		free(f->fnt_glyphs);
		free(f->fnt_path);
		free(f->fnt_name);
		free(f);
		errno = err;
		return nullptr;
	}
	if (e->ce_type->ft_flags != 0 && rq.fr_rasters) {
		ReportError(0, 0, "Warning: no font for %s", FontDisplayName(f));
		if (WantedPath[0] != '\0')
			ReportError(0, 0, "(wanted, e.g., \"%s\")", WantedPath);
		ReportError(0, 0, "I will substitute %s for the missing glyphs",
			e->ce_type->ft_flags == FT_SUBST_BOXES ? "boxes" : "white space");
	}
	return f;
}

// Which entries a walk looks at: the virtual fonts, or all the others.
enum WalkKind { WALK_VF, WALK_REST };

// After a load that failed where later entries (or map lines) may still serve: the reason is said
// here, as nobody else will see it once a later one serves, and the walk goes on in scratch.
void LoadFailed(const FontRequest &rq, WalkKind kind, char *first, char *scratch, char **cur,
	const char **pathout)
{
	if (kind == WALK_VF && LookupDepth == 1)
		VirtualFailed = true;
	if (kind == WALK_VF && LookupDepth > 1) {
		if (DeferredReason.empty())
			DeferredReason = FontLoadReason()[0] != '\0' ? FontLoadReason() : strerror(errno);
	} else if (FontLoadReason()[0] != '\0') {
		ReportError(0, 0, "font %s: %s", rq.fr_name, FontLoadReason());
	} else {
		ReportError(0, -1, "font %s: cannot load \"%s\"", rq.fr_name, *cur);
	}
	ClearFontLoadReason();
	*cur = scratch;
	if (pathout != nullptr)
		*pathout = first[0] != '\0' && first != scratch ? first : nullptr;
}

// A "fontmap" entry's part of a walk: the lines the maps give for the font, in the order they
// were read. The first line whose font file a FONTPATHS template finds and whose load succeeds
// serves; a line whose file is found nowhere, or names none (a printer-resident font), is passed
// over in silence, and one whose file fails to load says why, so that a map read later can
// still give the font (several maps of a tree often name one font, an earlier one a file that
// is not installed). The first path tried stays the first line's. Returns the font, or null
// when no line serves (also when the maps do not know the name: nothing was looked for then).
Font *WalkMapLines(FontConfigEntry *e, const FontRequest &rq, WalkKind kind, int32_t n, char *first,
	char *scratch, char **cur, const char **pathout, bool *done)
{
	const FontMap *map = MapsOf(e);
	for (int i = 0;; i++) {
		const FontMapEntry *me = LookupFontMapNth(map, rq.fr_file, i);
		if (me == nullptr)
			return nullptr;
		if (me->fm_fontfile == nullptr)
			continue;
		int fd = -1;
		for (const std::string &t : e->ce_map->fmc_fonts) {
			if ((fd = OpenFontPath(t.c_str(), me->fm_fontfile, n, *cur)) >= 0)
				break;
			*cur = scratch;
		}
		if (fd < 0)
			continue;
		if (pathout != nullptr)
			*pathout = *cur;
		Font *f = LoadFoundFont(e, fd, *cur, rq, me, n);
		if (f != nullptr) {
			*done = true;
			return f;
		}
		LoadFailed(rq, kind, first, scratch, cur, pathout);
	}
}

// One walk over the configuration for rq, from *from on. cur is the path buffer in use: first
// until a path failed to open, then scratch (a walk whose first and scratch are the same buffer
// passes the fallbacks by). With stopAtFallback a walk that reaches a usable fallback entry
// returns null with *from at it. A mapped font or a virtual font whose load fails leaves the
// entries after it to stand in for it, with a warning; any other failed load ends the lookup
// (*done). Returns the font found, or null.
Font *WalkEntries(FontConfigEntry **from, const FontRequest &rq, WalkKind kind, char *first,
	char *scratch, char **cur, const char **pathout, bool stopAtFallback, bool *done)
{
	for (FontConfigEntry *e = *from; e != nullptr; *from = e = e->ce_next) {
		if ((e->ce_type == &vf_fonttype) != (kind == WALK_VF))
			continue;
		if (rq.fr_engine != nullptr && e->ce_engine != nullptr &&
			strcmp(rq.fr_engine, e->ce_engine) != 0)
			continue;
		// A fallback only stands in for a glyph file that was looked for. For metrics alone
		// its TFM file is as good as any other type's: there it is a place like the others,
		// for an EC name's Latin Modern stand-in too.
		if (e->ce_type->ft_flags != 0 && rq.fr_rasters) {
			if (first == scratch)
				continue; // a walk that never reaches a fallback
			if (*cur == first)
				continue;
			if (stopAtFallback)
				return nullptr;
		}
		// Kept well inside 32 bits so that n +- slop cannot overflow; a resolution this
		// large names no real file anyway.
		int32_t n = SaturateInt32(e->ce_type->ft_resfactor * rq.fr_res + 0.5);
		if (n > (1 << 30))
			n = 1 << 30;
		if (n < -(1 << 30))
			n = -(1 << 30);
		if (e->ce_map != nullptr) {
			Font *f = WalkMapLines(e, rq, kind, n, first, scratch, cur, pathout, done);
			if (f != nullptr || *done)
				return f;
			continue;
		}
		int fd = -1;
		for (int i = 0; i <= e->ce_slop && fd < 0; i++) {
			if ((fd = OpenFontPath(e->ce_path, rq.fr_file, n + i, *cur)) >= 0)
				break;
			*cur = scratch;
			if (i > 0 && (fd = OpenFontPath(e->ce_path, rq.fr_file, n - i, *cur)) >= 0)
				break;
		}
		if (fd < 0)
			continue;
		if (pathout != nullptr)
			*pathout = *cur;
		Font *f = LoadFoundFont(e, fd, *cur, rq, nullptr, n);
		if (f != nullptr || kind != WALK_VF) {
			*done = true;
			return f;
		}
		LoadFailed(rq, kind, first, scratch, cur, pathout);
	}
	return nullptr;
}

// Names for which the Latin Modern substitution was announced.
std::mutex AnnouncedLock;
std::set<std::string> Announced;

// An EC or TC font drawn with Latin Modern's font of the nearest design size that the
// configuration finds, tried where the font itself was not found.
Font *LatinModernFont(const FontRequest &rq, const char **pathout)
{
	char names[EC_MAX_CANDIDATES][32];
	int n = LatinModernNames(rq.fr_name, names, EC_MAX_CANDIDATES);
	for (int i = 0; i < n; i++) {
		FontRequest alias = rq;
		alias.fr_file = names[i];
		FontConfigEntry *from = ConfigList;
		char *cur = AliasPath;
		bool done = false;
		const char *path = nullptr;
		Font *f =
			WalkEntries(&from, alias, WALK_REST, AliasPath, AliasPath, &cur, &path, false, &done);
		if (f == nullptr)
			continue;
		// Metrics read from the stand-in's own TFM carry its checksum, which is not the EC
		// font's: the substitution is announced below, not as a checksum mismatch.
		if (f->fnt_type == &box_fonttype || f->fnt_type == &tfm_fonttype)
			f->fnt_checksum = 0;
		bool first;
		{
			std::lock_guard<std::mutex> g(AnnouncedLock);
			first = Announced.insert(rq.fr_name).second;
		}
		if (first)
			ReportError(
				0, 0, "font %s: not found; drawn with Latin Modern's %s", rq.fr_name, names[i]);
		if (pathout != nullptr)
			*pathout = path;
		return f;
	}
	return nullptr;
}

struct EngineScope {
	const char *es_saved;
	explicit EngineScope(const char *engine) : es_saved(LookupEngine)
	{
		LookupEngine = engine;
		LookupDepth++;
	}
	~EngineScope()
	{
		LookupEngine = es_saved;
		LookupDepth--;
	}
	EngineScope(const EngineScope &) = delete;
	EngineScope &operator=(const EngineScope &) = delete;
};

Font *SearchFont(
	const char *name, int32_t s, int32_t d, const char *engine, const char **pathout, bool rasters)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	if (InitCount == 0)
		InitFonts(nullptr);
	if (pathout != nullptr)
		*pathout = nullptr;
	ClearFontLoadReason(); // a reason belongs to this lookup's load only
	EngineScope scope(engine);

	// The name is used as it stands, "/" included: a DVI font definition's name is its area
	// followed by its name (TeX writes \font\x=sub/cmr10 as "sub/cmr10"), and finding such a
	// font below a template's directory, or by its own absolute area with a "%f" template, is
	// what the user asked for. The name only selects a file that is opened for reading and
	// handed to a font reader; it cannot create, write or run anything, and the expansion is
	// bounded by the path buffer. Refusing it would also refuse the box fallback for the font.
	double mag = static_cast<double>(s) / static_cast<double>(d);
	const Conversion *cv = ActiveConversion();
	FontRequest rq{name, name, s, d, SaturateInt32(mag * 1000.0 + 0.5),
		cv->cv_mag * cv->cv_dpi * mag, engine, rasters};

	// A virtual font of the name comes first, as TeX's drivers look for one first; not finding
	// one is not a font looked for (the fallbacks and the path reported do not change).
	FontConfigEntry *from = ConfigList;
	char *cur = VFPath;
	bool done = false;
	Font *f = nullptr;
	if (!(SkipVirtual && LookupDepth == 1))
		f = WalkEntries(&from, rq, WALK_VF, VFPath, VFPath, &cur, pathout, false, &done);
	if (f != nullptr)
		return f;
	if (pathout != nullptr)
		*pathout = nullptr;

	// Then the other entries in order. An EC name pauses at the first fallback to be drawn with
	// Latin Modern first, where that is installed.
	char names[1][32];
	bool alias = LatinModernNames(name, names, 1) > 0;
	from = ConfigList;
	cur = WantedPath;
	WantedPath[0] = '\0';
	done = false;
	f = WalkEntries(&from, rq, WALK_REST, WantedPath, ScratchPath, &cur, pathout, alias, &done);
	if (f != nullptr || done)
		return f;
	if (alias) {
		int err = errno;
		const char *lmpath = nullptr;
		if ((f = LatinModernFont(rq, &lmpath)) != nullptr) {
			if (pathout != nullptr)
				*pathout = lmpath;
			return f;
		}
		errno = err;
		if (from != nullptr) {
			f = WalkEntries(
				&from, rq, WALK_REST, WantedPath, ScratchPath, &cur, pathout, false, &done);
			if (f != nullptr || done)
				return f;
		}
	}
	if (cur == WantedPath) {
		errno = FONT_NOTHING_TRIED;
		if (pathout != nullptr)
			*pathout = nullptr;
	} else {
		if (pathout != nullptr)
			*pathout = WantedPath;
		errno = ENOENT;
	}
	return nullptr;
}

Font *LookupFont(
	const char *name, int32_t s, int32_t d, const char *engine, const char **pathout, bool rasters)
{
	Font *f = SearchFont(name, s, d, engine, pathout, rasters);
	// A nested lookup that found its font after all says why its virtual font did not serve.
	if (f != nullptr && LookupDepth > 0 && !DeferredReason.empty()) {
		ReportError(0, 0, "font %s: %s", name, DeferredReason.c_str());
		DeferredReason.clear();
	}
	return f;
}

// The lookup's path buffers, put back after a lookup made from inside a font's load.
struct SavedPaths {
	std::string sp_wanted, sp_scratch, sp_vf, sp_alias, sp_enc, sp_tfm;
	SavedPaths()
		: sp_wanted(WantedPath), sp_scratch(ScratchPath), sp_vf(VFPath), sp_alias(AliasPath),
		  sp_enc(EncPath), sp_tfm(TfmPath)
	{}
	~SavedPaths()
	{
		Restore(WantedPath, sp_wanted);
		Restore(ScratchPath, sp_scratch);
		Restore(VFPath, sp_vf);
		Restore(AliasPath, sp_alias);
		Restore(EncPath, sp_enc);
		Restore(TfmPath, sp_tfm);
	}
	static void Restore(char *buf, const std::string &s) { memcpy(buf, s.c_str(), s.size() + 1); }
	SavedPaths(const SavedPaths &) = delete;
	SavedPaths &operator=(const SavedPaths &) = delete;
};

} // namespace

void InitFonts(const char *path)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	if (InitCount++ != 0)
		ReportError(1, 0, "attempt to reinit fonts");

	// Registration order is the order in which type names are searched.
	FontType *order[] = {&pk_fonttype, &gf_fonttype, &pxl_fonttype, &box_fonttype, &blank_fonttype,
		&tfm_fonttype, &invis_fonttype, &vf_fonttype};
	FontType **link = &FontTypes;
	for (FontType *t : order) {
		*link = t;
		link = &t->ft_next;
	}
	for (int i = 0; i < ExtraCount; i++) {
		*link = ExtraTypes[i];
		link = &ExtraTypes[i]->ft_next;
	}
	*link = nullptr;

	if (path == nullptr)
		path = getenv("TEXFONTDESC");
	if (path == nullptr) {
		path = "/tex/fontdesc";
		// The configuration installed with the library serves programs with and without the
		// outline component: a line of a type that is not registered is no news there.
		if (access(path, F_OK) != 0 && access(InstalledFontDesc(), F_OK) == 0) {
			path = InstalledFontDesc();
			ConfigIsInstalled = true;
		}
	}
	ConfigFile = fopen(path, "r");
	if (ConfigFile == nullptr)
		ReportError(1, -1, "cannot read font configuration file \"%s\"", path);
	ConfigName = SaveString(path); // the environment may change under us
	ReadFontConfig(ConfigFile);
	CloseConfig();
}

Font *FetchFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout)
{
	return LookupFont(name, scaledsize, designsize, engine, pathout, true);
}

Font *FetchFontMetrics(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout)
{
	return LookupFont(name, scaledsize, designsize, engine, pathout, false);
}

Font *FetchLocalFont(const Font *parent, const char *name, int32_t scaledsize, int32_t designsize,
	char *why, size_t whylen)
{
	SavedPaths saved;
	const char *path = nullptr;
	DeferredReason.clear();
	bool rasters = (parent->fnt_flags & FNT_RASTERS) != 0;
	Font *f = LookupFont(name, scaledsize, designsize, LookupEngine, &path, rasters);
	if (f == nullptr && rasters && LocalMetricsAllowed) {
		DeferredReason.clear();
		f = LookupFont(name, scaledsize, designsize, LookupEngine, &path, false);
	}
	if (f == nullptr && why != nullptr && whylen > 0) {
		int err = errno;
		if (!DeferredReason.empty())
			snprintf(why, whylen, "%s", DeferredReason.c_str());
		else if (FontLoadReason()[0] != '\0')
			snprintf(why, whylen, "%s", FontLoadReason());
		else if (err == ENOENT && path != nullptr)
			snprintf(why, whylen, "not found (wanted, e.g., \"%s\")", path);
		else if (err == FONT_NOTHING_TRIED || err == ENOENT)
			snprintf(why, whylen, "not found");
		else
			snprintf(why, whylen, "%s", strerror(err));
		errno = err;
	}
	DeferredReason.clear();
	return f;
}

Font *FetchFontOrMetrics(const char *name, int32_t scaledsize, int32_t designsize,
	const char *engine, const char **pathout)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	// Put back however the lookups end (a trapped fatal error unwinds through them).
	struct Allow {
		bool a_was = LocalMetricsAllowed;
		Allow() { LocalMetricsAllowed = true, VirtualFailed = false; }
		~Allow() { LocalMetricsAllowed = a_was, SkipVirtual = false; }
		Allow(const Allow &) = delete;
		Allow &operator=(const Allow &) = delete;
	} allow;
	Font *f = LookupFont(name, scaledsize, designsize, engine, pathout, true);
	if (f == nullptr) {
		SkipVirtual = VirtualFailed;
		f = LookupFont(name, scaledsize, designsize, engine, pathout, false);
	}
	return f;
}

Font *FetchVirtualFont(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const char **pathout)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	if (InitCount == 0)
		InitFonts(nullptr);
	if (pathout != nullptr)
		*pathout = nullptr;
	ClearFontLoadReason();
	EngineScope scope(engine);
	double mag = static_cast<double>(scaledsize) / static_cast<double>(designsize);
	const Conversion *cv = ActiveConversion();
	FontRequest rq{name, name, scaledsize, designsize, SaturateInt32(mag * 1000.0 + 0.5),
		cv->cv_mag * cv->cv_dpi * mag, engine, false};
	FontConfigEntry *from = ConfigList;
	char *cur = VFPath;
	bool done = false;
	struct ListOnly {
		bool lo_was = VirtualFontDefinitionsOnly(true);
		~ListOnly() { VirtualFontDefinitionsOnly(lo_was); }
	} listonly;
	Font *f = WalkEntries(&from, rq, WALK_VF, VFPath, VFPath, &cur, pathout, false, &done);
	if (f == nullptr)
		errno = FONT_NOTHING_TRIED;
	return f;
}

int OpenFontMetricFile(const char *name, char *buf)
{
	if (!FindMetricFile(name, buf))
		return -1;
	return open(buf, O_RDONLY | O_CLOEXEC);
}

bool FindMapEncodingFile(const char *name, char *buf)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	for (FontConfigEntry *e = ConfigList; e != nullptr; e = e->ce_next) {
		if (e->ce_map == nullptr)
			continue;
		// The lines for the name in the order they are tried for the font itself.
		const FontMap *map = MapsOf(e);
		const FontMapEntry *me;
		for (int n = 0; (me = LookupFontMapNth(map, name, n)) != nullptr; n++)
			if (me->fm_encfile != nullptr &&
				FindFile(e->ce_map->fmc_encs, me->fm_encfile, 0, buf) != nullptr)
				return true;
	}
	return false;
}

namespace {

struct FetchCall {
	const char *fc_name;
	int32_t fc_s, fc_d;
	const char *fc_engine;
	const Conversion *fc_cv;
	bool fc_rasters;
	const char *fc_path;
	Font *fc_font;
	int fc_errno;
};

void Fetch(void *arg)
{
	auto *fc = static_cast<FetchCall *>(arg);
	const Conversion *outer = SetActiveConversion(fc->fc_cv);
	struct Restore {
		const Conversion *r_cv;
		~Restore() { SetActiveConversion(r_cv == &DVIConv ? nullptr : r_cv); }
	} restore{outer};
	fc->fc_font =
		LookupFont(fc->fc_name, fc->fc_s, fc->fc_d, fc->fc_engine, &fc->fc_path, fc->fc_rasters);
	fc->fc_errno = errno;
}

} // namespace

Font *FetchFontAs(const char *name, int32_t scaledsize, int32_t designsize, const char *engine,
	const Conversion *cv, int rasters, const char **pathout, ErrorReport *er)
{
	FetchCall fc{name, scaledsize, designsize, engine, cv != nullptr ? cv : ActiveConversion(),
		rasters != 0, nullptr, nullptr, 0};
	ErrorReport local;
	int status = CaptureErrors(Fetch, &fc, &local, nullptr, nullptr);
	if (pathout != nullptr)
		*pathout = fc.fc_path;
	if (status != 0) {
		SetErrorReport(er, status, "%s", local.er_text);
		return nullptr;
	}
	if (fc.fc_font != nullptr)
		return fc.fc_font;
	char scale[32] = "";
	if (scaledsize != designsize && designsize != 0)
		snprintf(scale, sizeof scale, " scaled %ld",
			static_cast<long>(
				SaturateInt32(static_cast<double>(scaledsize) / designsize * 1000.0 + 0.5)));
	const char *reason = FontLoadReason();
	if (reason[0] != '\0' && (fc.fc_errno == FONT_NOT_FORMAT || fc.fc_errno == FONT_DAMAGED))
		SetErrorReport(er, 1, "no font for %s%s: %s", name, scale, reason);
	else if (fc.fc_errno == FONT_NOTHING_TRIED)
		SetErrorReport(er, 1, "no font for %s%s: no configured place to look for it", name, scale);
	else if (fc.fc_path != nullptr)
		SetErrorReport(er, 1, "no font for %s%s: %s (wanted, e.g., \"%s\")", name, scale,
			strerror(fc.fc_errno), fc.fc_path);
	else
		SetErrorReport(er, 1, "no font for %s%s: %s", name, scale, strerror(fc.fc_errno));
	errno = fc.fc_errno;
	return nullptr;
}

void RegisterFontType(FontType *t)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	for (int i = 0; i < ExtraCount; i++)
		if (ExtraTypes[i] == t)
			return;
	if (ExtraCount == MAX_EXTRA_TYPES)
		Panic("RegisterFontType(%s): too many types", t->ft_name);
	ExtraTypes[ExtraCount++] = t;
	t->ft_next = nullptr;
	if (InitCount != 0) {
		FontType **link = &FontTypes;
		while (*link != nullptr)
			link = &(*link)->ft_next;
		*link = t;
	}
}

FontType *FindFontType(const char *name)
{
	for (FontType *t = FontTypes; t != nullptr; t = t->ft_next)
		if (strcmp(t->ft_name, name) == 0)
			return t;
	return nullptr;
}

const char *FontBaseName(const char *name)
{
	thread_local char base[BASENAME_MAX + 1];
	size_t len = strlen(name);
	while (len > 0 && name[len - 1] >= '0' && name[len - 1] <= '9')
		len--;
	if (len > BASENAME_MAX)
		ReportError(1, 0, "font name `%s' too long for %%b (sorry)", name);
	memcpy(base, name, len);
	base[len] = '\0';
	return base;
}

void ExpandFontPath(char *buf, const char *tmpl, const char *name, int32_t number)
{
	char num[16];
	bool have_num = false;
	const char *base = nullptr;
	int len = 0;
	for (const char *t = tmpl; *t != '\0'; t++) {
		const char *piece;
		char one[2] = {*t, '\0'};
		if (*t != '%') {
			piece = one;
		} else {
			switch (*++t) {
			case '\0':
				t--; // a lone % at the end stands for itself
				piece = "%";
				break;
			case 'f':
			case 'n':
			case 's':
				piece = name;
				break;
			case 'b':
				if (base == nullptr)
					base = FontBaseName(name);
				piece = base;
				break;
			case 'd':
			case 'm':
				if (!have_num) {
					snprintf(num, sizeof num, "%ld", static_cast<long>(number));
					have_num = true;
				}
				piece = num;
				break;
			default:
				one[0] = *t;
				piece = one;
				break;
			}
		}
		PutPath(buf, &len, piece, tmpl);
	}
	buf[len] = '\0';
}

void ResetFonts(void)
{
	std::lock_guard<std::recursive_mutex> hold(LookupLock());
	while (ConfigList != nullptr) {
		FontConfigEntry *e = ConfigList;
		ConfigList = e->ce_next;
		free(e->ce_path);
		if (e->ce_map != nullptr) {
			if (e->ce_map->fmc_map != nullptr)
				FreeFontMap(e->ce_map->fmc_map);
			delete e->ce_map;
		}
		// Entries of one line share one engine string: free it with the line's last entry.
		if (e->ce_engine != nullptr &&
			(ConfigList == nullptr || ConfigList->ce_engine != e->ce_engine))
			free(e->ce_engine);
		free(e);
	}
	ConfigTail = &ConfigList;
	for (FontType *t = FontTypes; t != nullptr;) {
		FontType *next = t->ft_next;
		t->ft_next = nullptr;
		t = next;
	}
	FontTypes = nullptr;
	ExtraCount = 0;
	InitCount = 0;
	{
		std::lock_guard<std::mutex> g(AnnouncedLock);
		Announced.clear();
	}
	ResetPathSearch();
	CloseConfig(); // a trapped error may have left the file open
}

// The default configuration installed with the library. Where the library runs as a shared
// object, the file beside it (DVISUPPORT_LIB_TO_DATA from its directory) is the one installed
// with it, also in a moved tree and in the build tree; else (a static archive, or a tree whose
// data went elsewhere) the path the install gave it.
#ifndef DVISUPPORT_FONTDESC
#define DVISUPPORT_FONTDESC "/usr/local/share/dvisupport/fontdesc"
#endif
#ifndef DVISUPPORT_LIB_TO_DATA
#define DVISUPPORT_LIB_TO_DATA "../share"
#endif
const char *InstalledFontDesc(void)
{
	static const std::string path = [] {
#if __has_include(<dlfcn.h>)
		static const char anchor = 0;
		Dl_info info;
		if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
			std::string lib(info.dli_fname);
			size_t slash = lib.find_last_of('/');
			if (slash != std::string::npos && lib.compare(slash + 1, 16, "libdvisupport.so") == 0) {
				std::string beside =
					lib.substr(0, slash + 1) + DVISUPPORT_LIB_TO_DATA "/dvisupport/fontdesc";
				// The path without the "lib/../share" of its making, for messages.
				if (char *real = realpath(beside.c_str(), nullptr)) {
					beside = real;
					free(real);
					return beside;
				}
			}
		}
#endif
		return std::string(DVISUPPORT_FONTDESC);
	}();
	return path.c_str();
}
