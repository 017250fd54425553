// gliffen-check's count of the glyph sections in a whole description, which
// it tells where gliffen stops on a glyph past Length: the sections gliffen
// never reached count too, wherever the reading's blocks cut them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"

namespace {

// The count, line by line: a percent line ends a section and opens the
// next, "%STOP" ends the input, the "%PSF2" line and the header's end open
// none, and the last percent line opens one only when a line other than a
// comment follows it.
std::uint64_t sections_of(const std::string &input)
{
    std::uint64_t percent_lines = 0;
    bool content_after_last = false;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = std::min(input.find('\n', start), input.size());
        std::string_view line(input.data() + start, end - start);
        start = end + 1;
        if (line.starts_with("%STOP")) break;
        if (line.starts_with("%")) {
            ++percent_lines;
            content_after_last = false;
        } else if (!line.empty() && !line.starts_with("//")) {
            content_after_last = true;
        }
    }
    return (percent_lines > 2 ? percent_lines - 2 : 0) + (content_after_last ? 1 : 0);
}

// A description whose glyph `failing` (past Length 1) carries a Unicode
// text, so that gliffen stops there, and a tail of lines of every kind.
std::string stopping_description(std::mt19937 &rng, std::size_t failing, std::size_t tail_bytes)
{
    std::string text = "%PSF2\nVersion: 0\nFlags: 1\nWidth: 8\nHeight: 1\nLength: 1\n%\n";
    text += "// " + std::string(rng() % 200, 'c') + "\n";
    for (std::size_t g = 0; g < failing; ++g) text += "Bitmap: ########\n%\n";
    text += "Unicode: [00000041];\nBitmap: --------\n%\n";
    const std::vector<std::string> lines = {"%", "%\r", "%STOP", "%STOPPED", "%ST", "% x", "//c", "//", "/x", "/", "",
                                            "\r", " ", "Bitmap: ##", "Unicode: [42];", "##--", std::string("\0x", 2)};
    while (text.size() < tail_bytes) {
        std::size_t pick = rng() % (lines.size() + 2);
        if (pick < lines.size() && (lines[pick] != "%STOP" || rng() % 8 == 0)) text += lines[pick];
        else text += std::string(rng() % 3000, "#/%"[rng() % 3]);
        text += "\n";
    }
    if (rng() % 2) text.pop_back();  // the last line without a line feed
    return text;
}

TEST(CheckSections, TheWholeInputIsCountedWhereGliffenStopsPastLength)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // Now and then a tail past the reading's block and its buffers.
        std::size_t tail = round % 10 == 0 ? 150000 + rng() % 300000 : rng() % 4000;
        std::string text = stopping_description(rng, 1 + rng() % 3, tail);
        std::FILE *in = fmemopen(text.data(), text.size(), "rb");
        check_outcome outcome = check_description(in, check_options{});
        std::fclose(in);
        const std::string expected = "glyph sections: write 'Length: " + std::to_string(sections_of(text)) + "'";
        auto error = std::find_if(outcome.findings.begin(), outcome.findings.end(),
                                  [](const check_finding &f) { return f.level == check_level::error; });
        ASSERT_NE(error, outcome.findings.end()) << "round " << round;
        EXPECT_NE(error->message.find(expected), std::string::npos) << "round " << round << ": " << error->message;
    }
}

}  // namespace
