// fontglyphs.h - what the writers of other font formats need from a font
// record: its glyphs by code point and each glyph's rows as the cell has
// them, whatever glyph size the header declared; and the pieces they share
// to write text (text_sink) and to write the PSF file itself as it comes.
#ifndef GLIFFEN_FONTWRITE_FONTGLYPHS_H
#define GLIFFEN_FONTWRITE_FONTGLYPHS_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psf.h"

struct coded_glyph {
    std::uint32_t code_point;
    std::uint32_t glyph;
};

// A font's table as formats with one glyph per code point see it.
struct glyph_codes {
    // Every single code point of the table up to PSF_UNICODE_LAST but the
    // surrogates, in code point order, with the first glyph (in font order)
    // that lists it.
    std::vector<coded_glyph> coded;
    // Per glyph: true when some entry of `coded` names it.
    std::vector<bool> has_code;
    std::uint64_t sequences = 0;       // sequences in the table: no such format holds them
    std::uint64_t beyond_unicode = 0;  // code points past PSF_UNICODE_LAST
    std::uint64_t surrogates = 0;      // code points U+D800 to U+DFFF
    std::uint64_t repeated = 0;        // code points an earlier glyph already listed
};

// May throw std::bad_alloc; memory grows with the table, not the bitmaps.
glyph_codes font_glyph_codes(const psf_file &font);

// What a format keyed by code point leaves out of `font`, one phrase each
// ("3 sequences have no place in BDF"); `writes_uncoded`: the format keeps
// glyphs without a code point too. May throw std::bad_alloc.
std::vector<std::string> codes_not_written(const psf_file &font, const glyph_codes &codes, std::string_view format,
                                           bool writes_uncoded);

// Why the glyphs of `font` cannot be written row by row: a cell without
// pixels, or glyphs of fewer bytes than the cell needs (a header that claims
// a cell larger than the bitmaps it holds). Empty when they can.
std::string glyph_rows_refusal(const psf_file &font);

// Row `row` of glyph `glyph` into `out` (psf_row_bytes of its width): zeros
// where a glyph of fewer bytes than its cell needs (a header's odd glyph
// size) has no such row.
void glyph_row(const psf_file &font, std::uint32_t glyph, std::uint32_t row, std::uint8_t *out);

// A name from a file name for the font inside: the last path part without
// the extensions of font files (".psf.gz", ".bdf", ...). Standard input, or
// a name with nothing left, gives `fallback`.
std::string_view font_name_from_file(std::string_view path, std::string_view fallback);

// The first write error of a text written to a stream: formats are written
// piece by piece and checked once, at the end.
struct text_sink {
    std::FILE *stream;
    int error = 0;
    void put(std::string_view text);
    // The bytes in hex, two upper-case digits each, through a small buffer:
    // a row of any width costs no memory of its own.
    void put_hex(const std::uint8_t *bytes, std::size_t count);
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// The text of a format that holds the PSF file itself, written as the
// file's bytes come: begin, then put for every piece in order, then end.
// The file is never held whole, so a font of any size costs no copy.
struct psf_bytes_out {
    text_sink out;
    std::string_view name;   // the font's name
    std::uint64_t size = 0;  // the file's bytes put so far: each put adds its own
};

struct psf_bytes_writer {
    void (*begin)(psf_bytes_out &out);
    void (*put)(psf_bytes_out &out, std::span<const std::uint8_t> bytes);
    void (*end)(psf_bytes_out &out);
};

// Writes the PSF file the record makes (as psf_write writes it) through
// `writer`, a piece at a time. Returns 0 or the errno of the first failed
// write; a font psf_write refuses (psf_write_refusal) writes nothing and
// gives EINVAL.
int write_psf_bytes(std::FILE *out, const psf_file &font, std::string_view name, const psf_bytes_writer &writer);

#endif
