// gliffen-import on outline fonts, run as a process: the properties that a
// console font made of Debian's monospace fonts has at every cell (a table
// of properties, not golden bitmaps), fonts made small with one thing
// wrong, and the options that steer the rendering.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "scratch_dir.h"
#include "psf.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string import_program = GLIFFEN_BINARY_DIR "/gliffen-import";
const fs::path sets_dir = "/usr/share/bdf2psf";
const fs::path make_font_script = GLIFFEN_SOURCE_DIR "/tests/import/outline_fonts.py";
const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct run_result {
    int status = -1;
    std::string out, err;
};

run_result run(const std::vector<std::string> &args)
{
    process_request request;
    request.program = args[0];
    request.argv = args;
    process_result r = run_program(request);
    return {r.status, r.out, r.err};
}

// A console font read back through the library.
struct console_font {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    std::vector<bytes> glyphs;
    std::map<std::uint32_t, std::uint32_t> index_of;  // code point -> glyph
};

console_font read_font(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    console_font f;
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    if (psf_memory_read(&font, data.data(), static_cast<std::uint32_t>(data.size())) == PSF_OK) {
        f.ok = true;
        f.width = font.width;
        f.height = font.height;
        for (std::uint32_t i = 0; i < font.length; ++i) {
            f.glyphs.emplace_back(font.data + std::size_t{i} * font.charsize, font.data + std::size_t{i + 1} * font.charsize);
            for (const psf_unicode_node *n = font.unicode_dir ? font.unicode_dir[i] : nullptr;
                 n && n->code_point != SEQ_SEPARATOR; n = n->next)
                f.index_of.emplace(n->code_point, i);
        }
    }
    return f;
}

// One glyph's pixels and the measures the properties speak of.
struct glyph {
    std::uint32_t width = 0, height = 0;
    bytes bits;
    bool present = false;

    bool at(std::uint32_t x, std::uint32_t y) const
    {
        return bits[y * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
    }
    std::uint32_t ink() const
    {
        std::uint32_t n = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) n += at(x, y);
        return n;
    }
    bool row_has_ink(std::uint32_t y) const
    {
        for (std::uint32_t x = 0; x < width; ++x)
            if (at(x, y)) return true;
        return false;
    }
    bool column_has_ink(std::uint32_t x) const
    {
        for (std::uint32_t y = 0; y < height; ++y)
            if (at(x, y)) return true;
        return false;
    }
    int top() const
    {
        for (std::uint32_t y = 0; y < height; ++y)
            if (row_has_ink(y)) return int(y);
        return -1;
    }
    int bottom() const
    {
        for (std::uint32_t y = height; y-- > 0;)
            if (row_has_ink(y)) return int(y);
        return -1;
    }
    // Blank columns left and right of the ink.
    int left_margin() const
    {
        for (std::uint32_t x = 0; x < width; ++x)
            if (column_has_ink(x)) return int(x);
        return int(width);
    }
    int right_margin() const
    {
        for (std::uint32_t x = width; x-- > 0;)
            if (column_has_ink(x)) return int(width - 1 - x);
        return int(width);
    }
};

glyph glyph_of(const console_font &f, std::uint32_t cp)
{
    auto it = f.index_of.find(cp);
    if (it == f.index_of.end()) return {f.width, f.height, {}, false};
    return {f.width, f.height, f.glyphs[it->second], true};
}

