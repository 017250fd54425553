// cwrite.h - a font record written as C source, for programs and kernels
// that carry their font inside.
//
// The plain form is the PSF file itself as an array, for code that reads
// PSF (boot loaders, small operating systems):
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
// anything else); the kernel's font name keeps at most 31 characters.
#ifndef GLIFFEN_FONTWRITE_CWRITE_H
#define GLIFFEN_FONTWRITE_CWRITE_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psf.h"

// The identifier made of a font's name: "Lat15-Terminus16" -> "lat15_terminus16".
std::string c_identifier(std::string_view name);

// The bytes of the PSF file the record makes (as psf_file_write writes it),
// for the plain form. PSF_OK, or the library's code. May throw std::bad_alloc.
psf_result psf_file_bytes(const psf_file &font, std::vector<std::uint8_t> &bytes);

// Writes the plain form of the PSF file `bytes`. Returns 0 or the errno of
// the first failed write. The stream is neither flushed nor closed.
int write_c_array(std::FILE *out, std::span<const std::uint8_t> bytes, std::string_view name);

// Why the font cannot be a Linux built-in font (no glyphs, glyph_rows_refusal,
// data past the kernel's int sizes), or empty.
std::string linux_font_refusal(const psf_file &font);

// Writes the Linux form. Returns as write_c_array.
int write_linux_font(std::FILE *out, const psf_file &font, std::string_view name);

#endif
