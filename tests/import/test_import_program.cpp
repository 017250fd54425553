// gliffen-import, run as a process: glyph for glyph against console-setup's
// bdf2psf on Debian's fonts, fonts of odd geometry against a small
// rasteriser of BDF text of its own, one font as BDF, PCF and OpenType
// bitmap, the whole of Unifont's .hex, hostile files, and the command line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "psf.h"
#include "files.h"
#include "gzip.h"
#include "process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// The importer is run as a separate process from the build tree, so every test checks its exit
// status, standard output and standard error rather than calling library code.
const std::string import_program = GLIFFEN_BINARY_DIR "/gliffen-import";
const std::string gliffen_program = GLIFFEN_BINARY_DIR "/gliffen";
// The peer tools and fonts come from these system folders. Each test that needs one skips when it
// is missing rather than failing.
const fs::path x11_fonts = "/usr/share/fonts/X11/misc";
const fs::path sets_dir = "/usr/share/bdf2psf";

// ---------------------------------------------------------------------------
// Files and processes

bool have_program(const char *path)
{
    // True only when the path exists and this process may execute it. Tests use it to skip when a
    // peer tool is not installed.
    return access(path, X_OK) == 0;
}

// The exit status as run_program reports it, -1 until set, and the whole text the child wrote to
// each stream.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with standard input from `input`, its output caught in
// files; `memory_limit` (bytes) bounds its address space.
run_result run(const fs::path &, const std::vector<std::string> &args, const fs::path &input = "/dev/null",
               long memory_limit = -1)
{
    process_request request;
    // args must not be empty: its first element is both the program to start and argv[0].
    request.program = args[0];
    request.argv = args;
    request.input = input;
    // A limit of zero or less means no limit at all. Otherwise the hook sets both the soft and the
    // hard RLIMIT_AS to the same value, so the child cannot raise it again.
    if (memory_limit > 0) {
        request.in_child = [memory_limit] {
            rlimit limit{static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)};
            setrlimit(RLIMIT_AS, &limit);
        };
    }
    // The status, output and error text are copied field by field into the smaller result the
    // tests use.
    process_result r = run_program(request);
    return {r.status, r.out, r.err};
}

// A console font read back through the library: each code point's bitmap.
struct font_map {
    // ok stays false when psf_memory_read fails; every other field then stays empty or zero.
    bool ok = false;
    std::uint32_t width = 0, height = 0, length = 0;
    // glyph_of and position_of are filled with emplace, so when a code point appears at several
    // positions, the first position and its bitmap win.
    std::map<std::uint32_t, bytes> glyph_of;  // single code points only
    std::map<std::uint32_t, std::uint32_t> position_of;
    // Exactly length times charsize bytes, copied out of the parsed record, so it outlives the
    // holder that owns the parsed data.
    bytes glyphs;  // the glyph area as written
    std::uint32_t charsize = 0;
    // Holds the whole chain of each position, including SEQ_SEPARATOR and the code points of
    // sequences after it.
    std::vector<std::vector<std::uint32_t>> entries;  // each position's table entry, in order
};

// Reads the whole file into memory and parses it with the library. The raw glyph area and each
// table chain are copied into plain containers, so callers can compare two fonts without touching
// library types.
font_map read_psf(const fs::path &path)
{
    font_map m;
    bytes data = read_file(path);
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    if (psf_memory_read(&font, data.data(), static_cast<std::uint32_t>(data.size())) == PSF_OK) {
        m.ok = true;
        m.width = font.width;
        m.height = font.height;
        m.length = font.length;
        m.charsize = font.charsize;
        m.glyphs.assign(font.data, font.data + std::size_t{font.length} * font.charsize);
        m.entries.resize(font.length);
        // A font without a Unicode table leaves every entry empty and both maps empty; the loop
        // condition tests unicode_dir once per position.
        for (std::uint32_t i = 0; font.unicode_dir && i < font.length; ++i) {
            // This first pass records the chain exactly as stored, separators included, for the
            // entry-by-entry comparison.
            for (const psf_unicode_node *n = font.unicode_dir[i]; n; n = n->next) m.entries[i].push_back(n->code_point);
            // This second pass stops at the first SEQ_SEPARATOR, so only single code points reach
            // the maps. For a chain 0x41, SEP, 0x41, 0x300, the entry keeps all four values but
            // only 0x41 is mapped.
            for (const psf_unicode_node *n = font.unicode_dir[i]; n && n->code_point != SEQ_SEPARATOR; n = n->next) {
                m.position_of.emplace(n->code_point, i);
                m.glyph_of.emplace(n->code_point, bytes(font.data + std::size_t{i} * font.charsize,
                                                        font.data + std::size_t{i + 1} * font.charsize));
            }
        }
    }
    return m;
}

class Import : public ::testing::Test {
protected:
    // Each test gets its own scratch folder. dir is a reference into scratch, which is valid only
    // because scratch is declared first and so built first.
    scratch_dir scratch{"gliffen-import-test"};
    const fs::path &dir = scratch.path;

    // Prepends the importer's path to the given arguments. The input file becomes its standard
    // input, and memory_limit bounds its address space in bytes.
    run_result import(std::vector<std::string> args, const fs::path &input = "/dev/null", long memory_limit = -1)
    {
        std::vector<std::string> all{import_program};
        all.insert(all.end(), args.begin(), args.end());
        return run(dir, all, input, memory_limit);
    }
};

// ---------------------------------------------------------------------------
// Against bdf2psf

struct peer_case {
    // Both names are relative: font to the X11 misc folder, set to the bdf2psf folder.
    const char *font;  // in the X11 misc folder
    const char *set;   // in bdf2psf's folder
    // The glyph count passed to both tools, and the length the importer's PSF must have.
    int glyphs;
};

