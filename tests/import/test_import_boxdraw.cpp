// The glyphs gliffen-import draws to the cell: lines that reach the edges
// where neighbours join them, blocks and shades of the exact share, braille
// dots apart, at cells from the smallest to the largest a console shows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boxdraw.h"

namespace {

// A cell's bitmap as draw_rule_glyph fills it: each row takes psf_row_bytes(width) bytes, and the
// leftmost pixel is the byte's top bit.
struct drawn {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bits;

    // The row's bytes start at y times the row size, and pixel x sits in byte x / 8 under mask
    // 0x80 >> (x % 8); for x = 10 that is byte 1, mask 0x20.
    bool at(std::uint32_t x, std::uint32_t y) const
    {
        return bits[y * psf_row_bytes(width) + x / 8] & (0x80 >> (x % 8));
    }
    // Only pixels below width are counted, so padding bits at a row's end never add ink.
    std::uint32_t ink() const
    {
        std::uint32_t n = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) n += at(x, y);
        return n;
    }
    std::vector<bool> column(std::uint32_t x) const
    {
        std::vector<bool> c;
        for (std::uint32_t y = 0; y < height; ++y) c.push_back(at(x, y));
        return c;
    }
    std::vector<bool> row(std::uint32_t y) const
    {
        std::vector<bool> r;
        for (std::uint32_t x = 0; x < width; ++x) r.push_back(at(x, y));
        return r;
    }
};

// The buffer starts zeroed at one cell's size; if the code point is refused, its hex is reported
// and the blank cell is still returned, so the checks after it fail as well.
drawn draw(std::uint32_t cp, std::uint32_t width, std::uint32_t height)
{
    drawn d{width, height, std::vector<std::uint8_t>(psf_row_bytes(width) * height)};
    EXPECT_TRUE(draw_rule_glyph(cp, width, height, d.bits)) << std::hex << cp;
    return d;
}

// A pixel starts a run when it is set and the one before it is not, so 0,1,1,0,1 gives 2.
std::uint32_t runs(const std::vector<bool> &line)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) n += line[i] && (i == 0 || !line[i - 1]);
    return n;
}

std::uint32_t count(const std::vector<bool> &line)
{
    return static_cast<std::uint32_t>(std::count(line.begin(), line.end(), true));
}

struct cell {
    std::uint32_t width, height;
};

// Cells from the smallest to the largest checked, mostly twice as high as wide, with 9x18 as an
// odd width.
const cell cells[] = {{6, 12}, {8, 16}, {9, 18}, {12, 24}, {16, 32}, {32, 64}, {64, 128}};

std::string label(const cell &c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height);
}

TEST(RuleDrawn, LinesCrossTheCellAtTheirWeight)
{
    for (const cell &c : cells) {
        const drawn light = draw(0x2500, c.width, c.height), heavy = draw(0x2501, c.width, c.height),
                    dbl = draw(0x2550, c.width, c.height), down = draw(0x2502, c.width, c.height),
                    cross = draw(0x253C, c.width, c.height);
        // A light line's thickness grows with the width: 6, 8 and 9 give 1, 12 and 16 give 2, 32
        // gives 4 and 64 gives 8, never less than 1.
        const std::uint32_t thin = std::max<std::uint32_t>(1, (c.width + 4) / 8);
        for (std::uint32_t x = 0; x < c.width; ++x) {
            EXPECT_EQ(count(light.column(x)), thin) << label(c) << " column " << x;
            EXPECT_GT(count(heavy.column(x)), thin) << label(c);
            // Every column of the double line shows two separate runs, so its two strokes never
            // touch.
            EXPECT_EQ(runs(dbl.column(x)), 2u) << label(c) << ": a double line has a gap";
        }
        for (std::uint32_t y = 0; y < c.height; ++y) EXPECT_EQ(count(down.row(y)), thin) << label(c) << " row " << y;
        // The cross must be exactly the byte-wise OR of the light lines across and down, with no
        // pixel more or fewer.
        std::vector<std::uint8_t> both = light.bits;
        for (std::size_t i = 0; i < both.size(); ++i) both[i] |= down.bits[i];
        EXPECT_EQ(cross.bits, both) << label(c);
    }
}

