// gliffen-check run as a process. Each case of the table is a small
// description, the findings expected, and what gliffen does with the same
// input: either the same font as a description that spells out what the
// findings say, or gliffen's own messages. So the checker never describes
// behaviour that the converter does not have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef GLIFFEN_HAVE_DUMP
#include "gzip.h"
#endif
#include "files.h"
#include "process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Every program the tests start is named as bin + "/gliffen", bin + "/gliffen-check" or bin +
// "/gliffen-dump", so the runs use the programs of this build and not whatever a search of PATH
// would find.
const std::string bin = GLIFFEN_BINARY_DIR;

// status keeps -1 only until run() copies the real exit status in; out and err hold the whole text
// the program wrote to each stream.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// std::getline splits at '\n' and keeps a last line that has no newline, while a final newline
// adds no empty line: "a\nb" and "a\nb\n" both give {"a", "b"}, and "" gives none. Paired with
// joined(), this lets output be compared whether or not it ends in a newline.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// Runs a program in `dir` with standard output and standard error caught
// (under the emulator in a cross build).
// `input`, when given, is the file its standard input reads.
run_result run(const fs::path &dir, const std::vector<std::string> &args, const std::string &input = "")
{
    // The request is filled field by field; whatever is not set here keeps the value
    // process_request gives it.
    process_request request;
    // The program file is found through the full path in args[0], while argv[0] is changed to the
    // bare name below, so the two differ on purpose.
    request.program = args[0];
    // Started by its bare name, as from a shell's PATH: messages begin with it.
    request.argv = args;
    // For example bin + "/gliffen-check" becomes "gliffen-check", which is the prefix the expected
    // messages in CommandLine begin with.
    request.argv[0] = fs::path(args[0]).filename();
    // Relative names in args, such as "in.txt" or "font.psf", are resolved in `dir`, and the
    // findings quote those same relative names back.
    request.dir = dir;
    // Only a non-empty name is passed on, so the default "" leaves the request's standard input as
    // process_request sets it.
    if (!input.empty()) request.input = input;
    process_result r = run_program(request);
    return {r.status, r.out, r.err};
}

// Each test gets its own scratch directory, and every file the tests write (in.txt, font.psf,
// gliffen.txt, out.psf) lives there.
class Check : public ::testing::Test {
protected:
    // `scratch` is declared before `dir`, so it is built first and `dir` binds to a path that
    // already exists; if the two declarations swapped places, `dir` would refer to a member not
    // yet built.
    scratch_dir scratch{"gliffen-check-test"};
    // A reference into scratch, valid for as long as the fixture lives.
    const fs::path &dir = scratch.path;

    // args is taken by value, so the program path can be put in front without changing the
    // caller's vector; `input` goes through run() to become the program's standard input.
    run_result check(std::vector<std::string> args, const std::string &input = "")
    {
        args.insert(args.begin(), bin + "/gliffen-check");
        return run(dir, args, input);
    }

    // gliffen with the options, on `description`; the font it writes, if any.
    run_result gliffen(const std::string &description, const std::vector<std::string> &options, std::string &font)
    {
        // Every call rewrites the same gliffen.txt, so a second call, as in the same_as
        // comparison, replaces the first description.
        write_text(dir / "gliffen.txt", description);
        // out.psf is removed first, so a font left by an earlier case can never be read as this
        // run's output when gliffen stops; removing a file that is not there returns false and
        // throws nothing.
        fs::remove(dir / "out.psf");
        std::vector<std::string> args{bin + "/gliffen"};
        args.insert(args.end(), options.begin(), options.end());
        // "--" ends gliffen's options, so the two file names are never read as options; the case's
        // options come before it.
        args.insert(args.end(), {"--", "gliffen.txt", "out.psf"});
        run_result result = run(dir, args);
        // When gliffen writes no file, `font` becomes "". Callers compare fonts as strings, so an
        // empty output file and no output file look alike here.
        font = fs::exists(dir / "out.psf") ? read_text(dir / "out.psf") : "";
        return result;
    }
};

// A header: Version 0 and the values given, closed by "%" (lines 1 to 7).
std::string header(int flags, int width, int height, int length)
{
    return "%PSF2\nVersion: 0\nFlags: " + std::to_string(flags) + "\nWidth: " + std::to_string(width) +
           "\nHeight: " + std::to_string(height) + "\nLength: " + std::to_string(length) + "\n%\n";
}

// Every '\n' becomes "\r\n" and every other byte, including a '\r' already there, is kept as it
// is: "a\nb\n" becomes "a\r\nb\r\n". U82 plus three more lines has 10 newlines, which is the "10
// lines end in CR LF" of the findings table.
std::string crlf(const std::string &text)
{
    std::string out;
    // The literal "\r\n"s makes both arms of the conditional std::string.
    for (char ch : text) out += ch == '\n' ? "\r\n"s : std::string(1, ch);
    return out;
}

// One row of FINDINGS: a description, what gliffen-check must print for it, and what gliffen must
// do with the same text.
struct finding_case {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char *what;
    // Written to in.txt for gliffen-check and to gliffen.txt for gliffen.
    std::string description;
    // Passed the same way to both programs, such as --psf1.
    std::vector<std::string> options;
    std::vector<std::string> findings;  // gliffen-check's output lines, for the file in.txt
    int status;                         // gliffen-check's exit status
    // What gliffen does: the same file as for this description (with the
    // same options), or, when it stops, its standard error lines.
    std::string same_as = {};
    // When this is not empty, gliffen must exit with 1 and print exactly these lines, and same_as
    // is not looked at.
    std::vector<std::string> gliffen_err = {};
};

const std::string H82 = header(0, 8, 2, 1);
// The same with Flags 1, so Unicode lines are allowed.
const std::string U82 = header(1, 8, 2, 1);

