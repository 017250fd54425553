// gliffen-dump --format pf2, run as a process: every system console font, a
// 16x32 font gliffen-import makes of an outline font and the project's
// example read back by a PF2 reader of the test's own, which refuses what
// GRUB's loader refuses, glyph for glyph in the cell; held against what
// grub-mkfont makes of the same font's BDF; refusals, warnings and names.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "data.h"
#include "files.h"
#include "fontload.h"
#include "process.h"
#include "psf.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string dump_program = built_program("gliffen-dump");
const std::string import_program = built_program("gliffen-import");
const std::string gliffen_program = built_program("gliffen");
const fs::path system_fonts = "/usr/share/consolefonts";
const fs::path dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

process_result run(const std::string &program, std::vector<std::string> args, const fs::path &dir = {})
{
    process_request request;
    request.program = program;
    request.argv = std::move(args);
    request.argv.insert(request.argv.begin(), fs::path(program).filename().string());
    request.dir = dir.string();
    return run_program(request);
}

// ---------------------------------------------------------------------------
// A PF2 reader

struct pf2_glyph {
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0, advance = 0;
    std::uint32_t offset = 0;
    std::vector<bool> pixels;  // row after row
};

struct pf2_font {
    std::map<std::string, std::string> strings;  // NAME, FAMI, WEIG, SLAN
    std::map<std::string, std::uint32_t> shorts; // PTSZ, MAXW, MAXH, ASCE, DESC
    std::map<std::uint32_t, pf2_glyph> glyphs;   // by code point
};

std::uint32_t big_endian(const bytes &file, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | file[at + i];
    return value;
}

std::int32_t signed16(std::uint32_t value)
{
    return value >= 0x8000 ? static_cast<std::int32_t>(value) - 0x10000 : static_cast<std::int32_t>(value);
}

std::string read_glyph(const bytes &file, std::uint32_t offset, const pf2_font &font, pf2_glyph &glyph)
{
    if (std::uint64_t{offset} + 10 > file.size()) return "a glyph offset past the end";
    glyph.offset = offset;
    glyph.width = big_endian(file, offset, 2);
    glyph.height = big_endian(file, offset + 2, 2);
    glyph.x = signed16(big_endian(file, offset + 4, 2));
    glyph.y = signed16(big_endian(file, offset + 6, 2));
    glyph.advance = signed16(big_endian(file, offset + 8, 2));
    if (glyph.width > font.shorts.at("MAXW") || glyph.height > font.shorts.at("MAXH"))
        return "a glyph larger than MAXW x MAXH";
    const std::uint64_t count = std::uint64_t{glyph.width} * glyph.height;
    if (offset + 10 + (count + 7) / 8 > file.size()) return "a glyph's pixels past the end";
    for (std::uint64_t i = 0; i < count; ++i)
        glyph.pixels.push_back((file[offset + 10 + i / 8] >> (7 - i % 8)) & 1);
    return {};
}

