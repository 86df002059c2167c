// Recursive path search: directory listings read once, and an index of file names per tree.
#include "dvisupport/pathsearch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dvisupport/font.h"

namespace {

struct DirEntry {
	std::string de_name;
	bool de_isdir;
};

// One directory as read: its entries sorted by name, and its identity (for links that loop).
struct Listing {
	bool li_exists;
	dev_t li_dev;
	ino_t li_ino;
	std::vector<DirEntry> li_entries;
};

// The regular files of a tree: every directory below the root in search order, and for each
// file name the directories (indexes into ti_dirs, in search order) that hold such a file.
struct TreeIndex {
	std::vector<std::string> ti_dirs;
	std::vector<std::pair<uint32_t, std::string>> ti_files; // in search order
	std::unordered_map<std::string, std::vector<uint32_t>> ti_byname;
};

std::mutex Lock; // guards the two caches below
std::map<std::string, Listing> Listings;
std::map<std::string, TreeIndex> Trees;

// dir/name, without doubling the slash of the root directory.
std::string JoinPath(const std::string &dir, const std::string &name)
{
	std::string p = dir;
	if (p.empty() || p.back() != '/')
		p.push_back('/');
	p.append(name);
	return p;
}

const Listing &GetListing(const std::string &dir)
{
	auto it = Listings.find(dir);
	if (it != Listings.end())
		return it->second;
	Listing l{};
	struct stat st;
	DIR *d = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? opendir(dir.c_str()) : nullptr;
	if (d != nullptr) {
		l.li_exists = true;
		l.li_dev = st.st_dev;
		l.li_ino = st.st_ino;
		while (const dirent *e = readdir(d)) {
			if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
				continue;
			bool isdir = e->d_type == DT_DIR;
			if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
				struct stat es;
				std::string p = JoinPath(dir, e->d_name);
				if (stat(p.c_str(), &es) != 0)
					continue; // a dangling link names nothing
				isdir = S_ISDIR(es.st_mode);
				if (!isdir && !S_ISREG(es.st_mode))
					continue;
			} else if (!isdir && e->d_type != DT_REG) {
				continue;
			}
			l.li_entries.push_back(DirEntry{e->d_name, isdir});
		}
		closedir(d);
		std::sort(l.li_entries.begin(), l.li_entries.end(),
			[](const DirEntry &a, const DirEntry &b) { return a.de_name < b.de_name; });
	}
	return Listings.emplace(dir, std::move(l)).first->second;
}

void IndexDir(
	TreeIndex &t, const std::string &dir, int depth, std::set<std::pair<dev_t, ino_t>> &seen)
{
	const Listing &l = GetListing(dir);
	if (!l.li_exists || !seen.insert({l.li_dev, l.li_ino}).second)
		return;
	auto index = static_cast<uint32_t>(t.ti_dirs.size());
	t.ti_dirs.push_back(dir);
	for (const DirEntry &e : l.li_entries)
		if (!e.de_isdir) {
			t.ti_files.emplace_back(index, e.de_name);
			t.ti_byname[e.de_name].push_back(index);
		}
	if (depth >= PATH_TREE_MAX_DEPTH)
		return;
	for (const DirEntry &e : l.li_entries)
		if (e.de_isdir && t.ti_dirs.size() < size_t(PATH_TREE_MAX_DIRS))
			IndexDir(t, JoinPath(dir, e.de_name), depth + 1, seen);
}

const TreeIndex &GetTree(std::string root)
{
	while (root.size() > 1 && root.back() == '/')
		root.pop_back();
	if (root.empty())
		root.push_back('/');
	auto it = Trees.find(root);
	if (it != Trees.end())
		return it->second;
	TreeIndex &t = Trees[root];
	std::set<std::pair<dev_t, ino_t>> seen;
	IndexDir(t, root, 0, seen);
	return t;
}

