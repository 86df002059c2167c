// Walking the postamble:
//     post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
//     { fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l] | nop }*
//     post_post q[4] i[1] 223...
#include "dvisupport/scanpost.h"

#include "dvisupport/dviclass.h"
#include "dvisupport/findpost.h"
#include "dvisupport/fio.h"
#include "dvisupport/gripes0.h"

namespace {

// a and l are one byte each, so area + name + NUL always fit.
constexpr int NameBufSize = 512;
static_assert(NameBufSize >= 255 + 255 + 1);

int32_t ReadFontNumber(FILE *f, int opcode)
{
	switch (opcode - DVI_FNTDEF1) {
	case 0:
		return ReadU8(f);
	case 1:
		return static_cast<uint16_t>(ReadS16(f));
	case 2:
		return ReadU24(f);
	default:
		return ReadS32(f);
	}
}

} // namespace

int WalkPostamble(FILE *f, PostambleHeadFn head, PostambleFontFn font)
{
	if (LocatePostamble(f) != 0)
		DiagNoPostamble();
	if (ReadU8(f) != DVI_POST)
		DiagMissing("POST");

	PostambleHead ph;
	ph.ph_lastbop = ReadS32(f);
	ph.ph_num = ReadS32(f);
	ph.ph_den = ReadS32(f);
	ph.ph_mag = ReadS32(f);
	ph.ph_tallest = ReadS32(f);
	ph.ph_widest = ReadS32(f);
	ph.ph_stackdepth = ReadS16(f);
	ph.ph_npages = ReadS16(f);
	head(&ph);

	char name[NameBufSize];
	for (;;) {
		int c = getc(f);
		if (c == EOF)
			DiagUnexpectedEOF();
		if (c == DVI_POSTPOST)
			return 0;
		if (c == DVI_NOP)
			continue;
		if (DVI_DT(c) != OC_FNTDEF)
			DiagMissing("POSTPOST");

		PostambleFontDef pfd;
		pfd.pfd_id = ReadFontNumber(f, c);
		pfd.pfd_checksum = ReadS32(f);
		pfd.pfd_scale = ReadS32(f);
		pfd.pfd_design = ReadS32(f);
		pfd.pfd_arealen = ReadU8(f);
		pfd.pfd_namelen = ReadU8(f);
		int len = pfd.pfd_arealen + pfd.pfd_namelen;
		for (int i = 0; i < len; i++)
			name[i] = static_cast<char>(ReadU8(f));
		name[len] = '\0';
		pfd.pfd_name = name;
		font(&pfd);
	}
}
