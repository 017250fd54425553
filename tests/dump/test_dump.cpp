// gliffen-dump, run as a process: round trips through gliffen over the
// system's console fonts and over small fonts of our own, the Unicode line
// forms, the warnings for what a description cannot hold, and the errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip.h"
#include "psf.h"
#include "files.h"
#include "process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;
using code_points = std::vector<std::uint32_t>;

// The tests run the built programs as child processes; GLIFFEN_BINARY_DIR is joined to each name
// by string-literal concatenation.
const std::string dump_program = GLIFFEN_BINARY_DIR "/gliffen-dump";
const std::string gliffen_program = GLIFFEN_BINARY_DIR "/gliffen";
// When this directory is missing or holds no regular files, the system-font test is skipped rather
// than failed.
const fs::path system_fonts = "/usr/share/consolefonts";
// In a code_points list, SEP opens a sequence, and the code points after it up to the next SEP or
// the end belong to that sequence; psf2_bytes writes it as the byte 0xFE.
constexpr std::uint32_t SEP = SEQ_SEPARATOR;

// ---------------------------------------------------------------------------
// Files and processes

bytes text_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }


// The file's bytes, inflated when it is gzip-compressed.
bytes unpacked(const fs::path &path)
{
    // Only the ".gz" extension selects gunzip, so a compressed file under any other name comes
    // back as its raw bytes.
    const bytes data = read_file(path);
    return path.extension() == ".gz" ? gunzip_bytes(data) : data;
}

// status stays -1 unless run_program reports one; out and err hold the child's whole standard
// output and standard error.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

struct run_options {
    // The default keeps the child from reading the test runner's own standard input.
    fs::path input = "/dev/null";  // standard input
    long file_size_limit = -1;     // RLIMIT_FSIZE for the child, when not negative
};

