// importload.cpp - gliffen-import's readers and glyph choice, into a font
// record.
#include "importload.h"

#include <cstring>
#include <new>
#include <vector>

#include "choose.h"
#include "ftfont.h"
#include "hexfont.h"
#include "source.h"

namespace {

// Cells larger than this are no console font (gliffen-import refuses them).
constexpr std::uint32_t max_cell = 512;

bool starts_with(std::string_view bytes, std::string_view magic)
{
    return bytes.substr(0, magic.size()) == magic;
}

// FreeType's formats by their first bytes: BDF, PCF, and the sfnt family.
bool freetype_format(std::string_view bytes)
{
    return starts_with(bytes, "STARTFONT") || starts_with(bytes, "\1fcp") ||
           starts_with(bytes, std::string_view("\0\1\0\0", 4)) || starts_with(bytes, "OTTO") ||
           starts_with(bytes, "true") || starts_with(bytes, "ttcf");
}

}  // namespace

bool looks_imported(std::string_view head)
{
    return freetype_format(head) || looks_like_hex(head);
}

std::string load_imported(psf_file &font, std::string_view bytes, std::uint32_t size)
{
    source_font source;
    std::string message = freetype_format(bytes) ? read_freetype_font(bytes, size, source)
                                                 : read_hex_font(bytes, source);
    if (!message.empty()) return message;
    if (source.cell_width > max_cell || source.cell_height > max_cell)
        return "its cell of " + std::to_string(source.cell_width) + "x" + std::to_string(source.cell_height) +
               " is larger than a console font's " + std::to_string(max_cell) + "x" + std::to_string(max_cell);

    choice_options choice;
    choice.width = source.cell_width;
    choice.height = source.cell_height;
    console_font console;
    choice_report report;
    std::vector<source_font> sources;
    sources.push_back(std::move(source));
    choose_glyphs(sources, choice, console, report);
    if (console.length > 65536) return "more than 65536 glyphs do not fit a console font";
    if (console.length == 0) return "the font has no glyph with a code point";

    if (psf_result code = make_font_record(sources, console, font, report)) return psf_error_string(code);
    return {};
}
