// libFuzzer target for the pagecull tool, run in process: the tool's one source file is compiled
// in with its main renamed, and an error trap turns every fatal report into an exception, so a
// rejected input is a normal outcome. A crash, a sanitizer report, a panic (abort) or a hang is
// the bug.
//
// Input: an optional first line (up to 64 bytes, ending in '\n') is the page-list word; the rest
// is the DVI file. Without a first line the list is "-" (every page).
//
// Oracle: whatever an accepted input was, the output must itself be accepted: it is copied once
// more, all pages, and that run must succeed too.
//
// tools/fuzz-smoke runs it briefly. A longer run, in a build directory of its own:
//   CXX=clang++ cmake -S . -B build-fuzzpc -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVI_FUZZ=ON
//     -DDVI_SANITIZE=ON -DBUILD_TESTING=OFF && cmake --build build-fuzzpc --target fuzz_pagecull
//   cp -r fuzz/corpus/fuzz_pagecull /tmp/corpus
//   ASAN_OPTIONS=detect_leaks=0 build-fuzzpc/fuzz/fuzz_pagecull -max_total_time=900
//     -timeout=10 -jobs=8 -workers=8 /tmp/corpus        (one command each)
// Inputs that crashed once belong in fuzz/corpus/fuzz_pagecull/, where every build replays them.
#define main pagecull_main
#include "../dvi/pagecull.cpp"
#include "fuzz_tool.h"
#undef main

#include <string>
#include <utility>
#include <vector>

namespace {

void FreeRunMemory()
{
	StopRunWriter(); // before its output is closed
	StopReader();    // before its input is closed
	Damaged = false; // the place of a trapped damage report is no one's to print at exit
	DiscardTempOutput();
	FreePageSelection(Pages);
	Pages = nullptr;
	if (FontTable != nullptr) {
		ForEachEntry(FontTable,
			[](void *record, int32_t) { std::free(static_cast<StashedFont *>(record)->sf_name); });
		std::free(FontTable->st_entries);
		std::free(FontTable);
		FontTable = nullptr;
	}
	if (InFile != nullptr && InFile != stdin)
		std::fclose(InFile);
	if (OutFile != nullptr && OutFile != stdout)
		std::fclose(OutFile);
	InFile = OutFile = nullptr;
}

// One run of the tool; true when it succeeded.
bool RunTool(std::vector<std::string> words)
{
	return fuzzsupport::RunToolMain(pagecull_main, FreeRunMemory, std::move(words));
}

using fuzzsupport::FdPath;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const fuzzsupport::ToolFiles files = fuzzsupport::ToolRunFiles("pagecull");
	const int inFd = files.tf_in, outFd = files.tf_out;

	std::string list = "-";
	const void *nl = std::memchr(data, '\n', size < 65 ? size : 65);
	if (nl != nullptr) {
		size_t n = static_cast<size_t>(static_cast<const uint8_t *>(nl) - data);
		list.assign(reinterpret_cast<const char *>(data), n);
		data += n + 1;
		size -= n + 1;
	}
	// Words the tool would take for a file name, or that hold no list, end in its usage exit.
	if (list.find('\0') != std::string::npos)
		return 0;
	int first = static_cast<unsigned char>(list[0]);
	bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
	if ((letter || first == '/') && !IsEvenOdd(list.c_str()))
		return 0;
	PageSelection *sel = NewPageSelection();
	bool parsed = ReadPageList(sel, list.c_str()) == 0 && !PageSelectionEmpty(sel);
	FreePageSelection(sel);
	if (!parsed)
		return 0;

	fuzzsupport::SetToolInput(files, data, size);
	if (!RunTool({"pagecull", "-s", "-i", FdPath(inFd), "-o", FdPath(outFd), "--", list}))
		return 0;
	// The output of an accepted input is a DVI file the tool accepts in turn.
	fuzzsupport::CheckOutputAccepted(
		RunTool({"pagecull", "-s", "-i", FdPath(outFd), "-o", "/dev/null", "-"}));
	return 0;
}
