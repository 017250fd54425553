// Tests of the chart and the text sample: the PNG is decoded with libpng and
// its pixels are checked against the font's bits, the grid, the labels and
// the marks; the sizes refused; a chart for every console font installed.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "chart.h"
#include "raster.h"
#include "fontload.h"
#include "labelfont.h"

namespace {

// A picture decoded to one RGB triple a pixel.
struct picture {
    // Filled from the PNG header by decode. Both stay 0 when the bytes are not a PNG, so a
    // caller's size check fails before any pixel is read.
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Pixels are stored row by row at three bytes each, so (x, y) starts at byte (y * width + x) *
    // 3. In a picture 10 pixels wide, (2, 1) starts at byte 36.
    png_rgb at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// png_rgb gets only ==, so the tests write a mismatch as !(a == b). This operator is also what
// lets EXPECT_TRUE compare two colours directly.
bool operator==(png_rgb a, png_rgb b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The format is set to RGB only after the header has been read, so libpng widens grey and palette
// images alike to three bytes a pixel. The tests therefore compare colours, never stored indices.
// A failure is recorded without stopping the test, and after a header failure the picture stays 0
// by 0.
picture decode(const std::string &bytes)
{
    picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p.width = image.width;
    p.height = image.height;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "PNG not decoded: " << image.message;
        png_image_free(&image);
    }
    return p;
}

// Runs a writer into memory and returns its bytes.
template <typename Write>
std::string capture(Write write)
{
    char *data = nullptr;
    std::size_t size = 0;
    // open_memstream grows its buffer as the writer writes. data and size are final only after
    // fclose, which is why the string is built after closing and the buffer is then released with
    // free.
    std::FILE *f = open_memstream(&data, &size);
    std::string message = write(f);
    std::fclose(f);
    std::string bytes(data, size);
    std::free(data);
    // Writers report failure by returning a message, not by throwing. A non-empty message fails
    // the test here, while the bytes written up to that point are still returned.
    EXPECT_EQ(message, "");
    return bytes;
}

// A font whose rows are not whole bytes, with random bits, and this table:
// 0 'A'; 1 'B'; 2 nothing; 3 'C'; 4 'C' again; 5 the sequence e + U+0301;
// 6 U+FFFD (only when `replacement`); 7 'e'.
void make_font(psf_file &font, bool replacement = true, std::uint32_t width = 6, std::uint32_t height = 9,
               std::uint32_t length = 8)
{
    // Tests that need a Unicode table pass 1 as the last argument; the table-less tests below pass
    // 0. The fixed seed gives the same random bitmaps on every run, so a failing pixel can be
    // reproduced.
    ASSERT_EQ(psf_file_create(&font, width, height, length, 1), PSF_OK);
    std::mt19937 rng(7);
    // charsize is the size of one glyph in bytes, so this fills every glyph. With width 6, each
    // row is one byte whose two low padding bits are random too.
    for (std::uint32_t i = 0; i < font.length * font.charsize; ++i) font.data[i] = static_cast<std::uint8_t>(rng());
    const std::vector<std::vector<std::uint32_t>> table = {
        {'A'}, {'B'}, {}, {'C'}, {'C'}, {SEQ_SEPARATOR, 'e', 0x301}, {0xFFFD}, {'e'}};
    // A font shorter than the table takes only its first `length` entries. Longer fonts, like the
    // 100- and 300-glyph ones below, leave every glyph past 7 without a code point.
    for (std::uint16_t g = 0; g < table.size() && g < length; ++g) {
        // Without this entry glyph 6 has no code point. A character missing from the font then
        // falls back to hollow_box instead of glyph 6.
        if (g == 6 && !replacement) continue;
        // Glyph 5's entry is SEQ_SEPARATOR followed by 'e' and U+0301. The text tests expect that
        // pair to map to glyph 5, while a lone 'e' maps to glyph 7.
        for (std::uint32_t cp : table[g]) ASSERT_EQ(psf_unicode_add(&font, g, cp), PSF_OK);
    }
}

png_rgb color(chart_color c)
{
    // Expected colours are taken from chart_palette by chart_color index, so no RGB value is
    // spelled out in the tests.
    return chart_palette()[c];
}

// Where the inside of cell k starts.
void cell_origin(const chart_plan &plan, std::uint32_t k, int &x, int &y)
{
    // Cells are numbered row by row from the first charted glyph. A one-pixel grid line separates
    // neighbouring cells, hence the +1 per column, and each row has a label strip of strip_height
    // above its cells. With 32 columns, k = 63 is row 1, column 31, so x = grid_left + 1 + 31 *
    // (cell_width + 1).
    const int row = static_cast<int>(k) / plan.columns, column = static_cast<int>(k) % plan.columns;
    x = plan.grid_left + 1 + column * (plan.cell_width + 1);
    y = plan.grid_top + row * plan.row_height + plan.strip_height + 1;
}

// Every pixel of glyph `index` drawn at (x, y) and `scale`: ink where the
// font's bit is set, `paper` elsewhere.
void expect_glyph(const picture &p, const psf_file &font, std::uint32_t index, int x, int y, int scale,
                  png_rgb ink, png_rgb paper)
{
    // Glyph rows are padded to whole bytes, with the leftmost pixel in the top bit. For a 6-wide
    // font row_bytes is 1, and pixel gx = 2 is bit 0x20 of its row's byte.
    const std::uint32_t row_bytes = (font.width + 7) / 8;
    int wrong = 0;
    for (std::uint32_t gy = 0; gy < font.height; ++gy) {
        for (std::uint32_t gx = 0; gx < font.width; ++gx) {
            bool set;
            // hollow_box goes through glyph_pixel. Every other index is read straight from the
            // font's bitmap, so real glyphs are checked without relying on glyph_pixel.
            if (index == hollow_box) {
                set = glyph_pixel(font, index, gx, gy);
            } else {
                set = font.data[index * font.charsize + gy * row_bytes + gx / 8] & (0x80 >> (gx % 8));
            }
            // Each font pixel becomes a scale-by-scale block, and every pixel of the block is
            // checked. Mismatches are counted so that one expectation reports the whole glyph.
            for (int sy = 0; sy < scale; ++sy)
                for (int sx = 0; sx < scale; ++sx) {
                    png_rgb got = p.at(x + static_cast<int>(gx) * scale + sx, y + static_cast<int>(gy) * scale + sy);
                    if (!(got == (set ? ink : paper))) ++wrong;
                }
        }
    }
    EXPECT_EQ(wrong, 0) << "glyph " << index << " at " << x << "," << y;
}

// The label font's pixels of `text` at (x, y): `ink` where set, `ground` elsewhere.
void expect_label(const picture &p, const std::string &text, int x, int y, png_rgb ink, png_rgb ground)
{
    int wrong = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Letters are placed every label_advance pixels, and the columns between one letter's
        // glyph and the next must be ground. For the last letter the loop stops at the glyph
        // width, so whatever lies to the right of the label is not checked.
        const label_glyph &g = label_glyph_of(text[i]);
        for (int r = 0; r < label_glyph_height; ++r)
            for (int c = 0; c < label_advance && (i + 1 < text.size() || c < label_glyph_width); ++c) {
                // A label glyph row keeps its pixels in the low bits with the leftmost at 0x10, so
                // column c is set when bit 0x10 >> c is set.
                const bool set = c < label_glyph_width && (g[static_cast<std::size_t>(r)] & (0x10 >> c));
                if (!(p.at(x + static_cast<int>(i) * label_advance + c, y + r) == (set ? ink : ground))) ++wrong;
            }
    }
    EXPECT_EQ(wrong, 0) << "label " << text;
}

// Random pixels written and decoded again: 1-bit grey, 4-bit and 8-bit
// palettes, widths that leave a byte part full, and an image of random
// 4-bit pixels large enough to take several batches of rows and IDAT chunks.
TEST(PngWrite, PixelsComeBackAtEveryDepthAndAcrossChunks)
{
    struct shape_case {
        std::uint32_t width, height;
        std::size_t colors;  // 0: grey, black and white
    };
    const shape_case cases[] = {{13, 5, 0}, {1, 1, 0}, {7, 9, 10}, {2, 3, 16}, {5, 4, 17}, {1999, 700, 16}};
    std::mt19937 rng(11);
    for (const shape_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", colours " + std::to_string(c.colors));
        std::vector<png_rgb> palette(c.colors);
        for (png_rgb &entry : palette)
            entry = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        // Without a palette the pixel values are 0 and 1. With one, each value is an index below
        // the palette's size.
        const std::size_t values = c.colors ? c.colors : 2;
        std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height);
        for (std::uint8_t &v : pixels) v = static_cast<std::uint8_t>(rng() % values);
        const std::string bytes = capture([&](std::FILE *f) {
            std::string message;
            // png_release frees the writer on every path, including the early return when a row is
            // refused. If png_start fails, w is null, no row is put, and its message is returned.
            std::unique_ptr<png_writer, void (*)(png_writer *)> w(
                png_start(f, png_shape{c.width, c.height, palette}, message), png_release);
            for (std::uint32_t y = 0; w && y < c.height; ++y)
                if (!png_put_row(w.get(), &pixels[std::size_t{y} * c.width], message)) return message;
            if (w) png_finish(w.get(), message);
            return message;
        });
        picture p = decode(bytes);
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        int wrong = 0;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint8_t v = pixels[std::size_t{y} * c.width + x];
                // For palette images the expected colour is the palette entry; for grey images 0
                // is black and 1 is white.
                const png_rgb want = c.colors ? palette[v] : v ? png_rgb{255, 255, 255} : png_rgb{0, 0, 0};
                if (!(p.at(static_cast<int>(x), static_cast<int>(y)) == want)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A writer given more or fewer rows than the image has says so rather than
// writing a file a decoder refuses.
TEST(PngWrite, RowsMustMatchTheHeight)
{
    const std::uint8_t row[4] = {0, 1, 1, 0};
    std::FILE *sink = std::fopen("/dev/null", "wb");
    ASSERT_NE(sink, nullptr);
    std::string message;
    // An empty palette makes this a 1-bit grey image of 4 by 2; the same row is put each time.
    png_writer *w = png_start(sink, png_shape{4, 2, {}}, message);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(png_put_row(w, row, message));
    // Finishing after one of two rows is refused, yet the writer stays usable. The second row is
    // still accepted, and only a third row is refused.
    EXPECT_FALSE(png_finish(w, message));
    EXPECT_EQ(message, "PNG: fewer rows than the image has");
    EXPECT_TRUE(png_put_row(w, row, message));
    EXPECT_FALSE(png_put_row(w, row, message));
    EXPECT_EQ(message, "PNG: more rows than the image has");
    png_release(w);
    std::fclose(sink);
}

TEST(Chart, CellsHoldTheGlyphsLabelsAndMarksInsideTheGrid)
{
    psf_file_holder h;
    make_font(h.psf);
    chart_options options;
    options.scale = 2;
    options.name = "test.psf";
    chart_plan plan;
    // plan_chart returns an empty string on success and a message otherwise. Every pixel position
    // below is computed from the plan's geometry.
    ASSERT_EQ(plan_chart(h.psf, options, plan), "");
    // Only glyph 2 lacks a code point, because glyph 6 holds U+FFFD here. Glyphs 3 and 4 both hold
    // 'C', so two glyphs count as shared.
    EXPECT_EQ(plan.no_code_point_count, 1u);
    EXPECT_EQ(plan.shared_count, 2u);
    picture p = decode(capture([&](std::FILE *f) { return write_chart_png(h.psf, plan, f); }));
    ASSERT_EQ(p.width, plan.width);
    ASSERT_EQ(p.height, plan.height);

    struct cell_case {
        std::uint32_t glyph;
        const char *label;  // empty: none
        chart_color cell, paper;
    };
    // Glyph 5 has only the sequence e + U+0301. Its label shows U+0065 on an ordinary cell, so the
    // sequence's first code point is the one labelled.
    const cell_case cases[] = {
        {0, "U+0041", color_cell, color_white},
        {2, "", color_none_cell, color_none_paper},
        {3, "U+0043", color_shared_cell, color_shared_paper},
        {4, "U+0043", color_shared_cell, color_shared_paper},
        {5, "U+0065", color_cell, color_white},  // a glyph with a sequence only
    };
    for (const cell_case &c : cases) {
        SCOPED_TRACE(c.glyph);
        int x, y;
        cell_origin(plan, c.glyph, x, y);
        expect_glyph(p, h.psf, c.glyph, x + plan.glyph_left, y + plan.glyph_top, 2, color(color_ink), color(c.paper));
        // The cell colour is checked just inside the grid line, at the top-left and bottom-right
        // corners.
        EXPECT_TRUE(p.at(x, y) == color(c.cell));  // the cell's corner
        EXPECT_TRUE(p.at(x + plan.cell_width - 1, y + plan.cell_height - 1) == color(c.cell));
        const std::string label = c.label;
        if (!label.empty()) {
            // Labels are centred in the cell: half the space left beside the text, rounded down,
            // goes before it.
            const int lx = x + (plan.cell_width - label_text_width(label)) / 2;
            expect_label(p, label, lx, y + plan.label_top, color(color_label), color(c.cell));
        }
        // The grid: one pixel on each side of the cell, the cell's colour
        // right inside it.
        for (int i = -1; i <= plan.cell_width; ++i) {
            // The horizontal lines run from x - 1 to x + cell_width, one pixel past the cell at
            // each end, which covers the corners the vertical lines skip.
            EXPECT_TRUE(p.at(x + i, y - 1) == color(color_grid));
            EXPECT_TRUE(p.at(x + i, y + plan.cell_height) == color(color_grid));
        }
        for (int i = 0; i < plan.cell_height; ++i) {
            EXPECT_TRUE(p.at(x - 1, y + i) == color(color_grid));
            EXPECT_TRUE(p.at(x + plan.cell_width, y + i) == color(color_grid));
        }
    }
    // The row label above the first row: index 0 in four hex digits.
    expect_label(p, "0000", plan.grid_left, plan.grid_top + 2, color(color_row_label), color(color_white));
    // Cells past the last glyph are empty.
    int x, y;
    // The font ends at glyph 7, so cell 8 has no glyph, and its middle must show plain white.
    cell_origin(plan, 8, x, y);
    EXPECT_TRUE(p.at(x + plan.cell_width / 2, y + plan.cell_height / 2) == color(color_white));
}

TEST(Chart, SameBytesEveryRunAndRowsOfThirtyTwo)
{
    psf_file_holder h;
    // 100 glyphs of 8 by 16. With 32 columns they take 4 rows, and the last row holds 100 - 96 = 4
    // glyphs.
    make_font(h.psf, true, 8, 16, 100);
    chart_options options;
    options.columns = 32;
    chart_plan plan;
    ASSERT_EQ(plan_chart(h.psf, options, plan), "");
    EXPECT_EQ(plan.rows, 4u);
    // No scale was given, so the planner chose 2 itself for this 16-row font.
    EXPECT_EQ(plan.scale, 2);  // 16 rows are drawn 32 pixels high
    std::string first = capture([&](std::FILE *f) { return write_chart_png(h.psf, plan, f); });
    std::string second = capture([&](std::FILE *f) { return write_chart_png(h.psf, plan, f); });
    // Writing the same plan twice must give identical bytes. A tIME chunk would carry the time of
    // writing, so its absence is part of what makes this hold.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.find("tIME"), std::string::npos);
    picture p = decode(first);
    int x, y;
    cell_origin(plan, 63, x, y);  // last cell of the second row
    // Glyph 63 is past make_font's table, so it has no code point and is drawn on the
    // no-code-point paper.
    expect_glyph(p, h.psf, 63, x + plan.glyph_left, y + plan.glyph_top, 2, color(color_ink), color(color_none_paper));
}

TEST(Chart, RangeOfGlyphs)
{
    psf_file_holder h;
    make_font(h.psf, true, 8, 8, 300);
    chart_options options;
    options.first = 0x100;
    options.last = 0x1000;  // past the end: up to the last glyph
    options.scale = 1;
    chart_plan plan;
    ASSERT_EQ(plan_chart(h.psf, options, plan), "");
    // The range is clipped to the last glyph, so 0x100 to 299 are charted: 300 - 256 = 44 cells.
    EXPECT_EQ(plan.count, 300u - 0x100);
    picture p = decode(capture([&](std::FILE *f) { return write_chart_png(h.psf, plan, f); }));
    // The second row starts 16 glyphs after 0x100, at 0x110, which is what its row label must
    // show.
    expect_label(p, "0110", plan.grid_left, plan.grid_top + plan.row_height + 2, color(color_row_label),
                 color(color_white));
    int x, y;
    cell_origin(plan, 1, x, y);
    // Cells count from the first charted glyph, so cell 1 holds glyph 0x101. At scale 1, each font
    // pixel is one image pixel.
    expect_glyph(p, h.psf, 0x101, x + plan.glyph_left, y + plan.glyph_top, 1, color(color_ink), color(color_none_paper));

    // A first glyph equal to the length is out of range, and the refusal names the valid range 0
    // to 299.
    options.first = 300;
    EXPECT_EQ(plan_chart(h.psf, options, plan), "--glyphs: the font has 300 glyphs, numbered 0 to 299");
}

// Applies the options that a refusal names ("--columns 32 --scale 1").
void apply_advice(const std::string &message, chart_options &options)
{
    // The advice is the text after the last "; " and before " makes it fit", for example
    // "--columns 32 --scale 1": names and values alternate, separated by single spaces.
    const std::string marker = "; ";
    std::size_t at = message.rfind(marker);
    ASSERT_NE(at, std::string::npos) << message;
    ASSERT_NE(message.find(" makes it fit", at), std::string::npos) << message;
    std::string rest = message.substr(at + marker.size());
    rest = rest.substr(0, rest.find(" makes it fit"));
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t space = rest.find(' ', pos);
        // For "--columns 32 --scale 1", the name is "--columns" and the value "32"; pos then moves
        // past the next space to "--scale".
        std::string name = rest.substr(pos, space - pos);
        std::size_t end = rest.find(' ', space + 1);
        std::string value = rest.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
        pos = end == std::string::npos ? rest.size() : end + 1;
        if (name == "--columns") options.columns = std::stoi(value);
        else if (name == "--scale") options.scale = std::stoi(value);
        else if (name == "--glyphs") {
            // A --glyphs value is two numbers joined by '-'. stoul stops at the '-' for the first
            // number, and the text after the '-' gives the last.
            options.first = static_cast<std::uint32_t>(std::stoul(value));
            options.last = static_cast<std::uint32_t>(std::stoul(value.substr(value.find('-') + 1)));
        } else ADD_FAILURE() << "unknown advice " << name;
    }
}

TEST(Chart, TooLargeIsRefusedNamingTheOptionThatMakesItFit)
{
    struct size_case {
        std::uint32_t width, height, length;
        int columns, scale;
        const char *option;  // the option named
    };
    const size_case cases[] = {
        {8, 16, 512, 16, 64, "--scale"},           // too many pixels
        {8, 1024, 16384, 16, 1, "--columns 32"},   // too high
        {600, 16, 512, 32, 1, "--columns 16"},     // too wide
        {64, 64, 65536, 16, 1, "--glyphs"},        // too large at any scale
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.option);
        psf_file_holder h;
        ASSERT_EQ(psf_file_create(&h.psf, c.width, c.height, c.length, 0), PSF_OK);
        chart_options options;
        options.columns = c.columns;
        options.scale = c.scale;
        chart_plan plan;
        std::string message = plan_chart(h.psf, options, plan);
        // rfind(text, 0) acts as a starts-with test: it returns 0 only when the message begins
        // with that text.
        EXPECT_EQ(message.rfind("The chart would be ", 0), 0u) << message;
        EXPECT_NE(message.find(c.option), std::string::npos) << message;
        // The suggested options must be enough on their own: once they are applied, the same font
        // must be accepted.
        apply_advice(message, options);
        EXPECT_EQ(plan_chart(h.psf, options, plan), "");
    }
    // The default scale is lowered until the chart fits.
    psf_file_holder h;
    ASSERT_EQ(psf_file_create(&h.psf, 16, 16, 65536, 0), PSF_OK);
    chart_plan plan;
    // Under default options no scale was named, so instead of refusing, the planner lowers the
    // scale to 1 for 65536 glyphs of 16 by 16.
    EXPECT_EQ(plan_chart(h.psf, chart_options{}, plan), "");
    EXPECT_EQ(plan.scale, 1);
}