// The sections, then every glyph of the index: empty, or what GRUB's loader
// would refuse (or what no glyph could be read from).
std::string read_pf2(const bytes &file, pf2_font &font)
{
    std::size_t at = 0;
    bool first = true, have_data = false;
    bytes index;
    while (at + 8 <= file.size() && !have_data) {
        const std::string name(file.begin() + at, file.begin() + at + 4);
        const std::uint32_t length = big_endian(file, at + 4, 4);
        at += 8;
        if (first && (name != "FILE" || length != 4 || big_endian(file, at, 4) != 0x50464632))
            return "the first section is not FILE \"PFF2\"";
        first = false;
        if (name == "DATA") {
            if (length != 0xFFFFFFFF) return "DATA's length is not 0xFFFFFFFF";
            have_data = true;
            break;
        }
        if (at + length > file.size()) return name + " runs past the end";
        const bytes body(file.begin() + at, file.begin() + at + length);
        at += length;
        if (name == "NAME" || name == "FAMI" || name == "WEIG" || name == "SLAN") {
            if (font.strings.count(name)) return "a second " + name;
            if (body.empty() || body.back() != 0) return name + " is not a string ending in NUL";
            font.strings[name] = std::string(body.begin(), body.end() - 1);
        } else if (name == "PTSZ" || name == "MAXW" || name == "MAXH" || name == "ASCE" || name == "DESC") {
            if (length != 2) return name + " is not 2 bytes long";
            font.shorts[name] = big_endian(body, 0, 2);
        } else if (name == "CHIX") {
            if (length % 9) return "CHIX is not a multiple of 9 bytes";
            index = body;
        } else if (name != "FILE") {
            return "an unknown section " + name;
        }
    }
    if (!have_data) return "no DATA section";
    for (const char *name : {"MAXW", "MAXH", "ASCE", "DESC"})
        if (!font.shorts.count(name) || font.shorts[name] == 0) return std::string(name) + " is missing or 0";
    std::uint32_t previous = 0;
    for (std::size_t entry = 0; entry < index.size(); entry += 9) {
        const std::uint32_t code_point = big_endian(index, entry, 4);
        if (entry && code_point <= previous) return "CHIX is not in ascending order";
        previous = code_point;
        if (index[entry + 4] != 0) return "a CHIX entry with flags";
        if (std::string why = read_glyph(file, big_endian(index, entry + 5, 4), font, font.glyphs[code_point]);
            !why.empty())
            return why;
    }
    return {};
}

// Cell pixels as a string of '#' and '-', row after row.
using cell_image = std::string;

// The glyph drawn as GRUB draws it into a cell whose baseline is `ascent`
// rows down; empty when a pixel falls outside the cell.
cell_image draw_in_cell(const pf2_glyph &glyph, std::uint32_t width, std::uint32_t height, std::int64_t ascent)
{
    cell_image cell(std::size_t{width} * height, '-');
    const std::int64_t top = ascent - glyph.y - glyph.height;
    for (std::uint32_t r = 0; r < glyph.height; ++r)
        for (std::uint32_t c = 0; c < glyph.width; ++c) {
            if (!glyph.pixels[std::size_t{r} * glyph.width + c]) continue;
            const std::int64_t row = top + r, column = std::int64_t{glyph.x} + c;
            if (row < 0 || row >= height || column < 0 || column >= width) return {};
            cell[static_cast<std::size_t>(row * width + column)] = '#';
        }
    return cell;
}

cell_image psf_cell(const psf_file &font, std::uint32_t glyph)
{
    cell_image cell;
    const std::uint32_t row_bytes = (font.width + 7) / 8;
    const std::uint8_t *bits = font.data + std::uint64_t{glyph} * font.charsize;
    for (std::uint32_t r = 0; r < font.height; ++r)
        for (std::uint32_t c = 0; c < font.width; ++c)
            cell += (bits[r * row_bytes + c / 8] >> (7 - c % 8)) & 1 ? '#' : '-';
    return cell;
}

// What a PF2 of the font must hold: every single code point of its table up
// to U+10FFFF but the surrogates, with the first glyph that lists it.
std::map<std::uint32_t, std::uint32_t> expected_codes(const psf_file &font)
{
    std::map<std::uint32_t, std::uint32_t> codes;
    for (std::uint32_t glyph = 0; glyph < std::min<std::uint32_t>(font.length, 65536); ++glyph)
        for (const psf_unicode_node *n = font.unicode_dir[glyph]; n && n->code_point != SEQ_SEPARATOR; n = n->next)
            if (n->code_point <= 0x10FFFF && (n->code_point < 0xD800 || n->code_point > 0xDFFF))
                codes.emplace(n->code_point, glyph);
    return codes;
}

void load(psf_file_holder &font, const fs::path &path)
{
    ASSERT_EQ(load_font(font, read_file(path)), "") << path;
}

void read_back(const fs::path &path, pf2_font &font)
{
    ASSERT_EQ(read_pf2(read_file(path), font), "") << path;
}