std::string code_point_text(std::uint32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

class ImportOutline : public ::testing::Test {
protected:
    scratch_dir scratch{"gliffen-outline-test"};
    const fs::path &dir = scratch.path;

    run_result import(std::vector<std::string> args)
    {
        args.insert(args.begin(), import_program);
        return run(args);
    }

    // A small font of outline_fonts.py; empty when fontTools is missing.
    fs::path made_font(const std::string &kind)
    {
        fs::path font = dir / (kind + ".ttf");
        if (run({"/usr/bin/python3", make_font_script, kind, font}).status != 0) return {};
        return font;
    }
};

bool have_fonttools()
{
    return access("/usr/bin/python3", X_OK) == 0 &&
           run({"/usr/bin/python3", "-c", "import fontTools.fontBuilder"}).status == 0;
}

// The console fonts of Uni2.512 from each font at each cell, each held to
// what a reader needs of a console font.
void expect_console_properties(const console_font &f, const std::string &warnings, const std::string &label)
{
    const std::uint32_t W = f.width, H = f.height;
    // One baseline: the lowest ink of letters that sit on it.
    std::set<int> base;
    for (char c : std::string("HExnmz")) base.insert(glyph_of(f, std::uint32_t(c)).bottom());
    ASSERT_EQ(base.size(), 1u) << label << ": letters sit on different rows";
    const int baseline = *base.begin();
    EXPECT_GE(baseline, 0) << label;
    // Descenders reach below it and keep their ink.
    for (char c : std::string("gpqyj")) {
        EXPECT_GT(glyph_of(f, std::uint32_t(c)).bottom(), baseline) << label << ": " << c;
        EXPECT_EQ(warnings.find(code_point_text(std::uint32_t(c)) + " ("), std::string::npos) << label << ": " << c << " is cut";
    }
    // Capitals of one height.
    std::set<int> caps;
    for (char c : std::string("HET")) caps.insert(glyph_of(f, std::uint32_t(c)).top());
    EXPECT_EQ(caps.size(), 1u) << label << ": cap tops differ";
    // Printable ASCII: ink in each, no two alike.
    std::map<std::string, char> seen;
    for (char c = 0x21; c < 0x7F; ++c) {
        glyph g = glyph_of(f, std::uint32_t(c));
        ASSERT_TRUE(g.present) << label << ": " << c;
        EXPECT_GT(g.ink(), 0u) << label << ": " << c;
        auto [it, fresh] = seen.emplace(std::string(g.bits.begin(), g.bits.end()), c);
        EXPECT_TRUE(fresh) << label << ": " << c << " looks like " << it->second;
    }
    for (char c : std::string("OHo")) {
        glyph g = glyph_of(f, std::uint32_t(c));
        EXPECT_LE(std::abs(g.left_margin() - g.right_margin()), 1) << label << ": " << c << " off centre";
    }
    // Drawn to the cell: lines across and down, their union, blocks.
    glyph across = glyph_of(f, 0x2500), down = glyph_of(f, 0x2502), cross = glyph_of(f, 0x253C), full = glyph_of(f, 0x2588);
    ASSERT_TRUE(across.present && down.present && cross.present && full.present) << label;
    for (std::uint32_t x = 0; x < W; ++x) EXPECT_TRUE(across.column_has_ink(x)) << label << ": U+2500 column " << x;
    for (std::uint32_t y = 0; y < H; ++y) EXPECT_TRUE(down.row_has_ink(y)) << label << ": U+2502 row " << y;
    bytes both = across.bits;
    for (std::size_t i = 0; i < both.size(); ++i) both[i] |= down.bits[i];
    EXPECT_EQ(cross.bits, both) << label << ": U+253C is not U+2500 and U+2502";
    EXPECT_EQ(full.ink(), W * H) << label;
}

struct outline_font {
    const char *name;
    fs::path path;
    std::uint32_t lowest_height;  // cells from this height on
};

// The Type 1 file has no line metrics but its bounding box, which spaces
// lines wider: at 16 rows and less its glyphs come out too small to tell
// '{' from '}'.
const outline_font monospace_fonts[] = {
    {"DejaVu Sans Mono", dejavu, 0},
    {"Noto Mono", "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf", 0},
    {"Inconsolata", "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf", 0},
    {"Nimbus Mono PS", "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", 0},
    {"Nimbus Mono PS, Type 1", "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1", 32},
};


std::vector<std::string> uni2_512(const std::vector<std::string> &more)
{
    std::vector<std::string> args{"--psf", "--set", sets_dir / "fontsets/Uni2.512", "--equivalents",
                                  sets_dir / "standard.equivalents", "--glyphs", "512"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(ImportOutline, EveryFontAtEveryCellIsAConsoleFontAReaderCanUse)
{
    if (!fs::exists(sets_dir / "fontsets/Uni2.512")) GTEST_SKIP() << "bdf2psf's sets missing";
    struct cell {
        std::uint32_t width, height;
        const char *hinting;
    };
    const cell cells[] = {{8, 16, "full"}, {12, 24, "full"}, {16, 32, "full"}, {32, 64, "full"},
                          {16, 32, "light"}, {16, 32, "none"}};
    int tried = 0;
    for (const outline_font &font : monospace_fonts) {
        if (!fs::exists(font.path)) continue;
        for (const cell &c : cells) {
            if (c.height < font.lowest_height) continue;
            std::string label = std::string(font.name) + " " + std::to_string(c.width) + "x" +
                                std::to_string(c.height) + " " + c.hinting;
            fs::path out = dir / "out.psf";
            run_result r = import(uni2_512({"--width", std::to_string(c.width), "--height", std::to_string(c.height),
                                            "--hinting", c.hinting, font.path, out}));
            ASSERT_EQ(r.status, 0) << label << ": " << r.err;
            console_font f = read_font(out);
            ASSERT_TRUE(f.ok) << label;
            EXPECT_EQ(f.width, c.width) << label;
            EXPECT_EQ(f.height, c.height) << label;
            EXPECT_EQ(f.glyphs.size(), 512u) << label;
            expect_console_properties(f, r.err, label);
            ++tried;
        }
    }
    if (tried == 0) GTEST_SKIP() << "none of the fonts is installed";
}

// The monospace fonts Debian packages, for the measures a user holds a
// console font to; those not installed are told and passed over.
const outline_font terminal_fonts[] = {
    {"DejaVu Sans Mono", dejavu, 0},
    {"DejaVu Sans Mono Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 0},
    {"Noto Mono", "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf", 0},
    {"Noto Sans Mono", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf", 0},
    {"Hack", "/usr/share/fonts/truetype/hack/Hack-Regular.ttf", 0},
    {"JetBrains Mono", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", 0},
    {"Inconsolata", "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf", 0},
    {"Nimbus Mono PS", "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", 0},
};

std::vector<const outline_font *> installed_terminal_fonts()
{
    std::vector<const outline_font *> fonts;
    for (const outline_font &font : terminal_fonts) {
        if (fs::exists(font.path)) fonts.push_back(&font);
        else std::printf("passed over: %s is not installed (%s)\n", font.name, font.path.c_str());
    }
    return fonts;
}

// A glyph's stem: its most common run of ink across a row (the narrower of
// two as common).
std::uint32_t stem_width(const glyph &g)
{
    std::map<std::uint32_t, std::uint32_t> runs;
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0, run = 0; x <= g.width; ++x) {
            if (x < g.width && g.at(x, y)) {
                ++run;
            } else if (run) {
                ++runs[run];
                run = 0;
            }
        }
    std::uint32_t best = 0, count = 0;
    for (auto [width, n] : runs)
        if (n > count) best = width, count = n;
    return best;
}

// Each glyph's stem over letters of straight stems, as "l:1 I:2 ...".
std::map<std::uint32_t, std::string> stems_of(const console_font &f)
{
    std::map<std::uint32_t, std::string> by_width;
    for (char c : std::string("lI1[]nhuHLTEFdbpqjr")) by_width[stem_width(glyph_of(f, std::uint32_t(c)))] += c;
    return by_width;
}

// The height alone gives the usual cell; every straight stem of a font
// comes out one width at it, and one pixel wider with --bold in the same cell.
TEST_F(ImportOutline, OneStemWidthAtTheUsualCells)
{
    if (!fs::exists(sets_dir / "fontsets/Uni2.512")) GTEST_SKIP() << "bdf2psf's sets missing";
    const std::vector<const outline_font *> fonts = installed_terminal_fonts();
    if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
    for (const outline_font *font : fonts)
        for (std::uint32_t height : {16u, 24u, 32u}) {
            std::map<bool, std::uint32_t> stem;
            for (bool bold : {false, true}) {
                const std::string label = std::string(font->name) + " --height " + std::to_string(height) + (bold ? " --bold" : "");
                std::vector<std::string> args = uni2_512({"--height", std::to_string(height), font->path, dir / "out.psf"});
                if (bold) args.insert(args.begin(), "--bold");
                run_result r = import(args);
                ASSERT_EQ(r.status, 0) << label << ": " << r.err;
                EXPECT_NE(r.err.find("cell " + std::to_string(height / 2) + "x" + std::to_string(height) + "\n"),
                          std::string::npos) << label << ": " << r.err;
                console_font f = read_font(dir / "out.psf");
                ASSERT_TRUE(f.ok) << label;
                EXPECT_EQ(f.width, height / 2) << label;
                EXPECT_EQ(f.height, height) << label;
                std::map<std::uint32_t, std::string> stems = stems_of(f);
                std::ostringstream seen;
                for (const auto &[width, letters] : stems) seen << " " << width << ": " << letters;
                EXPECT_EQ(stems.size(), 1u) << label << ", stems" << seen.str();
                stem[bold] = stems.begin()->first;
            }
            EXPECT_EQ(stem[true], stem[false] + 1) << font->name << " at " << height;
        }
}

// Code points of Uni2.512 that are a letter with marks, each with its
// letter (Unicode's canonical decomposition, from Python's unicodedata).
std::vector<std::pair<std::uint32_t, std::uint32_t>> accented_letters(const fs::path &dir)
{
    const fs::path out = dir / "pairs";
    const std::string script =
        "import sys, unicodedata\n"
        "with open(sys.argv[2], 'w') as out:\n"
        "    for line in open(sys.argv[1]):\n"
        "        if not line.startswith('U+'): continue\n"
        "        c = chr(int(line.split()[0][2:], 16)); d = unicodedata.normalize('NFD', c)\n"
        "        if len(d) > 1 and unicodedata.category(d[0]).startswith('L'): print(ord(c), ord(d[0]), file=out)\n";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    if (run({"/usr/bin/python3", "-c", script, sets_dir / "fontsets/Uni2.512", out}).status != 0) return pairs;
    std::ifstream in(out);
    for (std::uint32_t letter, base; in >> letter >> base;) pairs.emplace_back(letter, base);
    return pairs;
}

std::uint32_t pixels_apart(const glyph &a, const glyph &b)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < a.bits.size() && i < b.bits.size(); ++i) n += std::popcount(std::uint8_t(a.bits[i] ^ b.bits[i]));
    return n;
}

// No letter loses the marks that make it: at 16x32 and 32x64 each accented
// letter of Uni2.512 stands at least a quarter of the cell's height in
// pixels apart from its letter, or as far as the font's own mark at that
// pixel size puts it (rendered in a cell with room for every mark).
TEST_F(ImportOutline, MarksReachingPastTheCellAreKept)
{
    if (!fs::exists(sets_dir / "fontsets/Uni2.512")) GTEST_SKIP() << "bdf2psf's sets missing";
    const auto pairs = accented_letters(dir);
    if (pairs.empty()) GTEST_SKIP() << "python3 missing";
    const std::vector<const outline_font *> fonts = installed_terminal_fonts();
    if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
    for (const outline_font *font : fonts)
        for (std::uint32_t height : {32u, 64u}) {
            const std::string label = std::string(font->name) + " --height " + std::to_string(height);
            run_result r = import(uni2_512({"--height", std::to_string(height), font->path, dir / "cell.psf"}));
            ASSERT_EQ(r.status, 0) << label << ": " << r.err;
            const std::size_t at = r.err.find("outlines at ");
            ASSERT_NE(at, std::string::npos) << label << ": " << r.err;
            const std::string size = std::to_string(std::stoul(r.err.substr(at + 12)));
            ASSERT_EQ(import(uni2_512({"--size", size, "--cell", "64x128", font->path, dir / "room.psf"})).status, 0) << label;
            console_font cell = read_font(dir / "cell.psf"), room = read_font(dir / "room.psf");
            ASSERT_TRUE(cell.ok && room.ok) << label;
            EXPECT_EQ(r.err.find("still lose"), std::string::npos) << label << ": " << r.err;
            for (auto [letter, base] : pairs) {
                glyph a = glyph_of(cell, letter), b = glyph_of(cell, base);
                if (!a.present || !b.present) continue;
                const std::uint32_t own = pixels_apart(glyph_of(room, letter), glyph_of(room, base));
                EXPECT_GE(pixels_apart(a, b), std::min(height / 4, own)) << label << ": " << code_point_text(letter);
            }
        }
}

// An outline font is laid out for the console as a bitmap one is: each ASCII
// character at its own position, glyph 32 blank.
TEST_F(ImportOutline, AsciiInPlaceAndGlyph32Blank)
{
    if (!fs::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core missing";
    ASSERT_EQ(import(uni2_512({"--height", "32", dejavu, dir / "out.psf"})).status, 0);
    console_font f = read_font(dir / "out.psf");
    ASSERT_TRUE(f.ok);
    glyph space{f.width, f.height, f.glyphs[32], true};
    EXPECT_EQ(space.ink(), 0u);
    for (std::uint32_t cp = 0x21; cp < 0x7F; ++cp) EXPECT_EQ(f.index_of[cp], cp) << cp;
}

TEST_F(ImportOutline, WholeFontWithoutSetsAndAFallbackFont)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    fs::path small = made_font("mono");
    ASSERT_FALSE(small.empty());
    // Every glyph of the font and nothing drawn besides, padded with blank
    // glyphs to a count the console loads.
    ASSERT_EQ(import({"--psf", "--height", "16", small, dir / "all.psf"}).status, 0);
    console_font all = read_font(dir / "all.psf");
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.index_of.size(), 6u);
    EXPECT_EQ(all.glyphs.size(), 256u);
    EXPECT_EQ(all.width, 8u);  // the height alone: the usual cell
    // Asked for, all that are drawn: 128 box drawings, 32 blocks, 256
    // braille patterns and 8 Powerline symbols.
    ASSERT_EQ(import({"--psf", "--height", "16", "--draw-boxes", small, dir / "drawn.psf"}).status, 0);
    EXPECT_EQ(read_font(dir / "drawn.psf").index_of.size(), 6u + 128 + 32 + 256 + 8);
    // The pixel size instead of the height: the em of 1000 units is the
    // ascent and descent, so the cell the font's advance asks for at 16 rows.
    ASSERT_EQ(import({"--psf", "--size", "16", small, dir / "sized.psf"}).status, 0);
    ASSERT_EQ(import({"--psf", "--cell", "10x16", small, dir / "cell.psf"}).status, 0);
    console_font sized = read_font(dir / "sized.psf");
    EXPECT_EQ(sized.width, 10u);  // 600 of 1000 units at 16 pixels
    EXPECT_EQ(sized.height, 16u);
    EXPECT_EQ(sized.glyphs, read_font(dir / "cell.psf").glyphs);
    // A symbol the first font lacks comes from the next, in the first's cell.
    if (!fs::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core missing";
    std::ofstream(dir / "set") << "U+0041\nU+E000\n";
    run_result r = import({"--psf", "--set", dir / "set", "--height", "32", dejavu.string() + "+" + small.string(), dir / "two.psf"});
    ASSERT_EQ(r.status, 0) << r.err;
    console_font two = read_font(dir / "two.psf");
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.width, 16u);
    EXPECT_EQ(two.height, 32u);
    EXPECT_GT(glyph_of(two, 0xE000).ink(), 0u);
}

// Bad fonts and bad cells: one clear line and nothing written; glyphs that
// cannot be drawn are named in a warning and the rest comes through.
TEST_F(ImportOutline, HostileFontsAndCells)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    struct row {
        const char *kind;
        std::vector<std::string> options;
        int status;
        const char *message;
    };
    const row rows[] = {
        {"mono", {}, 1, "an outline font needs the cell's height"},
        {"mono", {"--height", "129"}, 1, "a cell of 64x129 is none that a console shows (1x1 to 64x128)"},
        {"mono", {"--height", "32", "--width", "65"}, 1, "a cell of 65x32 is none that a console shows"},
        {"mono", {"--height", "0"}, 2, "--height takes a number from 1"},
        {"mono", {"--height", "16", "--hinting", "strong"}, 2, "--hinting takes full, light or none, not 'strong'"},
        {"mono", {"--height", "16", "--threshold", "256"}, 2, "--threshold takes a number from 1 to 255"},
        {"mono", {"--cell", "16"}, 2, "--cell takes WIDTHxHEIGHT (16x32), not '16'"},
        {"mono", {"--cell", "16x0"}, 2, "--cell's height takes a number from 1"},
        {"mono", {"--height", "64"}, 0, "warning: a cell of 32x64 is past 32x32: only the framebuffer console"},
        {"mono", {"--cell", "33x32"}, 0, "warning: a cell of 33x32 is past 32x32"},
        {"lookalikes", {"--height", "16"}, 0, "warning: 0 (U+0030) and O (U+004F) are drawn pixel for pixel the same"},
        {"proportional", {"--size", "16"}, 1, "no one advance (not a monospace font): give the cell's width with --width"},
        {"proportional", {"--height", "16", "--width", "12"}, 0, ""},
        {"no-metrics", {"--height", "16"}, 1, "it has no ascent and descent to fit a cell to"},
        {"far-ink", {"--height", "16"}, 0, "warning: 1 glyph reaching past the 8x16 cell is condensed to keep all its ink: U+E000\n"},
        {"much-far-ink", {"--height", "16"}, 0,
         "warning: 30 glyphs reaching past the 8x16 cell are condensed to keep all their ink: U+E000, U+E001, U+E002, "
         "U+E003, U+E004, U+E005, U+E006, U+E007, U+E008, U+E009, U+E00A, U+E00B, U+E00C, U+E00D, U+E00E, U+E00F, "
         "U+E010, U+E011, U+E012, U+E013, U+E014, U+E015, U+E016, U+E017 and 6 more\n"},
        {"many-points", {"--height", "16"}, 0, "warning: 1 glyph that FreeType cannot render (a broken outline, or too many points) is left out: U+E000"},
    };
    std::map<std::string, fs::path> fonts;
    for (const row &r : rows) {
        if (!fonts.count(r.kind)) fonts[r.kind] = made_font(r.kind);
        ASSERT_FALSE(fonts[r.kind].empty()) << r.kind;
        fs::path out = dir / "out.psf";
        fs::remove(out);
        std::vector<std::string> args{"--psf"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {fonts[r.kind], out});
        run_result result = import(args);
        std::string label = std::string(r.kind) + " " + (r.options.empty() ? "" : r.options.back());
        EXPECT_EQ(result.status, r.status) << label << ": " << result.err;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << label << ": " << result.err;
        // A usage error adds where help is; a font written tells its pixel
        // size and is padded to 256 glyphs, which one line says.
        long lines = r.status == 2 ? 2 : r.status == 1 ? 1 : 2 + (*r.message ? 1 : 0);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), lines) << label << ": " << result.err;
        EXPECT_EQ(fs::exists(out), r.status == 0) << label;
    }
}

