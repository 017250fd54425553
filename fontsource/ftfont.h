// ftfont.h - BDF, PCF and the bitmap strikes of OpenType/TrueType files,
// read through FreeType.
#ifndef GLIFFEN_FONTSOURCE_FTFONT_H
#define GLIFFEN_FONTSOURCE_FTFONT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "source.h"

struct outline_request;

// Reads the font in `bytes` (already inflated when it was gzip-compressed).
// `size`: the pixel size of the strike wanted, 0 for the only one.
// `outline`: how a scalable font without strikes is fitted to the cell
// (outline.h); without it such a font is refused.
// Returns an empty string on success, else what is wrong, in words.
std::string read_freetype_font(std::string_view bytes, std::uint32_t size, source_font &font,
                               const outline_request *outline = nullptr);

#endif