// Offset of the first "//" of tmpl that is not part of an escape, or -1.
long TreeSplit(const char *tmpl)
{
	for (const char *t = tmpl; *t != '\0'; t++) {
		if (*t == '%') {
			if (*++t == '\0')
				break;
			continue;
		}
		if (t[0] == '/' && t[1] == '/')
			return t - tmpl;
	}
	return -1;
}

// Searches the tree for the expansion's tail. full is the whole expansion; rootlen the length of
// the root part in it (the "//" follows). Fills buf with each candidate in turn and calls
// accept(buf); true as soon as one is accepted.
template <typename Accept>
bool SearchTree(const std::string &full, size_t rootlen, char *buf, Accept accept)
{
	std::string rest;
	for (size_t i = rootlen + 2; i < full.size(); i++)
		if (full[i] != '/' || (!rest.empty() && rest.back() != '/'))
			rest += full[i];
	size_t slash = rest.rfind('/');
	std::string sub;
	if (slash != std::string::npos)
		sub.append(1, '/').append(rest, 0, slash);
	std::string base = slash == std::string::npos ? rest : rest.substr(slash + 1);
	if (base.empty())
		return false;
	std::vector<std::string> candidates;
	{
		std::lock_guard<std::mutex> g(Lock);
		std::string root = full.substr(0, rootlen);
		const TreeIndex &t = GetTree(root);
		auto it = t.ti_byname.find(base);
		if (it == t.ti_byname.end())
			return false;
		for (uint32_t d : it->second) {
			const std::string &dir = t.ti_dirs[d];
			// A directory named by the tail lies below the root, not at it.
			if (sub.empty() ||
				(dir.size() >= root.size() + sub.size() &&
					dir.compare(dir.size() - sub.size(), sub.size(), sub) == 0))
				candidates.push_back(JoinPath(dir, base));
		}
	}
	for (const std::string &p : candidates) {
		if (p.size() >= size_t(FONT_PATH_MAX))
			continue;
		memcpy(buf, p.c_str(), p.size() + 1);
		if (accept(buf))
			return true;
	}
	return false;
}

template <typename Accept>
bool Search(const char *tmpl, const char *name, int32_t number, char *buf, Accept accept)
{
	ExpandFontPath(buf, tmpl, name, number); // the fatal length check covers the whole template
	long split = TreeSplit(tmpl);
	if (split < 0)
		return accept(buf);
	std::string full = buf;
	std::string head(tmpl, size_t(split));
	ExpandFontPath(buf, head.c_str(), name, number);
	size_t rootlen = strlen(buf);
	bool found = SearchTree(full, rootlen, buf, accept);
	if (!found)
		memcpy(buf, full.c_str(), full.size() + 1);
	return found;
}

} // namespace

bool IsTreeTemplate(const char *tmpl)
{
	return TreeSplit(tmpl) >= 0;
}

int OpenFontPath(const char *tmpl, const char *name, int32_t number, char *buf)
{
	int fd = -1, err = ENOENT;
	Search(tmpl, name, number, buf, [&](const char *path) {
		fd = open(path, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			err = errno;
		return fd >= 0;
	});
	if (fd < 0)
		errno = err;
	return fd;
}

bool FindFontPath(const char *tmpl, const char *name, int32_t number, char *buf)
{
	return Search(
		tmpl, name, number, buf, [](const char *path) { return access(path, R_OK) == 0; });
}

int ForEachTreeFile(
	const char *dir, const char *suffix, void (*fn)(const char *path, void *user), void *user)
{
	std::vector<std::string> paths;
	size_t slen = strlen(suffix);
	{
		std::lock_guard<std::mutex> g(Lock);
		const TreeIndex &t = GetTree(dir);
		for (const auto &[d, name] : t.ti_files)
			if (name.size() >= slen && name.compare(name.size() - slen, slen, suffix) == 0)
				paths.push_back(JoinPath(t.ti_dirs[d], name));
	}
	for (const std::string &p : paths)
		fn(p.c_str(), user);
	return static_cast<int>(paths.size());
}

void ResetPathSearch(void)
{
	std::lock_guard<std::mutex> g(Lock);
	Listings.clear();
	Trees.clear();
}