// The programs that read bitmap fonts only refuse an outline font naming the
// step that makes one of it, and write nothing.
TEST_F(ImportOutline, BitmapReadersNameTheImportStep)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    const fs::path font = made_font("mono");
    ASSERT_FALSE(font.empty());
    const std::vector<std::string> runs[] = {
        {GLIFFEN_BINARY_DIR "/gliffen-chart", font, dir / "out.png"},
        {GLIFFEN_BINARY_DIR "/gliffen-dump", "--format", "bdf", font, dir / "out.bdf"},
    };
    for (const std::vector<std::string> &args : runs) {
        run_result r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find(font.string() + ": it is an outline font, not a bitmap font: make a console font of it "
                                              "first with gliffen-import --height N"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(args.back())) << args[0];
    }
}

// A font of outlines and bitmap strikes: a cell or pixel size that no
// strike has renders the outlines, a strike of that size is taken as it is.
TEST_F(ImportOutline, OutlinesOrAStrikeOfTheSize)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    fs::path font = made_font("strikes");  // strikes of 12 and 20 pixels, 12 rows at 12
    ASSERT_FALSE(font.empty());
    struct row {
        std::vector<std::string> options;
        bool outlines;
        std::uint32_t height;
    };
    const row rows[] = {
        {{"--height", "16"}, true, 16}, {{"--cell", "8x16"}, true, 16}, {{"--size", "16"}, true, 16},
        {{"--height", "12"}, false, 12}, {{"--size", "20"}, false, 0},
    };
    for (const row &r : rows) {
        std::vector<std::string> args{"--psf"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {font, dir / "out.psf"});
        run_result result = import(args);
        const std::string label = r.options[0] + " " + r.options[1];
        ASSERT_EQ(result.status, 0) << label << ": " << result.err;
        EXPECT_EQ(result.err.find("outlines at ") != std::string::npos, r.outlines) << label << ": " << result.err;
        console_font f = read_font(dir / "out.psf");
        ASSERT_TRUE(f.ok) << label;
        if (r.height) {
            EXPECT_EQ(f.height, r.height) << label;
        }
        // A strike's glyphs are its one-pixel bitmaps.
        EXPECT_EQ(glyph_of(f, 'H').ink() == 1, !r.outlines) << label;
    }
    run_result none = import({"--psf", font, dir / "out.psf"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("several bitmap strikes: choose one with --size (12, 20)"), std::string::npos) << none.err;
}

