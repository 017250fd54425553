// chart.cpp - the chart of a font's glyphs: working out its geometry,
// marking the cells, and drawing it as PNG or with block characters.
#include "chart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "labelfont.h"
#include "messages.h"
#include "raster.h"

namespace {

// Blank pixels between the image's edge and the title or grid.
constexpr int margin = 8;        // around the whole image
constexpr int pad = 2;           // inside a cell, around the glyph and its label
constexpr int label_pad = 3;     // beside a code point label
constexpr int title_gap = 4;     // between the title and the grid
// The default scale is the smallest that makes a glyph at least this tall, rounded up: a
// 16-pixel-high font gets (24 + 15) / 16 = 2, an 8-pixel-high one (24 + 7) / 8 = 3.
constexpr int comfortable_height = 24;  // a glyph's height in pixels at the chosen scale
// The default scale is clamped to this, however small the font.
constexpr int max_default_scale = 8;
// The chosen scale is lowered while the chart is larger than this.
constexpr std::uint64_t comfortable_pixels = 4096ull * 4096ull;

// Entries are indexed by chart_color, so their order must follow that enum's order; color_count
// fixes the array's size.
constexpr std::array<png_rgb, color_count> palette = {{
    {0xFF, 0xFF, 0xFF},  // white
    {0x00, 0x00, 0x00},  // ink
    {0x9A, 0x9A, 0x9A},  // grid
    {0xE6, 0xE6, 0xE6},  // cell
    {0x30, 0x30, 0x30},  // label
    {0x1F, 0x4E, 0xB4},  // row label
    {0xF2, 0xC2, 0x3A},  // no code point: cell
    {0xFF, 0xF1, 0xC4},  // no code point: paper
    {0xE8, 0x7C, 0x7C},  // shared code point: cell
    {0xFC, 0xDD, 0xDD},  // shared code point: paper
}};

// Counts hex digits by shifting out four bits at a time; zero still gives one digit, 0x1F gives 2
// and 0x10000 gives 5.
int hex_digits(std::uint32_t value)
{
    int digits = 1;
    while (value >>= 4) ++digits;
    return digits;
}

// Uppercase hex, padded with leading zeros to min_digits but never cut: hex(0x2A, 4) is "002A",
// hex(0x12345, 4) is "12345".
std::string hex(std::uint32_t value, int min_digits)
{
    std::string text;
    int digits = std::max(min_digits, hex_digits(value));
    for (int i = digits - 1; i >= 0; --i) text += "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
    return text;
}

bool has_table(const psf_file &font)
{
    return psf_has_unicode_dir(&font);
}

// Single code points and sequences of the whole table.
struct table_counts {
    std::uint64_t code_points = 0;
    std::uint64_t sequences = 0;
};

// A code point counts only before the first separator of a glyph's list, and each separator counts
// one sequence: a list A, B, separator, x, y, separator, z gives 2 code points and 2 sequences.
table_counts count_table(const psf_file &font)
{
    table_counts counts;
    if (!has_table(font)) return counts;
    for (std::uint32_t i = 0; i < font.length; ++i) {
        bool in_sequence = false;
        for (const psf_unicode_node *n = font.unicode_dir[i]; n; n = n->next) {
            if (n->code_point == SEQ_SEPARATOR) {
                in_sequence = true;
                ++counts.sequences;
            } else if (!in_sequence) {
                ++counts.code_points;
            }
        }
    }
    return counts;
}

// Marks every glyph without a code point, and every glyph whose single code
// point another glyph has too (that one the console never shows for it).
void mark_glyphs(const psf_file &font, chart_plan &plan)
{
    // One past the last glyph charted; code and mark are indexed from plan.first, so glyph g sits
    // at g - plan.first.
    const std::uint32_t end = plan.first + plan.count;
    plan.code.assign(plan.count, no_code_point);
    plan.mark.assign(plan.count, mark_none);
    // Without a table every glyph stays mark_none with no_code_point, and both counts stay zero.
    if (!has_table(font)) return;

    // The whole font is gathered, not just the charted range, so that a glyph in range is still
    // marked when the glyph sharing its code point lies outside it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> owners;  // code point, glyph
    for (std::uint32_t i = 0; i < font.length; ++i) {
        for (const psf_unicode_node *n = font.unicode_dir[i]; n; n = n->next) {
            if (n->code_point == SEQ_SEPARATOR) break;
            owners.emplace_back(n->code_point, i);
        }
    }
    // Sorting brings equal code points together; unique then drops a glyph that lists the same
    // code point twice, so it is not taken as sharing with itself.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    // Each adjacent pair with one code point marks both its glyphs; three owners of one code point
    // form two pairs, and all three get marked.
    for (std::size_t k = 0; k + 1 < owners.size(); ++k) {
        if (owners[k].first != owners[k + 1].first) continue;
        for (std::size_t j : {k, k + 1}) {
            std::uint32_t g = owners[j].second;
            if (g >= plan.first && g < end) plan.mark[g - plan.first] = mark_shared;
        }
    }
    // Run after the sharing pass, so mark_no_code_point is the last mark written for a glyph whose
    // list yields no code point at all.
    for (std::uint32_t g = plan.first; g < end; ++g) {
        std::uint32_t cp = first_code_point(font, g);
        plan.code[g - plan.first] = cp;
        if (cp == no_code_point) plan.mark[g - plan.first] = mark_no_code_point;
    }
    // The counts cover only the charted range, since mark holds only those glyphs.
    for (std::uint8_t m : plan.mark) {
        if (m == mark_no_code_point) ++plan.no_code_point_count;
        if (m == mark_shared) ++plan.shared_count;
    }
}

// The size of the chart for a set of choices.
struct geometry {
    int cell_width, cell_height, glyph_left, label_top, strip_height;
    int title_height, grid_left, grid_top;
    std::uint32_t rows;
    std::uint64_t width, height;
};

// Works out every offset and the total size from the options alone, without drawing; plan_chart
// and advice both call it to try out choices before any is kept.
geometry measure(const psf_file &font, int columns, int scale, std::uint32_t count,
                 int label_chars, std::size_t title_lines)
{
    geometry g{};
    // A glyph larger than the largest image can never fit; the sizes below
    // are then small enough for int.
    const std::uint64_t glyph_width = std::uint64_t{font.width} * static_cast<std::uint64_t>(scale);
    const std::uint64_t glyph_height = std::uint64_t{font.height} * static_cast<std::uint64_t>(scale);
    // Reports a size just past the limits, so that fits() refuses it; the layout fields stay zero
    // and must not be used.
    if (glyph_width > max_image_width || glyph_height > max_image_height) {
        g.width = std::max(glyph_width, max_image_width + 1);
        g.height = std::max(glyph_height, max_image_height + 1);
        return g;
    }
    const int gw = static_cast<int>(glyph_width);
    const int gh = static_cast<int>(glyph_height);
    // The width of label_chars characters, measured on a string of that many spaces.
    const int label_width = label_text_width(std::string(static_cast<std::size_t>(label_chars), ' '));
    // The cell is wide enough for the scaled glyph with pad on each side, or for the widest label
    // with label_pad on each side.
    g.cell_width = std::max(gw + 2 * pad, label_width + 2 * label_pad);
    g.glyph_left = (g.cell_width - gw) / 2;
    g.label_top = pad + gh + pad;
    // A font without a Unicode table has label_chars zero, and its cells get no label row.
    g.cell_height = g.label_top + (label_chars ? label_glyph_height + pad : 0);
    g.strip_height = pad + label_glyph_height + pad;
    g.title_height = static_cast<int>(title_lines) * label_line_height + title_gap;
    g.grid_left = margin;
    g.grid_top = margin + g.title_height;
    // Rows rounded up: 300 glyphs in 16 columns make 19 rows, the last holding 12.
    g.rows = (count + static_cast<std::uint32_t>(columns) - 1) / static_cast<std::uint32_t>(columns);
    // Each cell plus the grid line to its left, and one closing line: 16 cells 20 wide take 16 *
    // 21 + 1 = 337 pixels.
    const std::uint64_t grid_width = static_cast<std::uint64_t>(columns) * (g.cell_width + 1) + 1;
    // Label strip, the row's own top and bottom grid lines, and the cells; draw_row draws both
    // lines for each row, so rows do not share them.
    const std::uint64_t row_height = static_cast<std::uint64_t>(g.strip_height) + g.cell_height + 2;
    g.width = 2 * margin + grid_width;
    g.height = static_cast<std::uint64_t>(g.grid_top) + g.rows * row_height + margin;
    return g;
}

// Width and height are checked first, so by the time the product is taken it is at most 16384 *
// 1000000 and cannot overflow.
bool fits(std::uint64_t width, std::uint64_t height)
{
    return width <= max_image_width && height <= max_image_height &&
           width * height <= max_image_pixels;
}


std::string size_text(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string limits_text()
{
    return "more than " + std::to_string(max_image_width) + " wide, " +
           std::to_string(max_image_height) + " high or " + std::to_string(max_image_pixels) +
           " in all";
}

// The advice for a chart too large: the first change of options that makes
// it fit.
std::string advice(const psf_file &font, const chart_plan &plan, bool scale_given)
{
    // Tries a set of choices with the plan's labels, as plan_chart would measure them.
    auto fits_with = [&](int columns, int scale, std::uint32_t count) {
        // A chart of part of the font names the part in one more title line.
        const std::size_t lines = plan.title.size() + (count < plan.count && plan.count == font.length ? 1 : 0);
        geometry g = measure(font, columns, scale, count, plan.label_chars, lines);
        return fits(g.width, g.height);
    };
    // Only 16 and 32 columns are offered, so the other choice is whichever of the two the plan
    // does not use.
    const int other_columns = plan.columns == 16 ? 32 : 16;
    // Tried in this order: a smaller scale at the same columns, then the other column count at the
    // same or a smaller scale, then fewer glyphs.
    for (int scale = plan.scale - 1; scale >= 1; --scale) {
        if (fits_with(plan.columns, scale, plan.count)) return "--scale " + std::to_string(scale);
    }
    for (int scale = plan.scale; scale >= 1; --scale) {
        if (fits_with(other_columns, scale, plan.count)) {
            std::string text = "--columns " + std::to_string(other_columns);
            // The scale is named only when it changes or was given on the command line, where it
            // would otherwise stay in force.
            if (scale != plan.scale || scale_given) text += " --scale " + std::to_string(scale);
            return text;
        }
    }
    // Fewer glyphs: the most that fit at the smallest scale.
    std::uint32_t low = 0, high = plan.count;
    while (low < high) {
        // Rounds the midpoint up so that low = mid always moves: with low 0 and high 1, mid is 1.
        std::uint32_t mid = low + (high - low + 1) / 2;
        if (fits_with(32, 1, mid)) low = mid;
        else high = mid - 1;
    }
    // Even one glyph at 32 columns and scale 1 does not fit, so there is no advice to give.
    if (low == 0) return {};
    std::uint32_t last = plan.first + low - 1;
    // With plan.first 0 and 512 glyphs fitting, this gives "--glyphs 0-511".
    return "--columns 32 --scale 1 --glyphs " + std::to_string(plan.first) + "-" + std::to_string(last);
}

void make_title(const psf_file &font, const chart_options &options, chart_plan &plan)
{
    // An empty name is taken to mean the font came from standard input.
    std::string line = options.name.empty() ? std::string("(standard input)") : options.name;
    line += "  PSF";
    line += font.magic == PSF1_MAGIC ? "1" : "2";
    line += "  " + std::to_string(font.width) + "x" + std::to_string(font.height);
    line += "  " + std::to_string(font.length) + (font.length == 1 ? " glyph" : " glyphs");
    if (has_table(font)) {
        table_counts counts = count_table(font);
        line += "  Unicode table: " + std::to_string(counts.code_points) +
                (counts.code_points == 1 ? " code point" : " code points");
        if (counts.sequences)
            line += ", " + std::to_string(counts.sequences) +
                    (counts.sequences == 1 ? " sequence" : " sequences");
    } else {
        line += "  no Unicode table";
    }
    plan.title.push_back(line);
    // A second line names the range only when it is part of the font, in decimal and in hex.
    if (plan.count != font.length) {
        plan.title.push_back("glyphs " + std::to_string(plan.first) + " to " +
                             std::to_string(plan.first + plan.count - 1) + " (0x" +
                             hex(plan.first, 1) + " to 0x" + hex(plan.first + plan.count - 1, 1) +
                             ")");
    }
    // The legend line is drawn from the counts; its text is kept here so that
    // the title's height and the terminal's header know it.
    if (has_table(font)) {
        // This must stay the last title line: draw_title and write_chart_terminal take the last
        // line of a font with a table to be the legend.
        plan.title.push_back("   no code point: " + std::to_string(plan.no_code_point_count) +
                             "      code point on more than one glyph: " +
                             std::to_string(plan.shared_count));
    }
}

// ---------------------------------------------------------------------------
// Drawing

// Draws the title lines into the band; the legend line gets its swatches.
void draw_title(band &b, const chart_plan &plan)
{
    int y = margin;
    for (std::size_t i = 0; i < plan.title.size(); ++i) {
        const std::string &line = plan.title[i];
        const bool legend = plan.unicode && i + 1 == plan.title.size();
        if (!legend) {
            b.text(margin, y, line, color_label);
        } else {
            // "[#] no code point: N      [#] code point on more than one glyph: M"
            std::size_t second = line.find("      ") + 6;
            b.fill(margin, y, label_glyph_width + 2, label_glyph_height, color_none_cell);
            b.text(margin, y, line.substr(0, second), color_label);
            // The second swatch lies at the column where the second entry starts; this takes every
            // label character to advance by label_advance.
            int x2 = margin + static_cast<int>(second) * label_advance;
            b.fill(x2, y, label_glyph_width + 2, label_glyph_height, color_shared_cell);
            // The text is moved three advances right, the same room the first entry keeps with its
            // leading spaces.
            b.text(x2 + 3 * label_advance, y, line.substr(second), color_label);
        }
        y += label_line_height;
    }
}

// Draws into a band one row high, so y counts from the top of the row's label strip, not from the
// top of the image.
void draw_row(band &b, const psf_file &font, const chart_plan &plan, std::uint32_t row)
{
    const int grid_width = plan.columns * (plan.cell_width + 1) + 1;
    const int left = plan.grid_left;
    const std::uint32_t first = row * static_cast<std::uint32_t>(plan.columns);
    // The row label is the index of the row's first glyph, padded to index_digits hex digits.
    b.text(left, pad, hex(plan.first + first, plan.index_digits), color_row_label);
    const int top = plan.strip_height;  // the row's upper grid line
    b.fill(left, top, grid_width, 1, color_grid);
    b.fill(left, top + plan.cell_height + 1, grid_width, 1, color_grid);
    // The columns + 1 vertical lines fill the height between the two horizontal lines.
    for (int c = 0; c <= plan.columns; ++c)
        b.fill(left + c * (plan.cell_width + 1), top + 1, 1, plan.cell_height, color_grid);

    for (int c = 0; c < plan.columns; ++c) {
        const int x = left + 1 + c * (plan.cell_width + 1);
        const int y = top + 1;
        const std::uint32_t k = first + static_cast<std::uint32_t>(c);
        // Past the last glyph, in the last row, cells are left white.
        if (k >= plan.count) {
            b.fill(x, y, plan.cell_width, plan.cell_height, color_white);
            continue;
        }
        std::uint8_t cell = color_cell, paper = color_white;
        if (plan.mark[k] == mark_no_code_point) cell = color_none_cell, paper = color_none_paper;
        if (plan.mark[k] == mark_shared) cell = color_shared_cell, paper = color_shared_paper;
        b.fill(x, y, plan.cell_width, plan.cell_height, cell);
        // code and mark are indexed from the range's start, but the font is asked for the glyph by
        // its number in the whole font.
        b.glyph(x + plan.glyph_left, y + plan.glyph_top, font, plan.first + k, plan.scale, color_ink, paper);
        if (plan.code[k] != no_code_point) {
            std::string label = code_point_text(plan.code[k]);
            int lx = x + (plan.cell_width - label_text_width(label)) / 2;
            b.text(lx, y + plan.label_top, label, color_label);
        }
    }
}

}  // namespace

std::span<const png_rgb> chart_palette()
{
    return palette;
}

// Separators are skipped, so a glyph whose list holds only sequences yields the first code point
// of its first sequence.
std::uint32_t first_code_point(const psf_file &font, std::uint32_t index)
{
    if (!has_table(font) || index >= font.length) return no_code_point;
    for (const psf_unicode_node *n = font.unicode_dir[index]; n; n = n->next) {
        if (n->code_point != SEQ_SEPARATOR) return n->code_point;
    }
    return no_code_point;
}

std::string plan_chart(const psf_file &font, const chart_options &options, chart_plan &plan)
{
    // The plan is reset first, so a plan reused across fonts keeps nothing of the last one.
    plan = chart_plan{};
    if (font.length == 0) return "The font has no glyphs";
    if (options.first >= font.length)
        return "--glyphs: the font has " + std::to_string(font.length) + " glyphs, numbered 0 to " +
               std::to_string(font.length - 1);
    if (std::string message = glyph_size_message(font.width, font.height); !message.empty()) return message;
    plan.columns = options.columns;
    plan.first = options.first;
    // The last glyph is clipped to the font; the default last of UINT32_MAX charts up to its end.
    plan.count = std::min(options.last, font.length - 1) - options.first + 1;
    plan.unicode = has_table(font);
    mark_glyphs(font, plan);
    make_title(font, options, plan);

    if (plan.unicode) {
        // At least six characters, "U+" and four digits; a code point of five hex digits, as
        // 0x1F600, widens every label to 7.
        plan.label_chars = 6;
        for (std::uint32_t cp : plan.code) {
            if (cp != no_code_point) plan.label_chars = std::max(plan.label_chars, 2 + hex_digits(cp));
        }
    }
    plan.index_digits = std::max(4, hex_digits(plan.first + plan.count - 1));

    auto size_at = [&](int scale) {
        return measure(font, plan.columns, scale, plan.count, plan.label_chars, plan.title.size());
    };
    if (options.scale > 0) {
        plan.scale = options.scale;
    } else {
        // The default scale, rounded up and clamped as described at comfortable_height.
        int scale = font.height ? static_cast<int>((comfortable_height + font.height - 1) / font.height) : 1;
        scale = std::clamp(scale, 1, max_default_scale);
        // The default scale is lowered until the chart fits and stays within comfortable_pixels;
        // scale 1 is kept even when it does not fit, and the check below reports that.
        while (scale > 1) {
            geometry g = size_at(scale);
            if (fits(g.width, g.height) && g.width * g.height <= comfortable_pixels) break;
            --scale;
        }
        plan.scale = scale;
    }
    // Measured once more at the chosen scale, and the layout copied into the plan for drawing.
    geometry g = size_at(plan.scale);
    plan.cell_width = g.cell_width;
    plan.cell_height = g.cell_height;
    plan.glyph_left = g.glyph_left;
    plan.glyph_top = pad;
    // The same sum measure uses for a row's height; drawing relies on the two agreeing with
    // plan.height.
    plan.row_height = g.strip_height + g.cell_height + 2;
    plan.label_top = g.label_top;
    plan.strip_height = g.strip_height;
    plan.grid_left = g.grid_left;
    plan.grid_top = g.grid_top;
    plan.rows = g.rows;
    plan.width = g.width;
    plan.height = g.height;
    if (!fits(g.width, g.height)) {
        std::string message = "The chart would be " + size_text(g.width, g.height) + ", " + limits_text();
        // Whether --scale was given changes how the advice names the scale.
        std::string fix = advice(font, plan, options.scale > 0);
        return fix.empty() ? message : message + "; " + fix + " makes it fit";
    }
    return {};
}

std::string glyph_size_message(const psf_file &font)
{
    return glyph_size_message(font.width, font.height);
}

std::string glyph_size_message(std::uint64_t width, std::uint64_t height)
{
    // Width and height are checked before the product, so the product cannot overflow.
    if (width <= max_image_width && height <= max_image_height && width * height <= max_image_pixels) return {};
    return "Glyphs of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels do not fit in a picture (at most " + std::to_string(max_image_width) + " wide, " +
           std::to_string(max_image_height) + " high and " + std::to_string(max_image_pixels) + " pixels)";
}

std::string write_chart_png(const psf_file &font, const chart_plan &plan, std::FILE *out)
{
    const auto width = static_cast<int>(plan.width);
    const int row_height = plan.row_height;
    // Tall enough for the title block or for one chart row, whichever is taller; one band is
    // reused for each.
    band b(width, std::max(plan.grid_top, row_height));
    png_shape shape;
    shape.width = static_cast<std::uint32_t>(plan.width);
    shape.height = static_cast<std::uint32_t>(plan.height);
    shape.palette = palette;
    std::string message;
    // The writer is released on every return, the early ones on failure included.
    std::unique_ptr<png_writer, void (*)(png_writer *)> writer(png_start(out, shape, message), png_release);
    if (!writer) return message;

    // Rows go out as the title block (grid_top), each chart row (row_height) and the bottom
    // margin, which add up to plan.height.
    b.clear(color_white);
    draw_title(b, plan);
    if (!b.put_rows(writer.get(), plan.grid_top, message)) return message;
    for (std::uint32_t row = 0; row < plan.rows; ++row) {
        b.clear(color_white);
        draw_row(b, font, plan, row);
        if (!b.put_rows(writer.get(), row_height, message)) return message;
    }
    b.clear(color_white);
    if (!b.put_rows(writer.get(), margin, message)) return message;
    if (!png_finish(writer.get(), message)) return message;
    return {};
}

std::string write_chart_terminal(const psf_file &font, const chart_plan &plan, std::FILE *out)
{
    // A cell is as wide as the glyph or its label ("U+00C5*"), whichever is
    // wider, with one blank column between cells.
    const int label_width = plan.unicode ? plan.label_chars + 1 : 0;
    // A cell is as many columns as the glyph is pixels wide, or as its widest label with room for
    // the '*' mark.
    const int cell = std::max(static_cast<int>(font.width), label_width);
    for (std::size_t i = 0; i < plan.title.size(); ++i) {
        // The legend line is printed with its markers rather than its title text.
        if (plan.unicode && i + 1 == plan.title.size()) {
            std::fprintf(out, "marked: -  no code point (%u), *  code point on more than one glyph (%u)\n",
                         plan.no_code_point_count, plan.shared_count);
        } else {
            std::fprintf(out, "%s\n", plan.title[i].c_str());
        }
    }
    std::string line;
    for (std::uint32_t row = 0; row < plan.rows; ++row) {
        const std::uint32_t first = row * static_cast<std::uint32_t>(plan.columns);
        const std::uint32_t end = std::min(plan.count, first + static_cast<std::uint32_t>(plan.columns));
        std::fprintf(out, "\n%s\n", hex(plan.first + first, plan.index_digits).c_str());
        // Two pixel rows to a line; a font of odd height ends with a half-filled line.
        for (std::uint32_t y = 0; y < font.height; y += 2) {
            line.clear();
            for (std::uint32_t k = first; k < end; ++k) {
                if (k > first) line += ' ';
                append_block_row(line, font, plan.first + k, y, cell);
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            line += '\n';
            std::fputs(line.c_str(), out);
        }
        if (plan.unicode) {
            line.clear();
            for (std::uint32_t k = first; k < end; ++k) {
                std::string label = plan.code[k] == no_code_point ? "-" : code_point_text(plan.code[k]);
                if (plan.mark[k] == mark_shared) label += '*';
                if (k > first) line += ' ';
                line += label;
                // Labels are padded to the cell's width, except after the last label of the row;
                // cell is never less than a label's length, so the padding is never negative.
                if (k + 1 < end) line.append(static_cast<std::size_t>(cell) - label.size(), ' ');
            }
            line += '\n';
            std::fputs(line.c_str(), out);
        }
    }
    // Write errors are found once at the end through the stream's error flag; EIO stands in when
    // errno is not set.
    if (std::ferror(out)) return std::strerror(errno ? errno : EIO);
    return {};
}
