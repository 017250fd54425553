// raster.cpp - drawing into a band, and glyph rows as block characters.
#include "raster.h"

#include <algorithm>
#include <cstring>

#include "chart.h"
#include "labelfont.h"

// Reads one bit of a PSF bitmap, whose rows are psf_row_bytes wide with the leftmost pixel in the
// high bit. For example, x = 10 reads byte 1 of its row under mask 0x20. Coordinates outside the
// glyph read as unset.
bool glyph_pixel(const psf_file &font, std::uint32_t index, std::uint32_t x, std::uint32_t y)
{
    if (x >= font.width || y >= font.height) return false;
    // The outline is drawn without glyph data. For an 8 x 16 glyph, right = 6, top = 1 and bottom
    // = 14, so (0, 5) is set and (3, 5) is not.
    if (index == hollow_box) {
        const std::uint32_t right = font.width >= 2 ? font.width - 2 : 0;
        const std::uint32_t top = font.height >= 3 ? 1 : 0;
        const std::uint32_t bottom = font.height >= 3 ? font.height - 2 : font.height - 1;
        if (x > right || y < top || y > bottom) return false;
        return x == 0 || x == right || y == top || y == bottom;
    }
    if (index >= font.length || !font.data) return false;
    const std::uint64_t row_bytes = psf_row_bytes(font.width);
    // The offset is computed in 64 bits so that index * charsize cannot wrap.
    const std::uint64_t at = static_cast<std::uint64_t>(index) * font.charsize + y * row_bytes + x / 8;
    // This keeps a font whose charsize is smaller than height rows from reading into the next
    // glyph.
    if (y * row_bytes + x / 8 >= font.charsize) return false;  // a glyph shorter than its rows
    return font.data[at] & (0x80 >> (x % 8));
}

void band::clear(std::uint8_t color)
{
    std::fill(pixels.begin(), pixels.end(), color);
}

// Clips the rectangle to the band. With x = -3, w = 10 and width 5, the columns drawn are 0 to 4.
// An empty row range simply skips the loop.
void band::fill(int x, int y, int w, int h, std::uint8_t color)
{
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    if (x0 >= x1) return;
    for (int row = y0; row < y1; ++row)
        std::memset(&pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0)],
                    color, static_cast<std::size_t>(x1 - x0));
}

void band::text(int x, int y, std::string_view text, std::uint8_t color)
{
    // A label is drawn only when its full height fits. The first character that would cross the
    // left or right edge ends the text.
    if (y < 0 || y + label_glyph_height > height) return;  // labels are planned inside their band
    for (char c : text) {
        if (x < 0 || x + label_glyph_width > width) break;
        const label_glyph &g = label_glyph_of(c);
        std::uint8_t *row = &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        for (std::uint8_t bits : g) {
            for (int col = 0; col < label_glyph_width; ++col) {
                // The label glyph's leftmost column is bit 0x10 of each row byte.
                if (bits & (0x10 >> col)) row[col] = color;
            }
            row += width;
        }
        x += label_advance;
    }
}

void band::glyph(int x, int y, const psf_file &font, std::uint32_t index, int scale,
                 std::uint8_t ink, std::uint8_t paper)
{
    const std::size_t gw = static_cast<std::size_t>(font.width) * static_cast<std::size_t>(scale);
    // Nothing is drawn unless the whole scaled width fits. Rows that would run past the band's
    // bottom are dropped.
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) + gw > static_cast<std::size_t>(width)) return;
    const std::size_t stride = static_cast<std::size_t>(width);
    const std::size_t row_bytes = psf_row_bytes(font.width);
    // Glyphs without data, or out of the table, take the per-pixel path. Through glyph_pixel that
    // gives all paper, except for hollow_box, which gives its outline.
    const bool box = index == hollow_box || index >= font.length || !font.data;
    for (std::uint32_t gy = 0; gy < font.height; ++gy) {
        const int top = y + static_cast<int>(gy) * scale;
        if (top + scale > height) break;
        std::uint8_t *row = &pixels[static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(x)];
        // The glyph's row as bits; a row past the glyph's bytes is blank.
        const std::size_t at = gy * row_bytes;
        // A null bits pointer paints the row as paper.
        const std::uint8_t *bits = !box && at + row_bytes <= font.charsize
                                       ? font.data + static_cast<std::size_t>(index) * font.charsize + at
                                       : nullptr;
        std::uint8_t *out = row;
        for (std::uint32_t gx = 0; gx < font.width; ++gx) {
            const bool set = box ? glyph_pixel(font, index, gx, gy)
                                 : bits && (bits[gx / 8] & (0x80 >> (gx % 8)));
            const std::uint8_t color = set ? ink : paper;
            if (scale == 1) {
                *out++ = color;
            } else {
                std::memset(out, color, static_cast<std::size_t>(scale));
                out += scale;
            }
        }
        // Vertical scaling copies the finished row scale - 1 times below it. The check on top +
        // scale keeps those copies inside the band.
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(row + static_cast<std::size_t>(copy) * stride, row, gw);
    }
}

// `rows` must not exceed height. Writing stops at the first failure, leaving png_put_row's
// message.
bool band::put_rows(png_writer *writer, int rows, std::string &message) const
{
    for (int row = 0; row < rows; ++row) {
        if (!png_put_row(writer, &pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)], message))
            return false;
    }
    return true;
}

void append_block_row(std::string &line, const psf_file &font, std::uint32_t index,
                      std::uint32_t y, int cells)
{
    // Indexed by top | bottom, with top as 1 and bottom as 2. A row y + 1 past the glyph reads
    // unset, so an odd last row shows as upper halves.
    static const char *const blocks[4] = {" ", "\u2580", "\u2584", "\u2588"};
    for (int x = 0; x < cells; ++x) {
        const auto ux = static_cast<std::uint32_t>(x);
        const int top = glyph_pixel(font, index, ux, y) ? 1 : 0;
        const int bottom = glyph_pixel(font, index, ux, y + 1) ? 2 : 0;
        line += blocks[top | bottom];
    }
}
