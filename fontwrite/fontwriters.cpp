// fontwriters.cpp - the table of output formats and the rules every format
// shares.
#include "fontwriters.h"

#include <array>

#include "bdfwrite.h"
#include "cwrite.h"
#include "hexwrite.h"
#include "pf2write.h"

namespace {

// PF2 takes the codes and the name apart, as gliffen-install calls it too.
std::string pf2_font_refusal(const font_to_write &font)
{
    // Unpacks font_to_write into the separate arguments pf2_refusal takes.
    return pf2_refusal(font.font, font.codes, font.name);
}

int write_pf2_font(std::FILE *out, const font_to_write &font)
{
    return write_pf2(out, font.font, font.codes, font.name);
}

// Row order matters: find_font_writer returns the first match, so "c" with no style resolves to
// the "plain" row. Rows that are not keyed by code point get no code-point losses from
// font_write_losses.
const std::array writers = {
    font_writer{.format = "bdf",
                .help = "BDF 2.1, a glyph per code point",
                .extension = ".bdf",
                .called = "BDF",
                .keyed_by_code_point = true,
                .keeps_uncoded = true,
                .named = true,
                .refusal = bdf_refusal,
                .write = write_bdf},
    font_writer{.format = "hex",
                .help = "Unifont .hex (8x16 and 16x16 fonts)",
                .extension = ".hex",
                .called = "a .hex font",
                .keyed_by_code_point = true,
                .refusal = hex_refusal,
                .write = write_hex},
    font_writer{.format = "c",
                .style = "plain",
                .help = "C source",
                .style_help = "the PSF file as an array",
                .extension = ".c",
                .called = "C source",
                .named = true,
                .refusal = c_array_refusal,
                .write = write_c_array,
                .psf_bytes = &c_array_bytes},
    font_writer{.format = "c",
                .style = "linux",
                .help = "C source",
                .style_help = "a built-in font of Linux's lib/fonts",
                .extension = ".c",
                .called = "a Linux built-in font",
                .named = true,
                .table_lost = "its Unicode table has no place in a Linux built-in font",
                .refusal = linux_font_refusal,
                .write = write_linux_font},
    font_writer{.format = "pf2",
                .help = "GRUB's PF2, a glyph per code point",
                .extension = ".pf2",
                .called = "a PF2 font",
                .keyed_by_code_point = true,
                .named = true,
                .refusal = pf2_font_refusal,
                .write = write_pf2_font},
};

}  // namespace

std::span<const font_writer> font_writers()
{
    return writers;
}

// This is a linear scan of the table. ("c", "") gives the plain row and ("c", "linux") the Linux
// row. ("hex", "linux") gives null, because hex's empty style does not equal "linux".
const font_writer *find_font_writer(std::string_view format, std::string_view style)
{
    for (const font_writer &writer : writers)
        if (writer.format == format && (style.empty() || writer.style == style)) return &writer;
    return nullptr;
}

std::string font_write_refusal(const font_writer &writer, const font_to_write &font)
{
    // The writer's own refusal is checked first, so its message wins over the shared rule below.
    if (writer.refusal)
        if (std::string refusal = writer.refusal(font); !refusal.empty()) return refusal;
    // A font with no glyphs passes this rule. Otherwise the message tells apart a table whose code
    // points were all dropped from a font with no table at all.
    if (writer.keyed_by_code_point && font.font.length != 0 && font.codes.coded.empty())
        return psf_has_unicode_dir(&font.font)
                   ? "no glyph has a code point, and " + std::string(writer.called) + " keys its glyphs by code point"
                   : "it has no Unicode table, and " + std::string(writer.called) + " keys its glyphs by code point";
    return {};
}

std::vector<std::string> font_write_losses(const font_writer &writer, const font_to_write &font)
{
    std::vector<std::string> lost;
    // Only formats keyed by code point report code-point losses, and keeps_uncoded decides whether
    // glyphs without a code point count as lost.
    if (writer.keyed_by_code_point)
        lost = codes_not_written(font.font, font.codes, writer.called, writer.keeps_uncoded);
    // The table_lost phrase is added only when the font actually has a Unicode table. The Linux
    // style, for example, adds one phrase for a font that has one.
    if (!writer.table_lost.empty() && psf_has_unicode_dir(&font.font)) lost.emplace_back(writer.table_lost);
    return lost;
}
