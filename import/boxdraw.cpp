// boxdraw.cpp - box drawings, block elements, braille and the Powerline
// symbols, drawn to the cell.
//
// A line runs through the middle of the cell in a band of its thickness; an
// arm of a box drawing runs from its edge of the cell into the middle, far
// enough to cover the band of the lines it meets, so corners close and
// neighbouring cells join. A light line is round(width / 8) pixels (at
// least one), a heavy one twice that, and a double line two light lines
// with a light line's gap. Curves and slants are drawn by the distance of
// each pixel's centre from the ideal line.
#include "boxdraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

struct canvas {
    std::uint32_t width, height;
    std::span<std::uint8_t> bits;

    void set(std::uint32_t x, std::uint32_t y)
    {
        if (x < width && y < height) bits[y * psf_row_bytes(width) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    // Columns [x0, x1) of rows [y0, y1), clipped to the cell.
    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
    {
        for (std::uint32_t y = y0; y < std::min(y1, height); ++y)
            for (std::uint32_t x = x0; x < std::min(x1, width); ++x) set(x, y);
    }
    // Every pixel whose centre the predicate takes.
    template <typename Inside>
    void fill_where(Inside inside)
    {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (inside(x + 0.5, y + 0.5)) set(x, y);
    }
};

struct range {
    std::uint32_t begin, end;
};

// The band of thickness k through the middle of n pixels.
range band(std::uint32_t n, std::uint32_t k)
{
    k = std::min(k, n);
    std::uint32_t begin = (n - k) / 2;
    return {begin, begin + k};
}

struct strokes {
    std::uint32_t light, heavy;
};

strokes stroke_widths(std::uint32_t width)
{
    std::uint32_t light = std::max<std::uint32_t>(1, (width + 4) / 8);
    return {light, 2 * light};
}

// ---------------------------------------------------------------------------
// Box drawings

// The arms of U+2500..U+257F: up, right, down, left, each ' ' (none), 'l'
// (light), 'h' (heavy) or 'd' (double). '*': drawn otherwise (dashes,
// arcs, diagonals).
constexpr std::array<std::string_view, 128> box_arms = {
    " l l", " h h", "l l ", "h h ", "*", "*", "*", "*", "*", "*", "*", "*",              // 2500
    " ll ", " hl ", " lh ", " hh ", "  ll", "  lh", "  hl", "  hh",                      // 250C
    "ll  ", "lh  ", "hl  ", "hh  ", "l  l", "l  h", "h  l", "h  h",                      // 2514
    "lll ", "lhl ", "hll ", "llh ", "hlh ", "hhl ", "lhh ", "hhh ",                      // 251C
    "l ll", "l lh", "h ll", "l hl", "h hl", "h lh", "l hh", "h hh",                      // 2524
    " lll", " llh", " hll", " hlh", " lhl", " lhh", " hhl", " hhh",                      // 252C
    "ll l", "ll h", "lh l", "lh h", "hl l", "hl h", "hh l", "hh h",                      // 2534
    "llll", "lllh", "lhll", "lhlh", "hlll", "llhl", "hlhl", "hllh",                      // 253C
    "hhll", "llhh", "lhhl", "hhlh", "lhhh", "hlhh", "hhhl", "hhhh",                      // 2544
    "*", "*", "*", "*",                                                                  // 254C
    " d d", "d d ", " dl ", " ld ", " dd ", "  ld", "  dl", "  dd",                      // 2550
    "ld  ", "dl  ", "dd  ", "l  d", "d  l", "d  d", "ldl ", "dld ",                      // 2558
    "ddd ", "l ld", "d dl", "d dd", " dld", " ldl", " ddd", "ld d",                      // 2560
    "dl l", "dd d", "ldld", "dldl", "dddd", "*", "*", "*",                               // 2568
    "*", "*", "*", "*", "   l", "l   ", " l  ", "  l ",                                  // 2570
    "   h", "h   ", " h  ", "  h ", " h l", "l h ", " l h", "h l ",                      // 2578
};

enum side { up, right, down, left };

bool vertical(side s)
{
    return s == up || s == down;
}

// One arm of thickness k, reaching into the middle far enough to cover a
// crossing band of thickness `meets` (0: only its own band).
void draw_arm(canvas &c, side s, std::uint32_t k, std::uint32_t meets)
{
    if (vertical(s)) {
        range cols = band(c.width, k), rows = band(c.height, meets ? meets : k);
        if (s == up) c.fill(cols.begin, 0, cols.end, rows.end);
        else c.fill(cols.begin, rows.begin, cols.end, c.height);
    } else {
        range rows = band(c.height, k), cols = band(c.width, meets ? meets : k);
        if (s == left) c.fill(0, rows.begin, cols.end, rows.end);
        else c.fill(cols.begin, rows.begin, c.width, rows.end);
    }
}

// Arms as the table gives them. A double line is a band three light lines
// thick with the middle line taken out; the middle lines meet where double
// arms meet, which turns the inner lines of a corner or a tee.
void draw_arms(canvas &c, std::string_view arms, std::span<std::uint8_t> scratch)
{
    const strokes w = stroke_widths(c.width);
    auto thickness = [&](char weight) { return weight == 'h' ? w.heavy : weight == 'd' ? 3 * w.light : w.light; };
    canvas outer{c.width, c.height, scratch.subspan(0, c.bits.size())};
    canvas middle{c.width, c.height, scratch.subspan(c.bits.size(), c.bits.size())};
    std::fill(scratch.begin(), scratch.end(), std::uint8_t{0});
    for (int s = up; s <= left; ++s) {
        if (arms[s] == ' ') continue;
        std::uint32_t meets = 0;
        bool double_meets = false;
        for (int other : {(s + 1) % 4, (s + 3) % 4})
            if (arms[other] != ' ') {
                meets = std::max(meets, thickness(arms[other]));
                double_meets = double_meets || arms[other] == 'd';
            }
        if (arms[s] == 'd') {
            draw_arm(outer, side(s), thickness('d'), meets);
            draw_arm(middle, side(s), w.light, double_meets ? w.light : 0);
        } else {
            draw_arm(c, side(s), thickness(arms[s]), meets);
        }
    }
    for (std::size_t i = 0; i < c.bits.size(); ++i)
        c.bits[i] |= static_cast<std::uint8_t>(outer.bits[i] & ~middle.bits[i]);
}

// Dashed lines: `pieces` dashes, each with a gap after it.
void draw_dashes(canvas &c, bool is_vertical, std::uint32_t k, std::uint32_t pieces)
{
    std::uint32_t length = is_vertical ? c.height : c.width;
    std::uint32_t gap = std::max<std::uint32_t>(1, (length + 2 * pieces) / (4 * pieces));
    range across = band(is_vertical ? c.width : c.height, k);
    for (std::uint32_t i = 0; i < pieces; ++i) {
        std::uint32_t begin = i * length / pieces, end = (i + 1) * length / pieces;
        if (end - begin > gap) end -= gap;
        if (is_vertical) c.fill(across.begin, begin, across.end, end);
        else c.fill(begin, across.begin, end, across.end);
    }
}

// A rounded corner joining the middle of the edge `dx` (+1 right, -1 left)
// to the middle of the edge `dy` (+1 down, -1 up).
void draw_arc(canvas &c, int dx, int dy)
{
    const std::uint32_t k = stroke_widths(c.width).light;
    range cols = band(c.width, k), rows = band(c.height, k);
    const double mx = (cols.begin + cols.end) / 2.0, my = (rows.begin + rows.end) / 2.0;
    const double r = std::min(dx > 0 ? c.width - mx : mx, dy > 0 ? c.height - my : my);
    const double cx = mx + dx * r, cy = my + dy * r;
    const double half = k / 2.0 + 0.2;
    c.fill_where([&](double x, double y) {
        if ((x - cx) * dx > 0 || (y - cy) * dy > 0) return false;
        return std::abs(std::hypot(x - cx, y - cy) - r) <= half;
    });
    // The straight rest towards the farther edge.
    c.fill_where([&](double x, double y) {
        bool in_cols = x > cols.begin && x < cols.end, in_rows = y > rows.begin && y < rows.end;
        return (in_cols && (y - cy) * dy > 0) || (in_rows && (x - cx) * dx > 0);
    });
}

// The segment from (x0, y0) to (x1, y1), k pixels thick.
void draw_segment(canvas &c, double x0, double y0, double x1, double y1, double k)
{
    const double half = std::max(k, 1.0) / 2.0;
    const double vx = x1 - x0, vy = y1 - y0, length2 = vx * vx + vy * vy;
    c.fill_where([&](double x, double y) {
        double t = length2 > 0 ? std::clamp(((x - x0) * vx + (y - y0) * vy) / length2, 0.0, 1.0) : 0.0;
        return std::hypot(x - (x0 + t * vx), y - (y0 + t * vy)) <= half;
    });
}

void draw_box(canvas &c, std::uint32_t cp, std::span<std::uint8_t> scratch)
{
    const strokes w = stroke_widths(c.width);
    const double W = c.width, H = c.height;
    switch (cp) {
    case 0x2504: case 0x2505: case 0x2506: case 0x2507:
    case 0x2508: case 0x2509: case 0x250A: case 0x250B: {
        std::uint32_t i = cp - 0x2504;
        draw_dashes(c, i & 2, i & 1 ? w.heavy : w.light, i < 4 ? 3 : 4);
        return;
    }
    case 0x254C: case 0x254D: case 0x254E: case 0x254F: {
        std::uint32_t i = cp - 0x254C;
        draw_dashes(c, i & 2, i & 1 ? w.heavy : w.light, 2);
        return;
    }
    case 0x256D: draw_arc(c, +1, +1); return;
    case 0x256E: draw_arc(c, -1, +1); return;
    case 0x256F: draw_arc(c, -1, -1); return;
    case 0x2570: draw_arc(c, +1, -1); return;
    case 0x2571: draw_segment(c, W, 0, 0, H, w.light); return;
    case 0x2572: draw_segment(c, 0, 0, W, H, w.light); return;
    case 0x2573:
        draw_segment(c, W, 0, 0, H, w.light);
        draw_segment(c, 0, 0, W, H, w.light);
        return;
    default:
        draw_arms(c, box_arms[cp - 0x2500], scratch);
    }
}

// ---------------------------------------------------------------------------
// Block elements

// Lower or left eighths: the part of n pixels that `eighths` eighths take.
std::uint32_t eighths_of(std::uint32_t n, std::uint32_t eighths)
{
    return (n * eighths + 4) / 8;
}

// Quadrants: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
void draw_quadrants(canvas &c, unsigned quadrants)
{
    const std::uint32_t mx = c.width / 2, my = c.height / 2;
    if (quadrants & 1) c.fill(0, 0, mx, my);
    if (quadrants & 2) c.fill(mx, 0, c.width, my);
    if (quadrants & 4) c.fill(0, my, mx, c.height);
    if (quadrants & 8) c.fill(mx, my, c.width, c.height);
}

void draw_block(canvas &c, std::uint32_t cp)
{
    const std::uint32_t W = c.width, H = c.height;
    if (cp == 0x2580) return c.fill(0, 0, W, H / 2);
    if (cp >= 0x2581 && cp <= 0x2588) return c.fill(0, H - eighths_of(H, cp - 0x2580), W, H);
    if (cp >= 0x2589 && cp <= 0x258F) return c.fill(0, 0, eighths_of(W, 0x2590 - cp), H);
    if (cp == 0x2590) return c.fill(W / 2, 0, W, H);
    if (cp >= 0x2591 && cp <= 0x2593) {
        // 25 %: one pixel of each 2x2; 50 %: a checkerboard; 75 %: the
        // 25 % pattern's complement.
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                bool quarter = x % 2 == 0 && y % 2 == 0;
                bool on = cp == 0x2591 ? quarter : cp == 0x2592 ? (x + y) % 2 == 0 : !quarter;
                if (on) c.set(x, y);
            }
        return;
    }
    if (cp == 0x2594) return c.fill(0, 0, W, eighths_of(H, 1));
    if (cp == 0x2595) return c.fill(W - eighths_of(W, 1), 0, W, H);
    constexpr unsigned quadrants[] = {4, 8, 1, 1 | 4 | 8, 1 | 8, 1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4, 2 | 4 | 8};
    draw_quadrants(c, quadrants[cp - 0x2596]);
}

// ---------------------------------------------------------------------------
// Braille: dots 1-2-3-7 down the left column, 4-5-6-8 down the right; bit
// n of the code point's low byte is dot n + 1.

void draw_braille(canvas &c, std::uint32_t cp)
{
    constexpr std::uint32_t column_of[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    constexpr std::uint32_t row_of[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    const std::uint32_t size = std::max<std::uint32_t>(1, std::min(c.width / 4, c.height / 8));
    for (unsigned dot = 0; dot < 8; ++dot) {
        if (!(cp & (1u << dot))) continue;
        // Dot centres at 1/4 and 3/4 across, 1/8, 3/8, 5/8 and 7/8 down.
        std::uint32_t cx = c.width * (2 * column_of[dot] + 1) / 4, cy = c.height * (2 * row_of[dot] + 1) / 8;
        std::uint32_t x = cx - std::min(cx, size / 2), y = cy - std::min(cy, size / 2);
        c.fill(x, y, x + size, y + size);
    }
}

// ---------------------------------------------------------------------------
// Powerline

void draw_powerline(canvas &c, std::uint32_t cp)
{
    const double W = c.width, H = c.height, k = stroke_widths(c.width).light;
    switch (cp) {
    case 0xE0A0:  // version control branch: a stem with a branch off it
        draw_segment(c, W * 0.3, H * 0.15, W * 0.3, H * 0.85, k);
        draw_segment(c, W * 0.7, H * 0.3, W * 0.3, H * 0.65, k);
        for (auto [x, y] : {std::array{0.3, 0.15}, std::array{0.3, 0.85}, std::array{0.7, 0.3}})
            draw_segment(c, W * x, H * y, W * x, H * y, std::max(2.5 * k, W / 4));
        return;
    case 0xE0A1:  // line number: "LN", L above, N below
    case 0xE0A3:  // column number: "CN"
        if (cp == 0xE0A1) {
            draw_segment(c, W * 0.2, H * 0.1, W * 0.2, H * 0.45, k);
            draw_segment(c, W * 0.2, H * 0.45, W * 0.6, H * 0.45, k);
        } else {
            draw_segment(c, W * 0.6, H * 0.1, W * 0.2, H * 0.1, k);
            draw_segment(c, W * 0.2, H * 0.1, W * 0.2, H * 0.45, k);
            draw_segment(c, W * 0.2, H * 0.45, W * 0.6, H * 0.45, k);
        }
        draw_segment(c, W * 0.4, H * 0.55, W * 0.4, H * 0.9, k);
        draw_segment(c, W * 0.4, H * 0.55, W * 0.8, H * 0.9, k);
        draw_segment(c, W * 0.8, H * 0.55, W * 0.8, H * 0.9, k);
        return;
    case 0xE0A2: {  // padlock: a shackle over a body with a keyhole
        draw_segment(c, W * 0.3, H * 0.45, W * 0.3, H * 0.25, k);
        draw_segment(c, W * 0.3, H * 0.25, W * 0.5, H * 0.15, k);
        draw_segment(c, W * 0.5, H * 0.15, W * 0.7, H * 0.25, k);
        draw_segment(c, W * 0.7, H * 0.25, W * 0.7, H * 0.45, k);
        c.fill_where([&](double x, double y) {
            bool body = x > W * 0.15 && x < W * 0.85 && y > H * 0.45 && y < H * 0.85;
            bool hole = std::abs(x - W * 0.5) < std::max(0.5, W / 16) && y > H * 0.55 && y < H * 0.72;
            return body && !hole;
        });
        return;
    }
    case 0xE0B0:
    case 0xE0B2:  // solid triangles pointing right and left, the cell's height
        c.fill_where([&](double x, double y) {
            double reach = W * (1 - std::abs(y - H / 2) / (H / 2));
            return (cp == 0xE0B0 ? x : W - x) <= reach;
        });
        return;
    case 0xE0B1:  // the same as angles
        draw_segment(c, 0, 0, W, H / 2, k);
        draw_segment(c, W, H / 2, 0, H, k);
        return;
    case 0xE0B3:
        draw_segment(c, W, 0, 0, H / 2, k);
        draw_segment(c, 0, H / 2, W, H, k);
        return;
    default:
        return;
    }
}

bool is_powerline(std::uint32_t cp)
{
    return (cp >= 0xE0A0 && cp <= 0xE0A3) || (cp >= 0xE0B0 && cp <= 0xE0B3);
}

}  // namespace

bool is_rule_drawn(std::uint32_t cp)
{
    return (cp >= 0x2500 && cp <= 0x259F) || (cp >= 0x2800 && cp <= 0x28FF) || is_powerline(cp);
}

bool draw_rule_glyph(std::uint32_t cp, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> cell)
{
    if (!is_rule_drawn(cp) || width == 0 || height == 0) return false;
    canvas c{width, height, cell.subspan(0, psf_row_bytes(width) * height)};
    if (cp < 0x2580) {
        std::vector<std::uint8_t> scratch(2 * c.bits.size());
        draw_box(c, cp, scratch);
    } else if (cp < 0x25A0) {
        draw_block(c, cp);
    } else if (cp < 0x2900) {
        draw_braille(c, cp);
    } else {
        draw_powerline(c, cp);
    }
    return true;
}

source_font rule_drawn_font(std::uint32_t width, std::uint32_t height, std::int32_t ascent,
                            std::span<const std::uint32_t> code_points)
{
    source_font font;
    font.cell_width = width;
    font.cell_height = height;
    font.ascent = ascent;
    const std::size_t size = psf_row_bytes(width) * height;
    for (std::uint32_t cp : code_points) {
        if (!is_rule_drawn(cp)) continue;
        source_glyph g{cp, 0, ascent - static_cast<std::int32_t>(height), width, height, font.bits.size()};
        font.bits.resize(g.bits + size);
        draw_rule_glyph(cp, width, height, std::span(font.bits).subspan(g.bits, size));
        font.glyphs.push_back(g);
    }
    return font;
}

void add_rule_drawn_font(std::vector<source_font> &sources, rule_drawing when, std::uint32_t width,
                         std::uint32_t height, std::int32_t ascent, const std::vector<std::uint32_t> *code_points)
{
    if (when == rule_drawing::never) return;
    auto at = when == rule_drawing::always
                  ? sources.begin()
                  : std::find_if(sources.begin(), sources.end(), [](const source_font &f) { return f.from_outlines; });
    if (at == sources.end()) return;
    std::vector<std::uint32_t> present;
    if (!code_points && when == rule_drawing::always) {
        for (std::uint32_t cp = 0x2500; cp <= 0x28FF; ++cp) present.push_back(cp);
        for (std::uint32_t cp = 0xE0A0; cp <= 0xE0B3; ++cp) present.push_back(cp);
    } else if (!code_points) {
        for (const source_font &font : sources)
            for (const source_glyph &g : font.glyphs)
                if (is_rule_drawn(g.code_point)) present.push_back(g.code_point);
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
    }
    source_font drawn = rule_drawn_font(width, height, ascent, code_points ? *code_points : present);
    if (!drawn.glyphs.empty()) sources.insert(at, std::move(drawn));
}
