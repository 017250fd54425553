// bdfwrite.cpp - the BDF writer.
#include "bdfwrite.h"

#include <algorithm>
#include <vector>

namespace {

// Dots per inch written: at 72, points and pixels are the same size.
constexpr std::uint32_t resolution = 72;

// This is a binary search, so codes.coded must be sorted by code point; it returns nullptr when
// the code point has no entry.
const coded_glyph *find_code(const glyph_codes &codes, std::uint32_t code_point)
{
    auto at = std::lower_bound(codes.coded.begin(), codes.coded.end(), code_point,
                               [](const coded_glyph &c, std::uint32_t cp) { return c.code_point < cp; });
    return at != codes.coded.end() && at->code_point == code_point ? &*at : nullptr;
}

// XLFD fields cannot hold '-', the wildcards, ',' or '"'; property strings
// are safest in printable ASCII.
std::string xlfd_field(std::string_view name)
{
    std::string field;
    for (char c : name) {
        // Space, control bytes and every byte from 0x7F up fail this test and become '_', so "Ter
        // minus" gives "Ter_minus".
        const bool plain = c > ' ' && c < 0x7F && c != '-' && c != '?' && c != '*' && c != ',' && c != '"';
        field += plain ? c : '_';
    }
    return field.empty() ? std::string("Console") : field;
}

std::uint32_t default_char(const glyph_codes &codes)
{
    // Prefers U+FFFD, then '?', then space, else the lowest coded code point. The coded list must
    // not be empty, which write_bdf checks before calling.
    for (std::uint32_t wanted : {0xFFFDu, std::uint32_t{'?'}, std::uint32_t{' '}})
        if (find_code(codes, wanted)) return wanted;
    return codes.coded.front().code_point;
}

void write_glyph(text_sink &out, const psf_file &font, std::uint32_t glyph, std::int64_t encoding,
                 std::uint32_t descent, std::vector<std::uint8_t> &row)
{
    // A negative encoding marks a glyph without a code point, named by its index, for example
    // glyph7.
    if (encoding < 0)
        out.print("STARTCHAR glyph%u\nENCODING -1\n", glyph);
    else
        out.print(encoding <= 0xFFFF ? "STARTCHAR uni%04lX\nENCODING %ld\n" : "STARTCHAR u%lX\nENCODING %ld\n",
                  static_cast<long>(encoding), static_cast<long>(encoding));
    // The scalable width is in thousandths of the em, the em being the cell height, rounded to
    // nearest: an 8x16 cell gives (8000 + 8) / 16 = 500.
    const unsigned long long swidth = (std::uint64_t{font.width} * 1000 + font.height / 2) / font.height;
    // Each glyph's box is the whole cell, with its bottom descent rows under the baseline.
    out.print("SWIDTH %llu 0\nDWIDTH %u 0\nBBX %u %u 0 %lld\nBITMAP\n", swidth, font.width, font.width, font.height,
              -static_cast<long long>(descent));
    // Bits right of the last column are padding in BDF: always clear.
    const std::uint8_t last_mask = font.width % 8 ? static_cast<std::uint8_t>(0xFF << (8 - font.width % 8)) : 0xFF;
    // Stops at the first failed write; the error stays in out.error for write_bdf to return.
    for (std::uint32_t r = 0; r < font.height && !out.error; ++r) {
        glyph_row(font, glyph, r, row.data());
        row.back() &= last_mask;
        out.put_hex(row.data(), row.size());
        out.put("\n");
    }
    out.put("ENDCHAR\n");
}

}  // namespace

std::string bdf_refusal(const font_to_write &font)
{
    return glyph_rows_refusal(font.font);
}

