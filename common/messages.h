// messages.h - the words that the programs' messages share: a count with
// its noun, and a code point as "U+0041".
#ifndef GLIFFEN_COMMON_MESSAGES_H
#define GLIFFEN_COMMON_MESSAGES_H

#include <cstdint>
#include <cstdio>
#include <string>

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

#endif
