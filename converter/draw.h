// draw.h - drawing a glyph from bitmap text: "#" sets the pixel under the
// cursor, "-" clears it, any other byte draws nothing. Pixels run left to
// right, rows top to bottom, a row being (width + 7) / 8 bytes with the
// leftmost pixel in the high bit.
//
// The converter draws with the fast paths: whole bytes of a row, eight or
// sixteen drawing characters at a time, or a whole row of 32 or 64 (SSE2 on
// x86 unless the build turns it off with GLIFFEN_SIMD=OFF), and loops of their own for rows written
// one a line or one byte apart on a line. Beside each stands a plain
// reference that draws one character at a time; the tests hold every fast
// path to it.
#ifndef GLIFFEN_DRAW_H
#define GLIFFEN_DRAW_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && !defined(GLIFFEN_NO_SIMD)
#define GLIFFEN_DRAW_SSE2 1
#endif

// Where the next drawing character goes.
struct draw_cursor {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::uint8_t *byte = nullptr;  // byte of the glyph buffer that holds the pixel
    std::uint8_t mask = 0x80;      // the pixel's bit in that byte
};

// A glyph being drawn.
struct glyph_canvas {
    std::uint8_t *glyph = nullptr;  // height * row_bytes bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t row_bytes = 0;      // psf_row_bytes(width)
    bool store = false;             // false: the cursor walks, nothing is stored (a glyph of no bytes)
    draw_cursor cursor;
};

// The cursor at the glyph's first pixel.
inline void canvas_start(glyph_canvas &canvas)
{
    canvas.cursor = draw_cursor{0, 0, canvas.glyph, 0x80};
}

// Draws text until it ends or the bitmap is complete; true when the bitmap
// was completed. Completion is tested after each drawing character only:
// with height 0 the row is past the last one before anything is drawn.
bool draw_text(glyph_canvas &canvas, std::string_view text);

// What draw_plain_lines took: `bytes` bytes holding `lines` whole lines.
struct plain_lines {
    std::size_t bytes = 0;
    std::size_t lines = 0;
    bool complete = false;  // the bitmap was completed by the last line taken
};

// Draws the lines made of drawing characters alone at the start of
// `unread` (such a line holds no comment, no ": " and no NUL, so it needs no
// preparation). Stops before the first line that is not one: one holding
// anything else, an empty one, one that `unread` does not hold whole with
// its line feed, or one longer than `seen` bytes. The pixels drawn from that
// line are drawn again, the same, when it is drawn as a whole. Draws nothing
// when the canvas stores nothing.
plain_lines draw_plain_lines(glyph_canvas &canvas, std::string_view unread, std::size_t seen);

// The reference for draw_text: one character at a time.
bool draw_text_reference(glyph_canvas &canvas, std::string_view text);

// The fast paths on their own, for the tests.

// Stores the pixels of up to `count` whole bytes of a row, eight drawing
// characters each, from text on; stops before the first eight that hold
// another character. Returns the number of bytes stored.
std::size_t put_pixel_bytes(const unsigned char *text, std::size_t count, std::uint8_t *out);
std::size_t put_pixel_bytes_reference(const unsigned char *text, std::size_t count, std::uint8_t *out);

// Rows written one a line, each of whole bytes: `count` lines at most of
// row_bytes * 8 drawing characters and a line feed, from text on, go into
// the glyph at out. Stops at the first line of another shape and returns
// the number of rows drawn. Of that line, only whole bytes of drawing
// characters have been stored.
std::size_t draw_row_lines(const unsigned char *text, std::size_t count, std::size_t row_bytes, std::uint8_t *out);
std::size_t draw_row_lines_reference(const unsigned char *text, std::size_t count, std::size_t row_bytes,
                                     std::uint8_t *out);

// Eight and sixteen drawing characters as one and two bytes: true and the
// bytes stored when all are "#" or "-", else false and nothing stored.
bool eight_pixels(const unsigned char *text, std::uint8_t &bits);
bool sixteen_pixels_portable(const unsigned char *text, std::uint8_t *out);
#if GLIFFEN_DRAW_SSE2
bool sixteen_pixels_sse2(const unsigned char *text, std::uint8_t *out);
#endif

#endif
