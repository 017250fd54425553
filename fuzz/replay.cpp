// replay - runs every file of the given directories through a fuzz target's
// entry point once, without libFuzzer, so that a plain build keeps every
// corpus input and every past crasher passing the target's checks. A failed
// check aborts, which fails the test. Directories that do not exist are
// skipped; finding no file at all is a failure.
//
//   replay_<target> DIR...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path &dir)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        std::size_t replayed = 0;
        for (int i = 1; i < argc; ++i) {
            for (const fs::path &file : files_in(argv[i])) {
                std::ifstream in(file, std::ios::binary);
                std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                if (!in.good() && !in.eof()) {
                    std::fprintf(stderr, "replay: %s: cannot be read\n", file.c_str());
                    return 1;
                }
                std::fprintf(stderr, "replay: %s\n", file.c_str());
                LLVMFuzzerTestOneInput(data.data(), data.size());
                ++replayed;
            }
        }
        std::printf("replayed %zu files\n", replayed);
        return replayed > 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "replay: %s\n", error.what());
        return 1;
    }
}
