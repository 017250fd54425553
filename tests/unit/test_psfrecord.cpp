// The font record's lifecycle and the Unicode directory: its lists, its
// counts and the blocks its nodes come in, as a caller sees them.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "psf.h"
#include "psfint.h"
#include "psftesthooks.h"

namespace {

// Checks the defaults of an empty record: the PSF2 magic, a 32-byte header size, and every other
// field zero or null, including the directory's node bookkeeping.
void expect_empty_record(const psf_file *font)
{
    EXPECT_EQ(font->magic, PSF2_MAGIC);
    EXPECT_EQ(font->version, 0u);
    EXPECT_EQ(font->headersize, 32u);
    EXPECT_EQ(font->flags, 0u);
    EXPECT_EQ(font->length, 0u);
    EXPECT_EQ(font->charsize, 0u);
    EXPECT_EQ(font->height, 0u);
    EXPECT_EQ(font->width, 0u);
    EXPECT_EQ(font->data, nullptr);
    EXPECT_EQ(font->unicode_dir, nullptr);
    EXPECT_EQ(font->free_list, nullptr);
    EXPECT_EQ(font->node_buffers, nullptr);
    EXPECT_EQ(font->nodes_used, 0u);
    EXPECT_EQ(font->nodes_free, 0u);
}

// A record of `length` glyphs 8x8 with an empty directory.
void make_unicode_font(psf_file_holder &font, std::uint32_t length)
{
    // The last argument 1 asks for a Unicode directory; the tests below show it sets flags to 1
    // and makes a slot array and one block of 32 free nodes.
    ASSERT_EQ(psf_file_create(font.get(), 8, 8, length, 1), PSF_OK);
}

}  // namespace

TEST(Record, NewAndDeleteGiveTheEmptyDefaults)
{
    psf_file_holder font;
    // A freshly constructed holder already has the empty defaults before any create.
    expect_empty_record(font.get());
    make_unicode_font(font, 10);
    add_all(font.get(), 3, {0x41});
    // Delete frees the bitmap, directory and node blocks and restores the same defaults, so a
    // second delete has nothing to free.
    psf_file_delete(font.get());
    expect_empty_record(font.get());
    psf_file_delete(font.get());  // harmless on an empty record
    expect_empty_record(font.get());
}

