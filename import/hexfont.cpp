// hexfont.cpp - the .hex reader. One pass, no copy of the text: each line is
// checked and its rows go straight into the font's bitmap store.
#include "hexfont.h"

#include <cstdint>

namespace {

// Every glyph has 16 rows. A row takes one byte when 8 wide and two when 16 wide, so 16 rows are
// 32 or 64 hex digits.
constexpr std::uint32_t glyph_rows = 16;

// The -1 for a non-hex character is what callers test for.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view without_line_end(std::string_view line)
{
    // A CRLF line would otherwise keep its '\r' and have one digit too many in its rows.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

bool looks_like_hex(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && hex_value(text[at]) >= 0) ++at, ++digits;
    // One to eight hex digits, then ':', then a hex digit; `at + 1 < text.size()` ensures a
    // character follows the colon, so "0041:" at the very end is rejected.
    return digits >= 1 && digits <= 8 && at + 1 < text.size() && text[at] == ':' &&
           hex_value(text[at + 1]) >= 0;
}

std::string read_hex_font(std::string_view text, source_font &font)
{
    bool any_wide = false;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        std::size_t end = text.find('\n');
        std::string_view line = without_line_end(text.substr(0, end));
        // A last line with no '\n' empties the text and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        auto fail = [&](const std::string &what) { return "line " + std::to_string(line_number) + ": " + what; };

        std::size_t colon = line.find(':');
        // With at most eight digits the code point fits in 32 bits (FFFFFFFF at most) before the
        // U+10FFFF check.
        if (colon == std::string_view::npos || colon == 0 || colon > 8)
            return fail("a glyph line is a code point in hex, ':' and the rows in hex");
        std::uint32_t cp = 0;
        for (char c : line.substr(0, colon)) {
            int digit = hex_value(c);
            if (digit < 0) return fail("the code point is not written in hex");
            cp = cp * 16 + static_cast<std::uint32_t>(digit);
        }
        if (cp > 0x10FFFF) return fail("the code point is beyond U+10FFFF");
        std::string_view rows = line.substr(colon + 1);
        if (rows.size() != 32 && rows.size() != 64)
            return fail("the rows take 32 hex digits (8x16) or 64 (16x16), not " + std::to_string(rows.size()));

        // The glyph's rows start at the store's current end; for example, 32 digits give width 8
        // and 16 one-byte rows.
        source_glyph glyph{cp, 0, 0, rows.size() == 64 ? 16u : 8u, glyph_rows, font.bits.size()};
        any_wide = any_wide || glyph.width == 16;
        // The row length is 32 or 64, always even, so `rows[i + 1]` is in range.
        for (std::size_t i = 0; i < rows.size(); i += 2) {
            int high = hex_value(rows[i]), low = hex_value(rows[i + 1]);
            if (high < 0 || low < 0) {
                // Takes back the bytes already appended for this glyph.
                font.bits.resize(glyph.bits);
                return fail("the rows hold a character that is not a hex digit");
            }
            font.bits.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        font.glyphs.push_back(glyph);
    }
    if (font.glyphs.empty()) return "it holds no glyph";
    // The rows fill the cell from its top: the baseline is at the bottom.
    font.cell_width = any_wide ? 16 : 8;
    font.cell_height = glyph_rows;
    font.ascent = static_cast<std::int32_t>(glyph_rows);
    finish_source(font);
    return {};
}
