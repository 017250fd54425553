// importload.h - the fonts gliffen-import reads (BDF, PCF, OpenType and
// TrueType bitmap strikes and outlines, Type 1, Unifont .hex), gzip-
// compressed or not: read whole within the limits, inflated and read into
// a source font. gliffen-import makes its console font of these; the other
// programs take the console font it makes without options (load_imported).
#ifndef GLIFFEN_FONTSOURCE_IMPORTLOAD_H
#define GLIFFEN_FONTSOURCE_IMPORTLOAD_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "psf.h"
#include "source.h"

struct outline_request;

// No bitmap font is larger than this, read or inflated: the bound keeps a
// gzip bomb from taking the machine's memory.
inline constexpr std::size_t max_font_bytes = std::size_t{1} << 30;
// Cells beyond this are no console font.
inline constexpr std::uint32_t max_cell = 512;

// What is said of input that is none of these fonts.
const std::string &not_a_font_text();

// Reads the rest of a descriptor whole into `bytes`, after the bytes the
// caller read from it already (`head`). Input that cannot begin such a font
// (/dev/zero, a text) is refused after its first block, and input past
// max_font_bytes when it gets there. Returns an empty text, or the message.
std::string read_font_bytes(int fd, std::span<const std::uint8_t> head, std::string &bytes);

// Reads the font a file holds, gzip-compressed or not, into `font`.
// `size`: the strike of an OpenType font or an outline font's pixel size (0:
// its own). `outline`: how an outline font is fitted (without it one is
// refused). `warning` gets what is worth telling about a font that was read.
// Returns an empty text, or the message.
std::string read_source_font(std::string bytes, std::uint32_t size, const outline_request *outline,
                             source_font &font, std::string &warning);

// True when the first bytes of a file (font_signature_bytes, where it has
// them) are those of a bitmap font read here.
bool looks_imported(std::string_view head);

// Reads such a font, gzip-compressed or not, into the empty record `font`
// as the console font gliffen-import makes of it without options: every
// glyph that has a code point, in code point order, in the font's own cell.
// `size` picks the strike of an OpenType font (0: its only one). Returns an
// empty text, or the message.
std::string load_imported(psf_file &font, std::string bytes, std::uint32_t size);

#endif
