// bdfwrite.h - a font record written as a BDF 2.1 font, the form boot
// loaders' font tools, X11's font compilers and font editors read.
//
// The cell becomes the font's bounding box and every glyph's: a character
// cell font (SPACING "C") at 72 dots per inch, so that its pixel size and
// point size are both the cell height. The baseline is the row under the
// lowest pixel of 'X' or 'H' where the font has them, else a quarter of the
// height up from the bottom. Each code point of the table gets a glyph of
// its own, named "uniXXXX" (or "uXXXXX" past the Basic Multilingual Plane);
// glyphs without a code point follow with "ENCODING -1", named "glyphN" by
// their index. The XLFD name and FAMILY_NAME come from the font's name.
#ifndef GLIFFEN_FONTWRITE_BDFWRITE_H
#define GLIFFEN_FONTWRITE_BDFWRITE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "fontglyphs.h"
#include "fontwriters.h"
#include "psf.h"

// Why the font cannot be written as BDF (glyph_rows_refusal), or empty.
std::string bdf_refusal(const font_to_write &font);

// Rows of the cell above the baseline.
std::uint32_t bdf_ascent(const psf_file &font, const glyph_codes &codes);

// Writes the font. Returns 0 or the errno of the first failed write. The
// stream is neither flushed nor closed.
int write_bdf(std::FILE *out, const font_to_write &font);

#endif
