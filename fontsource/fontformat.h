// fontformat.h - what a font file is, told by its first bytes alone: the
// one place that knows each format's signature.
#ifndef GLIFFEN_FONTSOURCE_FONTFORMAT_H
#define GLIFFEN_FONTSOURCE_FONTFORMAT_H

#include <cstddef>
#include <string_view>

enum class font_format {
    psf,    // PSF1 or PSF2
    gzip,   // any of these, compressed: what it holds shows once inflated
    bdf,
    pcf,
    sfnt,   // OpenType, TrueType, their collections and bitmap-only .otb
    type1,
    hex,    // Unifont .hex
    other,  // none of these: a font description, or no font
};

// Bytes that tell every format but .hex, whose first line with anything on
// it may come later.
inline constexpr std::size_t font_signature_bytes = 16;

font_format format_of(std::string_view head);

// The formats FreeType reads.
bool read_by_freetype(font_format format);

#endif
