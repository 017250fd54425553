// messages.h - the words that the programs' messages share: a count with
// its noun, and a code point as "U+0041".
#ifndef GLIFFEN_COMMON_MESSAGES_H
#define GLIFFEN_COMMON_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// "1 glyph", "2 glyphs": `one` after a count of one, `more` after any other.
inline std::string counted(std::uint64_t n, const char *one, const char *more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// "U+0041", "U+1F600": at least four upper-case hex digits.
inline std::string code_point_text(std::uint32_t code_point)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
    return text;
}

// "0x2D21": a character code of a legacy character set.
inline std::string character_code_text(std::uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
    return text;
}

// "U+0041, U+0043..U+0045" (with `through` ".."): code points sorted
// without repeats, each run of consecutive ones as a range; past
// `most_ranges` ranges, " and N more" for the code points left. `text_of`
// writes each (character codes: character_code_text).
inline std::string code_point_ranges(std::span<const std::uint32_t> sorted, std::string_view through,
                                     std::size_t most_ranges = SIZE_MAX,
                                     std::string (*text_of)(std::uint32_t) = code_point_text)
{
    std::string text;
    std::size_t ranges = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        if (ranges++ == most_ranges) return text + " and " + std::to_string(sorted.size() - i) + " more";
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += text_of(sorted[i]);
        if (j > i) text.append(through).append(text_of(sorted[j]));
        i = j + 1;
    }
    return text;
}

#endif
