// fontformat.cpp - the signatures of the font formats the programs read.
#include "fontformat.h"

#include <cstdint>
#include <span>

#include "fontfile.h"
#include "gunzip.h"
#include "hexfont.h"

namespace {

// A head shorter than the magic compares only its own bytes, which cannot equal the longer magic,
// so a read that stopped early never matches.
bool starts_with(std::string_view bytes, std::string_view magic)
{
    return bytes.substr(0, magic.size()) == magic;
}

}  // namespace

// The tests run in a fixed order and the first match wins: gzip before PSF, then the fixed
// signatures, and .hex only after all of them have failed, because its test reads text rather than
// a magic number.
font_format format_of(std::string_view head)
{
    if (is_gzip(head)) return font_format::gzip;
    if (fontfile_is_psf(std::span(reinterpret_cast<const std::uint8_t *>(head.data()), head.size())))
        return font_format::psf;
    if (starts_with(head, "STARTFONT")) return font_format::bdf;
    if (starts_with(head, "\1fcp")) return font_format::pcf;
    // The first magic has zero bytes in it, so its length is given as 4; a plain string literal
    // would end at its first zero byte.
    if (starts_with(head, std::string_view("\0\1\0\0", 4)) || starts_with(head, "OTTO") ||
        starts_with(head, "true") || starts_with(head, "ttcf"))
        return font_format::sfnt;
    if (starts_with(head, "%!PS-AdobeFont") || starts_with(head, "%!FontType1") || starts_with(head, "\x80\x01"))
        return font_format::type1;
    if (looks_like_hex(head)) return font_format::hex;
    return font_format::other;
}

bool read_by_freetype(font_format format)
{
    return format == font_format::bdf || format == font_format::pcf || format == font_format::sfnt ||
           format == font_format::type1;
}
