// boxdraw.h - the glyphs a console draws to the cell's edges, drawn from
// rules instead of taken from a font: box drawings U+2500..U+257F, block
// elements U+2580..U+259F, braille U+2800..U+28FF and the Powerline
// symbols U+E0A0..U+E0A3 and U+E0B0..U+E0B3. Drawn to the exact cell, so
// that the lines and blocks of neighbouring cells join.
#ifndef GLIFFEN_IMPORT_BOXDRAW_H
#define GLIFFEN_IMPORT_BOXDRAW_H

#include <cstdint>
#include <span>
#include <vector>

#include "source.h"

// Whether `cp` is one of the glyphs drawn here.
bool is_rule_drawn(std::uint32_t cp);

// Draws `cp` into `cell`: `height` rows of psf_row_bytes(width) bytes, cleared
// by the caller. Returns false (and draws nothing) when `cp` is not one of
// the glyphs drawn here.
bool draw_rule_glyph(std::uint32_t cp, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> cell);

enum class rule_drawing { for_outlines, always, never };

// Puts the rule-drawn glyphs among `code_points` into `sources` for a cell
// of `width` x `height` with the baseline `ascent` rows down: in front of
// all with `always`; with `for_outlines` in front of the first font
// rendered from outlines, so that bitmap fonts before it keep their own.
// Without `code_points` (sorted): all of them with `always`, else those
// that some font has.
void add_rule_drawn_font(std::vector<source_font> &sources, rule_drawing when, std::uint32_t width,
                         std::uint32_t height, std::int32_t ascent, const std::vector<std::uint32_t> *code_points);

// A source font of the rule-drawn glyphs among `code_points` (sorted) in a
// cell of `width` x `height` with the baseline `ascent` rows below its top.
source_font rule_drawn_font(std::uint32_t width, std::uint32_t height, std::int32_t ascent,
                            std::span<const std::uint32_t> code_points);

#endif
