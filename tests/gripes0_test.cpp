// The standard DVI diagnostics: exact two-line wordings, exit status 1, the input's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "childproc.h"
#include "dvisupport/error.h"
#include "dvisupport/gripes0.h"

using dvitest::RunInChild;

TEST(Diagnostics, EachPrintsItsLineThenTheFollowUpAndEnds)
{
	// Each call ends its process, so it is wrapped in a function to be run in a child. `first`
	// holds only the diagnostic's own line, without program prefix or newline; the check adds
	// both.
	struct {
		std::function<void()> call;
		const char *first;
	} cases[] = {
		{[] { DiagUndefinedFont(-5); }, "DVI file wants font -5, which it never defined"},
		{[] { DiagUndefinedFont(INT32_MAX); },
			"DVI file wants font 2147483647, which it never defined"},
		{[] { DiagFontRedefined(12); }, "DVI file redefines font 12"},
		{[] { DiagUnexpectedEOF(); }, "unexpected end of file in DVI file"},
		{[] { DiagUnexpected("BOP (during page)"); }, "unexpected BOP (during page) in DVI file"},
		{[] { DiagMissing("POSTPOST"); }, "missing POSTPOST in DVI file"},
		{[] { DiagNoPostamble(); }, "cannot find postamble"},
		{[] { DiagMismatched("numerator"); }, "mismatched numerator in DVI file"},
		{[] { DiagUndefinedOpcode(250); }, "undefined DVI opcode 250"},
	};
	// A null InputName must show up as "the input" in the second line. The cast gives both list
	// elements the type const char *, without which the loop's list would not compile.
	for (const char *input : {static_cast<const char *>(nullptr), "`stdin'"}) {
		std::string shown = input ? input : "the input";
		for (const auto &c : cases) {
			auto res = RunInChild([&] {
				ProgramName = "prog";
				InputName = input;
				c.call();
				// Reaches standard output only if the diagnostic came back, so the empty-output
				// check below proves that it ended the program.
				printf("returned\n");
			});
			EXPECT_EQ(res.status, 1) << c.first;
			EXPECT_EQ(res.out, "");
			EXPECT_EQ(res.err,
				"prog: " + std::string(c.first) + "\nprog: (are you sure " + shown +
					" is a DVI file?)\n");
		}
	}
}

TEST(Diagnostics, TrapSeesTheWarningThenTheFatalLine)
{
	auto res = RunInChild([] {
		InputName = "x.dvi";
		// The format adds no newline and no program name: the line breaks expected below come from
		// the text handed to the trap. The first line arrives with status 0, the second with 1,
		// and the child still exits with 1 after the trap has returned.
		InstallErrorTrap([](int status, const char *text) { printf("%d %s", status, text); });
		DiagMissing("PRE");
	});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.out, "0 missing PRE in DVI file\n1 (are you sure x.dvi is a DVI file?)\n");
}

TEST(Diagnostics, OutOfMemoryCarriesTheSystemErrorText)
{
	for (int e : {ENOMEM, 0}) {
		auto res = RunInChild([&] {
			ProgramName = "prog";
			// Set last, so that nothing between here and the call can change it. With 0 the
			// message must stop after the purpose, with no colon.
			errno = e;
			DiagOutOfMemory(40, "DVI stack");
		});
		EXPECT_EQ(res.status, 1);
		EXPECT_EQ(res.err,
			e ? "prog: ran out of memory allocating 40 bytes for DVI stack: Cannot allocate "
				"memory\n"
			  : "prog: ran out of memory allocating 40 bytes for DVI stack\n");
	}
}

TEST(Diagnostics, InputNameFallsBackToTheInput)
{
	InputName = nullptr;
	EXPECT_STREQ(DiagInputName(), "the input");
	InputName = "a.dvi";
	EXPECT_STREQ(DiagInputName(), "a.dvi");
	// This test runs in the test process itself, so the global is put back for the tests after it.
	InputName = nullptr;
}
