// outline.cpp - the cell fitting of scalable fonts.
//
// The pixel size is the largest whole one at which the font's ascent plus
// descent (OS/2 typo metrics where the font asks for them, else hhea's,
// else what FreeType gives) fit the cell's height: a whole size keeps
// TrueType's hinting exact and makes the same cell always give the same
// font. The baseline leaves the descent below it and the rows to spare above. Each glyph is rendered into a window of three
// cells each way around the cell, so that no outline, however far its
// points reach, costs more memory than that window, and the ink outside the
// cell is counted before it is cut off.
#include "outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "fterrors.h"
#include "inkfit.h"

namespace {

struct vertical_metrics {
    long ascent = 0, descent = 0;  // font units, descent below the baseline positive
};

// The ascent and descent the font says lines are to be spaced by.
vertical_metrics font_metrics(FT_Face face)
{
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const bool has_os2 = os2 && os2->version != 0xFFFF;
    constexpr FT_UShort use_typo_metrics = 1 << 7;
    if (has_os2 && (os2->fsSelection & use_typo_metrics)) return {os2->sTypoAscender, -long{os2->sTypoDescender}};
    if (hhea && (hhea->Ascender != 0 || hhea->Descender != 0)) return {hhea->Ascender, -long{hhea->Descender}};
    if (has_os2 && (os2->sTypoAscender != 0 || os2->sTypoDescender != 0))
        return {os2->sTypoAscender, -long{os2->sTypoDescender}};
    return {face->ascender, -long{face->descender}};
}

// The advance of the printable ASCII the font has, in font units, when they
// all agree; 0 when they do not or there is none.
long monospace_advance(FT_Face face)
{
    long advance = 0;
    for (FT_ULong cp = 0x21; cp < 0x7F; ++cp) {
        FT_UInt index = FT_Get_Char_Index(face, cp);
        FT_Fixed a = 0;
        if (index == 0 || FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &a) != 0 || a == 0) continue;
        if (advance != 0 && a != advance) return 0;
        advance = a;
    }
    return advance;
}

struct cell_fit {
    std::uint32_t width = 0, height = 0, pixel_size = 0;
    std::int32_t ascent = 0;
};

std::string fit_cell(FT_Face face, const outline_request &request, cell_fit &fit)
{
    // The height alone asks for the console's usual cell, half as wide as
    // high, whatever the font's own proportions.
    const std::uint32_t width =
        request.width ? request.width : request.height && !request.pixel_size ? std::max(request.height / 2, 1u) : 0;
    const vertical_metrics m = font_metrics(face);
    const long em = face->units_per_EM;
    if (em <= 0 || m.ascent <= 0 || m.ascent + m.descent <= 0)
        return "it has no ascent and descent to fit a cell to (its OS/2 and hhea metrics are missing or zero)";
    const long descent = std::max(0L, m.descent), span = m.ascent + descent;
    if (request.pixel_size) {
        fit.pixel_size = request.pixel_size;
        fit.height = request.height ? request.height
                                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                          (std::uint64_t(span) * request.pixel_size + em - 1) / std::uint64_t(em), UINT32_MAX));
    } else {
        if (!request.height) return "an outline font needs the cell's height: give it with --height (or the pixel size with --size)";
        fit.height = request.height;
        std::uint64_t size = std::uint64_t{request.height} * std::uint64_t(em) / std::uint64_t(span);
        // A font whose lines are spaced by less than a quarter of its em has
        // metrics that are not meant for this.
        if (size > 4ull * request.height)
            return "its ascent and descent (" + std::to_string(span) + " of " + std::to_string(em) +
                   " units) are too small to space lines by";
        // A monospace font whose advance at that size rounds to more than
        // the width is made smaller until it fits, rather than cut.
        const long advance = monospace_advance(face);
        if (width && advance > 0)
            size = std::min<std::uint64_t>(size, (2 * std::uint64_t{width} + 1) * std::uint64_t(em) /
                                                     (2 * std::uint64_t(advance)));
        fit.pixel_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(size, 1));
    }
    if (width) {
        fit.width = width;
    } else {
        long advance = monospace_advance(face);
        if (advance <= 0)
            return "its printable ASCII glyphs have no one advance (not a monospace font): give the cell's width with --width";
        fit.width = static_cast<std::uint32_t>(
            std::min<std::uint64_t>((std::uint64_t(advance) * fit.pixel_size * 2 + std::uint64_t(em)) / (2 * std::uint64_t(em)), UINT32_MAX));
    }
    if (fit.width == 0 || fit.height == 0 || fit.width > max_outline_cell_width || fit.height > max_outline_cell_height)
        return "a cell of " + cell_size_text(fit.width, fit.height) + " is none that a console shows (1x1 to " +
               cell_size_text(max_outline_cell_width, max_outline_cell_height) + ")";
    if (request.baseline_given) {
        fit.ascent = request.ascent;
    } else {
        // The rows to spare go above: accents on capitals reach higher
        // than many fonts' ascent, while descenders stay within the descent.
        const long below = std::lround(double(descent) * fit.pixel_size / double(em));
        fit.ascent = static_cast<std::int32_t>(fit.height - std::clamp<long>(below, 0, fit.height));
    }
    return {};
}

