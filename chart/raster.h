// raster.h - the pieces both pictures are drawn with: a band of image rows
// (one byte a pixel), the glyphs of a font and of the label font in it, and
// glyph rows as block characters for a terminal.
#ifndef GLIFFEN_CHART_RASTER_H
#define GLIFFEN_CHART_RASTER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pngwrite.h"
#include "psf.h"

// Whether pixel (x, y) of glyph `index` is set. `index` may be hollow_box:
// the outline of a box one pixel inside the glyph's right and bottom edges.
bool glyph_pixel(const psf_file &font, std::uint32_t index, std::uint32_t x, std::uint32_t y);

// A few rows of the image, drawn and then written out together. Drawing is
// clipped to the band.
struct band {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    band(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
    void clear(std::uint8_t color);
    void fill(int x, int y, int w, int h, std::uint8_t color);
    // A text in the label font, its top left corner at (x, y).
    void text(int x, int y, std::string_view text, std::uint8_t color);
    // A glyph at `scale`: ink where it is set, paper elsewhere.
    void glyph(int x, int y, const psf_file &font, std::uint32_t index, int scale,
               std::uint8_t ink, std::uint8_t paper);
    // Writes the first `rows` rows.
    bool put_rows(png_writer *writer, int rows, std::string &message) const;
};

// Appends glyph `index`'s pixel rows y and y + 1 as `cells` block characters
// (" ", "▀", "▄", "█"); columns past the glyph's width are blank.
void append_block_row(std::string &line, const psf_file &font, std::uint32_t index,
                      std::uint32_t y, int cells);

#endif
