// Font diagnostics: exact wordings, plural rules, which ones end the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"
#include "dvisupport/gripes1.h"

using dvitest::ChildResult;
using dvitest::RunInChild;

namespace {

// Runs fn in a child with ProgramName "t"; "returned" on stdout shows that fn came back.
ChildResult Diag(const std::function<void()> &fn)
{
	return RunInChild([&] {
		ProgramName = "t";
		InputName = nullptr;
		fn();
		printf("returned");
	});
}

TEST(FontDiagnostics, WordingsAndEndings)
{
	// Static storage lets the lambdas below use both fonts without capturing them, and zeroes
	// them: noPath keeps a null fnt_path, which must be reported just as a null font is.
	static Font withPath, noPath;
	withPath.fnt_path = const_cast<char *>("/f/cmr10.300pk");
	// The scale shown is 1000 times wanted size over design size: 786432 / 655360 gives 1200 and 6
	// / 12 gives 500, while equal sizes show none. A design size of 0 gives 2147483647 instead of
	// a division by zero. Checksums print as unsigned octal, so -1 becomes 037777777777.
	// DiagNoFont returns when it has an example path to offer and ends with status 1 when that is
	// null.
	struct {
		const char *what;
		std::function<void()> fn;
		int status;
		bool returns;
		std::string err;
	} cases[] = {
		{"missing 1", [] { DiagMissingFonts(1); }, 1, false,
			"t: 1 missing font prevents output (sorry)\n"},
		{"missing 2", [] { DiagMissingFonts(2); }, 1, false,
			"t: 2 missing fonts prevent output (sorry)\n"},
		{"checksum", [] { DiagChecksumMismatch("/f/cmr10.tfm", 01234567, -1); }, 0, true,
			"t: WARNING: TeX and I have different checksums for font\n\t\"/f/cmr10.tfm\"\n"
			"\tPlease notify your TeX maintainer\n"
			"\t(TFM checksum = 01234567, my checksum = 037777777777)\n"},
		{"no font, same size, example", [] { DiagNoFont("cmr10", 10, 10, "pk", "/f/cmr10.pk"); }, 0,
			true, "t: no font for cmr10\nt: (wanted, e.g., \"/f/cmr10.pk\")\n"},
		{"no font, scaled 1200, engine",
			[] { DiagNoFont("cmr10", 786432, 655360, "laser", nullptr); }, 1, false,
			"t: no font for cmr10 scaled 1200\nt: (there are no fonts for the laser engine!)\n"},
		{"no font, nothing", [] { DiagNoFont("cmbx12", 6, 12, nullptr, nullptr); }, 1, false,
			"t: no font for cmbx12 scaled 500\nt: (I cannot find any fonts!)\n"},
		{"no font, errno on entry",
			[] {
				// Set inside the case's own child, so the error text appended here cannot leak
				// into the other cases, which expect none.
				errno = ENOENT;
				DiagNoFont("cmr5", 1, 1, nullptr, "x");
			},
			0, true,
			std::string("t: no font for cmr5: ") + strerror(ENOENT) +
				"\nt: (wanted, e.g., \"x\")\n"},
		{"no font, design size 0", [] { DiagNoFont("z", 5, 0, nullptr, "x"); }, 0, true,
			"t: no font for z scaled 2147483647\nt: (wanted, e.g., \"x\")\n"},
		{"no character", [] { DiagNoCharacter(65, &withPath); }, 0, true,
			"t: there is no character 65 in /f/cmr10.300pk!\n"},
		{"char without font", [] { DiagNoCharacter(65, &noPath); }, 1, false,
			"t: bad DVI file: char without setfont\nt: (try checking the input with dvitype)\n"},
		{"char with null font", [] { DiagNoCharacter(65, nullptr); }, 1, false,
			"t: bad DVI file: char without setfont\nt: (try checking the input with dvitype)\n"},
	};
	for (auto &c : cases) {
		ChildResult r = Diag(c.fn);
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		// Checked in both directions: a diagnostic that should end the program fails here if it
		// returns, and one that should return fails if it exits, even with the expected status.
		EXPECT_EQ(r.out == "returned", c.returns) << c.what;
	}
}

} // namespace
