// gliffen-chart's command line: options, messages, exit status and what is
// left in the output file, as a user meets them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip.h"
#include "psf.h"
#include "files.h"
#include "process.h"

namespace {

struct result {
    int status = -1;
    std::string out, err;
};

// Runs the program with `args`, standard input from `input` (a path, or
// /dev/null), standard output and error into files.
result run(const std::vector<std::string> &args, const std::string &input = "/dev/null")
{
    process_request request;
    request.program = CHART_PROGRAM;
    request.argv = {CHART_PROGRAM};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.input = input;
    process_result r = run_program(request);
    return {r.status, r.out, r.err};
}

// A PSF2 file of `length` glyphs of 8 x `height`; glyph 0 is 'A' and glyph 1
// U+FFFD in its table.
std::string make_font_file(const std::string &name, std::uint32_t height, std::uint32_t length)
{
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    EXPECT_EQ(psf_file_create(&font, 8, height, length, 1), PSF_OK);
    for (std::uint32_t i = 0; i < font.length * font.charsize; ++i) font.data[i] = static_cast<std::uint8_t>(i * 37);
    psf_unicode_add(&font, 0, 'A');
    psf_unicode_add(&font, 1, 0xFFFD);
    const std::string path = testing::TempDir() + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(psf_file_write(&font, f), PSF_OK);
    std::fclose(f);
    return path;
}

const std::string png_signature = "\x89PNG\r\n\x1a\n";

TEST(ChartCli, OptionsMessagesAndStatus)
{
    const std::string font = make_font_file("cli_font.psf", 8, 4);
    const std::string bad = testing::TempDir() + "cli_bad.txt";
    write_text(bad, "%PSF2\nWidth: x\n");
    const std::string latin1 = testing::TempDir() + "cli_latin1.txt";
    write_text(latin1, "caf\xE9\n");
    const std::string out = testing::TempDir() + "cli_out.png";
    struct cli_case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    };
    const cli_case cases[] = {
        {{}, 2, "gliffen-chart: no font named"},
        {{"--columns", "20", font}, 2, "gliffen-chart: --columns: 16 or 32, not '20'\n"},
        {{"--scale=0", font}, 2, "gliffen-chart: --scale: a whole number from 1 to 64, not '0'\n"},
        {{"--glyphs", "9-3", font}, 2, "gliffen-chart: --glyphs: '9-3' is not a glyph number or a range A-B\n"},
        // Numbers are decimal, or hex after 0x: a leading 0 is no octal.
        {{"--columns", "020", font}, 2, "gliffen-chart: --columns: 16 or 32, not '020'\n"},
        {{"--scale", "065", font}, 2, "gliffen-chart: --scale: a whole number from 1 to 64, not '065'\n"},
        {{"--glyphs", "09", font, out}, 1, "gliffen-chart: " + font + ": --glyphs: the font has 4 glyphs, numbered 0 to 3\n"},
        {{"--glyphs", "0x10-", font, out}, 1, "gliffen-chart: " + font + ": --glyphs: the font has 4 glyphs, numbered 0 to 3\n"},
        {{"--bogus", font}, 2, "gliffen-chart: unknown option '--bogus'\n"},
        {{font, "--scale"}, 2, "gliffen-chart: option '--scale' needs a value\n"},
        {{"--text", "a", "--text-file", "x", font}, 2, "gliffen-chart: --text and --text-file cannot both be given\n"},
        {{font, out, "extra"}, 2, "gliffen-chart: too many file names: 'extra'\n"},
        {{"/nonexistent/font.psf", out}, 1, "gliffen-chart: /nonexistent/font.psf: No such file or directory\n"},
        {{bad, out}, 1, ""},
        {{font, "/nonexistent/dir/out.png"}, 1, "gliffen-chart: /nonexistent/dir/out.png: No such file or directory\n"},
        {{"--glyphs", "4-", font, out}, 1, "gliffen-chart: " + font + ": --glyphs: the font has 4 glyphs, numbered 0 to 3\n"},
        {{"--text-file", "/nonexistent/t.txt", font, out}, 1, "gliffen-chart: /nonexistent/t.txt: No such file or directory\n"},
        {{"--text", "A\xFF", font, out}, 1, "gliffen-chart: --text: The text is not UTF-8 (line 1)\n"},
        {{"--text-file", latin1, font, out}, 1, "gliffen-chart: " + latin1 + ": The text is not UTF-8 (line 1)\n"},
        {{font, font}, 1, "gliffen-chart: The input file '" + font + "' cannot also be the output file.\n"},
    };
    for (const cli_case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        // One line of our own, after any "Line N:" lines of the description
        // reader; a usage error adds the hint to --help.
        std::string err = r.err;
        const std::string hint = "Try 'gliffen-chart --help' for more information.\n";
        if (c.status == 2) {
            ASSERT_GE(err.size(), hint.size());
            EXPECT_EQ(err.substr(err.size() - hint.size()), hint);
            err.resize(err.size() - hint.size());
        }
        const std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("gliffen-chart: ", 0), 0u) << r.err;
        EXPECT_EQ(err.find("gliffen-chart: "), err.size() - last.size()) << r.err;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0);  // no failed run left an output behind
}

