// A plain main() for a fuzz target: runs LLVMFuzzerTestOneInput once per file named on the
// command line (directories are walked), so that saved corpora and crash inputs replay in every
// build, with or without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void RunOne(const std::filesystem::path &p)
{
	std::ifstream in(p, std::ios::binary);
	std::vector<uint8_t> bytes(
		(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char **argv)
{
	size_t n = 0;
	for (int i = 1; i < argc; i++) {
		std::filesystem::path p(argv[i]);
		if (std::filesystem::is_directory(p)) {
			for (auto &e : std::filesystem::recursive_directory_iterator(p))
				if (e.is_regular_file()) {
					RunOne(e.path());
					n++;
				}
		} else {
			RunOne(p);
			n++;
		}
	}
	std::printf("replayed %zu inputs\n", n);
	return 0;
}
