// cnvobserve.h - a way to watch cnv_read. gliffen itself reads without an
// observer; gliffen-check runs the very same reader with one, so that what
// it reports is what the reader does, never a guess at it. Usual glyph
// sections are read straight from the read block, watched or not; watched,
// the observer hears of such a section, once it has been read, exactly what
// the line loop would tell of the same lines, in the same order (the tests
// hold the two together).
#ifndef GLIFFEN_CNVOBSERVE_H
#define GLIFFEN_CNVOBSERVE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "gliffen.h"
#include "psf.h"

// The reader's states: before "%PSF2", in the header, in a glyph section
// while no bitmap is being drawn, while a bitmap is being drawn.
enum class cnv_state : std::uint8_t { start, header, glyph, bitmap };

// Where the next drawing character of a bitmap goes.
struct cnv_pixel {
    std::uint32_t column;
    std::uint32_t row;
};

// How a glyph section ended.
enum class cnv_glyph_end : std::uint8_t {
    percent_line,  // closed by a percent line: stored (when below Length) with its Unicode text
    end_of_input,  // the last section, its bitmap complete, kept when the input ended
    dropped,       // the input ended (or "%STOP" came) first: dropped, Unicode text included
};

struct cnv_glyph {
    std::uint64_t number;      // glyph number
    cnv_glyph_end how;
    cnv_state state;           // glyph or bitmap (a bitmap begun and not complete)
    bool bitmap_complete;      // the section's bitmap was completed
    cnv_pixel cursor;          // where drawing stood
    std::string_view unicode;  // the section's Unicode text, empty when none
    psf_result code;           // result of reading the Unicode text (PSF_OK when none)
    bool stopped;              // the input ended with a "%STOP" line
};

// What the reading does. Every member is called with `context` first and
// must be set. Texts are valid during the call only.
struct cnv_observer {
    void *context;
    // A prepared line that the run is about to act on, and the state it finds.
    void (*line)(void *context, std::int64_t number, std::string_view text, cnv_state state);
    // Bytes of a physical line that are never seen: a line longer than the
    // part that is read (`length` its whole length, line feed not counted),
    // or a NUL byte at offset `seen` that ends the line's text. Reported only
    // when the loss is not inside a comment.
    void (*line_lost)(void *context, std::int64_t number, std::size_t seen, std::uint64_t length, bool nul);
    // A header value: name, value text and the number read from it.
    void (*header_value)(void *context, std::string_view name, std::string_view value, std::int32_t number);
    // The header has ended and the font record is created.
    void (*header_end)(void *context, const psf_file &font);
    // A "Unicode" or "Bitmap" line of a glyph section, with its value.
    void (*glyph_value)(void *context, std::string_view name, std::string_view value);
    // Bitmap text drawn (a Bitmap line's value or a line of bitmap text),
    // with the cursor before and after and whether the bitmap is complete.
    // Lines that are exactly one row each may be drawn straight from the
    // input and come as one stretch of rows with an empty text.
    void (*drawn)(void *context, std::string_view text, cnv_pixel before, cnv_pixel after, bool complete);
    // A glyph section ended.
    void (*glyph_end)(void *context, const cnv_glyph &glyph, const psf_file &font);
    // The diagnostic line of a failure (see cnv_diagnostic), line end
    // included, told when the failure happens, while the failing line is
    // still the one last seen.
    void (*diagnostic)(void *context, std::string_view text);
    // Right after the diagnostic: the bytes read from the input beyond the
    // failing line, which the reading never takes. The input's position
    // follows them, so that a caller can still look at the rest of it.
    void (*unread)(void *context, std::string_view bytes);
    // The input has been read without error, in `state` (`stopped`: a "%STOP"
    // line ended it). The font as read, before the version options and the write.
    void (*end)(void *context, const psf_file &font, cnv_state state, bool stopped);
};

// cnv_read, telling `observer` what the reading does. Every member must be
// set; a callback may throw, and the call's memory is released then too.
cnv_result cnv_read_watched(std::FILE *in, psf_file *font, const cnv_options &options, const cnv_observer &observer);

#endif
