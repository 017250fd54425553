// source.h - a bitmap font as its source file gives it, before it becomes a
// console font: each glyph's bitmap with its own size and its offsets from
// the origin on the baseline (x to the right, y upwards, as BDF counts),
// and the properties from which the console cell is worked out.
#ifndef GLIFFEN_FONTSOURCE_SOURCE_H
#define GLIFFEN_FONTSOURCE_SOURCE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "psf.h"

struct source_glyph {
    std::uint32_t code_point;
    std::int32_t x;           // left column, from the origin
    std::int32_t y;           // bottom row, from the baseline (negative: below it)
    std::uint32_t width;      // bitmap size in pixels
    std::uint32_t height;
    std::size_t bits;         // offset into source_font::bits: rows top first,
                              // (width + 7) / 8 bytes each, leftmost pixel in bit 7
};

struct source_font {
    // The cell the font asks for: from its properties where it has them
    // (FONT_ASCENT + FONT_DESCENT, AVERAGE_WIDTH / 10), else from the box
    // that holds every glyph. ascent: rows above the baseline.
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::int32_t ascent = 0;
    std::vector<source_glyph> glyphs;      // in code point order, each code point once
    std::vector<std::uint8_t> bits;
    std::vector<std::uint32_t> unholdable; // code points a console font's table cannot hold
    // A font in a legacy character set: the set, and the codes of its
    // glyphs that the set has no character for.
    std::string character_set;
    std::vector<std::uint32_t> undefined_codes;
    // Fonts rendered from outlines (outline.h): glyphs already in the cell.
    bool from_outlines = false;
    std::uint32_t pixel_size = 0;          // the em in pixels they were rendered at
    std::vector<std::uint32_t> condensed;  // glyphs condensed to bring their ink inside the cell
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lost_ink;  // code point, pixels cut off
    std::vector<std::uint32_t> left_out;   // glyphs that could not be rendered
};

// Code points that a PSF Unicode table cannot hold: the sequence mark
// U+FFFE, the noncharacters U+FDD0..U+FDEF and every U+xxFFFF, the
// surrogates U+D800..U+DFFF, and anything beyond Unicode.
bool table_cannot_hold(std::uint32_t cp);

// Sorts the glyphs by code point; of two glyphs for one code point the
// first read stays. Code points the table cannot hold move to `unholdable`.
void finish_source(source_font &font);

// Works out ascent, cell height and, when `width_known` is false, the cell
// width from the box of all glyphs (pixels right of the origin).
void cell_from_glyph_box(source_font &font, bool height_known, bool width_known);

#endif
