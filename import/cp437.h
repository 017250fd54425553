// cp437.h - the character set of the PC's text mode (code page 437), which
// the VGA hardware and the Linux console still take as the order of a
// console font's first 256 glyphs, and the box drawings that the VGA text
// mode extends into its ninth pixel column.
#ifndef GLIFFEN_IMPORT_CP437_H
#define GLIFFEN_IMPORT_CP437_H

#include <cstdint>

// The position of a code point in code page 437, or -1. Position 0 (shown
// as U+FFFD) is nobody's own: a font keeps it for what has no place.
int cp437_position(std::uint32_t cp);

// The code point at a position of code page 437 (0..255).
std::uint32_t cp437_code_point(unsigned position);

#endif