// Each arm of a box drawing meets its neighbour's: at the cell's edge it
// has the pixels of the straight line of its weight, and no arm has none.
TEST(RuleDrawn, ArmsMeetTheirNeighboursAtTheEdges)
{
    struct box {
        std::uint32_t cp;
        const char *arms;  // up, right, down, left: ' ', light, heavy, double
    };
    const box boxes[] = {
        {0x250C, " ll "}, {0x2518, "l  l"}, {0x251C, "lll "}, {0x2534, "ll l"}, {0x253C, "llll"},
        {0x2513, "  hh"}, {0x254B, "hhhh"}, {0x250D, " hl "}, {0x2541, "llhl"}, {0x2547, "hhlh"},
        {0x2554, " dd "}, {0x255D, "d  d"}, {0x2560, "ddd "}, {0x2569, "dd d"}, {0x256C, "dddd"},
        {0x2552, " dl "}, {0x2553, " ld "}, {0x256A, "ldld"}, {0x256B, "dldl"},
        {0x256D, " ll "}, {0x256F, "l  l"}, {0x2574, "   l"}, {0x2577, "  l "}, {0x257C, " h l"},
    };
    for (const cell &c : cells) {
        // Across gives the horizontal line of the weight (U+2500, U+2501, U+2550), otherwise the
        // vertical one; any weight other than 'l' or 'h' falls to double.
        auto line = [&](char weight, bool across) {
            std::uint32_t cp = across ? (weight == 'l' ? 0x2500 : weight == 'h' ? 0x2501 : 0x2550)
                                      : (weight == 'l' ? 0x2502 : weight == 'h' ? 0x2503 : 0x2551);
            return draw(cp, c.width, c.height);
        };
        // none_across has one entry per row because it stands for an empty left or right edge
        // column; none_down has one per column for an empty top or bottom row.
        const std::vector<bool> none_across(c.height, false), none_down(c.width, false);
        for (const box &b : boxes) {
            const drawn d = draw(b.cp, c.width, c.height);
            char where[32];
            std::snprintf(where, sizeof where, "%s U+%04X", label(c).c_str(), b.cp);
            // An arm's edge pixels must equal the same edge of the straight line of its weight, so
            // a neighbouring cell's line joins it without a step.
            EXPECT_EQ(d.row(0), b.arms[0] == ' ' ? none_down : line(b.arms[0], false).row(0)) << where << " top";
            EXPECT_EQ(d.column(c.width - 1), b.arms[1] == ' ' ? none_across : line(b.arms[1], true).column(c.width - 1))
                << where << " right";
            EXPECT_EQ(d.row(c.height - 1), b.arms[2] == ' ' ? none_down : line(b.arms[2], false).row(c.height - 1))
                << where << " bottom";
            EXPECT_EQ(d.column(0), b.arms[3] == ' ' ? none_across : line(b.arms[3], true).column(0)) << where << " left";
        }
    }
}

TEST(RuleDrawn, BlocksAndShadesTakeTheirShare)
{
    // Only even cells are used, so the half blocks split at width / 2 and height / 2 without
    // rounding.
    for (const cell &c : {cell{8, 16}, cell{12, 24}, cell{16, 32}, cell{32, 64}}) {
        const std::uint32_t area = c.width * c.height;
        EXPECT_EQ(draw(0x2588, c.width, c.height).ink(), area) << label(c);
        const drawn upper = draw(0x2580, c.width, c.height), lower = draw(0x2584, c.width, c.height),
                    left = draw(0x258C, c.width, c.height), right = draw(0x2590, c.width, c.height);
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // At 8x16 the upper half fills rows 0 to 7 and the lower half rows 8 to 15, with
                // no row shared or left out.
                EXPECT_EQ(upper.at(x, y), y < c.height / 2) << label(c);
                EXPECT_EQ(lower.at(x, y), y >= c.height / 2) << label(c);
                EXPECT_EQ(left.at(x, y), x < c.width / 2) << label(c);
                EXPECT_EQ(right.at(x, y), x >= c.width / 2) << label(c);
            }
        // Each shade's ink, as a share of the area, must lie within 0.05 of its quarter.
        const std::pair<std::uint32_t, double> shades[] = {{0x2591, 0.25}, {0x2592, 0.5}, {0x2593, 0.75}};
        for (auto [cp, share] : shades)
            EXPECT_NEAR(double(draw(cp, c.width, c.height).ink()) / area, share, 0.05) << label(c) << " " << cp;
        // Eighths grow by an eighth each.
        for (std::uint32_t k = 1; k < 8; ++k)
            EXPECT_LT(draw(0x2580 + k, c.width, c.height).ink(), draw(0x2581 + k, c.width, c.height).ink()) << label(c);
    }
}

