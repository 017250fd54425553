// chart.h - drawing a font: the chart of its glyphs and the sample of a
// text, as a PNG image or with block characters for a terminal.
//
// Images are drawn a band at a time (one row of the chart, one line of the
// text) and written out at once, so memory stays at the font plus one band
// whatever the size of the image. Every size is checked before the first
// byte is written: an image that is too large is refused, never half-drawn.
#ifndef GLIFFEN_CHART_CHART_H
#define GLIFFEN_CHART_CHART_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pngwrite.h"
#include "psf.h"

// The largest image drawn: no wider than this, no taller than most PNG
// readers accept, and no more pixels than a 16384 x 16384 square.
inline constexpr std::uint64_t max_image_width = 16384;
inline constexpr std::uint64_t max_image_height = 1000000;
inline constexpr std::uint64_t max_image_pixels = 16384ull * 16384ull;
inline constexpr int max_scale = 64;

// Colours of the chart: indices into chart_palette.
enum chart_color : std::uint8_t {
    color_white,        // margins and the paper of a glyph
    color_ink,          // a glyph's pixels
    color_grid,         // the one-pixel grid
    color_cell,         // a cell around its glyph
    color_label,        // code points and the title
    color_row_label,    // the glyph index above each row
    color_none_cell,    // a glyph with no code point: the cell ...
    color_none_paper,   // ... and its paper
    color_shared_cell,  // a glyph with a code point that another glyph has too
    color_shared_paper,
    color_count
};
std::span<const png_rgb> chart_palette();

// What is marked on a glyph's cell.
enum glyph_mark : std::uint8_t { mark_none = 0, mark_no_code_point = 1, mark_shared = 2 };

inline constexpr std::uint32_t no_code_point = UINT32_MAX;

struct chart_options {
    int columns = 16;                      // 16 or 32
    int scale = 0;                         // 0: chosen from the font's size
    std::uint32_t first = 0;               // the glyphs charted
    std::uint32_t last = UINT32_MAX;       // (clipped to the font)
    bool range_given = false;              // --glyphs was given
    std::string name;                      // the file name in the title
};

// Everything a chart needs, worked out before drawing.
struct chart_plan {
    int columns = 16;
    int scale = 1;
    std::uint32_t first = 0;  // first glyph charted
    std::uint32_t count = 0;  // glyphs charted
    bool unicode = false;     // the font has a Unicode table
    std::vector<std::uint32_t> code;  // per glyph charted: first code point, or no_code_point
    std::vector<std::uint8_t> mark;   // per glyph charted: glyph_mark
    std::uint32_t no_code_point_count = 0;
    std::uint32_t shared_count = 0;
    std::vector<std::string> title;   // lines above the grid
    int label_chars = 0;      // widest code point label ("U+00C5": 6)
    int index_digits = 4;     // hex digits of the row labels
    int cell_width = 0;       // inside the grid lines
    int cell_height = 0;
    int glyph_left = 0;       // the glyph's place in its cell
    int glyph_top = 0;
    int label_top = 0;        // the code point label's row in its cell
    int strip_height = 0;     // the row label above each row
    int row_height = 0;       // label strip, grid line, cells, grid line
    int grid_left = 0;
    int grid_top = 0;
    std::uint32_t rows = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Works out the chart. Returns an empty text, or the message for a chart
// that cannot be made (too large: it names the option that makes it fit).
std::string plan_chart(const psf_file &font, const chart_options &options, chart_plan &plan);

// The message for glyphs larger than any picture, or an empty text: for a
// font, or for glyphs of a size, checked before a font is read.
std::string glyph_size_message(const psf_file &font);
std::string glyph_size_message(std::uint64_t width, std::uint64_t height);

// The first code point on glyph `index`'s list (of a sequence too), or
// no_code_point.
std::uint32_t first_code_point(const psf_file &font, std::uint32_t index);

// Draws the planned chart as PNG. Returns an empty text or the message.
std::string write_chart_png(const psf_file &font, const chart_plan &plan, std::FILE *out);

// Prints the planned chart with block characters: two pixel rows to a line.
std::string write_chart_terminal(const psf_file &font, const chart_plan &plan, std::FILE *out);

// ---------------------------------------------------------------------------
// Text samples

// Stands in a line of a sample for a character that has no glyph and no
// U+FFFD to fall back on: drawn as a hollow box.
inline constexpr std::uint32_t hollow_box = UINT32_MAX;

struct text_sample {
    std::vector<std::vector<std::uint32_t>> lines;  // glyph indices, or hollow_box
    std::vector<std::uint32_t> missing;  // characters without a glyph, each once, in order
    bool replacement = false;            // they were drawn with the glyph of U+FFFD
    bool cut_short = false;              // shaping stopped where no picture could hold more
};

// Turns UTF-8 text into glyphs as the console would show it with this font:
// each character through the font's Unicode table, a sequence of the table
// used where the text holds it, a tab up to the next multiple of eight. A
// font without a table shows code point N with glyph N. Returns an empty
// text or the message for text that is not UTF-8. Shaping stops, with the
// sample marked cut short, once it is larger than any picture: memory and
// time stay those of a picture, whatever the length of the text.
std::string shape_text(const psf_file &font, std::string_view text, text_sample &sample);

// The scale a text sample is drawn at when none is given, and the check
// that it fits: an empty text or the message naming the option to use.
int default_text_scale(const psf_file &font);
std::string check_text_size(const psf_file &font, const text_sample &sample, int scale);

// Draws a sample as a 1-bit PNG, or with block characters.
std::string write_text_png(const psf_file &font, const text_sample &sample, int scale,
                           std::FILE *out);
std::string write_text_terminal(const psf_file &font, const text_sample &sample, std::FILE *out);

#endif
