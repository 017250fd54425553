// description.cpp - the font description of an imported font. Each glyph is
// named in a comment ("// glyph 65 (0x41): U+0041 'A'") as gliffen-dump
// names them.
#include "description.h"

#include <cstdio>

namespace {

// Writes the text description of a console font: a header of PSF2 fields, then, for each glyph, a
// comment naming its code points, a Unicode line and one row of '#' and '-' per pixel row.
// append_description drives the helpers in glyph order, and each glyph is closed by a '%' line.
// The limit leaves room for the 9 bytes of "Unicode: " within a 1999-byte line.
constexpr std::size_t max_unicode_text = 1999 - 9;  // a line is read up to 1999 bytes

// Lowercase hex, zero-padded to min_digits; the do-while writes "0" for zero, and 5 with two
// digits gives "05".
void append_hex(std::string &out, std::uint32_t value, int min_digits)
{
    char digits[9];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 || count < min_digits);
    while (count > 0) out += digits[--count];
}

// Standard UTF-8 encoding, e.g. U+00E9: 0xE9 >> 6 = 3 gives 0xC3, 0xE9 & 0x3F = 0x29 gives 0xA9.
void append_utf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Controls, soft hyphen, surrogates, private use, zero-width and direction marks, separators,
// noncharacters and planes 14 and up get only their U+XXXX name, never the character itself.
bool shows_as_itself(std::uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
    if (cp >= 0xD800 && cp <= 0xF8FF) return false;
    if (cp >= 0x200B && cp <= 0x200F) return false;
    if (cp >= 0x2028 && cp <= 0x202E) return false;
    if (cp >= 0x2060 && cp <= 0x206F) return false;
    if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
    // The mask catches the last two code points of every plane, e.g. 0x1FFFF & 0xFFFE = 0xFFFE.
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
    return cp < 0xE0000;
}

bool is_combining_mark(std::uint32_t cp)
{
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
}

void append_glyph_comment(std::string &out, std::uint32_t glyph, const std::vector<std::uint32_t> &cps)
{
    out += "// glyph ";
    out += std::to_string(glyph);
    out += " (0x";
    append_hex(out, glyph, 2);
    out += ')';
    bool first = true;
    for (std::uint32_t cp : cps) {
        out += first ? ": " : ", ";
        first = false;
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
        out += name;
        if (!shows_as_itself(cp)) continue;
        out += " '";
        // A combining mark is printed after U+25CC so that it has a base to sit on.
        if (is_combining_mark(cp)) append_utf8(out, 0x25CC);
        append_utf8(out, cp);
        out += '\'';
    }
    out += '\n';
}

void append_unicode_line(std::string &out, const std::vector<std::uint32_t> &cps)
{
    if (cps.empty()) return;
    // The full 8-digit form costs 11 bytes a code point, so 181 code points (1991 bytes) switch to
    // the shortest digits, while 180 (1980) still fit.
    bool compact = cps.size() * 11 > max_unicode_text;  // "[0000xxxx];" each
    out += "Unicode: ";
    for (std::uint32_t cp : cps) {
        out += '[';
        append_hex(out, cp, compact ? 1 : 8);
        out += "];";
    }
    out += '\n';
}

// Built at compile time: each byte value's eight pixels, high bit first, so 0xA0 reads "#-#-----".
struct pixel_table {
    char pixels[256][8];
    constexpr pixel_table() : pixels{}
    {
        for (int value = 0; value < 256; ++value)
            for (int bit = 0; bit < 8; ++bit) pixels[value][bit] = (value & (0x80 >> bit)) ? '#' : '-';
    }
};
constexpr pixel_table pixel_chars;

constexpr std::size_t max_row_piece = 1024;

void append_bitmap(std::string &out, const console_font &font, const std::uint8_t *bits)
{
    out += "Bitmap: // ";
    out += std::to_string(font.width) + " x " + std::to_string(font.height) + "\n";
    // Rows are padded to whole bytes: a 9-pixel row takes 2.
    const std::size_t stride = (std::size_t{font.width} + 7) / 8;
    for (std::uint32_t row = 0; row < font.height; ++row, bits += stride) {
        std::size_t on_line = 0;
        for (std::uint32_t x = 0; x < font.width; x += 8) {
            // The last byte of a row gives only its remaining pixels, 1 for a width of 9.
            std::size_t n = std::min<std::uint32_t>(8, font.width - x);
            // A row wider than 1024 pixels goes on several lines.
            if (on_line + n > max_row_piece) {
                out += '\n';
                on_line = 0;
            }
            out.append(pixel_chars.pixels[bits[x / 8]], n);
            on_line += n;
        }
        out += '\n';
    }
}

}  // namespace

void append_description(std::string &out, const console_font &font, std::string_view sources)
{
    out += "// Font description written by gliffen-import from ";
    // Control characters become '?' so that a source name cannot break the comment line.
    for (char c : sources) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    out += "\n%PSF2\nVersion: 0\nFlags: 1\nWidth: " + std::to_string(font.width) +
           "\nHeight: " + std::to_string(font.height) + "\nLength: " + std::to_string(font.length) + "\n%\n";
    const std::uint64_t charsize = glyph_bytes(font.width, font.height);
    out.reserve(out.size() + std::size_t{font.length} * (60 + (font.width + 1) * font.height));
    for (std::uint32_t i = 0; i < font.length; ++i) {
        append_glyph_comment(out, i, font.code_points[i]);
        append_unicode_line(out, font.code_points[i]);
        // A cell of zero width or height has no bitmap.
        if (charsize) append_bitmap(out, font, font.bits.data() + i * charsize);
        out += "%\n";
    }
}
