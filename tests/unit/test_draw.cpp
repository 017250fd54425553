// The drawing's fast paths against their plain reference, on random bitmap
// text: mostly drawing characters with a stray byte here and there, at every
// alignment in the buffer, and cut at random places as a block end cuts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "draw.h"

namespace {

// Random text of `size` bytes drawn from `alphabet`, where a stray byte
// (anything but "#" and "-") comes in about one of `stray_one_in`.
std::string random_text(std::mt19937 &rng, std::size_t size, unsigned stray_one_in, const std::string &strays)
{
    std::string text(size, '-');
    for (char &ch : text) {
        if (rng() % stray_one_in == 0) ch = strays[rng() % strays.size()];
        else ch = rng() % 2 ? '#' : '-';
    }
    return text;
}

const std::string STRAYS = std::string(" x\n\t\r/:", 7) + std::string(1, '\0') + "\xA3\x2C\x2E\x22\x24";

const unsigned char *bytes(const std::string &text, std::size_t offset = 0)
{
    return reinterpret_cast<const unsigned char *>(text.data()) + offset;
}

TEST(Draw, EightAndSixteenCharactersAsTheReferenceDrawsThem)
{
    std::mt19937 rng(1);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_text(rng, 16, 1 + rng() % 40, STRAYS);
        std::uint8_t expected[2] = {0xA5, 0xA5};
        bool whole = put_pixel_bytes_reference(bytes(text), 2, expected) == 2;
        // The eight-byte path on each half.
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint8_t bits = 0x5A;
            std::uint8_t one[1] = {0x5A};
            bool ok = put_pixel_bytes_reference(bytes(text, 8 * half), 1, one) == 1;
            ASSERT_EQ(eight_pixels(bytes(text, 8 * half), bits), ok) << text;
            if (ok) {
                ASSERT_EQ(bits, one[0]) << text;
            }
        }
        using sixteen = bool (*)(const unsigned char *, std::uint8_t *);
        std::vector<std::pair<const char *, sixteen>> paths = {{"portable", sixteen_pixels_portable}};
#if GLIFFEN_DRAW_SSE2
        paths.push_back({"sse2", sixteen_pixels_sse2});
#endif
        for (const auto &[name, path] : paths) {
            std::uint8_t out[2] = {0xA5, 0xA5};
            ASSERT_EQ(path(bytes(text), out), whole) << name << ": " << text;
            if (whole) {
                ASSERT_EQ(out[0], expected[0]) << name << ": " << text;
                ASSERT_EQ(out[1], expected[1]) << name << ": " << text;
            } else {
                ASSERT_EQ(out[0], 0xA5) << name << " stored on refusal: " << text;
                ASSERT_EQ(out[1], 0xA5) << name << " stored on refusal: " << text;
            }
        }
    }
}

// Whole bytes of a row: counts of one and two (their own loops) and more,
// from every offset of the buffer.
TEST(Draw, WholeBytesAsTheReferenceDrawsThem)
{
    std::mt19937 rng(2);
    for (int round = 0; round < 20000; ++round) {
        std::size_t count = 1 + rng() % 9;
        std::size_t offset = rng() % 16;
        std::string text = random_text(rng, offset + 8 * count, 1 + rng() % 300, STRAYS);
        std::vector<std::uint8_t> expected(count, 0xEE);
        std::vector<std::uint8_t> out(count, 0xEE);
        std::size_t stored = put_pixel_bytes_reference(bytes(text, offset), count, expected.data());
        ASSERT_EQ(put_pixel_bytes(bytes(text, offset), count, out.data()), stored) << text;
        ASSERT_EQ(out, expected) << text;
    }
}

