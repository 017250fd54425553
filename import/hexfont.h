// hexfont.h - the .hex format of Unifont: one glyph a line, "XXXX:" (the
// code point in hex) and then the rows in hex, 32 digits for an 8x16 glyph
// or 64 for a 16x16 one.
#ifndef GLIFFEN_IMPORT_HEXFONT_H
#define GLIFFEN_IMPORT_HEXFONT_H

#include <string>
#include <string_view>

#include "source.h"

// True when the text starts like a .hex font (its first line with
// anything on it is "hexdigits:hexdigits").
bool looks_like_hex(std::string_view text);

// Reads the whole text into `font` (16 rows, 8 or 16 wide, narrow glyphs at
// the left; the cell is 16x16 when any glyph is 16 wide, else 8x16).
// Returns an empty string on success, else "line N: what is wrong".
std::string read_hex_font(std::string_view text, source_font &font);

#endif
