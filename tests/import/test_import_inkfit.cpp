// A glyph's ink brought inside the cell: moved where it fits whole,
// condensed where it does not, with the baseline, every stroke and every
// gap between strokes kept.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inkfit.h"

namespace {

// A grid drawn as rows of '#' and '.', placed at (left, top) of the cell.
ink_grid drawn(const std::vector<std::string> &rows, std::int64_t left, std::int64_t top)
{
    ink_grid g{std::uint32_t(rows[0].size()), std::uint32_t(rows.size()), {}, left, top};
    for (const std::string &row : rows)
        for (char c : row) g.pixels.push_back(c == '#');
    return g;
}

// The cell as rows of '#' and '.', with the ink outside it counted.
struct cell_picture {
    std::vector<std::string> rows;
    std::uint32_t outside = 0;
};

cell_picture picture(const ink_grid &g, std::uint32_t width, std::uint32_t height)
{
    cell_picture p{std::vector<std::string>(height, std::string(width, '.')), 0};
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x) {
            if (!g.at(x, y)) continue;
            const std::int64_t cx = g.left + x, cy = g.top + y;
            if (cx < 0 || cy < 0 || cx >= width || cy >= height) ++p.outside;
            else p.rows[std::size_t(cy)][std::size_t(cx)] = '#';
        }
    return p;
}

struct fit_case {
    const char *what;
    std::vector<std::string> ink;
    std::int64_t left, top;
    ink_fit how;
    std::vector<std::string> cell;  // 6 wide, 8 high, baseline below row 5
};

TEST(InkFit, MovedOrCondensedIntoTheCell)
{
    const fit_case cases[] = {
        {"inside: left as it is", {"#.#", "###"}, 1, 3, ink_fit::inside,
         {"......", "......", "......", ".#.#..", ".###..", "......", "......", "......"}},
        // A caron past the right edge (ď): the letter moves left whole.
        {"too far right: moved", {"....#", "#..#.", "#....", "#....", "###.."}, 3, 1, ink_fit::moved,
         {"......", ".....#", ".#..#.", ".#....", ".#....", ".###..", "......", "......"}},
        // A mark above a capital of straight stems (Ď): the stems lose a
        // row, the mark and the blank row under it stay, the foot stays on
        // the baseline.
        {"mark past the top: stems condensed", {".#.", "...", "##.", "#.#", "#.#", "#.#", "##."}, 0, -2,
         ink_fit::condensed, {".#....", "......", "##....", "#.#...", "##....", "......", "......", "......"}},
        // A comma below the descent (Ș): blank rows below the baseline give
        // way first.
        {"comma past the bottom: blank rows condensed", {"###", "#..", "###", "..#", "###", "...", "...", ".#.", "#.."},
         0, 1, ink_fit::condensed,
         {"......", "###...", "#.....", "###...", "..#...", "###...", ".#....", "#....."}},
        // Wider than the cell: the columns most alike merge (the H's bar),
        // the stems and the gap between them stay.
        {"too wide: bar condensed", {"#......#", "#......#", "########", "#......#"}, -1, 2, ink_fit::condensed,
         {"......", "......", "#....#", "#....#", "######", "#....#", "......", "......"}},
    };
    for (const fit_case &c : cases) {
        ink_grid g = drawn(c.ink, c.left, c.top);
        EXPECT_EQ(fit_ink(g, 6, 8, 5), c.how) << c.what;
        cell_picture p = picture(g, 6, 8);
        EXPECT_EQ(p.outside, 0u) << c.what;
        EXPECT_EQ(p.rows, c.cell) << c.what;
    }
}

// Ink that cannot fit however it is condensed stays as condensed as it can
// be, with none of the cell's ink cut, and a blank grid is left alone.
TEST(InkFit, LargerThanAnyCellAndBlank)
{
    ink_grid tall = drawn(std::vector<std::string>(20, "#.#"), 0, -6);
    EXPECT_EQ(fit_ink(tall, 6, 8, 5), ink_fit::condensed);
    cell_picture p = picture(tall, 6, 8);
    EXPECT_EQ(p.outside, 0u);
    EXPECT_EQ(p.rows, std::vector<std::string>(8, "#.#..."));

    ink_grid blank = drawn({"...", "..."}, -4, -4);
    EXPECT_EQ(fit_ink(blank, 6, 8, 5), ink_fit::inside);
    EXPECT_EQ(picture(blank, 6, 8).outside, 0u);
}

// A row as '#' and '.', pixel 0 first.
cell_row row_of(const std::string &text)
{
    cell_row row = 0;
    for (std::size_t x = 0; x < text.size(); ++x)
        if (text[x] == '#') row |= cell_row{1} << x;
    return row;
}

// Bold: each run a pixel wider to the right, else to the left, never
// closing a gap or leaving the cell.
TEST(InkFit, BoldRowsKeepTheirGaps)
{
    const std::pair<const char *, const char *> rows[] = {
        {".#...#..", ".##..##."},  // n: both stems grow right
        {".#....#.", ".##...##"},  // the last one up to the edge
        {"......##", ".....###"},  // at the edge: grows left
        {"#.#.#...", "#.#.##.."},  // m in 8 columns: the hemmed-in stems stay
        {"###.....", "####...."},  // a bar
        {"........", "........"},
        {"########", "########"},
    };
    for (auto [before, after] : rows) EXPECT_EQ(embolden_row(row_of(before), 8), row_of(after)) << before;
}

}  // namespace