// ---------------------------------------------------------------------------
// Text samples

TEST(Text, LookupSequencesMissingCharactersAndLines)
{
    psf_file_holder h;
    make_font(h.psf);
    struct text_case {
        const char *text;
        std::vector<std::vector<std::uint32_t>> lines;
        std::vector<std::uint32_t> missing;
    };
    // Each case gives the glyphs of each line and the code points missing from the font. A final
    // newline adds no line, while empty text still yields one empty line. A missing character is
    // listed once, however often it occurs.
    const text_case cases[] = {
        {"AB", {{0, 1}}, {}},
        {"C", {{3}}, {}},                                // the first glyph with the code point
        {"e\xCC\x81" "e", {{5, 7}}, {}},                // the sequence, then 'e' alone
        {"Ax\nxB", {{0, 6}, {6, 1}}, {'x'}},             // U+FFFD's glyph, listed once
        {"A\r\n\tB\n", {{0}, {6, 6, 6, 6, 6, 6, 6, 6, 1}}, {' '}},  // CR LF; a tab up to column 8
        {"\xEF\xBF\xBD", {{6}}, {}},
        {"", {{}}, {}},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.text);
        text_sample sample;
        ASSERT_EQ(shape_text(h.psf, c.text, sample), "");
        EXPECT_EQ(sample.lines, c.lines);
        EXPECT_EQ(sample.missing, c.missing);
    }
    text_sample sample;
    // Each of these byte strings is malformed UTF-8 and is refused, and every message begins the
    // same way.
    for (const char *bad : {"\xC0\x80", "A\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_EQ(shape_text(h.psf, bad, sample).rfind("The text is not UTF-8", 0), 0u) << bad;
    EXPECT_EQ(shape_text(h.psf, "A\n\xFF", sample), "The text is not UTF-8 (line 2)");
}

// Where sequences share their start, the longest that the text holds wins,
// and of the same sequence the lowest glyph.
TEST(Text, TheLongestSequenceWinsThenTheLowestGlyph)
{
    psf_file_holder h;
    ASSERT_EQ(psf_file_create(&h.psf, 8, 8, 8, 1), PSF_OK);
    const std::uint32_t S = SEQ_SEPARATOR;
    const std::vector<std::vector<std::uint32_t>> table = {
        {'A'}, {S, 'A', 'B'}, {S, 'A', 'B', 'C'}, {S, 'A', 'B', 'C'}, {S, 'A', 'B', 'D', 'E'}, {'B'}, {'C'}, {'D'}};
    for (std::uint16_t g = 0; g < table.size(); ++g)
        for (std::uint32_t cp : table[g]) ASSERT_EQ(psf_unicode_add(&h.psf, g, cp), PSF_OK);
    struct text_case {
        const char *text;
        std::vector<std::uint32_t> glyphs;
    };
    const text_case cases[] = {
        {"ABC", {2}},  {"ABD", {1, 7}},  {"ABDE", {4}},   {"AB", {1}},
        {"A", {0}},    {"ABCAB", {2, 1}}, {"AAB", {0, 1}}, {"BABC", {5, 2}},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.text);
        text_sample sample;
        ASSERT_EQ(shape_text(h.psf, c.text, sample), "");
        EXPECT_EQ(sample.lines, std::vector<std::vector<std::uint32_t>>{c.glyphs});
    }
}