TEST(Record, CreateGeometry)
{
    struct Case {
        std::uint32_t width, height, length, charsize;
    };
    // charsize is height times whole bytes per row, (width + 7) / 8. So 9x16 gives 2 x 16 = 32 and
    // 17x2 gives 3 x 2 = 6. A zero width or height gives 0, and the glyph count never enters
    // charsize.
    const Case cases[] = {
        {9, 16, 256, 32}, {8, 16, 256, 16}, {1, 1, 1, 1}, {16, 3, 5, 6},
        {17, 2, 3, 6},    {0, 16, 10, 0},   {8, 0, 10, 0}, {8, 16, 0, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " x" << c.length);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), c.width, c.height, c.length, 0), PSF_OK);
        EXPECT_EQ(font->charsize, c.charsize);
        EXPECT_EQ(font->width, c.width);
        EXPECT_EQ(font->height, c.height);
        EXPECT_EQ(font->length, c.length);
        EXPECT_EQ(font->magic, PSF2_MAGIC);
        EXPECT_EQ(font->headersize, 32u);
        EXPECT_EQ(font->flags, 0u);
        EXPECT_EQ(font->unicode_dir, nullptr);
        // data is non-null after every successful create, even when length x charsize is zero, and
        // all length x charsize bytes start at zero.
        ASSERT_NE(font->data, nullptr);  // also for an empty bitmap
        std::size_t size = std::size_t{c.length} * c.charsize;
        EXPECT_TRUE(std::all_of(font->data, font->data + size, [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(Record, CreateRefusesSizesBeyond32Bits)
{
    struct Case {
        std::uint32_t width, height, length;
    };
    // Each size is computed in 32 bits, and reaching 2^32 is refused with PSF_ERR_NOMEM.
    // 0xFFFFFFF9 + 7 is 2^32; 16 pixels make 2 bytes a row, times 2^31 rows is 2^32; 16 bytes a
    // glyph times 2^28 glyphs is 2^32.
    const Case cases[] = {
        {0xFFFFFFF9u, 1, 1},   // width + 7 overflows
        {16, 0x80000000u, 1},  // height x row bytes is 2^32
        {8, 16, 0x10000000u},  // length x charsize is 2^32
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " x" << c.length);
        psf_file_holder font;
        make_unicode_font(font, 4);  // what the record held goes first
        // A refused create still discards the old font and directory first, leaving the empty
        // defaults.
        EXPECT_EQ(psf_file_create(font.get(), c.width, c.height, c.length, 1), PSF_ERR_NOMEM);
        expect_empty_record(font.get());
    }
    psf_file_holder font;  // the largest width that still fits
    // 0xFFFFFFF8 + 7 is 0xFFFFFFFF, still in 32 bits, and height 0 makes the charsize 0.
    EXPECT_EQ(psf_file_create(font.get(), 0xFFFFFFF8u, 0, 1, 0), PSF_OK);
    EXPECT_EQ(font->charsize, 0u);
}

TEST(Record, CreateReplacesAnOldFontAndDirectory)
{
    psf_file_holder font;
    make_unicode_font(font, 40);
    for (std::uint16_t i = 0; i < 40; ++i) add_all(font.get(), i, {0x100u + i});
    font->data[0] = 0xFF;
    // The 40 adds filled more than one 32-node block. Create drops all of them and starts the new
    // directory with a single block of 32 free nodes, a zeroed bitmap and 512 slots for 300
    // glyphs.
    ASSERT_EQ(psf_file_create(font.get(), 8, 4, 300, 1), PSF_OK);
    EXPECT_EQ(font->nodes_used, 0u);
    EXPECT_EQ(font->nodes_free, 32u);
    EXPECT_EQ(count_blocks(font.get()), 1u);
    EXPECT_EQ(font->data[0], 0);
    expect_directory_invariants(font.get(), 512);
}

TEST(Directory, SlotCountsFollowTheGlyphCount)
{
    // Every slot of the expected count is read: a smaller array shows up
    // under the address sanitizer.
    const std::uint32_t cases[][2] = {{0, 256},   {1, 256},   {100, 256}, {256, 256},
                                      {257, 512}, {300, 512}, {512, 512}, {513, 513},
                                      {1000, 1000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, 1, c[0], 1), PSF_OK);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_EQ(font->nodes_used, 0u);
        EXPECT_EQ(font->nodes_free, 32u);
        EXPECT_EQ(count_blocks(font.get()), 1u);
        expect_directory_invariants(font.get(), c[1]);
    }
}

// Every further block, through a pool of some 200,000 nodes, is one
// allocation that may fail: the add that needs it fails and changes
// nothing, and the next add gets it. No node is handed out twice: every
// list reads back whole at the end.
TEST(Directory, EveryFurtherBlockIsOneAllocation)
{
    constexpr std::uint32_t glyphs = 1024;
    // 6400 blocks of 32 nodes make 204,800 nodes. The code points 0x10000 + n % 0xFFF0 run from
    // 0x10000 to 0x1FFEF, clear of the banned 0x1FFFF.
    constexpr std::uint32_t blocks = 6400;
    auto code_point = [](std::uint32_t n) { return 0x10000 + n % 0xFFF0; };
    psf_file_holder font;
    make_unicode_font(font, glyphs);
    std::uint32_t added = 0;
    for (std::uint32_t block = 1; block < blocks; ++block) {
        // Uses up the free nodes of the newest block, giving node n to glyph n % 1024.
        for (; font->nodes_free > 0; ++added)
            ASSERT_EQ(psf_unicode_add(font.get(), static_cast<std::uint16_t>(added % glyphs), code_point(added)), PSF_OK);
        {
            // With allocation failing from the next call, the add that needs a new block returns
            // PSF_ERR_NOMEM.
            FailAfter fail(0);
            ASSERT_EQ(psf_unicode_add(font.get(), 0, 0x41), PSF_ERR_NOMEM) << block;
        }
        // The failed add left nodes_used and the empty free list as they were.
        ASSERT_EQ(font->nodes_used, added);
        ASSERT_EQ(font->free_list, nullptr);
        // Allocation works again, so this add gets the new block and takes one of its nodes.
        ASSERT_EQ(psf_unicode_add(font.get(), static_cast<std::uint16_t>(added % glyphs), code_point(added)), PSF_OK);
        ++added;
    }
    // One block from create plus one per loop pass: 1 + 6399 = 6400.
    EXPECT_EQ(count_blocks(font.get()), blocks);
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        std::vector<std::uint32_t> expected;
        // Glyph g got every n with n % 1024 == g, in the order added, so its list must be exactly
        // those code points in that order; a node handed out twice would break some list.
        for (std::uint32_t n = glyph; n < added; n += glyphs) expected.push_back(code_point(n));
        ASSERT_EQ(glyph_list(font.get(), glyph), expected) << glyph;
    }
    expect_directory_invariants(font.get(), glyphs);
}

