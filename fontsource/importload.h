// importload.h - the fonts gliffen-import reads (BDF, PCF, OpenType bitmap
// strikes, Unifont .hex), made into the console font gliffen-import makes
// of them without options: every glyph that has a code point, in code point
// order, in the font's own cell.
#ifndef GLIFFEN_FONTSOURCE_IMPORTLOAD_H
#define GLIFFEN_FONTSOURCE_IMPORTLOAD_H

#include <cstdint>
#include <string>
#include <string_view>

#include "psf.h"

// True when the first bytes of a file (at least 16, where it has them) are
// those of a font gliffen-import reads.
bool looks_imported(std::string_view head);

// Reads such a font, already inflated when it was gzip-compressed, into the
// empty record `font`; `size` picks the strike of an OpenType font (0: its
// only one). Returns an empty text, or the message.
std::string load_imported(psf_file &font, std::string_view bytes, std::uint32_t size);

#endif
