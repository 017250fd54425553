// The Unicode text notation: printing a glyph's list and parsing text into it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "psf.h"

namespace {

using list = std::vector<std::uint32_t>;
constexpr std::uint32_t SEP = SEQ_SEPARATOR;

void make_unicode_font(psf_file_holder &font, std::uint32_t length)
{
    ASSERT_EQ(psf_file_create(font.get(), 8, 8, length, 1), PSF_OK);
}

std::string print(const psf_unicode_node *first)
{
    char *text = nullptr;
    EXPECT_EQ(psf_unicode_to_string(first, &text), PSF_OK);
    if (!text) return "<null>";
    std::string result = text;
    std::free(text);
    return result;
}

// The text in a block of its own bytes and no more, so that a read past
// them is caught under the address sanitizer.
struct exact_text {
    std::unique_ptr<char[]> bytes;
    std::size_t length;
    explicit exact_text(std::string_view text) : bytes(new char[text.size()]), length(text.size())
    {
        std::memcpy(bytes.get(), text.data(), text.size());
    }
};

psf_result from_text(psf_file *font, std::uint16_t index, std::string_view text)
{
    exact_text copy(text);
    return psf_unicode_from_text(font, index, copy.bytes.get(), copy.length);
}

// Both calls that parse a text, the one taking a NUL-terminated text and the
// one taking the text's length, which must give the same results.
using parse_call = psf_result (*)(psf_file *, std::uint16_t, const char *);
const parse_call parse_calls[] = {
    psf_unicode_from_string,
    [](psf_file *font, std::uint16_t index, const char *text) { return from_text(font, index, text); },
};

// Each text with the result of parsing it and the code points it appends.
struct parse_case {
    const char *text;
    psf_result rc;
    list appended;
};

const parse_case parse_cases[] = {
    // The notation as printed.
    {"[00000041];", PSF_OK, {0x41}},
    {"[00000041];[00000042+00000301];", PSF_OK, {0x41, SEP, 0x42, 0x301}},
    {"[00000041];[000000c5];[00000041+0000030a];", PSF_OK, {0x41, 0xC5, SEP, 0x41, 0x30A}},
    {"[00000041+00000301];[00000042+00000302];", PSF_OK, {SEP, 0x41, 0x301, SEP, 0x42, 0x302}},
    // Pieces: runs of ";" are one, and the final ";" may be missing.
    {"", PSF_OK, {}},
    {";;;", PSF_OK, {}},
    {";;[41];;;[42]", PSF_OK, {0x41, 0x42}},
    {"[41]", PSF_OK, {0x41}},
    // The first character of a piece is skipped, whatever it is.
    {"41];", PSF_OK, {0x01}},
    {"x41+42]", PSF_OK, {SEP, 0x41, 0x42}},
    // The hex scan: white space, sign, 0x prefix, any number of digits.
    {"[ \t\n\v\f\r41]", PSF_OK, {0x41}},
    {"[-2];", PSF_OK, {0xFFFFFFFE}},
    {"[+41];", PSF_OK, {SEP}},  // the "+" makes it a sequence
    {"[-0x2];", PSF_OK, {0xFFFFFFFE}},
    {"[0x41];[0X42];[0x];[0xg]", PSF_OK, {0x41, 0x42, 0, 0}},
    {"[AbCdE];", PSF_OK, {0xABCDE}},
    {"[00000000000000041];", PSF_OK, {0x41}},
    {"[123456789];", PSF_OK, {0x23456789}},  // modulo 2^32
    {"[1fffffffe];", PSF_OK, {0xFFFFFFFE}},
    {"[41xyz];", PSF_OK, {0x41}},  // what follows the digits is ignored
    {"[g];", PSF_ERR_BAD_STRING, {}},
    {"[[41];", PSF_ERR_BAD_STRING, {}},
    {"[];", PSF_ERR_BAD_STRING, {}},
    {"[- 1];", PSF_ERR_BAD_STRING, {}},
    {"[\xC3\xA9];", PSF_ERR_BAD_STRING, {}},
    {"[00000041]; [00000042];", PSF_ERR_BAD_STRING, {0x41}},
    // Running out before any digit repeats the number read last...
    {"[00000041];\r", PSF_OK, {0x41, 0x41}},
    {"[41];[", PSF_OK, {0x41, 0x41}},
    {"[41];[ \t", PSF_OK, {0x41, 0x41}},
    {"[41];[-", PSF_OK, {0x41, 0x41}},
    {"[41];[42];[;[", PSF_OK, {0x41, 0x42, 0x42, 0x42}},
    // ...and appends nothing when no number has been read yet.
    {"\r", PSF_OK, {}},
    {"[", PSF_OK, {}},
    {"[;[42]", PSF_OK, {0x42}},
    // Sequences: numbers while the current character is a letter or digit.
    {"[41+42+43]", PSF_OK, {SEP, 0x41, 0x42, 0x43}},
    {"[0x41+0X42];", PSF_OK, {SEP, 0x41, 0x42}},
    {"[41x+42];", PSF_OK, {SEP, 0x41, 0x42}},
    {"[41+42 43];", PSF_OK, {SEP, 0x41, 0x42}},
    {"[+41]", PSF_OK, {SEP}},
    {"[41+]", PSF_OK, {SEP, 0x41}},
    {"[41 + 42]", PSF_OK, {SEP, 0x41}},
    {"[41++42]", PSF_OK, {SEP, 0x41}},
    {"[41+\xC3\xA9]", PSF_OK, {SEP, 0x41}},
    {"[41+42", PSF_OK, {SEP, 0x41, 0x42}},
    // Pieces of eight-digit groups that go astray are read as any other.
    {"[00000041+0000004g]", PSF_OK, {SEP, 0x41, 0x04}},
    {"[00000041+00000042", PSF_OK, {SEP, 0x41, 0x42}},
    {"[00000041+00000042]x;[00000043+00000044]", PSF_OK, {SEP, 0x41, 0x42, SEP, 0x43, 0x44}},
    {"[00000041]x+00000042];", PSF_OK, {SEP, 0x41, 0x42}},
    {"[00000041+000000042]", PSF_OK, {SEP, 0x41, 0x42}},
    {"[0000004A+0000004b];[0000004C];", PSF_ERR_BAD_STRING, {SEP, 0x4A, 0x4B}},
    {"[00000041+00000042+00000043+00000044+00000045+00000046+00000047+00000048+"
     "00000049+0000004a+0000004b+0000004c+0000004d+0000004e+0000004f+00000050+00000051]",
     PSF_OK, {SEP, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
              0x4F, 0x50, 0x51}},
    {"[41+g1]", PSF_ERR_BAD_STRING, {SEP, 0x41}},
    {"[41+z]", PSF_ERR_BAD_STRING, {SEP, 0x41}},
    // No single code point after a sequence; nothing is rolled back.
    {"[00000041+00000301];[00000042];", PSF_ERR_BAD_STRING, {SEP, 0x41, 0x301}},
    {"[00000041+00000301];\r", PSF_ERR_BAD_STRING, {SEP, 0x41, 0x301}},
    // Banned code points end the parse.
    {"[0000ffff];", PSF_ERR_BANNED, {}},
    {"[0000fdd0];", PSF_ERR_BANNED, {}},
    {"[-1];", PSF_ERR_BANNED, {}},
    {"[41];[1ffff];[42]", PSF_ERR_BANNED, {0x41}},
    {"[41+fdef]", PSF_ERR_BANNED, {SEP, 0x41}},
    {"[00000041+0000fffe+00000042];", PSF_OK, {SEP, 0x41, SEP, 0x42}},
    {"[00000041+0001ffff+00000042];", PSF_ERR_BANNED, {SEP, 0x41}},
    {"[fffe];", PSF_OK, {SEP}},
};

}  // namespace

