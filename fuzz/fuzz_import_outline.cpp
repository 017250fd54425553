// fuzz_import_outline - libFuzzer target: arbitrary bytes read as an
// outline font and fitted to a console cell, as gliffen-import does with a
// TrueType, OpenType or Type 1 font. Seeded with small fonts whose metrics
// the mutations turn hostile (FreeType's own parsing is not what is tested
// here, but the cell fitting and glyph placement around it). Checks that
// every glyph kept is a whole cell inside the bytes stored, that the cell
// is one a console shows, that no glyph loses more ink than its rendering
// window holds, and that the choice gives each slot its cell's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "boxdraw.h"
#include "choose.h"
#include "ftfont.h"
#include "outline.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // The cell and the rendering come from the input's size, so that every
    // seed meets several of them.
    outline_request request;
    request.height = 8 + static_cast<std::uint32_t>(size % 25);
    request.width = size % 3 == 0 ? 0 : 4 + static_cast<std::uint32_t>(size % 13);
    request.mode = static_cast<hinting>(size % 3);
    request.threshold = static_cast<std::uint8_t>(1 + size % 255);

    source_font font;
    if (!read_freetype_font(bytes, 0, font, &request).empty() || !font.from_outlines) return 0;
    check(font.cell_width >= 1 && font.cell_width <= max_outline_cell_width);
    check(font.cell_height >= 1 && font.cell_height <= max_outline_cell_height);
    const std::size_t cell_bytes = psf_row_bytes(font.cell_width) * font.cell_height;
    for (const source_glyph &g : font.glyphs) {
        check(g.width == font.cell_width && g.height == font.cell_height && g.x == 0);
        check(g.bits + cell_bytes <= font.bits.size());
    }
    for (const auto &[cp, lost] : font.lost_ink) check(lost <= 8u * font.cell_width * font.cell_height);

    std::vector<source_font> sources{font};
    add_rule_drawn_font(sources, rule_drawing::for_outlines, font.cell_width, font.cell_height, font.ascent, nullptr);
    console_font out;
    choice_report report;
    choose_glyphs(sources, choice_options{}, out, report);
    check(report.clipped.empty());
    check(out.glyphs.size() == out.length);
    std::vector<std::uint8_t> bits(glyph_bytes(out.width, out.height) * out.length);
    draw_glyphs(sources, out, bits.data(), report);
    outline_warnings(sources, out);
    return 0;
}
