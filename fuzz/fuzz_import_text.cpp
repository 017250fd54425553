// fuzz_import_text - libFuzzer target: arbitrary text read as a Unifont .hex
// font, as a character-set file and as an equivalence file, and what the
// readers keep chosen into a console font. Checks that every glyph the .hex
// reader keeps lies inside the bytes it stored, that every code point read
// is within Unicode, and that the choice never gives a slot's bitmap more
// bytes than its cell has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "charsets.h"
#include "choose.h"
#include "hexfont.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);

    source_font font;
    bool hex_ok = read_hex_font(text, font).empty();
    for (const source_glyph &g : font.glyphs) {
        check(g.code_point <= PSF_UNICODE_LAST);
        check(g.bits + psf_row_bytes(g.width) * g.height <= font.bits.size());
    }

    std::vector<std::uint32_t> symbols;
    bool set_ok = read_set_text(text, symbols).empty();
    for (std::uint32_t cp : symbols) check(cp <= PSF_UNICODE_LAST);
    std::vector<std::vector<std::uint32_t>> classes;
    bool classes_ok = read_equivalence_text(text, classes).empty();
    for (const auto &c : classes) {
        check(!c.empty() && c.size() <= max_class_size);
        for (std::uint32_t cp : c) check(cp <= PSF_UNICODE_LAST);
    }

    if (hex_ok && !font.glyphs.empty()) {
        choice_options options;
        options.use_sets = set_ok && !symbols.empty();
        for (std::uint32_t cp : symbols) options.symbols.push_back({cp, false});
        if (classes_ok) options.classes = classes;
        options.glyphs = size % 3 == 0 ? 0 : static_cast<std::uint32_t>(size % 600);
        console_font out;
        choice_report report;
        choose_glyphs({font}, options, out, report);
        check(out.glyphs.size() == out.length);
        std::vector<std::uint8_t> bits(glyph_bytes(out.width, out.height) * out.length);
        draw_glyphs({font}, out, bits.data(), report);
        check(out.code_points.size() == out.length);
    }
    return 0;
}