TEST(UnicodeParse, Cases)
{
    for (parse_call parse : parse_calls) {
        for (const parse_case &c : parse_cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
            psf_file_holder font;
            make_unicode_font(font, 4);
            add_all(font.get(), 2, {0x30});  // appended to, never replaced
            const std::string before = c.text;
            EXPECT_EQ(parse(font.get(), 2, c.text), c.rc);
            EXPECT_EQ(before, c.text);
            list expected{0x30};
            expected.insert(expected.end(), c.appended.begin(), c.appended.end());
            EXPECT_EQ(glyph_list(font.get(), 2), expected);
            EXPECT_EQ(glyph_list(font.get(), 1), list{});
            EXPECT_EQ(glyph_list(font.get(), 3), list{});
            expect_directory_invariants(font.get(), 256);
        }
    }
}

// The usual pieces ("[", eight-digit groups joined by "+", "]") are read
// apart from the others. A piece's first character is skipped whatever it
// is, so a text whose pieces open with "{" instead means the same and is
// read wholly the general way: generated texts of usual pieces, bent here
// and there, must come out of both alike.
TEST(UnicodeParse, UsualPiecesReadAsAnyOther)
{
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::uint32_t code_points[] = {0x41, 0xC5, 0x301, 0xFFFE, 0xFFFF, 0xFDD0, 0x1F600, 0x10FFFD, 0xFFFFFFFE};
    const char bends[] = {'0', '9', 'a', 'f', 'A', 'F', 'g', 'x', '[', ']', '+', ';', ' ', '-', '\0', '\xC3'};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (std::size_t piece = pick(5); piece > 0; --piece) {
            text += '[';
            for (std::size_t group = 1 + pick(3) * pick(10); group > 0; --group) {
                char digits[9];
                std::snprintf(digits, sizeof digits, pick(2) ? "%08x" : "%08X",
                              static_cast<unsigned>(code_points[pick(std::size(code_points))]));
                text += digits;
                if (group > 1) text += '+';
            }
            text += pick(8) ? "];" : "]";
        }
        for (std::size_t bend = pick(3) * pick(3); bend > 0 && !text.empty(); --bend)
            text[pick(text.size())] = bends[pick(std::size(bends))];
        if (pick(4) == 0) text.resize(pick(text.size() + 1));

        std::string general = text;
        for (std::size_t i = 0; i < general.size(); ++i)
            if (general[i] == '[' && (i == 0 || general[i - 1] == ';')) general[i] = '{';
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        psf_file_holder usual_font, general_font;
        make_unicode_font(usual_font, 2);
        make_unicode_font(general_font, 2);
        ASSERT_EQ(from_text(usual_font.get(), 1, text), from_text(general_font.get(), 1, general));
        ASSERT_EQ(glyph_list(usual_font.get(), 1), glyph_list(general_font.get(), 1));
    }
}

