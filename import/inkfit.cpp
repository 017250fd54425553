// inkfit.cpp - the ink of a glyph brought inside the cell.
//
// Condensing merges two neighbouring rows (or columns) into one, keeping
// the ink of both. The pair merged is the most alike, so that a straight
// stem or a run of blank rows gives way first and a stroke crossing the
// pair is not thinned; of pairs as alike, the one nearest the middle of
// the rows condensed, away from the marks at their ends.
#include "inkfit.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// The grid cut down to the box of its ink; an empty grid when it has none.
void trim(ink_grid &ink)
{
    std::uint32_t x0 = ink.width, x1 = 0, y0 = ink.height, y1 = 0;
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x)
            if (ink.at(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x0 > x1) {
        ink = ink_grid{};
        return;
    }
    ink_grid box{x1 - x0 + 1, y1 - y0 + 1, {}, ink.left + x0, ink.top + y0};
    box.pixels.resize(std::size_t{box.width} * box.height);
    for (std::uint32_t y = 0; y < box.height; ++y)
        for (std::uint32_t x = 0; x < box.width; ++x) box.at(x, y) = ink.at(x0 + x, y0 + y);
    ink = std::move(box);
}

// The grid seen along rows or along columns, so that one merge serves both.
struct lines_of {
    ink_grid &ink;
    bool rows;

    std::uint32_t count() const { return rows ? ink.height : ink.width; }
    std::uint32_t length() const { return rows ? ink.width : ink.height; }
    std::uint8_t &at(std::uint32_t line, std::uint32_t i) { return rows ? ink.at(i, line) : ink.at(line, i); }
};

std::uint32_t difference(lines_of &g, std::uint32_t a, std::uint32_t b)
{
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < g.length(); ++i) n += g.at(a, i) != g.at(b, i);
    return n;
}

void remove_line(lines_of &g, std::uint32_t line)
{
    ink_grid &ink = g.ink;
    ink_grid out{g.rows ? ink.width : ink.width - 1, g.rows ? ink.height - 1 : ink.height, {}, ink.left, ink.top};
    out.pixels.reserve(std::size_t{out.width} * out.height);
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x)
            if ((g.rows ? y : x) != line) out.pixels.push_back(ink.at(x, y));
    ink = std::move(out);
}

// Merges the most alike neighbours among lines first..last-1 into one;
// false when there are not two to merge.
bool merge_most_alike(lines_of g, std::uint32_t first, std::uint32_t last)
{
    if (last > g.count() || last < first + 2) return false;
    std::uint32_t best = first, best_difference = std::numeric_limits<std::uint32_t>::max();
    std::int64_t best_off_middle = 0;
    for (std::uint32_t i = first; i + 1 < last; ++i) {
        const std::uint32_t d = difference(g, i, i + 1);
        // Doubled distances from the middle of the lines.
        const std::int64_t off_middle = std::llabs(std::int64_t{2} * i + 1 - (std::int64_t{first} + last - 1));
        if (d < best_difference || (d == best_difference && off_middle < best_off_middle)) {
            best = i;
            best_difference = d;
            best_off_middle = off_middle;
        }
    }
    for (std::uint32_t i = 0; i < g.length(); ++i) g.at(best, i) |= g.at(best + 1, i);
    remove_line(g, best + 1);
    return true;
}

// Rows past the top are condensed above the baseline, rows past the bottom
// below it; true when a row was merged.
bool condense_rows(ink_grid &ink, std::uint32_t cell_height, std::int64_t baseline)
{
    bool merged = false;
    // Rows of the grid above the baseline: 0 .. baseline - top - 1.
    while (ink.top < 0) {
        const std::int64_t above = std::clamp<std::int64_t>(baseline - ink.top, 0, ink.height);
        if (!merge_most_alike({ink, true}, 0, static_cast<std::uint32_t>(above))) break;
        ++ink.top;  // what was above the merged pair comes a row down
        merged = true;
    }
    while (ink.top + ink.height > cell_height) {
        const std::int64_t below = std::clamp<std::int64_t>(baseline - ink.top, 0, ink.height);
        if (!merge_most_alike({ink, true}, static_cast<std::uint32_t>(below), ink.height)) break;
        merged = true;
    }
    return merged;
}

// Moves the grid inside [0, cell) along one axis where it is small enough;
// true when it moved.
bool move_inside(std::int64_t &start, std::uint32_t size, std::uint32_t cell)
{
    if (size > cell) return false;
    const std::int64_t moved = std::clamp<std::int64_t>(start, 0, std::int64_t{cell} - size);
    const bool changed = moved != start;
    start = moved;
    return changed;
}

// Condenses along one axis until the grid fits, its start then at 0.
bool condense_across(ink_grid &ink, bool rows, std::uint32_t cell)
{
    bool merged = false;
    while ((rows ? ink.height : ink.width) > cell && merge_most_alike({ink, rows}, 0, rows ? ink.height : ink.width))
        merged = true;
    if (merged) (rows ? ink.top : ink.left) = 0;
    return merged;
}

}  // namespace

ink_fit fit_ink(ink_grid &ink, std::uint32_t cell_width, std::uint32_t cell_height, std::int64_t baseline)
{
    trim(ink);
    if (ink.width == 0) return ink_fit::inside;
    const bool inside = ink.left >= 0 && ink.top >= 0 && ink.left + ink.width <= cell_width &&
                        ink.top + ink.height <= cell_height;
    if (inside) return ink_fit::inside;
    bool condensed = condense_rows(ink, cell_height, baseline);
    condensed = condense_across(ink, true, cell_height) || condensed;
    move_inside(ink.top, ink.height, cell_height);
    condensed = condense_across(ink, false, cell_width) || condensed;
    move_inside(ink.left, ink.width, cell_width);
    return condensed ? ink_fit::condensed : ink_fit::moved;
}
