// Font configuration file and font lookup.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif
#include <string>
#include <unistd.h>
#include <vector>

#include "dvisupport/conv.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/fontmap.h"
#include "dvisupport/split.h"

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

char WantedPath[FONT_PATH_MAX]; // the first path the current lookup tried
char EncPath[FONT_PATH_MAX];    // the encoding and TFM files of a mapped font
char TfmPath[FONT_PATH_MAX];
char ScratchPath[FONT_PATH_MAX]; // every later one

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

// The map entry of a "fontmap" line for name; the line's map files are read the first time.
const FontMapEntry *MapEntryFor(FontConfigEntry *e, const char *name)
{
	FontMapConfig *mc = e->ce_map;
	if (mc->fmc_map == nullptr) {
		mc->fmc_map = NewFontMap();
		// A map that does not exist is passed over in silence, so that one configuration
		// serves machines with and without a font package; any other failure is said.
		for (const std::string &path : mc->fmc_mapfiles)
			if (ReadFontMapFile(mc->fmc_map, path.c_str()) != 0 && errno != ENOENT)
				ReportError(0, -1, "cannot read font map \"%s\"", path.c_str());
	}
	return LookupFontMap(mc->fmc_map, name);
}

// The first of templates (expanded for name) that names a readable file, in buf; else null.
const char *FindFile(
	const std::vector<std::string> &templates, const char *name, int32_t n, char *buf)
{
	for (const std::string &t : templates) {
		ExpandFontPath(buf, t.c_str(), name, n);
		if (access(buf, R_OK) == 0)
			return buf;
	}
	return nullptr;
}