// The text taken with its length: it ends there, or at a NUL byte before,
// and nothing but nodes is allocated for it.
TEST(UnicodeParse, TextWithItsLength)
{
    struct Case {
        std::string_view text;
        psf_result rc;
        list appended;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"[00000041];[00000042];"sv.substr(0, 10), PSF_OK, {0x41}},
        {"[00000041+00000042]"sv.substr(0, 18), PSF_OK, {SEP, 0x41, 0x42}},
        {"[00000041];[00000042]"sv.substr(0, 0), PSF_OK, {}},
        {"[00000041]\0[00000042]"sv, PSF_OK, {0x41}},
        {"[00000041];\0;[00000042];"sv, PSF_OK, {0x41}},
        {"[00000041+00000042]\0"sv, PSF_OK, {SEP, 0x41, 0x42}},
        {"\0[00000041]"sv, PSF_OK, {}},
        {"[41\0g]"sv, PSF_OK, {0x41}},
        {"[00000041];[\0"sv, PSF_OK, {0x41, 0x41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << '"');
        psf_file_holder font;
        make_unicode_font(font, 1);
        EXPECT_EQ(from_text(font.get(), 0, c.text), c.rc);
        EXPECT_EQ(glyph_list(font.get(), 0), c.appended);
    }

    psf_file_holder font;
    make_unicode_font(font, 2);
    EXPECT_EQ(from_text(font.get(), 2, "[00000041]"), PSF_ERR_RANGE);
    {
        FailAfter fail(0);
        EXPECT_EQ(from_text(font.get(), 0, ""), PSF_OK);
        EXPECT_EQ(from_text(font.get(), 0, "[00000041];[00000042+00000301];"), PSF_OK);
    }
    EXPECT_EQ(glyph_list(font.get(), 0), (list{0x41, SEP, 0x42, 0x301}));
}

