// Runs the built gliffen in a fresh temporary directory, case by case from
// a table: arguments, input file, exit status, standard output, standard
// error and the output file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data.h"
#include "files.h"
#include "process.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;

// Both strings are taken once, at static initialisation, and every case below reuses them.
const std::string EXAMPLE = the_worked_example().text;
const std::string EXAMPLE_PSF2 = the_worked_example().psf2;

std::string example_psf1() { return the_worked_example().psf1; }

// The example in PSF1 geometry, marked PSF2.
std::string example_psf1_as_psf2()
{
    // The s suffix makes the literal a std::string of its full length, so the embedded zero bytes
    // are kept.
    std::string file = "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\x01\0\0\0\0\x01\0\0\x04\0\0\0\x04\0\0\0\x08\0\0\0"
                       "\x3C\x42\xFF\x42\xFF\x81\x81\xFF"s +
                       std::string(254 * 4, '\0') + "\x41\xFF\x42\xFE\x43\xCC\x81\xFF"s;
    for (int i = 2; i < 256; ++i) file += "\xFF";
    return file;
}

// Appended after "Syntax: " and the program name.
const std::string HELP_TAIL =
    " textfile psffile { options }\n\nOptions:\n\n--psf1: Save in PSF1 format.\n--psf2: Save in PSF2 format.\n\n";

std::string header(const std::string &values) { return "%PSF2\n" + values + "%\n"; }
const std::string GEOMETRY = "Version: 0\nFlags: 1\nWidth: 8\nHeight: 4\nLength: 2\n";
// Four rows of eight '#', matching Width 8 and Height 4 in GEOMETRY.
const std::string GLYPH = "Bitmap: ######## ######## ######## ########\n";

// 65536 glyph sections, then glyph 65536 with a Unicode text.
std::string glyph_65536_with_unicode()
{
    std::string text = header("Version: 0\nFlags: 1\nWidth: 8\nHeight: 1\nLength: 65537\n");
    // Each "%" line closes one glyph section, so the Unicode line belongs to glyph index 65536.
    // That index is within Length 65537, yet the case below still expects "Character index out of
    // range".
    for (int i = 0; i < 65536; ++i) text += "%\n";
    return text + "Unicode: [41];\n%\n";
}

struct cli_case {
    const char *what;
    std::vector<std::string> args;
    std::string input;  // written to in.txt (and fed as standard input)
    int status;
    std::string out;                        // standard output, byte for byte
    std::vector<std::string> err;           // standard error lines
    std::optional<std::string> out_file;    // out.psf afterwards; nullopt: absent
    // When left empty, no out.psf exists before the run.
    std::optional<std::string> old_out = {};  // out.psf before the run
    // An empty argv0 makes the program print its default name, GLIFFEN.
    std::string argv0 = "gliffen";
    const char *stdout_path = nullptr;      // redirect standard output there
};

struct cli_result {
    int status = -1;
    std::string out;
    std::string err;
};

// lstat looks at the path itself without following a symbolic link.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

cli_result run_gliffen(const std::string &dir, const cli_case &c)
{
    process_request request;
    request.program = built_program("gliffen");
    request.argv = {c.argv0};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    request.dir = dir;
    // Without in.txt, standard input comes from /dev/null, so the program never waits on a
    // terminal. Because the run happens in dir, relative names resolve inside the scratch
    // directory.
    request.input = exists(dir + "/in.txt") ? "in.txt" : "/dev/null";
    if (c.stdout_path) request.output = c.stdout_path;
    process_result r = run_program(request);
    return {r.status, r.out, r.err};
}

// Adds a newline after each line; an empty list gives "", which matches a run with no standard
// error output.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