// A symbol no font has is told with every character its class stands for,
// as characters, each once however often the sets list it.
TEST_F(ImportOutline, MissingCharactersAreNamed)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    fs::path font = made_font("mono");
    ASSERT_FALSE(font.empty());
    std::ofstream(dir / "set") << "U+0041\nU+25C0\nU+25C0\n";
    std::ofstream(dir / "equivalents") << "U+25C2 U+25C0 U+2190\n";
    run_result r = import({"--psf", "--height", "16", "--no-draw-boxes", "--set", dir / "set", "--equivalents",
                           dir / "equivalents", font, dir / "out.psf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: 3 characters that no font has are skipped: \u2190 (U+2190), \u25C0 (U+25C0), "
                         "\u25C2 (U+25C2)\n"),
              std::string::npos)
        << r.err;
}

TEST_F(ImportOutline, MetricsTheFontAsksForPlaceTheBaseline)
{
    if (!have_fonttools()) GTEST_SKIP() << "python3-fonttools missing";
    // hhea says 950 above and 50 below; OS/2 says 800 and 200 and asks to
    // be used. At 20 rows the line is 4 rows above the bottom, not 1.
    for (const char *kind : {"mono", "typo-metrics"}) {
        fs::path font = made_font(kind);
        ASSERT_EQ(import({"--psf", "--cell", "12x20", font, dir / "out.psf"}).status, 0) << kind;
        console_font f = read_font(dir / "out.psf");
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(glyph_of(f, 'H').bottom(), 15) << kind;
        EXPECT_EQ(glyph_of(f, 'g').bottom(), 19) << kind;
    }
}