TEST_F(Import, GlyphForGlyphAsBdf2psfMakesThem)
{
    // Both tools are needed: pcf2bdf turns the PCF into the BDF that bdf2psf reads, while the
    // importer is given the compressed PCF itself.
    if (!have_program("/usr/bin/bdf2psf") || !have_program("/usr/bin/pcf2bdf"))
        GTEST_SKIP() << "bdf2psf (console-setup) or pcf2bdf missing";
    const peer_case cases[] = {
        {"ter-u16n_unicode.pcf.gz", "fontsets/Uni2.512", 512},
        {"ter-u16n_unicode.pcf.gz", "fontsets/Lat15.256", 256},
        {"ter-u32b_unicode.pcf.gz", "fontsets/Uni2.512", 512},
        {"ter-u12n_unicode.pcf.gz", "fontsets/Lat2.256+:useful.set", 256},
        {"unifont.pcf.gz", "fontsets/Uni2.512", 512},
        {"unifont.pcf.gz", "fontsets/CyrSlav.256", 256},
        {"6x13.pcf.gz", "fontsets/Uni3.512", 512},
        {"9x15.pcf.gz", "fontsets/Lat15.256", 256},
        {"10x20.pcf.gz", "fontsets/Greek.256", 256},
        {"spleen-8x16.pcf.gz", "fontsets/Lat15.256", 256},
        {"spleen-12x24.pcf.gz", "fontsets/Uni2.512", 512},
        {"spleen-5x8.pcf.gz", "fontsets/Lat2.256", 256},
    };
    // The same equivalents file is handed to both tools, so any difference comes from the glyph
    // placement alone.
    const std::string equivalents = sets_dir / "standard.equivalents";
    int compared = 0;
    for (const peer_case &c : cases) {
        fs::path font = x11_fonts / c.font;
        // Fonts that are not installed are skipped one by one. The test is skipped only when none
        // of them ran.
        if (!fs::exists(font)) continue;
        // bdf2psf takes a '+'-joined list of set files. Each part is prefixed with the bdf2psf
        // folder, keeping a leading ':' in front. For example, "fontsets/Lat2.256+:useful.set"
        // becomes "<sets_dir>/fontsets/Lat2.256+:<sets_dir>/useful.set".
        std::string set;  // each name of the list under bdf2psf's folder, ':' kept in front
        std::stringstream parts(c.set);
        for (std::string part; std::getline(parts, part, '+');) {
            // part.substr(quiet) relies on the bool converting to 1, which drops the ':' before
            // the folder is joined on.
            bool quiet = part[0] == ':';
            set += std::string(set.empty() ? "" : "+") + (quiet ? ":" : "") + (sets_dir / part.substr(quiet)).string();
        }
        // The label names the font, the set and the count, so a failure shows which case broke.
        std::string label = std::string(c.font) + " " + c.set + " " + std::to_string(c.glyphs);
        fs::path bdf = dir / "source.bdf", theirs = dir / "theirs.psf", ours = dir / "ours.psf";
        ASSERT_EQ(run(dir, {"/usr/bin/pcf2bdf", "-o", bdf, font}).status, 0) << label;
        ASSERT_EQ(run(dir, {"/usr/bin/bdf2psf", "--fb", bdf, equivalents, set, std::to_string(c.glyphs), theirs}).status, 0)
            << label;
        run_result r = import({"--psf", "--set", set, "--equivalents", equivalents, "--glyphs", std::to_string(c.glyphs),
                               font, ours});
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
        // a is the importer's output and b is the file bdf2psf wrote.
        font_map a = read_psf(ours), b = read_psf(theirs);
        ASSERT_TRUE(a.ok && b.ok) << label;
        EXPECT_EQ(a.width, b.width) << label;
        EXPECT_EQ(a.height, b.height) << label;
        EXPECT_EQ(a.length, static_cast<std::uint32_t>(c.glyphs)) << label;
        std::string only_ours, only_theirs, differ;
        // The differences are gathered as space-separated code points rather than asserted one by
        // one, so a failure prints every mismatch at once.
        for (const auto &[cp, bits] : a.glyph_of) {
            auto it = b.glyph_of.find(cp);
            if (it == b.glyph_of.end()) (only_ours += ' ') += std::to_string(cp);
            else if (it->second != bits) (differ += ' ') += std::to_string(cp);
        }
        for (const auto &[cp, bits] : b.glyph_of)
            if (!a.glyph_of.count(cp)) (only_theirs += ' ') += std::to_string(cp);
        EXPECT_EQ(only_ours, "") << label;
        EXPECT_EQ(only_theirs, "") << label;
        EXPECT_EQ(differ, "") << label;
        // Same positions: the glyph area is equal wherever theirs holds a
        // glyph (they fill unused positions with random bytes, we leave them blank).
        std::string moved, other_bytes;
        // A position counts as used when the peer's table maps a single code point to it. Only
        // those positions must match byte for byte.
        std::vector<bool> used(b.length, false);
        for (const auto &[cp, at] : b.position_of) {
            used[at] = true;
            auto it = a.position_of.find(cp);
            // A code point both fonts hold but at different positions is listed, even when its
            // bitmap is the same.
            if (it != a.position_of.end() && it->second != at) (moved += ' ') += std::to_string(cp);
        }
        // Bounded by both lengths, so a font shorter than the other is not read past its glyph
        // area.
        for (std::uint32_t at = 0; at < b.length && at < a.length; ++at) {
            const auto span = [&](const font_map &f) {
                return bytes(f.glyphs.begin() + at * f.charsize, f.glyphs.begin() + (at + 1) * f.charsize);
            };
            if (used[at] && span(a) != span(b)) (other_bytes += ' ') += std::to_string(at);
            // Positions the peer leaves without a code point must be all zero bytes in ours.
            if (!used[at] && span(a) != bytes(a.charsize, 0)) (other_bytes += " unused:") += std::to_string(at);
        }
        EXPECT_EQ(moved, "") << label;
        EXPECT_EQ(other_bytes, "") << label;
        // The same table, entry for entry and in the same order (they list a
        // code point twice where a class line names it twice: once here).
        std::string other_entries;
        for (std::uint32_t at = 0; at < a.length && at < b.length; ++at) {
            // Duplicates in the peer's entry are dropped keeping the first occurrence and the
            // order. For example, 0x41, 0x41, 0xC0 becomes 0x41, 0xC0, which ours must equal
            // exactly.
            std::vector<std::uint32_t> once;
            for (std::uint32_t cp : b.entries[at])
                if (std::find(once.begin(), once.end(), cp) == once.end()) once.push_back(cp);
            if (a.entries[at] != once) (other_entries += ' ') += std::to_string(at);
        }
        EXPECT_EQ(other_entries, "") << label;
        // The space must sit at position 32 in every font ours writes.
        EXPECT_TRUE(a.position_of.count(' ') && a.position_of.at(' ') == 32) << label;
        ++compared;
    }
    // Failed assertions above end the test before this point, so the skip is reached only when
    // every case was skipped for a missing font.
    if (compared == 0) GTEST_SKIP() << "none of the fonts is installed";
}

// ---------------------------------------------------------------------------
// Fonts of odd geometry, against a rasteriser of the BDF text

struct bdf_glyph {
    // w and h are the BBX size, x and y its offset from the origin with y upward, and advance is
    // the DWIDTH.
    std::uint32_t cp;
    int w, h, x, y, advance;
    // Each row is a string of hex digits, two per byte of width, with the leftmost pixel in the
    // high bit.
    std::vector<std::string> rows;  // hex, as BDF writes them
};

struct bdf_font {
    // average_width is in tenths of a pixel, as in BDF's AVERAGE_WIDTH. The rasteriser divides it
    // by ten to get the cell width.
    int ascent, descent, average_width;
    std::vector<bdf_glyph> glyphs;
};

// Writes a BDF font from the records. Its FONTBOUNDINGBOX is the union of all glyph boxes,
// starting from a 1x1 box at the origin.
std::string bdf_text(const bdf_font &f)
{
    // For the "offsets" font the union reaches left -3 (glyph D), right 11 (F), bottom -6 (B and
    // E) and top 14 (E). That gives "FONTBOUNDINGBOX 14 20 -3 -6".
    int left = 0, bottom = 0, right = 1, top = 1;
    for (const bdf_glyph &g : f.glyphs) {
        left = std::min(left, g.x);
        bottom = std::min(bottom, g.y);
        right = std::max(right, g.x + g.w);
        top = std::max(top, g.y + g.h);
    }
    std::ostringstream o;
    // The property count of 5 must match the five properties written. The legacy-code test
    // rewrites "STARTPROPERTIES 5" and the "-iso10646-1" name ending by their exact text.
    o << "STARTFONT 2.1\nFONT -gliffen-test-medium-r-normal--" << f.ascent + f.descent << "-0-75-75-c-"
      << f.average_width << "-iso10646-1\nSIZE " << f.ascent + f.descent << " 75 75\nFONTBOUNDINGBOX "
      << right - left << " " << top - bottom << " " << left << " " << bottom << "\n"
      << "STARTPROPERTIES 5\nFONT_ASCENT " << f.ascent << "\nFONT_DESCENT " << f.descent << "\nAVERAGE_WIDTH "
      << f.average_width << "\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS "
      << f.glyphs.size() << "\n";
    for (const bdf_glyph &g : f.glyphs) {
        // Glyph names are "u" plus the decimal code point, so 0x100 is named "u256", which the
        // hostile-file test expects in a message.
        o << "STARTCHAR u" << g.cp << "\nENCODING " << g.cp << "\nSWIDTH 500 0\nDWIDTH " << g.advance
          << " 0\nBBX " << g.w << " " << g.h << " " << g.x << " " << g.y << "\nBITMAP\n";
        for (const std::string &row : g.rows) o << row << "\n";
        o << "ENDCHAR\n";
    }
    o << "ENDFONT\n";
    return o.str();
}

