// inkfit.cpp - the ink of a glyph brought inside the cell, and made bold.
//
// Condensing merges two neighbouring rows (or columns) into one, keeping
// the ink of both. The pair merged is the most alike, so that a straight
// stem or a run of blank rows gives way first and a stroke crossing the
// pair is not thinned; of pairs as alike, the one nearest the middle of
// the rows condensed, away from the marks at their ends.
#include "inkfit.h"

#include "source.h"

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

// The grid as lines, rows or columns, so that one merge serves both and a
// merge costs a line, not the grid; `apart[i]` is how many pixels line i
// and line i + 1 differ in.
struct line_set {
    std::vector<std::vector<std::uint8_t>> lines;
    std::vector<std::uint32_t> apart;
};

std::uint32_t difference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

line_set lines_of(const ink_grid &ink, bool rows)
{
    line_set set;
    set.lines.assign(rows ? ink.height : ink.width, std::vector<std::uint8_t>(rows ? ink.width : ink.height));
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x) (rows ? set.lines[y][x] : set.lines[x][y]) = ink.at(x, y);
    for (std::size_t i = 0; i + 1 < set.lines.size(); ++i) set.apart.push_back(difference(set.lines[i], set.lines[i + 1]));
    return set;
}

void store_lines(const line_set &set, bool rows, ink_grid &ink)
{
    const std::uint32_t count = std::uint32_t(set.lines.size());
    ink.width = rows ? ink.width : count;
    ink.height = rows ? count : ink.height;
    ink.pixels.assign(std::size_t{ink.width} * ink.height, 0);
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x) ink.at(x, y) = rows ? set.lines[y][x] : set.lines[x][y];
}

// Merges the most alike neighbours among lines first..last-1 into one;
// false when there are not two to merge.
bool merge_most_alike(line_set &set, std::size_t first, std::size_t last)
{
    if (last > set.lines.size() || last < first + 2) return false;
    std::size_t best = first;
    std::uint32_t best_apart = std::numeric_limits<std::uint32_t>::max();
    std::int64_t best_off_middle = 0;
    for (std::size_t i = first; i + 1 < last; ++i) {
        // Doubled distances from the middle of the lines.
        const std::int64_t off_middle = std::llabs(std::int64_t(2 * i + 1) - std::int64_t(first + last - 1));
        if (set.apart[i] < best_apart || (set.apart[i] == best_apart && off_middle < best_off_middle)) {
            best = i;
            best_apart = set.apart[i];
            best_off_middle = off_middle;
        }
    }
    for (std::size_t i = 0; i < set.lines[best].size(); ++i) set.lines[best][i] |= set.lines[best + 1][i];
    set.lines.erase(set.lines.begin() + std::ptrdiff_t(best) + 1);
    set.apart.erase(set.apart.begin() + std::ptrdiff_t(best));
    if (best > 0) set.apart[best - 1] = difference(set.lines[best - 1], set.lines[best]);
    if (best + 1 < set.lines.size()) set.apart[best] = difference(set.lines[best], set.lines[best + 1]);
    return true;
}

// Rows past the top are condensed above the baseline, rows past the bottom
// below it; true when a row was merged.
bool condense_rows(ink_grid &ink, std::uint32_t cell_height, std::int64_t baseline)
{
    line_set rows = lines_of(ink, true);
    const std::uint32_t height = ink.height;
    bool merged = false;
    // Rows of the grid above the baseline: 0 .. baseline - top - 1.
    while (ink.top < 0) {
        const std::int64_t above = std::clamp<std::int64_t>(baseline - ink.top, 0, std::int64_t(rows.lines.size()));
        if (!merge_most_alike(rows, 0, std::size_t(above))) break;
        ++ink.top;  // what was above the merged pair comes a row down
        merged = true;
    }
    while (ink.top + std::int64_t(rows.lines.size()) > cell_height) {
        const std::int64_t below = std::clamp<std::int64_t>(baseline - ink.top, 0, std::int64_t(rows.lines.size()));
        if (!merge_most_alike(rows, std::size_t(below), rows.lines.size())) break;
        merged = true;
    }
    if (rows.lines.size() != height) store_lines(rows, true, ink);
    return merged;
}

// Moves the grid inside [0, cell) along one axis where it is small enough.
void move_inside(std::int64_t &start, std::uint32_t size, std::uint32_t cell)
{
    if (size <= cell) start = std::clamp<std::int64_t>(start, 0, std::int64_t{cell} - size);
}

// Condenses along one axis until the grid fits, its start then at 0.
bool condense_across(ink_grid &ink, bool rows, std::uint32_t cell)
{
    if ((rows ? ink.height : ink.width) <= cell) return false;
    line_set set = lines_of(ink, rows);
    while (set.lines.size() > cell && merge_most_alike(set, 0, set.lines.size())) {
    }
    store_lines(set, rows, ink);
    (rows ? ink.top : ink.left) = 0;
    return true;
}

}  // namespace

ink_fit fit_ink(ink_grid &ink, std::uint32_t cell_width, std::uint32_t cell_height, std::int64_t baseline)
{
    trim(ink);
    if (ink.width == 0) return ink_fit::inside;
    const bool inside = ink.left >= 0 && ink.top >= 0 && ink.left + ink.width <= cell_width &&
                        ink.top + ink.height <= cell_height;
    if (inside) return ink_fit::inside;
    bool condensed = ink.top < 0 || ink.top + ink.height > cell_height ? condense_rows(ink, cell_height, baseline) : false;
    condensed = condense_across(ink, true, cell_height) || condensed;
    move_inside(ink.top, ink.height, cell_height);
    condensed = condense_across(ink, false, cell_width) || condensed;
    move_inside(ink.left, ink.width, cell_width);
    return condensed ? ink_fit::condensed : ink_fit::moved;
}

cell_row embolden_row(cell_row row, std::uint32_t width)
{
    auto ink = [](cell_row r, std::int64_t x, std::uint32_t w) { return x >= 0 && x < std::int64_t{w} && ((r >> x) & 1); };
    cell_row out = row;
    for (std::int64_t x = 0; x < std::int64_t{width};) {
        if (!ink(row, x, width)) {
            ++x;
            continue;
        }
        std::int64_t end = x;  // the run is x..end
        while (ink(row, end + 1, width)) ++end;
        const bool right_free = end + 1 < std::int64_t{width} && !ink(row, end + 2, width);
        const bool left_free = x > 0 && !ink(out, x - 2, width);
        if (right_free) out |= cell_row{1} << (end + 1);
        else if (left_free) out |= cell_row{1} << (x - 1);
        x = end + 1;
    }
    return out;
}

void embolden(std::uint8_t *cell, std::uint32_t width, std::uint32_t height)
{
    const std::size_t stride = psf_row_bytes(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t *bytes = cell + y * stride;
        cell_row row = 0;
        for (std::uint32_t x = 0; x < width; ++x)
            if (bytes[x / 8] & (0x80 >> (x % 8))) row |= cell_row{1} << x;
        row = embolden_row(row, width);
        for (std::uint32_t x = 0; x < width; ++x)
            if ((row >> x) & 1) bytes[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}