// Digits are read several at a time: every byte in every digit position of
// a single code point must still read as the byte-by-byte scan reads it,
// whatever follows the digits. The reference is strtoul, which scans as
// "%lx" does; its 64 bits hold the 16 digits, of which the low 32 count.
TEST(UnicodeParse, EveryByteInEveryDigitPosition)
{
    for (std::string digits : {"1234abcd", "0FEDCBA987654321"}) {
        for (const char *after : {"];", "]", "", ";"}) {
            for (std::size_t position = 0; position < digits.size(); ++position) {
                for (int byte = 1; byte < 256; ++byte) {
                    // A ";" or "+" would make other pieces: covered by the cases above.
                    if (byte == ';' || byte == '+') continue;
                    std::string number = digits;
                    number[position] = static_cast<char>(byte);
                    const std::string text = "[" + number + after;
                    char *end = nullptr;
                    const unsigned long reference = std::strtoul(number.c_str(), &end, 16);
                    psf_result expected_rc = PSF_OK;
                    list expected;
                    if (end == number.c_str()) {
                        expected_rc = PSF_ERR_BAD_STRING;
                    } else {
                        auto code_point = static_cast<std::uint32_t>(reference);
                        expected_rc = psf_unicode_banned(code_point);
                        if (expected_rc == PSF_OK) expected.push_back(code_point);
                    }
                    for (parse_call parse : parse_calls) {
                        psf_file_holder font;
                        make_unicode_font(font, 1);
                        ASSERT_EQ(parse(font.get(), 0, text.c_str()), expected_rc) << text;
                        ASSERT_EQ(glyph_list(font.get(), 0), expected) << text;
                    }
                }
            }
        }
    }
}

TEST(UnicodeParse, GlyphIndexAndDirectory)
{
    psf_file_holder font;
    make_unicode_font(font, 4);
    EXPECT_EQ(psf_unicode_from_string(font.get(), 4, ""), PSF_ERR_RANGE);
    EXPECT_EQ(psf_unicode_from_string(font.get(), 0xFFFF, "[41]"), PSF_ERR_RANGE);
    EXPECT_EQ(font->nodes_used, 0u);

    // Twice for one glyph appends twice.
    EXPECT_EQ(psf_unicode_from_string(font.get(), 3, "[41];[42+43];"), PSF_OK);
    EXPECT_EQ(psf_unicode_from_string(font.get(), 3, "[41];[42+43];"), PSF_OK);
    EXPECT_EQ(glyph_list(font.get(), 3), (list{0x41, SEP, 0x42, 0x43, 0x41, SEP, 0x42, 0x43}));

    psf_file_holder plain;  // no directory: only texts that append nothing succeed
    ASSERT_EQ(psf_file_create(plain.get(), 8, 8, 4, 0), PSF_OK);
    struct Case {
        const char *text;
        psf_result rc;
    };
    const Case cases[] = {
        {"", PSF_OK},   {";;", PSF_OK}, {"\r", PSF_OK}, {"[41];", PSF_ERR_NOT_UNICODE},
        {"[41+42];", PSF_ERR_NOT_UNICODE}, {"[g];", PSF_ERR_BAD_STRING},
    };
    for (const Case &c : cases) EXPECT_EQ(psf_unicode_from_string(plain.get(), 0, c.text), c.rc) << c.text;
    EXPECT_EQ(psf_unicode_from_string(plain.get(), 4, ""), PSF_ERR_RANGE);
    EXPECT_EQ(plain->flags, 0u);
}

TEST(UnicodeParse, OutOfMemory)
{
    psf_file_holder font;
    make_unicode_font(font, 4);
    {  // the working copy
        FailAfter fail(0);
        EXPECT_EQ(psf_unicode_from_string(font.get(), 0, "[41];"), PSF_ERR_NOMEM);
        EXPECT_EQ(psf_unicode_from_string(font.get(), 0, ""), PSF_ERR_NOMEM);
    }
    EXPECT_EQ(font->nodes_used, 0u);

    // A further node block, mid-text: what was appended stays.
    for (std::uint32_t i = 0; i < 31; ++i) add_all(font.get(), 1, {0x100 + i});
    {
        FailAfter fail(1);
        EXPECT_EQ(psf_unicode_from_string(font.get(), 0, "[41];[42];"), PSF_ERR_NOMEM);
    }
    EXPECT_EQ(glyph_list(font.get(), 0), list{0x41});
    {
        FailAfter fail(1);
        EXPECT_EQ(psf_unicode_from_string(font.get(), 2, "[41+42];"), PSF_ERR_NOMEM);
    }
    EXPECT_EQ(glyph_list(font.get(), 2), list{});
    expect_directory_invariants(font.get(), 256);
}

