// fontreaders.cpp - the rows of the font formats the programs read, and
// their signatures.
#include "fontreaders.h"

#include <array>
#include <cstdint>

#include "fontfile.h"
#include "gunzip.h"

namespace {

bool starts_with(std::string_view bytes, std::string_view magic)
{
    return bytes.substr(0, magic.size()) == magic;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text's characters are viewed as unsigned bytes for the PSF reader's test, with nothing
// copied.
bool psf_signature(std::string_view head)
{
    return fontfile_is_psf(std::span(reinterpret_cast<const std::uint8_t *>(head.data()), head.size()));
}

bool gzip_signature(std::string_view head)
{
    return is_gzip(head);
}

bool bdf_signature(std::string_view head)
{
    return starts_with(head, "STARTFONT");
}

bool pcf_signature(std::string_view head)
{
    return starts_with(head, "\1fcp");
}

// The first magic has zero bytes in it, so its length is given as 4; a plain string literal would
// end at its first zero byte.
bool sfnt_signature(std::string_view head)
{
    return starts_with(head, std::string_view("\0\1\0\0", 4)) || starts_with(head, "OTTO") ||
           starts_with(head, "true") || starts_with(head, "ttcf");
}

bool type1_signature(std::string_view head)
{
    return starts_with(head, "%!PS-AdobeFont") || starts_with(head, "%!FontType1") || starts_with(head, "\x80\x01");
}

// This is the signature of the last row (`other`), which takes any head that no earlier row took.
bool any_bytes(std::string_view)
{
    return true;
}

// gzip first: what it holds is told once it is inflated. PSF before the
// rest, as its readers are the bounded ones.
constexpr std::array rows{
    font_reader_row{font_format::gzip, "gzip", gzip_signature, font_reader_kind::inflate, false, true, nullptr, ""},
    font_reader_row{font_format::psf, "PSF", psf_signature, font_reader_kind::fontfile, false, true, nullptr,
                    "psf psfu"},
    font_reader_row{font_format::bdf, "BDF", bdf_signature, font_reader_kind::freetype, true, true, nullptr, "bdf"},
    font_reader_row{font_format::pcf, "PCF", pcf_signature, font_reader_kind::freetype, true, true, nullptr, "pcf"},
    font_reader_row{font_format::sfnt, "OpenType, TrueType", sfnt_signature, font_reader_kind::freetype, true, true,
                    nullptr, "otb otf ttf ttc"},
    font_reader_row{font_format::type1, "Type 1", type1_signature, font_reader_kind::freetype, true, false,
                    outline_font_text, "pfb pfa t1"},
    font_reader_row{font_format::hex, ".hex", looks_like_hex, font_reader_kind::hex, true, true, nullptr, "hex"},
    font_reader_row{font_format::other, "font description", any_bytes, font_reader_kind::description, false, true,
                    nullptr, "txt"},
};

}  // namespace

std::span<const font_reader_row> font_readers()
{
    return rows;
}

// A format with no row of its own gets the last row, the font description one.
const font_reader_row &reader_of(font_format format)
{
    for (const font_reader_row &row : rows)
        if (row.format == format) return row;
    return rows.back();
}

// Rows are tried in table order and the first signature that matches wins. Because the last row's
// any_bytes is true, the loop returns before it ends.
font_format format_of(std::string_view head)
{
    for (const font_reader_row &row : rows)
        if (row.signature(head)) return row.format;
    return font_format::other;
}

// With BDF, PCF and .hex wanted, the names build up as "", then "BDF", then "BDF, PCF", and the
// result is "BDF, PCF or .hex". A single match returns just its name, and no match returns "".
std::string font_format_names(bool (*wanted)(const font_reader_row &row))
{
    std::string names, last;
    for (const font_reader_row &row : rows) {
        if (!wanted(row)) continue;
        // Each name is added one row late, so the final one is still in `last` when the loop ends
        // and is joined with " or ".
        if (!last.empty()) names += (names.empty() ? "" : ", ") + last;
        last = row.name;
    }
    return names.empty() ? last : names + " or " + last;
}

// The answer comes from the row's reader kind, so moving a format to another reader in the table
// changes it here too.
bool read_by_freetype(font_format format)
{
    return reader_of(format).reader == font_reader_kind::freetype;
}

// Only blank lines made of '\n' and '\r' are skipped, so a leading space fails the test. For
// "0041:0000", the loop reads four digits, stops at the ':' and finds the digit '0' after it, so
// the result is true.
bool looks_like_hex(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && is_hex_digit(text[at])) ++at, ++digits;
    // The check at + 1 < text.size() keeps text[at + 1] in range. Digit counts of 0 or more than 8
    // are refused.
    return digits >= 1 && digits <= 8 && at + 1 < text.size() && text[at] == ':' && is_hex_digit(text[at + 1]);
}
