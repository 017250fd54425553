// choose.h - from source fonts to the glyphs of a console font: which
// symbols get a slot, which glyph serves each, and the bitmap each slot
// gets in the console cell.
#ifndef GLIFFEN_IMPORT_CHOOSE_H
#define GLIFFEN_IMPORT_CHOOSE_H

#include <cstdint>
#include <string>
#include <vector>

#include "psf.h"
#include "source.h"

// The most glyphs a console font holds: one with a Unicode table.
constexpr std::uint32_t max_glyph_count = PSF_TABLE_GLYPHS_MAX;

// What is said of a choice of more than max_glyph_count glyphs.
std::string too_many_glyphs_text();

// One symbol of the character sets; quiet: its set was named with a ':' in
// front, so nobody is told when it is missing or does not fit.
struct wanted_symbol {
    std::uint32_t code_point;
    bool quiet;
};

struct choice_options {
    std::uint32_t width = 0;    // the cell; 0: the first font's own
    std::uint32_t height = 0;
    std::uint32_t glyphs = 0;   // slots; 0: as many as the symbols take, or see count_for
    // Without a glyph count, the count for the `needed` symbols the fonts
    // can draw (a count the console loads); null: that many.
    std::uint32_t (*count_for)(std::uint32_t needed) = nullptr;
    bool use_sets = false;      // false: every glyph the fonts have, in code point order
    std::vector<wanted_symbol> symbols;
    std::vector<std::vector<std::uint32_t>> classes;  // equivalence lines as read
};

// Which source glyph a position shows: glyph `glyph` of source `source`,
// or none (a blank position).
struct source_ref {
    std::uint32_t source = UINT32_MAX;
    std::uint32_t glyph = UINT32_MAX;
};

// The console font: `length` glyphs of the cell, each with the source glyph
// it shows and the code points it stands for (none for a blank position).
// The bitmaps are drawn where the caller keeps them (draw_glyphs), so a
// large font is held once.
struct console_font {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t length = 0;
    std::vector<source_ref> glyphs;                         // one per position
    std::vector<std::vector<std::uint32_t>> code_points;    // one list per position
};

inline std::uint64_t glyph_bytes(std::uint32_t width, std::uint32_t height)
{
    return psf_row_bytes(width) * height;
}

// What the choice had to leave out or change, each a list of code points,
// in the order met.
struct choice_report {
    std::vector<std::uint32_t> too_wide;   // glyph bitmaps wider than the cell
    std::vector<std::uint32_t> clipped;    // glyphs with pixels outside the cell
    std::vector<std::uint32_t> missing;    // symbols no font has, even through a class, and their classes
    std::vector<std::uint32_t> no_room;    // symbols past the last slot
    std::uint32_t padding = 0;             // blank glyphs count_for added
};

// Makes the console font. Sources come first to last: the first that has a
// symbol wins. The layout is the one console-setup's tools give the same
// sources, sets and classes: a symbol of code page 437 (or one in its class)
// at its position there, the others in the positions left, in set order;
// each table entry lists the symbol's class in the classes' own order, as
// their table does. A font of more
// than max_glyph_count glyphs comes back with its length alone.
void choose_glyphs(const std::vector<source_font> &sources, const choice_options &options,
                   console_font &result, choice_report &report);

// Draws every glyph of the font into `bits` (length x glyph_bytes bytes,
// zeroed), each on the baseline of the first source; glyphs with pixels
// outside the cell go to report.clipped.
void draw_glyphs(const std::vector<source_font> &sources, const console_font &font, std::uint8_t *bits,
                 choice_report &report);

// The font as a library record with its Unicode table, drawn in place.
// PSF_OK, or the library's failure (PSF_ERR_NOMEM).
psf_result make_font_record(const std::vector<source_font> &sources, const console_font &font, psf_file &record,
                            choice_report &report);

// The warnings of rendering outlines (outline.h) for the glyphs that made
// it into `result`: ink cut off at the cell's edges, with how many pixels
// each lost, and glyphs left out. One line each; none when all is well.
std::vector<std::string> outline_warnings(const std::vector<source_font> &sources, const console_font &result);

#endif
