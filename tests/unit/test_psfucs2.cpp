// The Unicode text notation: printing a glyph's list and parsing text into it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

}  // namespace

TEST(UnicodeParse, Cases)
{
    struct Case {
        const char *text;
        psf_result rc;
        list appended;
    };
    const Case cases[] = {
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
        {"[fffe];", PSF_OK, {SEP}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        psf_file_holder font;
        make_unicode_font(font, 4);
        add_all(font.get(), 2, {0x30});  // appended to, never replaced
        const std::string before = c.text;
        EXPECT_EQ(psf_unicode_from_string(font.get(), 2, c.text), c.rc);
        EXPECT_EQ(before, c.text);
        list expected{0x30};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(glyph_list(font.get(), 2), expected);
        EXPECT_EQ(glyph_list(font.get(), 1), list{});
        EXPECT_EQ(glyph_list(font.get(), 3), list{});
        expect_directory_invariants(font.get(), 256);
    }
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
                    psf_file_holder font;
                    make_unicode_font(font, 1);
                    ASSERT_EQ(psf_unicode_from_string(font.get(), 0, text.c_str()), expected_rc) << text;
                    ASSERT_EQ(glyph_list(font.get(), 0), expected) << text;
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