// clang-format off
const std::vector<finding_case> FINDINGS = {
    // Warnings: the font is not what was drawn.
    {"bitmap cut short keeps the previous glyph's pixels",
     header(0, 8, 2, 2) + "Bitmap: ########\n#-#-#-#-\n%\nBitmap: ----\n%\n", {},
     {"in.txt:12:1: warning: bitmap of glyph 1 ends after 4 of 16 pixels; the last 12 keep the pixels of glyph 0; draw all 2 rows of 8 pixels"},
     1,
     header(0, 8, 2, 2) + "Bitmap: ########\n#-#-#-#-\n%\nBitmap: ----####\n#-#-#-#-\n%\n"},
    {"bitmap longer than Width x Height",
     H82 + "Bitmap: ######## ########--\n%\n", {},
     {"in.txt:8:26: warning: the bitmap of glyph 0 is complete after 8 x 2 pixels: the 2 more drawing characters on this line are ignored; check the rows above for one too long"},
     1,
     H82 + "Bitmap: ########\n########\n%\n"},
    {"a row of 7 pixels shifts the rows after it",
     H82 + "Bitmap: #######\n########\n%\n", {},
     {"in.txt:8:1: warning: this line leaves row 0 of glyph 0 at 7 of its 8 pixels: the next line's pixels go on in the same row, so every later row shifts; draw each row with exactly 8 pixels",
      "in.txt:10:1: warning: bitmap of glyph 0 ends after 15 of 16 pixels; the last one stays blank; draw all 2 rows of 8 pixels"},
     1,
     H82 + "Bitmap: ########\n#######-\n%\n"},
    {"a row of 9 pixels shifts the rows after it",
     H82 + "Bitmap: #########\n--------\n%\n", {},
     {"in.txt:8:1: warning: this line leaves row 1 of glyph 0 at 1 of its 8 pixels: the next line's pixels go on in the same row, so every later row shifts; draw each row with exactly 8 pixels",
      "in.txt:9:8: warning: the bitmap of glyph 0 is complete after 8 x 2 pixels: the 1 more drawing characters on this line are ignored; check the rows above for one too long"},
     1,
     H82 + "Bitmap: ########\n#-------\n%\n"},
    {"dots are no pixels",
     H82 + "Bitmap: #.#.#.#.#.#.#.#.\n--------\n%\n", {},
     {"in.txt:8:10: warning: '.' in the bitmap of glyph 0 is no drawing character: gliffen passes over it, so it is no pixel; draw with '#' (set) and '-' (clear)"},
     1,
     H82 + "Bitmap: ########\n--------\n%\n"},
    {"a stray byte among the last bytes of a long line",
     header(0, 8, 4, 1) + "Bitmap: ######## ######## ######## #####x###\n%\n", {},
     {"in.txt:8:41: warning: 'x' in the bitmap of glyph 0 is no drawing character: gliffen passes over it, so it is no pixel; draw with '#' (set) and '-' (clear)"},
     1,
     header(0, 8, 4, 1) + "Bitmap: ######## ######## ######## ########\n%\n"},
    {"glyph section past Length",
     H82 + "Bitmap: ######## --------\n%\nBitmap: -------- ########\n%\n", {},
     {"in.txt:9:1: warning: the glyph sections from glyph 1 on lie past Length 1: gliffen drops 1 of them without a word; write 'Length: 2' or remove them"},
     1,
     H82 + "Bitmap: ######## --------\n%\n"},
    {"fewer glyph sections than Length",
     header(0, 8, 2, 3) + "Bitmap: ######## --------\n%\n", {},
     {"in.txt:6:9: warning: Length is 3 but the glyph sections end after glyph 0: glyphs 1 to 2 stay blank; write 'Length: 1' or add their sections"},
     1,
     header(0, 8, 2, 3) + "Bitmap: ######## --------\n%\nBitmap: ----------------\n%\nBitmap: ----------------\n%\n"},
    {"header value not a decimal number",
     "%PSF2\nVersion: 0\nFlags: yes\nWidth: 8\nHeight: 2\nLength: 1\n%\nBitmap: ######## --------\n", {},
     {"in.txt:3:8: warning: 'Flags: yes' is not a decimal number: gliffen reads it as 0; write the value in decimal digits, such as 'Flags: 1'"},
     1,
     H82 + "Bitmap: ######## --------\n"},
    {"--psf1 cuts a 16-wide font to 8 columns",
     header(0, 16, 1, 1) + "Bitmap: ################\n", {"--psf1"},
     {"in.txt:4:8: warning: --psf1 keeps the leftmost 8 pixels of every row: columns 8 to 15 of every glyph are cut off; leave out --psf1 (a PSF2 file holds any width) or draw 8 pixels wide"},
     1,
     header(0, 8, 1, 1) + "Bitmap: ########\n"},
    {"--psf1 drops glyphs past 512",
     header(0, 8, 1, 513), {"--psf1"},
     {"in.txt:6:9: warning: --psf1 keeps at most 512 glyphs: glyph 512 is dropped; leave out --psf1 (a PSF2 file holds any number)",
      "in.txt:6:9: note: no glyph section follows the header: all 513 glyphs stay blank"},
     1,
     header(0, 8, 1, 512)},
    {"line longer than 1999 bytes",
     header(0, 2100, 1, 1) + "Bitmap: " + std::string(2100, '#') + "\n%\n", {},
     {"in.txt:8:2000: warning: the line is 2108 bytes long: gliffen reads only its first 1999 bytes and passes over the other 109; split it (a bitmap may go on over several lines)",
      "in.txt:9:1: warning: bitmap of glyph 0 ends after 1991 of 2100 pixels; the last 109 stay blank; draw its row of 2100 pixels"},
     1,
     header(0, 2100, 1, 1) + "Bitmap: " + std::string(1991, '#') + "\n" + std::string(109, '-') + "\n%\n"},
    {"a NUL byte ends the line",
     H82 + "Bitmap: ########\n----\0----\n----\n%\n"s, {},
     {"in.txt:9:1: warning: this line leaves row 1 of glyph 0 at 4 of its 8 pixels: the next line's pixels go on in the same row, so every later row shifts; draw each row with exactly 8 pixels",
      "in.txt:9:5: warning: a NUL byte ends this line for gliffen: nothing after it is read; remove the NUL byte"},
     1,
     H82 + "Bitmap: ########\n--------\n%\n"},
    {"Unicode text U+0041",
     U82 + "Unicode: U+0041\nBitmap: ######## --------\n%\n", {},
     {"in.txt:8:10: warning: the Unicode text of glyph 0 is not in the notation [XXXXXXXX]; gliffen reads it as an empty sequence; write each code point as eight hex digits in brackets, such as [00000041]; for U+0041, and a sequence as [00000041+0000030a];",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+007E: a text with them shows a replacement, or nothing"},
     1,
     U82 + "Unicode: [+];\nBitmap: ######## --------\n%\n"},
    {"Unicode text 65",
     U82 + "Unicode: 65\nBitmap: ######## --------\n%\n", {},
     {"in.txt:8:10: warning: the Unicode text of glyph 0 (U+0005) is not in the notation [XXXXXXXX]; gliffen reads it as U+0005; write each code point as eight hex digits in brackets, such as [00000041]; for U+0041, and a sequence as [00000041+0000030a];",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+007E: a text with them shows a replacement, or nothing"},
     1,
     U82 + "Unicode: [00000005];\nBitmap: ######## --------\n%\n"},
    {"blanks and a comment after the last ';'",
     U82 + "Unicode: [00000041]; // A\nBitmap: ######## --------\n%\n", {},
     {"in.txt:8:21: warning: blanks after the last ';' on the Unicode line of glyph 0 (U+0041) make gliffen add U+0041 a second time; end the line at the ';' (a comment may follow right after it: ';//')",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+0040, U+0042 to U+007E: a text with them shows a replacement, or nothing"},
     1,
     U82 + "Unicode: [00000041];[00000041];\nBitmap: ######## --------\n%\n"},
    {"CR LF line ends, told once with their count",
     crlf(U82 + "Unicode: [00000041];\nBitmap: ######## --------\n%\n"), {},
     {"in.txt:1:1: warning: 10 lines end in CR LF, this one first: gliffen reads the carriage return as part of the line, and on 1 Unicode line it adds the last code point a second time; save the file with LF line ends",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+0040, U+0042 to U+007E: a text with them shows a replacement, or nothing"},
     1,
     U82 + "Unicode: [00000041];[00000041];\nBitmap: ######## --------\n%\n"},
    {"a surrogate code point",
     U82 + "Unicode: [0000d800];\nBitmap: ######## --------\n%\n", {},
     {"in.txt:8:10: warning: U+D800 on glyph 0 (U+D800) is a surrogate, half of a UTF-16 pair and no character: no text holds it; write the character's own code point",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+007E: a text with them shows a replacement, or nothing"},
     1},
    {"a second Unicode line replaces the first",
     U82 + "Unicode: [00000041];\nUnicode: [00000042];\nBitmap: ######## --------\n%\n", {},
     {"in.txt:9:1: warning: a second Unicode line for glyph 0 (U+0041): gliffen keeps only this one, the one on line 8 no longer counts; put all its code points on one line",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+0041, U+0043 to U+007E: a text with them shows a replacement, or nothing"},
     1,
     U82 + "Unicode: [00000042];\nBitmap: ######## --------\n%\n"},
    {"a second Bitmap line draws again",
     H82 + "Bitmap: ######## --------\nBitmap: -------- ########\n%\n", {},
     {"in.txt:9:1: warning: a second Bitmap line for glyph 0: gliffen draws the bitmap again from its top left pixel over the one begun on line 8; remove one of them"},
     1,
     H82 + "Bitmap: -------- ########\n%\n"},
    {"input ends inside a bitmap",
     header(0, 8, 2, 2) + "Bitmap: ######## --------\n%\nBitmap: ########\n", {},
     {"in.txt:6:9: warning: Length is 2 but the glyph sections end after glyph 0: glyph 1 stays blank; write 'Length: 1' or add its section",
      "in.txt:10:1: warning: the input ends inside the bitmap of glyph 1 (8 of 16 pixels drawn): gliffen drops this glyph and its Unicode text; finish the bitmap and close the section with a '%' line"},
     1,
     header(0, 8, 2, 2) + "Bitmap: ######## --------\n%\n"},
    {"%STOP inside a bitmap",
     header(0, 8, 2, 2) + "Bitmap: ######## --------\n%\nBitmap: ########\n%STOP\n", {},
     {"in.txt:6:9: warning: Length is 2 but the glyph sections end after glyph 0: glyph 1 stays blank; write 'Length: 1' or add its section",
      "in.txt:11:1: warning: the %STOP line ends the input inside the bitmap of glyph 1 (8 of 16 pixels drawn): gliffen drops this glyph and its Unicode text; finish the bitmap and close the section with a '%' line"},
     1,
     header(0, 8, 2, 2) + "Bitmap: ######## --------\n%\n"},
    // Errors: gliffen stops.
    {"a byte-order mark", "\xEF\xBB\xBF" + H82, {},
     {"in.txt:1:1: error: gliffen stops with \"Line 1: Not a Variable: Value pair\" and \"Invalid input format\": the file begins with a UTF-8 byte-order mark, which gliffen reads as text; save the file without it"},
     1, "", {"Line 1: Not a Variable: Value pair", "gliffen: Invalid input format"}},
    {"CR LF line ends and a line of only a carriage return", crlf(H82 + "\nBitmap: ######## --------\n"), {},
     {"in.txt:8:1: error: gliffen stops with \"Line 8: Not a Variable: Value pair\" and \"Invalid input format\": a line holding only a carriage return (CR LF line ends) is not empty for gliffen; save the file with LF line ends (8 lines end in CR LF)"},
     1, "", {"Line 8: Not a Variable: Value pair", "gliffen: Invalid input format"}},
    {"Bitmap: without a blank after the colon", H82 + "Bitmap:\n########\n--------\n%\n", {},
     {"in.txt:8:1: error: gliffen stops with \"Line 8: Not a Variable: Value pair\" and \"Invalid input format\": 'Bitmap:' needs a blank after the colon, even with nothing after it: write 'Bitmap: '"},
     1, "", {"Line 8: Not a Variable: Value pair", "gliffen: Invalid input format"}},
    {"an indented header line", "%PSF2\nVersion: 0\nFlags: 0\n  Width: 8\n", {},
     {"in.txt:4:1: error: gliffen stops with \"Line 4: Unknown variable name '  Width'\" and \"Invalid input format\": the line is indented: write 'Width: ' from the line's first column"},
     1, "", {"Line 4: Unknown variable name '  Width'", "gliffen: Invalid input format"}},
    {"%psf2 in lower case", "%psf2\nVersion: 0\n", {},
     {"in.txt:1:1: error: gliffen stops with \"Line 1: Unexpected % line\" and \"Invalid input format\": the first line must read '%PSF2', in capitals"},
     1, "", {"Line 1: Unexpected % line", "gliffen: Invalid input format"}},
    {"a row too many", H82 + "Bitmap: ########\n--------\n--------\n%\n", {},
     {"in.txt:10:1: error: gliffen stops with \"Line 10: Not a Variable: Value pair\" and \"Invalid input format\": the bitmap of glyph 0 was complete (8 x 2 pixels) before this line: it is a row too many; remove it, or check Width and Height"},
     1, "", {"Line 10: Not a Variable: Value pair", "gliffen: Invalid input format"}},
    {"a Unicode line in an unfinished bitmap", U82 + "Bitmap: ########\nUnicode: [00000041];\n", {},
     {"in.txt:9:1: error: gliffen stops with \"Line 9: Unknown variable name 'Unicode'\" and \"Invalid input format\": the bitmap of glyph 0 is not complete when this line comes: it has 8 of its 16 pixels (2 rows of 8); draw the missing 8 first, or check the rows above for short ones"},
     1, "", {"Line 9: Unknown variable name 'Unicode'", "gliffen: Invalid input format"}},
    {"Unicode lines past Length: the sections there are counted",
     U82 + "Unicode: [00000041];\nBitmap: ######## --------\n%\nUnicode: [00000042];\nBitmap: ######## --------\n%\n"
           "Unicode: [00000043];\nBitmap: ######## --------\n%\n// the end\n", {},
     {"in.txt:11:10: error: gliffen stops with \"Line 13: Failed to decode [00000042];\" and \"Character index out of range\": glyph 1 lies past Length 1, and the description has 3 glyph sections: write 'Length: 3' or remove the sections from glyph 1 on"},
     1, "", {"Line 13: Failed to decode [00000042];", "gliffen: Character index out of range"}},
    {"Height missing", "%PSF2\nVersion: 0\nFlags: 0\nWidth: 8\nLength: 1\n%\n", {},
     {"in.txt:6:1: error: gliffen stops with \"Height not set\": the header has no 'Height: ' line (the value -1 means not set too); add one, such as 'Height: 16'"},
     1, "", {"gliffen: Height not set"}},
    {"Version 1", "%PSF2\nVersion: 1\nFlags: 0\nWidth: 8\nHeight: 2\nLength: 1\n%\n", {},
     {"in.txt:2:10: error: gliffen stops with \"Versions greater than 0 are not supported\": write 'Version: 0'"},
     1, "", {"gliffen: Versions greater than 0 are not supported"}},
    {"negative Width", header(0, -2, 2, 1), {},
     {"in.txt:4:8: error: gliffen stops with \"Width out of range\": Width is negative: write a value of 0 or more"},
     1, "", {"gliffen: Width out of range"}},
    {"Unicode in a font without a table", H82 + "Unicode: [00000041];\nBitmap: ######## --------\n%\n", {},
     {"in.txt:8:10: error: gliffen stops with \"Line 10: Failed to decode [00000041];\" and \"Not a Unicode PSF file\": Flags has bit 0 clear, so the font has no Unicode table: write 'Flags: 1' or remove the Unicode lines"},
     1, "", {"Line 10: Failed to decode [00000041];", "gliffen: Not a Unicode PSF file"}},
    {"Height 0", header(0, 8, 0, 1), {},
     {"in.txt:5:9: error: gliffen stops with \"Attempt to save an empty file\": Height 0 makes glyphs without rows: write the number of rows, such as 'Height: 16'",
      "in.txt:6:9: note: no glyph section follows the header: the glyph stays blank"},
     1, "", {"gliffen: Attempt to save an empty file"}},
    {"empty input", "", {},
     {"in.txt:1:1: error: gliffen stops with \"Attempt to save an empty file\": there is no '%PSF2' line before the input ends, so there is no font to write"},
     1, "", {"gliffen: Attempt to save an empty file"}},
    {"--psf1 and Height 300", header(0, 8, 300, 1), {"--psf1"},
     {"in.txt:5:9: error: gliffen stops with \"Height above 255 cannot be saved in PSF1 format\": a PSF1 file holds at most 255 rows; leave out --psf1, or add --psf2 for a PSF2 file in PSF1 geometry",
      "in.txt:6:9: note: no glyph section follows the header: the glyph stays blank"},
     1, "", {"gliffen: Height above 255 cannot be saved in PSF1 format"}},
    {"--psf1 and a code point above U+FFFF", U82 + "Unicode: [0001f600];\nBitmap: ######## --------\n%\n", {"--psf1"},
     {"in.txt:8:10: error: gliffen stops with \"Code point above U+FFFF cannot be saved in PSF1 format\": a PSF1 table holds code points up to U+FFFF; leave out --psf1, or add --psf2 for a PSF2 file in PSF1 geometry",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+007E: a text with them shows a replacement, or nothing"},
     1, "", {"gliffen: Code point above U+FFFF cannot be saved in PSF1 format"}},
    // Notes alone leave the status 0.
    {"shared code point, glyph without code points, section without bitmap",
     header(1, 8, 2, 3) + "Unicode: [00000041];\nBitmap: ######## --------\n%\nUnicode: [00000041];\n%\nBitmap: -------- ########\n%\n", {},
     {"in.txt:11:10: note: U+0041 is on glyph 0 and again on glyph 1: a text shows only one of them for it",
      "in.txt:12:1: note: glyph 1 (U+0041) has no Bitmap line: it gets a copy of glyph 0's bitmap",
      "in.txt:12:1: note: glyph 2 has no code point in a font with a Unicode table: no text shows it",
      "in.txt: note: no glyph stands for the printable ASCII U+0020 to U+0040, U+0042 to U+007E: a text with them shows a replacement, or nothing"},
     0,
     header(1, 8, 2, 3) + "Unicode: [00000041];\nBitmap: ######## --------\n%\nUnicode: [00000041];\nBitmap: ######## --------\n%\nBitmap: -------- ########\n%\n"},
};
// clang-format on

std::string joined(const std::vector<std::string> &lines)
{
    // Every line gets a newline, the last one too, so joined(lines_of(x)) equals x whenever x ends
    // in a newline; no lines give "".
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

// Each case runs gliffen-check, then gliffen on the same text in the same directory, so in.txt and
// gliffen.txt are overwritten case after case.
TEST_F(Check, FindingsAndWhatGliffenDoes)
{
    // A failure in one case does not stop the loop; only the ASSERT on the same_as run ends the
    // test.
    for (const finding_case &c : FINDINGS) {
        SCOPED_TRACE(c.what);
        // The file name in.txt is the one every finding in the table begins with.
        write_text(dir / "in.txt", c.description);
        // The description alone; the consoles have their own cases.
        std::vector<std::string> args = {"--target", "none"};
        // The case's options go after --target and before the file name.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("in.txt");
        run_result checked = check(args);
        // The whole output must match the list line for line and in order; going through lines_of
        // and joined makes a missing final newline no difference.
        EXPECT_EQ(joined(lines_of(checked.out)), joined(c.findings));
        EXPECT_EQ(checked.status, c.status);
        // Findings go to standard output only: standard error stays empty even when the status is
        // 1.
        EXPECT_EQ(checked.err, "");

        std::string font;
        // The same description and options, so gliffen sees exactly what the checker saw.
        run_result made = gliffen(c.description, c.options, font);
        if (!c.gliffen_err.empty()) {
            // gliffen's own failure status is 1, the same value gliffen-check uses for its
            // findings.
            EXPECT_EQ(made.status, 1);
            // Both gliffen's messages are compared, including its "Line N:" lines.
            EXPECT_EQ(joined(lines_of(made.err)), joined(c.gliffen_err));
            // The error finding quotes what gliffen says.
            std::string quoted;
            for (const std::string &line : c.gliffen_err)
                quoted += "\"" + (line.starts_with("gliffen: ") ? line.substr(9) : line) + "\"";
            // Set once any finding line carries exactly those quotes.
            bool found = false;
            // Each finding is read on its own, so the quotes of two different lines are never
            // joined.
            for (const std::string &line : c.findings) {
                // Every "..." span of the line is joined with its quote marks, in order, so that
                // it can be compared with `quoted`.
                std::string quotes;
                for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
                    std::size_t end = line.find('"', at + 1);
                    quotes += line.substr(at, end - at + 1);
                    // Moving `at` to the closing quote makes the loop's find(at + 1) look for the
                    // next opening quote, not treat this closing one as an opening.
                    at = end;
                }
                // Only error-level findings count; a warning with the same quotes would not make
                // the check pass.
                found |= line.find(": error: ") != std::string::npos && quotes == quoted;
            }
            EXPECT_TRUE(found) << "no error finding quotes " << quoted;
            // When gliffen stops there is no font to compare.
            continue;
        }
        // Otherwise gliffen must succeed, whatever the findings warned about.
        EXPECT_EQ(made.status, 0) << made.err;
        // Cases with no spelled-out equivalent only need gliffen to succeed.
        if (c.same_as.empty()) continue;
        std::string expected;
        // This second call rewrites gliffen.txt and out.psf, but `font` already holds the first
        // font's bytes as a string.
        run_result spelled = gliffen(c.same_as, c.options, expected);
        ASSERT_EQ(spelled.status, 0) << spelled.err;
        // Byte-for-byte equality of the two PSF files: the description the findings spell out must
        // give the very font gliffen made.
        EXPECT_EQ(font, expected) << "gliffen does not do what the findings say";
    }
}

// Every description that gliffen-dump writes for the console fonts installed
// here, and the fonts themselves, check on the framebuffer console without a
// warning or an error; so does the shipped example as a description.
TEST_F(Check, NoFalseAlarmOnSystemFontsAndTheExample)
{
    // Checked with --target none, so only the description itself is judged. Only the status is
    // required: notes are allowed and keep it 0, and the output is shown if the check fails.
    run_result example = check({"--target", "none", GLIFFEN_SOURCE_DIR "/examples/ascii.txt"});
    EXPECT_EQ(example.status, 0) << example.out << example.err;
#ifndef GLIFFEN_HAVE_DUMP
    // The example check above has already run by the time this skip is reached.
    GTEST_SKIP() << "this build has no gliffen-dump";
#else
    // The directory is read as it is found on the machine that runs the test.
    const fs::path fonts = "/usr/share/consolefonts";
    if (!fs::is_directory(fonts)) GTEST_SKIP() << "no console fonts installed";
    // Notes are fine (Debian ships fonts larger than Linux 6.1 loads, which
    // newer kernels take on the framebuffer); nothing else is.
    auto problems = [](const std::string &out) {
        // Every line without ": note: " is kept, so any warning or error is left over and makes
        // the comparison below fail.
        std::string left;
        for (const std::string &line : lines_of(out))
            if (line.find(": note: ") == std::string::npos) left += line + "\n";
        return left;
    };
    // A directory with no PSF files would otherwise pass without checking anything; the EXPECT_GT
    // at the end catches that.
    int checked = 0;
    for (const auto &entry : fs::directory_iterator(fonts)) {
        std::string name = entry.path().filename();
        // The test uses find, not a suffix test, so names such as "x.psf.gz" pass as well as
        // "x.psf".
        if (name.find(".psf") == std::string::npos) continue;
        // The installed font itself, read as a PSF file and checked for the framebuffer console.
        run_result font = check({"--target", "fb", entry.path()});
        // Standard error is added to the text, so any message there fails too, named by the font.
        EXPECT_EQ(problems(font.out) + font.err, "") << name;
        // gliffen-dump writes font.txt in the scratch directory, overwriting the previous font's
        // description.
        run_result dumped = run(dir, {bin + "/gliffen-dump", entry.path(), "font.txt"});
        ASSERT_EQ(dumped.status, 0) << name << ": " << dumped.err;
        // A PSF1 source is rebuilt with --psf1: it must check clean that way too.
        std::vector<std::vector<std::string>> runs = {{"--target", "fb", "font.txt"}};
        // The dump's own text is what tells that the source was PSF1.
        if (read_text(dir / "font.txt").find("rebuild it with gliffen --psf1") != std::string::npos)
            runs.push_back({"--target", "fb", "--psf1", "font.txt"});
        // For the --psf1 run, args[2] is "--psf1" and not "font.txt", so the failure message tells
        // the two runs apart.
        for (const auto &args : runs) {
            run_result r = check(args);
            EXPECT_EQ(problems(r.out) + r.err, "") << name << " " << args[2];
        }
        // Only fonts that got through the dump and both checks are counted.
        ++checked;
    }
    // At least one installed font must have gone through the loop.
    EXPECT_GT(checked, 0);
#endif
}

// A font for the console tests: glyphs of 8 x 2 pixels unless told
// otherwise, all blank but those drawn, each with the code points given,
// or else its own (glyph 65: U+0041) for 32 to 126 and a private one above
// U+E000 for the others. The symbols common tools print are all there.
struct console_font {
    // Each of the `length` glyphs gets a section in description(), and each blank bitmap has width
    // x height pixels.
    int width = 8, height = 2, length = 256;
    // true writes Flags 1 and a Unicode line for every glyph; false writes Flags 0 and no Unicode
    // lines at all.
    bool table = true;
    // A drawn string is put on the Bitmap line unchanged, so it should hold width x height drawing
    // characters to fill the glyph.
    std::map<int, std::string> drawn;                  // glyph: its pixels, '#' and '-'
    // An entry with an empty list writes a Unicode line with no code points, which gives a glyph
    // with no code point.
    std::map<int, std::vector<std::uint32_t>> points;  // glyph: its code points

    // Glyphs 1 to 10 get the six listed symbols and the four arrows U+2190 to U+2193, and glyphs
    // 128 to 255 get U+2500 to U+257F. Entries for glyphs at or past `length` are never written,
    // because description() stops at `length`.
    console_font()
    {
        std::vector<std::uint32_t> symbols = {0x25CF, 0x2022, 0x2588, 0x2591, 0x2592, 0x2593};
        for (std::uint32_t cp = 0x2190; cp <= 0x2193; ++cp) symbols.push_back(cp);
        // symbols[0] goes to glyph 1, so glyph 0 keeps its default code point.
        for (std::size_t i = 0; i < symbols.size(); ++i) points[static_cast<int>(i) + 1] = {symbols[i]};
        // Glyph 128 + i gets U+2500 + i: glyph 0xC4 (196) gets U+2544.
        for (int i = 0; i < 128; ++i) points[128 + i] = {0x2500u + static_cast<std::uint32_t>(i)};
    }

    // Each glyph's section is an optional Unicode line and then a Bitmap line holding the whole
    // bitmap on one line.
    std::string description() const
    {
        // The table flag becomes Flags 1 or 0 in the header.
        std::string text = header(table ? 1 : 0, width, height, length);
        for (int glyph = 0; glyph < length; ++glyph) {
            // A "%" line comes before every glyph but the first, so sections are separated and the
            // last one has no closing "%" line.
            if (glyph) text += "%\n";
            if (table) {
                std::vector<std::uint32_t> cps;
                // Without an entry, glyphs 32 to 126 get their own code point (glyph 65:
                // [00000041]) and the others get 0xE000 plus the glyph number (glyph 20:
                // [0000e014], glyph 300: [0000e12c]).
                if (auto it = points.find(glyph); it != points.end())
                    cps = it->second;
                else
                    cps = {glyph >= 32 && glyph < 127 ? static_cast<std::uint32_t>(glyph) : 0xE000u + glyph};
                text += "Unicode: ";
                for (std::uint32_t cp : cps) {
                    char piece[16];
                    // %08x gives eight lowercase hex digits: 0x1F600 becomes "[0001f600];", 11
                    // characters and the terminating NUL, well within the 16-byte buffer.
                    std::snprintf(piece, sizeof piece, "[%08x];", cp);
                    text += piece;
                }
                text += "\n";
            }
            // A glyph with no drawing gets width x height '-' characters, 16 for 8 x 2; the width
            // is widened to size_t before the multiplication.
            auto it = drawn.find(glyph);
            text += "Bitmap: " + (it != drawn.end() ? it->second : std::string(std::size_t(width) * height, '-')) + "\n";
        }
        return text;
    }
};

// The font is taken by value and the changed copy is returned, so calls nest, such as
// with_drawn(with_drawn(font, '0', line), 'O', line).
console_font with_drawn(console_font font, int glyph, std::string pixels)
{
    font.drawn[glyph] = std::move(pixels);
    return font;
}

// Replaces the glyph's code points, including those the constructor set; an empty list leaves the
// glyph with none.
console_font with_points(console_font font, int glyph, std::vector<std::uint32_t> cps)
{
    font.points[glyph] = std::move(cps);
    return font;
}

// The points stay in the struct, but description() writes none of them once table is false.
console_font without_table(console_font font)
{
    font.table = false;
    return font;
}

// Everything else comes from the default font, including the constructor's code points for glyphs
// 1 to 10 and 128 to 255.
console_font sized(int width, int height, int length)
{
    console_font font;
    font.width = width;
    font.height = height;
    font.length = length;
    return font;
}

// 512 glyphs whose upper half holds a table of thousands of code points,
// falling as the glyphs rise and across 0x10000 boundaries, with U+1F000 to
// U+1F006 each on several glyphs: a table far out of code point order.
console_font crowded_table()
{
    // Glyphs 0 to 255 keep the usual table; only glyphs 256 to 511 get new entries.
    console_font font = sized(8, 2, 512);
    // Glyph g first gets U+1F000 + g % 7, so U+1F000 lands on glyphs 259, 266 and every seventh
    // after them, as the expected warning names. It then gets 28 code points from 0x1F800 + (511 -
    // g) x 32: glyph 511 gets U+1F800 to U+1F81B, glyph 510 U+1F820 to U+1F83B, and glyph 256
    // starts at U+217E0.
    for (int glyph = 256; glyph < 512; ++glyph) {
        std::vector<std::uint32_t> &cps = font.points[glyph];
        cps = {0x1F000u + static_cast<std::uint32_t>(glyph % 7)};
        // 28 of each 32, which leaves out the noncharacters U+1FFFE and U+1FFFF.
        for (std::uint32_t k = 0; k < 28; ++k) cps.push_back(0x1F800u + static_cast<std::uint32_t>(511 - glyph) * 32 + k);
    }
    return font;
}

// One font for the console checks, as a PSF file and as a description.
struct console_case {
    const char *what;
    // Turned into a description, then into font.psf by gliffen.
    console_font font;
    std::vector<std::string> options;   // gliffen-check's, and gliffen's where they are --psf1
    std::vector<std::string> findings;  // as for the PSF file font.psf
    // gliffen-check's exit status, the same for the PSF file and for the description.
    int status;
};

// The fix is appended after the shared text: count_error(513, 8, "keep 512 glyphs at most") is the
// finding for 513 glyphs 8 pixels wide.
std::string count_error(int glyphs, int width, const std::string &fix)
{
    return "font.psf: error: the console loads 256 or 512 glyphs (setfont pads a font 8 pixels wide of fewer): it "
           "refuses this font of " + std::to_string(glyphs) + " glyphs " + std::to_string(width) + " pixels wide; " + fix;
}

// The padded count appears three times in the note: padded_note(300, 512) says that setfont pads
// to 512 and suggests --glyphs 512.
std::string padded_note(int glyphs, int padded)
{
    const std::string to = std::to_string(padded);
    return "font.psf: note: the console loads 256 or 512 glyphs: at every load of this font of " +
           std::to_string(glyphs) + " glyphs setfont prints an error (ioctl(KDFONTOP)), then pads it with blank "
           "glyphs to " + to + "; pad it to " + to + " glyphs with blank ones (gliffen-import: --glyphs " + to +
           ") to load it without one";
}

// The fonts, each with what gliffen-check finds in it (as a PSF file and,
// each finding at its place, as a description).
std::vector<console_case> console_cases()
{
    // Expected when a 9-wide font is checked without --target: the checker picks the framebuffer
    // console and says so.
    const std::string framebuffer_only =
        "font.psf: note: VGA text mode loads glyphs 8 pixels wide and at most 32 rows: this font of 9 x 2 is for the "
        "framebuffer console and is checked for it (--target vga checks it for VGA text mode)";
    // Expected when glyph 32 carries any set pixel.
    const std::string space_warning =
        "font.psf: warning: glyph 32 is not blank: the console clears and pads the screen with glyph 32 whatever the "
        "Unicode table says, so the background shows its pixels; put the space at glyph 32";
    // Expected for a font of 512 slots checked for VGA text mode, whether it has 512 glyphs after
    // padding or as a PSF1 file.
    const std::string vga_colours = "font.psf: note: 512 glyphs cost VGA text mode its bright colours: the intensity "
                                    "bit chooses the glyphs' half, so text has 8 colours";
    // Both are 8 x 2: `line` sets all 16 pixels, and `dash` leaves the 8th column of each row
    // clear, so a line drawn with it stops short of the right edge.
    const std::string dash = "#######-#######-", line = "################";
    // clang-format off
    const std::vector<console_case> cases = {
        {"a font the consoles take", console_font{}, {}, {}, 0},
        {"no table to check", without_table(console_font{}), {}, {}, 0},
        {"glyph 32 drawn", with_drawn(console_font{}, 32, line), {}, {space_warning}, 1},
        {"the space on another glyph", with_points(with_points(console_font{}, 32, {0xE020}), 0, {0x20}), {},
         {"font.psf: warning: the table gives U+0020 (space) to glyph 0, not to glyph 32: printed spaces show that glyph, while the console clears the screen with glyph 32; put the space at glyph 32",
          "font.psf: warning: glyphs 0 to 31, the positions of control characters, hold the printable ASCII U+0020 while the ASCII positions do not: where the console shows a byte as the glyph at its own position (without UTF-8, or through the direct-to-font map) these characters show wrong; put ASCII at its own positions"},
         1},
        {"ASCII at control positions", with_points(with_points(console_font{}, 65, {0xE041}), 17, {0x41, 0x42}), {},
         {"font.psf: warning: glyphs 0 to 31, the positions of control characters, hold the printable ASCII U+0041 while the ASCII positions do not: where the console shows a byte as the glyph at its own position (without UTF-8, or through the direct-to-font map) these characters show wrong; put ASCII at its own positions",
          "font.psf: warning: the table gives U+0042 to glyph 17 and to glyph 66: the console keeps one glyph for a code point, so the other never shows; leave each code point on one glyph"},
         1},
        {"a line that joins outside 0xC0 to 0xDF", with_drawn(with_drawn(console_font{}, 128, line), 0xC4, line), {},
         {"font.psf: warning: the box drawings U+2500 lie outside glyphs 0xC0 to 0xDF (first glyph 128): VGA text mode repeats a glyph's 8th column into the 9th only there, so their lines show gaps; put them at 0xC0 to 0xDF (or 0x1C0 to 0x1DF)"},
         1},
        {"... which the framebuffer draws joined", with_drawn(console_font{}, 128, line), {"--target", "fb"}, {}, 0},
        {"... and a line short of the right edge shows no gap", with_drawn(console_font{}, 128, dash), {"--target", "vga"}, {}, 0},
        {"300 glyphs 8 wide, padded to 512 by setfont", without_table(sized(8, 2, 300)), {},
         {padded_note(300, 512), vga_colours}, 0},
        {"512 glyphs on the framebuffer", without_table(sized(8, 2, 512)), {"--target", "fb"}, {}, 0},
        {"200 glyphs 8 wide, padded to 256 by setfont", without_table(sized(8, 2, 200)), {}, {padded_note(200, 256)}, 0},
        {"513 glyphs", without_table(sized(8, 2, 513)), {"--target", "fb"},
         {count_error(513, 8, "keep 512 glyphs at most")}, 1},
        {"494 glyphs 16 wide, which setfont does not pad", without_table(sized(16, 2, 494)), {"--target", "fb"},
         {count_error(494, 16, "pad it to 512 glyphs with blank ones (gliffen-import: --glyphs 512)")}, 1},
        {"97 glyphs 9 wide", without_table(sized(9, 2, 97)), {"--target", "fb"},
         {count_error(97, 9, "pad it to 256 glyphs with blank ones (gliffen-import: --glyphs 256)")}, 1},
        {"300 glyphs in PSF1, 512 slots", without_table(sized(8, 2, 300)), {"--psf1"}, {vga_colours}, 0},
        {"a surrogate, a code point past Unicode and a glyph without one",
         with_points(with_points(with_points(console_font{}, 20, {0xD800}), 21, {0x110000}), 22, {}), {"--target", "fb"},
         {"font.psf: warning: U+D800 on glyph 20 (U+D800) is a surrogate, half of a UTF-16 pair and no character: no text holds it; write the character's own code point",
          "font.psf: warning: U+110000 on glyph 21 (U+110000) lies beyond U+10FFFF, the last Unicode code point: no text holds it",
          "font.psf: note: glyph 22 has no code point in a font with a Unicode table: no text shows it"},
         1},
        {"a glyph reached only past U+FFFF", with_points(with_points(console_font{}, 20, {0x1F600}), 21, {0xE015, 0x1F601}),
         {"--target", "fb"},
         {"font.psf: warning: glyph 20 has only code points past U+FFFF (U+1F600): the console's Unicode map holds 16-bit values, so no text shows it; give it a code point up to U+FFFF, or leave it out"},
         1},
        {"9 pixels wide in VGA text mode", sized(9, 2, 256), {"--target", "vga"},
         {"font.psf: error: VGA text mode loads glyphs 8 pixels wide only (its 9th column is the hardware's): it refuses this font of width 9; use the framebuffer console (--target fb), or draw 8 pixels wide"},
         1},
        {"9 pixels wide on the framebuffer", sized(9, 2, 256), {"--target", "fb"}, {}, 0},
        {"9 pixels wide, checked for the console that loads it", sized(9, 2, 256), {}, {framebuffer_only}, 0},
        {"33 rows in VGA text mode", sized(8, 33, 256), {"--target", "vga"},
         {"font.psf: error: Linux 6.1 and setfont 2.5 load glyphs of 1 to 32 pixels each way: they refuse this font of 8 x 33 (the framebuffer console of Linux 6.2 and later takes up to 64 x 128 from a setfont that passes them)"},
         1},
        {"40 pixels wide on the framebuffer, which newer kernels load", sized(40, 2, 256), {"--target", "fb"},
         {"font.psf: note: Linux 6.1 and setfont 2.5 load glyphs of 1 to 32 pixels each way: they refuse this font of 40 x 2 (the framebuffer console of Linux 6.2 and later takes up to 64 x 128 from a setfont that passes them)"},
         0},
        {"129 rows", sized(8, 129, 256), {"--target", "fb"},
         {"font.psf: error: no Linux console loads glyphs past 64 x 128 pixels, or of size 0: it refuses this font of 8 x 129"},
         1},
        {"a tool symbol missing", with_points(console_font{}, 1, {0xE001}), {},
         {"font.psf: note: the table has no glyph for U+25CF, symbols that systemctl and other common tools print: the console shows a replacement for them"},
         0},
        {"a large table far out of order", crowded_table(), {"--target", "fb"},
         {"font.psf: warning: the table gives U+1F000 to glyph 259 and to glyph 266 (and 6 more code points on several glyphs): the console keeps one glyph for a code point, so the other never shows; leave each code point on one glyph",
          "font.psf: warning: 256 glyphs (glyph 256 first) have only code points past U+FFFF (U+1F000 to U+1F006, U+1F800 to U+1F81B, U+1F820 to U+1F83B, U+1F840 to U+1F85B, U+1F860 to U+1F87B, U+1F880 to U+1F89B and 7028 more): the console's Unicode map holds 16-bit values, so no text shows them; give them a code point up to U+FFFF, or leave them out"},
         1},
        {"0 and O drawn the same, 1 and l apart", with_drawn(with_drawn(with_drawn(with_drawn(console_font{}, '0', line), 'O', line), '1', line), 'l', dash),
         {"--target", "fb"},
         {"font.psf: warning: 0 (U+0030) and O (U+004F) are drawn pixel for pixel the same: text that uses them cannot be read for sure"},
         1},
        {"no console", with_drawn(without_table(sized(8, 2, 513)), 32, line), {"--target", "none"}, {}, 0},
    };
    // clang-format on
    return cases;
}

// Each font is turned into a PSF file by gliffen, then checked both as that file and as its
// description.
TEST_F(Check, ConsolesFromDescriptionAndPsfFile)
{
    // The table is built anew for this test.
    for (const console_case &c : console_cases()) {
        SCOPED_TRACE(c.what);
        // The same text feeds gliffen and the description check.
        const std::string description = c.font.description();
        // Only --psf1 goes to gliffen; --target belongs to gliffen-check alone.
        std::vector<std::string> psf_options;
        for (const std::string &option : c.options)
            if (option == "--psf1") psf_options.push_back(option);
        std::string font;
        // Every font in the table is one gliffen accepts, so a failure here ends the test rather
        // than going on without a file.
        run_result made = gliffen(description, psf_options, font);
        // The assertion stops the whole test, not just this case.
        ASSERT_EQ(made.status, 0) << made.err;
        // Written even in a build that reads no PSF files; only the check of it is left out below.
        write_text(dir / "font.psf", font);
        // The case's options come first and the file name last, so args.back() can later be
        // swapped for the description.
        std::vector<std::string> args = c.options;
        args.push_back("font.psf");
        // The same expected findings serve both inputs.
        const std::vector<std::string> &expected = c.findings;
#ifdef GLIFFEN_HAVE_DUMP  // a build without gliffen-dump's reader reads no PSF files
        // Run only in a build that reads PSF files.
        run_result from_psf = check(args);
        // For a PSF file the findings must come in the table's order.
        EXPECT_EQ(joined(lines_of(from_psf.out)), joined(expected));
        // The status must match for the PSF file too.
        EXPECT_EQ(from_psf.status, c.status);
        // Nothing may go to standard error.
        EXPECT_EQ(from_psf.err, "");
#endif

        // The description says the same, each finding at its place.
        write_text(dir / "font.txt", description);
        // Same options, now with the description's name.
        args.back() = "font.txt";
        run_result from_text = check(args);
        std::vector<std::string> said;
        // A line such as "font.txt:71:1: warning: ..." has its name and place removed: the search
        // for ": " starts just after the 8 characters of "font.txt", so it skips ":71:1" and finds
        // the ": " before "warning". The result is "font.psf: warning: ...", and a line with no
        // place maps the same way.
        for (const std::string &line : lines_of(from_text.out)) {
            std::size_t level = line.find(": ", line.find("font.txt") + 8);
            said.push_back("font.psf" + line.substr(level));
        }
        // Sorting both lists makes only the set of findings count, not the order they come in,
        // since the description's findings follow its lines.
        std::vector<std::string> sorted_expected = expected;
        std::sort(said.begin(), said.end());
        std::sort(sorted_expected.begin(), sorted_expected.end());
        // On a mismatch the description's raw output is shown.
        EXPECT_EQ(joined(said), joined(sorted_expected)) << from_text.out;
        // The status must match for the description too.
        EXPECT_EQ(from_text.status, c.status);
    }
}

// Findings about glyphs and header values point at their lines.
TEST_F(Check, ConsoleFindingsInADescriptionPointAtTheirLines)
{
    // A font with 513 glyphs draws a count error, and glyph 32 drawn draws the space warning.
    console_font font = with_drawn(sized(8, 2, 513), 32, "################");
    font.table = false;
    write_text(dir / "in.txt", font.description());
    // For the framebuffer console, which gives the count error for 513 glyphs.
    run_result r = check({"--target", "fb", "in.txt"});
    // The count error points at the Length value and the glyph 32 warning at that glyph's line.
    EXPECT_EQ(r.out,
              "in.txt:6:9: error: the console loads 256 or 512 glyphs (setfont pads a font 8 pixels wide of fewer): it "
              "refuses this font of 513 glyphs 8 pixels wide; keep 512 glyphs at most\n"
              "in.txt:71:1: warning: glyph 32 is not blank: the console clears and pads the screen with glyph 32 "
              "whatever the Unicode table says, so the background shows its pixels; put the space at glyph 32\n");
    // One error is enough for status 1.
    EXPECT_EQ(r.status, 1);
}

// A font of no glyphs is told as such and refused for the console, as a PSF
// file and as a description.
TEST_F(Check, FontWithoutGlyphs)
{
    // Shared by the description and the PSF file; each puts its own prefix in front.
    const std::string refused =
        "error: setfont refuses a font of 0 glyphs (\"zero input font length\"): no console loads it";
    // With Length 0, description() writes only the seven header lines.
    console_font font = without_table(sized(8, 2, 0));
    write_text(dir / "in.txt", font.description());
    // No --target is given, so the default console applies, and the refusal appears all the same.
    run_result text = check({"in.txt"});
    EXPECT_EQ(text.out, "in.txt:6:9: warning: Length 0 makes a font without glyphs: every glyph section is dropped\n"
                        "in.txt:6:9: " + refused + "\n");
    // The error and the warning both make the status 1.
    EXPECT_EQ(text.status, 1);
#ifdef GLIFFEN_HAVE_DUMP
    std::string psf;
    // gliffen makes a file from Length 0, unlike Height 0, which stops it with "Attempt to save an
    // empty file".
    ASSERT_EQ(gliffen(font.description(), {}, psf).status, 0);
    // The font goes to in.psf, a name different from the description's.
    write_text(dir / "in.psf", psf);
    run_result file = check({"in.psf"});
    // Findings on a PSF file carry no line or column.
    EXPECT_EQ(file.out, "in.psf: warning: the font has no glyphs: it shows nothing\nin.psf: " + refused + "\n");
    // The status is 1, as for the description.
    EXPECT_EQ(file.status, 1);
#endif
}

// Where gliffen stops, the font is never made: nothing is said of it on the
// console.
TEST_F(Check, NoConsoleFindingsWhereGliffenStops)
{
    // A one-glyph header with Height 0 makes gliffen stop.
    write_text(dir / "in.txt", header(0, 8, 0, 1));
    // No --target is given, so the default console applies.
    run_result r = check({"in.txt"});
    // Only gliffen's stop and the header note come out. The console cases give an 8-wide font of
    // 200 glyphs a padding note, and none appears here for this font of one glyph.
    EXPECT_EQ(r.out, "in.txt:5:9: error: gliffen stops with \"Attempt to save an empty file\": Height 0 makes glyphs "
                     "without rows: write the number of rows, such as 'Height: 16'\n"
                     "in.txt:6:9: note: no glyph section follows the header: the glyph stays blank\n");
    // The gliffen-stop error alone makes the status 1.
    EXPECT_EQ(r.status, 1);
}

// A PSF file is told by its content, gzip-compressed or not, from a pipe too;
// a broken one is an error.
TEST_F(Check, PsfFilesByContent)
{
#ifndef GLIFFEN_HAVE_DUMP
    // The skip ends the test before any file is written.
    GTEST_SKIP() << "this build reads no PSF files";
#else
    // The font is made by gliffen from a description.
    std::string font;
    // A PSF1 font with glyph 32 drawn, so the "glyph 32 is not blank" warning shows that each
    // input was really read as this font.
    ASSERT_EQ(gliffen(with_drawn(console_font{}, 32, "################").description(), {"--psf1"}, font).status, 0);
    // The font's bytes as a byte vector, for gzip_bytes.
    const std::vector<std::uint8_t> plain(font.begin(), font.end());
    // The whole font compressed in memory, then written as font.gz.
    const std::vector<std::uint8_t> packed = gzip_bytes(plain);
    // The name ends in .gz but not .psf, so only the content can say what the file holds.
    write_text(dir / "font.gz", std::string(packed.begin(), packed.end()));
    // 100 bytes are fewer than the 256 glyphs of 2 bytes each need, so the bitmaps end early.
    write_text(dir / "cut.psf", font.substr(0, 100));
    // Shared by the two gzip cases, after their names.
    const std::string warning = ": warning: glyph 32 is not blank";
    struct input_case {
        // Shown by SCOPED_TRACE.
        const char *what;
        // The file named on the command line, or fed as standard input.
        std::string file;
        // true runs "-" and feeds the file as standard input.
        bool standard_input;
        std::string expected;  // the start of standard output
        // The expected exit status.
        int status;
    };
    // Standard input is named "<stdin>" in the output.
    const std::vector<input_case> cases = {
        {"gzip by name", "font.gz", false, "font.gz" + warning, 1},
        {"gzip from a pipe", "font.gz", true, "<stdin>" + warning, 1},
        {"cut short", "cut.psf", false,
         "cut.psf: error: File is cut short (its glyph bitmaps end early): no console loads it\n", 1},
    };
    // Each input is checked the same way.
    for (const input_case &c : cases) {
        // Names the case in a failure.
        SCOPED_TRACE(c.what);
        // For standard input the name on the command line is "-", and the file goes to run() as
        // the input to read.
        run_result r = check({c.standard_input ? "-" : c.file}, c.standard_input ? c.file : "");
        // Only the start is compared, since the rest of the findings are not fixed here.
        EXPECT_EQ(r.out.substr(0, c.expected.size()), c.expected);
        // 1 in every case: the warning or the error.
        EXPECT_EQ(r.status, c.status);
        // Nothing may go to standard error.
        EXPECT_EQ(r.err, "");
    }
#endif
}

// Input that begins with a NUL byte is no description, whatever follows:
// endless NUL bytes were once read for ever as one empty line.
TEST_F(Check, InputBeginningWithANulByteIsNoDescription)
{
    // A single NUL byte in front of an otherwise valid description.
    write_text(dir / "nul.txt", std::string(1, '\0') + header(0, 8, 1, 1) + "Bitmap: ########\n%\n");
    // The same text for every way in, after the input's name.
    const std::string refusal = ": error: not a font: it begins with a NUL byte, and a font description is text\n";
    struct input_case {
        // Shown by SCOPED_TRACE.
        const char *what;
        // The file named on the command line, or fed as standard input.
        std::string file;
        // true runs "-" and feeds the file as standard input.
        bool standard_input;
        std::string expected;  // standard output
    };
    // /dev/zero never ends, so that case only finishes if the first byte alone decides.
    const std::vector<input_case> cases = {
        {"/dev/zero", "/dev/zero", false, "/dev/zero" + refusal},
        {"a description after a NUL byte", "nul.txt", false, "nul.txt" + refusal},
        {"from a pipe", "nul.txt", true, "<stdin>" + refusal},
    };
    // Each input is checked the same way.
    for (const input_case &c : cases) {
        // Names the case in a failure.
        SCOPED_TRACE(c.what);
        // As in PsfFilesByContent: "-" reads the file as standard input.
        run_result r = check({c.standard_input ? "-" : c.file}, c.standard_input ? c.file : "");
        // The whole output must be just the refusal.
        EXPECT_EQ(r.out, c.expected);
        // The refusal makes the status 1.
        EXPECT_EQ(r.status, 1);
        // Nothing may go to standard error.
        EXPECT_EQ(r.err, "");
    }
}

// `count` glyphs of 8 x 1 pixels, each drawn with 7: one warning each.
std::string cut_short_bitmaps(int count)
{
    std::string text = header(0, 8, 1, count);
    // Every section is closed by a "%" line.
    for (int i = 0; i < count; ++i) text += "Bitmap: #######\n%\n";
    return text;
}

// A warning repeated glyph after glyph is shown a few times, then counted,
// also where gliffen stops later.
TEST_F(Check, RepeatedWarningsAreCounted)
{
    // The tenth finding, glyph 9's: from glyph 1 on, the missing pixel keeps the previous glyph's
    // pixel, where glyph 0's stays blank.
    const std::string shown_last = "in.txt:27:1: warning: bitmap of glyph 9 ends after 7 of 8 pixels; the last one "
                                   "keeps the pixels of glyph 8; draw its row of 8 pixels";
    // 12 glyphs, 10 shown, 2 counted.
    const std::string counted = "in.txt: warning: 2 more bitmaps cut short than the 10 shown";
    // The second run adds "Bitmap:" with no blank after the colon, which makes gliffen stop. That
    // adds one error line, 12 lines instead of 11, and the count still comes last.
    for (const std::string &stop : {""s, "Bitmap:\n"s}) {
        // The trace shows which ending is in use.
        SCOPED_TRACE(stop);
        // The same 12 glyphs, with or without the stopping line.
        write_text(dir / "in.txt", cut_short_bitmaps(12) + stop);
        // --target none keeps console findings out of the count.
        run_result r = check({"--target", "none", "in.txt"});
        std::vector<std::string> lines = lines_of(r.out);
        // The assertion stops before the indexes below could go past the end.
        ASSERT_EQ(lines.size(), stop.empty() ? 11u : 12u) << r.out;
        EXPECT_EQ(lines[9], shown_last);
        EXPECT_EQ(lines.back(), counted);
        // The warnings alone make the status 1.
        EXPECT_EQ(r.status, 1);
    }
}

// A million warnings are counted, not kept: the checker stays within an
// address space far smaller than they would fill.
TEST_F(Check, MemoryStaysBoundedUnderManyWarnings)
{
    // The address-space limit below would not leave AddressSanitizer enough room.
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    // A million sections of two lines each, each glyph one pixel short.
    write_text(dir / "in.txt", cut_short_bitmaps(1000000));
    process_request request;
    request.program = bin + "/gliffen-check";
    // "-" reads in.txt as standard input, so the findings name "<stdin>".
    request.argv = {"gliffen-check", "--target", "none", "-"};
    // in.txt is found in the scratch directory.
    request.dir = dir;
    request.input = "in.txt";
    // Both the soft and the hard limit of the child's address space are set to 128 MiB (128 << 20
    // bytes).
    request.in_child = [] {
        const rlimit limit{rlim_t{128} << 20, rlim_t{128} << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    // Runs with the limit in place.
    process_result r = run_program(request);
    // An allocation failure would show up here as a message, and in the status.
    EXPECT_EQ(r.err, "");
    // The warnings alone make the status 1.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(r.out);
    // At least one line is needed for the count to be read.
    ASSERT_FALSE(lines.empty());
    // 1000000 glyphs less the 10 shown leaves 999990.
    EXPECT_EQ(lines.back(), "<stdin>: warning: 999990 more bitmaps cut short than the 10 shown");
}

struct cli_case {
    // Shown by SCOPED_TRACE.
    const char *what;
    // gliffen-check's arguments, without the program name.
    std::vector<std::string> args;
    // 0 for a clean run, 1 for findings, 2 for a usage error or a file that cannot be read.
    int status;
    std::string out_start;  // the start of standard output
    std::string err;        // standard error, whole
};

TEST_F(Check, CommandLine)
{
    // The default console font, which the first console case checks without a finding, so the
    // clean cases expect empty output.
    write_text(dir / "good.txt", console_font{}.description());
    // A name that begins with '-' can only be given after "--".
    write_text(dir / "-good.txt", console_font{}.description());
    // The rows cover help and version, clean files, usage errors and files that cannot be read.
    const std::vector<cli_case> cases = {
        {"help", {"--help"}, 0, "Usage: gliffen-check [options] [file]\n", ""},
        {"version", {"--version"}, 0, "gliffen-check (GLIFFEN) ", ""},
        {"a clean description", {"good.txt"}, 0, "", ""},
        {"an absolute path", {(dir / "good.txt").string()}, 0, "", ""},
        {"a name after --", {"--", "-good.txt"}, 0, "", ""},
        {"a console", {"--target", "vga", "good.txt"}, 0, "", ""},
        {"an unknown console", {"--target=cga", "good.txt"}, 2, "",
         "gliffen-check: unknown console 'cga': choose linux, vga, fb or none\n"
         "Try 'gliffen-check --help' for more information.\n"},
        {"unknown option", {"--psf3", "good.txt"}, 2, "",
         "gliffen-check: unknown option '--psf3'\nTry 'gliffen-check --help' for more information.\n"},
        {"two files", {"good.txt", "good.txt"}, 2, "",
         "gliffen-check: one file at a time: 'good.txt' is one too many\n"
         "Try 'gliffen-check --help' for more information.\n"},
        {"standard input, empty", {"-"}, 1, "<stdin>:1:1: error: gliffen stops with \"Attempt to save an empty file\"", ""},
        {"missing file", {"missing.txt"}, 2, "", "gliffen-check: missing.txt: No such file or directory\n"},
        {"a directory", {"."}, 2, "", "gliffen-check: .: Is a directory\n"},
    };
    // Each row is run in the scratch directory.
    for (const cli_case &c : cases) {
        // Names the row in a failure.
        SCOPED_TRACE(c.what);
        // check() puts the program path in front of the row's arguments.
        run_result r = check(c.args);
        // The exit status must match the row's.
        EXPECT_EQ(r.status, c.status);
        // substr on a shorter output just returns that whole output, which then differs from the
        // expected start.
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
        // With no expected start, the output must be wholly empty, not only begin with "".
        if (c.out_start.empty()) {
            EXPECT_EQ(r.out, "");
        }
        // Standard error is always compared whole, including the --help hint after usage errors.
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
