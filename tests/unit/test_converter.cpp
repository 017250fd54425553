// In-process tests of the conversion run and of what needs a hook: the line
// reader over every block size, allocation failures, and the shell's option
// split running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "cnvobserve.h"
#include "cnvshell.h"
#include "cnvtesthooks.h"
#include "data.h"
#include "gliffen.h"
#include "linereader.h"
#include "psftesthooks.h"

namespace {

const std::string WORKED_EXAMPLE = the_worked_example().text;
const std::string WORKED_EXAMPLE_PSF2 = the_worked_example().psf2;

struct run_result {
    const char *message;
    std::string output;
    std::string diagnostics;
};

// One conversion run over an in-memory input, output to a temporary file;
// the diagnostics are the line the failure shows.
run_result convert(const std::string &input, const cnv_options &options = {})
{
    std::string copy = input;
    std::FILE *in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    std::FILE *out = std::tmpfile();
    const cnv_result result = cnv_convert(in, out, options);
    char diagnostic[CNV_DIAGNOSTIC_SIZE];
    std::string diagnostics(diagnostic, cnv_diagnostic(result, diagnostic, sizeof diagnostic));
    std::string output;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) output.push_back(static_cast<char>(c));
    std::fclose(in);
    std::fclose(out);
    return {cnv_message(result), output, diagnostics};
}

std::string header(int width, int height, int length, int flags = 1)
{
    return "%PSF2\nVersion: 0\nFlags: " + std::to_string(flags) + "\nWidth: " + std::to_string(width) +
           "\nHeight: " + std::to_string(height) + "\nLength: " + std::to_string(length) + "\n%\n";
}

// The glyph bytes of a PSF2 output (no Unicode table).
std::string glyph_bytes(const std::string &psf, std::size_t count)
{
    return psf.size() >= 32 + count ? psf.substr(32, count) : "short file";
}

TEST(ConverterRun, WorkedExampleGivesTheFortyEightByteFile)
{
    run_result r = convert(WORKED_EXAMPLE);
    EXPECT_EQ(r.message, nullptr);
    EXPECT_EQ(r.output, WORKED_EXAMPLE_PSF2);
    EXPECT_EQ(r.diagnostics, "");
}

// How a drawing reaches the glyph's bytes.
TEST(ConverterRun, DrawingTable)
{
    struct drawing_case {
        const char *what;
        std::string body;      // after an 8x4 header without Unicode table, Length 2
        std::string bytes;     // the 8 bytes of glyphs 0 and 1
    };
    const std::string box = "\xFF\x81\x81\xFF";
    const std::vector<drawing_case> cases = {
        {"one line", "Bitmap: ######## #------# #------# ########\n", box + std::string(4, '\0')},
        {"four lines", "Bitmap: ########\n#------#\n#------#\n########\n", box + std::string(4, '\0')},
        {"one pixel a line",
         "Bitmap:  \n" + [] {
             std::string s;
             for (char c : std::string("#########------##------#########")) s += std::string(1, c) + " x\n";
             return s;
         }(),
         box + std::string(4, '\0')},
        {"comment and carriage return", "Bitmap: ####//####\r\n####\r\n#--#\r\n#--#\r\n####\r\n%\r\n",
         std::string("\xFF\x99\xF0\0\0\0\0\0", 8)},
        {"cut short keeps the old pixels", "Bitmap: ########\n%\nBitmap: --\n%\n",
         std::string("\xFF\0\0\0\x3F\0\0\0", 8)},
        {"no bitmap copies the previous glyph", "Bitmap: ## ## ## ##\n%\n%\n",
         std::string("\xFF\0\0\0\xFF\0\0\0", 8)},
        {"NUL ends the line's text", std::string("Bitmap: ####\0####\n----\n#\n%\n", 27),
         std::string("\xF0\x80\0\0", 4) + std::string(4, '\0')},
        {"text after a complete bitmap ignored", "Bitmap: ######## ######## ######## ######## --\n",
         std::string(4, '\xFF') + std::string(4, '\0')},
        {"%STOP drops a glyph being drawn", "Bitmap: ########\n%\nBitmap: ####\n%STOPPED\n",
         std::string("\xFF\0\0\0\0\0\0\0", 8)},
    };
    for (const drawing_case &c : cases) {
        run_result r = convert(header(8, 4, 2, 0) + c.body);
        EXPECT_EQ(r.message, nullptr) << c.what;
        EXPECT_EQ(glyph_bytes(r.output, 8), c.bytes) << c.what;
    }
}