// Rows one a line: row lines of one, two, four and eight bytes (their own
// loops) and other counts, each with a line feed, where a stray byte or a
// missing line feed stops the run.
TEST(Draw, RowLinesAsTheReferenceDrawsThem)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 5000; ++round) {
        std::size_t row_bytes = 1 + rng() % 9;
        std::size_t width = row_bytes * 8;
        std::size_t rows = 1 + rng() % 20;
        std::size_t offset = rng() % 16;
        std::string text(offset, 'x');
        unsigned stray = 1 + rng() % 2000;
        for (std::size_t row = 0; row < rows; ++row)
            text += random_text(rng, width, stray, STRAYS) + (rng() % 200 ? "\n" : "#");
        std::size_t count = rng() % (rows + 1);
        std::vector<std::uint8_t> expected(rows * row_bytes, 0x77);
        std::vector<std::uint8_t> out(rows * row_bytes, 0x77);
        std::size_t drawn = draw_row_lines_reference(bytes(text, offset), count, row_bytes, expected.data());
        ASSERT_EQ(draw_row_lines(bytes(text, offset), count, row_bytes, out.data()), drawn) << text;
        ASSERT_EQ(out, expected) << text;
    }
}

struct canvas_holder {
    std::vector<std::uint8_t> glyph;
    glyph_canvas canvas;

    canvas_holder(std::uint32_t width, std::uint32_t height, bool store)
        : glyph(store ? (std::size_t{width} + 7) / 8 * height : 1, 0x3C)
    {
        canvas.glyph = glyph.data();
        canvas.width = width;
        canvas.height = height;
        canvas.row_bytes = (std::size_t{width} + 7) / 8;
        canvas.store = store;
        canvas_start(canvas);
    }
};

// Where two canvases stand, relative to their own buffers.
void expect_same(const canvas_holder &fast, const canvas_holder &reference, const std::string &text)
{
    EXPECT_EQ(fast.glyph, reference.glyph) << text;
    EXPECT_EQ(fast.canvas.cursor.column, reference.canvas.cursor.column) << text;
    EXPECT_EQ(fast.canvas.cursor.row, reference.canvas.cursor.row) << text;
    EXPECT_EQ(fast.canvas.cursor.mask, reference.canvas.cursor.mask) << text;
    EXPECT_EQ(fast.canvas.cursor.byte - fast.glyph.data(), reference.canvas.cursor.byte - reference.glyph.data())
        << text;
}

// Geometries of the usual fonts and odd ones: widths of whole bytes and
// not, one row, none, a glyph that stores nothing.
struct geometry {
    std::uint32_t width;
    std::uint32_t height;
    bool store;
};

const std::vector<geometry> GEOMETRIES = {
    {8, 16, true}, {16, 16, true}, {24, 12, true}, {64, 8, true}, {5, 7, true},   {12, 10, true},
    {1, 30, true}, {33, 3, true},  {8, 1, true},   {0, 4, false}, {8, 0, false},  {16, 16, false},
};

// Bitmap text for a geometry: rows one a line mostly, with runs split
// across lines, blanks between rows and now and then a stray byte.
std::string bitmap_text(std::mt19937 &rng, const geometry &g)
{
    std::string text;
    std::size_t pixels = std::size_t{g.width} * g.height + rng() % 20;
    unsigned stray = 1 + rng() % 400;
    while (pixels > 0) {
        std::size_t run = rng() % 3 == 0 ? 1 + rng() % 40 : (g.width ? g.width : 1);
        if (run > pixels) run = pixels;
        text += random_text(rng, run, stray, "-#");
        for (std::size_t i = 0; i < run; ++i)
            if (rng() % stray == 0) text.insert(text.size() - i, 1, STRAYS[rng() % STRAYS.size()]);
        pixels -= run;
        text += rng() % 8 ? "\n" : " ";
    }
    return text;
}