// Makes the Font for the file opened on fd (found at path through entry e) and loads it.
Font *LoadFoundFont(FontConfigEntry *e, int fd, const char *path, const char *name, int32_t s,
	int32_t d, int32_t scaled, bool rasters, const FontMapEntry *me, int32_t n)
{
	Font *f = static_cast<Font *>(calloc(1, sizeof(Font)));
	if (f == nullptr) {
		close(fd);
		errno = ENOMEM;
		return nullptr;
	}
	f->fnt_flags = rasters ? FNT_RASTERS : 0;
	f->fnt_type = e->ce_type;
	f->fnt_path = SaveString(path);
	f->fnt_name = SaveString(name);
	f->fnt_scaledsize = s;
	f->fnt_designsize = d;
	f->fnt_scaled = scaled;
	f->fnt_wordspace = s / 6;
	f->fnt_backspace = -4 * f->fnt_wordspace;
	f->fnt_vertspace = 5 * f->fnt_wordspace;

	FontMapping mapping{};
	if (me != nullptr) {
		mapping.fmg_entry = me;
		if (me->fm_encfile != nullptr)
			mapping.fmg_encpath = FindFile(e->ce_map->fmc_encs, me->fm_encfile, n, EncPath);
		mapping.fmg_tfmpath = FindFile(e->ce_map->fmc_tfms, name, n, TfmPath);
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
	if (e->ce_type->ft_flags != 0) {
		ReportError(0, 0, "Warning: no font for %s", FontDisplayName(f));
		if (WantedPath[0] != '\0')
			ReportError(0, 0, "(wanted, e.g., \"%s\")", WantedPath);
		ReportError(0, 0, "I will substitute %s for the missing glyphs",
			e->ce_type->ft_flags == FT_SUBST_BOXES ? "boxes" : "white space");
	}
	return f;
}

Font *LookupFont(
	const char *name, int32_t s, int32_t d, const char *engine, const char **pathout, bool rasters)
{
	if (InitCount == 0)
		InitFonts(nullptr);
	if (pathout != nullptr)
		*pathout = nullptr;
	ClearFontLoadReason(); // a reason belongs to this lookup's load only

	// The name is used as it stands, "/" included: a DVI font definition's name is its area
	// followed by its name (TeX writes \font\x=sub/cmr10 as "sub/cmr10"), and finding such a
	// font below a template's directory, or by its own absolute area with a "%f" template, is
	// what the user asked for. The name only selects a file that is opened for reading and
	// handed to a font reader; it cannot create, write or run anything, and the expansion is
	// bounded by the path buffer. Refusing it would also refuse the box fallback for the font.
	double mag = static_cast<double>(s) / static_cast<double>(d);
	int32_t scaled = SaturateInt32(mag * 1000.0 + 0.5);
	double res = DVIConv.cv_mag * DVIConv.cv_dpi * mag;

	char *cur = WantedPath;
	WantedPath[0] = '\0';
	for (FontConfigEntry *e = ConfigList; e != nullptr; e = e->ce_next) {
		if (engine != nullptr && e->ce_engine != nullptr && strcmp(engine, e->ce_engine) != 0)
			continue;
		if (cur == WantedPath && e->ce_type->ft_flags != 0)
			continue; // a fallback only stands in for a file that was looked for
		// Kept well inside 32 bits so that n +- slop cannot overflow; a resolution this
		// large names no real file anyway.
		int32_t n = SaturateInt32(e->ce_type->ft_resfactor * res + 0.5);
		if (n > (1 << 30))
			n = 1 << 30;
		if (n < -(1 << 30))
			n = -(1 << 30);
		int fd = -1;
		const FontMapEntry *me = nullptr;
		if (e->ce_map != nullptr) {
			me = MapEntryFor(e, name);
			if (me == nullptr || me->fm_fontfile == nullptr)
				continue; // the maps do not know the font: nothing was looked for
			for (const std::string &t : e->ce_map->fmc_fonts) {
				ExpandFontPath(cur, t.c_str(), me->fm_fontfile, n);
				if ((fd = open(cur, O_RDONLY | O_CLOEXEC)) >= 0)
					break;
				cur = ScratchPath;
			}
		} else {
			for (int i = 0; i <= e->ce_slop && fd < 0; i++) {
				ExpandFontPath(cur, e->ce_path, name, n + i);
				if ((fd = open(cur, O_RDONLY | O_CLOEXEC)) >= 0)
					break;
				cur = ScratchPath;
				if (i > 0) {
					ExpandFontPath(cur, e->ce_path, name, n - i);
					if ((fd = open(cur, O_RDONLY | O_CLOEXEC)) >= 0)
						break;
				}
			}
		}
		if (fd < 0)
			continue;
		if (pathout != nullptr)
			*pathout = cur;
		Font *f = LoadFoundFont(e, fd, cur, name, s, d, scaled, rasters, me, n);
		if (f != nullptr || me == nullptr)
			return f;
		// A mapped font that cannot be used leaves the entries after this one, a box
		// fallback among them, to stand in for it; the reason is said here, as nobody else
		// will see it then.
		if (FontLoadReason()[0] != '\0')
			ReportError(0, 0, "font %s: %s", name, FontLoadReason());
		else
			ReportError(0, -1, "font %s: cannot load \"%s\"", name, cur);
		ClearFontLoadReason();
		cur = ScratchPath;
		if (pathout != nullptr)
			*pathout = WantedPath;
	}
	if (cur == WantedPath) {
		errno = FONT_NOTHING_TRIED;
	} else {
		if (pathout != nullptr)
			*pathout = WantedPath;
		errno = ENOENT;
	}
	return nullptr;
}

} // namespace

void InitFonts(const char *path)
{
	if (InitCount++ != 0)
		ReportError(1, 0, "attempt to reinit fonts");

	// Registration order is the order in which type names are searched.
	FontType *order[] = {&pk_fonttype, &gf_fonttype, &pxl_fonttype, &box_fonttype, &blank_fonttype,
		&tfm_fonttype, &invis_fonttype};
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

void RegisterFontType(FontType *t)
{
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
	static char base[BASENAME_MAX + 1];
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