// Geometries with no bytes per glyph never store a pixel; the Unicode table
// is still written.
TEST(ConverterRun, EmptyGlyphGeometries)
{
    run_result width0 = convert(header(0, 2, 1) + "Bitmap: ## ##\nUnicode: [41];\n");
    EXPECT_EQ(width0.message, nullptr);
    EXPECT_EQ(width0.output.substr(32), "\x41\xFF");
    run_result length0 = convert(header(8, 4, 0));
    EXPECT_EQ(length0.message, nullptr);
    EXPECT_EQ(length0.output.size(), 32u);
}

// Lines at the edge of what the reader sees: a line of exactly 1999 bytes
// is seen whole, the 2000th byte of a line is thrown away, and a last line
// needs no line feed. Width 8 x Height 250 takes 2000 drawing characters.
TEST(ConverterRun, LineLengthLimitAndLastLine)
{
    struct limit_case {
        const char *what;
        std::string body;
        std::string glyph_end;  // the glyph's last two bytes
    };
    const std::string hashes_1999(1999, '#');
    const std::vector<limit_case> cases = {
        {"1999 bytes seen whole", "Bitmap: \n" + hashes_1999 + "\n-\n", "\xFF\xFE"},
        {"byte 2000 thrown away", "Bitmap: \n" + hashes_1999 + "-\n#\n", "\xFF\xFF"},
        {"5000 bytes, the rest thrown away", "Bitmap: \n" + hashes_1999 + std::string(3001, '-') + "\n-\n",
         "\xFF\xFE"},
        {"last line without a line feed", "Bitmap: \n" + hashes_1999 + "\n-", "\xFF\xFE"},
        {"last line without a line feed, CR before it", "Bitmap: \r\n" + hashes_1999 + "\r\n-\r", "\xFF\xFE"},
    };
    for (const limit_case &c : cases) {
        run_result r = convert(header(8, 250, 1, 0) + c.body);
        EXPECT_EQ(r.message, nullptr) << c.what;
        EXPECT_EQ(r.diagnostics, "") << c.what;
        EXPECT_EQ(r.output.size(), 32u + 250) << c.what;
        if (r.output.size() == 32 + 250) {
            EXPECT_EQ(r.output.substr(32 + 248), c.glyph_end) << c.what;
        }
    }
}

// A bitmap is complete only after a drawing character, even where the
// geometry leaves no pixel to draw.
TEST(ConverterRun, EmptyGeometryBitmapCompletesOnlyOnADrawingCharacter)
{
    struct geometry_case {
        int width, height;
    };
    for (geometry_case g : std::vector<geometry_case>{{16, 0}, {0, 0}, {0, 3}}) {
        run_result r = convert(header(g.width, g.height, 2) + "Bitmap: \nBitmap: ##\n");
        EXPECT_STREQ(r.message, "Invalid input format") << g.width << "x" << g.height;
        EXPECT_EQ(r.diagnostics, "Line 9: Unknown variable name 'Bitmap'\n") << g.width << "x" << g.height;
    }
}

