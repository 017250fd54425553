// importload.h - the fonts gliffen-import reads (BDF, PCF, OpenType and
// TrueType bitmap strikes and outlines, Type 1, Unifont .hex), gzip-
// compressed or not: read whole within the limits, inflated and read into
// a source font. gliffen-import makes its console font of these; the other
// programs take the console font it makes without options (fontload.h).
#ifndef GLIFFEN_FONTSOURCE_IMPORTLOAD_H
#define GLIFFEN_FONTSOURCE_IMPORTLOAD_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "source.h"

struct outline_request;

// No bitmap font is larger than this, read or inflated: the bound keeps a
// gzip bomb from taking the machine's memory.
inline constexpr std::size_t max_font_bytes = std::size_t{1} << 30;
// The largest cell, each way, taken from a source font or asked of the
// import: a bound against hostile input (a BDF header or an option can claim
// any size, and the choice and the record are sized by it), not a console
// fact; what the consoles load is in consolefacts.h.
inline constexpr std::uint32_t max_source_cell = 512;

// What is said of a font whose own cell is past max_source_cell.
std::string source_cell_too_large_text(const source_font &font);

// What is said of input that is none of these fonts.
const std::string &not_a_font_text();

// Reads the rest of a descriptor whole into `bytes`, after the bytes the
// caller read from it already (`head`). Input that cannot begin such a font
// (/dev/zero, a text) is refused after its first block, and input past
// max_font_bytes when it gets there. Returns an empty text, or the message
// ("Out of memory" when the memory at hand is too small for it).
std::string read_font_bytes(int fd, std::span<const std::uint8_t> head, std::string &bytes);

// Reads the font a file holds, gzip-compressed or not, into `font`.
// `size`: the strike of an OpenType font or an outline font's pixel size (0:
// its own). `outline`: how an outline font is fitted (without it one is
// refused). `warning` gets what is worth telling about a font that was read.
// Returns an empty text, or the message ("Out of memory" when the memory at
// hand is too small for the font).
std::string read_source_font(std::string bytes, std::uint32_t size, const outline_request *outline,
                             source_font &font, std::string &warning);

// True when the first bytes of a file (font_signature_bytes, where it has
// them) are those of a bitmap font read here.
bool looks_imported(std::string_view head);

#endif
