// Messages, image names and the keyword tally.
#include "render/report.h"

#include <cstdio>

std::string Printable(const char *text, bool lines)
{
	std::string out;
	const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
	auto escape = [&out](unsigned char c) {
		char buf[8];
		std::snprintf(buf, sizeof buf, "\\x%02x", c);
		out += buf;
	};
	while (*p != 0) {
		unsigned char c = *p;
		if ((c < 0x20 && !(lines && (c == '\n' || c == '\t'))) || c == 0x7f) {
			escape(c);
			p++;
			continue;
		}
		if (c < 0x80) {
			out += static_cast<char>(c);
			p++;
			continue;
		}
		// A well-formed UTF-8 sequence of a character from U+00A0 on is shown; anything else
		// (a stray byte, an overlong form, a C1 control such as the one-byte CSI) is escaped.
		int n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
		bool ok = n > 0;
		uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
		for (int i = 1; ok && i < n; i++) {
			if ((p[i] & 0xc0) != 0x80)
				ok = false;
			else
				cp = (cp << 6) | (p[i] & 0x3f);
		}
		if (ok)
			ok = cp >= 0xa0 && !(n == 3 && cp < 0x800) &&
				!(n == 4 && (cp < 0x10000 || cp > 0x10ffff)) && !(cp >= 0xd800 && cp <= 0xdfff);
		if (!ok) {
			escape(c);
			p++;
			continue;
		}
		out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
		p += n;
	}
	return out;
}

std::string Shortened(const std::string &text, size_t limit)
{
	if (text.size() <= limit)
		return text;
	// Not inside a UTF-8 sequence: back to the byte that begins the character.
	size_t n = limit;
	while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
		n--;
	return text.substr(0, n) + "...";
}

bool CheckNameTemplate(const std::string &tmpl, std::string *why)
{
	for (size_t i = 0; i < tmpl.size(); i++) {
		if (tmpl[i] != '%')
			continue;
		char c = i + 1 < tmpl.size() ? tmpl[i + 1] : '\0';
		if (c != 'p' && c != 'c' && c != 'f' && c != '%') {
			*why = c == '\0' ? "`%' at its end" : std::string("unknown field `%") + c + "'";
			return false;
		}
		i++;
	}
	if (tmpl.empty() || tmpl.back() == '/') {
		*why = "no file name";
		return false;
	}
	return true;
}

std::string ExpandImageName(const std::string &tmpl, const ImageNameFacts &facts)
{
	std::string out;
	char buf[32];
	for (size_t i = 0; i < tmpl.size(); i++) {
		if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
			out += tmpl[i];
			continue;
		}
		switch (tmpl[++i]) {
		case 'p': {
			int width = std::snprintf(nullptr, 0, "%lld", static_cast<long long>(facts.in_last));
			if (width < 3)
				width = 3;
			std::snprintf(
				buf, sizeof buf, "%0*lld", width, static_cast<long long>(facts.in_position));
			out += buf;
			break;
		}
		case 'c':
			std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(facts.in_count0));
			out += buf;
			break;
		case 'f':
			out += facts.in_stem;
			break;
		default:
			out += tmpl[i];
			break;
		}
	}
	return out;
}

std::string ImageName(int64_t position, int64_t last, const char *ext)
{
	ImageNameFacts facts;
	facts.in_position = position;
	facts.in_last = last;
	return ExpandImageName(std::string("page-%p.") + ext, facts);
}

bool NoteKeyword(KeywordTally *t, const std::string &keyword)
{
	auto it = t->kt_count.find(keyword);
	if (it != t->kt_count.end()) {
		it->second++;
		return false;
	}
	if (t->kt_count.size() >= t->kt_limit) {
		// Past the limit a file cannot make the table grow; these are counted together and
		// warned about only at the end.
		t->kt_others++;
		return false;
	}
	t->kt_count.emplace(keyword, 1);
	return true;
}

std::vector<std::string> TallyLines(const KeywordTally *t)
{
	std::vector<std::string> lines;
	for (const auto &[kw, n] : t->kt_count)
		if (n > 1)
			lines.push_back("`" + kw + "' ignored " + std::to_string(n) + " times in all");
	if (t->kt_others > 0)
		lines.push_back(std::to_string(t->kt_others) + " more with other keywords ignored");
	return lines;
}