// A font that fills several of the reader's blocks, moved by a leading
// comment of every length over a period of its lines, so that line ends,
// rows and "//" fall on every position across a block's end; with LF and
// with CR LF, rows of whole bytes (of one, two and three bytes, each drawn
// by a loop of its own) and rows that end inside a byte. Every
// variant gives the same file, whose bitmaps are checked against the rows.
TEST(ConverterRun, BlockBoundariesChangeNothing)
{
    constexpr int GLYPHS = 1000;
    for (int width : {16, 12, 8, 24}) {
        auto row_bits = [width](int glyph, int row) {
            return static_cast<unsigned>((glyph * 2654435761u + row * 40503u) >> 7) & ((1u << width) - 1);
        };
        auto font = [&](const std::string &eol) {
            std::string text = "%PSF2" + eol + "Version: 0" + eol + "Flags: 1" + eol + "Width: " +
                               std::to_string(width) + eol + "Height: 16" + eol + "Length: " +
                               std::to_string(GLYPHS) + eol + "%" + eol;
            for (int g = 0; g < GLYPHS; ++g) {
                char unicode[32];
                // A carriage return at the end of a Unicode text would add
                // the last code point again: the comment keeps it out.
                std::snprintf(unicode, sizeof unicode, "Unicode: [%08x];//", 0x100 + g);
                text += unicode + eol + "Bitmap: ";
                for (int row = 0; row < 16; ++row) {
                    for (int x = width - 1; x >= 0; --x) text += (row_bits(g, row) >> x) & 1 ? '#' : '-';
                    text += row % 2 ? "//c" + eol : eol;  // every other row with a comment
                }
                text += "%" + eol;
            }
            return text;
        };
        std::string expected_bitmaps;
        const int row_size = (width + 7) / 8;
        for (int g = 0; g < GLYPHS; ++g)
            for (int row = 0; row < 16; ++row) {
                unsigned bits = row_bits(g, row) << (8 * row_size - width);
                for (int b = row_size - 1; b >= 0; --b) expected_bitmaps += static_cast<char>(bits >> (8 * b));
            }

        const std::string lf = font("\n");
        ASSERT_GT(lf.size(), 2u * 65536) << "the font must span several blocks";
        run_result first = convert(lf);
        ASSERT_EQ(first.message, nullptr);
        EXPECT_EQ(first.output.substr(32, expected_bitmaps.size()), expected_bitmaps) << "width " << width;
        // Two lines of a row: one plain, one with a comment.
        const std::size_t period = static_cast<std::size_t>(2 * width + 5);
        for (const std::string &body : {lf, font("\r\n")}) {
            for (std::size_t shift = 0; shift <= period + 2; ++shift) {
                run_result r = convert("//" + std::string(shift, 'x') + "\n" + body);
                const bool crlf = body.size() != lf.size();
                ASSERT_EQ(r.message, nullptr) << "width " << width << " shift " << shift << " CR LF " << crlf;
                EXPECT_EQ(r.output, first.output) << "width " << width << " shift " << shift << " CR LF " << crlf;
            }
        }
    }
}

// Rows one a line are drawn whole bytes at a time, with loops of their own
// for fonts 8 and 16 pixels wide. A row line with one character that is no
// drawing character (or the other drawing character) must draw as the same
// rows written on one line with blanks between them, which is drawn
// character by character: the rows after it then shift by one pixel.
TEST(ConverterRun, RowLinesDrawAsOneLongLine)
{
    constexpr int HEIGHT = 4;
    constexpr int GLYPHS = 3;
    for (int width : {8, 16, 24}) {
        std::vector<std::string> rows;
        for (int i = 0; i < GLYPHS * HEIGHT; ++i) {
            std::string row;
            for (int x = 0; x < width; ++x) row += ((i * 7 + x * x) % 5) < 2 ? '#' : '-';
            rows.push_back(row);
        }
        for (int position = 0; position < width; ++position) {
            for (char replacement : {' ', 'x', '\r', '#', '-'}) {
                std::vector<std::string> changed = rows;
                changed[HEIGHT + 1][position] = replacement;  // glyph 1, its second row
                std::string per_line = header(width, HEIGHT, GLYPHS, 0);
                std::string one_line = per_line;
                for (int g = 0; g < GLYPHS; ++g) {
                    per_line += "Bitmap: \n";
                    one_line += "Bitmap: ";
                    for (int row = 0; row < HEIGHT; ++row) {
                        per_line += changed[g * HEIGHT + row] + "\n";
                        one_line += changed[g * HEIGHT + row] + " ";
                    }
                    per_line += "%\n";
                    one_line += "\n%\n";
                }
                SCOPED_TRACE(testing::Message() << "width " << width << " position " << position
                                                << " byte " << static_cast<int>(replacement));
                run_result expected = convert(one_line);
                run_result r = convert(per_line);
                ASSERT_EQ(expected.message, nullptr);
                EXPECT_EQ(r.message, nullptr);
                EXPECT_EQ(r.output, expected.output);
            }
        }
    }
}