// The PF2 holds the font: its cell, and for every code point the glyph's
// pixels at their place in the cell, cropped to the ink, advancing by the
// cell width.
void expect_same_font(const psf_file &original, const pf2_font &pf2)
{
    ASSERT_EQ(pf2.shorts.at("MAXW"), original.width);
    ASSERT_EQ(pf2.shorts.at("MAXH"), original.height);
    const std::uint32_t ascent = pf2.shorts.at("ASCE");
    EXPECT_EQ(ascent + pf2.shorts.at("DESC"), original.height);
    const auto want = expected_codes(original);
    ASSERT_EQ(pf2.glyphs.size(), want.size());
    std::map<std::uint32_t, std::uint32_t> offset_of_glyph;
    for (const auto &[code_point, glyph] : want) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << code_point);
        const pf2_glyph &got = pf2.glyphs.at(code_point);
        ASSERT_EQ(draw_in_cell(got, original.width, original.height, ascent), psf_cell(original, glyph));
        EXPECT_EQ(got.advance, static_cast<std::int32_t>(original.width));
        // Cropped: every edge of the box has ink; a blank glyph has no box.
        auto ink_at = [&](std::uint32_t r, std::uint32_t c) { return got.pixels[std::size_t{r} * got.width + c]; };
        bool top = false, bottom = false, left = false, right = false;
        for (std::uint32_t c = 0; c < got.width; ++c) top |= ink_at(0, c), bottom |= ink_at(got.height - 1, c);
        for (std::uint32_t r = 0; r < got.height; ++r) left |= ink_at(r, 0), right |= ink_at(r, got.width - 1);
        EXPECT_TRUE((got.width == 0 && got.height == 0) || (top && bottom && left && right));
        // Code points of one glyph share one copy of its pixels.
        EXPECT_EQ(offset_of_glyph.emplace(glyph, got.offset).first->second, got.offset);
    }
}

class Pf2 : public ::testing::Test {
protected:
    scratch_dir scratch{"gliffen-pf2"};
    const fs::path &dir = scratch.path;

    // A 16x32 font of an outline font, as gliffen-import makes it.
    fs::path imported_16x32()
    {
        const fs::path out = dir / "DejaVuSansMono-16x32.psf";
        if (!fs::exists(dejavu_mono)) return {};
        process_result made = run(import_program, {"--psf", "--height", "32", dejavu_mono.string(), out.string()});
        EXPECT_EQ(made.status, 0) << made.err;
        return out;
    }

    // The project's example, the imported font and every system console font.
    std::vector<fs::path> fonts()
    {
        std::vector<fs::path> all;
        fs::copy_file(source_path("examples/ascii.txt"), dir / "ascii.txt", fs::copy_options::overwrite_existing);
        EXPECT_EQ(run(gliffen_program, {"ascii.txt", "ascii.psf"}, dir).status, 0);
        all.push_back(dir / "ascii.psf");
        if (fs::path imported = imported_16x32(); !imported.empty()) all.push_back(imported);
        if (fs::is_directory(system_fonts))
            for (const auto &entry : fs::directory_iterator(system_fonts))
                if (entry.path().string().find(".psf") != std::string::npos) all.push_back(entry.path());
        std::sort(all.begin() + 1, all.end());
        return all;
    }
};

}  // namespace

TEST_F(Pf2, EveryFontComesBackGlyphForGlyph)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> cells;
    for (const fs::path &path : fonts()) {
        SCOPED_TRACE(path.string());
        psf_file_holder original;
        load(original, path);
        const fs::path pf2 = dir / "font.pf2";
        process_result dumped = run(dump_program, {"--format", "pf2", path.string(), pf2.string()});
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        pf2_font font;
        read_back(pf2, font);
        expect_same_font(original.psf, font);
        if (HasFatalFailure()) return;
        cells.emplace(original.psf.width, original.psf.height);
    }
    // The cells the fonts of this machine have: the console's 8x8 to 16x32 at least.
    if (fs::is_directory(system_fonts)) {
        EXPECT_TRUE(cells.count({8, 8}));
        EXPECT_TRUE(cells.count({16, 32}));
    }
}

