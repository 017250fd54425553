// inkfit.h - a rendered glyph's ink brought inside the console cell, as a
// hand-drawn font fits a letter whose mark reaches past the cell: moved
// where it fits whole, else condensed by merging its most alike rows or
// columns (the straight part of a stem, a run of blank rows) so that
// every stroke and mark is kept; and a glyph in the cell made one stem
// step heavier.
#ifndef GLIFFEN_FONTSOURCE_INKFIT_H
#define GLIFFEN_FONTSOURCE_INKFIT_H

#include <cstdint>
#include <vector>

// Ink on a grid of pixels placed against the cell: pixel (x, y) of the grid
// is at column left + x, row top + y of the cell.
struct ink_grid {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 1 where there is ink
    std::int64_t left = 0, top = 0;

    std::uint8_t &at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * width + x]; }
    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

enum class ink_fit { inside, moved, condensed };

// Brings the ink inside a cell of `cell_width` x `cell_height` whose row
// `baseline` is the first below the baseline. Ink past the top is
// condensed within the rows above the baseline and ink past the bottom
// within those below it, so that the letter keeps its baseline; ink that
// still does not fit, and ink too wide for the cell, is moved inside where
// it is small enough, else condensed across the glyph. The grid is trimmed
// to its ink; what still lies outside the cell afterwards is cut off by
// the caller.
ink_fit fit_ink(ink_grid &ink, std::uint32_t cell_width, std::uint32_t cell_height, std::int64_t baseline);

// A row of a cell, bit x for pixel x (cells are at most 64 wide).
using cell_row = std::uint64_t;

// The row's pixels one stem step heavier: each run of ink grows by its
// right neighbour, or where that would close the gap to the next run or
// leave the cell, by its left one; a run hemmed in on both sides (the
// middle stem of an m in 8 columns) stays as it is, as a hand-drawn bold
// font keeps its gaps.
cell_row embolden_row(cell_row row, std::uint32_t width);

// A glyph of the cell (rows top first, leftmost pixel in bit 7) made one
// stem step heavier, row by row (--bold).
void embolden(std::uint8_t *cell, std::uint32_t width, std::uint32_t height);

#endif
