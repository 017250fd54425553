// outline.h - scalable fonts (TrueType, OpenType, CFF, Type 1) fitted to a
// console cell: the pixel size that makes the font's ascent and descent
// fill the cell's height, a baseline low enough for the descenders, and
// each glyph rendered monochrome by FreeType and clipped to the cell.
#ifndef GLIFFEN_FONTSOURCE_OUTLINE_H
#define GLIFFEN_FONTSOURCE_OUTLINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "consolefacts.h"
#include "source.h"

struct FT_FaceRec_;

enum class hinting { full, light, none };

// The largest cell a console shows.
constexpr std::uint32_t max_outline_cell_width = console_fb_max_width;
constexpr std::uint32_t max_outline_cell_height = console_fb_max_height;

struct outline_request {
    std::uint32_t width = 0;    // the cell; 0: the font's advance
    std::uint32_t height = 0;   // 0: from `pixel_size`
    std::uint32_t pixel_size = 0;  // 0: the size whose ascent + descent fill `height`
    bool baseline_given = false;   // the baseline of an earlier font in the cell
    std::int32_t ascent = 0;       // rows above that baseline
    hinting mode = hinting::full;
    std::uint8_t threshold = 128;  // grey level from which a pixel is set, without hinting
    bool bold = false;             // one stem step heavier, in the same cell
    // Code points to render, sorted; nullptr: every one the font maps.
    const std::vector<std::uint32_t> *wanted = nullptr;
};

// Renders the glyphs of a scalable face into `font`, each a whole cell
// with its ink clipped to the cell. Returns an empty string on success,
// else what is wrong, in words.
std::string read_outline_face(FT_FaceRec_ *face, const outline_request &request, source_font &font);

// A cell's size as the messages give it: "8x16".
inline std::string cell_size_text(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

#endif