TEST(Text, PixelsOfTheSampleAreTheLookedUpGlyphs)
{
    // Each run sets whether U+FFFD is in the table. The missing 'z' takes glyph 6 when it is there
    // and hollow_box when it is not.
    for (bool replacement : {true, false}) {
        SCOPED_TRACE(replacement);
        psf_file_holder h;
        make_font(h.psf, replacement);
        text_sample sample;
        ASSERT_EQ(shape_text(h.psf, "ABe\xCC\x81\nzC", sample), "");
        const std::uint32_t missing = replacement ? 6 : hollow_box;
        ASSERT_EQ(sample.lines, (std::vector<std::vector<std::uint32_t>>{{0, 1, 5}, {missing, 3}}));
        EXPECT_EQ(sample.missing, std::vector<std::uint32_t>{'z'});
        EXPECT_EQ(sample.replacement, replacement);
        const int scale = 3;
        ASSERT_EQ(check_text_size(h.psf, sample, scale), "");
        std::string bytes = capture([&](std::FILE *f) { return write_text_png(h.psf, sample, scale, f); });
        // Byte 24 is the IHDR bit depth and byte 25 its colour type: 8 signature bytes, then the
        // chunk's length and type, then 4 bytes each for width and height. The sample is written
        // as 1-bit grey even though it decodes to RGB.
        EXPECT_EQ(bytes[24], 1);  // bit depth 1
        EXPECT_EQ(bytes[25], 0);  // grey
        picture p = decode(bytes);
        // A 4-pixel margin surrounds the text. The longest line has 3 glyphs of 6 pixels at scale
        // 3, giving 8 + 54 = 62 pixels wide; 2 lines of 9 rows give 8 + 54 = 62 high.
        ASSERT_EQ(p.width, 4 * 2 + 3 * 6 * 3u);
        ASSERT_EQ(p.height, 4 * 2 + 2 * 9 * 3u);
        const png_rgb black{0, 0, 0}, white{255, 255, 255};
        // Glyph i of a line starts i * 18 pixels (6 * 3) from the left margin, and each line
        // starts 27 pixels (9 * 3) below the one before.
        for (std::size_t line = 0; line < sample.lines.size(); ++line)
            for (std::size_t i = 0; i < sample.lines[line].size(); ++i)
                expect_glyph(p, h.psf, sample.lines[line][i], 4 + static_cast<int>(i) * 18,
                             4 + static_cast<int>(line) * 27, scale, black, white);
        EXPECT_TRUE(p.at(4 + 2 * 18, 4 + 27) == white);  // past the end of the second line
    }
}

