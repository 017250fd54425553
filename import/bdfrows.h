// bdfrows.h - a check of BDF text before FreeType reads it: every glyph's
// BITMAP must hold as many rows as its BBX is high. FreeType pads a glyph
// whose rows are missing to the box it claims, so a small file of glyphs
// that claim large boxes and hold no rows would take gigabytes.
#ifndef GLIFFEN_IMPORT_BDFROWS_H
#define GLIFFEN_IMPORT_BDFROWS_H

#include <string>
#include <string_view>

// Empty when every glyph's rows match its box, else "glyph 'NAME': ..."
// for the first that does not.
std::string check_bdf_rows(std::string_view text);

#endif