TEST(UnicodeParse, MillionCodePointsInOneText)
{
    // Linear in the text: appending must not walk the list each time.
    constexpr std::uint32_t count = 1000000;
    // Code points from 0x10000 on, none of them banned.
    auto code_point = [](std::uint32_t i) { return 0x10000 + i % 0xF000; };
    std::string singles, sequence = "[";
    char number[16];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%x", static_cast<unsigned>(code_point(i)));
        singles += '[';
        singles += number;
        singles += "];";
        if (i > 0) sequence += '+';
        sequence += number;
    }
    sequence += "];";

    psf_file_holder font;
    make_unicode_font(font, 2);
    ASSERT_EQ(psf_unicode_from_string(font.get(), 0, singles.c_str()), PSF_OK);
    ASSERT_EQ(psf_unicode_from_string(font.get(), 1, sequence.c_str()), PSF_OK);
    EXPECT_EQ(font->nodes_used, 2 * count + 1);

    std::uint32_t i = 0;
    for (const psf_unicode_node *node = font->unicode_dir[0]; node; node = node->next)
        ASSERT_EQ(node->code_point, code_point(i++));
    EXPECT_EQ(i, count);
    const psf_unicode_node *node = font->unicode_dir[1];
    ASSERT_EQ(node->code_point, SEP);
    i = 0;
    for (node = node->next; node; node = node->next) ASSERT_EQ(node->code_point, code_point(i++));
    EXPECT_EQ(i, count);
}

TEST(UnicodePrint, Cases)
{
    struct Case {
        list nodes;
        const char *text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x41}, "[00000041];"},
        {{0x41, SEP, 0x42, 0x301}, "[00000041];[00000042+00000301];"},
        {{0x41, 0xC5, SEP, 0x41, 0x30A}, "[00000041];[000000c5];[00000041+0000030a];"},
        {{SEP, 0x41}, "[00000041];"},
        {{0x41, SEP}, "[00000041];"},
        {{SEP}, ""},
        {{SEP, SEP, 0x41, 0x42, SEP}, "[00000041+00000042];"},
        {{SEP, 0x41, SEP, 0x42}, "[00000041];[00000042];"},
        {{SEP, 0x41, 0x42, 0x43, SEP, 0x44, 0x45}, "[00000041+00000042+00000043];[00000044+00000045];"},
        {{0xFFFFFFFE, 0x10FFFD, 0}, "[fffffffe];[0010fffd];[00000000];"},
    };
    for (const Case &c : cases) {
        psf_file_holder font;
        make_unicode_font(font, 1);
        add_all(font.get(), 0, c.nodes);
        EXPECT_EQ(print(font->unicode_dir[0]), c.text);
    }
}

TEST(UnicodePrint, ParsingThePrintedTextGivesTheListBack)
{
    const list lists[] = {
        {},
        {0x41},
        {0x41, 0xC5, 0x212B},
        {0x41, SEP, 0x42, 0x301},
        {SEP, 0x41, 0x301, 0x302, SEP, 0x1F600, 0xFE0F},
        {0xC5, 0x212B, SEP, 0x41, 0x30A, SEP, 0x10FFFD, 0xFFFFFFFE},
    };
    for (const list &nodes : lists) {
        psf_file_holder font;
        make_unicode_font(font, 2);
        add_all(font.get(), 0, nodes);
        const std::string text = print(font->unicode_dir[0]);
        EXPECT_EQ(psf_unicode_from_string(font.get(), 1, text.c_str()), PSF_OK) << text;
        EXPECT_EQ(glyph_list(font.get(), 1), nodes) << text;
    }

    // A one-code-point sequence comes back as a single code point, a bare
    // separator not at all.
    psf_file_holder font;
    make_unicode_font(font, 2);
    add_all(font.get(), 0, {0x41, SEP, 0x42, SEP});
    EXPECT_EQ(psf_unicode_from_string(font.get(), 1, print(font->unicode_dir[0]).c_str()), PSF_OK);
    EXPECT_EQ(glyph_list(font.get(), 1), (list{0x41, 0x42}));
}

TEST(UnicodePrint, OutOfMemoryLeavesTheTextAlone)
{
    psf_file_holder font;
    make_unicode_font(font, 1);
    add_all(font.get(), 0, {0x41});
    char sentinel = 0;
    char *text = &sentinel;
    {
        FailAfter fail(0);
        EXPECT_EQ(psf_unicode_to_string(font->unicode_dir[0], &text), PSF_ERR_NOMEM);
        EXPECT_EQ(psf_unicode_to_string(nullptr, &text), PSF_ERR_NOMEM);
    }
    EXPECT_EQ(text, &sentinel);
}