TEST(ConverterRun, RecordAndGlyphBufferAllocationFailures)
{
    bool succeeded = false;
    for (long n = 0; n < 50 && !succeeded; ++n) {
        psf_mem_fail_after(n);
        run_result r = convert(WORKED_EXAMPLE);
        psf_mem_fail_after(-1);
        if (r.message) {
            EXPECT_STREQ(r.message, "Out of memory") << n;
            EXPECT_EQ(r.output, "") << n;
        }
        succeeded = r.message == nullptr;
    }
    EXPECT_TRUE(succeeded);
}

TEST(ConverterRun, RunStateIsResetBetweenRuns)
{
    EXPECT_STREQ(convert("%PSF2\nVersion: 0\nFlags: 1\n").message, "Attempt to save an empty file");
    EXPECT_EQ(convert(WORKED_EXAMPLE).output, WORKED_EXAMPLE_PSF2);
}

// ---------------------------------------------------------------------------
// Usual glyph sections are read straight from the block; everything else
// goes to the line loop. Both must give the same file, the same returned
// text and the same diagnostics for every description.

// A random description built mostly of usual sections, with now and then
// what makes a section unusual or wrong: CR LF, comments, short and long
// rows, stray bytes, NUL bytes, lines longer than the part seen, empty and
// comment lines between rows, other names, sequences, "%STOP", text cut
// anywhere.
// The line loop reads every line while one stands.
struct line_loop_only {
    line_loop_only() { cnv_read_sections_straight(false); }
    ~line_loop_only() { cnv_read_sections_straight(true); }
    line_loop_only(const line_loop_only &) = delete;
    line_loop_only &operator=(const line_loop_only &) = delete;
};

std::string random_description(std::mt19937 &rng, std::size_t sections)
{
    // A row of 1992 fits the part seen of a line on its own, but not after
    // the name on the Bitmap line.
    static const int WIDTHS[] = {8, 16, 12, 32, 64, 5, 0, 24, 1992};
    static const int HEIGHTS[] = {16, 4, 1, 0, 3, 40};  // 64 x 40 on one line is longer than the part seen
    const int width = WIDTHS[rng() % 9];
    const int height = width > 64 ? 1 + static_cast<int>(rng() % 3) : HEIGHTS[rng() % 6];
    if (width > 64) sections = std::min<std::size_t>(sections, 4);
    auto one_in = [&rng](unsigned n) { return rng() % n == 0; };
    const unsigned odd = 4 + rng() % 60;  // how rare the deviations are
    const std::string eol = one_in(3) ? "\r\n" : "\n";
    auto line_end = [&] {
        if (one_in(odd)) return (one_in(2) ? std::string(" // note") : one_in(2) ? "//" : std::string("//\0n", 4)) + eol;
        return one_in(odd) ? std::string("\r\n") : eol;
    };
    auto row = [&](int pixels) {
        std::string text;
        for (int x = 0; x < pixels; ++x) text += rng() % 2 ? '#' : '-';
        if (one_in(odd) && !text.empty()) text[rng() % text.size()] = " x:\t"[rng() % 4];
        if (one_in(odd * 4)) text.insert(rng() % (text.size() + 1), 1, '\0');
        return text;
    };
    std::string text = (one_in(4) ? "// a font" + eol : "") + "%PSF2" + eol + "Version: 0" + eol + "Flags: " +
                       std::to_string(one_in(8) ? 0 : 1) + eol + "Width: " + std::to_string(width) + eol +
                       "Height: " + std::to_string(height) + eol + "Length: " +
                       std::to_string(sections - (one_in(6) ? 1 : 0)) + eol + "%" + eol;
    for (std::size_t g = 0; g < sections; ++g) {
        if (one_in(odd)) text += one_in(2) ? eol : "// glyph" + eol;
        if (!one_in(5)) {
            char unicode[64];
            std::snprintf(unicode, sizeof unicode, one_in(odd) ? "[%08zx+00000301];" : "[%08zx];", 0x100 + g);
            std::string value = one_in(odd) ? "[zz];" : one_in(odd) ? "" : unicode;
            if (one_in(odd * 2)) value.insert(rng() % (value.size() + 1), 1, '\0');
            if (one_in(odd)) {  // a line longer than the part seen, cut inside a piece
                for (int piece = 0; piece < 190; ++piece) value += "[00000041];";
            }
            text += (one_in(odd) ? "Unicode:  " : "Unicode: ") + value + (one_in(3) ? "//" + eol : line_end());
        }
        if (one_in(odd)) text += (one_in(2) ? "Foo: 1" : "Unicode:x") + eol;
        if (!one_in(odd)) {
            int rows = height + (one_in(odd) ? 1 : 0) - (one_in(odd) ? 1 : 0);
            int row_pixels = width + (one_in(odd) ? 1 : 0) - (one_in(odd) ? 1 : 0);
            text += one_in(odd) ? "Bitmap:  " : "Bitmap: ";
            if (one_in(4)) {  // the whole bitmap on the Bitmap line
                for (int r = 0; r < rows; ++r) text += row(row_pixels) + (one_in(odd) ? "" : " ");
                text += line_end();
            } else {
                for (int r = 0; r < rows; ++r) {
                    if (r > 0 && one_in(odd)) text += one_in(2) ? eol : "// row" + eol;  // between rows
                    text += row(row_pixels) + line_end();
                }
                if (rows <= 0) text += line_end();
            }
            if (one_in(odd)) text += std::string(2100, '#') + eol;
            if (one_in(odd)) text += "Unicode: [00000041];" + eol;
        }
        if (one_in(odd * 3)) text += "%STOP";
        else if (one_in(odd)) text += "%PSF2";
        else if (one_in(odd)) text += "%\r";
        else text += '%';
        text += line_end();
    }
    if (one_in(4)) text.resize(rng() % (text.size() + 1));
    return text;
}