TEST(Text, FontWithoutATableShowsCodePointNWithGlyphN)
{
    psf_file_holder h;
    ASSERT_EQ(psf_file_create(&h.psf, 8, 8, 256, 0), PSF_OK);
    text_sample sample;
    ASSERT_EQ(shape_text(h.psf, "A\xC3\xA9\xE2\x94\x80", sample), "");
    // With no table, code point n is glyph n while n is below the 256 glyphs: 'A' is 0x41 and
    // U+00E9 is 0xE9. U+2500 is past the end, so it is drawn as hollow_box and listed as missing.
    EXPECT_EQ(sample.lines, (std::vector<std::vector<std::uint32_t>>{{0x41, 0xE9, hollow_box}}));
    EXPECT_EQ(sample.missing, std::vector<std::uint32_t>{0x2500});
}

TEST(Text, TooLargeNamesTheScale)
{
    psf_file_holder h;
    make_font(h.psf);
    text_sample sample;
    ASSERT_EQ(shape_text(h.psf, std::string(1000, 'A'), sample), "");
    // 1000 glyphs on one line are too large at scale 4, and the advice names scale 2. Even at
    // scale 1, 5000 glyphs are too large, so the only advice is a shorter text.
    EXPECT_NE(check_text_size(h.psf, sample, 4).find("; --scale 2 makes it fit"), std::string::npos);
    ASSERT_EQ(shape_text(h.psf, std::string(5000, 'A'), sample), "");
    EXPECT_NE(check_text_size(h.psf, sample, 1).find("; a shorter text"), std::string::npos);
}