// GRUB's own font tool, given the BDF of the same font, draws every code
// point with the same pixels at the same place in the cell and advances as
// far: its glyphs are placed from the BDF's baseline, ours from our ascent,
// which is the BDF's wherever GRUB takes it (neither 0 nor the whole cell).
TEST_F(Pf2, GrubMkfontOfTheBdfDrawsTheSamePixels)
{
    if (run("/bin/sh", {"-c", "command -v grub-mkfont"}).status != 0)
        GTEST_SKIP() << "grub-mkfont (grub-common) is not installed";
    // One font of each cell, the imported one and the example.
    std::set<std::pair<std::uint32_t, std::uint32_t>> cells;
    for (const fs::path &path : fonts()) {
        psf_file_holder original;
        load(original, path);
        if (!cells.emplace(original.psf.width, original.psf.height).second &&
            path.parent_path() == system_fonts)
            continue;
        SCOPED_TRACE(path.string());
        const fs::path bdf = dir / "font.bdf", ours = dir / "ours.pf2", theirs = dir / "theirs.pf2";
        ASSERT_EQ(run(dump_program, {"--format", "bdf", path.string(), bdf.string()}).status, 0);
        ASSERT_EQ(run(dump_program, {"--format", "pf2", path.string(), ours.string()}).status, 0);
        process_result made = run("/usr/bin/env", {"grub-mkfont", "-o", theirs.string(), bdf.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string text = read_text(bdf);
        const std::size_t at = text.find("\nFONT_ASCENT ");
        ASSERT_NE(at, std::string::npos);
        const std::uint32_t bdf_ascent = static_cast<std::uint32_t>(std::stoul(text.substr(at + 13)));

        pf2_font our_font, their_font;
        read_back(ours, our_font);
        read_back(theirs, their_font);
        if (HasFatalFailure()) return;
        if (bdf_ascent > 0 && bdf_ascent < original.psf.height) {
            EXPECT_EQ(our_font.shorts["ASCE"], bdf_ascent);
        }
        const std::uint32_t width = original.psf.width, height = original.psf.height;
        // grub-mkfont adds the joined forms of Arabic letters under code points
        // with GRUB's flags above U+10FFFF; of the others it has the same.
        std::erase_if(their_font.glyphs, [](const auto &entry) { return entry.first > 0x10FFFF; });
        EXPECT_EQ(our_font.glyphs.size(), their_font.glyphs.size());
        for (const auto &[code_point, glyph] : our_font.glyphs) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << code_point);
            auto theirs_at = their_font.glyphs.find(code_point);
            ASSERT_NE(theirs_at, their_font.glyphs.end());
            ASSERT_EQ(draw_in_cell(glyph, width, height, our_font.shorts["ASCE"]),
                      draw_in_cell(theirs_at->second, width, height, bdf_ascent));
            EXPECT_EQ(glyph.advance, theirs_at->second.advance);
        }
    }
}