TEST(ConverterRun, UsualSectionsReadStraightAsTheLineLoopReadsThem)
{
    std::mt19937 rng(22);
    for (int round = 0; round < 1500; ++round) {
        // Now and then enough sections for several blocks, whose ends cut
        // sections anywhere.
        std::size_t sections = round % 100 == 0 ? 900 + rng() % 200 : 1 + rng() % 12;
        std::string text = random_description(rng, sections);
        run_result straight = convert(text);
        run_result line_loop;
        {
            line_loop_only line_by_line;
            line_loop = convert(text);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(std::string(straight.message ? straight.message : "(none)"),
                  std::string(line_loop.message ? line_loop.message : "(none)"))
            << text;
        ASSERT_EQ(straight.diagnostics, line_loop.diagnostics) << text;
        ASSERT_EQ(straight.output, line_loop.output) << text;
    }
}

// Watched, a usual section read straight must tell the observer what the
// line loop tells of it, event for event, and gliffen-check must find the
// same in both readings.
std::string pixel_text(cnv_pixel p) { return std::to_string(p.column) + "," + std::to_string(p.row); }

std::string watched_events(const std::string &input, bool straight)
{
    std::string log;
    cnv_observer observer{};
    observer.context = &log;
    observer.line = [](void *context, std::int64_t number, std::string_view text, cnv_state state) {
        *static_cast<std::string *>(context) += "line " + std::to_string(number) + " " +
                                                std::to_string(static_cast<int>(state)) + " [" + std::string(text) + "]\n";
    };
    observer.line_lost = [](void *context, std::int64_t number, std::size_t seen, std::uint64_t length, bool nul) {
        *static_cast<std::string *>(context) += "lost " + std::to_string(number) + " " + std::to_string(seen) + " " +
                                                std::to_string(length) + " " + std::to_string(nul) + "\n";
    };
    observer.header_value = [](void *context, std::string_view name, std::string_view value, std::int32_t number) {
        *static_cast<std::string *>(context) +=
            "header " + std::string(name) + " [" + std::string(value) + "] " + std::to_string(number) + "\n";
    };
    observer.header_end = [](void *context, const psf_file &font) {
        *static_cast<std::string *>(context) += "header end " + std::to_string(font.length) + "\n";
    };
    observer.glyph_value = [](void *context, std::string_view name, std::string_view value) {
        *static_cast<std::string *>(context) += "value " + std::string(name) + " [" + std::string(value) + "]\n";
    };
    observer.drawn = [](void *context, std::string_view text, cnv_pixel before, cnv_pixel after, bool complete) {
        *static_cast<std::string *>(context) += "drawn [" + std::string(text) + "] " + pixel_text(before) + " " +
                                                pixel_text(after) + " " + std::to_string(complete) + "\n";
    };
    observer.glyph_end = [](void *context, const cnv_glyph &g, const psf_file &font) {
        std::string bitmap = g.number < font.length ? std::string(reinterpret_cast<const char *>(font.data) +
                                                                      g.number * font.charsize, font.charsize)
                                                    : "";
        *static_cast<std::string *>(context) +=
            "glyph " + std::to_string(g.number) + " " + std::to_string(static_cast<int>(g.how)) + " " +
            std::to_string(static_cast<int>(g.state)) + " " + std::to_string(g.bitmap_complete) + " " +
            pixel_text(g.cursor) + " [" + std::string(g.unicode) + "] " + std::to_string(g.code) + " " +
            std::to_string(g.stopped) + " " + bitmap + "\n";
    };
    observer.diagnostic = [](void *context, std::string_view text) {
        *static_cast<std::string *>(context) += "diagnostic " + std::string(text);
    };
    observer.unread = [](void *context, std::string_view bytes) {
        *static_cast<std::string *>(context) += "unread " + std::to_string(bytes.size()) + "\n";
    };
    observer.end = [](void *context, const psf_file &font, cnv_state state, bool stopped) {
        *static_cast<std::string *>(context) += "end " + std::to_string(font.length) + " " +
                                                std::to_string(static_cast<int>(state)) + " " +
                                                std::to_string(stopped) + "\n";
    };
    std::string copy = input;
    std::FILE *in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    psf_file font;
    psf_file_new(&font);
    cnv_result result;
    if (straight) {
        result = cnv_read_watched(in, &font, cnv_options{}, observer);
    } else {
        line_loop_only line_by_line;
        result = cnv_read_watched(in, &font, cnv_options{}, observer);
    }
    psf_file_delete(&font);
    std::fclose(in);
    return log + "result " + std::to_string(static_cast<int>(result.code)) + "\n";
}

std::string check_findings(const std::string &input, bool straight)
{
    std::string copy = input;
    std::FILE *in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    check_outcome outcome;
    if (straight) {
        outcome = check_description(in, check_options{});
    } else {
        line_loop_only line_by_line;
        outcome = check_description(in, check_options{});
    }
    std::fclose(in);
    std::string text = outcome.gliffen_message ? outcome.gliffen_message : "(writes)";
    for (const check_finding &f : outcome.findings) {
        text += '\n';
        text += format_finding("in", f);
    }
    return text;
}

TEST(ConverterRun, WatchedUsualSectionsTellWhatTheLineLoopTells)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 1500; ++round) {
        std::size_t sections = round % 100 == 0 ? 900 + rng() % 200 : 1 + rng() % 12;
        std::string text = random_description(rng, sections);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(watched_events(text, true), watched_events(text, false)) << text;
        ASSERT_EQ(check_findings(text, true), check_findings(text, false)) << text;
    }
}