// The text handed to draw_text in random pieces, as the reader hands out
// lines, draws what the reference draws from the whole.
TEST(Draw, TextInPiecesAsTheReferenceDrawsIt)
{
    std::mt19937 rng(4);
    for (const geometry &g : GEOMETRIES) {
        for (int round = 0; round < 300; ++round) {
            std::string text = bitmap_text(rng, g);
            canvas_holder fast(g.width, g.height, g.store);
            canvas_holder reference(g.width, g.height, g.store);
            bool reference_complete = draw_text_reference(reference.canvas, text);
            bool complete = false;
            for (std::size_t at = 0; at < text.size() && !complete;) {
                std::size_t piece = 1 + rng() % 64;
                if (piece > text.size() - at) piece = text.size() - at;
                complete = draw_text(fast.canvas, std::string_view(text).substr(at, piece));
                at += piece;
            }
            ASSERT_EQ(complete, reference_complete) << text;
            expect_same(fast, reference, text);
        }
    }
}

// Plain lines taken from a block cut anywhere: what they take is whole
// lines, and the reference drawing the rest afterwards ends where it ends
// drawing the whole text. A short limit on the seen part of a line stops
// them before a longer line.
TEST(Draw, PlainLinesFromABlockCutAnywhere)
{
    std::mt19937 rng(5);
    for (const geometry &g : GEOMETRIES) {
        for (int round = 0; round < 300; ++round) {
            std::string text = bitmap_text(rng, g);
            std::size_t block_end = rng() % (text.size() + 1);
            std::size_t seen = rng() % 4 ? 1999 : 1 + rng() % 40;
            canvas_holder fast(g.width, g.height, g.store);
            canvas_holder reference(g.width, g.height, g.store);
            bool reference_complete = draw_text_reference(reference.canvas, text);

            plain_lines taken = draw_plain_lines(fast.canvas, std::string_view(text).substr(0, block_end), seen);
            ASSERT_LE(taken.bytes, block_end);
            std::string took = text.substr(0, taken.bytes);
            ASSERT_TRUE(took.empty() || took.back() == '\n') << text;
            ASSERT_EQ(taken.lines, static_cast<std::size_t>(std::count(took.begin(), took.end(), '\n'))) << text;
            for (std::size_t start = 0, lf; (lf = took.find('\n', start)) != std::string::npos; start = lf + 1) {
                ASSERT_GT(lf, start) << "an empty line was taken: " << text;
                ASSERT_LE(lf - start, seen) << "a line longer than the seen part was taken: " << text;
            }
            bool complete = taken.complete;
            if (!complete) complete = draw_text_reference(fast.canvas, std::string_view(text).substr(taken.bytes));
            ASSERT_EQ(complete, reference_complete) << text;
            expect_same(fast, reference, text);
            if (taken.complete) {
                canvas_holder upto(g.width, g.height, g.store);
                EXPECT_TRUE(draw_text_reference(upto.canvas, took)) << "completed only with the last line: " << text;
            }
        }
    }
}

// A whole bitmap on one line, rows one byte apart, as descriptions written
// a glyph a line have it: a separator that draws (or a stray byte inside a
// row) breaks the run of rows, and drawing goes on as the reference does.
TEST(Draw, RowsOnOneLineAsTheReferenceDrawsThem)
{
    std::mt19937 rng(6);
    const std::string separators = std::string(" \t\r\nx/#-") + std::string(1, '\0');
    for (const geometry &g : GEOMETRIES) {
        for (int round = 0; round < 300; ++round) {
            std::string text;
            unsigned stray = 1 + rng() % 3000;
            for (std::uint32_t row = 0; row < g.height + 2; ++row) {
                text += random_text(rng, g.width, stray, STRAYS);
                text += rng() % 16 ? ' ' : separators[rng() % separators.size()];
            }
            text.resize(rng() % (text.size() + 1));
            canvas_holder fast(g.width, g.height, g.store);
            canvas_holder reference(g.width, g.height, g.store);
            ASSERT_EQ(draw_text(fast.canvas, text), draw_text_reference(reference.canvas, text)) << text;
            expect_same(fast, reference, text);
        }
    }
}

}  // namespace