TEST(Directory, NewBlockChainsItsNodesFromLastToFirst)
{
    psf_unicode_buffer *block = psf_malloc_unicode_buffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->next, nullptr);
    EXPECT_EQ(block->nodes[0].next, nullptr);
    // Node i links to node i - 1 and node 0 ends the chain, so a walk from the last node reaches
    // every node down to the first.
    for (std::uint32_t i = 1; i < PSF_NODES_PER_BUFFER; ++i)
        EXPECT_EQ(block->nodes[i].next, &block->nodes[i - 1]) << i;
    psf_mem_free(block);
}

TEST(Directory, DeleteUnicodeKeepsTheOtherFlagBits)
{
    psf_file_holder font;
    make_unicode_font(font, 4);
    // Sets bits 1 and 2 beside the Unicode bit 0, giving flags 7.
    font->flags |= 0x6;
    add_all(font.get(), 0, {0x41});
    // Only bit 0 is cleared, so 7 becomes 6. The slot array, blocks and free list are freed and
    // both counters go to zero, while the bitmap stays.
    psf_file_delete_unicode(font.get());
    EXPECT_EQ(font->flags, 0x6u);
    EXPECT_EQ(font->unicode_dir, nullptr);
    EXPECT_EQ(font->node_buffers, nullptr);
    EXPECT_EQ(font->free_list, nullptr);
    EXPECT_EQ(font->nodes_used + font->nodes_free, 0u);
    EXPECT_NE(font->data, nullptr);
}

TEST(Directory, The33rdAddAllocatesASecondBlock)
{
    psf_file_holder font;
    make_unicode_font(font, 4);
    // 32 adds, code point i to glyph i % 4, use every node of the first block.
    for (std::uint32_t i = 0; i < 32; ++i) add_all(font.get(), static_cast<std::uint16_t>(i % 4), {i});
    // Nodes never move: a caller's pointer into a list stays good.
    const psf_unicode_node *held = font->unicode_dir[1];
    EXPECT_EQ(font->nodes_free, 0u);
    EXPECT_EQ(font->free_list, nullptr);
    EXPECT_EQ(count_blocks(font.get()), 1u);

    // The 33rd node needs a second block; one of its 32 nodes is taken, leaving 31 free.
    add_all(font.get(), 1, {0x1000});
    EXPECT_EQ(font->nodes_used, 33u);
    EXPECT_EQ(font->nodes_free, 31u);
    ASSERT_EQ(count_blocks(font.get()), 2u);
    // Glyph 1's head is the same node as before: adding a block leaves existing nodes where they
    // are, and the new code point goes at the list's end.
    EXPECT_EQ(font->unicode_dir[1], held);
    EXPECT_EQ(glyph_list(font.get(), 1),
              (std::vector<std::uint32_t>{1, 5, 9, 13, 17, 21, 25, 29, 0x1000}));
    expect_directory_invariants(font.get(), 256);
}

TEST(Directory, RemovedNodesAreUsedAgainBeforeANewBlock)
{
    psf_file_holder font;
    make_unicode_font(font, 4);
    for (std::uint32_t i = 0; i < 32; ++i) add_all(font.get(), static_cast<std::uint16_t>(i % 4), {i});
    // Glyph 0 loses 4 and glyph 1 loses 1, returning two nodes: 30 used, 2 free.
    ASSERT_EQ(psf_unicode_delete(font.get(), 0, 4), PSF_OK);
    ASSERT_EQ(psf_unicode_delete(font.get(), 1, 1), PSF_OK);
    EXPECT_EQ(font->nodes_used, 30u);
    EXPECT_EQ(font->nodes_free, 2u);
    expect_directory_invariants(font.get(), 256);

    // The two freed nodes take the next two code points; only the third
    // needs a block of its own.
    add_all(font.get(), 2, {0x50, 0x51});
    EXPECT_EQ(count_blocks(font.get()), 1u);
    EXPECT_EQ(font->nodes_free, 0u);
    add_all(font.get(), 3, {0x52});
    EXPECT_EQ(count_blocks(font.get()), 2u);
    EXPECT_EQ(glyph_list(font.get(), 0), (std::vector<std::uint32_t>{0, 8, 12, 16, 20, 24, 28}));
    EXPECT_EQ(glyph_list(font.get(), 1), (std::vector<std::uint32_t>{5, 9, 13, 17, 21, 25, 29}));
    EXPECT_EQ(glyph_list(font.get(), 2), (std::vector<std::uint32_t>{2, 6, 10, 14, 18, 22, 26, 30, 0x50, 0x51}));
    EXPECT_EQ(glyph_list(font.get(), 3), (std::vector<std::uint32_t>{3, 7, 11, 15, 19, 23, 27, 31, 0x52}));
    expect_directory_invariants(font.get(), 256);
}