FT_Int32 load_flags(hinting mode)
{
    switch (mode) {
    case hinting::full: return FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;
    case hinting::light: return FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;
    case hinting::none: break;
    }
    return FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
}

// Where a glyph of this advance starts in a cell `cell` wide (26.6): its
// advance centred, on whole pixels so that the hinted outline stays on
// the pixel grid.
FT_Pos placement(FT_Pos cell, FT_Pos advance)
{
    return ((cell - advance) / 2 + 32) & ~FT_Pos{63};
}

// The whole pixels that move ink centred at `at` nearest to `goal` (all
// three doubled, 26.6); of two about as near (within a quarter of a
// pixel), the one nearer the cell's centre: a letter drawn a hair off
// centre is not set a whole pixel off.
FT_Pos nearest_shift(FT_Pos at, FT_Pos goal, FT_Pos cell_centre)
{
    constexpr FT_Pos about_as_near = 64;
    const FT_Pos low = ((goal - at) >> 7) * 64, high = low + 64;
    const FT_Pos miss_low = std::abs(at + 2 * low - goal), miss_high = std::abs(at + 2 * high - goal);
    if (std::abs(miss_low - miss_high) >= about_as_near) return miss_low < miss_high ? low : high;
    return std::abs(at + 2 * low - cell_centre) <= std::abs(at + 2 * high - cell_centre) ? low : high;
}

// Loads the glyph's outline into the slot, hinted as `mode` asks.
//
// Full hinting takes the outline's widths from FreeType's auto-hinter in
// monochrome and its heights from the font's own hinting. The auto-hinter
// measures the font's standard stem once for the size and snaps every
// stem to it, so that each glyph's stems come out one width; the fonts'
// own instructions leave some glyphs a pixel heavier than the rest (Hack's
// I n u L T E F d at 8x16, JetBrains Mono's 1 [ ). Vertically the font's
// hinting keeps every letter on one baseline where the auto-hinter, at
// sizes whose overshoots reach 3/4 of a pixel (DejaVu Sans Mono at 64
// rows), lets a flat bottom drift a row up or down. Both load the same
// points; should they not, the auto-hinter's outline is taken whole.
// The auto-hinter may also move a glyph's ink off its place in the
// advance (Nimbus Mono's o at 16x32 two pixels right of centre): the ink
// is put back, by whole pixels, nearest where the unhinted outline has it
// (of two places as near, the one nearer the cell's centre), and the
// glyph keeps the font's hinted advance.
FT_Error load_outline(FT_Face face, FT_UInt index, hinting mode, FT_Pos cell, std::vector<FT_Pos> &heights)
{
    if (mode != hinting::full) return FT_Load_Glyph(face, index, load_flags(mode));
    if (FT_Error error = FT_Load_Glyph(face, index, load_flags(hinting::none))) return error;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
    FT_BBox design{};
    FT_Outline_Get_CBox(&face->glyph->outline, &design);
    if (FT_Error error = FT_Load_Glyph(face, index, load_flags(mode))) return error;
    const FT_Outline &own = face->glyph->outline;
    const FT_Vector own_advance = face->glyph->advance;
    heights.resize(std::size_t(std::max<short>(own.n_points, 0)));
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = own.points[i].y;
    if (FT_Error error = FT_Load_Glyph(face, index, load_flags(mode) | FT_LOAD_FORCE_AUTOHINT)) return error;
    FT_Outline &auto_hinted = face->glyph->outline;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || auto_hinted.n_points <= 0 ||
        std::size_t(auto_hinted.n_points) != heights.size())
        return 0;
    for (std::size_t i = 0; i < heights.size(); ++i) auto_hinted.points[i].y = heights[i];
    FT_BBox box{};
    FT_Outline_Get_CBox(&auto_hinted, &box);
    face->glyph->advance = own_advance;
    const FT_Pos start = placement(cell, own_advance.x);
    const FT_Pos shift = nearest_shift(box.xMin + box.xMax, design.xMin + design.xMax, cell - 2 * start);
    if (shift) FT_Outline_Translate(&auto_hinted, shift, 0);
    return 0;
}