void check(const cli_case &c)
{
    // Each case gets a fresh directory, so no output file is left over from an earlier case.
    scratch_dir scratch{"gliffen-cli"};
    const std::string dir = scratch.path;
    // An empty input writes no in.txt at all, so such cases also read standard input from
    // /dev/null.
    if (!c.input.empty()) write_text(dir + "/in.txt", c.input);
    if (c.old_out) write_text(dir + "/out.psf", *c.old_out);
    cli_result r = run_gliffen(dir, c);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, joined(c.err)) << c.what;
    std::string out_file = dir + "/out.psf";
    if (c.out_file)
        EXPECT_EQ(exists(out_file) ? read_text(out_file) : "(absent)", *c.out_file) << c.what;
    else
        EXPECT_FALSE(exists(out_file)) << c.what;
    // The input file must come through the run unchanged.
    if (!c.input.empty()) {
        EXPECT_EQ(read_text(dir + "/in.txt"), c.input) << c.what;
    }
}

const std::vector<std::string> IN_OUT = {"in.txt", "out.psf"};
const std::string SYNTAX = "Syntax: gliffen";

TEST(Cli, ShellOptionsAndHelp)
{
    const std::string long_name(3000, 'n');
    // Help is matched in any case, after "-", "--" or "/". Arguments are checked from left to
    // right, so a bad option before help ends the run with status 1. An error names the option
    // without its prefix or any "=value", and it keeps 2000 characters of an over-long name. A
    // program name in help is cut to 1940 characters.
    const cli_case cases[] = {
        {"help", {"--help"}, "", 0, SYNTAX + HELP_TAIL, {}, std::nullopt},
        {"help in capitals", {"--HELP", "--bad"}, "", 0, SYNTAX + HELP_TAIL, {}, std::nullopt},
        {"help -h", {"-h"}, "", 0, SYNTAX + HELP_TAIL, {}, std::nullopt},
        {"help /H", {"/H"}, "", 0, SYNTAX + HELP_TAIL, {}, std::nullopt},
        {"help -?", {"-?"}, "", 0, SYNTAX + HELP_TAIL, {}, std::nullopt},
        {"rejection before help", {"--bad", "--help"}, "", 1, "", {"gliffen: Unknown option: bad."}, std::nullopt},
        {"-help is an option", {"-help"}, "", 1, "", {"gliffen: Unknown option: help."}, std::nullopt},
        {"--h is an option", {"--h"}, "", 1, "", {"gliffen: Unknown option: h."}, std::nullopt},
        {"--help=x is an option", {"--help=x"}, "", 1, "", {"gliffen: Unknown option: help."}, std::nullopt},
        {"lone dash", {"-"}, "", 1, "", {"gliffen: Unknown option: ."}, std::nullopt},
        {"lone slash", {"/"}, "", 1, "", {"gliffen: Unknown option: ."}, std::nullopt},
        {"value not reported", {"--psf3=x=y"}, "", 1, "", {"gliffen: Unknown option: psf3."}, std::nullopt},
        {"three dashes", {"---psf1"}, "", 1, "", {"gliffen: Unknown option: -psf1."}, std::nullopt},
        {"slash dash", {"/-psf1"}, "", 1, "", {"gliffen: Unknown option: -psf1."}, std::nullopt},
        {"name of 2001 characters", {"--" + std::string(2001, 'x')}, "", 1, "",
         {"gliffen: Unknown option: " + std::string(2000, 'x') + "."}, std::nullopt},
        {"rejected after the names keeps the output", {"in.txt", "out.psf", "-x"}, EXAMPLE, 1, "",
         {"gliffen: Unknown option: x."}, "old", "old"},
        {"default program name", {"-x"}, "", 1, "", {"GLIFFEN: Unknown option: x."}, std::nullopt, {}, ""},
        {"default name in help", {"-h"}, "", 0, "Syntax: GLIFFEN" + HELP_TAIL, {}, std::nullopt, {}, ""},
        {"long program name shortened in help", {"-h"}, "", 0, "Syntax: " + long_name.substr(0, 1940) + HELP_TAIL,
         {}, std::nullopt, {}, long_name},
        {"help to a full device", {"-h"}, "", 1, "", {"gliffen: No space left on device"}, std::nullopt, {},
         "gliffen", "/dev/full"},
    };
    for (const cli_case &c : cases) check(c);
}

