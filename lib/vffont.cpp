// The virtual font type: VF files read into packets that the page interpreter runs.
#include "dvisupport/vffont.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dvisupport/chartext.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/search.h"
#include "dvisupport/span.h"
#include "dvisupport/tfm.h"

namespace {

constexpr int VF_PRE = 247;
constexpr int VF_ID = 202;
constexpr int VF_LONG_CHAR = 242;
constexpr int VF_POST = 248;

struct RawChar {
	int32_t rc_code;
	int32_t rc_tfm;  // the packet's tfm field
	uint32_t rc_off; // the packet's bytes in the file
	uint32_t rc_len;
};

struct LocalDef {
	int32_t ld_number;
	uint32_t ld_checksum;
	int32_t ld_scale, ld_design;
	std::string ld_name;
};

struct ParsedVF {
	uint32_t pv_checksum;
	int32_t pv_design; // fix_word points
	std::vector<LocalDef> pv_fonts;
	std::vector<RawChar> pv_chars; // in code order of first appearance, repeats dropped
};

void CharWarning(const char *font, int32_t code, const char *what, const char *how)
{
	ReportError(
		0, 0, "virtual font %s: character %ld: %s (%s)", font, static_cast<long>(code), what, how);
}

// pre i[1] k[1] x[k] cs[4] ds[4], the fnt_defs and packets, post. Returns 0 or -1 with *why.
int ParseVF(ByteSpan *s, const char *name, ParsedVF *pv, const char **why)
{
	uint8_t b, id, k;
	if (!SpanU8(s, &b) || b != VF_PRE || !SpanU8(s, &id) || id != VF_ID) {
		*why = "file does not begin with PRE and 202";
		return -1;
	}
	int32_t design;
	if (!SpanU8(s, &k) || !SpanSkip(s, k) || !SpanU32(s, &pv->pv_checksum) ||
		!SpanS32(s, &design)) {
		*why = "file ends inside the preamble";
		return -1;
	}
	if (design <= 0) {
		*why = "design size is not positive";
		return -1;
	}
	pv->pv_design = design;
	std::vector<bool> seen; // codes seen, for repeats
	for (;;) {
		if (!SpanU8(s, &b)) {
			*why = "file ends before its postamble";
			return -1;
		}
		if (b == VF_POST)
			return 0; // what follows is fill (more 248 bytes), of no interest
		if (b >= DVI_FNTDEF1 && b <= DVI_FNTDEF4) {
			// fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
			int width = b - DVI_FNTDEF1 + 1;
			LocalDef d{};
			uint32_t number;
			uint8_t a, l;
			const uint8_t *text;
			if (!SpanUnsigned(s, width, &number) || !SpanU32(s, &d.ld_checksum) ||
				!SpanS32(s, &d.ld_scale) || !SpanS32(s, &d.ld_design) || !SpanU8(s, &a) ||
				!SpanU8(s, &l) || !SpanBytes(s, size_t(a) + l, &text)) {
				*why = "file ends inside a font definition";
				return -1;
			}
			d.ld_number = static_cast<int32_t>(number);
			if (d.ld_scale <= 0 || d.ld_design <= 0) {
				*why = "a local font's size is not positive";
				return -1;
			}
			if (a + l == 0) {
				*why = "a local font has no name";
				return -1;
			}
			for (const LocalDef &o : pv->pv_fonts)
				if (o.ld_number == d.ld_number) {
					*why = "a local font is defined twice";
					return -1;
				}
			if (pv->pv_fonts.size() >= size_t(VF_MAX_FONTS)) {
				*why = "more local fonts than the limit";
				return -1;
			}
			d.ld_name.assign(reinterpret_cast<const char *>(text), size_t(a) + l);
			if (d.ld_name.find('\0') != std::string::npos) {
				*why = "a local font's name holds a NUL byte";
				return -1;
			}
			pv->pv_fonts.push_back(std::move(d));
			continue;
		}
		RawChar c{};
		uint32_t pl, cc, tfm;
		if (b == VF_LONG_CHAR) {
			// long_char pl[4] cc[4] tfm[4] dvi[pl]
			if (!SpanU32(s, &pl) || !SpanU32(s, &cc) || !SpanU32(s, &tfm)) {
				*why = "file ends inside a character's header";
				return -1;
			}
		} else if (b < VF_LONG_CHAR) {
			// short_char pl[1] cc[1] tfm[3] dvi[pl]: tfm is unsigned, so below 16 design sizes
			pl = b;
			uint8_t c1;
			if (!SpanU8(s, &c1) || !SpanU24(s, &tfm)) {
				*why = "file ends inside a character's header";
				return -1;
			}
			cc = c1;
		} else {
			*why = "a command that has no place between packets";
			return -1;
		}
		c.rc_off = static_cast<uint32_t>(s->bs_pos);
		if (!SpanSkip(s, pl)) {
			*why = "a packet is longer than the rest of the file";
			return -1;
		}
		c.rc_len = pl;
		c.rc_code = static_cast<int32_t>(cc);
		c.rc_tfm = static_cast<int32_t>(tfm);
		if (cc > uint32_t(VF_MAX_CODE)) {
			CharWarning(name, c.rc_code, "code out of range", "left out");
			continue;
		}
		if (seen.size() <= cc)
			seen.resize(cc + 1, false);
		if (seen[cc]) {
			CharWarning(name, c.rc_code, "defined again", "left out");
			continue;
		}
		seen[cc] = true;
		pv->pv_chars.push_back(c);
	}
}

// A packet's dimension (fix_word, relative to the font's design size) in DVI units at size z.
int32_t ScaleDimension(int32_t d, int32_t z)
{
	int32_t top = d >> 24;
	if (top == 0 || top == -1)
		return ScaleOneWidth(d, z); // TeX's own rounding, and no warning in its range
	int64_t v = (static_cast<int64_t>(d) * z) >> 20;
	return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

void Put4(std::string *out, int op, uint32_t v)
{
	out->push_back(static_cast<char>(op));
	for (int sh = 24; sh >= 0; sh -= 8)
		out->push_back(static_cast<char>(v >> sh & 255));
}

// Converts one raw packet into the interpreter's form (vffont.h), appending to out. Returns 0,
// or -1 with *why (out then holds a partial packet that the caller drops).
int ConvertPacket(ByteSpan p, const std::vector<LocalDef> &fonts, int32_t z, std::string *out,
	uint16_t *maxdepth, const char **why)
{
	if (!fonts.empty())
		Put4(out, DVI_FNT4, 0);
	int depth = 0;
	*maxdepth = 0;
	while (SpanLeft(&p) > 0) {
		uint8_t c = 0;
		SpanU8(&p, &c);
		int oplen = DVI_OpLen(c);
		int width = oplen == OL_NONE ? 0 : oplen <= OL_S4 ? oplen : oplen - OL_U1 + 1;
		int32_t v = 0;
		if (width > 0) {
			bool ok = oplen <= OL_S4 ? SpanSigned(&p, width, &v)
									 : SpanUnsigned(&p, width, reinterpret_cast<uint32_t *>(&v));
			if (!ok) {
				*why = "a command is cut short by the packet's end";
				return -1;
			}
		}
		switch (DVI_DT(c)) {
		case OC_SETCHAR:
			out->push_back(static_cast<char>(c));
			break;
		case OC_SET:
			Put4(out, DVI_SET4, static_cast<uint32_t>(v));
			break;
		case OC_PUT:
			Put4(out, DVI_PUT4, static_cast<uint32_t>(v));
			break;
		case OC_SETRULE:
		case OC_PUTRULE: {
			int32_t a, bw;
			if (!SpanS32(&p, &a) || !SpanS32(&p, &bw)) {
				*why = "a command is cut short by the packet's end";
				return -1;
			}
			Put4(out, c, static_cast<uint32_t>(ScaleDimension(a, z)));
			for (int sh = 24; sh >= 0; sh -= 8)
				out->push_back(
					static_cast<char>(static_cast<uint32_t>(ScaleDimension(bw, z)) >> sh & 255));
			break;
		}
		case OC_NOP:
			break;
		case OC_PUSH:
			if (++depth > *maxdepth)
				*maxdepth = static_cast<uint16_t>(depth > 65535 ? 65535 : depth);
			out->push_back(static_cast<char>(c));
			break;
		case OC_POP:
			if (depth == 0) {
				*why = "pop without its push";
				return -1;
			}
			depth--;
			out->push_back(static_cast<char>(c));
			break;
		case OC_RIGHT:
			Put4(out, DVI_RIGHT4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_W:
			Put4(out, DVI_W4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_X:
			Put4(out, DVI_X4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_DOWN:
			Put4(out, DVI_DOWN4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_Y:
			Put4(out, DVI_Y4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_Z:
			Put4(out, DVI_Z4, static_cast<uint32_t>(ScaleDimension(v, z)));
			break;
		case OC_W0:
		case OC_X0:
		case OC_Y0:
		case OC_Z0:
			out->push_back(static_cast<char>(c));
			break;
		case OC_FNTNUM:
		case OC_FNT: {
			int32_t k = DVI_DT(c) == OC_FNTNUM ? c - DVI_FNTNUM0 : v;
			size_t i = 0;
			while (i < fonts.size() && fonts[i].ld_number != k)
				i++;
			if (i == fonts.size()) {
				*why = "a font number that the file does not define";
				return -1;
			}
			Put4(out, DVI_FNT4, static_cast<uint32_t>(i));
			break;
		}
		case OC_XXX: {
			const uint8_t *text;
			if (v < 0 || !SpanBytes(&p, static_cast<uint32_t>(v), &text)) {
				*why = "a special is cut short by the packet's end";
				return -1;
			}
			Put4(out, DVI_XXX4, static_cast<uint32_t>(v));
			out->append(reinterpret_cast<const char *>(text), static_cast<uint32_t>(v));
			break;
		}
		default:
			*why = "a command that has no place in a packet";
			return -1;
		}
	}
	// The format runs a packet as if inside push and pop; pushes it leaves open are closed here,
	// so that every packet ends with the stack where it began.
	for (; depth > 0; depth--)
		out->push_back(static_cast<char>(DVI_POP));
	return 0;
}

struct VFDetails {
	uint32_t vd_checksum;
	int32_t vd_design;
	int vd_nfonts;
	VFLocalFont *vd_fonts;
	int32_t vd_lowch, vd_endch;
	VFPacket *vd_packets;  // [vd_endch - vd_lowch]
	SearchTable *vd_table; // the local fonts as DVIFontDef records, by index
	uint8_t *vd_bytes;     // every converted packet, then every raw one
	char vd_scheme[40];    // its TFM's coding scheme, "" when none
};

VFDetails *Details(const Font *f)
{
	return static_cast<VFDetails *>(f->fnt_details);
}

void FreeDetails(VFDetails *d)
{
	if (d == nullptr)
		return;
	for (int i = 0; i < d->vd_nfonts; i++) {
		if (d->vd_fonts[i].vl_font != nullptr)
			FreeFont(d->vd_fonts[i].vl_font);
		free(d->vd_fonts[i].vl_name);
	}
	if (d->vd_table != nullptr)
		FreeSearchTable(d->vd_table);
	free(d->vd_fonts);
	free(d->vd_packets);
	free(d->vd_bytes);
	free(d);
}

// The chain of virtual fonts being loaded on this thread, outermost first, and how many fonts
// the outermost one may still load: the bounds on nesting, loops and work.
thread_local std::vector<std::string> Loading;
thread_local int LoadsLeft;
thread_local bool DefinitionsOnly; // VirtualFontDefinitionsOnly

// Keeps a virtual font on the chain while its local fonts load; a fatal report that a trap
// turns into an exception leaves the chain as it was.
struct LoadingGuard {
	explicit LoadingGuard(const std::string &path) { Loading.push_back(path); }
	~LoadingGuard() { Loading.pop_back(); }
	LoadingGuard(const LoadingGuard &) = delete;
	LoadingGuard &operator=(const LoadingGuard &) = delete;
};

const char ChainFailure[] = "virtual fonts loop: ";
const char ChainDeep[] = "virtual fonts nested more than ";

using DetailsPtr = std::unique_ptr<VFDetails, void (*)(VFDetails *)>;

// The commands a packet runs, its virtual characters' included, stopping once past the limit.
int32_t PacketWork(const VFPacket &p, const VFDetails *d)
{
	int64_t work = 0;
	int font = -1;
	ByteSpan s = MakeSpan(p.vp_bytes, p.vp_len);
	while (SpanLeft(&s) > 0 && work <= VF_MAX_PACKET_WORK) {
		uint8_t c = 0;
		SpanU8(&s, &c);
		work++;
		int32_t code = -1;
		uint32_t v = 0;
		switch (c) {
		case DVI_SET4:
		case DVI_PUT4:
			SpanU32(&s, &v);
			code = static_cast<int32_t>(v);
			break;
		case DVI_FNT4:
			SpanU32(&s, &v);
			font = static_cast<int>(v);
			break;
		case DVI_XXX4:
			SpanU32(&s, &v);
			SpanSkip(&s, v);
			break;
		case DVI_SETRULE:
		case DVI_PUTRULE:
			SpanSkip(&s, 8);
			break;
		default:
			if (c <= DVI_SETCHAR127)
				code = c;
			else if (c != DVI_PUSH && c != DVI_POP && c != DVI_W0 && c != DVI_X0 && c != DVI_Y0 &&
				c != DVI_Z0)
				SpanSkip(&s, 4); // a movement
			break;
		}
		if (code >= 0 && font >= 0 && font < d->vd_nfonts) {
			const VFPacket *q = VirtualPacket(d->vd_fonts[font].vl_font, code);
			if (q != nullptr && q->vp_bytes != nullptr)
				work += q->vp_work;
		}
	}
	return static_cast<int32_t>(work > VF_MAX_PACKET_WORK ? VF_MAX_PACKET_WORK + 1 : work);
}

// The virtual font's own TFM: widths by code and its checksum. False when none was found or it
// cannot be read (the packets' widths then serve).
struct VFMetrics {
	TfmData vm_tfm;
	uint32_t vm_checksum;
	std::string vm_path;
	char vm_scheme[40]; // the coding scheme, "" when the file names none
};

bool ReadMetrics(const char *name, VFMetrics *m)
{
	char path[FONT_PATH_MAX];
	int fd = OpenFontMetricFile(name, path);
	if (fd < 0)
		return false;
	size_t len;
	uint8_t *bytes = ReadWholeFile(fd, 4 * 65536, &len);
	close(fd);
	if (bytes == nullptr)
		return false;
	ByteSpan s = MakeSpan(bytes, len);
	bool ok = ParseTfm(&s, &m->vm_tfm, 1, nullptr) == 0;
	m->vm_checksum = 0;
	ByteSpan h = MakeSpan(bytes, len);
	if (ok && m->vm_tfm.tf_lh >= 1 && !(SpanSeek(&h, 24) && SpanU32(&h, &m->vm_checksum)))
		m->vm_checksum = 0;
	if (TfmCodingScheme(bytes, len, m->vm_scheme, sizeof m->vm_scheme) < 0)
		m->vm_scheme[0] = '\0';
	free(bytes);
	m->vm_path = path;
	return ok;
}

// The TFM width of code, or false when the TFM has no such character.
bool MetricWidth(const VFMetrics &m, int32_t code, int32_t *w)
{
	const TfmData &t = m.vm_tfm;
	if (code < t.tf_bc || code > t.tf_ec)
		return false;
	const TfmCharInfo &ci = t.tf_charinfo[code - t.tf_bc];
	if (ci.ci_width == 0)
		return false;
	*w = t.tf_width[ci.ci_width];
	return true;
}

// The parsed file turned into the details: packets converted, widths chosen. Loads nothing.
// Returns null (errno ENOMEM) when memory runs out.
VFDetails *BuildDetails(
	const uint8_t *file, const ParsedVF &pv, const char *name, int32_t z, const VFMetrics *m)
{
	auto *d = static_cast<VFDetails *>(calloc(1, sizeof(VFDetails)));
	if (d == nullptr)
		return nullptr;
	d->vd_checksum = pv.pv_checksum;
	d->vd_design = pv.pv_design;
	if (m != nullptr)
		memcpy(d->vd_scheme, m->vm_scheme, sizeof d->vd_scheme);
	d->vd_lowch = 0;
	d->vd_endch = 0;
	if (!pv.pv_chars.empty()) {
		d->vd_lowch = VF_MAX_CODE;
		for (const RawChar &c : pv.pv_chars) {
			d->vd_lowch = c.rc_code < d->vd_lowch ? c.rc_code : d->vd_lowch;
			d->vd_endch = c.rc_code + 1 > d->vd_endch ? c.rc_code + 1 : d->vd_endch;
		}
	}
	size_t n = static_cast<size_t>(d->vd_endch - d->vd_lowch);
	d->vd_packets = static_cast<VFPacket *>(calloc(n > 0 ? n : 1, sizeof(VFPacket)));
	d->vd_fonts = static_cast<VFLocalFont *>(
		calloc(pv.pv_fonts.empty() ? 1 : pv.pv_fonts.size(), sizeof(VFLocalFont)));
	if (d->vd_packets == nullptr || d->vd_fonts == nullptr) {
		FreeDetails(d);
		return nullptr;
	}
	for (const LocalDef &ld : pv.pv_fonts) {
		VFLocalFont &l = d->vd_fonts[d->vd_nfonts];
		l.vl_number = ld.ld_number;
		l.vl_checksum = ld.ld_checksum;
		l.vl_scale = ld.ld_scale;
		l.vl_design = ld.ld_design;
		l.vl_name = strdup(ld.ld_name.c_str());
		if (l.vl_name == nullptr) {
			FreeDetails(d);
			return nullptr;
		}
		d->vd_nfonts++;
	}

	// Converted packets first, then the raw ones, in one allocation; offsets until the end.
	std::string conv;
	std::vector<std::pair<size_t, size_t>> where(pv.pv_chars.size());
	int widthsDiffer = 0;
	for (size_t i = 0; i < pv.pv_chars.size(); i++) {
		const RawChar &c = pv.pv_chars[i];
		VFPacket &p = d->vd_packets[c.rc_code - d->vd_lowch];
		size_t start = conv.size();
		const char *why = nullptr;
		ByteSpan s = MakeSpan(file + c.rc_off, c.rc_len);
		if (ConvertPacket(s, pv.pv_fonts, z, &conv, &p.vp_depth, &why) != 0) {
			conv.resize(start);
			p.vp_depth = 0;
			CharWarning(name, c.rc_code, why, "drawn empty");
		}
		where[i] = {start, conv.size() - start};
		p.vp_tfmwidth = c.rc_tfm;
		int32_t w;
		if (m != nullptr && MetricWidth(*m, c.rc_code, &w)) {
			if (w != c.rc_tfm && widthsDiffer++ == 0)
				ReportError(0, 0,
					"virtual font %s: character %ld is %ld wide in its packet but %ld in \"%s\"",
					name, static_cast<long>(c.rc_code), static_cast<long>(c.rc_tfm),
					static_cast<long>(w), m->vm_path.c_str());
			p.vp_tfmwidth = w;
		}
		p.vp_dviwidth = ScaleOneWidth(p.vp_tfmwidth, z);
	}
	if (widthsDiffer > 1)
		ReportError(0, 0, "virtual font %s: %d characters differ in width from its TFM", name,
			widthsDiffer);
	size_t rawstart = conv.size();
	for (const RawChar &c : pv.pv_chars)
		conv.append(reinterpret_cast<const char *>(file + c.rc_off), c.rc_len);
	d->vd_bytes = static_cast<uint8_t *>(malloc(conv.size() > 0 ? conv.size() : 1));
	if (d->vd_bytes == nullptr) {
		FreeDetails(d);
		return nullptr;
	}
	memcpy(d->vd_bytes, conv.data(), conv.size());
	size_t rawoff = rawstart;
	for (size_t i = 0; i < pv.pv_chars.size(); i++) {
		const RawChar &c = pv.pv_chars[i];
		VFPacket &p = d->vd_packets[c.rc_code - d->vd_lowch];
		p.vp_bytes = d->vd_bytes + where[i].first;
		p.vp_len = static_cast<uint32_t>(where[i].second);
		p.vp_raw = d->vd_bytes + rawoff;
		p.vp_rawlen = c.rc_len;
		rawoff += c.rc_len;
	}
	return d;
}

// With the local fonts known, the work of each packet, nested characters in: a packet past the
// limit draws nothing rather than make every use of the character that slow.
void LimitWork(VFDetails *d, const char *name)
{
	for (int32_t c = d->vd_lowch; c < d->vd_endch; c++) {
		VFPacket &p = d->vd_packets[c - d->vd_lowch];
		if (p.vp_bytes == nullptr)
			continue;
		p.vp_work = PacketWork(p, d);
		if (p.vp_work > VF_MAX_PACKET_WORK) {
			CharWarning(name, c, "its packet runs too many commands", "drawn empty");
			p.vp_len = 0;
			p.vp_work = 0;
			p.vp_depth = 0;
		}
	}
}

// The local font's design size in DVI units: d taken from points into the units in which the
// virtual font's own design size is given.
int32_t LocalDesign(const Font *f, int32_t vfdesign, int32_t d, int32_t scaled)
{
	double v = static_cast<double>(d) / vfdesign * f->fnt_designsize;
	if (!(v >= 1.0 && v < 2147483647.0))
		return scaled;
	return static_cast<int32_t>(v + 0.5);
}

// The local font's scaled size: s relative to the virtual font's size z.
int32_t LocalScaled(int32_t s, int32_t z)
{
	int32_t v = ScaleDimension(s, z);
	return v > 0 ? v : 1;
}

int16_t Fail(int err)
{
	errno = err;
	return -1;
}

} // namespace

FontType vf_fonttype = {"vf", 0, 0.0, vf_load, vf_getgly, vf_rasterise, vf_release, nullptr};

int ParseVirtualFontBytes(
	const uint8_t *bytes, size_t len, const char *name, int32_t scaled, const char **why)
{
	ParsedVF pv{};
	ByteSpan s = MakeSpan(bytes, len);
	*why = nullptr;
	if (ParseVF(&s, name, &pv, why) != 0)
		return -1;
	VFDetails *d = BuildDetails(bytes, pv, name, scaled > 0 ? scaled : 1, nullptr);
	if (d == nullptr) {
		*why = "out of memory";
		return -1;
	}
	LimitWork(d, name);
	int n = d->vd_nfonts + static_cast<int>(pv.pv_chars.size());
	FreeDetails(d);
	return n;
}

int16_t vf_load(Font *f, int fd)
{
	size_t len;
	uint8_t *bytes = ReadWholeFile(fd, VF_FILE_MAX, &len);
	int err = errno;
	close(fd);
	if (bytes == nullptr) {
		errno = err;
		return -1;
	}
	ParsedVF pv{};
	ByteSpan s = MakeSpan(bytes, len);
	const char *why = nullptr;
	if (ParseVF(&s, f->fnt_name, &pv, &why) != 0) {
		free(bytes);
		bool notvf = strcmp(why, "file does not begin with PRE and 202") == 0;
		errno = SetFontLoadReason(f, notvf ? FONT_NOT_FORMAT : FONT_DAMAGED, "VF", "%s", why);
		return -1;
	}
	VFMetrics m{};
	bool haveMetrics = ReadMetrics(f->fnt_name, &m);
	if (haveMetrics && m.vm_checksum != 0 && pv.pv_checksum != 0 && m.vm_checksum != pv.pv_checksum)
		ReportError(0, 0, "virtual font %s: checksum 0%lo differs from 0%lo in \"%s\"", f->fnt_name,
			static_cast<unsigned long>(pv.pv_checksum), static_cast<unsigned long>(m.vm_checksum),
			m.vm_path.c_str());
	DetailsPtr d(
		BuildDetails(bytes, pv, f->fnt_name, f->fnt_scaledsize, haveMetrics ? &m : nullptr),
		FreeDetails);
	free(bytes);
	if (haveMetrics)
		FreeTfmData(&m.vm_tfm);
	if (d == nullptr)
		return Fail(ENOMEM);

	// The local fonts, through the lookup, within the bounds on nesting, loops and work.
	std::string path = f->fnt_path != nullptr ? f->fnt_path : f->fnt_name;
	std::string chain;
	for (const std::string &q : Loading)
		chain += q + " -> ";
	chain += path;
	for (const std::string &p : Loading)
		if (p == path)
			return Fail(SetFontLoadText(FONT_DAMAGED, "%s%s", ChainFailure, chain.c_str()));
	if (Loading.size() >= size_t(VF_MAX_DEPTH))
		return Fail(
			SetFontLoadText(FONT_DAMAGED, "%s%d deep: %s", ChainDeep, VF_MAX_DEPTH, chain.c_str()));
	if (Loading.empty())
		LoadsLeft = VF_MAX_LOADS;
	{
		LoadingGuard guard(path);
		for (int i = 0; i < d->vd_nfonts; i++) {
			VFLocalFont &l = d->vd_fonts[i];
			l.vl_scaled = LocalScaled(l.vl_scale, f->fnt_scaledsize);
			l.vl_designdvi = LocalDesign(f, d->vd_design, l.vl_design, l.vl_scaled);
			if (LoadsLeft-- <= 0)
				return Fail(SetFontLoadText(FONT_DAMAGED,
					"virtual font \"%s\" needs more than %d fonts in all", path.c_str(),
					VF_MAX_LOADS));
			if (DefinitionsOnly)
				continue; // listed, not loaded
			char reason[512];
			l.vl_font =
				FetchLocalFont(f, l.vl_name, l.vl_scaled, l.vl_designdvi, reason, sizeof reason);
			// A loop or a chain too deep is said once, by the chain, not by every level of it.
			if (l.vl_font == nullptr &&
				(strncmp(reason, ChainFailure, strlen(ChainFailure)) == 0 ||
					strncmp(reason, ChainDeep, strlen(ChainDeep)) == 0))
				return Fail(SetFontLoadText(FONT_DAMAGED, "%s", reason));
			if (l.vl_font == nullptr)
				return Fail(SetFontLoadText(FONT_DAMAGED, "virtual font \"%s\": local font %s: %s",
					path.c_str(), l.vl_name, reason));
			uint32_t sum = l.vl_font->fnt_checksum;
			if (l.vl_checksum != 0 && sum != 0 && l.vl_checksum != sum)
				ReportError(0, 0, "virtual font %s: local font %s has checksum 0%lo, \"%s\" 0%lo",
					f->fnt_name, l.vl_name, static_cast<unsigned long>(l.vl_checksum),
					l.vl_font->fnt_path != nullptr ? l.vl_font->fnt_path : l.vl_name,
					static_cast<unsigned long>(sum));
		}
	}
	LimitWork(d.get(), f->fnt_name);
	if ((d->vd_table = NewSearchTable(sizeof(DVIFontDef))) == nullptr)
		return Fail(ENOMEM);
	for (int i = 0; i < d->vd_nfonts; i++) {
		int16_t flags = LK_CREATE;
		auto *def = static_cast<DVIFontDef *>(LookupKey(d->vd_table, i, &flags));
		if (def == nullptr)
			return Fail(ENOMEM);
		const VFLocalFont &l = d->vd_fonts[i];
		*def = DVIFontDef{
			l.vl_font, static_cast<int32_t>(l.vl_checksum), l.vl_scaled, l.vl_designdvi, l.vl_name};
	}
	if (InitGlyphTable(f, d->vd_lowch, d->vd_endch) != 0)
		return Fail(errno != 0 ? errno : ENOMEM);
	f->fnt_filedesign = d->vd_design;
	f->fnt_checksum = d->vd_checksum;
	f->fnt_hppp = 0;
	f->fnt_vppp = 0;
	f->fnt_details = d.release();
	return 0;
}

int16_t vf_getgly(Font *f, int start, int end)
{
	const VFDetails *d = Details(f);
	for (int c = start; c < end; c++) {
		Glyph *g = f->fnt_glyphs[c - f->fnt_lowch];
		const VFPacket &p = d->vd_packets[c - d->vd_lowch];
		if (g == nullptr || p.vp_bytes == nullptr)
			continue;
		g->gly_flags = GLY_EXISTS;
		g->gly_tfmwidth = p.vp_tfmwidth;
		g->gly_width = g->gly_height = g->gly_xorigin = g->gly_yorigin = 0;
	}
	return 0;
}

int16_t vf_rasterise(Font *, int, int)
{
	return 0; // a virtual character has no raster: its packet draws it
}

void vf_release(Font *f)
{
	FreeDetails(Details(f));
	f->fnt_details = nullptr;
}

bool IsVirtualFont(const Font *f)
{
	return f != nullptr && f->fnt_type == &vf_fonttype && f->fnt_details != nullptr;
}

const VFPacket *VirtualPacket(const Font *f, int32_t code)
{
	if (!IsVirtualFont(f))
		return nullptr;
	const VFDetails *d = Details(f);
	if (code < d->vd_lowch || code >= d->vd_endch)
		return nullptr;
	return &d->vd_packets[code - d->vd_lowch];
}

int VirtualFontCount(const Font *f)
{
	return IsVirtualFont(f) ? Details(f)->vd_nfonts : 0;
}

const VFLocalFont *VirtualLocalFont(const Font *f, int i)
{
	if (!IsVirtualFont(f) || i < 0 || i >= Details(f)->vd_nfonts)
		return nullptr;
	return &Details(f)->vd_fonts[i];
}

bool VirtualFontDefinitionsOnly(bool on)
{
	bool was = DefinitionsOnly;
	DefinitionsOnly = on;
	return was;
}

SearchTable *VirtualFontTable(const Font *f)
{
	return IsVirtualFont(f) ? Details(f)->vd_table : nullptr;
}

const char *VirtualCodingScheme(const Font *f)
{
	if (!IsVirtualFont(f) || Details(f)->vd_scheme[0] == '\0')
		return nullptr;
	return Details(f)->vd_scheme;
}

uint32_t VirtualChecksum(const Font *f)
{
	return IsVirtualFont(f) ? Details(f)->vd_checksum : 0;
}