TEST(Directory, DeleteRemovesEveryOccurrence)
{
    struct Case {
        std::vector<std::uint32_t> list;
        std::uint32_t removed;
        std::vector<std::uint32_t> left;
    };
    // Every node holding the removed value goes, wherever it stands, and the rest keep their
    // order. SEQ_SEPARATOR is removed like any value. A value not in the list, or an empty list,
    // still gives PSF_OK.
    const Case cases[] = {
        {{0x41, 0x41}, 0x41, {}},
        {{0x41, 0x42}, 0x43, {0x41, 0x42}},
        {{}, 0x41, {}},
        {{0xC5, SEQ_SEPARATOR, 0x41, 0x30A, SEQ_SEPARATOR, 0x42}, SEQ_SEPARATOR, {0xC5, 0x41, 0x30A, 0x42}},
        {{0x41, 0x42, 0x41, 0x43, 0x41}, 0x41, {0x42, 0x43}},
    };
    for (const Case &c : cases) {
        psf_file_holder font;
        make_unicode_font(font, 2);
        add_all(font.get(), 1, c.list);
        EXPECT_EQ(psf_unicode_delete(font.get(), 1, c.removed), PSF_OK);
        EXPECT_EQ(glyph_list(font.get(), 1), c.left);
        expect_directory_invariants(font.get(), 256);
    }
}

TEST(Directory, BannedCodePoints)
{
    // From these values: 0xFDD0 to 0xFDEF are banned, with both ends tested, and so are values
    // ending in FFFF. Values ending in FFFE, surrogates and values above 0x10FFFF pass.
    const std::uint32_t banned[] = {0xFDD0, 0xFDE0, 0xFDEF, 0xFFFF, 0x1FFFF, 0x10FFFF, 0x20FFFF, 0xFFFFFFFF};
    const std::uint32_t allowed[] = {0,      0x41,    0xFDCF,   0xFDF0,    0xFFFE,
                                     0x1FFFE, 0xD800, 0x110000, 0xFFFFFFFE, 0x1FFFD};
    for (std::uint32_t cp : banned) EXPECT_EQ(psf_unicode_banned(cp), PSF_ERR_BANNED) << std::hex << cp;
    for (std::uint32_t cp : allowed) EXPECT_EQ(psf_unicode_banned(cp), PSF_OK) << std::hex << cp;
}

