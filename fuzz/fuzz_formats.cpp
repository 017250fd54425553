// fuzz_formats - libFuzzer target: arbitrary bytes read as gliffen-dump
// reads any font, then written in every row of the table of writers (BDF,
// .hex, C source, PF2). Every writer must finish; the BDF and the .hex, read
// back through gliffen-import's readers, must give every code point the glyph
// it has in the font.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "choose.h"
#include "fontglyphs.h"
#include "fontload.h"
#include "fontwriters.h"
#include "fuzz_check.h"
#include "importload.h"
#include "psftesthooks.h"

namespace {

constexpr std::size_t allocation_limit = 16u << 20;
// Fonts with more bitmap than this (by their cell or their glyph size) are
// read, not written: the text formats take several bytes for each of its
// bytes. A glyph of no bytes still counts as one: what is kept for each
// glyph must not let a header's glyph count alone cost gigabytes.
constexpr std::uint64_t max_written_bitmap = 256u << 10;

// What a writer wrote into memory, and its result.
template <typename Write>
std::string written(Write write)
{
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&data, &size);
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(write(f) == 0);
    FUZZ_CHECK(std::fclose(f) == 0);
    std::string text(data, size);
    std::free(data);
    return text;
}

// The import skips what a console font's table cannot hold: noncharacters
// and surrogates (a PSF1 table of 16-bit values can carry the latter).
bool import_keeps(std::uint32_t cp)
{
    return !((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE || (cp >= 0xD800 && cp <= 0xDFFF));
}

// The font read back from `text` has the cell of `font` and, for each code
// point of `codes` that a console font's table holds, the same rows.
void check_read_back(const psf_file &font, const glyph_codes &codes, const std::string &text)
{
#if GLIFFEN_IMPORTED_FONTS
    psf_file_holder back;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    FUZZ_CHECK(load_font(back, bytes).empty());
    FUZZ_CHECK(back.psf.width == font.width && back.psf.height == font.height);
    std::vector<std::uint8_t> want(psf_row_bytes(font.width)), got(psf_row_bytes(font.width));
    for (const coded_glyph &c : codes.coded) {
        if (!import_keeps(c.code_point)) continue;
        std::uint32_t glyph = 0;
        FUZZ_CHECK(psf_unicode_lookup(&back.psf, c.code_point, &glyph) == PSF_OK);
        for (std::uint32_t r = 0; r < font.height; ++r) {
            glyph_row(font, c.glyph, r, want.data());
            glyph_row(back.psf, glyph, r, got.data());
            if (font.width % 8) want.back() &= static_cast<std::uint8_t>(0xFF << (8 - font.width % 8));
            FUZZ_CHECK(want == got);
        }
    }
#else
    (void)font, (void)codes, (void)text;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    psf_mem_size_limit(allocation_limit);
    psf_file_holder font;
    const bool read = load_font(font, std::span<const std::uint8_t>(data, size)).empty();
    psf_mem_size_limit(0);
    const psf_file &f = font.psf;
    if (!read) return 0;
    // Divided, not multiplied: a header's height, width and length together
    // overflow 64 bits.
    const std::uint64_t cell_bytes = std::uint64_t{f.height} * psf_row_bytes(f.width);
    if (f.length > max_written_bitmap / std::max<std::uint64_t>({cell_bytes, f.charsize, 1})) return 0;

    const glyph_codes codes = font_glyph_codes(f);
    std::uint64_t kept = 0;
    for (const coded_glyph &c : codes.coded) kept += import_keeps(c.code_point);
    const bool importable =
        kept > 0 && kept <= max_glyph_count && f.width <= max_source_cell && f.height <= max_source_cell;

    for (const font_writer &writer : font_writers()) {
        const font_to_write to_write{f, codes, "fuzz"};
        if (!font_write_refusal(writer, to_write).empty()) continue;
        const std::string text = written([&](std::FILE *out) { return writer.write(out, to_write); });
        if (writer.format == "bdf") FUZZ_CHECK(text.starts_with("STARTFONT 2.1\n") && text.ends_with("ENDFONT\n"));
        if (writer.format == "pf2") FUZZ_CHECK(text.starts_with(std::string_view("FILE\0\0\0\4PFF2NAME", 16)));
        if (writer.psf_bytes) {
            const std::string psf =
                written([&](std::FILE *out) { return psf_file_write(&font.psf, out) == PSF_OK ? 0 : 1; });
            FUZZ_CHECK(text.ends_with("_len = " + std::to_string(psf.size()) + ";\n"));
        }
        if (importable && (writer.format == "bdf" || writer.format == "hex")) check_read_back(f, codes, text);
    }
    return 0;
}
