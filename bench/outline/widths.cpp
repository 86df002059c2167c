// Width difference between a TeX font's TFM and the outline that draws it: for every character
// both have, the TFM width and the outline's advance width (taken relative to the em, through the
// map line's encoding, as the outline font type takes them where no TFM is found), both scaled
// to the font's size in DVI units with the library's TeX-exact scaling. Prints the largest
// difference in DVI units, in thousandths of the em and in pixels at 300 dpi, and which
// character it is, for each TFM named on the command line.
//
//   widths MAPFILE TYPE1DIR ENCDIR TFM...     (the TFM file's name less .tfm is the TeX name)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dvisupport/dvistate.h"
#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/outlinefont.h"
#include "dvisupport/scaletfm.h"
#include "dvisupport/tfm.h"

int main(int argc, char **argv)
{
	ProgramName = argv[0];
	if (argc < 5) {
		fprintf(stderr, "usage: %s MAPFILE TYPE1DIR ENCDIR TFM...\n", argv[0]);
		return 1;
	}
	char cfg[] = "/tmp/widths-fontdesc-XXXXXX";
	int fd = mkstemp(cfg);
	std::string line =
		std::string("fontmap outline * ") + argv[1] + " " + argv[2] + "/%f " + argv[3] + "/%f\n";
	if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
		return 1;
	close(fd);
	RegisterOutlineFonts();
	DVIConv.cv_dpi = 300;
	DVIConv.cv_mag = 1;
	DVIConv.cv_topix = 300 / 72.27 / 65536.0;
	DVIConv.cv_frompix = 1 / DVIConv.cv_topix;
	InitFonts(cfg);
	unlink(cfg);
	const int32_t z = 10 * 65536; // the design size, 10pt, in scaled points
	int worst = 0;
	for (int i = 4; i < argc; i++) {
		std::string tfmpath = argv[i];
		std::string name = tfmpath.substr(tfmpath.find_last_of('/') + 1);
		name = name.substr(0, name.size() - 4);
		FILE *tf = fopen(tfmpath.c_str(), "rb");
		TfmData td{};
		if (tf == nullptr || ReadTfm(tf, &td, 1) != 0) {
			fprintf(stderr, "%s: cannot read\n", tfmpath.c_str());
			return 1;
		}
		fclose(tf);
		Font *f = FetchFontMetrics(name.c_str(), z, z, nullptr, nullptr);
		if (f == nullptr) {
			fprintf(stderr, "%s: no outline\n", name.c_str());
			return 1;
		}
		int32_t most = 0;
		int at = -1, count = 0;
		for (int c = td.tf_bc; c <= td.tf_ec; c++) {
			int wi = td.tf_charinfo[c - td.tf_bc].ci_width;
			Glyph *g = GetGlyph(f, c);
			if (wi == 0 || g == nullptr || !(g->gly_flags & GLY_EXISTS))
				continue;
			count++;
			int32_t d = std::abs(ScaleOneWidth(td.tf_width[wi], z) - g->gly_dviwidth);
			if (d > most)
				most = d, at = c;
		}
		printf("%-8s %3d characters: largest difference %5d sp = %.3f/1000 em = %.4f px at 300 dpi "
			   "(code %d)\n",
			name.c_str(), count, most, most * 1000.0 / z, most * DVIConv.cv_topix, at);
		worst = std::max(worst, static_cast<int>(most));
		FreeFont(f);
		FreeTfmData(&td);
	}
	printf("largest of all: %d sp = %.3f/1000 em\n", worst, worst * 1000.0 / z);
	return 0;
}
