// source.cpp - what every reader does once its glyphs are in.
#include "source.h"

#include <algorithm>

#include "psf.h"

bool table_cannot_hold(std::uint32_t cp)
{
    return cp == SEQ_SEPARATOR || cp > PSF_UNICODE_LAST || psf_is_surrogate(cp) || psf_unicode_banned(cp) != PSF_OK;
}

void finish_source(source_font &font)
{
    // Fonts mostly come in code point order, each code point once: then
    // there is nothing to sort or to drop.
    auto not_before = [](const source_glyph &a, const source_glyph &b) { return a.code_point >= b.code_point; };
    // Any neighbouring pair that does not strictly rise, a repeat or a step back, sends the glyphs
    // through the sort: for example 0x41 then 0x41, or 0x42 then 0x41.
    if (std::adjacent_find(font.glyphs.begin(), font.glyphs.end(), not_before) != font.glyphs.end()) {
        // A stable sort keeps glyphs of one code point in the order they were read, so
        // std::unique, which keeps the first of each run, keeps the first one read.
        std::stable_sort(font.glyphs.begin(), font.glyphs.end(),
                         [](const source_glyph &a, const source_glyph &b) { return a.code_point < b.code_point; });
        auto last = std::unique(font.glyphs.begin(), font.glyphs.end(),
                                [](const source_glyph &a, const source_glyph &b) { return a.code_point == b.code_point; });
        font.glyphs.erase(last, font.glyphs.end());
    }
    // Each glyph dropped here also has its code point added to unholdable.
    auto kept = std::remove_if(font.glyphs.begin(), font.glyphs.end(), [&](const source_glyph &g) {
        if (!table_cannot_hold(g.code_point)) return false;
        font.unholdable.push_back(g.code_point);
        return true;
    });
    font.glyphs.erase(kept, font.glyphs.end());
}

void cell_from_glyph_box(source_font &font, bool height_known, bool width_known)
{
    std::int64_t top = 0, bottom = 0, right = 0;
    bool any = false;
    for (const source_glyph &g : font.glyphs) {
        // Glyphs without a bitmap, a space for instance, are skipped so they do not pull the box
        // to the origin.
        if (g.width == 0 || g.height == 0) continue;
        std::int64_t t = std::int64_t{g.y} + g.height, b = g.y, r = std::int64_t{g.x} + g.width;
        top = any ? std::max(top, t) : t;
        bottom = any ? std::min(bottom, b) : b;
        right = any ? std::max(right, r) : r;
        any = true;
    }
    // The box always takes in the baseline. A glyph from y = -2 with height 12 gives top 10 and
    // bottom -2, so ascent 10 and a 12-row cell. Glyphs lying only above the baseline still get
    // bottom 0.
    bottom = std::min<std::int64_t>(bottom, 0);
    top = std::max<std::int64_t>(top, 0);
    if (!height_known) {
        font.ascent = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, 0, INT32_MAX));
        // With no inked glyph, top and bottom stay 0 and the clamp leaves a one-row cell with
        // ascent 0; the width falls back to one column the same way.
        font.cell_height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(top - bottom, 1, INT32_MAX));
    }
    if (!width_known) font.cell_width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(right, 1, INT32_MAX));
}