// The window a glyph is rendered into: the cell and a cell's size around
// it on every side.
struct render_window {
    std::uint32_t width, height;  // 3 cells
    FT_Bitmap bitmap{};
    std::vector<unsigned char> pixels;
    std::vector<FT_Pos> heights;  // of the outline's points, as load_outline takes them

    render_window(const cell_fit &fit, bool grey) : width(3 * fit.width), height(3 * fit.height)
    {
        bitmap.width = width;
        bitmap.rows = height;
        bitmap.pitch = static_cast<int>(grey ? width : psf_row_bytes(width));
        bitmap.pixel_mode = grey ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
        bitmap.num_grays = grey ? 256 : 2;
        pixels.resize(std::size_t(bitmap.pitch) * height);
        bitmap.buffer = pixels.data();
    }
    bool ink(std::uint32_t x, std::uint32_t y, std::uint8_t threshold) const
    {
        const unsigned char *row = pixels.data() + std::size_t(y) * std::size_t(bitmap.pitch);
        return bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] >= threshold : (row[x / 8] & (0x80 >> (x % 8))) != 0;
    }
    // The whole window's ink, placed against the cell in its middle.
    ink_grid grid(std::uint8_t threshold, const cell_fit &fit) const
    {
        ink_grid g{width, height, {}, -std::int64_t{fit.width}, -std::int64_t{fit.height}};
        g.pixels.resize(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) g.at(x, y) = ink(x, y, threshold);
        return g;
    }
};

