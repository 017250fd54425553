// hexfont.h - the .hex format of Unifont: one glyph a line, "XXXX:" (the
// code point in hex) and then the rows in hex, 32 digits for an 8x16 glyph
// or 64 for a 16x16 one.
#ifndef GLIFFEN_FONTSOURCE_HEXFONT_H
#define GLIFFEN_FONTSOURCE_HEXFONT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source.h"

// Reads the text into `font` (16 rows, 8 or 16 wide, narrow glyphs at the
// left; the cell is 16x16 when any glyph of the text is 16 wide, else 8x16).
// `wanted`: when given, the code points to keep, sorted, each once; the
// other lines are checked as closely as the kept ones but their bitmaps go
// nowhere. Returns an empty string on success, else "line N: what is wrong".
std::string read_hex_font(std::string_view text, source_font &font,
                          const std::vector<std::uint32_t> *wanted = nullptr);

#endif
