// The text readers of gliffen-import (character sets, equivalence classes,
// Unifont's .hex) and the choice of glyphs, on fonts held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bdfrows.h"
#include "charsets.h"
#include "choose.h"
#include "fontreaders.h"
#include "hexfont.h"
#include "source.h"

namespace {

using cps = std::vector<std::uint32_t>;

// Each row gives the text for read_set_text, the code points it should yield and the start of the
// error message. The rows show that duplicates are kept in order, '#' starts a comment even after
// a code point, CR LF endings and a lowercase "u+" are accepted, and a last line without a newline
// still counts.
TEST(SetFile, Readings)
{
    struct row {
        const char *text;
        cps expected;
        const char *error;  // start of the message, "" when none
    };
    // In the last row the expected message shows each of the two leading control bytes as '?',
    // while the 0xFF byte is echoed as it stands.
    const row rows[] = {
        {"U+0041\nU+0042\n", {0x41, 0x42}, ""},
        {"# comment\n\n  U+00a3 # pound\r\nu+10ffff", {0xA3, 0x10FFFF}, ""},
        {"U+0041\nU+0041\n", {0x41, 0x41}, ""},
        {"", {}, ""},
        {"# only a comment\n", {}, ""},
        {"U+0041\nhello\n", {}, "line 2: 'hello' is not a code point"},
        {"U+0041 U+0042\n", {}, "line 1: one code point a line"},
        {"U+\n", {}, "line 1: 'U+' is not a code point"},
        {"U+110000\n", {}, "line 1: 'U+110000' is beyond U+10FFFF"},
        {"U+FFFFFFFFFFFF\n", {}, "line 1: 'U+FFFFFFFFFFFF' is beyond"},
        {"U+00G1\n", {}, "line 1: 'U+00G1' is not a code point"},
        {"\x01\x02garbage\xff\n", {}, "line 1: '??garbage\xff' is not a code point"},
    };
    for (const row &r : rows) {
        cps got;
        std::string message = read_set_text(r.text, got);
        // Only as many characters as the row's error holds are compared, so a row can pin just the
        // start of a message; the overflow row, for example, matches only up to "is beyond".
        EXPECT_EQ(message.substr(0, std::string(r.error).size()), r.error) << r.text;
        if (!*r.error) {
            EXPECT_EQ(got, r.expected) << r.text;
        }
    }
}

TEST(EquivalenceFile, Readings)
{
    std::vector<cps> classes;
    EXPECT_EQ(read_equivalence_text("U+2126 U+03A9 # ohm\n\n# x\nU+041D\tU+0048\nU+0020\n", classes), "");
    EXPECT_EQ(classes, (std::vector<cps>{{0x2126, 0x3A9}, {0x41D, 0x48}, {0x20}}));

    classes.clear();
    EXPECT_EQ(read_equivalence_text("U+0041 U+0042\nU+0043 B\n", classes).substr(0, 7), "line 2:");
    std::string huge;
    // i runs from 0 through max_class_size inclusive, so the line holds one code point more than
    // the limit allows. The tokens are decimal numbers after "U+", so they read as the distinct
    // hex values 0x1000, 0x1001 and so on. The expected message assumes the limit is 200.
    for (int i = 0; i <= int(max_class_size); ++i) huge += "U+" + std::to_string(1000 + i) + " ";
    classes.clear();
    EXPECT_EQ(read_equivalence_text(huge, classes), "line 1: a class holds at most 200 code points");
}

// Builds one .hex line: the code point as at least four uppercase hex digits, a colon, then
// `digits` hex digits that cycle from cp % 16, so different code points get different bitmaps. For
// example, hex_line(0x41, 32) gives "0041:1234…".
std::string hex_line(std::uint32_t cp, int digits)
{
    // "%04X:" with any 32-bit value takes at most 8 digits, a colon and the NUL, so 16 bytes
    // always suffice.
    char head[16];
    std::snprintf(head, sizeof head, "%04X:", cp);
    std::string line = head;
    for (int i = 0; i < digits; ++i) line += "0123456789ABCDEF"[(cp + i) % 16];
    return line + "\n";
}

// 32 digits make 16 rows of one byte (8 wide), and 64 digits make 16 rows of two bytes (16 wide).
// The single wide glyph at U+4E00 is enough to make the cell 16 wide. The glyphs come back ordered
// by code point, U+0020, U+0041, U+4E00, whatever order the lines are in.
TEST(HexFont, NarrowAndWideGlyphs)
{
    std::string text = hex_line(0x41, 32) + hex_line(0x4E00, 64) + hex_line(0x20, 32) + hex_line(0xFFFE, 32);
    EXPECT_TRUE(looks_like_hex(text));
    source_font font;
    ASSERT_EQ(read_hex_font(text, font), "");
    EXPECT_EQ(font.cell_width, 16u);
    EXPECT_EQ(font.cell_height, 16u);
    ASSERT_EQ(font.glyphs.size(), 3u);  // sorted; U+FFFE cannot stand in a table
    EXPECT_EQ(font.glyphs[0].code_point, 0x20u);
    EXPECT_EQ(font.glyphs[1].width, 8u);
    EXPECT_EQ(font.glyphs[2].width, 16u);
    EXPECT_EQ(font.unholdable, cps{0xFFFE});
    // U+0041's digits run 1, 2, 3, ... so its first row byte is 0x12.
    EXPECT_EQ(font.bits[font.glyphs[1].bits], 0x12);

    // With only narrow lines, the cell stays 8 wide.
    source_font narrow;
    ASSERT_EQ(read_hex_font(hex_line(0x41, 32), narrow), "");
    EXPECT_EQ(narrow.cell_width, 8u);
}

// Messages are checked by prefix as in SetFile. A code point of nine digits is refused as "not a
// glyph line" rather than as out of range, and the wrong row count is named in the message ("not
// 2").
TEST(HexFont, MalformedLines)
{
    struct row {
        std::string text;
        const char *error;
    };
    const row rows[] = {
        {"", "it holds no glyph"},
        {"\n\n", "it holds no glyph"},
        {"0041\n", "line 1: a glyph line is"},
        {hex_line(0x41, 32) + "0042:00\n", "line 2: the rows take 32 hex digits (8x16) or 64 (16x16), not 2"},
        {hex_line(0x41, 31), "line 1: the rows take"},
        {"110000:" + std::string(32, '0'), "line 1: the code point is beyond U+10FFFF"},
        {"00G1:" + std::string(32, '0'), "line 1: the code point is not written in hex"},
        {"123456789:" + std::string(32, '0'), "line 1: a glyph line is"},
        {"0041:" + std::string(31, '0') + "x", "line 1: the rows hold a character"},
    };
    for (const row &r : rows) {
        source_font font;
        std::string message = read_hex_font(r.text, font);
        EXPECT_EQ(message.substr(0, std::string(r.error).size()), r.error) << r.text;
    }
    // A BDF header and a line with a space where the colon belongs are both refused by the
    // sniffing test.
    EXPECT_FALSE(looks_like_hex("STARTFONT 2.1\n"));
    EXPECT_FALSE(looks_like_hex("0041 0000\n"));
}

// Reading only some code points gives what the whole read gives for them,
// whatever the order of the lines; the lines passed over still decide the
// cell, report what no table holds, and are checked.
TEST(HexFont, WantedCodePointsOnly)
{
    // The lines are out of order, include a stray blank "\r\n" line, repeat U+0041 once narrow and
    // once wide, and hold U+FFFE and two wide glyphs, so every rule of the whole read is
    // exercised.
    const std::string text = hex_line(0x4E00, 32) + hex_line(0x41, 32) + "\r\n" + hex_line(0x20, 32) +
                             hex_line(0x41, 64) + hex_line(0xFFFE, 32) + hex_line(0x42, 32) +
                             hex_line(0x10FFFF, 32) + hex_line(0x7000, 64);
    source_font whole;
    ASSERT_EQ(read_hex_font(text, whole), "");
    // Each list is sorted, as the binary_search below needs. Some lists hold code points the font
    // lacks (0x10, 0x5000), and {0x11} matches nothing. Even then the cell is 16 wide, because the
    // wide lines that were skipped still set it.
    const cps wanted_lists[] = {{0x20, 0x41}, {0x41, 0x4E00}, {0x10, 0x42, 0x5000}, {0x4E00}, {0x11}};
    for (const cps &wanted : wanted_lists) {
        source_font part;
        ASSERT_EQ(read_hex_font(text, part, &wanted), "");
        EXPECT_EQ(part.cell_width, 16u);
        EXPECT_EQ(part.unholdable, whole.unholdable);
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got, expected;
        // Glyphs keep offsets into their own font's bits, and those offsets differ between the
        // partial and the whole read. So the comparison copies each glyph's 16 rows of
        // psf_row_bytes(width) bytes rather than comparing offsets.
        for (const source_glyph &g : part.glyphs)
            got.push_back({g.code_point, {part.bits.begin() + g.bits, part.bits.begin() + g.bits + 16 * psf_row_bytes(g.width)}});
        for (const source_glyph &g : whole.glyphs)
            if (std::binary_search(wanted.begin(), wanted.end(), g.code_point))
                expected.push_back({g.code_point, {whole.bits.begin() + g.bits, whole.bits.begin() + g.bits + 16 * psf_row_bytes(g.width)}});
        EXPECT_EQ(got, expected) << wanted.size();
    }
    const cps only_a{0x41};
    source_font broken;
    EXPECT_EQ(read_hex_font(text + "7001:" + std::string(31, '0') + "g\n", broken, &only_a).substr(0, 16), "line 10: the row");
}

TEST(BdfText, NoNulAndEachBitmapHoldsTheRowsOfItsBox)
{
    const std::string head = "STARTFONT 2.1\nCHARS 1\nSTARTCHAR one\nENCODING 65\n";
    struct row {
        std::string glyph;
        const char *error;
    };
    const row rows[] = {
        {"BBX 8 2 0 0\nBITMAP\nFF\n81\nENDCHAR\n", ""},
        {"BBX 0 0 0 0\nBITMAP\nENDCHAR\n", ""},
        {"BBX 8 2 0 0\r\nBITMAP\r\nFF\r\n81\r\nENDCHAR\r\n", ""},
        {"BBX 8 3 0 0\nBITMAP\nFF\n81\nENDCHAR\n", "glyph 'one': its bitmap has 2 rows but its BBX is 3 high"},
        {"BBX 8 1 0 0\nBITMAP\nFF\n81\nENDCHAR\n", "glyph 'one': its bitmap has 2 rows but its BBX is 1 high"},
        {"BBX 512 1000 0 0\nBITMAP\nENDCHAR\n", "glyph 'one': its bitmap has 0 rows but its BBX is 1000 high"},
        // FreeType would read "ENCODING 6" and give the glyph meant for 66 the code 6.
        {std::string("BBX 8 1 0 0\nBITMAP\nFF\nENDCHAR\nSTARTCHAR two\nENCODING 6") + '\0' + "6\nBBX 8 1 0 0\nBITMAP\nFF\nENDCHAR\n",
         "line 10 holds a NUL byte, which BDF text cannot hold"},
    };
    // Every glyph text is wrapped in the same four-line head and an ENDFONT line.
    for (const row &r : rows) EXPECT_EQ(check_bdf_text(head + r.glyph + "ENDFONT\n"), r.error) << r.glyph;
}

// A source font of 8x8 glyphs whose first row is the glyph's own tag byte,
// so a slot's first byte shows which glyph it got.
struct glyph_spec {
    std::uint32_t cp;
    std::uint8_t tag;
    // A width of 16 gives the glyph two bytes a row, which makes it wider than the default 8-wide
    // cell.
    std::uint32_t width = 8;
};

// Every box sits at x 0, y -2 with height 8. With ascent 6 its top lands on cell row 0 (6 + 2 − 8
// = 0), so the tag byte becomes the first byte of the drawn slot.
source_font make_font(const std::vector<glyph_spec> &specs, std::uint32_t cell_width = 8)
{
    source_font font;
    font.cell_width = cell_width;
    font.cell_height = 8;
    font.ascent = 6;
    for (const glyph_spec &s : specs) {
        // The glyph's bits offset is the current end of font.bits, where its rows are appended
        // next.
        source_glyph g{s.cp, 0, -2, s.width, 8, font.bits.size()};
        for (std::uint32_t row = 0; row < 8; ++row)
            for (std::size_t b = 0; b < psf_row_bytes(s.width); ++b) font.bits.push_back(row == 0 && b == 0 ? s.tag : 0);
        font.glyphs.push_back(g);
    }
    // Called only after every glyph and its rows are in place.
    finish_source(font);
    return font;
}

// A run with character sets: the symbols of `set` in order (silenced when
// `quiet`), the equivalence `classes`, and `glyphs` glyphs (0: one a symbol).
choice_options with_sets(const cps &set, const std::vector<cps> &classes = {}, std::uint32_t glyphs = 0,
                         bool quiet = false)
{
    choice_options options;
    options.use_sets = true;
    // Every symbol carries the same quiet flag.
    for (std::uint32_t cp : set) options.symbols.push_back({cp, quiet});
    options.classes = classes;
    options.glyphs = glyphs;
    return options;
}

struct choice {
    console_font font;
    choice_report report;
};

// Bundles the chosen font and report so callers can bind both by name.
choice chosen(const std::vector<source_font> &fonts, const choice_options &options)
{
    choice c;
    choose_glyphs(fonts, options, c.font, c.report);
    return c;
}

// The font's glyphs as drawn.
std::vector<std::uint8_t> drawn(const std::vector<source_font> &fonts, const console_font &font,
                                choice_report &report)
{
    // One slot takes glyph_bytes(width, height) bytes, and draw_glyphs fills every slot of this
    // buffer.
    std::vector<std::uint8_t> bits(glyph_bytes(font.width, font.height) * font.length);
    draw_glyphs(fonts, font, bits.data(), report);
    return bits;
}

std::uint8_t tag_of(const std::vector<source_font> &fonts, const console_font &font, std::uint32_t slot)
{
    choice_report report;
    // A slot's first byte is its first row's first byte, which holds the glyph's tag; blank slots
    // give 0.
    return drawn(fonts, font, report)[slot * glyph_bytes(font.width, font.height)];
}

TEST(Choice, EveryGlyphInCodePointOrderWithoutSets)
{
    std::vector<source_font> fonts{make_font({{0x42, 2}, {0x41, 1}, {0xE9, 3}})};
    console_font font;
    choice_report report;
    // Default options mean no sets and no glyph count, so each glyph gets one slot, sorted by code
    // point.
    choose_glyphs(fonts, {}, font, report);
    ASSERT_EQ(font.length, 3u);
    EXPECT_EQ(font.code_points, (std::vector<cps>{{0x41}, {0x42}, {0xE9}}));
    EXPECT_EQ(tag_of(fonts, font, 0), 1);
    EXPECT_EQ(tag_of(fonts, font, 2), 3);

    // In a console-sized font they stand where code page 437 has them,
    // the space at 32; the rest follow in the positions left.
    fonts = {make_font({{0x42, 2}, {0x41, 1}, {0xE9, 3}, {0x20, 0}, {0x3A9, 5}, {0x431, 4}})};
    choice_options options;
    options.glyphs = 256;
    // U+00E9 and U+03A9 take their code page 437 positions 0x82 and 0xEA. U+0431 has no position
    // there, so it takes the first free one, 0.
    choose_glyphs(fonts, options, font, report);
    ASSERT_EQ(font.length, 256u);
    for (auto [cp, position] : {std::pair{0x20u, 32u}, {0x41u, 65u}, {0x42u, 66u}, {0xE9u, 0x82u}, {0x3A9u, 0xEAu}, {0x431u, 0u}})
        EXPECT_EQ(font.code_points[position], cps{cp}) << position;
    EXPECT_EQ(tag_of(fonts, font, 0), 4);
}

TEST(Choice, SetsClassesAndSlots)
{
    // Font A has a, b (Cyrillic dze) and the circled s; font B has a
    // different 'a' and a 'z'.
    std::vector<source_font> fonts{make_font({{0x61, 1}, {0x73, 2}, {0x455, 3}}), make_font({{0x61, 9}, {0x7A, 8}})};
    struct row {
        const char *name;
        cps set;
        std::vector<cps> classes;
        std::uint32_t glyphs;
        std::vector<cps> lists;   // per slot
        std::vector<std::uint8_t> tags;
        cps missing, no_room;
    };
    // For example, in the first row z exists only in font B (tag 8), while a comes from font A
    // (tag 1) over B's a (tag 9). With a count of 2 the third symbol goes to no_room, and with a
    // count of 3 the unused slots stay blank with tag 0. Control characters take no slot and are
    // not reported missing.
    const row rows[] = {
        {"sets in order, first font wins", {0x7A, 0x61}, {}, 0, {{0x7A}, {0x61}}, {8, 1}, {}, {}},
        {"class: the last member the font has serves all; the entry lists the class in its order", {0x455},
         {{0x24E2, 0x455, 0x73}}, 0, {{0x73, 0x455, 0x24E2}}, {2}, {}, {}},
        {"class: a member not in the font falls back", {0x24E2}, {{0x73, 0x24E2}}, 0, {{0x24E2, 0x73}}, {2}, {}, {}},
        {"covered symbols take no second slot", {0x73, 0x455, 0x73}, {{0x455, 0x73}}, 0, {{0x73, 0x455}}, {2}, {}, {}},
        {"lines sharing a code point are one class", {0x455},
         {{0x24E2, 0x73}, {0x24E2, 0x455, 0x73}}, 0, {{0x73, 0x455, 0x24E2}}, {2}, {}, {}},
        {"missing symbols are listed", {0x61, 0x1234, 0x41}, {}, 0, {{0x61}}, {1}, {0x1234, 0x41}, {}},
        {"no room past N glyphs; blank slots fill up", {0x61, 0x73, 0x7A}, {}, 2, {{0x61}, {0x73}}, {1, 2}, {}, {0x7A}},
        {"blank filler", {0x61}, {}, 3, {{0x61}, {}, {}}, {1, 0, 0}, {}, {}},
        {"control characters take no slot", {0x00, 0x1F, 0x7F, 0x9F, 0x61}, {}, 0, {{0x61}}, {1}, {}, {}},
    };
    for (const row &r : rows) {
        const auto [font, report] = chosen(fonts, with_sets(r.set, r.classes, r.glyphs));
        EXPECT_EQ(font.code_points, r.lists) << r.name;
        ASSERT_EQ(font.length, r.tags.size()) << r.name;
        for (std::uint32_t i = 0; i < font.length; ++i) EXPECT_EQ(tag_of(fonts, font, i), r.tags[i]) << r.name << " slot " << i;
        EXPECT_EQ(report.missing, r.missing) << r.name;
        EXPECT_EQ(report.no_room, r.no_room) << r.name;
    }
}

TEST(Choice, QuietSetsAreNotReported)
{
    std::vector<source_font> fonts{make_font({{0x61, 1}, {0x62, 2}})};
    // U+99999 is absent and the count of 1 leaves U+0062 no room, yet with quiet symbols neither
    // list gets an entry.
    const choice_report report = chosen(fonts, with_sets({0x61, 0x99999, 0x62}, {}, 1, true)).report;
    EXPECT_TRUE(report.missing.empty());
    EXPECT_TRUE(report.no_room.empty());
}

// Where each symbol goes: a symbol of code page 437, or one whose class
// holds one, at its position there while it is free; the others, in set
// order, in the positions left once those are placed.
TEST(Choice, CodePage437PositionsFirstThenTheRestInSetOrder)
{
    std::vector<source_font> fonts{make_font({{0x20, 0}, {0x41, 1}, {0x263A, 2}, {0x2501, 3}, {0x455, 4},
                                              {0x73, 5}, {0x3B1, 6}, {0x430, 7}})};
    struct row {
        const char *name;
        cps set;
        std::vector<cps> classes;
        std::uint32_t glyphs;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> at;  // code point, position
        cps no_room;
    };
    // Trace of the first row: U+0041 takes 65, U+263A takes 1 and U+0020 takes 32. Then U+2501
    // takes the first free position, 0, and U+0430 skips the taken 1 to reach 2. With a count of
    // 3, position 65 lies past the font, so U+0041 joins the rest. With a count of 0, the expected
    // positions put U+0020, U+0041 and U+0430 at 0, 1 and 2, although the set lists U+0430 first.
    const row rows[] = {
        {"own positions, the rest from the first free one on", {0x2501, 0x41, 0x263A, 0x20, 0x430}, {}, 256,
         {{0x2501, 0}, {0x41, 65}, {0x263A, 1}, {0x20, 32}, {0x430, 2}}, {}},
        {"a class member of code page 437 gives the position", {0x455}, {{0x73, 0x455}}, 256, {{0x455, 115}}, {}},
        {"the class's first member of code page 437 gives it", {0x3B1}, {{0x3B1, 0x61}}, 256, {{0x3B1, 0x61}}, {}},
        {"positions past the font are no position", {0x41, 0x2501}, {}, 3, {{0x41, 0}, {0x2501, 1}}, {}},
        {"symbols that wait still count against the room", {0x2501, 0x430, 0x41}, {}, 2, {{0x2501, 0}, {0x430, 1}},
         {0x41}},
        {"without a count, one glyph a symbol", {0x430, 0x20, 0x41}, {}, 0, {{0x20, 0}, {0x41, 1}, {0x430, 2}}, {}},
    };
    for (const row &r : rows) {
        const auto [font, report] = chosen(fonts, with_sets(r.set, r.classes, r.glyphs));
        for (const auto &[cp, position] : r.at) {
            ASSERT_LT(position, font.length) << r.name;
            const cps &entry = font.code_points[position];
            // The test only requires the code point to appear in the entry's list, because a class
            // shares one entry among its members.
            EXPECT_NE(std::find(entry.begin(), entry.end(), cp), entry.end())
                << r.name << " U+" << std::hex << cp << " at " << std::dec << position;
        }
        EXPECT_EQ(report.no_room, r.no_room) << r.name;
    }
}

TEST(Choice, WideGlyphsAreLeftOutAndTheClassFallsBack)
{
    // U+3042 is 16 wide in an 8-wide cell: the second font's narrow one or
    // the class's next choice serves instead.
    std::vector<source_font> fonts{make_font({{0x3042, 1, 16}, {0x41, 2}, {0xFF21, 3, 16}})};
    const choice_options options = with_sets({0xFF21, 0x3042}, {{0x41, 0xFF21}});
    console_font font;
    choice_report report;
    choose_glyphs(fonts, options, font, report);
    EXPECT_EQ(font.code_points, (std::vector<cps>{{0xFF21, 0x41}}));
    EXPECT_EQ(tag_of(fonts, font, 0), 2);
    EXPECT_EQ(report.too_wide, (cps{0xFF21, 0x3042}));
    EXPECT_TRUE(report.missing.empty());

    // A later font with a narrow U+3042 (default width 8) fills the second slot.
    fonts.push_back(make_font({{0x3042, 7}}));
    // Assigning {} to report inside the call clears the previous run's lists.
    choose_glyphs(fonts, options, font, report = {});
    EXPECT_EQ(tag_of(fonts, font, 1), 7);
}

TEST(Choice, PlacementOnTheBaselineAndClipping)
{
    // One set pixel at the glyph's top left, placed by its offsets in an
    // 8x8 cell whose baseline is 6 rows down.
    struct row {
        std::int32_t x, y;
        std::uint32_t w, h;
        int row_set, column_set;  // -1: clipped
    };
    // The set pixel lands on row ascent − y − h and column x. For example, {2, 0, 1, 1} gives row
    // 6 − 0 − 1 = 5, and {0, 6, 1, 1} gives row −1, so it is clipped. {0, −3, 1, 1} gives row 8,
    // past the cell, and x −1 or 8 falls outside the 8 columns.
    const row rows[] = {
        {0, -2, 8, 8, 0, 0}, {2, 0, 1, 1, 5, 2}, {-1, 0, 2, 1, 5, -1}, {7, 5, 1, 1, 0, 7},
        {0, 6, 1, 1, -1, 0}, {0, -3, 1, 1, -1, 0}, {8, 0, 1, 1, 5, -1},
    };
    for (const row &r : rows) {
        source_font src;
        src.cell_width = 8;
        src.cell_height = 8;
        src.ascent = 6;
        src.glyphs.push_back({0x41, r.x, r.y, r.w, r.h, 0});
        src.bits.assign(psf_row_bytes(r.w) * r.h, 0);
        // 0x80 is the leftmost pixel of the top row.
        src.bits[0] = 0x80;
        console_font font;
        choice_report report;
        choose_glyphs({src}, {}, font, report);
        ASSERT_EQ(font.length, 1u);
        std::vector<std::uint8_t> bits = drawn({src}, font, report);
        bool clipped = r.row_set < 0 || r.column_set < 0;
        EXPECT_EQ(report.clipped.size(), clipped ? 1u : 0u) << r.x << "," << r.y;
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(bits[y], !clipped && y == r.row_set ? 0x80 >> r.column_set : 0) << r.x << "," << r.y << " row " << y;
    }
}

}  // namespace