// An observer may throw (gliffen-check's do, when memory runs out): the
// reading's block and glyph buffer are released on the way out, which the
// sanitizer build's leak check holds it to.
TEST(ConverterRun, WatchedReadingReleasesItsMemoryWhenTheObserverThrows)
{
    struct stop {};
    cnv_observer observer{};
    observer.line = [](void *, std::int64_t, std::string_view, cnv_state) {};
    observer.line_lost = [](void *, std::int64_t, std::size_t, std::uint64_t, bool) {};
    observer.header_value = [](void *, std::string_view, std::string_view, std::int32_t) {};
    observer.header_end = [](void *, const psf_file &) {};
    observer.glyph_value = [](void *, std::string_view, std::string_view) {};
    observer.drawn = [](void *, std::string_view, cnv_pixel, cnv_pixel, bool) {};
    // Thrown once the glyph buffer is there too.
    observer.glyph_end = [](void *, const cnv_glyph &, const psf_file &) { throw stop{}; };
    observer.diagnostic = [](void *, std::string_view) {};
    observer.unread = [](void *, std::string_view) {};
    observer.end = [](void *, const psf_file &, cnv_state, bool) {};
    std::string copy = WORKED_EXAMPLE;
    std::FILE *in = fmemopen(copy.data(), copy.size(), "rb");
    psf_file font;
    psf_file_new(&font);
    EXPECT_THROW(cnv_read_watched(in, &font, cnv_options{}, observer), stop);
    psf_file_delete(&font);
    std::fclose(in);
}