TEST(Cli, FilesAndStreams)
{
    // Zero, one or two names choose between standard streams and files, and a third name only
    // draws a warning. "--" makes every later argument a name. The input and output are caught as
    // the same file even through "./in.txt". Giving --psf2 after --psf1 writes the PSF1 geometry
    // with a PSF2 header.
    const cli_case cases[] = {
        {"worked example", IN_OUT, EXAMPLE, 0, "", {}, EXAMPLE_PSF2},
        {"worked example --psf1", {"--psf1", "in.txt", "out.psf"}, EXAMPLE, 0, "", {}, example_psf1()},
        {"psf1 in any form", {"in.txt", "-PSF1=no", "out.psf"}, EXAMPLE, 0, "", {}, example_psf1()},
        {"--psf2 alone", {"/psf2", "in.txt", "out.psf"}, EXAMPLE, 0, "", {}, EXAMPLE_PSF2},
        {"--psf2 and --psf1", {"--psf2", "--psf1", "in.txt", "out.psf"}, EXAMPLE, 0, "", {}, example_psf1_as_psf2()},
        {"standard input and output", {}, EXAMPLE, 0, EXAMPLE_PSF2, {}, std::nullopt},
        {"one name: standard output", {"in.txt"}, EXAMPLE, 0, EXAMPLE_PSF2, {}, std::nullopt},
        {"third name ignored", {"in.txt", "out.psf", "more"}, EXAMPLE, 0, "",
         {"gliffen: This program takes two filenames, so 'more' is ignored."}, EXAMPLE_PSF2},
        {"after -- everything is a name", {"--", "--help", "out.psf"}, "", 1, "",
         {"--help: No such file or directory"}, std::nullopt},
        {"missing input", {"missing.txt", "out.psf"}, "", 1, "", {"missing.txt: No such file or directory"},
         std::nullopt},
        {"empty argument", {""}, "", 1, "", {"No such file or directory"}, std::nullopt},
        {"output cannot be opened", {"in.txt", "no/out.psf"}, EXAMPLE, 1, "", {"no/out.psf: No such file or directory"},
         std::nullopt},
        {"failed run keeps the old output", IN_OUT, "x\n", 1, "",
         {"Line 1: Not a Variable: Value pair", "gliffen: Invalid input format"}, "old", "old"},
        {"same file refused", {"in.txt", "in.txt"}, EXAMPLE, 1, "",
         {"gliffen: The input file 'in.txt' cannot also be the output file."}, std::nullopt},
        {"same file through another name", {"in.txt", "./in.txt"}, EXAMPLE, 1, "",
         {"gliffen: The input file './in.txt' cannot also be the output file."}, std::nullopt},
        {"full device", {"--", "in.txt", "/dev/full"}, EXAMPLE, 1, "", {"gliffen: No space left on device"},
         std::nullopt},
        {"full standard output", {"in.txt"}, EXAMPLE, 1, "", {"gliffen: No space left on device"}, std::nullopt, {},
         "gliffen", "/dev/full"},
        {"failure on /dev/null keeps it", {"--", "in.txt", "/dev/null"}, "x\n", 1, "",
         {"Line 1: Not a Variable: Value pair", "gliffen: Invalid input format"}, std::nullopt},
        {"read error", {".", "out.psf"}, "", 1, "", {"gliffen: Is a directory"}, std::nullopt},
    };
    for (const cli_case &c : cases) check(c);
    struct stat st;
    // Confirms /dev/null is still a character device after the cases that wrote to it.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(Cli, ReaderAndEndOfRunMessages)
{
    const std::string bad = "gliffen: Invalid input format";
    const std::string unicode_glyph = GLYPH + "Unicode: [41];\n";
    const cli_case cases[] = {
        {"percent line first", IN_OUT, "%\n", 1, "", {"Line 1: Unexpected % line", bad}, std::nullopt},
        {"name before %PSF2", IN_OUT, "\nVersion: 0\n", 1, "", {"Line 2: Unknown variable name 'Version'", bad},
         std::nullopt},
        {"unknown header name", IN_OUT, "%PSF2\n  Width: 8\n", 1, "", {"Line 2: Unknown variable name '  Width'", bad},
         std::nullopt},
        {"name inside a bitmap", IN_OUT, header(GEOMETRY) + "Bitmap: ####\nUnicode: [41];\n", 1, "",
         {"Line 9: Unknown variable name 'Unicode'", bad}, std::nullopt},
        {"drawing after the bitmap", IN_OUT, header(GEOMETRY) + GLYPH + "##\n", 1, "",
         {"Line 9: Not a Variable: Value pair", bad}, std::nullopt},
        {"Version not set", IN_OUT, header(""), 1, "", {"gliffen: Version not set"}, std::nullopt},
        {"Flags not set", IN_OUT, header("Version: 0\n"), 1, "", {"gliffen: Flags not set"}, std::nullopt},
        {"Width not set", IN_OUT, header("Version: 0\nFlags: 0\nWidth: -1\n"), 1, "", {"gliffen: Width not set"},
         std::nullopt},
        {"Height not set", IN_OUT, header("Version: 0\nFlags: 0\nWidth: 8\nLength: 1\n"), 1, "",
         {"gliffen: Height not set"}, std::nullopt},
        {"Length not set", IN_OUT, header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 1\n"), 1, "",
         {"gliffen: Length not set"}, std::nullopt},
        {"Version 1", IN_OUT, header("Version: 1\nFlags: 0\nWidth: 8\nHeight: 1\nLength: 1\n"), 1, "",
         {"gliffen: Versions greater than 0 are not supported"}, std::nullopt},
        {"Width negative", IN_OUT, header("Version: 0\nFlags: 0\nWidth: -2\nHeight: -2\nLength: 1\n"), 1, "",
         {"gliffen: Width out of range"}, std::nullopt},
        {"Height negative", IN_OUT, header("Version: 0\nFlags: 0\nWidth: 8\nHeight: -5\nLength: -3\n"), 1, "",
         {"gliffen: Height out of range"}, std::nullopt},
        {"Length negative", IN_OUT, header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 1\nLength: -3\n"), 1, "",
         {"gliffen: Length out of range"}, std::nullopt},
        {"sizes beyond 32 bits", IN_OUT,
         header("Version: 0\nFlags: 0\nWidth: 2147483647\nHeight: 2147483647\nLength: 1\n"), 1, "",
         {"gliffen: Out of memory"}, std::nullopt},
        {"glyph beyond Length with Unicode", IN_OUT, header(GEOMETRY) + "%\n%\nUnicode: [41];\n%\n", 1, "",
         {"Line 11: Failed to decode [41];", "gliffen: Character index out of range"}, std::nullopt},
        {"last glyph beyond Length", IN_OUT, header(GEOMETRY) + "%\n%\n" + unicode_glyph, 1, "",
         {"gliffen: Character index out of range"}, std::nullopt},
        {"glyph 65536 with Unicode", IN_OUT, glyph_65536_with_unicode(), 1, "",
         {"Line 65545: Failed to decode [41];", "gliffen: Character index out of range"}, std::nullopt},
        {"Unicode without table", IN_OUT,
         header("Version: 0\nFlags: 2\nWidth: 8\nHeight: 4\nLength: 2\n") + "Unicode: [41];\n%\n", 1, "",
         {"Line 9: Failed to decode [41];", "gliffen: Not a Unicode PSF file"}, std::nullopt},
        {"empty input", IN_OUT, "// nothing\n\n", 1, "", {"gliffen: Attempt to save an empty file"}, std::nullopt},
        {"Height 0", IN_OUT, header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 0\nLength: 1\n"), 1, "",
         {"gliffen: Attempt to save an empty file"}, std::nullopt},
        {"Height 0 --psf1", {"--psf1", "in.txt", "out.psf"},
         header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 0\nLength: 1\n"), 1, "",
         {"gliffen: Attempt to save an empty file"}, std::nullopt},
        {"PSF1 height above 255", {"--psf1", "in.txt", "out.psf"},
         header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 256\nLength: 1\n"), 1, "",
         {"gliffen: Height above 255 cannot be saved in PSF1 format"}, std::nullopt},
        {"PSF1 height above 255 on standard output", {"--psf1", "in.txt"},
         header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 256\nLength: 1\n"), 1, "",
         {"gliffen: Height above 255 cannot be saved in PSF1 format"}, std::nullopt},
        {"--psf1 --psf2 keep a height above 255", {"--psf1", "--psf2", "in.txt", "out.psf"},
         header("Version: 0\nFlags: 0\nWidth: 8\nHeight: 256\nLength: 1\n"), 0, "", {},
         "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\x08\0\0\0"s +
             std::string(256 * 256, '\0')},
        {"PSF1 code point above U+FFFF", {"--psf1", "in.txt", "out.psf"},
         header(GEOMETRY) + GLYPH + "Unicode: [10000];\n", 1, "",
         {"gliffen: Code point above U+FFFF cannot be saved in PSF1 format"}, std::nullopt},
        {"PSF1 code point above U+FFFF on standard output", {"-psf1", "in.txt"},
         header(GEOMETRY) + GLYPH + "Unicode: [10000];\n", 1, "",
         {"gliffen: Code point above U+FFFF cannot be saved in PSF1 format"}, std::nullopt},
        {"code point -2", IN_OUT, header(GEOMETRY) + GLYPH + "Unicode: [-2];\n", 1, "",
         {"gliffen: Unicode string is not valid"}, std::nullopt},
        {"code point -2 on standard output", {"in.txt"}, header(GEOMETRY) + GLYPH + "Unicode: [-2];\n", 1, "",
         {"gliffen: Unicode string is not valid"}, std::nullopt},
    };
    for (const cli_case &c : cases) check(c);
}

}  // namespace

