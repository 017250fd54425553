// The dump fuzz target's seeds and any input it ever failed on, run through
// its checks (fuzz/dump_check.cpp) without libFuzzer, so that the plain
// build exercises them: each must read as expected and pass every check.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_check.h"

namespace fs = std::filesystem;

TEST(DumpCorpus, EveryInputPassesTheChecks)
{
    // Whether each seed reads as a font; files not named here only have to
    // pass the checks.
    const std::map<std::string, bool> reads = {
        {"example_psf1", true},   {"example_psf2", true},   {"example_psf2.gz", true},
        {"two_members.gz", true}, {"trailing_bytes.gz", true}, {"not_a_font", false},
    };
    // Every input the fuzzer once failed on, and whether it reads as a font.
    const std::map<std::string, bool> crashers = {
        // A description that honestly asks for a 2 GB bitmap (the glyph size
        // of the file is 4 bytes, its geometry gigabytes): the check once let
        // the converter try it; the allocation cap now covers the conversion.
        {"geometry-of-gigabytes-rebuilt", true},
    };
    int inputs = 0;
    for (const char *folder : {"fuzz/corpus/dump", "tests/crashers/dump"}) {
        fs::path dir = fs::path(GLIFFEN_SOURCE_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto &entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bool read = fuzz_dump(data.data(), data.size());
            const auto &table = std::string(folder).find("crashers") != std::string::npos ? crashers : reads;
            auto expected = table.find(entry.path().filename().string());
            if (expected != table.end()) {
                EXPECT_EQ(read, expected->second);
            } else {
                EXPECT_NE(&table, &crashers) << "every crasher is in the table";
            }
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0);
}
