// bdfrows.h - a check of BDF text before FreeType reads it.
//
// Every glyph's BITMAP must hold as many rows as its BBX is high: FreeType
// pads a glyph whose rows are missing to the box it claims, so a small file
// of glyphs that claim large boxes and hold no rows would take gigabytes.
//
// No byte may be NUL: BDF is text, and FreeType reads a line only up to a
// NUL, so "ENCODING 6<NUL>6" would give the glyph meant for 66 the code 6
// without a word. Which number was meant cannot be known: the file is
// refused, naming the line.
#ifndef GLIFFEN_FONTSOURCE_BDFROWS_H
#define GLIFFEN_FONTSOURCE_BDFROWS_H

#include <string>
#include <string_view>

// Empty when the text holds no NUL and every glyph's rows match its box,
// else "line N holds a NUL byte..." or "glyph 'NAME': ..." for the first
// fault.
std::string check_bdf_text(std::string_view text);

#endif