std::uint32_t bdf_ascent(const psf_file &font, const glyph_codes &codes)
{
    std::vector<std::uint8_t> row;
    // 'X' is tried first, and 'H' only when 'X' is missing or has no ink.
    for (std::uint32_t letter : {std::uint32_t{'X'}, std::uint32_t{'H'}}) {
        const coded_glyph *c = find_code(codes, letter);
        if (!c) continue;
        row.resize(psf_row_bytes(font.width));
        // Rows are scanned from the bottom up, so the first inked row is the letter's lowest and
        // the ascent counts rows down to it. Lowest ink in row 12 of 16 gives ascent 13 and
        // descent 3.
        for (std::uint32_t r = font.height; r-- > 0;) {
            glyph_row(font, c->glyph, r, row.data());
            if (std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; })) return r + 1;
        }
    }
    // When neither letter has ink, the ascent is three quarters of the height: 16 gives 12.
    return font.height - font.height / 4;
}

int write_bdf(std::FILE *stream, const font_to_write &to_write)
{
    const psf_file &font = to_write.font;
    const glyph_codes &codes = to_write.codes;
    const std::string_view name = to_write.name;
    text_sink out{stream};
    const std::uint32_t ascent = bdf_ascent(font, codes);
    const std::uint32_t descent = font.height - ascent;
    const std::string family = xlfd_field(name);
    std::uint64_t uncoded = 0;
    // Glyphs with no code point each get one extra entry, written after the coded ones.
    for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) uncoded += !codes.has_code[glyph];

    out.put("STARTFONT 2.1\n");
    // POINT_SIZE and AVERAGE_WIDTH are in tenths. At 72 dpi the point size equals the pixel
    // height, so 16 rows give 160.
    const unsigned long long tenths_high = std::uint64_t{font.height} * 10, tenths_wide = std::uint64_t{font.width} * 10;
    out.print("FONT -gliffen-%s-Medium-R-Normal--%u-%llu-%u-%u-C-%llu-ISO10646-1\n", family.c_str(), font.height,
              tenths_high, resolution, resolution, tenths_wide);
    out.print("SIZE %u %u %u\n", font.height, resolution, resolution);
    out.print("FONTBOUNDINGBOX %u %u 0 %lld\n", font.width, font.height,
              -static_cast<long long>(descent));
    // The count must match the properties written below: sixteen always, plus DEFAULT_CHAR when
    // any glyph has a code point.
    out.print("STARTPROPERTIES %d\n", codes.coded.empty() ? 16 : 17);
    out.print("FOUNDRY \"gliffen\"\nFAMILY_NAME \"%s\"\n", family.c_str());
    out.put("WEIGHT_NAME \"Medium\"\nSLANT \"R\"\nSETWIDTH_NAME \"Normal\"\nADD_STYLE_NAME \"\"\n");
    out.print("PIXEL_SIZE %u\nPOINT_SIZE %llu\n", font.height, tenths_high);
    out.print("RESOLUTION_X %u\nRESOLUTION_Y %u\n", resolution, resolution);
    out.print("SPACING \"C\"\nAVERAGE_WIDTH %llu\n", tenths_wide);
    out.put("CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n");
    out.print("FONT_ASCENT %u\nFONT_DESCENT %u\n", ascent, descent);
    if (!codes.coded.empty()) out.print("DEFAULT_CHAR %u\n", default_char(codes));
    out.put("ENDPROPERTIES\n");
    // Counts every entry written: one per code point, so a glyph with several code points appears
    // several times, plus one per uncoded glyph.
    out.print("CHARS %llu\n", static_cast<unsigned long long>(codes.coded.size() + uncoded));

    // A row is as large as a glyph's bytes allow, and so honest, only when
    // there are glyphs: a header without them may claim any width.
    std::vector<std::uint8_t> row(font.length ? psf_row_bytes(font.width) : 0);
    for (const coded_glyph &c : codes.coded) {
        // Once a write has failed, no further glyph is written.
        if (out.error) return out.error;
        write_glyph(out, font, c.glyph, c.code_point, descent, row);
    }
    for (std::uint32_t glyph = 0; glyph < font.length && !out.error; ++glyph)
        if (!codes.has_code[glyph]) write_glyph(out, font, glyph, -1, descent, row);
    out.put("ENDFONT\n");
    return out.error;
}
