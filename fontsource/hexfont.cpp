// hexfont.cpp - the .hex reader. One pass, no copy of the text: every line
// is checked, and the rows of the glyphs kept go straight into the font's
// bitmap store, reserved up front so that it grows once.
#include "hexfont.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "psf.h"

namespace {

constexpr std::uint32_t glyph_rows = 16;
constexpr std::size_t narrow_digits = 32, wide_digits = 64;
// The shortest glyph line: a one-digit code point, ':', the rows of a
// narrow glyph and the line end.
constexpr std::size_t shortest_line = 2 + narrow_digits + 1;

// A digit's value; anything else (the library's -1) has its high bits set,
// so an OR over a run of characters tells at its end whether all were
// digits.
constexpr std::uint8_t not_hex = 0xF0;

std::uint8_t hex_value(char c)
{
    return static_cast<std::uint8_t>(psf_hex_digit_value(c));
}

bool is_hex(char c)
{
    return psf_hex_digit_value(c) >= 0;
}

// Pairs of digits into bytes, written to `out`; false when a character is
// no digit (`out` then holds rubbish).
bool decode_rows(std::string_view rows, std::uint8_t *out)
{
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
        const std::uint8_t high = hex_value(rows[i]), low = hex_value(rows[i + 1]);
        seen |= high | low;
        *out++ = static_cast<std::uint8_t>(high << 4 | low);
    }
    return (seen & not_hex) == 0;
}

// The same check for rows passed over, by arithmetic rather than the table
// so that the compiler can test many characters at once: most of a large
// font's lines take only this.
// The same check for rows passed over, by arithmetic rather than the table
// so that the compiler can test many characters at once: most of a large
// font's lines take only this.
bool all_hex(std::string_view rows)
{
    // Byte-wide arithmetic throughout, so that a vector register holds as
    // many characters as it can.
    std::uint8_t good = 1;
    for (char c : rows) {
        const auto u = static_cast<std::uint8_t>(c);
        const auto digit = static_cast<std::uint8_t>(static_cast<std::uint8_t>(u - '0') < 10);
        const auto letter = static_cast<std::uint8_t>(static_cast<std::uint8_t>((u | 0x20) - 'a') < 6);
        good &= static_cast<std::uint8_t>(digit | letter);
    }
    return good != 0;
}

std::string_view without_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Whether a code point is wanted. A .hex file lists its glyphs in code point
// order, so the answer is mostly where the last one was: the cursor keeps
// list[at - 1] < last code point <= list[at], and a code point outside that
// gap (past a wanted one, or out of order) costs one binary search. Without
// a list, every code point is wanted.
struct wanted_cursor {
    const std::vector<std::uint32_t> *list;
    std::size_t at = 0;

    bool wants(std::uint32_t cp)
    {
        if (!list) return true;
        const std::vector<std::uint32_t> &l = *list;
        const bool in_gap = (at == l.size() || cp <= l[at]) && (at == 0 || l[at - 1] < cp);
        if (!in_gap) at = static_cast<std::size_t>(std::lower_bound(l.begin(), l.end(), cp) - l.begin());
        return at < l.size() && l[at] == cp;
    }
};

// Room for the glyphs a text of this size can give: no more lines than its
// shortest glyph line fits, no more bitmap bytes than half its digits. A
// text beyond any real font's size (it may fail at its second line) gets
// a few MiB up front and grows as it proves itself.
constexpr std::size_t most_glyphs_reserved = std::size_t{1} << 17;

void reserve_for(std::size_t text_size, const std::vector<std::uint32_t> *wanted, source_font &font)
{
    std::size_t glyphs = std::min(text_size / shortest_line + 1, most_glyphs_reserved);
    if (wanted) glyphs = std::min(glyphs, wanted->size());
    font.glyphs.reserve(font.glyphs.size() + glyphs);
    font.bits.reserve(font.bits.size() + std::min(glyphs * (wide_digits / 2), text_size / 2));
}

}  // namespace

std::string read_hex_font(std::string_view text, source_font &font, const std::vector<std::uint32_t> *wanted)
{
    reserve_for(text.size(), wanted, font);
    wanted_cursor cursor{wanted};
    bool any_glyph = false, any_wide = false;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const void *newline = std::memchr(text.data(), '\n', text.size());
        const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char *>(newline) - text.data())
                                        : text.size();
        std::string_view line = without_line_end(text.substr(0, end));
        text.remove_prefix(newline ? end + 1 : end);
        if (line.empty()) continue;
        auto at_line = [&](const std::string &what) { return "line " + std::to_string(line_number) + ": " + what; };

        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 8)
            return at_line("a glyph line is a code point in hex, ':' and the rows in hex");
        std::uint32_t cp = 0;
        for (char c : line.substr(0, colon)) {
            if (!is_hex(c)) return at_line("the code point is not written in hex");
            cp = cp * 16 + hex_value(c);
        }
        if (cp > PSF_UNICODE_LAST) return at_line("the code point is beyond U+10FFFF");
        std::string_view rows = line.substr(colon + 1);
        if (rows.size() != narrow_digits && rows.size() != wide_digits)
            return at_line("the rows take 32 hex digits (8x16) or 64 (16x16), not " + std::to_string(rows.size()));
        const bool wide = rows.size() == wide_digits;
        any_wide = any_wide || wide;
        any_glyph = true;

        // A code point no table can hold is kept too: it is reported.
        const bool keep = cursor.wants(cp) || table_cannot_hold(cp);
        const bool digits_only = keep ? [&] {
            const std::size_t at = font.bits.size();
            font.bits.resize(at + rows.size() / 2);
            font.glyphs.push_back({cp, 0, 0, wide ? 16u : 8u, glyph_rows, at});
            return decode_rows(rows, font.bits.data() + at);
        }() : all_hex(rows);
        if (!digits_only) return at_line("the rows hold a character that is not a hex digit");
    }
    if (!any_glyph) return "it holds no glyph";
    // The rows fill the cell from its top: the baseline is at the bottom.
    font.cell_width = any_wide ? 16 : 8;
    font.cell_height = glyph_rows;
    font.ascent = static_cast<std::int32_t>(glyph_rows);
    finish_source(font);
    return {};
}