// What a PF2 cannot hold: refused with the reason, or warned of once; the
// name GRUB knows the font by.
TEST_F(Pf2, RefusalsWarningsAndNames)
{
    // Glyph 0 'A' and U+0391, glyph 1 'B' and a sequence, glyph 2 'A' again,
    // glyph 3 nothing: cells of 8x2.
    const bytes glyphs = {0x18, 0x24, 0x7C, 0x42, 0x81, 0x81, 0x00, 0x00};
    const bytes table = {'A', 0xCE, 0x91, 0xFF, 'B', 0xFE, 'A', 0xCC, 0x8A, 0xFF, 'A', 0xFF, 0xFF};
    const fs::path font = dir / "small.psf", untabled = dir / "untabled.psf", sequences = dir / "sequences.psf";
    const fs::path thin = dir / "thin.psf";
    write_file(font, cat(cat(psf2_header(PSF_FLAG_UNICODE, 4, 2, PSF2_HEADER_SIZE, 0, 2, 8), glyphs), table));
    write_file(untabled, cat(psf2_header(0, 4, 2, PSF2_HEADER_SIZE, 0, 2, 8), glyphs));
    write_file(sequences, cat(psf2_header(PSF_FLAG_UNICODE, 1, 2, PSF2_HEADER_SIZE, 0, 2, 8),
                              bytes{0x18, 0x24, 0xFE, 'A', 0xCC, 0x8A, 0xFF}));
    write_file(thin, cat(psf2_header(PSF_FLAG_UNICODE, 1, 1, PSF2_HEADER_SIZE, 0, 1, 8), bytes{0xFF, '-', 0xFF}));
    const fs::path out = dir / "out";
    struct row {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string err;  // empty: any
    } rows[] = {
        {"what has no place in a PF2", {"--format", "pf2", font.string(), out.string()}, 0,
         "gliffen-dump: warning: " + font.string() + ": 1 sequence has no place in a PF2 font; 1 code point listed by "
         "a second glyph keeps the first glyph only; 2 glyphs without a code point have no place in a PF2 font\n"},
        {"no Unicode table", {"--format", "pf2", untabled.string(), out.string()}, 1,
         "gliffen-dump: " + untabled.string() + ": cannot write this font: it has no Unicode table, and a PF2 font "
         "finds its glyphs by code point\n"},
        {"sequences only", {"--format", "pf2", sequences.string(), out.string()}, 1,
         "gliffen-dump: " + sequences.string() + ": cannot write this font: its Unicode table names no code point a "
         "PF2 font can hold\n"},
        {"a cell one pixel high", {"--format", "pf2", thin.string(), out.string()}, 1,
         "gliffen-dump: " + thin.string() + ": cannot write this font: a cell of 8x1 pixels leaves no room for the "
         "ascent and descent GRUB needs (1 pixel each)\n"},
        {"a name for a format without one", {"--name", "x", "--format", "hex", font.string(), out.string()}, 2, ""},
        {"an empty name", {"--format", "pf2", "--name", "", font.string(), out.string()}, 2, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(out);
        process_result result = run(dump_program, r.args);
        EXPECT_EQ(result.status, r.status);
        if (!r.err.empty()) {
            EXPECT_EQ(result.err, r.err);
        }
        EXPECT_EQ(fs::exists(out), r.status == 0);
    }

    // The name: the file's, or --name's; GRUB's full name adds the style and size.
    for (auto [args, family] : {std::tuple{std::vector<std::string>{}, "small"},
                                std::tuple{std::vector<std::string>{"--name", "Boot Font"}, "Boot Font"}}) {
        args.insert(args.end(), {"--format", "pf2", font.string(), out.string()});
        ASSERT_EQ(run(dump_program, args).status, 0);
        pf2_font pf2;
        read_back(out, pf2);
        EXPECT_EQ(pf2.strings["FAMI"], family);
        EXPECT_EQ(pf2.strings["NAME"], std::string(family) + " Regular 2");
        EXPECT_EQ(pf2.strings["WEIG"], "normal");
        EXPECT_EQ(pf2.strings["SLAN"], "normal");
        EXPECT_EQ(pf2.shorts["PTSZ"], 2u);
        EXPECT_EQ(pf2.glyphs.size(), 3u);  // A, B and U+0391
        EXPECT_EQ(pf2.glyphs[0x391].offset, pf2.glyphs['A'].offset);
    }
    // A baseline on the cell's bottom edge (no X or H: a quarter of 2 rows is
    // none) moves a row up, to the ascent and descent GRUB takes; the glyphs
    // stay where they are in the cell.
    pf2_font pf2;
    read_back(out, pf2);
    EXPECT_EQ(pf2.shorts["ASCE"], 1u);
    EXPECT_EQ(pf2.shorts["DESC"], 1u);
    psf_file_holder original;
    load(original, font);
    expect_same_font(original.psf, pf2);
}