TEST(ShellOptionSplit, OutOfMemoryDropsTheOption)
{
    for (long successes : {0L, 1L}) {
        psf_mem_fail_after(successes);
        testing::internal::CaptureStderr();
        char text[] = "unknown=1";
        handle_option(1, text);
        std::string diagnostics = testing::internal::GetCapturedStderr();
        psf_mem_fail_after(-1);
        EXPECT_EQ(diagnostics, "GLIFFEN: Out of memory while parsing arguments.\n") << successes;
    }
}

// ---------------------------------------------------------------------------
// Line reader: every block size gives the same lines as a plain reading.

struct seen_line {
    long long number;
    std::string text;
    bool operator==(const seen_line &) const = default;
};

std::vector<seen_line> plain_reading(const std::string &input)
{
    std::vector<seen_line> lines;
    long long number = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t lf = input.find('\n', start);
        std::size_t end = lf == std::string::npos ? input.size() : lf;
        std::string text = input.substr(start, std::min<std::size_t>(end - start, 1999));
        text = text.substr(0, text.find('\0'));
        text = text.substr(0, text.find("//"));
        ++number;
        if (!text.empty()) lines.push_back({number, text});
        start = end + 1;
    }
    return lines;
}

std::vector<seen_line> block_reading(const std::string &input, std::size_t block_size)
{
    std::string copy = input;
    std::FILE *in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    std::vector<char> block(block_size);
    line_reader reader;
    line_reader_init(reader, in, block.data(), block.size());
    std::vector<seen_line> lines;
    std::string_view text;
    while (line_reader_next(reader, text) == line_status::line)
        lines.push_back({reader.line_number, std::string(text)});
    std::fclose(in);
    return lines;
}

// Lines whose line feed, comment mark, NUL byte, lone "/" or control byte
// falls on each side of the edges where a line is looked at 16 or 32
// bytes at a time.
std::string stops_at_chunk_edges()
{
    std::string input;
    for (std::size_t n = 0; n < 66; ++n) {
        std::string lead(n, n % 2 ? '#' : '-');
        input += lead + "\n" + lead + "//c\n" + lead + "/x/y\n" + lead + "\t/\n" + lead + '\0' + "z\n" + lead +
                 "/" + "/" + '\0' + "\n" + lead + "/";
    }
    return input;
}

TEST(LineReader, BlockBoundariesChangeNothing)
{
    const std::vector<std::string> inputs = {
        "",
        "a\nbc\n\n\ndef",
        "x//y\n//\n/\n/a/b//c\r\n \n\r\n",
        std::string(1998, 'a') + "\n" + std::string(1999, 'b') + "\n" + std::string(2000, 'c') + "\n" +
            std::string(2001, 'd') + "\n" + std::string(5000, 'e') + "\nlast",
        std::string(1997, 'f') + "//" + std::string(10, 'g') + "\n" + std::string(1998, 'h') + "//\n",
        std::string("ab\0cd\nef//\0gh\n\0\nij", 18),
        stops_at_chunk_edges(),
    };
    for (const std::string &input : inputs) {
        std::vector<seen_line> expected = plain_reading(input);
        for (std::size_t size : {1, 2, 3, 5, 7, 8, 16, 1999, 2000, 2001, 2002, 4096, 256 * 1024})
            EXPECT_EQ(block_reading(input, size), expected) << "block " << size << " input size " << input.size();
    }
}

TEST(LineReader, ReadErrorIsReported)
{
    std::FILE *in = std::fopen(".", "rb");
    ASSERT_NE(in, nullptr);
    char block[16];
    line_reader reader;
    line_reader_init(reader, in, block, sizeof block);
    std::string_view text;
    EXPECT_EQ(line_reader_next(reader, text), line_status::read_error);
    EXPECT_EQ(reader.read_error, EISDIR);
    std::fclose(in);
}

}  // namespace