TEST(Directory, OrderOfChecks)
{
    psf_file_holder plain;  // no directory
    ASSERT_EQ(psf_file_create(plain.get(), 8, 8, 4, 0), PSF_OK);
    psf_file_holder uni;
    make_unicode_font(uni, 4);
    psf_file_holder broken;  // Unicode flag set, but the slot array could not be made
    ASSERT_EQ(psf_file_create(broken.get(), 8, 8, 4, 0), PSF_OK);
    {
        FailAfter fail(0);
        // broken was made without a directory. create_unicode then sets the flag, but its first
        // allocation fails, leaving flag 1 with a null slot array.
        ASSERT_EQ(psf_file_create_unicode(broken.get()), PSF_ERR_NOMEM);
    }
    ASSERT_EQ(broken->flags, 1u);
    ASSERT_EQ(broken->unicode_dir, nullptr);

    enum Op { add, del, lookup };
    struct Case {
        const char *what;
        Op op;
        psf_file *font;
        std::uint16_t index;
        std::uint32_t cp;
        psf_result rc;
    };
    // The rows fix the order of checks. add tests the glyph index, then the Unicode flag, then
    // banned values. delete tests the flag, then banned values, then the index. lookup tests the
    // flag, then banned values. A set flag with a null slot array counts as no directory.
    const Case cases[] = {
        {"add: range before the flag", add, plain.get(), 4, 0x41, PSF_ERR_RANGE},
        {"add: range before banned", add, uni.get(), 4, 0xFFFF, PSF_ERR_RANGE},
        {"add: flag before banned", add, plain.get(), 3, 0xFFFF, PSF_ERR_NOT_UNICODE},
        {"add: banned", add, uni.get(), 3, 0xFDD0, PSF_ERR_BANNED},
        {"add: no slot array", add, broken.get(), 0, 0x41, PSF_ERR_NOT_UNICODE},
        {"delete: flag before banned", del, plain.get(), 0, 0xFFFF, PSF_ERR_NOT_UNICODE},
        {"delete: banned", del, uni.get(), 0, 0xFFFF, PSF_ERR_BANNED},
        {"delete: index beyond the glyphs", del, uni.get(), 4, 0x41, PSF_ERR_RANGE},
        {"delete: flag before range", del, plain.get(), 4, 0x41, PSF_ERR_NOT_UNICODE},
        {"delete: banned before range", del, uni.get(), 4, 0xFFFF, PSF_ERR_BANNED},
        {"delete: no slot array", del, broken.get(), 0, 0x41, PSF_ERR_NOT_UNICODE},
        {"lookup: flag before banned", lookup, plain.get(), 0, 0xFFFF, PSF_ERR_NOT_UNICODE},
        {"lookup: banned", lookup, uni.get(), 0, 0x1FFFF, PSF_ERR_BANNED},
        {"lookup: no slot array", lookup, broken.get(), 0, 0x41, PSF_ERR_NOT_UNICODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t used = c.font->nodes_used;
        std::uint32_t found = 77;
        psf_result rc = c.op == add   ? psf_unicode_add(c.font, c.index, c.cp)
                        : c.op == del ? psf_unicode_delete(c.font, c.index, c.cp)
                                      : psf_unicode_lookup(c.font, c.cp, &found);
        EXPECT_EQ(rc, c.rc);
        // Every refused call leaves nodes_used as it was and never writes found, which keeps its
        // 77.
        EXPECT_EQ(c.font->nodes_used, used);
        EXPECT_EQ(found, 77u);
    }
    expect_directory_invariants(uni.get(), 256);
}

TEST(Directory, LookupFindsTheLowestGlyphWithASingleCodePoint)
{
    psf_file_holder font;
    make_unicode_font(font, 10);
    add_all(font.get(), 7, {0x41});
    // In glyph 3 the values after SEQ_SEPARATOR form a sequence; glyph 1 holds only a sequence.
    add_all(font.get(), 3, {0x42, 0x41, SEQ_SEPARATOR, 0x43, 0x301});
    add_all(font.get(), 1, {SEQ_SEPARATOR, 0x41, 0x301});
    add_all(font.get(), 9, {0x44});

    struct Case {
        std::uint32_t cp;
        psf_result rc;
        std::uint32_t index;
    };
    // 0x41 is a single value in glyphs 3 and 7, and 3 wins as the lower index. 0x43 and 0x301
    // appear only after a separator, so they are not found, and neither is the separator itself.
    const Case cases[] = {
        {0x41, PSF_OK, 3},  {0x42, PSF_OK, 3},  {0x44, PSF_OK, 9},
        {0x301, PSF_ERR_NOT_FOUND, 0},  // only inside sequences
        {0x43, PSF_ERR_NOT_FOUND, 0},   {SEQ_SEPARATOR, PSF_ERR_NOT_FOUND, 0},
        {0x45, PSF_ERR_NOT_FOUND, 0},
    };
    for (const Case &c : cases) {
        std::uint32_t found = 0;
        EXPECT_EQ(psf_unicode_lookup(font.get(), c.cp, &found), c.rc) << std::hex << c.cp;
        EXPECT_EQ(found, c.index) << std::hex << c.cp;
    }
    // A null out pointer is accepted, and only the result code comes back.
    EXPECT_EQ(psf_unicode_lookup(font.get(), 0x44, nullptr), PSF_OK);
}

TEST(Directory, CodePageMaps)
{
    const std::uint32_t split[] = {0x41, 0x1FFFF, 0x391, 0xFFFF};
    const std::uint32_t pair[] = {0xC5, 0x212B, 0xFFFF};
    const std::uint32_t with_banned[] = {0x42, 0xFDD0, 0x43, 0xFFFF};
    const std::uint32_t failing_first[] = {0xFDD0, 0x999, 0x42, 0xFFFF};
    const std::uint32_t empty[] = {0xFFFF};
    // Code c is read from map[c + 1], and each list ends at 0xFFFF; a null slot means no entry.
    const std::uint32_t *map[258] = {};
    map[0] = pair;  // slot 0 is never read
    map[0x10 + 1] = split;
    map[0x20 + 1] = pair;
    map[0x30 + 1] = with_banned;
    map[0x40 + 1] = empty;
    map[0x50 + 1] = failing_first;
    map[256 + 1] = pair;

    psf_file_holder font;
    make_unicode_font(font, 8);
    // addmap adds each value of the code's list to the glyph. The split list stops adding at
    // 0x1FFFF, so glyph 1 gets only 0x41.
    EXPECT_EQ(psf_unicode_addmap(font.get(), 1, map, 0x10), PSF_OK);
    EXPECT_EQ(psf_unicode_addmap(font.get(), 2, map, 0x20), PSF_OK);
    EXPECT_EQ(psf_unicode_addmap(font.get(), 3, map, 256), PSF_OK);
    // A code of 257 adds nothing and returns PSF_OK, as do a null slot (0x11) and a list holding
    // only the end mark (0x40).
    EXPECT_EQ(psf_unicode_addmap(font.get(), 4, map, 257), PSF_OK);
    EXPECT_EQ(psf_unicode_addmap(font.get(), 4, map, 0x11), PSF_OK);
    EXPECT_EQ(psf_unicode_addmap(font.get(), 4, map, 0x40), PSF_OK);
    // A banned value stops the list with PSF_ERR_BANNED: 0x42 before it stays added, and 0x43
    // after it is never added.
    EXPECT_EQ(psf_unicode_addmap(font.get(), 5, map, 0x30), PSF_ERR_BANNED);
    // Glyph 8 is one past the last of 8 glyphs.
    EXPECT_EQ(psf_unicode_addmap(font.get(), 8, map, 0x20), PSF_ERR_RANGE);
    EXPECT_EQ(glyph_list(font.get(), 1), (std::vector<std::uint32_t>{0x41}));
    EXPECT_EQ(glyph_list(font.get(), 2), (std::vector<std::uint32_t>{0xC5, 0x212B}));
    EXPECT_EQ(glyph_list(font.get(), 3), (std::vector<std::uint32_t>{0xC5, 0x212B}));
    EXPECT_EQ(glyph_list(font.get(), 4), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(glyph_list(font.get(), 5), (std::vector<std::uint32_t>{0x42}));  // kept before the failure
    add_all(font.get(), 6, {0x391});

    struct Case {
        std::uint16_t code;
        psf_result rc;
        std::uint32_t index, cp;
    };
    // lookupmap returns the glyph and code point of the first list entry that lookup finds as a
    // single value.
    const Case cases[] = {
        {0x10, PSF_OK, 1, 0x41},  // first entry found
        {0x20, PSF_OK, 2, 0xC5},
        {0x30, PSF_OK, 5, 0x42},
        {0x11, PSF_ERR_NOT_FOUND, 0, 0},  // null slot
        {0x40, PSF_ERR_NOT_FOUND, 0, 0},
        {257, PSF_ERR_NOT_FOUND, 0, 0},
    };
    for (const Case &c : cases) {
        std::uint32_t index = 0, cp = 0;
        EXPECT_EQ(psf_unicode_lookupmap(font.get(), map, c.code, &index, &cp), c.rc) << c.code;
        EXPECT_EQ(index, c.index) << c.code;
        EXPECT_EQ(cp, c.cp) << c.code;
    }

    // Behind 0x1FFFF: used for lookups only.
    ASSERT_EQ(psf_unicode_delete(font.get(), 1, 0x41), PSF_OK);
    std::uint32_t index = 0, cp = 0;
    // With 0x41 gone, lookupmap passes over it and over the banned 0x1FFFF, then finds 0x391 in
    // glyph 6, an entry addmap never added.
    EXPECT_EQ(psf_unicode_lookupmap(font.get(), map, 0x10, &index, &cp), PSF_OK);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(cp, 0x391u);
    EXPECT_EQ(psf_unicode_lookupmap(font.get(), map, 0x10, nullptr, nullptr), PSF_OK);
    // Failing lookups (banned, not found) are passed over.
    EXPECT_EQ(psf_unicode_lookupmap(font.get(), map, 0x50, nullptr, &cp), PSF_OK);
    EXPECT_EQ(cp, 0x42u);

    psf_file_holder plain;  // without a directory every lookup fails, and the map says -9
    ASSERT_EQ(psf_file_create(plain.get(), 8, 8, 8, 0), PSF_OK);
    // Without a directory lookupmap reports PSF_ERR_NOT_FOUND, while addmap reports
    // PSF_ERR_NOT_UNICODE.
    EXPECT_EQ(psf_unicode_lookupmap(plain.get(), map, 0x20, nullptr, nullptr), PSF_ERR_NOT_FOUND);
    EXPECT_EQ(psf_unicode_addmap(plain.get(), 0, map, 0x20), PSF_ERR_NOT_UNICODE);
}

#if defined(__SANITIZE_ADDRESS__)
// Defined when either the GCC macro or the Clang feature test reports AddressSanitizer.
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST(Directory, OutOfMemory)
{
    {  // the bitmap: the record is left empty
        psf_file_holder font;
        make_unicode_font(font, 4);
        FailAfter fail(0);
        // With the first allocation failing, the bitmap is not made, and the old font is already
        // gone.
        EXPECT_EQ(psf_file_create(font.get(), 8, 8, 4, 1), PSF_ERR_NOMEM);
        expect_empty_record(font.get());
    }
    {  // the slot array: bitmap and geometry stay, the flag is set
        psf_file_holder font;
        // With one allocation allowed, the bitmap is made and the slot array is not; geometry
        // stays and the flag is already set.
        FailAfter fail(1);
        EXPECT_EQ(psf_file_create(font.get(), 8, 8, 4, 1), PSF_ERR_NOMEM);
        EXPECT_NE(font->data, nullptr);
        EXPECT_EQ(font->length, 4u);
        EXPECT_EQ(font->charsize, 8u);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_EQ(font->unicode_dir, nullptr);
        EXPECT_EQ(font->node_buffers, nullptr);
    }
    {  // a slot array of more than 32 bits of bytes is refused like a bitmap
        psf_file_holder font;
        // 2^29 slots are refused with PSF_ERR_NOMEM, yet the flag is set all the same.
        EXPECT_EQ(psf_file_create(font.get(), 0, 1, 0x20000000, 1), PSF_ERR_NOMEM);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_EQ(font->unicode_dir, nullptr);
    }
    {  // a large one is made with every slot empty, and its 400 MB are not
       // touched to get there (under AddressSanitizer, whose allocator differs,
       // only the slots are checked)
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        psf_file_holder font;
        // 50,000,000 slots, and width 0 leaves the bitmap empty. ru_maxrss is in KiB, so the check
        // allows at most 64 MiB of peak resident growth, far below the array's size. The slots
        // must read as null without writing over the whole array.
        ASSERT_EQ(psf_file_create(font.get(), 0, 1, 50000000, 1), PSF_OK);
        EXPECT_EQ(font->unicode_dir[0], nullptr);
        EXPECT_EQ(font->unicode_dir[49999999], nullptr);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
#ifndef UNDER_ADDRESS_SANITIZER
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB made resident";
#endif
    }
    {  // the first block: a slot array without nodes
        psf_file_holder font;
        // Two allocations are allowed: the bitmap and slot array succeed, and the first node block
        // fails, leaving a slot array with no nodes.
        FailAfter fail(2);
        EXPECT_EQ(psf_file_create(font.get(), 8, 8, 4, 1), PSF_ERR_NOMEM);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_NE(font->unicode_dir, nullptr);
        EXPECT_EQ(font->node_buffers, nullptr);
        EXPECT_EQ(font->free_list, nullptr);
        EXPECT_EQ(font->nodes_used + font->nodes_free, 0u);
    }
    {  // create_unicode on a record with a directory: the old one goes first
        psf_file_holder font;
        make_unicode_font(font, 4);
        add_all(font.get(), 0, {0x41});
        FailAfter fail(0);
        // The old directory is freed before the new one is allocated; when that fails, the record
        // keeps the flag but has no slot array and no nodes.
        EXPECT_EQ(psf_file_create_unicode(font.get()), PSF_ERR_NOMEM);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_EQ(font->unicode_dir, nullptr);
        EXPECT_EQ(font->nodes_used, 0u);
    }
    {  // a further block: the record is unchanged, also through addmap
        psf_file_holder font;
        make_unicode_font(font, 4);
        for (std::uint32_t i = 0; i < 32; ++i) add_all(font.get(), 2, {0x100 + i});
        // Finds the last node of glyph 2's list, to check that no failed add links anything after
        // it.
        psf_unicode_node *tail = font->unicode_dir[2];
        while (tail->next) tail = tail->next;
        const std::uint32_t list[] = {0x41, 0xFFFF};
        const std::uint32_t *map[258] = {};
        map[1] = list;
        FailAfter fail(0);
        // A longer list, an empty slot and addmap's own add each need a new block. Each fails
        // without touching lists, counters or the block chain.
        EXPECT_EQ(psf_unicode_add(font.get(), 2, 0x41), PSF_ERR_NOMEM);
        EXPECT_EQ(psf_unicode_add(font.get(), 0, 0x41), PSF_ERR_NOMEM);
        EXPECT_EQ(psf_unicode_addmap(font.get(), 1, map, 0), PSF_ERR_NOMEM);
        EXPECT_EQ(tail->next, nullptr);
        EXPECT_EQ(font->unicode_dir[0], nullptr);
        EXPECT_EQ(font->unicode_dir[1], nullptr);
        EXPECT_EQ(font->nodes_used, 32u);
        EXPECT_EQ(font->nodes_free, 0u);
        EXPECT_EQ(count_blocks(font.get()), 1u);
    }
}

// The library's allocator: a borrowed working buffer is counted and refused
// like any allocation, and two buffers out at once never share bytes; a
// zeroed block is zero even where freed memory is handed out again.
TEST(Allocator, BorrowedAndZeroedBlocks)
{
    // Counts from the current total, since earlier allocations have already added to it.
    const unsigned long before = psf_mem_alloc_count();
    void *first = psf_mem_borrow(4096);
    void *second = psf_mem_borrow(16);
    void *large = psf_mem_borrow(1 << 20);
    // Every borrow counts as one allocation, three here.
    EXPECT_EQ(psf_mem_alloc_count() - before, 3u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(large, nullptr);
    std::memset(first, 'a', 4096);
    std::memset(second, 'b', 16);
    std::memset(large, 'c', 1 << 20);
    // Filling second and large after first left first intact, so the buffers do not overlap.
    EXPECT_EQ(std::count(static_cast<char *>(first), static_cast<char *>(first) + 4096, 'a'), 4096);
    psf_mem_return(large);
    psf_mem_return(second);
    psf_mem_return(first);

    psf_mem_fail_after(0);
    // With failure armed at zero, both borrow and alloc_zeroed return null.
    EXPECT_EQ(psf_mem_borrow(10), nullptr);
    EXPECT_EQ(psf_mem_alloc_zeroed(10), nullptr);
    psf_mem_fail_after(-1);
    psf_mem_size_limit(100);
    // A size limit of 100 refuses 101-byte requests on both paths.
    EXPECT_EQ(psf_mem_borrow(101), nullptr);
    EXPECT_EQ(psf_mem_alloc_zeroed(101), nullptr);
    psf_mem_size_limit(0);

    void *again = psf_mem_borrow(0);  // given back, the buffer is lent again
    ASSERT_NE(again, nullptr);
    psf_mem_return(again);

    // The sizes run so that, with glibc, the last large block is found
    // where a dirty one was just freed on the heap (freed mapped blocks
    // raise malloc's mapping threshold): a huge-page block there must not
    // keep its old bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{64}, std::size_t{3} << 20, std::size_t{12} << 20,
                             std::size_t{8} << 20}) {
        // Each size is allocated, filled with 0xFF and freed just before the zeroed request of the
        // same size. A reused block would still hold 0xFF unless alloc_zeroed clears it. Size 0 is
        // included too.
        auto *dirty = static_cast<unsigned char *>(psf_mem_alloc(size));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xFF, size);
        psf_mem_free(dirty);
        auto *zeroed = static_cast<unsigned char *>(psf_mem_alloc_zeroed(size));
        ASSERT_NE(zeroed, nullptr);
        EXPECT_EQ(std::count(zeroed, zeroed + size, 0), static_cast<std::ptrdiff_t>(size)) << size;
        psf_mem_free(zeroed);
    }
}