TEST(RuleDrawn, BrailleDotsStandApart)
{
    for (const cell &c : cells) {
        EXPECT_EQ(draw(0x2800, c.width, c.height).ink(), 0u) << label(c);
        std::set<std::string> patterns;
        for (std::uint32_t cp = 0x2800; cp <= 0x28FF; ++cp) {
            const drawn d = draw(cp, c.width, c.height);
            // The whole buffer is the key, so 256 distinct entries mean no two patterns share
            // their pixels.
            patterns.emplace(d.bits.begin(), d.bits.end());
        }
        EXPECT_EQ(patterns.size(), 256u) << label(c) << ": two dot patterns look alike";
        // The eight dots are apart and together make the full pattern.
        std::vector<std::uint8_t> all(psf_row_bytes(c.width) * c.height, 0);
        for (unsigned dot = 0; dot < 8; ++dot) {
            // Bit dot of the offset is braille dot dot + 1, so dot 0 draws U+2801, which has only
            // the first dot.
            const drawn one = draw(0x2800 + (1u << dot), c.width, c.height);
            for (std::size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(all[i] & one.bits[i], 0) << label(c) << " dot " << dot + 1;
                all[i] |= one.bits[i];
            }
        }
        // All eight bits set (U+28FF) must be exactly the union of the single dots.
        EXPECT_EQ(draw(0x28FF, c.width, c.height).bits, all) << label(c);
    }
}

TEST(RuleDrawn, EveryGlyphAtEveryCellAndNothingElse)
{
    // The corners of the accepted range, 1x1 to 64x128, and an odd 7x13, so no size escapes.
    const cell extremes[] = {{1, 1}, {1, 128}, {64, 1}, {64, 128}, {7, 13}};
    std::vector<std::uint32_t> all;
    // Every code point from U+2400 to U+29FF and U+E090 to U+E0BF is offered; only the 424 that
    // are drawn may come back, and each of them must be one is_rule_drawn accepts.
    for (std::uint32_t cp = 0x2400; cp < 0x2A00; ++cp) all.push_back(cp);
    for (std::uint32_t cp = 0xE090; cp < 0xE0C0; ++cp) all.push_back(cp);
    for (const cell &c : extremes) {
        source_font font = rule_drawn_font(c.width, c.height, static_cast<std::int32_t>(c.height) - 1, all);
        EXPECT_EQ(font.glyphs.size(), 128u + 32 + 256 + 8) << label(c);
        for (const source_glyph &g : font.glyphs) {
            EXPECT_TRUE(is_rule_drawn(g.code_point));
            // Each glyph's offset plus one cell of bytes must stay inside the font's bit buffer.
            EXPECT_LE(g.bits + psf_row_bytes(c.width) * c.height, font.bits.size());
        }
    }
    std::vector<std::uint8_t> cell_bits(2 * 16);
    // A letter is not a rule-drawn glyph, so drawing it is refused.
    EXPECT_FALSE(draw_rule_glyph('A', 8, 16, cell_bits));
    // The Powerline triangles are each other's mirror.
    const drawn right = draw(0xE0B0, 16, 32), left = draw(0xE0B2, 16, 32);
    // Column x of U+E0B0 must equal column 15 - x of U+E0B2 in every row of the 16x32 cell.
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) EXPECT_EQ(right.at(x, y), left.at(15 - x, y));
    // The other Powerline symbols drawn here must each leave some ink at 16x32.
    for (std::uint32_t cp : {0xE0A0u, 0xE0A1u, 0xE0A2u, 0xE0A3u, 0xE0B1u, 0xE0B3u}) EXPECT_GT(draw(cp, 16, 32).ink(), 0u) << cp;
}

}  // namespace