TEST(Terminal, BlockCharactersTwoRowsALine)
{
    psf_file_holder h;
    ASSERT_EQ(psf_file_create(&h.psf, 3, 3, 2, 1), PSF_OK);
    // Glyph 0: rows "#-#", "-##", "#--"; glyph 1: nothing set.
    h.psf.data[0] = 0xA0, h.psf.data[1] = 0x60, h.psf.data[2] = 0x80;
    ASSERT_EQ(psf_unicode_add(&h.psf, 0, 'A'), PSF_OK);
    text_sample sample;
    // Each block character stands for two pixel rows, so a 3-row glyph needs two terminal lines:
    // rows 0 and 1, then row 2 alone.
    ASSERT_EQ(shape_text(h.psf, "AA\nA", sample), "");
    std::string out = capture([&](std::FILE *f) { return write_text_terminal(h.psf, sample, f); });
    // ▀ is the top pixel alone, ▄ the bottom alone and █ both. Row 2 has no row below it. Blanks
    // at the end of a terminal line are dropped, so the second line ends after the second glyph's
    // first column.
    EXPECT_EQ(out, "\u2580\u2584\u2588\u2580\u2584\u2588\n\u2580  \u2580\n\u2580\u2584\u2588\n\u2580\n");

    chart_plan plan;
    ASSERT_EQ(plan_chart(h.psf, chart_options{}, plan), "");
    out = capture([&](std::FILE *f) { return write_chart_terminal(h.psf, plan, f); });
    // The chart's terminal form must contain the row label 0000, then the glyph rows, then a line
    // of labels in which glyph 1, which has no code point, shows '-'.
    EXPECT_NE(out.find("\n0000\n\u2580\u2584\u2588\n\u2580\nU+0041  -\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Reading fonts

std::string temp_file(const std::string &name, const std::string &bytes)
{
    // testing::TempDir returns a path ending in a separator, so the name is appended directly.
    std::string path = testing::TempDir() + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Reads through both ways in: from memory, and from a descriptor of a
// pipe (read once, no going back), which must agree.
std::string load(psf_file_holder &font, const std::string &bytes)
{
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    std::string message = load_font(font, span);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The writer runs on its own thread because a pipe holds only a limited amount. If the write
    // ran on this thread, a font larger than the pipe's buffer would block before load_font could
    // start reading.
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
    });
    psf_file_holder again;
    // The descriptor path must give exactly the message of the memory path, for success and
    // failure alike.
    EXPECT_EQ(load_font(again, ends[0]), message);
    writer.join();
    close(ends[0]);
    // Only when both loads succeeded are the glyph counts and all glyph bytes compared.
    if (message.empty()) {
        EXPECT_EQ(again.psf.length, font.psf.length);
        EXPECT_EQ(std::memcmp(again.psf.data, font.psf.data, font.psf.length * font.psf.charsize), 0);
    }
    return message;
}

// A description that gliffen refuses is refused with gliffen's words: the
// line it stops on (its line end cut) and the message on one line. An empty
// file is told as empty, not as an empty font to save.
TEST(Load, RefusedDescriptionsTellWhatGliffenTells)
{
    // Five header lines shared by the first two cases, which then add Length and the line that is
    // refused.
    const std::string header = "%PSF2\nVersion: 0\nFlags: 1\nWidth: 8\nHeight: 2\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {header + "Length: 1\nBogus: 1\n", "Line 7: Unknown variable name 'Bogus'; Invalid input format"},
        {header + "Length: 1\n%\r\nUnicode: [zz];\r\n%\r\n",
         "Line 9: Failed to decode [zz];; Unicode string is not valid"},
        {"%PSF2\nVersion: 0\nFlags: 1\nWidth: 8\nHeight: 0\nLength: 1\n%\n", "Attempt to save an empty file"},
        {"%PSF2\nVersion: 0\nFlags: 0\nWidth: 8\n%\n", "Height not set"},
        {"", "the file is empty: it holds no font"},
    };
    for (const auto &c : cases) {
        psf_file_holder font;
        EXPECT_EQ(load(font, c.text), c.message) << c.text;
    }
    const std::string wide = "%PSF2\nVersion: 0\nFlags: 0\nWidth: 900\nHeight: 2\nLength: 1\n%\n";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(wide.data()), wide.size());
    psf_file_holder font;
    // The fourth argument is called with the font's width and height. A non-empty string it
    // returns refuses the font and becomes the message; here 900 is over 512.
    auto refuse_wide = [](std::uint64_t width, std::uint64_t) { return std::string(width > 512 ? "too wide" : ""); };
    EXPECT_EQ(load_font(font, bytes, 0, refuse_wide), "too wide");
}