namespace {

// The shipped example converts cleanly in both formats.
TEST(Cli, ExampleFontConverts)
{
    // The shipped example is read from the source tree, so the test fails outright if the file is
    // missing or empty.
    const std::string example = read_text(source_path("examples/ascii.txt"));
    ASSERT_FALSE(example.empty());
    for (const char *option : {"--psf2", "--psf1"}) {
        scratch_dir scratch{"gliffen-cli"};
        const std::string dir = scratch.path;
        write_text(dir + "/in.txt", example);
        cli_case c{option, {option, "in.txt", "out.psf"}, example, 0, "", {}, std::nullopt};
        cli_result r = run_gliffen(dir, c);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
        std::string font = read_text(dir + "/out.psf");
        // 256 glyphs of 16 bytes after the header, as the console loads
        // them: ASCII at its own positions, the space (32) blank, as the
        // console clears the screen with it.
        const std::size_t header = std::string(option) == "--psf1" ? 4 : 32;
        ASSERT_GT(font.size(), header + 256 * 16) << option;
        auto glyph = [&](std::size_t i) { return font.substr(header + i * 16, 16); };
        EXPECT_EQ(glyph(32), std::string(16, '\0')) << option;
        EXPECT_EQ(glyph(0x41).substr(3, 4), "\x38\x6c\xc6\xc6") << option;  // the top of 'A'
        if (header == 32) {
            // In a PSF2 header the four bytes at offset 16 hold the glyph count as a little-endian
            // 32-bit value, here 256.
            EXPECT_EQ(font.substr(16, 4), std::string("\0\1\0\0", 4)) << option;
        }
    }
}

}  // namespace