TEST(ChartCli, PicturesGoWhereTheyAreAsked)
{
    const std::string font = make_font_file("cli_font2.psf", 8, 4);
    const std::string out = testing::TempDir() + "cli_out2.png";
    const std::string text = testing::TempDir() + "cli_text.txt";
    write_text(text, "AAz\n");

    result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: gliffen-chart [options] FONT [OUTPUT.png]\n", 0), 0u);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("gliffen-chart ", 0), 0u);

    r = run({font, out});  // a file
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(out).rfind(png_signature, 0), 0u);
    r = run({"--", font});  // standard output that is not a terminal: PNG
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_text(out));
    r = run({"-", "-"}, font);  // both standard streams
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(png_signature, 0), 0u);
    r = run({"--terminal", font});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("cli_font2.psf  PSF2  8x8  4 glyphs"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("U+0041"), std::string::npos);

    // A character without a glyph is listed once, and the picture made.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--text", "AAz\\nz", font, out}, {"--text-file", text, font, out},
          {"--text-file=" + text, "--terminal", font}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "gliffen-chart: warning: " + font + ": no glyph for U+007A, drawn as U+FFFD\n");
    }
}

TEST(ChartCli, ARefusedChartLeavesTheOutputAsItWas)
{
    const std::string font = make_font_file("cli_big.psf", 16, 512);
    const std::string out = testing::TempDir() + "cli_kept.png";
    write_text(out, "old bytes");
    result r = run({"--scale", "64", font, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("gliffen-chart: " + font + ": The chart would be ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; --scale "), std::string::npos) << r.err;
    EXPECT_EQ(read_text(out), "old bytes");
    r = run({font, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gliffen-chart: /dev/full: No space left on device\n");
}

// Hostile fonts and texts, each run with its address space limited: every
// run ends with its message and status, never by a signal or an uncaught
// exception.
TEST(ChartCli, HostileInputWithinALimitedAddressSpace)
{
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
    const std::string font = make_font_file("cli_hostile.psf", 8, 4);
    const std::string out = testing::TempDir() + "cli_hostile.png";
    std::remove(out.c_str());
    const std::string huge_glyphs = testing::TempDir() + "cli_huge_glyphs.txt";
    write_text(huge_glyphs, "%PSF2\nVersion: 0\nFlags: 0\nWidth: 100000\nHeight: 100000\nLength: 1\n%\n");
    // Length 1, glyphs of 0 bytes, height and width 100000.
    const std::string huge_psf = testing::TempDir() + "cli_huge_glyphs.psf";
    write_text(huge_psf, std::string("\x72\xb5\x4a\x86\0\0\0\0\x20\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0"
                                     "\xa0\x86\x01\0\xa0\x86\x01\0", 32));
    const std::string tabs = testing::TempDir() + "cli_tabs.txt";
    write_text(tabs, std::string(16 << 20, '\t'));
    const std::string a_text = testing::TempDir() + "cli_a.txt";
    write_text(a_text, std::string(20000, 'A'));
    // 4096 sequences of 499 A and one more code point each: a text of A
    // goes 499 code points into every one of them at every place.
    const std::string sequences = testing::TempDir() + "cli_sequences.psf";
    {
        psf_file_holder f_record;
        psf_file &f = f_record.psf;
        ASSERT_EQ(psf_file_create(&f, 8, 16, 4096, 1), PSF_OK);
        ASSERT_EQ(psf_unicode_add(&f, 0, 'A'), PSF_OK);
        for (std::uint32_t g = 0; g < 4096; ++g) {
            ASSERT_EQ(psf_unicode_add(&f, static_cast<std::uint16_t>(g), SEQ_SEPARATOR), PSF_OK);
            for (int i = 0; i < 499; ++i) ASSERT_EQ(psf_unicode_add(&f, static_cast<std::uint16_t>(g), 'A'), PSF_OK);
            ASSERT_EQ(psf_unicode_add(&f, static_cast<std::uint16_t>(g), 0x4E00 + g), PSF_OK);
        }
        std::FILE *file = std::fopen(sequences.c_str(), "wb");
        ASSERT_EQ(psf_file_write(&f, file), PSF_OK);
        std::fclose(file);
    }
    // 2 GiB of zeros in gzip members of 64 MiB.
    const std::string bomb = testing::TempDir() + "cli_bomb.gz";
    {
        const std::vector<std::uint8_t> member = gzip_bytes(std::vector<std::uint8_t>(64 << 20, 0));
        std::string bytes;
        for (int i = 0; i < 32; ++i) bytes.append(member.begin(), member.end());
        write_text(bomb, bytes);
    }
    // A BDF font's first line, then 512 MiB of blanks, gzip-compressed.
    const std::string blank_bomb = testing::TempDir() + "cli_blank_bomb.bdf.gz";
    {
        const std::vector<std::uint8_t> packed = gzip_font_start_then_blanks("STARTFONT 2.1\n", 512);
        write_text(blank_bomb, std::string(packed.begin(), packed.end()));
    }
    const auto too_large_text = [](const std::string &font_name) {
        return "gliffen-chart: " + font_name + ": The text sample would be more than ";
    };
    struct hostile_case {
        std::string what;
        std::vector<std::string> args;
        std::string piped;      // standard input through a pipe (at most a pipe's buffer)
        rlim_t limit_kib;
        int status;
        std::string err;        // the start of standard error
    };
    const hostile_case cases[] = {
        // No thread can start in so little room: the pipe is read without one.
        {"a font through a pipe", {"-", "-"}, read_text(font), 12000, 0, ""},
        {"a description asking for glyphs of 100000 x 100000", {huge_glyphs, out}, "", 256 << 10, 1,
         "gliffen-chart: " + huge_glyphs + ": Glyphs of 100000 x 100000 pixels do not fit in a picture"},
        {"16 MiB of tabs", {"--text-file", tabs, font, out}, "", 256 << 10, 1, too_large_text(font)},
        {"16 MiB of tabs, in the terminal", {"--text-file", tabs, "--terminal", font}, "", 256 << 10, 1,
         too_large_text(font)},
        {"a text of A against sequences of A", {"--text-file", a_text, sequences, out}, "", 256 << 10, 1,
         too_large_text(sequences)},
        {"a PSF header claiming glyphs of 100000 x 100000 in no bytes", {huge_psf, out}, "", 256 << 10, 1,
         "gliffen-chart: " + huge_psf + ": Glyphs of 100000 x 100000 pixels do not fit in a picture"},
        {"a gzip bomb by name", {bomb, out}, "", 256 << 10, 1, "gliffen-chart: " + bomb + ": File is not a PSF file\n"},
        {"a BDF font inflating past the memory at hand", {blank_bomb, out}, "", 256 << 10, 1,
         "gliffen-chart: " + blank_bomb + ": Out of memory\n"},
        // Endless NUL bytes, once read as one endless empty line of a description.
        {"/dev/zero", {"/dev/zero", out}, "", 256 << 10, 1,
         "gliffen-chart: /dev/zero: not a font: it begins with a NUL byte, and a font description is text\n"},
    };
    for (const hostile_case &c : cases) {
        SCOPED_TRACE(c.what);
        process_request request;
        request.program = CHART_PROGRAM;
        request.argv = {CHART_PROGRAM};
        request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
        request.in_child = [&c] {
            int ends[2];
            if (!c.piped.empty() && pipe(ends) == 0) {
                if (write(ends[1], c.piped.data(), c.piped.size()) != static_cast<ssize_t>(c.piped.size())) _exit(126);
                close(ends[1]);
                dup2(ends[0], 0);
                close(ends[0]);
            }
            rlimit limit{c.limit_kib << 10, c.limit_kib << 10};
            setrlimit(RLIMIT_AS, &limit);
        };
        process_result r = run_program(request);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