TEST(Load, DescriptionPsfAndGzipGiveTheSameFont)
{
    const std::string description =
        "%PSF2\nVersion: 0\nFlags: 1\nWidth: 4\nHeight: 2\nLength: 2\n%\n"
        "Unicode: [00000041];\nBitmap: #--# -##-\n%\nUnicode: [00000042];[00000065+00000301];\nBitmap: #### ----\n";
    psf_file_holder from_text;
    ASSERT_EQ(load(from_text, description), "");
    EXPECT_EQ(from_text.psf.magic, PSF2_MAGIC);
    ASSERT_EQ(from_text.psf.length, 2u);
    // Row "#--#" of a 4-wide font is bits 1001 in the high half of its byte, 0x90. The second row
    // goes in the next byte.
    EXPECT_EQ(from_text.psf.data[0], 0x90);
    EXPECT_EQ(first_code_point(from_text.psf, 1), 'B');

    std::string psf;
    std::FILE *tmp = std::tmpfile();
    // The loaded font is saved as binary PSF into an unnamed temporary file; the position after
    // writing gives its size.
    psf_file_write(&from_text.psf, tmp);
    psf.resize(static_cast<std::size_t>(std::ftell(tmp)));
    std::rewind(tmp);
    ASSERT_EQ(std::fread(psf.data(), 1, psf.size(), tmp), psf.size());
    std::fclose(tmp);

    std::string path = temp_file("chart_font.psf", psf);
    // gzip -n leaves out the name and time stamp, -k keeps the PSF file, and -f replaces a .gz
    // already there.
    ASSERT_EQ(std::system(("gzip -n -f -k " + path).c_str()), 0);
    std::FILE *gz = std::fopen((path + ".gz").c_str(), "rb");
    std::string gzipped;
    for (int c; (c = std::getc(gz)) != EOF;) gzipped += static_cast<char>(c);
    std::fclose(gz);

    for (const std::string &bytes : {psf, gzipped}) {
        psf_file_holder font;
        ASSERT_EQ(load(font, bytes), "");
        EXPECT_EQ(font.psf.length, 2u);
        // Each glyph here is two one-byte rows, so the first 4 bytes cover both glyphs of the
        // font.
        EXPECT_EQ(std::memcmp(font.psf.data, from_text.psf.data, 4), 0);
        EXPECT_EQ(first_code_point(font.psf, 0), 'A');
    }
    struct bad_case {
        std::string bytes;
        const char *message;
    };
    // A PSF cut to 20 bytes, a gzip stream missing its last 12 bytes, and text that is no font
    // must all be refused. An empty expected message checks only that some message is given.
    const bad_case bad[] = {
        {psf.substr(0, 20), ""},
        {gzipped.substr(0, gzipped.size() - 12), ""},
        {"hello\n", ""},
    };
    for (const bad_case &c : bad) {
        psf_file_holder font;
        std::string message = load(font, c.bytes);
        EXPECT_NE(message, "");
        if (*c.message) {
            EXPECT_EQ(message, c.message);
        }
    }
}

