// Two conversions in two threads at the same time: each must get exactly
// the font, message and diagnostic it gets alone. Before the conversion
// was a call of its own, the run's state, read block and glyph buffer were
// shared by the whole process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gliffen.h"

namespace {

struct conversion {
    std::string font;  // the bytes written
    std::string message;
    std::string diagnostic;
    bool operator==(const conversion &) const = default;
};

// A description of `glyphs` glyphs of `width` x 16, each with a Unicode
// line of the thread's own values: long enough to fill several read blocks.
// With a `bad_name`, the last glyph section holds a line of that name, and
// the reading stops there.
std::string description(unsigned width, unsigned glyphs, const std::string &bad_name = {})
{
    std::string text = "%PSF2\nVersion: 0\nFlags: 1\nWidth: " + std::to_string(width) +
                       "\nHeight: 16\nLength: " + std::to_string(glyphs) + "\n";
    char unicode[64];
    for (unsigned g = 0; g < glyphs; ++g) {
        std::snprintf(unicode, sizeof unicode, "%%\nUnicode: [%08x];\nBitmap: ", 0x1000u * width + g);
        text += unicode;
        for (unsigned row = 0; row < 16; ++row) {
            for (unsigned column = 0; column < width; ++column) text += (row + column + g) % 3 ? '-' : '#';
            text += '\n';
        }
    }
    if (!bad_name.empty()) text += "%\n" + bad_name + ": 1\n";
    return text;
}

conversion convert(std::string input)
{
    std::FILE *in = fmemopen(input.data(), input.size(), "rb");
    char *bytes = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&bytes, &size);
    conversion c;
    if (!in || !out) {
        c.message = "streams";
    } else {
        cnv_result result = cnv_convert(in, out, cnv_options{});
        std::fclose(out);
        out = nullptr;
        c.font.assign(bytes, size);
        if (const char *message = cnv_message(result)) c.message = message;
        char line[CNV_DIAGNOSTIC_SIZE];
        c.diagnostic.assign(line, cnv_diagnostic(result, line, sizeof line));
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    std::free(bytes);
    return c;
}

TEST(ConverterThreads, TwoConversionsInTwoThreadsAsEachAlone)
{
    const std::string inputs[2] = {description(8, 1200), description(12, 900, "Thread1Name")};
    const conversion alone[2] = {convert(inputs[0]), convert(inputs[1])};
    ASSERT_EQ(alone[0].message, "");
    ASSERT_GT(alone[0].font.size(), 1200u * 16);
    ASSERT_EQ(alone[1].message, "Invalid input format");
    ASSERT_NE(alone[1].diagnostic.find("'Thread1Name'"), std::string::npos);
    for (int round = 0; round < 4; ++round) {
        conversion together[2];
        // Both start together, so that their readings overlap.
        std::atomic<int> ready{0};
        auto run = [&](int which) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            together[which] = convert(inputs[which]);
        };
        std::thread first(run, 0), second(run, 1);
        first.join();
        second.join();
        EXPECT_EQ(together[0], alone[0]) << "round " << round;
        EXPECT_EQ(together[1], alone[1]) << "round " << round;
    }
}

}  // namespace
