// describe.h - a font record written as a font description (the text that
// gliffen turns into a font), and what such a description cannot hold.
//
// The description: the caller's comment lines, the header (%PSF2, Version,
// Flags, Width, Height, Length), then for every glyph a "%" line, a comment
// naming the glyph and its code points
//     // glyph 65 (0x41): U+0041 'A', U+0041+U+030A 'Å'
// its Unicode line (the printer's notation, or a shorter form where that
// would pass the reader's line limit, the rest in a comment), and its rows
// under "Bitmap: // W x H", one per line, '#' set and '-' clear. A last "%"
// line closes the last glyph. A font whose glyphs have no pixels and no code
// points gets no glyph sections.
//
// The writer goes glyph by glyph and row by row through the FILE's own
// buffer and a small one of its own: no glyph, list or file is ever built
// whole in memory, so its memory does not grow with the font.
#ifndef GLIFFEN_DESCRIBE_H
#define GLIFFEN_DESCRIBE_H

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "psf.h"

// What gliffen, given the description of `font`, would not give back as the
// record holds it: one phrase each, for a warning and for comments ("its
// header size 40 becomes 32", "1 glyph has set bits right of the last
// column, which are dropped", ...). Empty when the description is exact.
// Judged from the record alone: how the file encoded the record is the
// caller's to compare. May throw std::bad_alloc.
std::vector<std::string> description_losses(const psf_file &font);

// Writes the description of `font` to `out`, after `comments`, each written
// as one line "// <text>" (control characters shown as '?'). Returns 0, or
// the errno of the first write that failed (EIO when it set none); nothing
// more is written after a failure. The stream is neither flushed nor closed:
// the caller's close finds the failures its buffer still holds. Allocates
// nothing.
int describe_font(std::FILE *out, const psf_file &font, std::span<const std::string> comments) noexcept;

#endif