#if GLIFFEN_IMPORTED_FONTS
// The fonts gliffen-import reads come as it makes them without options:
// every glyph with a code point, in code point order, in the font's cell.
TEST(Load, FontsThatGliffenImportReads)
{
    const std::string narrow = "00000000181824247E42424242000000";  // 'A', 8 wide
    const std::string wide(64, 'F');                                  // 16 wide, all set
    psf_file_holder font;
    // B is listed before A, yet the glyphs come out in code point order with A as glyph 0.
    ASSERT_EQ(load(font, "0042:" + wide + "\n0041:" + narrow + "\n"), "");
    ASSERT_EQ(font.psf.length, 2u);
    EXPECT_EQ(font.psf.width, 16u);
    EXPECT_EQ(font.psf.height, 16u);
    EXPECT_EQ(first_code_point(font.psf, 0), 'A');
    EXPECT_EQ(first_code_point(font.psf, 1), 'B');
    // Each glyph is 16 rows of 2 bytes, 32 bytes, so glyph 1 starts at byte 32. The narrow glyph
    // fills only the left byte of each row, and the wide glyph is all set.
    for (std::uint32_t row = 0; row < 16; ++row) {
        EXPECT_EQ(font.psf.data[row * 2], std::stoul(narrow.substr(row * 2, 2), nullptr, 16)) << row;
        EXPECT_EQ(font.psf.data[row * 2 + 1], 0);
        EXPECT_EQ(font.psf.data[32 + row * 2], 0xFF);
    }
    psf_file_holder bad;
    EXPECT_EQ(load(bad, "0041:0\n").rfind("line 1: ", 0), 0u);  // the reader's own message

    // A PCF font in gzip, from its file (the gzip file is no PSF font).
    const char *pcf = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
    // The test is skipped where this PCF file is not installed. Otherwise it is read straight from
    // a file descriptor, gzip and all.
    if (access(pcf, R_OK) != 0) GTEST_SKIP() << "no " << pcf;
    psf_file_holder from_pcf;
    const int fd = open(pcf, O_RDONLY);
    EXPECT_EQ(load_font(from_pcf, fd), "");
    close(fd);
    EXPECT_EQ(from_pcf.psf.width, 8u);
    EXPECT_EQ(from_pcf.psf.height, 16u);
    EXPECT_GT(from_pcf.psf.length, 256u);

    // The same bytes from memory and through a pipe, which cannot be read
    // a second time.
    std::string packed;
    std::FILE *f = std::fopen(pcf, "rb");
    for (int c; (c = std::getc(f)) != EOF;) packed += static_cast<char>(c);
    std::fclose(f);
    psf_file_holder through_pipe;
    EXPECT_EQ(load(through_pipe, packed), "");
    EXPECT_EQ(through_pipe.psf.length, from_pcf.psf.length);
}