// Runs a program with its standard output and standard error caught in
// files of the working directory.
run_result run(const fs::path &, const std::vector<std::string> &args, const run_options &opts = {})
{
    process_request request;
    // The program name is also argv[0], so args must hold at least the program.
    request.program = args[0];
    request.argv = args;
    request.input = opts.input;
    if (opts.file_size_limit >= 0) {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG ("File too large")
        // instead of killing the child, so the program can report the error itself.
        request.in_child = [&opts] {
            signal(SIGXFSZ, SIG_IGN);
            // The soft and hard limits are both set to the same value, e.g. 1000 bytes in
            // FailedOutputLeavesTheNameAsItWas.
            rlimit limit{static_cast<rlim_t>(opts.file_size_limit), static_cast<rlim_t>(opts.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    process_result r = run_program(request);
    // Only the status and the two captured streams are kept from the process result.
    return {r.status, r.out, r.err};
}

// stat follows symbolic links; a path that cannot be stat'ed counts as not a character device.
bool is_char_device(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// A fresh working directory for each test.
class Dump : public ::testing::Test {
protected:
    // scratch is declared before dir, so the reference below binds to a path that is already
    // constructed.
    scratch_dir scratch{"gliffen-dump-test"};
    const fs::path &dir = scratch.path;

    // The dump program's path is put in front of the given arguments.
    run_result dump(const std::vector<std::string> &args, const run_options &opts = {})
    {
        std::vector<std::string> all{dump_program};
        all.insert(all.end(), args.begin(), args.end());
        return run(dir, all, opts);
    }

    // Dumps the font file and rebuilds it with gliffen (--psf1 for a PSF1
    // source). The rebuilt bytes are empty when gliffen fails.
    struct round_trip {
        run_result dumped;
        run_result rebuilt;
        std::string description;
        bytes font;
    };
    round_trip dump_and_rebuild(const fs::path &font, bool psf1)
    {
        round_trip r;
        // Fixed names, so every round trip in a test writes over the same description file.
        fs::path text = dir / "font.txt", rebuilt = dir / "rebuilt.psf";
        r.dumped = dump({font.string(), text.string()});
        r.description = read_text(text);
        // gliffen is given the description as input and the rebuilt font as output.
        std::vector<std::string> args{gliffen_program};
        if (psf1) args.push_back("--psf1");
        args.push_back("--");  // gliffen takes a name that starts with "/" for an option
        args.push_back(text.string());
        args.push_back(rebuilt.string());
        r.rebuilt = run(dir, args);
        // On failure font stays empty, so any comparison with a non-empty source fails, and the
        // rebuild status carries the reason.
        if (r.rebuilt.status == 0) r.font = read_file(rebuilt);
        // The rebuilt file is removed so the next round trip in the same test starts without it.
        fs::remove(rebuilt);
        return r;
    }
};

// ---------------------------------------------------------------------------
// Font files built byte by byte, so that a test can make any header

void put32(bytes &out, std::uint32_t v)
{
    // Little-endian, low byte first: 0x12345678 becomes 78 56 34 12, as the PSF2 header fields are
    // stored.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// UTF-8 in the table's sense: forms of up to six bytes, up to 0x7FFFFFFF.
void put_utf8(bytes &out, std::uint32_t cp)
{
    // Below 0x80 a code point is its own single byte.
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
        return;
    }
    // The length follows the payload bits a form can carry: 0xC5 is below 0x800, so 2 bytes;
    // 0x7FFFFFFE needs 6.
    int length = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    // Indexed by length; entries 0 and 1 are never used.
    static constexpr std::uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // The lead byte carries the top bits: for 0xC5, 0xC0 | (0xC5 >> 6) = 0xC3; then the loop adds
    // 0x80 | (0xC5 & 0x3F) = 0x85.
    out.push_back(static_cast<std::uint8_t>(lead[length] | cp >> (6 * (length - 1))));
    for (int i = length - 2; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(0x80 | (cp >> (6 * i) & 0x3F)));
}

// Each field is written as given, with no check, so a test can build inconsistent headers on
// purpose.
struct psf2_font {
    std::uint32_t headersize = 32;
    std::uint32_t flags = 0;
    std::uint32_t length = 0;
    std::uint32_t charsize = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    bytes bitmaps;                     // length x charsize bytes
    std::vector<code_points> lists;    // one per glyph when flags bit 0 is set
    // Written after lists, so a test can set both and append malformed or unterminated entries.
    std::vector<bytes> raw_entries;    // table entries as bytes, in place of lists
    bytes after;                       // bytes after the font
};

bytes psf2_bytes(const psf2_font &f)
{
    bytes out;
    // The header is the magic, version 0, then the six fields in this order, 32 bytes in all.
    for (std::uint32_t v : {PSF2_MAGIC, 0u, f.headersize, f.flags, f.length, f.charsize, f.height, f.width})
        put32(out, v);
    // A header size above 32 is padded with 0xAA up to that size; a smaller value leaves the 32
    // bytes as they are.
    out.resize(std::max<std::size_t>(out.size(), f.headersize), 0xAA);
    out.insert(out.end(), f.bitmaps.begin(), f.bitmaps.end());
    for (const code_points &list : f.lists) {
        // An empty list writes only its 0xFF terminator.
        for (std::uint32_t cp : list) cp == SEP ? out.push_back(0xFE) : put_utf8(out, cp);
        out.push_back(0xFF);
    }
    for (const bytes &entry : f.raw_entries) out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), f.after.begin(), f.after.end());
    return out;
}

// A PSF2 font of `length` glyphs width x height with made-up pixels; the
// bits right of the last column stay clear.
psf2_font pattern_font(std::uint32_t width, std::uint32_t height, std::uint32_t length)
{
    psf2_font f;
    f.width = width;
    f.height = height;
    f.length = length;
    // Rows are rounded up to whole bytes: width 6 gives 1 byte per row, width 12 gives 2, width
    // 2100 gives 263.
    std::uint32_t row_bytes = (width + 7) / 8;
    f.charsize = height * row_bytes;
    // For width 6, 0xFF << 2 keeps 0xFC, so the two low bits of each row's last byte stay clear;
    // for width 12 the mask is 0xF0.
    std::uint8_t last_mask = width % 8 ? static_cast<std::uint8_t>(0xFF << (8 - width % 8)) : 0xFF;
    // For width 0, charsize is 0 and the loop never runs, so the modulo by row_bytes below is
    // never reached.
    for (std::uint32_t i = 0; i < length * f.charsize; ++i) {
        // A fixed formula rather than random bytes, so the same arguments always give the same
        // font.
        auto value = static_cast<std::uint8_t>(i * 37 + 11);
        // Only the last byte of each row is masked, since charsize is a whole number of rows.
        if (i % row_bytes == row_bytes - 1) value &= last_mask;
        f.bitmaps.push_back(value);
    }
    return f;
}

psf2_font unicode_font(std::vector<code_points> lists)
{
    // One 8x2 glyph per list, so glyph i gets lists[i].
    psf2_font f = pattern_font(8, 2, static_cast<std::uint32_t>(lists.size()));
    f.flags = 1;
    f.lists = std::move(lists);
    return f;
}

bytes psf1_bytes(std::uint8_t mode, std::uint8_t charsize, const std::vector<std::vector<std::uint16_t>> &table)
{
    // The PSF1 header: two magic bytes, the mode byte, then the bytes per glyph.
    bytes out{0x36, 0x04, mode, charsize};
    // Mode bit 0 selects 512 glyphs instead of 256.
    std::size_t glyphs = mode & 1 ? 512 : 256;
    for (std::size_t i = 0; i < glyphs * charsize; ++i) out.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    // The table is written whatever the mode says, so the caller must set mode bit 1 when it
    // passes a table.
    for (const auto &entry : table) {
        for (std::uint16_t v : entry) {
            // Each value is 16-bit little-endian, and each glyph's entry ends with 0xFFFF.
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        out.push_back(0xFF);
        out.push_back(0xFF);
    }
    return out;
}

std::vector<std::vector<std::uint16_t>> psf1_table(std::size_t glyphs)
{
    std::vector<std::vector<std::uint16_t>> table(glyphs);
    // Glyph i maps to 0x100 + i, one value per glyph, e.g. glyph 3 maps to 0x103.
    for (std::size_t i = 0; i < glyphs; ++i) table[i] = {static_cast<std::uint16_t>(0x100 + i)};
    return table;
}

// The lines of a text that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// ---------------------------------------------------------------------------
// The system's console fonts

std::string psfgettable_of(const fs::path &dir, const bytes &font)
{
    // The same file name is used for both fonts being compared, so only the contents differ
    // between the two runs.
    fs::path file = dir / "table.psf";
    write_file(file, font);
    run_result r = run(dir, {"/usr/bin/psfgettable", file.string()});
    // The exit status and the output are joined so a comparison covers both.
    return std::to_string(r.status) + "\n" + r.out;
}

TEST_F(Dump, SystemFontsComeBackByteForByteOrWarn)
{
    // Only regular files are taken, so subdirectories and other entries are skipped.
    std::vector<fs::path> fonts;
    if (fs::is_directory(system_fonts))
        for (const auto &entry : fs::directory_iterator(system_fonts))
            if (entry.is_regular_file()) fonts.push_back(entry.path());
    if (fonts.empty())
        GTEST_SKIP() << "no console fonts in " << system_fonts
                     << " (Debian package console-setup-linux)";
    // Directory order is unspecified; sorting gives a fixed order for the trace and the output.
    std::sort(fonts.begin(), fonts.end());
    bool have_psfgettable = access("/usr/bin/psfgettable", X_OK) == 0;
    if (!have_psfgettable) std::cout << "psfgettable (Debian package kbd) is absent: tables not cross-checked\n";

    int matched = 0, warned = 0;
    for (const fs::path &path : fonts) {
        SCOPED_TRACE(path.string());
        bytes original = unpacked(path);
        // The magic is checked on the unpacked bytes, since compressed files begin with the gzip
        // header instead.
        bool psf1 = original.size() >= 2 && original[0] == 0x36 && original[1] == 0x04;
        round_trip r = dump_and_rebuild(path, psf1);
        // ASSERT stops at the first font that fails to dump or rebuild, since later checks would
        // only repeat the failure.
        ASSERT_EQ(r.dumped.status, 0) << r.dumped.err;
        ASSERT_EQ(r.rebuilt.status, 0) << r.rebuilt.err;
        bool same = r.font == original;
        bool warning = r.dumped.err.find("warning:") != std::string::npos;
        // Exactly one must hold: an identical rebuild with no warning, or a different one with a
        // warning.
        EXPECT_NE(same, warning) << (same ? "needless warning: " : "differs without a warning: ")
                                 << r.dumped.err;
        // Any warning is a single line: the first newline is the last character, and empty output
        // has none.
        EXPECT_EQ(r.dumped.err.find('\n'), r.dumped.err.empty() ? std::string::npos : r.dumped.err.size() - 1);
        (same ? matched : warned)++;
        if (have_psfgettable) {
            // The rebuilt and original Unicode tables must read the same through the separate
            // psfgettable tool.
            EXPECT_EQ(psfgettable_of(dir, r.font), psfgettable_of(dir, original));
        }
    }
    std::cout << fonts.size() << " system fonts: " << matched << " rebuilt byte for byte, " << warned
              << " with a warning\n";
}

// ---------------------------------------------------------------------------
// Unicode lines

struct unicode_case {
    const char *name;
    code_points list;
    // A null line means the glyph has no Unicode line at all; an empty string accepts any line
    // that parses back to the list.
    const char *line;  // the Unicode line's text; null: no Unicode line; "": any that reads back
};

std::string printer_text(const code_points &list)
{
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    // A one-glyph font, so every code point is added to glyph 0 in list order, SEP included.
    EXPECT_EQ(psf_file_create(&font, 8, 1, 1, 1), PSF_OK);
    for (std::uint32_t cp : list) EXPECT_EQ(psf_unicode_add(&font, 0, cp), PSF_OK);
    char *text = nullptr;
    EXPECT_EQ(psf_unicode_to_string(font.unicode_dir[0], &text), PSF_OK);
    // The library's text is released with free, so it is copied first; a null result becomes an
    // empty string.
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

code_points parsed_list(const std::string &text)
{
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    EXPECT_EQ(psf_file_create(&font, 8, 1, 1, 1), PSF_OK);
    EXPECT_EQ(psf_unicode_from_string(&font, 0, text.c_str()), PSF_OK) << text;
    code_points list;
    // The parsed code points are collected by walking glyph 0's linked list in order.
    for (const psf_unicode_node *n = font.unicode_dir[0]; n; n = n->next) list.push_back(n->code_point);
    return list;
}

// True when a sequence holds fewer than two code points, e.g. {SEP, 0x41}: the next SEP is the
// end, 2 elements away. Such sequences are kept out of the printer comparison below.
bool has_short_sequence(const code_points &list)
{
    auto first = std::find(list.begin(), list.end(), SEP);
    while (first != list.end()) {
        // The search for the end of this sequence starts after the SEP that opens it.
        auto next = std::find(first + 1, list.end(), SEP);
        if (next - first < 3) return true;
        first = next;
    }
    return false;
}

code_points run_of(std::uint32_t from, std::size_t count)
{
    code_points list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(from + static_cast<std::uint32_t>(i));
    return list;
}

// Hex without zero padding: 0x100 gives "[100];", 6 bytes instead of the 11 of "[00000100];".
std::string compact_singles(std::uint32_t from, std::size_t count)
{
    std::string text;
    char piece[16];
    for (std::size_t i = 0; i < count; ++i) {
        // 16 bytes hold the longest piece, "[ffffffff];", and its terminating null.
        std::snprintf(piece, sizeof piece, "[%x];", from + static_cast<unsigned>(i));
        text += piece;
    }
    return text;
}

TEST_F(Dump, UnicodeLinesParseBackToTheSameList)
{
    // In full digits 200 singles take 200 x 11 = 2200 bytes, past the line limit; in short digits
    // they take 1200, so the short form is expected.
    const std::string long_singles = compact_singles(0x100, 200);
    // "Unicode: " and 1990 bytes fill the 1999 bytes that the reader sees.
    code_points at_limit = run_of(0x100, 4);
    at_limit.push_back(SEP);
    code_points over_limit = at_limit;
    // Four singles at 11 bytes each make 44; a sequence of 216 is "[" + 216 x 8 digits + 215 "+" +
    // "];" = 1946; 44 + 1946 = 1990.
    for (std::uint32_t cp : run_of(0x200, 216)) at_limit.push_back(cp);
    // One more code point adds 9 bytes: 1999, plus 9 for "Unicode: " makes 2008, so the dumper
    // must choose a shorter form.
    for (std::uint32_t cp : run_of(0x200, 217)) over_limit.push_back(cp);
    const std::string at_limit_text = printer_text(at_limit);
    ASSERT_EQ(at_limit_text.size(), 1990u);
    const unicode_case cases[] = {
        {"no code points", {}, nullptr},
        {"one code point", {0x41}, "[00000041];"},
        {"singles", {0x41, 0xC5, 0x212B}, "[00000041];[000000c5];[0000212b];"},
        {"singles and a sequence", {0xC5, SEP, 0x41, 0x30A}, "[000000c5];[00000041+0000030a];"},
        {"sequence of three", {SEP, 0x1100, 0x1161, 0x11A8}, "[00001100+00001161+000011a8];"},
        {"sequence of one", {SEP, 0x41}, "[00000041+];"},
        {"sequence of one after a sequence", {SEP, 0x41, 0x301, SEP, 0x42}, "[00000041+00000301];[00000042+];"},
        {"empty sequence at the end", {0x41, SEP}, "[00000041];[+];"},
        {"empty sequence first", {SEP, SEP, 0x41, 0x42}, "[+];[00000041+00000042];"},
        {"only an empty sequence", {SEP}, "[+];"},
        {"highest code points", {0x10FFFD, 0x7FFFFFFE}, "[0010fffd];[7ffffffe];"},
        {"too long in full, fits in short digits", run_of(0x100, 200), long_singles.c_str()},
        {"as long as a line holds", at_limit, at_limit_text.c_str()},
        {"one code point longer", over_limit, ""},
    };
    for (const unicode_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path font = dir / "font.psf";
        // Glyph 0 maps to a space and glyph 1 carries the case's list, so glyph 0 always has a
        // Unicode line.
        bytes source = psf2_bytes(unicode_font({{0x20}, c.list}));
        write_file(font, source);
        round_trip r = dump_and_rebuild(font, false);
        ASSERT_EQ(r.dumped.status, 0) << r.dumped.err;
        EXPECT_EQ(r.dumped.err, "");
        std::vector<std::string> lines = lines_starting(r.description, "Unicode: ");
        // Glyph 0's line is always there; glyph 1's exists only when the case expects one.
        ASSERT_EQ(lines.size(), c.line ? 2u : 1u) << r.description;
        if (c.line) {
            // 9 is the length of "Unicode: ".
            std::string text = lines[1].substr(9);
            EXPECT_LE(lines[1].size(), 1999u);
            if (*c.line) {
                EXPECT_EQ(text, c.line);
            }
            EXPECT_EQ(parsed_list(text), c.list);
            // Where the printer's own text fits and reads back, it is the line.
            std::string printed = printer_text(c.list);
            // The printer's text is compared only when it fits the 1999 bytes and has no sequence
            // of fewer than two code points.
            if (!has_short_sequence(c.list) && printed.size() + 9 <= 1999) {
                EXPECT_EQ(text, printed);
            }
        }
        // Whatever form the line takes, gliffen must rebuild the source byte for byte.
        EXPECT_EQ(r.font, source) << r.rebuilt.err;
    }
}

TEST_F(Dump, GlyphCommentsNameIndexAndCodePoints)
{
    fs::path font = dir / "font.psf";
    // Glyph 0 has two singles and a sequence, glyph 1 starts with control characters, and glyph 2
    // has no code points.
    write_file(font, psf2_bytes(unicode_font({{0x41, 0x2F, SEP, 0x41, 0x30A}, {0x0A, 0x2028, 0x301}, {}})));
    run_result r = dump({font.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> comments = lines_starting(r.out, "// glyph ");
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments[0], "// glyph 0 (0x00): U+0041 'A', U+002F '/', U+0041+U+030A 'A\xCC\x8A'");
    EXPECT_EQ(comments[1], "// glyph 1 (0x01): U+000A, U+2028, U+0301 '\xE2\x97\x8C\xCC\x81'");
    // A glyph with no code points gets only its index in decimal and hex.
    EXPECT_EQ(comments[2], "// glyph 2 (0x02)");
}

// ---------------------------------------------------------------------------
// Fonts the description holds exactly, and those it cannot

enum class rebuild { gives, fails, unchecked };

struct shape_case {
    const char *name;
    bytes source;
    bool psf1;
    // A piece of the warning rather than the whole line, so the checks below test its prefix and
    // line count separately.
    const char *warning;            // a part of the warning line; "" for none
    std::optional<bytes> rebuilt;   // what gliffen gives; nullopt: the source itself
    // unchecked skips both the status check and the byte comparison; fails checks only that
    // gliffen exits 1.
    rebuild expect = rebuild::gives;
};

// A font that the description holds exactly: gliffen gives back the source.
shape_case exact(const char *name, bytes source, bool psf1 = false)
{
    return {name, std::move(source), psf1, "", std::nullopt, rebuild::gives};
}

// f is taken by value, so the change leaves the caller's font untouched; narrow is reused by
// several cases below.
psf2_font with(psf2_font f, const std::function<void(psf2_font &)> &change)
{
    change(f);
    return f;
}

TEST_F(Dump, ShapesRoundTripOrWarnWithTheClosestDescription)
{
    // Width 6 with 1-byte rows: 3 bytes per glyph, 12 bytes for the 4 glyphs.
    psf2_font narrow = pattern_font(6, 3, 4);
    // Byte 5 is the last row of glyph 1, and bit 0 lies in the two padding bits that the 0xFC mask
    // cleared.
    psf2_font padded = with(narrow, [](psf2_font &f) { f.bitmaps[5] |= 0x01; });
    psf2_font long_list = unicode_font({run_of(0x10000, 500)});
    // Each single is 8 bytes: 248 x 8 = 1984, plus 9 is 1993 within 1999; 249 would make 2001. The
    // other 252 of the 500 are left out.
    psf2_font long_list_kept = unicode_font({run_of(0x10000, 248)});  // "[10000];" x 248 fits

    const shape_case cases[] = {
        exact("8x2 with table", psf2_bytes(unicode_font({{0x41}, {0x42, SEP, 0x43, 0x301}}))),
        exact("no table", psf2_bytes(pattern_font(8, 16, 3))),
        exact("width 12", psf2_bytes(pattern_font(12, 5, 3))),
        exact("width 6", psf2_bytes(narrow)),
        exact("width 2100, rows over several lines", psf2_bytes(pattern_font(2100, 2, 2))),
        exact("length 0", psf2_bytes(pattern_font(8, 8, 0))),
        exact("length 0 with table flag", psf2_bytes(with(pattern_font(8, 8, 0), [](psf2_font &f) { f.flags = 1; }))),
        exact("width 0 with table", psf2_bytes(with(pattern_font(0, 4, 3), [](psf2_font &f) {
             f.flags = 1;
             f.lists = {{0x41}, {}, {0x43}};
         }))),
        exact("two billion blank glyphs", psf2_bytes(pattern_font(0, 1, 2000000000))),
        exact("PSF1 256 with table", psf1_bytes(2, 8, psf1_table(256)), true),
        exact("PSF1 512 no table", psf1_bytes(1, 14, {}), true),
        exact("PSF1 512 with table", psf1_bytes(3, 16, psf1_table(512)), true),
        {"bits right of the last column", psf2_bytes(padded), false,
         "1 glyph has set bits right of the last column", psf2_bytes(narrow), rebuild::gives},
        {"header size 40", psf2_bytes(with(narrow, [](psf2_font &f) { f.headersize = 40; })), false,
         "its header size 40 becomes 32", psf2_bytes(narrow), rebuild::gives},
        {"flag bits beyond the Unicode flag", psf2_bytes(with(narrow, [](psf2_font &f) { f.flags = 6; })), false,
         "its flag bits 0x6", psf2_bytes(narrow), rebuild::gives},
        {"longer glyphs than the rows", psf2_bytes(with(pattern_font(8, 2, 2), [](psf2_font &f) {
             // Each 3-byte glyph is cut to its 2 rows, so the expected rebuild keeps {1, 2} and
             // {4, 5}.
             f.charsize = 3;
             f.bitmaps = {1, 2, 3, 4, 5, 6};
         })), false, "its glyphs have 3 bytes, not the 2 bytes",
         psf2_bytes(with(pattern_font(8, 2, 2), [](psf2_font &f) { f.bitmaps = {1, 2, 4, 5}; })), rebuild::gives},
        {"shorter glyphs than the rows", psf2_bytes(with(pattern_font(8, 4, 2), [](psf2_font &f) {
             // The one stored byte becomes each glyph's first row, and the other three rows come
             // back zero.
             f.charsize = 1;
             f.bitmaps = {0x81, 0x42};
         })), false, "its glyphs have 1 byte, not the 4 bytes",
         psf2_bytes(with(pattern_font(8, 4, 2), [](psf2_font &f) { f.bitmaps = {0x81, 0, 0, 0, 0x42, 0, 0, 0}; })), rebuild::gives},
        {"Unicode list too long for one line", psf2_bytes(long_list), false,
         "1 glyph's Unicode list is too long for one line: 252 entries are left out", psf2_bytes(long_list_kept), rebuild::gives},
        {"bytes after the font", psf2_bytes(with(narrow, [](psf2_font &f) { f.after = {1, 2, 3}; })), false,
         "3 bytes after the end of the font are dropped", psf2_bytes(narrow), rebuild::gives},
        {"UTF-8 not in its shortest form", psf2_bytes(with(unicode_font({{0x41}}), [](psf2_font &f) {
             f.lists.clear();
             // A two-byte form whose value is 0x41, as the expected rebuild shows, followed by the
             // 0xFF terminator.
             f.raw_entries = {{0xC1, 0x81, 0xFF}};
         })), false, "reading drops or re-encodes", psf2_bytes(unicode_font({{0x41}})), rebuild::gives},
        {"PSF1 code point that may not stand in a table",
         psf1_bytes(2, 4, [] { auto t = psf1_table(256); t[3].push_back(0xFDD0); return t; }()), true,
         "reading drops or re-encodes", psf1_bytes(2, 4, psf1_table(256)), rebuild::gives},
        {"height 0", psf2_bytes(pattern_font(8, 0, 2)), false, "a font of height 0 cannot be saved",
         std::nullopt, rebuild::fails},
        {"width above 2147483647", psf2_bytes(with(pattern_font(8, 1, 0), [](psf2_font &f) {
             // Width 0x80000000 with no glyphs; the description is checked only for its warning,
             // not rebuilt.
             f.width = 0x80000000u;
         })), false, "above 2147483647", std::nullopt, rebuild::unchecked},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path font = dir / "font.psf";
        write_file(font, c.source);
        round_trip r = dump_and_rebuild(font, c.psf1);
        ASSERT_EQ(r.dumped.status, 0) << r.dumped.err;
        if (*c.warning) {
            // The warning must start the output with the program's prefix.
            EXPECT_EQ(r.dumped.err.rfind("gliffen-dump: warning: ", 0), 0u) << r.dumped.err;
            EXPECT_NE(r.dumped.err.find(c.warning), std::string::npos) << r.dumped.err;
            // All that a description cannot keep is reported in one line.
            EXPECT_EQ(std::count(r.dumped.err.begin(), r.dumped.err.end(), '\n'), 1);
            // The description itself also records what it does not keep.
            EXPECT_NE(r.description.find("// Not kept by this description: "), std::string::npos);
        } else {
            EXPECT_EQ(r.dumped.err, "");
        }
        if (c.expect == rebuild::fails) {
            EXPECT_EQ(r.rebuilt.status, 1);
        }
        // Only cases that expect a rebuild go on to compare bytes.
        if (c.expect != rebuild::gives) continue;
        EXPECT_EQ(r.rebuilt.status, 0) << r.rebuilt.err;
        // Without an expected rebuild, the source itself must come back.
        EXPECT_EQ(r.font, c.rebuilt.value_or(c.source));
    }
}

TEST_F(Dump, TooLongListIsKeptInComments)
{
    fs::path font = dir / "font.psf";
    // With 250 singles, 248 fit on the line, so two are left for the comment.
    write_file(font, psf2_bytes(unicode_font({run_of(0x10000, 250)})));
    run_result r = dump({font.string()});
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> rest = lines_starting(r.out, "// Not on the Unicode line");
    ASSERT_EQ(rest.size(), 1u);
    // The leftover entries start at 0x10000 + 248 = 0x100f8 and are shown in full digits.
    EXPECT_NE(rest[0].find("so not rebuilt: [000100f8];[000100f9];"), std::string::npos) << rest[0];
}

// A hostile table: one glyph with a million code points. It dumps (in
// linear time: quadratic work would not finish within the test's time),
// keeping only what a description line could show, and says that the list
// cannot be rebuilt whole.
TEST_F(Dump, MillionCodePointsForOneGlyph)
{
    // unicode_font of no lists has no glyphs, so one 8x2 glyph is added by hand.
    psf2_font f = unicode_font({});
    f.length = 1;
    f.bitmaps.resize(2);
    // A million bytes of 0x41, i.e. a million single code points, then the 0xFF that ends the
    // entry.
    f.raw_entries = {bytes(1000000, 0x41)};
    f.raw_entries[0].push_back(0xFF);
    fs::path font = dir / "font.psf", text = dir / "font.txt";
    write_file(font, psf2_bytes(f));
    run_result r = dump({font.string(), text.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The table is cut to 1999 values; each "[41];" is 5 bytes, so 398 x 5 = 1990 plus 9 fills
    // 1999, and 1999 - 398 = 1601 are left out.
    EXPECT_NE(r.err.find("1601 entries are left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 Unicode table entry is cut to its first 1999 values"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// The command line and its errors

struct cli_case {
    const char *name;
    // Every "@" becomes the directory path and a slash, so "@" alone names the directory itself.
    std::vector<std::string> args;  // "@" stands for a file of the test's directory
    bytes input;                    // written to @in
    int status;
    // Compared whole, after the same "@" expansion as args.
    const char *err;                // standard error, whole
};

TEST_F(Dump, ErrorsAreOneLineAndExitOne)
{
    bytes good = psf2_bytes(unicode_font({{0x41}, {0x42}}));
    bytes gz_good = gzip_bytes(good);
    bytes bad_crc = gz_good;
    // In a gzip stream the last 8 bytes are the CRC-32 and then the size, so this flips a byte of
    // the CRC.
    bad_crc[bad_crc.size() - 8] ^= 0xFF;
    // Dropping 10 bytes cuts into the deflate data as well as the 8-byte trailer.
    bytes cut_gzip(gz_good.begin(), gz_good.end() - 10);
    psf2_font cut_table = unicode_font({{0x41}, {0x42}});
    // Glyph 1's entry is replaced by one byte with no 0xFF after it, so the table runs out
    // mid-entry.
    cut_table.raw_entries = {{0x43}};
    cut_table.lists.pop_back();
    bytes psf1_cut = psf1_bytes(2, 4, psf1_table(256));
    // Three bytes less ends the PSF1 table partway through an entry.
    psf1_cut.resize(psf1_cut.size() - 3);

    const cli_case cases[] = {
        {"missing file", {"@missing.psf"}, {}, 1, "gliffen-dump: @missing.psf: No such file or directory\n"},
        {"not a PSF file", {"@in"}, text_bytes("%PSF2\nVersion: 0\n"), 1, "gliffen-dump: @in: File is not a PSF file\n"},
        {"empty file", {"@in"}, {}, 1, "gliffen-dump: @in: File is not a PSF file\n"},
        {"PSF2 header cut short", {"@in"}, bytes(good.begin(), good.begin() + 20), 1,
         "gliffen-dump: @in: File is cut short (its header is incomplete)\n"},
        {"PSF1 header cut short", {"@in"}, {0x36, 0x04, 0x02}, 1,
         "gliffen-dump: @in: File is cut short (its header is incomplete)\n"},
        {"bitmaps cut short", {"@in"}, bytes(good.begin(), good.begin() + 35), 1,
         "gliffen-dump: @in: File is cut short (its glyph bitmaps end early)\n"},
        {"header claims more than 4 GiB", {"@in"}, psf2_bytes(with(pattern_font(8, 1, 0), [](psf2_font &f) {
             // 0x10000 glyphs of 0x10000 bytes is 2^32 bytes, more than a 32-bit size holds, while
             // the file has none.
             f.length = 0x10000;
             f.charsize = 0x10000;
         })), 1, "gliffen-dump: @in: File is cut short (its header announces more glyph bitmaps than it holds)\n"},
        {"PSF2 table cut short", {"@in"}, psf2_bytes(cut_table), 1,
         "gliffen-dump: @in: File is cut short (its Unicode table ends early)\n"},
        {"PSF1 table cut short", {"@in"}, psf1_cut, 1, "gliffen-dump: @in: File is cut short (its Unicode table ends early)\n"},
        {"malformed UTF-8", {"@in"}, psf2_bytes(with(unicode_font({}), [](psf2_font &f) {
             f.length = 1;
             f.bitmaps.resize(2);
             // 0x80 is a continuation byte with no lead byte before it.
             f.raw_entries = {{0x80, 0xFF}};
         })), 1, "gliffen-dump: @in: The Unicode table holds a malformed UTF-8 sequence\n"},
        {"PSF2 version 1", {"@in"}, [&] { bytes b = good; b[4] = 1; return b; }(), 1,
         "gliffen-dump: @in: Unknown PSF font file version\n"},
        {"gzip data check", {"@in"}, bad_crc, 1, "gliffen-dump: @in: Bad gzip stream (incorrect data check)\n"},
        {"gzip cut short", {"@in"}, cut_gzip, 1, "gliffen-dump: @in: Bad gzip stream (it is cut short)\n"},
        {"gzip of a text", {"@in"}, gzip_bytes(text_bytes("hello\n")), 1, "gliffen-dump: @in: File is not a PSF file\n"},
        {"output directory missing", {"@in", "@no/such/dir.txt"}, good, 1,
         "gliffen-dump: @no/such/dir.txt: No such file or directory\n"},
        {"output on a full device", {"@in", "/dev/full"}, good, 1, "gliffen-dump: /dev/full: No space left on device\n"},
        {"a directory as the font", {"@"}, good, 1, "gliffen-dump: @: Is a directory\n"},
        {"input as output", {"@in", "@in"}, good, 1,
         "gliffen-dump: The input file '@in' cannot also be the output file.\n"},
        {"input as output in another format", {"--format", "hex", "@in", "@in"}, good, 1,
         "gliffen-dump: The input file '@in' cannot also be the output file.\n"},
        {"a third name, refused before anything is written", {"--format", "bdf", "@in", "@out", "extra"}, gz_good, 2,
         "gliffen-dump: too many file names: 'extra'\nTry 'gliffen-dump --help' for more information.\n"},
    };
    auto expand = [&](std::string text) {
        // Each pass replaces the first "@" left in the text, until none remains.
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.string() + "/");
        return text;
    };
    for (const cli_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The input file is written fresh for every case, even for cases that do not name it.
        write_file(dir / "in", c.input);
        std::vector<std::string> args;
        for (const std::string &arg : c.args) args.push_back(expand(arg));
        run_result r = dump(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, expand(c.err));
        EXPECT_EQ(r.out, "");
        // Even when named as the output, the input keeps its bytes.
        EXPECT_EQ(read_file(dir / "in"), c.input);
        // No case may create "out", not even the one that names it before its extra argument.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    // Writing to /dev/full must not have replaced the device with a regular file.
    EXPECT_TRUE(is_char_device("/dev/full"));
}

TEST_F(Dump, FailedOutputLeavesTheNameAsItWas)
{
    fs::path font = dir / "font.psf", out = dir / "out.txt";
    // 64 glyphs of 16 rows give a description longer than the 1000-byte limit used below.
    write_file(font, psf2_bytes(pattern_font(8, 16, 64)));

    // A regular file that fills up while it is written: a new name stays
    // missing, an existing file keeps its bytes, no temporary file is left.
    run_result full = dump({font.string(), out.string()}, {.file_size_limit = 1000});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "gliffen-dump: " + out.string() + ": File too large\n");
    EXPECT_FALSE(fs::exists(out));
    write_file(out, text_bytes("keep me"));
    full = dump({font.string(), out.string()}, {.file_size_limit = 1000});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(read_text(out), "keep me");
    // Only the font and out remain, so no temporary file was left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // font, out

    // A bad input never opens the output: an existing file keeps its bytes,
    // and /dev/null stays.
    write_file(dir / "bad.psf", text_bytes("not a font"));
    write_file(out, text_bytes("keep me"));
    // The input is read and checked before the output is opened, so out keeps "keep me".
    EXPECT_EQ(dump({(dir / "bad.psf").string(), out.string()}).status, 1);
    EXPECT_EQ(read_text(out), "keep me");
    EXPECT_EQ(dump({(dir / "bad.psf").string(), "/dev/null"}).status, 1);
    // /dev/null must still be the device, not a file left by a failed write.
    EXPECT_TRUE(is_char_device("/dev/null"));
}

TEST_F(Dump, StandardStreamsHelpVersionAndUsage)
{
    bytes font = psf2_bytes(unicode_font({{0x41}}));
    write_file(dir / "font.psf", font);
    // No names, a "-" input, or "-" for both all read standard input and write standard output.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"-"}, {"-", "-"}}) {
        run_result r = dump(args, {.input = dir / "font.psf"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The description's header names standard input as its source.
        EXPECT_EQ(r.out.rfind("// Font description written by gliffen-dump from standard input\n%PSF2\n", 0), 0u)
            << r.out;
    }
    // --psf1 is gliffen's option, not gliffen-dump's, so it is a usage error with exit 2.
    run_result usage = dump({"--psf1"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "gliffen-dump: unknown option '--psf1'\nTry 'gliffen-dump --help' for more information.\n");
    run_result version = dump({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("gliffen-dump (GLIFFEN) ", 0), 0u) << version.out;
    for (const char *request : {"--help", "-h"}) {
        run_result help = dump({"--", "-x", request});  // after "--" only names: -x is the input
        // "-x" names an input file that does not exist, so the dump fails with 1 instead of
        // printing help.
        EXPECT_EQ(help.status, 1);
        // Help is given and exits 0 even though an unknown option follows it.
        help = dump({request, "--bogus"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: gliffen-dump [OPTION]... [FONT [OUTPUT]]\n", 0), 0u);
        EXPECT_EQ(help.err, "");
    }
}

}  // namespace
