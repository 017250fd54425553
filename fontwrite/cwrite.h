// cwrite.h - a font record written as C source, for programs and kernels
// that carry their font inside.
//
// The plain form is the PSF file itself as an array, for code that reads
// PSF (boot loaders, small operating systems): a PSF file's own bytes, or
// the PSF file the record makes of another font:
//
//     const unsigned char NAME_psf[] = { 0x72, 0xb5, ... };
//     const unsigned int NAME_psf_len = 4969;
//
// The Linux form is a built-in console font as the kernel's lib/fonts keeps
// them: the glyph rows in a struct font_data, after the extra header words
// the kernel reads before the data (checksum, glyph count, data size and
// reference count), and a struct font_desc naming it:
//
//     #include <linux/font.h>
//     static const struct font_data fontdata_NAME = { { 0, 256, 4096, 0 }, { ... } };
//     const struct font_desc font_NAME = { .idx = NAME_IDX, .name = "NAME", ... };
//
// NAME is the font's name made into a C identifier (lower case, '_' for
// anything else); the kernel's font name is the name itself, as a string
// literal that any bytes compile to (escaped, trigraphs broken), cut to the
// kernel's 31 bytes.
#ifndef GLIFFEN_FONTWRITE_CWRITE_H
#define GLIFFEN_FONTWRITE_CWRITE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "fontglyphs.h"
#include "fontwriters.h"

// The identifier made of a font's name: "Lat15-Terminus16" -> "lat15_terminus16".
std::string c_identifier(std::string_view name);

// The plain form, written as the PSF file's bytes come: the file a format
// table row takes as read when the input is one.
extern const psf_bytes_writer c_array_bytes;

// Writes the plain form of the PSF file the record makes.
int write_c_array(std::FILE *out, const font_to_write &font);

// Why the font cannot be written as the PSF file it makes (psf_write's
// refusal), or empty.
std::string c_array_refusal(const font_to_write &font);

// Why the font cannot be a Linux built-in font (no glyphs, glyph_rows_refusal,
// data past the kernel's int sizes), or empty.
std::string linux_font_refusal(const font_to_write &font);

// Writes the Linux form. Returns 0 or the errno of the first failed write.
int write_linux_font(std::FILE *out, const font_to_write &font);

#endif
