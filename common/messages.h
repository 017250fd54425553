// messages.h - the words that the programs' messages share: a count with
// its noun, and a code point as "U+0041".
#ifndef GLIFFEN_COMMON_MESSAGES_H
#define GLIFFEN_COMMON_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>

#include "psf.h"

// What a failure to allocate memory is called, in every program's words.
inline constexpr const char *out_of_memory_text = "Out of memory";

// Runs `read`, which gives a message (empty on success), with a failure to
// allocate told as a message too: a reader of a named file returns it, so
// that the caller says which file was too large for the memory at hand.
template <class Read>
std::string memory_failure_told(Read &&read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        return out_of_memory_text;
    } catch (const std::length_error &) {  // a size past what a container holds
        return out_of_memory_text;
    }
}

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

// "ď (U+010F)": a code point with its character, where it is one that
// shows on its own; "U+0301" for controls, combining marks, private use,
// surrogates and noncharacters.
inline std::string character_text(std::uint32_t cp)
{
    const bool shows = cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0) && !(cp >= 0x300 && cp < 0x370) &&
                       !(cp >= 0xD800 && cp < 0xF900) && !(cp >= 0xFDD0 && cp < 0xFDF0) && (cp & 0xFFFE) != 0xFFFE &&
                       cp <= PSF_UNICODE_LAST;
    if (!shows) return code_point_text(cp);
    std::string text;
    if (cp < 0x80) {
        text += static_cast<char>(cp);
    } else {
        const int bytes = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        text += static_cast<char>((0xF00 >> bytes) | (cp >> (6 * (bytes - 1))));
        for (int i = bytes - 2; i >= 0; --i) text += static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F));
    }
    return text + " (" + code_point_text(cp) + ")";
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