TEST_F(ImportOutline, HintingAndThresholdChangeTheInk)
{
    if (!fs::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core missing";
    std::map<std::string, std::uint32_t> ink;
    for (const std::vector<std::string> &options :
         std::vector<std::vector<std::string>>{{"--hinting", "full"}, {"--hinting", "none", "--threshold", "32"},
                                               {"--hinting", "none", "--threshold", "224"}}) {
        std::vector<std::string> args{"--psf", "--height", "32"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {dejavu, dir / "out.psf"});
        ASSERT_EQ(import(args).status, 0);
        console_font f = read_font(dir / "out.psf");
        std::uint32_t total = 0;
        for (char c : std::string("AaWw@&")) total += glyph_of(f, std::uint32_t(c)).ink();
        ink[options.back()] = total;
    }
    EXPECT_GT(ink["32"], ink["224"]);
    EXPECT_NE(ink["full"], ink["32"]);
}

// Bitmap fonts keep their own box drawings unless asked; outline fonts get
// drawn ones unless asked not to, and the drawn ones are the same whatever
// the font.
TEST_F(ImportOutline, DrawBoxesOption)
{
    const fs::path terminus = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
    if (!fs::exists(terminus) || !fs::exists(dejavu)) GTEST_SKIP() << "xfonts-terminus or fonts-dejavu-core missing";
    {
        std::ofstream set(dir / "set");
        set << "U+0041\n";
        for (std::uint32_t cp = 0x2500; cp < 0x25A0; ++cp) set << code_point_text(cp) << "\n";
    }
    auto boxes = [&](const fs::path &font, std::vector<std::string> options) {
        std::vector<std::string> args{"--psf", "--set", dir / "set"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {font, dir / "out.psf"});
        EXPECT_EQ(import(args).status, 0);
        console_font f = read_font(dir / "out.psf");
        std::vector<bytes> glyphs;
        for (std::uint32_t cp = 0x2500; cp < 0x25A0; ++cp) glyphs.push_back(glyph_of(f, cp).bits);
        return glyphs;
    };
    auto own = boxes(terminus, {}), drawn = boxes(terminus, {"--draw-boxes"});
    auto outline = boxes(dejavu, {"--height", "16"}), rendered = boxes(dejavu, {"--height", "16", "--no-draw-boxes"});
    EXPECT_NE(own, drawn);
    EXPECT_EQ(outline, drawn);
    EXPECT_NE(rendered, outline);
}

TEST_F(ImportOutline, ReadmeRecipeWorksAsWritten)
{
    if (!fs::exists(dejavu) || !fs::exists(sets_dir / "useful.set")) GTEST_SKIP() << "fonts-dejavu-core or bdf2psf missing";
    if (!fs::exists(GLIFFEN_BINARY_DIR "/gliffen-chart")) GTEST_SKIP() << "gliffen-chart is not built";
    std::ifstream in(GLIFFEN_SOURCE_DIR "/README.md");
    std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = readme.find("# DejaVu Sans Mono as a 512-glyph 16x32 console font");
    ASSERT_NE(start, std::string::npos);
    std::string script = readme.substr(start, readme.find("```", start) - start);
    // The recipe runs from the top of the source tree: ./build/ is this build.
    for (std::size_t at; (at = script.find("./build/")) != std::string::npos;) script.replace(at, 8, GLIFFEN_BINARY_DIR "/");
    std::ofstream(dir / "recipe.sh") << "set -e\ncd " << dir.string() << "\n" << script;
    run_result r = run({"/bin/sh", dir / "recipe.sh"});
    ASSERT_EQ(r.status, 0) << r.err;
    console_font f = read_font(dir / "dejavu16x32.psf");
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.width, 16u);
    EXPECT_EQ(f.height, 32u);
    EXPECT_EQ(f.glyphs.size(), 512u);
    // The blocks and shapes that programs draw with come with useful.set;
    // without room for them they would show as the replacement glyph.
    for (std::uint32_t cp : {0x2580u, 0x2584u, 0x258Cu, 0x2590u, 0x2593u, 0x25C6u})
        EXPECT_EQ(f.index_of.count(cp), 1u) << std::hex << "U+" << cp;
    EXPECT_TRUE(fs::exists(dir / "dejavu16x32.png"));
}

}  // namespace