// The rasteriser: reads the BDF text back (not the records above) and puts
// each glyph's pixels in the cell at row ascent - (y + h) + r, column x + c.
// The cell is AVERAGE_WIDTH / 10 wide, or the bounding box's width.
std::map<std::uint32_t, bytes> rasterise_bdf(const std::string &text)
{
    std::istringstream in(text);
    std::string word;
    int ascent = 0, descent = 0, average = 0, box_width = 0;
    std::map<std::uint32_t, bytes> out;
    std::uint32_t cp = 0;
    int w = 0, h = 0, x = 0, y = 0;
    while (in >> word) {
        // "CHARSET_ENCODING" is one whitespace-separated word, so only the glyphs' ENCODING lines
        // match the branch below.
        if (word == "FONT_ASCENT") in >> ascent;
        else if (word == "FONT_DESCENT") in >> descent;
        else if (word == "AVERAGE_WIDTH") in >> average;
        else if (word == "FONTBOUNDINGBOX") in >> box_width;
        else if (word == "ENCODING") in >> cp;
        else if (word == "BBX") in >> w >> h >> x >> y;
        else if (word == "BITMAP") {
            // An AVERAGE_WIDTH of 100 gives a 10-pixel cell. With ascent 12 and descent 4 that is
            // 16 rows with a stride of 2 bytes.
            int width = average ? average / 10 : box_width, height = ascent + descent, stride = (width + 7) / 8;
            bytes cell(static_cast<std::size_t>(stride * height), 0);
            // A glyph with h of 0 reads no rows and gives a blank cell, as for the "empty glyph"
            // font's space.
            for (int r = 0; r < h; ++r) {
                std::string hex;
                in >> hex;
                for (int c = 0; c < w; ++c) {
                    // Each hex digit holds four pixels: c / 4 picks the digit and 8 >> (c % 4) its
                    // bit, so pixel 5 is bit 4 of the second digit.
                    int digit = std::stoi(hex.substr(static_cast<std::size_t>(c / 4), 1), nullptr, 16);
                    if (!(digit & (8 >> (c % 4)))) continue;
                    // ascent - (y + h) is the cell row of the glyph's top. With ascent 12, glyph A
                    // (y -4, h 16) starts at row 0 and ends at row 15. Glyph E (y -6, h 20) starts
                    // at row -2, so its first two rows and the rows past 15 are dropped.
                    int row = ascent - (y + h) + r, column = x + c;
                    // Pixels outside the cell are dropped. This clipping is what the "offsets"
                    // font expects the importer to report.
                    if (row < 0 || row >= height || column < 0 || column >= width) continue;
                    cell[static_cast<std::size_t>(row * stride + column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
                }
            }
            // With an 8-pixel cell, the 16-wide glyph 0xE9 of the "wider than the advance" font is
            // left out entirely, and the importer must leave it out too.
            if (w <= width) out[cp] = cell;  // wider glyphs are left out
        }
    }
    return out;
}

// Makes h rows of deterministic, irregular hex digits for a glyph w pixels wide. The seed is the
// code point, so the same glyph can be drawn again later to check whether it is blank.
std::vector<std::string> pattern_rows(int w, int h, unsigned seed)
{
    std::vector<std::string> rows;
    // Two digits per byte of width and never fewer than two, so a 0-wide row is still "00".
    int digits = std::max(1, (w + 7) / 8) * 2;
    for (int r = 0; r < h; ++r) {
        std::string row;
        for (int d = 0; d < digits; ++d) {
            unsigned v = (seed * 2654435761u + static_cast<unsigned>(r * 31 + d * 7)) >> 13;
            // The number of real pixels in digit d. For w of 10 the digits hold 4, 4, 2 and 0
            // pixels, so the third digit keeps only its top two bits and the fourth is always '0'.
            int bits_here = std::clamp(w - d * 4, 0, 4);
            unsigned mask = 0xFu >> bits_here;  // bits beyond the width stay clear
            row += "0123456789ABCDEF"[(v & 0xF) & ~mask];
        }
        rows.push_back(row);
    }
    return rows;
}

// Seeds the pattern with the code point, so two glyphs of one font differ and the same code always
// gives the same bitmap.
bdf_glyph pattern_glyph(std::uint32_t cp, int w, int h, int x, int y, int advance)
{
    return {cp, w, h, x, y, advance, pattern_rows(w, h, cp)};
}

struct odd_font {
    const char *name;
    bdf_font font;
    // Whether the importer's standard error must mention "clipped" for this font.
    bool clipped;
};

// Each font gives ascent, descent, AVERAGE_WIDTH in tenths and glyphs. The cell is therefore
// 10x16, 8x9, 8x8, 1x1 and 64x64 in turn.
std::vector<odd_font> odd_fonts()
{
    return {
        {"offsets", {12, 4, 100, {pattern_glyph('A', 10, 16, 0, -4, 10), pattern_glyph('B', 6, 5, -2, -6, 10),
                                  pattern_glyph('C', 3, 3, 7, 9, 10), pattern_glyph('D', 12, 2, -3, 0, 10),
                                  pattern_glyph('E', 4, 20, 2, -6, 10), pattern_glyph('F', 11, 4, 0, 0, 10)}},
         true},
        {"wider than the advance", {7, 2, 80, {pattern_glyph('a', 8, 9, 0, -2, 5), pattern_glyph('b', 7, 6, 1, 0, 4),
                                               pattern_glyph(0xE9, 16, 9, 0, -2, 16)}},
         false},
        {"empty glyph", {6, 2, 80, {{' ', 0, 0, 0, 0, 8, {}}, pattern_glyph('x', 5, 5, 1, 0, 8)}}, false},
        {"1x1", {1, 0, 10, {{'.', 1, 1, 0, 0, 1, {"80"}}, {',', 1, 1, 0, 0, 1, {"00"}}}}, false},
        {"64x64", {52, 12, 640, {pattern_glyph('M', 64, 64, 0, -12, 64), pattern_glyph('N', 33, 40, 15, -5, 64),
                                 pattern_glyph(0x2588, 64, 64, 0, -12, 64)}},
         false},
    };
}

// Every odd font must import with status 0 and give, code point for code point, the bitmaps the
// rasteriser draws from the same BDF text. That includes which glyphs are left out as too wide.
TEST_F(Import, OddGeometryAsTheRasteriserDrawsIt)
{
    for (const odd_font &odd : odd_fonts()) {
        std::string text = bdf_text(odd.font);
        write_text(dir / "odd.bdf", text);
        run_result r = import({"--psf", dir / "odd.bdf", dir / "odd.psf"});
        ASSERT_EQ(r.status, 0) << odd.name << ": " << r.err;
        EXPECT_EQ(r.err.find("clipped") != std::string::npos, odd.clipped) << odd.name << ": " << r.err;
        font_map ours = read_psf(dir / "odd.psf");
        ASSERT_TRUE(ours.ok) << odd.name;
        std::map<std::uint32_t, bytes> expected = rasterise_bdf(text);
        // Comparing whole maps also fails on a glyph present in only one of them.
        EXPECT_EQ(ours.glyph_of, expected) << odd.name;
    }
}

// The same font read as BDF, PCF and gzip'd PCF must give byte-identical description text.
TEST_F(Import, OneFontAsBdfPcfAndGzipGivesOneDescription)
{
    if (!have_program("/usr/bin/bdftopcf")) GTEST_SKIP() << "bdftopcf (xfonts-utils) missing";
    for (const odd_font &odd : odd_fonts()) {
        write_text(dir / "f.bdf", bdf_text(odd.font));
        ASSERT_EQ(run(dir, {"/usr/bin/bdftopcf", "-o", dir / "f.pcf", dir / "f.bdf"}).status, 0) << odd.name;
        // -k keeps f.pcf beside f.pcf.gz and -f overwrites the file from the previous font.
        ASSERT_EQ(run(dir, {"/usr/bin/gzip", "-k", "-f", dir / "f.pcf"}).status, 0) << odd.name;
        std::string first;
        for (const char *file : {"f.bdf", "f.pcf", "f.pcf.gz"}) {
            // The standard input hides the name, which the first comment line shows.
            run_result r = import({"-"}, dir / file);
            ASSERT_EQ(r.status, 0) << odd.name << " " << file << ": " << r.err;
            // The first output is the reference, and each later format must equal it.
            if (first.empty()) first = r.out;
            else EXPECT_EQ(r.out, first) << odd.name << " " << file;
        }
    }
}

TEST_F(Import, TerminusAsOpenTypeStrikeAndAsPcf)
{
    const fs::path otb_dir = "/usr/share/fonts/opentype/terminus";
    struct row {
        const char *otb, *size, *pcf;
    };
    const row rows[] = {
        {"terminus-normal.otb", "16", "ter-u16n_unicode.pcf.gz"},
        {"terminus-bold.otb", "20", "ter-u20b_unicode.pcf.gz"},
        {"terminus-normal.otb", "32", "ter-u32n_unicode.pcf.gz"},
    };
    // Drops the first line, which names the source file, keeping its newline, so the two bodies
    // can be compared.
    auto body = [](const std::string &text) { return text.substr(text.find('\n')); };
    for (const row &r : rows) {
        // GTEST_SKIP returns from the whole test, so one missing font also skips the --size checks
        // below.
        if (!fs::exists(otb_dir / r.otb) || !fs::exists(x11_fonts / r.pcf))
            GTEST_SKIP() << "fonts-terminus-otb or xfonts-terminus missing";
        // The OpenType file holds several strikes, and --size picks the one to compare against the
        // PCF of the same size.
        run_result a = import({"--size", r.size, otb_dir / r.otb, "-"});
        run_result b = import({"-"}, x11_fonts / r.pcf);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(body(a.out), body(b.out)) << r.otb << " " << r.size;
    }

    fs::path otb = otb_dir / "terminus-normal.otb";
    // Without --size the importer fails with status 1 and lists the available sizes.
    run_result none = import({otb});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("choose one with --size (12, 14, 16,"), std::string::npos) << none.err;
    run_result wrong = import({"--size", "15", otb});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("no strike of size 15"), std::string::npos) << wrong.err;
}

