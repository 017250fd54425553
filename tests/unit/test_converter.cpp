// In-process tests of the conversion run and of what needs a hook: the line
// reader over every block size, allocation failures, and the shell's option
// split running out of memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gliffen.h"
#include "linereader.h"
#include "psfint.h"

// The shell's code, its entry point renamed, so that its private option
// split can be called here.
#define main cnvshell_main
#include "../../shell/cnvshell.cpp"
#undef main

namespace {

const std::string WORKED_EXAMPLE =
    "// two-glyph test font\n%PSF2\nVersion: 0\nFlags: 1\nLength: 2\nWidth: 8\nHeight: 4\n%\n"
    "Unicode: [00000041];\nBitmap: --####-- -#----#-\n########\n-#----#-\n%\n"
    "Bitmap: ######## #------# #------# ########\nUnicode: [00000042];[00000043+00000301];\n";

const std::string WORKED_EXAMPLE_PSF2 = std::string(
    "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\x01\0\0\0\x02\0\0\0\x04\0\0\0\x04\0\0\0\x08\0\0\0"
    "\x3C\x42\xFF\x42\xFF\x81\x81\xFF\x41\xFF\x42\xFE\x43\xCC\x81\xFF", 48);

struct run_result {
    const char *message;
    std::string output;
    std::string diagnostics;
};

// One conversion run over an in-memory input, output to a temporary file.
run_result convert(const std::string &input)
{
    std::string copy = input;
    std::FILE *in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    std::FILE *out = std::tmpfile();
    testing::internal::CaptureStderr();
    const char *message = cnv_execute(in, out);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    std::string output;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) output.push_back(static_cast<char>(c));
    std::fclose(in);
    std::fclose(out);
    return {message, output, diagnostics};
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