void set_pixel(std::uint8_t *cell, std::size_t stride, std::uint32_t x, std::uint32_t y)
{
    cell[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

// Copies the cell out of the middle of the window; false when there is ink
// outside it.
bool copy_cell(const render_window &window, const cell_fit &fit, std::uint8_t threshold, std::uint8_t *cell)
{
    const std::size_t stride = psf_row_bytes(fit.width);
    bool inside = true;
    for (std::uint32_t y = 0; y < window.height; ++y)
        for (std::uint32_t x = 0; x < window.width; ++x) {
            if (!window.ink(x, y, threshold)) continue;
            if (x < fit.width || x >= 2 * fit.width || y < fit.height || y >= 2 * fit.height) inside = false;
            else set_pixel(cell, stride, x - fit.width, y - fit.height);
        }
    return inside;
}

// Draws the ink brought into the cell over a blank cell; returns the
// pixels that are still outside it.
std::uint32_t copy_ink(const ink_grid &ink, const cell_fit &fit, std::uint8_t *cell)
{
    const std::size_t stride = psf_row_bytes(fit.width);
    std::fill(cell, cell + stride * fit.height, std::uint8_t{0});
    std::uint32_t outside = 0;
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x) {
            if (!ink.at(x, y)) continue;
            const std::int64_t cx = ink.left + x, cy = ink.top + y;
            if (cx < 0 || cy < 0 || cx >= fit.width || cy >= fit.height) ++outside;
            else set_pixel(cell, stride, std::uint32_t(cx), std::uint32_t(cy));
        }
    return outside;
}

enum class rendered { ok, no_glyph, left_out };

// Renders one glyph on the cell's baseline, its advance centred in the
// cell, and copies the cell out of the window; ink outside the cell is
// brought inside (`fitted` says how), and `lost` counts what still is not.
rendered render_glyph(FT_Face face, FT_UInt index, const cell_fit &fit, const outline_request &request,
                      render_window &window, std::uint8_t *cell, std::uint32_t &lost, ink_fit &fitted)
{
    FT_Error error = load_outline(face, index, request.mode, FT_Pos{fit.width} * 64, window.heights);
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    FT_GlyphSlot slot = face->glyph;
    // FreeType refuses outlines of more points than it counts (32767) itself.
    if (error || slot->format != FT_GLYPH_FORMAT_OUTLINE) return rendered::left_out;
    const FT_Pos shift = placement(FT_Pos{fit.width} * 64, slot->advance.x);
    FT_Outline_Translate(&slot->outline, shift + FT_Pos{fit.width} * 64,
                         (2 * FT_Pos{fit.height} - fit.ascent) * 64);
    std::fill(window.pixels.begin(), window.pixels.end(), 0);
    error = FT_Outline_Get_Bitmap(face->glyph->library, &slot->outline, &window.bitmap);
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    if (error) return rendered::left_out;
    lost = 0;
    fitted = ink_fit::inside;
    if (!copy_cell(window, fit, request.threshold, cell)) {
        ink_grid ink = window.grid(request.threshold, fit);
        fitted = fit_ink(ink, fit.width, fit.height, fit.ascent);
        lost = copy_ink(ink, fit, cell);
    }
    if (request.bold) embolden(cell, fit.width, fit.height);
    return rendered::ok;
}

}  // namespace

std::string read_outline_face(FT_FaceRec_ *face, const outline_request &request, source_font &font)
{
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return "it has no Unicode character map";
    cell_fit fit;
    if (std::string message = fit_cell(face, request, fit); !message.empty()) return message;
    if (FT_Error error = FT_Set_Pixel_Sizes(face, 0, fit.pixel_size))
        return "FreeType cannot scale it to " + std::to_string(fit.pixel_size) + " pixels (" + freetype_error_text(error) + ")";

    font.cell_width = fit.width;
    font.cell_height = fit.height;
    font.ascent = fit.ascent;
    font.pixel_size = fit.pixel_size;
    font.from_outlines = true;
    render_window window(fit, request.mode == hinting::none);
    const std::size_t cell_bytes = psf_row_bytes(fit.width) * fit.height;
    auto add = [&](std::uint32_t cp, FT_UInt index) {
        source_glyph g{cp, 0, fit.ascent - static_cast<std::int32_t>(fit.height), fit.width, fit.height, font.bits.size()};
        font.bits.resize(g.bits + cell_bytes);
        std::uint32_t lost = 0;
        ink_fit fitted = ink_fit::inside;
        if (render_glyph(face, index, fit, request, window, font.bits.data() + g.bits, lost, fitted) != rendered::ok) {
            font.bits.resize(g.bits);
            font.left_out.push_back(cp);
            return;
        }
        if (fitted == ink_fit::condensed) font.condensed.push_back(cp);
        if (lost) font.lost_ink.emplace_back(cp, lost);
        font.glyphs.push_back(g);
    };
    if (request.wanted) {
        for (std::uint32_t cp : *request.wanted)
            if (FT_UInt index = FT_Get_Char_Index(face, cp)) add(cp, index);
    } else {
        FT_UInt index = 0;
        for (FT_ULong cp = FT_Get_First_Char(face, &index); index != 0; cp = FT_Get_Next_Char(face, cp, &index))
            if (cp <= 0x7FFFFFFF) add(static_cast<std::uint32_t>(cp), index);
    }
    finish_source(font);
    if (font.glyphs.empty() && font.unholdable.empty() && font.left_out.empty() && !request.wanted)
        return "it holds no glyph with a character code";
    return {};
}
