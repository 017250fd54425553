// console.h - a font held against the Linux consoles that load it: what
// they refuse, what they show wrong, and what is worth a look.
#ifndef GLIFFEN_CHECK_CONSOLE_H
#define GLIFFEN_CHECK_CONSOLE_H

#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "psf.h"

// Where findings about a font point: the header lines and each glyph's
// first line in a description. A PSF file has no lines: all zeros.
struct console_places {
    std::int64_t width_line = 0;
    std::size_t width_column = 0;
    std::int64_t height_line = 0;
    std::size_t height_column = 0;
    std::int64_t length_line = 0;
    std::size_t length_column = 0;
    std::span<const std::int64_t> glyph_lines;  // glyph i's first line, for the glyphs known
};

// The glyph count that the console loads for a font of `length` glyphs
// (written as PSF1 or not): 256, 512, or the count of a font too large.
std::uint64_t console_glyph_count(std::uint64_t length, bool psf1);

// Adds the findings about `font` (loaded as `glyphs` glyphs) on the
// consoles of `target` to `findings`.
void check_console(const psf_file &font, std::uint64_t glyphs, check_target target, const console_places &places,
                   std::vector<check_finding> &findings);

#endif