// ---------------------------------------------------------------------------
// Unifont's .hex

TEST_F(Import, EveryGlyphOfUnifontHexComesThrough)
{
    // Every line of this .hex font must either reach the PSF with the same bitmap or be one of the
    // noncharacters the table cannot hold.
    fs::path hex = "/usr/share/unifont/unifont.hex";
    if (!fs::exists(hex)) GTEST_SKIP() << "unifont missing";
    run_result r = import({"--psf", hex, dir / "u.psf"});
    ASSERT_EQ(r.status, 0) << r.err;
    font_map font = read_psf(dir / "u.psf");
    ASSERT_TRUE(font.ok);
    EXPECT_EQ(font.width, 16u);
    EXPECT_EQ(font.height, 16u);
    std::ifstream in(hex);
    std::size_t lines = 0, through = 0;
    std::vector<std::uint32_t> skipped;
    for (std::string line; std::getline(in, line);) {
        ++lines;
        // Each line is "CODE:ROWS": the code point in hex before the colon and the bitmap digits
        // after it.
        std::uint32_t cp = static_cast<std::uint32_t>(std::stoul(line.substr(0, line.find(':')), nullptr, 16));
        std::string rows = line.substr(line.find(':') + 1);
        auto it = font.glyph_of.find(cp);
        if (it == font.glyph_of.end()) {
            skipped.push_back(cp);
            continue;
        }
        // The cell is 16x16 with a stride of 2. A 64-digit row string fills all 32 bytes as it
        // stands.
        bytes expected(32, 0);
        bool wide = rows.size() == 64;
        for (std::size_t i = 0; i < rows.size() / 2; ++i)
            expected[wide ? i : i * 2] = static_cast<std::uint8_t>(std::stoi(rows.substr(i * 2, 2), nullptr, 16));
        EXPECT_EQ(it->second, expected) << std::hex << cp;
        ++through;
    }
    // Only the noncharacters that a table cannot hold stay out, and the
    // warning names them.
    for (std::uint32_t cp : skipped) EXPECT_TRUE((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) << cp;
    // Every line is counted exactly once, and the PSF holds exactly the glyphs that came through.
    EXPECT_EQ(through + skipped.size(), lines);
    EXPECT_EQ(font.length, through);
    // The warning is checked only when something was skipped.
    if (!skipped.empty()) {
        EXPECT_NE(r.err.find("cannot stand in a PSF Unicode table"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Fonts whose codes are in a legacy character set

// A font's code that its set has no character for.
constexpr std::uint32_t no_character = 0xFFFFFFFF;

struct code_and_point {
    std::uint32_t code;  // the font's ENCODING
    std::uint32_t cp;    // where its glyph belongs, or no_character
};

// Each code's glyph comes out at its code point, drawn as the font draws it;
// codes the set has no character for are left out.
void expect_code_points(const font_map &ours, const std::map<std::uint32_t, bytes> &drawn,
                        const std::vector<code_and_point> &codes, const std::string &label)
{
    for (const code_and_point &c : codes) {
        if (c.cp == no_character) continue;
        auto it = ours.glyph_of.find(c.cp);
        ASSERT_NE(it, ours.glyph_of.end()) << label << std::hex << ": code 0x" << c.code << " U+" << c.cp;
        ASSERT_TRUE(drawn.count(c.code)) << label << std::hex << ": code 0x" << c.code;
        EXPECT_EQ(it->second, drawn.at(c.code)) << label << std::hex << ": code 0x" << c.code << " U+" << c.cp;
    }
}

// Each row builds a 16x16 BDF whose glyph codes are in a legacy set, imports it, and checks where
// each glyph lands. It also checks which glyphs are dropped, and what is reported on standard
// error.
TEST_F(Import, LegacyCodesBecomeTheirCodePoints)
{
    struct row {
        const char *registry, *encoding;
        std::vector<code_and_point> codes;
        // When set, the import must fail with status 1 and its standard error must contain this
        // text.
        const char *refusal;      // nullptr: imported
        bool named_only = false;  // no CHARSET properties: the set is in the font's name alone
    };
    // One list serves both the Big5.ETen row and the Big5 row that names its set only in the font
    // name.
    const std::vector<code_and_point> big5 = {
        {0xA140, 0x3000}, {0xA440, 0x4E00}, {0xF9D5, 0x9F98}, {0x8140, no_character}, {0xA13F, no_character}};
    const row rows[] = {
        {"KOI8", "R", {{0x41, 0x41}, {0xC1, 0x430}, {0x141, no_character}}, nullptr},
        {"JISX0208.1983", "0",
         {{0x2422, 0x3042}, {0x3021, 0x4E9C}, {0x222F, no_character}, {0x217F, no_character}, {0x41, no_character}},
         nullptr},
        {"JISX0208.1990", "0", {{0x7426, 0x7199}}, nullptr},
        // 1983 swapped 0x3033 and 0x724D, and moved the old form at 0x3646 to
        // 0x7421, a row that 1978 does not have.
        {"JISC6226.1978", "0",
         {{0x3021, 0x4E9C}, {0x3033, 0x9C3A}, {0x724D, 0x9BF5}, {0x3646, 0x582F}, {0x7421, no_character}}, nullptr},
        {"JISX0212.1990", "0", {{0x3021, 0x4E02}, {0x2422, no_character}}, nullptr},
        {"GB2312.1980", "0", {{0x3021, 0x554A}, {0x2422, 0x3042}, {0x2A21, no_character}, {0x13021, no_character}},
         nullptr},
        {"GB2312.80&GB8565.88", "0", {{0x3021, 0x554A}, {0x2D21, no_character}}, nullptr},
        {"KSC5601.1987", "0", {{0x3021, 0xAC00}, {0x2A22, 0x3042}, {0x2121, 0x3000}}, nullptr},
        {"JISX0201.1976", "0",
         {{0x41, 0x41}, {0x5C, 0xA5}, {0x7E, 0x203E}, {0xB1, 0xFF71}, {0xA0, no_character}, {0xE0, no_character},
          {0x2422, no_character}},
         nullptr},
        {"Big5.ETen", "0", big5, nullptr},
        {"Big5", "0", big5, nullptr, true},
        {"Big5HKSCS", "0", {{0x8840, 0x31C0}, {0xA440, 0x4E00}}, nullptr},
        {"CNS11643.1992", "1", {{0x2121, 0x3000}, {0x4421, 0x4E00}, {0x2421, 0xFF10}}, nullptr, true},
        {"CNS11643.1992", "2", {{0x2121, 0x4E42}, {0x7E7E, no_character}}, nullptr},
        {"CNS11643.1992", "7", {{0x2121, 0x20055}}, nullptr},
        {"JISX0208.1983", "1", {{0x2422, 0x3042}}, "'JISX0208.1983-1' is not one that iconv knows"},
        {"FONTSPECIFIC", "0", {{0x41, 0x41}}, "the font's own (registry 'FONTSPECIFIC-0'): no code point"},
        {"MISC", "FONTSPECIFIC", {{0x41, 0x41}}, "the font's own (registry 'MISC-FONTSPECIFIC'): no code point"},
        {"SUNOLGLYPH", "1", {{0x41, 0x41}}, "'SUNOLGLYPH-1' is not one that iconv knows"},
        {"CNS11643.1992", "8", {{0x2121, 0x3000}}, "'CNS11643.1992-8' is not one that iconv knows", true},
        // A pattern for a name names no set: its codes are Unicode.
        {"*", "*", {{0x41, 0x41}, {0x3042, 0x3042}}, nullptr, true},
    };
    // The skip message names the set in upper case, so "Big5.ETen-0" is matched as "BIG5.ETEN-0".
    const auto upper_case = [](std::string text) {
        for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    for (const row &r : rows) {
        const std::string label = std::string(r.registry) + "-" + r.encoding;
        // Ascent 14 plus descent 2 and AVERAGE_WIDTH 160 make a 16x16 cell. Each glyph, 16x16 at y
        // -2, starts at row 14 - (-2 + 16) = 0 and fills the cell exactly.
        bdf_font font{14, 2, 160, {}};
        for (const code_and_point &c : r.codes) font.glyphs.push_back(pattern_glyph(c.code, 16, 16, 0, -2, 16));
        std::string text = bdf_text(font);
        if (r.named_only) {
            // Eleven characters replace "-iso10646-1" but keep its newline, so the font name ends
            // in the label, such as "-Big5-0".
            text.replace(text.find("-iso10646-1\n"), 11, "-" + label);
            text.replace(text.find("STARTPROPERTIES 5"), 17, "STARTPROPERTIES 3");
            // Erasing from CHARSET_REGISTRY up to ENDPROPERTIES removes both charset lines, which
            // leaves the 3 properties the count now states.
            text.erase(text.find("CHARSET_REGISTRY"), text.find("ENDPROPERTIES") - text.find("CHARSET_REGISTRY"));
        } else {
            // 10 and 12 are the lengths of the replaced texts. "ENCODING \"1\"" first matches
            // inside the CHARSET_ENCODING property, since the glyphs' ENCODING lines carry no
            // quotes.
            text.replace(text.find("\"ISO10646\""), 10, std::string("\"") + r.registry + "\"");
            text.replace(text.find("ENCODING \"1\""), 12, std::string("ENCODING \"") + r.encoding + "\"");
        }
        write_text(dir / "f.bdf", text);
        // Removing the previous row's output means each row reads only what its own run wrote.
        fs::remove(dir / "f.psf");
        run_result result = import({"--psf", dir / "f.bdf", dir / "f.psf"});
        if (r.refusal) {
            EXPECT_EQ(result.status, 1) << label;
            EXPECT_NE(result.err.find(r.refusal), std::string::npos) << label << ": " << result.err;
            continue;
        }
        ASSERT_EQ(result.status, 0) << label << ": " << result.err;
        font_map ours = read_psf(dir / "f.psf");
        ASSERT_TRUE(ours.ok) << label;
        // The expected bitmaps come from rasterising the edited text, so the importer must place
        // each glyph's pixels as the rasteriser does.
        expect_code_points(ours, rasterise_bdf(text), r.codes, label);
        const auto defined = std::count_if(r.codes.begin(), r.codes.end(), [](const code_and_point &c) {
            return c.cp != no_character;
        });
        // Only the codes with a character appear, so no other code point may reach the table.
        EXPECT_EQ(ours.glyph_of.size(), defined) << label;
        // The glyphs the set has no character for are told, but for blank
        // ones (0xA0's pattern is blank), a set's filler.
        const std::size_t undefined = std::count_if(r.codes.begin(), r.codes.end(), [](const code_and_point &c) {
            // The same size and seed as pattern_glyph, so this is the very bitmap the font holds.
            const std::vector<std::string> rows = pattern_rows(16, 16, c.code);
            return c.cp == no_character && std::any_of(rows.begin(), rows.end(), [](const std::string &row) {
                       return row.find_first_not_of('0') != std::string::npos;
                   });
        });
        // The count sets the number in the message, for example "1 glyph is skipped: KOI8-R has no
        // character for". When nothing is counted, no such message may appear.
        if (undefined)
            EXPECT_NE(result.err.find(std::to_string(undefined) + (undefined == 1 ? " glyph is" : " glyphs are") +
                                      " skipped: " + upper_case(label) + " has no character for"),
                      std::string::npos)
                << label << ": " << result.err;
        else
            EXPECT_EQ(result.err.find("has no character for"), std::string::npos) << label << ": " << result.err;
    }
}

// Installed legacy-set fonts must import with the expected number of glyphs. Sample codes must
// land at their code points, drawn as the font draws them.
TEST_F(Import, DebiansLegacyAsianFontsComeThrough)
{
    if (!have_program("/usr/bin/pcf2bdf")) GTEST_SKIP() << "pcf2bdf missing";
    const std::vector<code_and_point> gb = {{0x3021, 0x554A}, {0x2422, 0x3042}, {0x7777, 0x9F22}},
                                      jis = {{0x3021, 0x4E9C}, {0x2422, 0x3042}, {0x2121, 0x3000}},
                                      ksc = {{0x3021, 0xAC00}, {0x2A22, 0x3042}, {0x4A21, 0x4F3D}},
                                      roman_kana = {{0x41, 0x41}, {0x5C, 0xA5}, {0x7E, 0x203E}, {0xB1, 0xFF71}},
                                      big5 = {{0xA140, 0x3000}, {0xA440, 0x4E00}, {0xF9D5, 0x9F98}},
                                      cns1 = {{0x2121, 0x3000}, {0x4421, 0x4E00}}, cns2 = {{0x2121, 0x4E42}},
                                      jis78 = {{0x3021, 0x4E9C}, {0x3033, 0x9C3A}, {0x724D, 0x9BF5}, {0x3646, 0x582F}};
    struct row {
        const char *font;
        // A reference to one of the lists above, which outlive the rows array.
        const std::vector<code_and_point> &codes;
        // Compared with the size of glyph_of, that is, how many distinct single code points the
        // PSF table maps.
        std::uint32_t glyphs;  // the characters of the set the font holds
    };
    const row rows[] = {
        {"gb16fs.pcf.gz", gb, 7445},      {"gb16st.pcf.gz", gb, 7445},
        {"gb24st.pcf.gz", gb, 7445},      {"jiskan16.pcf.gz", jis, 6877},
        {"jiskan24.pcf.gz", jis, 6877},   {"k14.pcf.gz", jis, 6877},
        {"hanglg16.pcf.gz", ksc, 8224},   {"hanglm16.pcf.gz", ksc, 8224},
        {"hanglm24.pcf.gz", ksc, 8224},   {"8x16rk.pcf.gz", roman_kana, 189},
        {"12x24rk.pcf.gz", roman_kana, 173}, {"7x14-JISX0201.1976-0.pcf.gz", roman_kana, 190},
        // xfonts-intl-chinese: the Big5 and CNS 11643 fonts name their set in
        // the font's name alone, once taken for Unicode.
        {"taipei16.pcf.gz", big5, 13492},  {"cns1-16.pcf.gz", cns1, 5867},
        {"cns2-16.pcf.gz", cns2, 7650},    {"guob16.pcf.gz", gb, 7445},
        {"j78-16.pcf.gz", jis78, 6802},  // xfonts-intl-japanese: JIS C 6226-1978
    };
    int found = 0;
    for (const row &r : rows) {
        fs::path font = x11_fonts / r.font;
        if (!fs::exists(font)) continue;
        ++found;
        run_result result = import({"--psf", font, dir / "f.psf"});
        ASSERT_EQ(result.status, 0) << r.font << ": " << result.err;
        font_map ours = read_psf(dir / "f.psf");
        ASSERT_TRUE(ours.ok) << r.font;
        EXPECT_EQ(ours.glyph_of.size(), r.glyphs) << r.font;
        // The expected bitmaps are rasterised from the font's own BDF text as pcf2bdf writes it.
        ASSERT_EQ(run(dir, {"/usr/bin/pcf2bdf", "-o", dir / "f.bdf", font}).status, 0) << r.font;
        expect_code_points(ours, rasterise_bdf(read_text(dir / "f.bdf")), r.codes, r.font);
    }
    // The test is skipped only when no font of the list is installed.
    if (found == 0) GTEST_SKIP() << "xfonts-base's and xfonts-intl-*'s fonts are not installed";
}

// ---------------------------------------------------------------------------
// Hostile files and the command line

std::string small_bdf()
{
    return bdf_text({6, 2, 80, {pattern_glyph('A', 8, 8, 0, -2, 8), pattern_glyph('B', 8, 8, 0, -2, 8)}});
}

// Every hostile input must fail with status 1 and one line on standard error that starts with the
// program's name and holds the row's message. It must leave no output and no other file behind.
TEST_F(Import, HostileSourcesFailCleanly)
{
    std::string good = small_bdf();
    // Eight bytes given with an explicit length, since the text holds NUL bytes.
    std::string pcf_head("\1fcp\x08\0\0\0", 8);
    // One valid .hex line with 32 digits, which the next row follows with a line too short.
    std::string hex_line = "0041:" + std::string(32, '0') + "\n";
    struct row {
        const char *name;
        std::string font;
        std::string set;  // empty: no --set
        const char *message;
    };
    const row rows[] = {
        {"empty file", "", "", "not a font that gliffen-import reads"},
        {"text", "hello\n", "", "not a font that gliffen-import reads"},
        {"truncated BDF", good.substr(0, good.size() / 2), "", "FreeType cannot read it"},
        {"BDF with a broken bitmap", good.substr(0, good.find("BITMAP") + 7) + "zz\nENDFONT\n", "", ""},
        {"BDF claiming 2^31 glyphs", good.substr(0, good.find("CHARS ")) + "CHARS 2147483648\n" +
                                         good.substr(good.find("STARTCHAR")), "", "it claims 2147483648 glyphs but holds 2"},
        {"BDF with a 100000x100000 box", [&] {
             std::string t = good;
             t.replace(t.find("BBX 8 8 0 -2"), 12, "BBX 100000 100000 0 0");
             t.replace(t.find("FONTBOUNDINGBOX"), t.find('\n', t.find("FONTBOUNDINGBOX")) - t.find("FONTBOUNDINGBOX"),
                       "FONTBOUNDINGBOX 100000 100000 0 0");
             return t;
         }(), "", ""},
        {"BDF ascent of 100000", [&] {
             std::string t = good;
             // 13 is the length of "FONT_ASCENT 6".
             t.replace(t.find("FONT_ASCENT 6"), 13, "FONT_ASCENT 100000");
             return t;
         }(), "", "larger than a console font's 512x512"},
        {"truncated PCF", pcf_head, "", "FreeType cannot read it"},
        {"PCF with garbage tables", pcf_head + std::string(200, '\xff'), "", "FreeType"},
        {"truncated gzip", std::string("\x1f\x8b\x08\0\0\0\0\0\0\3", 10), "", "gzip stream is cut short"},
        {"hex with a short row", hex_line + "0042:00\n", "", "line 2: the rows take 32 hex digits"},
        {"unknown registry", [&] {
             std::string t = good;
             t.replace(t.find("\"ISO10646\""), 10, "\"FOO\"");
             t.replace(t.find("ENCODING \"1\""), 12, "ENCODING \"BAR\"");
             return t;
         }(), "", "its character set registry 'FOO-BAR' is not one that iconv knows"},
        {"BDF whose bitmaps lack the rows their boxes claim", [] {
             bdf_font f{6, 2, 80, {}};
             // 16000 glyphs whose 512x1000 boxes have no bitmap rows at all. The message must name
             // the first of them, 0x100, which is "u256".
             for (std::uint32_t cp = 0x100; cp < 0x100 + 16000; ++cp) f.glyphs.push_back({cp, 512, 1000, 0, 0, 8, {}});
             return bdf_text(f);
         }(), "", "glyph 'u256': its bitmap has 0 rows but its BBX is 1000 high"},
        {"set with garbage", good, "U+0041\nwhat is this\n", "set: line 2: one code point a line"},
        {"set with a bad code point", good, "U+0041\nU+12G4\n", "set: line 2: 'U+12G4' is not a code point"},
        {"empty set", good, "# nothing\n", "the character sets list no symbol"},
    };
    // A small console font takes a few MiB beside the program's own
    // libraries; 64 MiB of address space is a small multiple of that.
    long limit = under_sanitizer ? -1 : 64L << 20;
    // Copied into a vector so rows built at run time can be added.
    std::vector<row> all(std::begin(rows), std::end(rows));
    // An honest font start inflating to 128 MiB: past the limit, named.
    std::string blank_bomb;
    // The 128 MiB font is added only when a limit is in force; without one, it would inflate in
    // full.
    if (limit > 0) {
        const std::vector<std::uint8_t> packed = gzip_font_start_then_blanks("STARTFONT 2.1\n", 128);
        blank_bomb.assign(packed.begin(), packed.end());
        all.push_back({"gzip'd BDF inflating past the memory at hand", blank_bomb, "", "/font: Out of memory"});
    }
    // Three cuts of a real PCF: 100 bytes, half and nine tenths. The temporary files are removed
    // so the folder count below stays right.
    if (have_program("/usr/bin/bdftopcf")) {
        write_text(dir / "good.bdf", good);
        ASSERT_EQ(run(dir, {"/usr/bin/bdftopcf", "-o", dir / "good.pcf", dir / "good.bdf"}).status, 0);
        std::string pcf = read_text(dir / "good.pcf");
        fs::remove(dir / "good.bdf");
        fs::remove(dir / "good.pcf");
        for (std::size_t cut : {std::size_t{100}, pcf.size() / 2, pcf.size() * 9 / 10})
            all.push_back({"PCF cut short", pcf.substr(0, cut), "", "FreeType"});
    }
    for (const row &r : all) {
        // Removed first, so the exists check sees only this row's run.
        fs::remove(dir / "out");
        write_text(dir / "font", r.font);
        // The set file is written even when empty, so the folder always holds exactly "font" and
        // "set".
        write_text(dir / "set", r.set);
        std::vector<std::string> args{dir / "font", dir / "out"};
        // --set goes in front of the file names only when the row has a set.
        if (!r.set.empty()) args.insert(args.begin(), {"--set", dir / "set"});
        run_result result = import(args, "/dev/null", limit);
        EXPECT_EQ(result.status, 1) << r.name << ": " << result.err;
        // rfind from position 0 returns 0 only when the text starts with the prefix.
        EXPECT_EQ(result.err.rfind("gliffen-import: ", 0), 0u) << r.name << ": " << result.err;
        // Exactly one newline means the error is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << r.name << ": " << result.err;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << r.name << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << r.name;
        // The two entries are "font" and "set", so any other entry is something the run left
        // behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << r.name << ": a file was left";
    }
    // Endless lists are refused at their first long line.
    write_text(dir / "font", good);
    for (const char *option : {"--set", "--equivalents"}) {
        // /dev/zero never yields a newline, so the list's first line is refused once it passes
        // 4096 bytes, with this exact message.
        run_result result = import({option, "/dev/zero", dir / "font", dir / "out"}, "/dev/null", limit);
        EXPECT_EQ(result.status, 1) << option << ": " << result.err;
        EXPECT_EQ(result.err, "gliffen-import: /dev/zero: line 1 is longer than 4096 bytes\n") << option;
    }
}

// Input that is no font is refused after its first block, however large it
// is or would inflate to: a sparse file of 2 GiB of zeros and 64 MiB of zeros
// in a gzip file, each within 64 MiB of address space.
TEST_F(Import, LargeInputThatIsNoFontIsRefusedAtOnce)
{
    const fs::path zeros = dir / "zeros";
    { std::ofstream make(zeros); }
    fs::resize_file(zeros, 64L << 20);
    // gzip -k -1 must run before the file grows, so zeros.gz holds only the 64 MiB of zeros.
    ASSERT_EQ(run(dir, {"/usr/bin/gzip", "-k", "-1", zeros}).status, 0);
    // Growing the same file to 2 GiB leaves the plain input sparse, while the gzip file stays at
    // 64 MiB inflated.
    fs::resize_file(zeros, 2L << 30);  // sparse: nothing is written
    long limit = under_sanitizer ? -1 : 64L << 20;
    for (const fs::path &font : {zeros, fs::path(zeros.string() + ".gz")}) {
        run_result r = import({font, dir / "out"}, "/dev/null", limit);
        EXPECT_EQ(r.status, 1) << font << ": " << r.err;
        // The whole standard error is compared, so no second line may follow the refusal.
        EXPECT_EQ(r.err, "gliffen-import: " + font.string() +
                             ": not a font that gliffen-import reads (BDF, PCF, OpenType, TrueType, Type 1 or .hex)\n");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// The description text the importer writes, passed through gliffen, must give the same PSF bytes
// as the importer's own --psf or --psf1. This is checked for a small BDF and, when installed, for
// a 512-glyph PCF with a set.
TEST_F(Import, PsfOptionsGiveWhatGliffenMakesOfTheDescription)
{
    write_text(dir / "f.bdf", small_bdf());
    struct row {
        std::string font;
        std::vector<std::string> options;
    };
    std::vector<row> rows{{dir / "f.bdf", {"--glyphs", "256"}}};
    const fs::path terminus = x11_fonts / "ter-u16n_unicode.pcf.gz";
    if (fs::exists(terminus))
        rows.push_back({terminus, {"--glyphs", "512", "--set", sets_dir / "fontsets/Uni2.512", "--equivalents",
                                   sets_dir / "standard.equivalents"}});
    for (const row &r : rows) {
        for (bool psf1 : {false, true}) {
            std::vector<std::string> args = r.options;
            args.insert(args.end(), {r.font, dir / "f.txt"});
            run_result text = import(args);
            ASSERT_EQ(text.status, 0) << text.err;
            // gliffen reads a leading '/' as an option: the files go through
            // its standard input and output.
            std::vector<std::string> gliffen{gliffen_program};
            if (psf1) gliffen.push_back("--psf1");
            // gliffen reads the description from standard input and writes the PSF to standard
            // output.
            run_result via = run(dir, gliffen, dir / "f.txt");
            ASSERT_EQ(via.status, 0) << via.err;
            args = r.options;
            args.insert(args.end(), {psf1 ? "--psf1" : "--psf", r.font, dir / "direct.psf"});
            run_result direct = import(args);
            ASSERT_EQ(direct.status, 0) << direct.err;
            std::string b = read_text(dir / "direct.psf");
            EXPECT_FALSE(via.out.empty());
            // EXPECT_TRUE prints only the font and variant on failure, not the binary contents.
            EXPECT_TRUE(via.out == b) << r.font << (psf1 ? " psf1" : " psf2");
        }
    }
}

// A class chained over many lines can outgrow a description's Unicode line:
// the PSF file keeps every member, the description says what it leaves out.
TEST_F(Import, AClassLongerThanADescriptionLineIsKeptInThePsf)
{
    // A class of 301 members, from U+4E00 to U+4F2C, joined into one class by 300 lines that each
    // link a code point to the next.
    const std::uint32_t first = 0x4E00, members = 301;
    // One blank 8-pixel glyph, and a set that names only the first member; the class brings in the
    // other 300.
    write_text(dir / "f.hex", "4E00:" + std::string(32, '0') + "\n");
    write_text(dir / "set", "U+4E00\n");
    std::string lines;
    // Each line, such as "U+4E00 U+4E01\n", is 14 bytes plus the NUL, well within 40.
    char line[40];
    for (std::uint32_t cp = first; cp + 1 < first + members; ++cp) {
        std::snprintf(line, sizeof line, "U+%04X U+%04X\n", cp, cp + 1);
        lines += line;
    }
    write_text(dir / "equivalents", lines);
    std::vector<std::string> args{"--set", dir / "set", "--equivalents", dir / "equivalents"};
    args.insert(args.end(), {"--psf", dir / "f.hex", dir / "f.psf"});
    run_result psf = import(args);
    ASSERT_EQ(psf.status, 0) << psf.err;
    font_map font = read_psf(dir / "f.psf");
    ASSERT_TRUE(font.ok);
    // Every member maps to the single glyph in the PSF table.
    EXPECT_EQ(font.position_of.size(), members);

    run_result text = import({"--set", dir / "set", "--equivalents", dir / "equivalents", dir / "f.hex", dir / "f.txt"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The description of the same font keeps all but 17 of the entries on its Unicode line, and
    // says so.
    EXPECT_NE(text.err.find("too long for one line: 17 entries are left out"), std::string::npos) << text.err;
}

// Exit status 2 is for usage errors, 1 for failures while running, and 0 for success. Row texts
// are matched as pieces, and an empty piece matches anything.
TEST_F(Import, CommandLine)
{
    write_text(dir / "f.bdf", small_bdf());
    write_text(dir / "old", "keep me");
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;  // a piece of standard error
        const char *out;  // a piece of standard output
    };
    const std::string font = dir / "f.bdf";
    // "--glyphs 0x10" reads as 16 and "010" as decimal 10, while " 10" with a leading space is
    // refused. With "--glyphs 1" only 'A' fits, and 'B' is reported as left out.
    const row rows[] = {
        {{"--help"}, 0, "", "Usage: gliffen-import"},
        {{"--version"}, 0, "", "gliffen-import (GLIFFEN) "},
        {{}, 2, "no font given", ""},
        {{"--bogus", font}, 2, "unknown option '--bogus'", ""},
        {{"--glyphs", "0", font}, 2, "--glyphs takes a number from 1", ""},
        {{"--width=abc", font}, 2, "--width takes a number", ""},
        {{"--set"}, 2, "option '--set' needs a value", ""},
        {{"--psf", "--psf1", font}, 2, "exclude each other", ""},
        {{font, "a", "b"}, 2, "too many file names", ""},
        {{font + "+"}, 2, "the font list '" + font + "+' has an empty name beside a '+'", ""},
        {{font + "++" + font}, 2, "has an empty name beside a '+'", ""},
        {{""}, 2, "the font list '' names no file", ""},
        {{"--set", dir / "missing.set+", font}, 2, "--set '" + (dir / "missing.set+").string() + "' has an empty name", ""},
        {{"--set", ":", font}, 2, "--set ':' names no file", ""},
        {{"--equivalents=+x", font}, 2, "--equivalents '+x' has an empty name", ""},
        {{dir / "missing.bdf"}, 1, "missing.bdf: No such file or directory", ""},
        {{"--", font}, 0, "", "Flags: 1\nWidth: 8\nHeight: 8\nLength: 2\n"},
        {{"--width=16", "--height", "10", font}, 0, "", "Width: 16\nHeight: 10\n"},
        {{"--glyphs", "1", font}, 0, "1 symbol does not fit in 1 glyph and is left out", "// glyph 0 (0x00): U+0041 'A'\nUnicode: [00000041];"},
        {{"--glyphs", "4", font}, 0, "", "// glyph 3 (0x03)\nBitmap:"},
        {{"--glyphs", "0x10", font}, 0, "", "Length: 16\n"},
        {{"--glyphs", "010", font}, 0, "", "Length: 10\n"},
        {{"--glyphs", " 10", font}, 2, "--glyphs takes a number", ""},
        {{"--set", dir / "missing.set", font}, 1, "missing.set: No such file", ""},
        {{font + "+" + font}, 0, "", "Length: 2\n"},
        {{"--psf", "--glyphs", "513", font, dir / "big.psf"}, 0,
         "warning: 513 glyphs: the Linux console loads 256 or 512 (setfont refuses this font; choose with --glyphs)", ""},
        {{"--psf1", "--glyphs", "513", font, dir / "big.psf"}, 2, "--psf1 holds at most 512 glyphs, not --glyphs 513", ""},
        {{"--psf", font, dir / "missing-dir" / "x.psf"}, 1, "x.psf: No such file or directory", ""},
    };
    for (const row &r : rows) {
        run_result result = import(r.args);
        std::string label;
        for (const std::string &a : r.args) label += a + " ";
        EXPECT_EQ(result.status, r.status) << label << result.err;
        EXPECT_NE(result.err.find(r.err), std::string::npos) << label << result.err;
        EXPECT_NE(result.out.find(r.out), std::string::npos) << label << result.out;
    }
    // A failed run leaves an existing output as it was.
    EXPECT_EQ(import({dir / "missing.bdf", dir / "old"}).status, 1);
    EXPECT_EQ(read_text(dir / "old"), "keep me");
    // A successful run replaces it with the description text, which contains "%PSF2".
    EXPECT_EQ(import({font, dir / "old"}).status, 0);
    EXPECT_NE(read_text(dir / "old").find("%PSF2"), std::string::npos);

    // An output that is one of the inputs is refused, the input left whole.
    write_text(dir / "other.bdf", small_bdf());
    const std::string bdf = small_bdf(), set = "U+0041\n", eq = "U+0041 U+0042\n";
    struct same_file_row {
        std::vector<std::string> args;
        fs::path input;  // standard input
        const char *file;
    };
    // The output is refused when it names the font, a member of a '+' list, the file given as
    // standard input, the set file or the equivalents file.
    const same_file_row same_file_rows[] = {
        {{font, font}, "/dev/null", "f.bdf"},
        {{"--psf", font, font}, "/dev/null", "f.bdf"},
        {{(dir / "other.bdf").string() + "+" + font, font}, "/dev/null", "f.bdf"},
        {{"-", font}, font, "f.bdf"},
        {{"--set", dir / "set", font, dir / "set"}, "/dev/null", "set"},
        {{"--equivalents", dir / "eq", font, dir / "eq"}, "/dev/null", "eq"},
    };
    for (const same_file_row &r : same_file_rows) {
        // The files are rewritten before each row, so a row that damaged one cannot spoil the
        // next.
        write_text(font, bdf);
        write_text(dir / "set", set);
        write_text(dir / "eq", eq);
        run_result result = import(r.args, r.input);
        std::string label;
        for (const std::string &a : r.args) label += a + " ";
        EXPECT_EQ(result.status, 1) << label << result.err;
        // The refusal must be the only line on standard error, and it names the file as it lies in
        // the scratch folder.
        EXPECT_EQ(result.err, "gliffen-import: The input file '" + (dir / r.file).string() +
                                  "' cannot also be the output file.\n") << label;
        EXPECT_EQ(read_text(font), bdf) << label;
        EXPECT_EQ(read_text(dir / "set"), set) << label;
        EXPECT_EQ(read_text(dir / "eq"), eq) << label;
    }
}

// A console font gets a count the console loads: padded with blank glyphs
// to 256 or 512, said in one line; a PSF1 file keeps 512 and names the
// symbols left out; a count the console refuses is told.
TEST_F(Import, ConsoleFontsGetACountTheConsoleLoads)
{
    // .hex fonts of n glyphs from U+4E00, 8 or 16 pixels wide.
    auto hex_font = [&](const char *name, int n, int digits) {
        std::string text;
        char code[8];
        for (int i = 0; i < n; ++i) {
            std::snprintf(code, sizeof code, "%04X:", 0x4E00 + i);
            text += code + std::string(static_cast<std::size_t>(digits), i % 2 ? '1' : '8') + "\n";
        }
        write_text(dir / name, text);
        return (dir / name).string();
    };
    // 97, 300 and 600 glyphs: below 256, between 256 and 512, and above 512.
    const std::string small = hex_font("small.hex", 97, 32), wide = hex_font("wide.hex", 300, 64),
                      many = hex_font("many.hex", 600, 32);
    struct row {
        std::vector<std::string> args;
        std::uint32_t length;  // of the font written
        std::string err;       // its one line, without "gliffen-import: warning: "
    };
    // 97 plus 159 blank glyphs makes 256, and 300 plus 212 makes 512. With --psf1, 600 glyphs are
    // cut to 512, leaving out U+4E00 + 512 = U+5000 through U+4E00 + 599 = U+5057, which is 88
    // symbols.
    const row rows[] = {
        {{"--psf", small}, 256, "the font is padded with 159 blank glyphs to 256, a count the Linux console loads (choose another with --glyphs)"},
        {{"--psf", wide}, 512, "the font is padded with 212 blank glyphs to 512, a count the Linux console loads (choose another with --glyphs)"},
        {{"--psf1", small}, 256, "the font is padded with 159 blank glyphs to 256, a count the Linux console loads (choose another with --glyphs)"},
        {{"--psf1", many}, 512, "88 symbols do not fit in 512 glyphs and are left out: U+5000..U+5057"},
        {{"--psf", many}, 600, "600 glyphs: the Linux console loads 256 or 512 (setfont refuses this font; choose with --glyphs)"},
        {{"--psf", "--glyphs", "300", small}, 300, "300 glyphs: the Linux console loads 256 or 512 (setfont pads this font, after an error; choose with --glyphs)"},
        {{"--psf", "--glyphs", "300", wide}, 300, "300 glyphs: the Linux console loads 256 or 512 (setfont refuses this font; choose with --glyphs)"},
    };
    for (const row &r : rows) {
        std::vector<std::string> args = r.args;
        args.push_back(dir / "f.psf");
        run_result result = import(args);
        // The trace shows the first option and the font path, which sits just before the output
        // path appended above.
        SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
        EXPECT_EQ(result.status, 0);
        // The whole standard error must be exactly this one warning line.
        EXPECT_EQ(result.err, "gliffen-import: warning: " + r.err + "\n");
        // Length is read even if the file was not written; read_psf then gives zero.
        EXPECT_EQ(read_psf(dir / "f.psf").length, r.length);
    }
}

// Surrogates are halves of UTF-16 pairs, no characters: a table that
// held one would be refused by the checker.
TEST_F(Import, SurrogatesStayOutOfTheTable)
{
    // Thirty-two zero digits make one blank 8-pixel glyph.
    const std::string rows(32, '0');
    write_text(dir / "f.hex", "0041:" + rows + "\nD800:" + rows + "\nDFFF:" + rows + "\n");
    run_result r = import({"--psf", dir / "f.hex", dir / "f.psf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 code points of " + (dir / "f.hex").string() +
                         " cannot stand in a PSF Unicode table and are skipped: U+D800, U+DFFF"),
              std::string::npos)
        << r.err;
    font_map font = read_psf(dir / "f.psf");
    ASSERT_TRUE(font.ok);
    // Only 'A' reaches the table; the two surrogates are dropped with the warning above.
    EXPECT_EQ(font.position_of.size(), 1u);
    EXPECT_EQ(font.position_of.count('A'), 1u);
}

// What a PSF1 file cannot hold is refused before the output is touched:
// glyphs taller than 255 rows, and code points past U+FFFF, each named.
TEST_F(Import, Psf1RefusesWhatItCannotHold)
{
    // Three blank glyphs, two of them at code points above U+FFFF.
    const std::string rows(32, '0');
    write_text(dir / "f.hex", "0041:" + rows + "\n1F600:" + rows + "\n10FFFD:" + rows + "\n");
    write_text(dir / "old.psf", "keep me");
    struct row {
        std::vector<std::string> options;
        std::string err;
    };
    // The first row is refused for its height, although its code points would also be refused, so
    // the row limit is reported before the code point limit.
    const row rows_of_cases[] = {
        {{"--psf1", "--glyphs", "256", "--height", "300"}, "the font cannot be written: a PSF1 font holds at most 255 rows"},
        {{"--psf1", "--glyphs", "256"}, "the font cannot be written: a PSF1 table holds code points up to U+FFFF, not U+1F600, U+10FFFD"},
    };
    for (const row &r : rows_of_cases) {
        std::vector<std::string> args = r.options;
        args.insert(args.end(), {dir / "f.hex", dir / "old.psf"});
        run_result result = import(args);
        EXPECT_EQ(result.status, 1) << r.err;
        const std::string last = "gliffen-import: " + r.err + "\n";  // warnings about the cell may come first
        // Only the last line is fixed, since warnings about the cell may come before it.
        EXPECT_TRUE(result.err.ends_with(last)) << result.err;
        // After each refusal the old output still holds its text.
        EXPECT_EQ(read_text(dir / "old.psf"), "keep me");
    }
}

// Two runs with the same arguments must give byte-identical output and the same warnings.
TEST_F(Import, SameResultOnEveryRun)
{
    fs::path font = x11_fonts / "ter-u16n_unicode.pcf.gz";
    if (!fs::exists(font)) GTEST_SKIP() << "xfonts-terminus missing";
    std::vector<std::string> args{"--psf", "--set", sets_dir / "fontsets/Uni2.512", "--equivalents",
                                  sets_dir / "standard.equivalents", "--glyphs", "512", font};
    run_result a = import(args), b = import(args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
}

// Runs the recipe block of the README under sh, in the scratch folder, against this build, then
// checks the fonts it makes.
TEST_F(Import, ReadmeRecipesWorkAsWritten)
{
    for (const char *font : {"/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz", "/usr/share/unifont/unifont.hex",
                             "/usr/share/fonts/opentype/terminus/terminus-bold.otb", "/usr/share/bdf2psf/useful.set"})
        if (!fs::exists(font)) GTEST_SKIP() << font << " missing";
    std::string readme = read_text(GLIFFEN_SOURCE_DIR "/README.md");
    std::size_t start = readme.find("# A PCF (or BDF) font to a 256-glyph console font");
    ASSERT_NE(start, std::string::npos);
    // The script runs from the heading to the next code fence, so only that one recipe block is
    // run.
    std::string script = readme.substr(start, readme.find("```", start) - start);
    // The recipes run from the top of the source tree: ./build/ is this build.
    for (std::size_t at; (at = script.find("./build/")) != std::string::npos;)
        script.replace(at, 8, GLIFFEN_BINARY_DIR "/");
    // With set -e, the first failing command stops the script with a nonzero status.
    write_text(dir / "recipes.sh", "set -e\ncd " + dir.string() + "\n" + script);
    run_result r = run(dir, {"/bin/sh", dir / "recipes.sh"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *made : {"ter16.psf", "unifont.psf", "terminus16b.psf"}) {
        font_map font = read_psf(dir / made);
        EXPECT_TRUE(font.ok) << made;
        EXPECT_FALSE(font.glyph_of.empty()) << made;
    }
    // The two recipes must give a 256-glyph font and a 512-glyph font.
    EXPECT_EQ(read_psf(dir / "ter16.psf").length, 256u);
    EXPECT_EQ(read_psf(dir / "unifont.psf").length, 512u);
}

}  // namespace