std::string gzip_of(const std::string &bytes)
{
    z_stream zs{};
    // Window bits of 15 + 16 ask zlib for a gzip wrapper instead of a zlib one.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is an upper bound on the output, so the single Z_FINISH call below can complete
    // the stream, which is why Z_STREAM_END is expected.
    std::string packed(deflateBound(&zs, bytes.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cut down to the bytes actually written.
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    return packed;
}

// Every way a font's first bytes (gzip: what it inflates to) can send it,
// taken alike from memory and through a pipe (load), to the same font or
// the same message.
TEST(Load, EveryKindOfInputTakesTheSameWayFromMemoryAndThroughAPipe)
{
    const std::string hex = "0041:00000000181824247E42424242000000\n";
    const std::string type1 = "%!PS-AdobeFont-1.0: Nothing 001.000\n";
    const std::string description =
        "%PSF2\nVersion: 0\nFlags: 0\nWidth: 8\nHeight: 1\nLength: 1\n%\nBitmap: ########\n";
    const std::string outline_refusal = "it is an outline font, not a bitmap font: make a console font of it first "
                                        "with gliffen-import --height N (N rows, such as 16)";
    // Plain .hex and gzipped .hex both load at 16 rows. A description and a Type 1 font are
    // recognised only when uncompressed: gzipped, both are refused as not PSF.
    const struct {
        const char *what;
        std::string bytes;
        std::string message;
        std::uint32_t height;
    } cases[] = {
        {".hex", hex, "", 16},
        {".hex in gzip", gzip_of(hex), "", 16},
        {"description", description, "", 1},
        {"description in gzip", gzip_of(description), "File is not a PSF file", 0},
        {"Type 1", type1, outline_refusal, 0},
        {"Type 1 in gzip", gzip_of(type1), "File is not a PSF file", 0},
        {"a NUL byte first", std::string("\0%PSF2\n", 7),
         "not a font: it begins with a NUL byte, and a font description is text", 0},
    };
    for (const auto &c : cases) {
        psf_file_holder font;
        EXPECT_EQ(load(font, c.bytes), c.message) << c.what;
        if (c.message.empty()) {
            // The height is checked only for fonts that loaded; the refused cases carry 0, which
            // is never read.
            EXPECT_EQ(font.psf.height, c.height) << c.what;
        }
    }
}
#endif

TEST(Load, EveryInstalledConsoleFontIsCharted)
{
    const std::filesystem::path dir = "/usr/share/consolefonts";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no " << dir;
    int charted = 0;
    // Every file whose name contains .psf, gzipped or not, is loaded from a descriptor, charted
    // with default options and written to /dev/null.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".psf") == std::string::npos) continue;
        SCOPED_TRACE(name);
        psf_file_holder font;
        const int fd = open(entry.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string message = load_font(font, fd);
        close(fd);
        ASSERT_EQ(message, "");
        chart_options options;
        options.name = name;
        chart_plan plan;
        ASSERT_EQ(plan_chart(font.psf, options, plan), "");
        std::FILE *sink = std::fopen("/dev/null", "wb");
        EXPECT_EQ(write_chart_png(font.psf, plan, sink), "");
        std::fclose(sink);
        ++charted;
    }
    // This keeps a directory holding no .psf file from passing without charting anything.
    EXPECT_GT(charted, 0);
}

}  // namespace
