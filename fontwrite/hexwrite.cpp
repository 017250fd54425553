// hexwrite.cpp - the Unifont .hex writer.
#include "hexwrite.h"

#include <vector>

std::string hex_refusal(const font_to_write &to_write)
{
    const psf_file &font = to_write.font;
    // Only these two cells pass this test; glyph_rows_refusal then checks that the glyphs have
    // enough bytes. An 8x12 font is refused with "... not 8x12".
    if ((font.width == 8 || font.width == 16) && font.height == 16) return glyph_rows_refusal(font);
    return "a .hex font holds glyphs of 8x16 and 16x16 pixels, not " + std::to_string(font.width) + "x" +
           std::to_string(font.height);
}

// Writes one line per entry of codes.coded, so a glyph with several code points is written once
// for each. Code points are printed with at least four hex digits, and more past U+FFFF. Each of
// the 16 rows follows in hex, and writing stops after the first failed write.
int write_hex(std::FILE *stream, const font_to_write &to_write)
{
    const psf_file &font = to_write.font;
    const glyph_codes &codes = to_write.codes;
    text_sink out{stream};
    std::vector<std::uint8_t> row(psf_row_bytes(font.width));
    char digits[16];
    for (const coded_glyph &c : codes.coded) {
        if (out.error) break;
        std::snprintf(digits, sizeof digits, "%04X:", c.code_point);
        out.put(digits);
        for (std::uint32_t r = 0; r < font.height; ++r) {
            glyph_row(font, c.glyph, r, row.data());
            out.put_hex(row.data(), row.size());
        }
        out.put("\n");
    }
    return out.error;
}
