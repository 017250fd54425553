// lookalike.cpp - the look-alike characters a font draws the same.
#include "lookalike.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "messages.h"

namespace {

// Each string a set of characters that differ only in a detail of shape.
constexpr std::string_view lookalike_sets[] = {"0Oo", "1lI|", "5S", "2Z", "8B"};

constexpr std::uint32_t no_glyph = UINT32_MAX;

// The glyph of each printable ASCII character: the first glyph whose list
// names it outside a sequence.
std::vector<std::uint32_t> ascii_glyphs(const psf_file &font)
{
    std::vector<std::uint32_t> glyph(0x80, no_glyph);
    if (!psf_has_unicode_dir(&font) || !font.data) return glyph;
    for (std::uint32_t i = 0; i < font.length; ++i)
        for (const psf_unicode_node *n = font.unicode_dir[i]; n && n->code_point != SEQ_SEPARATOR; n = n->next)
            if (n->code_point < glyph.size() && glyph[n->code_point] == no_glyph) glyph[n->code_point] = i;
    return glyph;
}

bool same_pixels(const psf_file &font, std::uint32_t a, std::uint32_t b)
{
    return a == b || std::memcmp(font.data + std::size_t{a} * font.charsize, font.data + std::size_t{b} * font.charsize,
                                 font.charsize) == 0;
}

bool has_ink(const psf_file &font, std::uint32_t g)
{
    const std::uint8_t *bytes = font.data + std::size_t{g} * font.charsize;
    return std::any_of(bytes, bytes + font.charsize, [](std::uint8_t b) { return b != 0; });
}

// The glyph of each look-alike character worth comparing: one without ink
// (a font's placeholder, or a test's blank cell) is as good as absent.
std::vector<std::uint32_t> inked_ascii_glyphs(const psf_file &font)
{
    std::vector<std::uint32_t> glyph = ascii_glyphs(font);
    for (std::uint32_t &g : glyph)
        if (g != no_glyph && !has_ink(font, g)) g = no_glyph;
    return glyph;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> identical_lookalikes(const psf_file &font)
{
    const std::vector<std::uint32_t> glyph = inked_ascii_glyphs(font);
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::string_view set : lookalike_sets) {
        std::vector<bool> told(set.size(), false);
        for (std::size_t i = 0; i < set.size(); ++i) {
            const std::uint32_t gi = glyph[std::uint8_t(set[i])];
            if (told[i] || gi == no_glyph) continue;
            std::vector<std::uint32_t> group{std::uint32_t(std::uint8_t(set[i]))};
            for (std::size_t j = i + 1; j < set.size(); ++j) {
                const std::uint32_t gj = glyph[std::uint8_t(set[j])];
                if (told[j] || gj == no_glyph || !same_pixels(font, gi, gj)) continue;
                told[j] = true;
                group.push_back(std::uint8_t(set[j]));
            }
            if (group.size() > 1) groups.push_back(std::move(group));
        }
    }
    return groups;
}

std::string lookalike_warning(const std::vector<std::uint32_t> &group)
{
    std::string names;
    for (std::size_t i = 0; i < group.size(); ++i)
        names += (i == 0 ? "" : i + 1 == group.size() ? " and " : ", ") + character_text(group[i]);
    return names + " are drawn pixel for pixel the same: text that uses them cannot be read for sure";
}
