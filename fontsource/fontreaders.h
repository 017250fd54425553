// fontreaders.h - the font formats the programs read, one row each: what a
// font file is, told by its first bytes alone, and what reads it. The one
// place that knows each format's signature; the loaders (importload.h, and
// fontload/ above) dispatch and refuse by the row, not by the format.
#ifndef GLIFFEN_FONTSOURCE_FONTREADERS_H
#define GLIFFEN_FONTSOURCE_FONTREADERS_H

#include <cstddef>
#include <span>
#include <string>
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

// What reads a format's bytes.
enum class font_reader_kind {
    fontfile,     // the bounded PSF reader (fontfile.h)
    inflate,      // gzip: inflated, then told again
    freetype,     // FreeType, into a source font (ftfont.h)
    hex,          // the .hex reader, into a source font (hexfont.h)
    description,  // the converter's reader of font descriptions
};

struct font_reader_row {
    font_format format;
    std::string_view name;  // as the help texts and messages name it
    bool (*signature)(std::string_view head);  // on the first bytes
    font_reader_kind reader;
    bool imported;          // read by gliffen-import
    // Read by chart and dump as the console font gliffen-import makes of it
    // without options; an imported format that is not refuses with `refusal`.
    bool loaded_as_is;
    const char *refusal;
    // The extensions its files usually have, blank-separated ("otb ttf"),
    // for the completion: the programs tell a format by its bytes, never by
    // its name. None for gzip, whose files are named for what they hold.
    std::string_view extensions;
};

// Bytes that tell every format but .hex, whose first line with anything on
// it may come later.
inline constexpr std::size_t font_signature_bytes = 16;

// The rows, in the order their signatures are tried; `other` last, taking
// whatever no row before it took.
std::span<const font_reader_row> font_readers();

// The row of a format.
const font_reader_row &reader_of(font_format format);

font_format format_of(std::string_view head);

// The fonts that gliffen-import reads.
constexpr bool read_by_import(const font_reader_row &row)
{
    return row.imported;
}

// The fonts that gliffen-import reads and that the other programs take as
// the console font it makes of them without options.
constexpr bool imported_as_is(const font_reader_row &row)
{
    return row.imported && row.loaded_as_is;
}

// The names of the rows that `wanted` takes, in the table's order, for help
// texts and messages: "BDF, PCF or .hex".
std::string font_format_names(bool (*wanted)(const font_reader_row &row));

// The formats FreeType reads.
bool read_by_freetype(font_format format);

// True when the text starts like a .hex font (its first line with
// anything on it is "hexdigits:hexdigits").
bool looks_like_hex(std::string_view text);

// What the programs that read bitmap fonts only say of an outline font: why
// not, and the step that makes a console font of it.
inline constexpr const char *outline_font_text =
    "it is an outline font, not a bitmap font: make a console font of it first with "
    "gliffen-import --height N (N rows, such as 16)";

#endif
