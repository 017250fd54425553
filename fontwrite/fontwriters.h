// fontwriters.h - the table of output formats: one row for each format (and
// each style of one) that a font record is written in. gliffen-dump's
// --format and --c-style, their help lines and its checks come from here; a
// new format is a writer of its own (a file pair in this folder) and a row.
#ifndef GLIFFEN_FONTWRITE_FONTWRITERS_H
#define GLIFFEN_FONTWRITE_FONTWRITERS_H

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fontglyphs.h"
#include "psf.h"

// What a writer is given.
struct font_to_write {
    const psf_file &font;
    const glyph_codes &codes;  // font_glyph_codes(font) for a format keyed by code point, else empty
    std::string_view name;     // the font's name: given, or made of its file's name
};

struct font_writer {
    std::string_view format = {};      // --format's value: "bdf"
    std::string_view style = {};       // --c-style's value; empty for a format of one style
    std::string_view help = {};        // what the format is, for --help
    std::string_view style_help = {};  // what the style is, for --help; empty without a style
    std::string_view extension = {};   // of its files, for the completion: ".bdf"
    std::string_view called = {};      // the format in a sentence: "a .hex font"
    // Glyphs are found by code point: the font's glyph_codes are made, and
    // what the format cannot key (sequences, repeats, ...) is told.
    bool keyed_by_code_point = false;
    bool keeps_uncoded = false;   // keyed, yet glyphs without a code point are written too
    bool named = false;           // the format holds the font's name (--name)
    std::string_view table_lost = {};  // told for a font with a Unicode table the format has no place for
    // Why this font cannot be written (before font_write_refusal's shared
    // rules), or empty; null: any font can.
    std::string (*refusal)(const font_to_write &font) = nullptr;
    // Writes the font. Returns 0 or the errno of the first failed write;
    // the stream is neither flushed nor closed.
    int (*write)(std::FILE *out, const font_to_write &font) = nullptr;
    // Not null: the format holds the PSF file itself, and takes a PSF
    // input's own bytes, as read, through this (write makes them of the
    // record for any other input).
    const psf_bytes_writer *psf_bytes = nullptr;
};

// Every row; the first row of a format is its default style.
std::span<const font_writer> font_writers();

// The row of `format` in `style` (empty: the format's default style), or null.
const font_writer *find_font_writer(std::string_view format, std::string_view style);

// Why `font` cannot be written by `writer`, or empty: the writer's own
// refusal, then the rule of every format keyed by code point: glyphs of
// which none has a code point (a font without a Unicode table) would come
// out as glyphs that no reader can place, and are refused.
std::string font_write_refusal(const font_writer &writer, const font_to_write &font);

// What the output lacks of the font, one phrase each. May throw
// std::bad_alloc.
std::vector<std::string> font_write_losses(const font_writer &writer, const font_to_write &font);

#endif
