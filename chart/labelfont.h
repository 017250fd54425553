// labelfont.h - the small pixel font the chart writes its labels with, built
// into the program so that a chart never depends on the fonts installed on
// the machine: printable ASCII, 5 x 7 pixels in a 6 x 9 cell.
#ifndef GLIFFEN_CHART_LABELFONT_H
#define GLIFFEN_CHART_LABELFONT_H

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int label_glyph_width = 5;
inline constexpr int label_glyph_height = 7;
inline constexpr int label_advance = 6;      // one blank column between letters
inline constexpr int label_line_height = 9;  // two blank rows between lines

// Row r of a character's glyph: bit 4 is the leftmost pixel. Characters
// outside printable ASCII are drawn as '?'.
using label_glyph = std::array<std::uint8_t, label_glyph_height>;
const label_glyph &label_glyph_of(char c);

// Width in pixels of a text drawn with the label font.
constexpr int label_text_width(std::string_view text)
{
    return text.empty() ? 0 : static_cast<int>(text.size()) * label_advance - 1;
}

#endif
