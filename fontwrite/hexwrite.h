// hexwrite.h - a font record written as a Unifont .hex font: a line
// "XXXX:ROWS" per code point, in code point order, the rows of an 8x16
// glyph in 32 hex digits and those of a 16x16 glyph in 64. A glyph with
// several code points is written once for each; glyphs without one, and
// sequences, have no place in the format.
#ifndef GLIFFEN_FONTWRITE_HEXWRITE_H
#define GLIFFEN_FONTWRITE_HEXWRITE_H

#include <cstdio>
#include <string>

#include "fontglyphs.h"
#include "fontwriters.h"
#include "psf.h"

// Why the font cannot be written as .hex (a cell other than 8x16 or
// 16x16, named, or glyph_rows_refusal), or empty.
std::string hex_refusal(const font_to_write &font);

// Writes the font. Returns 0 or the errno of the first failed write. The
// stream is neither flushed nor closed.
int write_hex(std::FILE *out, const font_to_write &font);

#endif
