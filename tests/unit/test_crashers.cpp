// Every input on which a fuzz target ever failed, run again through the
// target's own checks (fuzz/checks.cpp): each must end with its expected
// result, never a crash or a failed check. New findings go in the table and
// under tests/crashers/<target>/.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks.h"
#include "psf.h"

namespace {

namespace fs = std::filesystem;

const fs::path CRASHERS = fs::path(GLIFFEN_SOURCE_DIR) / "tests" / "crashers";

std::vector<std::uint8_t> load(const std::string &target, const std::string &name)
{
    std::ifstream in(CRASHERS / target / name, std::ios::binary);
    EXPECT_TRUE(in) << target << "/" << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct library_crasher {
    const char *target;
    const char *name;
    psf_result code;
};

const library_crasher library_crashers[] = {
    // A bitmap size beyond 32 bits is refused as out of memory.
    {"psf_read", "bitmap-size-beyond-32-bits", PSF_ERR_NOMEM},
    // A file cut short leaves the Unicode flag without a
    // directory: writing the record read a glyph list ahead through a null
    // directory.
    {"psf_read", "unicode-flag-without-directory", PSF_ERR_ERRNO},
    // "[0000fffe];" appends the separator's value: the list holds an empty sequence.
    {"unicode_text", "separator-value-as-single", PSF_OK},
};

struct description_crasher {
    const char *name;
    const char *message;  // null: the file is written
};

const description_crasher description_crashers[] = {
    // A Unicode font of 214748 glyphs, once written and then refused by the
    // reader: it now reads back.
    {"unicode-table-past-65536-glyphs", nullptr},
};

}  // namespace

TEST(Crashers, LibraryTargets)
{
    for (const library_crasher &c : library_crashers) {
        SCOPED_TRACE(std::string(c.target) + "/" + c.name);
        std::vector<std::uint8_t> input = load(c.target, c.name);
        std::string target = c.target;
        psf_result code = target == "psf_read" ? fuzz_psf_read(input.data(), input.size())
                                               : fuzz_unicode_text(input.data(), input.size());
        EXPECT_EQ(code, c.code);
    }
}

TEST(Crashers, DescriptionTarget)
{
    for (const description_crasher &c : description_crashers) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> input = load("description", c.name);
        testing::internal::CaptureStderr();
        const char *message = fuzz_description(input.data(), input.size());
        testing::internal::GetCapturedStderr();
        if (c.message) EXPECT_STREQ(message, c.message);
        else EXPECT_EQ(message, nullptr) << message;
    }
}

// A crasher file without an entry in the tables would never run.
TEST(Crashers, EveryFileIsInATable)
{
    std::vector<std::string> listed;
    for (const library_crasher &c : library_crashers) listed.push_back(std::string(c.target) + "/" + c.name);
    for (const description_crasher &c : description_crashers) listed.push_back(std::string("description/") + c.name);
    for (const fs::directory_entry &dir : fs::directory_iterator(CRASHERS)) {
        // gliffen-dump's inputs have their table in tests/dump/test_dump_corpus.cpp;
        // those of its other formats have no result to hold beyond the
        // target's own checks, which fuzz_replay_formats runs.
        if (dir.path().filename() == "dump" || dir.path().filename() == "formats") continue;
        for (const fs::directory_entry &file : fs::directory_iterator(dir.path())) {
            std::string key = dir.path().filename().string() + "/" + file.path().filename().string();
            EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end()) << key;
        }
    }
}
