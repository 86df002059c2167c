// libFuzzer target for the pageimpose tool, run in process: the tool's one source file is
// compiled in with its main renamed, and an error trap turns every fatal report into an
// exception, so a rejected input is a normal outcome. A crash, a sanitizer report, a panic
// (abort) or a hang is the bug.
//
// Input: the first byte chooses the options: bits 0-2 the layout (none, -r, -n 2, -n 4, -b,
// -b 8, -l with the text of the next line, -n 3 -r), bit 3 joins the file with itself, bit 4
// adds -p even, bit 5 moves every page by -x 1in -y -3pt, bit 6 fits the sheets to -P a4 and
// bit 7 scales the pages by -S 0.7 (both rewrite every page, command by command). With -l, the
// layout text follows up to a '\n' (at most 64 bytes). The rest is the DVI file. Only option words that the tool accepts
// or refuses through its error reports are made: its usage exit would end the fuzzer.
//
// Oracle: the output of an accepted input must itself be accepted: it is read once more, every
// page as it is, and that run must succeed too.
//
// tools/fuzz-smoke runs it briefly. A longer run, in a build directory of its own:
//   CXX=clang++ cmake -S . -B build-fuzzpi -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVI_FUZZ=ON
//     -DDVI_SANITIZE=ON -DBUILD_TESTING=OFF && cmake --build build-fuzzpi --target fuzz_pageimpose
//   cp -r fuzz/corpus/fuzz_pageimpose /tmp/corpus
//   ASAN_OPTIONS=detect_leaks=0 build-fuzzpi/fuzz/fuzz_pageimpose -max_total_time=900
//     -timeout=10 -jobs=8 -workers=8 /tmp/corpus        (one command each)
// Inputs that crashed once belong in fuzz/corpus/fuzz_pageimpose/, where every build replays
// them.
#define main pageimpose_main
#include "../dvi/pageimpose.cpp"
#include "fuzz_tool.h"
#undef main

#include <string>
#include <utility>
#include <vector>

namespace {

void FreeRunMemory()
{
	StopReader();
	StopWriter();
	for (InputFile &in : Inputs) {
		if (in.in_fonts != nullptr) {
			ForEachEntry(in.in_fonts, [](void *record, int32_t) {
				std::free(static_cast<StashedFont *>(record)->sf_name);
			});
			std::free(in.in_fonts->st_entries);
			std::free(in.in_fonts);
			in.in_fonts = nullptr;
		}
		FreePageIndex(&in.in_pages);
		if (in.in_file != nullptr && in.in_file != stdin)
			std::fclose(in.in_file);
		in.in_file = nullptr;
	}
	Inputs.clear();
	std::free(FontOut.fo_shared);
	FontOut = DVIFontOut{};
	FreePageSelection(Pages);
	Pages = nullptr;
	FreeLayout(&RunLayout);
	if (OutFile != nullptr && OutFile != stdout)
		std::fclose(OutFile);
	else if (OutFile == nullptr && OutFd >= 0)
		close(OutFd);
	OutFile = nullptr;
	OutFd = -1;
}

// One run of the tool; true when it succeeded.
bool RunTool(std::vector<std::string> words)
{
	return fuzzsupport::RunToolMain(pageimpose_main, FreeRunMemory, std::move(words));
}

using fuzzsupport::FdPath;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const fuzzsupport::ToolFiles files = fuzzsupport::ToolRunFiles("pageimpose");
	const int inFd = files.tf_in, outFd = files.tf_out;
	if (size == 0)
		return 0;
	int flags = data[0];
	data++;
	size--;

	std::vector<std::string> words = {"pageimpose", "-s"};
	switch (flags & 7) {
	case 1:
		words.push_back("-r");
		break;
	case 2:
		words.insert(words.end(), {"-n", "2"});
		break;
	case 3:
		words.insert(words.end(), {"-n", "4"});
		break;
	case 4:
		words.push_back("-b");
		break;
	case 5:
		words.insert(words.end(), {"-b", "8"});
		break;
	case 6: {
		const void *nl = std::memchr(data, '\n', size < 65 ? size : 65);
		if (nl == nullptr)
			return 0;
		size_t n = static_cast<size_t>(static_cast<const uint8_t *>(nl) - data);
		std::string text(reinterpret_cast<const char *>(data), n);
		if (text.find('\0') != std::string::npos)
			return 0;
		words.insert(words.end(), {"-l", text});
		data += n + 1;
		size -= n + 1;
		break;
	}
	case 7:
		words.insert(words.end(), {"-n", "3", "-r"});
		break;
	default:
		break;
	}
	if (flags & 16)
		words.insert(words.end(), {"-p", "even"});
	if (flags & 32)
		words.insert(words.end(), {"-x", "1in", "-y", "-3pt"});
	if (flags & 64)
		words.insert(words.end(), {"-P", "a4"});
	if (flags & 128)
		words.insert(words.end(), {"-S", "0.7"});

	fuzzsupport::SetToolInput(files, data, size);
	words.insert(words.end(), {"-o", FdPath(outFd), FdPath(inFd)});
	if (flags & 8)
		words.push_back(FdPath(inFd));
	if (!RunTool(words))
		return 0;
	// The output of an accepted input is a DVI file the tool accepts in turn.
	fuzzsupport::CheckOutputAccepted(
		RunTool({"pageimpose", "-s", "-o", "/dev/null", FdPath(outFd)}));
	return 0;
}
