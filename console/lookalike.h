// lookalike.h - characters a reader tells apart by their shapes alone
// (0 O o, 1 l I |, 5 S, 2 Z, 8 B): a console font that draws two of them
// pixel for pixel the same leaves text ambiguous. gliffen-import warns of
// the fonts it makes; a checker of fonts asks the same of any font.
#ifndef GLIFFEN_CONSOLE_LOOKALIKE_H
#define GLIFFEN_CONSOLE_LOOKALIKE_H

#include <cstdint>
#include <string>
#include <vector>

#include "psf.h"

// The groups of look-alikes the font draws the same: each the code points,
// in the order above, of two or more characters whose glyphs have the same
// pixels (or are one glyph). Characters the font lacks or leaves blank are
// in no group.
std::vector<std::vector<std::uint32_t>> identical_lookalikes(const psf_file &font);

// What a group of identical_lookalikes() means to a reader, in one sentence
// ("0 (U+0030) and O (U+004F) are drawn pixel for pixel the same: ...").
std::string lookalike_warning(const std::vector<std::uint32_t> &group);

#endif
