// Version conversion: PSF1 form (8 pixels wide, 256 or 512 glyphs) and PSF2 marking.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "psf.h"

namespace {

// Every field of the record and the bitmap's bytes, to show that nothing changed.
struct Snapshot {
    // A copy of the whole record, so any change to a header field, to the bitmap pointer or to the
    // directory pointer shows up when the bytes are compared.
    psf_file fields;
    std::vector<std::uint8_t> bitmap;

    // The bitmap's bytes are copied only when the record has one: length × charsize bytes, counted
    // in size_t so a large product does not wrap in 32 bits.
    explicit Snapshot(const psf_file *font) : fields(*font)
    {
        if (font->data)
            bitmap.assign(font->data, font->data + std::size_t{font->length} * font->charsize);
    }

    void expect_same(const psf_file *font) const
    {
        // Comparing the raw bytes of the record covers the data and unicode_dir pointers too, so a
        // bitmap or slot array replaced by one of equal content still fails.
        EXPECT_EQ(std::memcmp(&fields, font, sizeof fields), 0);
        if (font->data) {
            // Only the first bitmap.size() bytes are compared; a record that had no bitmap when
            // the snapshot was taken has none checked here.
            EXPECT_EQ(bitmap, std::vector<std::uint8_t>(font->data, font->data + bitmap.size()));
        }
    }
};

// Glyph i's byte k holds a pattern that no other glyph or row repeats nearby.
std::uint8_t pattern(std::uint32_t glyph, std::uint32_t byte)
{
    // The sum wraps modulo 256; for example glyph 2, byte 3 gives 14 + 9 + 1 = 24, while its
    // neighbour byte 4 gives 27.
    return static_cast<std::uint8_t>(glyph * 7 + byte * 3 + 1);
}

// Writes length × charsize bytes in glyph order at a stride of charsize, so the record must
// already own a bitmap of that size.
void fill(psf_file *font)
{
    for (std::uint32_t i = 0; i < font->length; ++i)
        for (std::uint32_t k = 0; k < font->charsize; ++k) font->data[i * font->charsize + k] = pattern(i, k);
}

// A PSF1 glyph is one byte a row, which is why charsize must equal height and width must be 8.
void expect_psf1_header(const psf_file *font, std::uint32_t length, std::uint32_t height)
{
    EXPECT_EQ(font->magic, PSF1_MAGIC);
    EXPECT_EQ(font->version, 0u);
    EXPECT_EQ(font->headersize, 4u);
    EXPECT_EQ(font->length, length);
    EXPECT_EQ(font->charsize, height);
    EXPECT_EQ(font->height, height);
    EXPECT_EQ(font->width, 8u);
}

}  // namespace

TEST(ForceV1, GlyphCounts)
{
    // Each pair is {glyphs created, glyphs after conversion}: up to 256 gives 256, more gives 512,
    // and 600 is cut down to 512.
    const std::uint32_t cases[][2] = {{1, 256}, {100, 256}, {256, 256}, {257, 512}, {512, 512}, {600, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        const std::uint32_t length = c[0], n = c[1], height = 4;
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, height, length, 0), PSF_OK);
        fill(font.get());
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        expect_psf1_header(font.get(), n, height);
        EXPECT_EQ(font->flags, 0u);
        EXPECT_EQ(font->unicode_dir, nullptr);
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t j = 0; j < height; ++j)
                ASSERT_EQ(font->data[i * height + j], i < length ? pattern(i, j) : 0) << i << "," << j;
    }
}

TEST(ForceV1, RowsKeepTheirLeftmostByte)
{
    struct Case {
        std::uint32_t width, height;
        std::vector<std::uint8_t> old_glyph;
        std::vector<std::uint8_t> new_glyph;
    };
    // Width 12 packs 2 bytes a row, so rows start at 0 and 2 and keep 0xAB and 0x12; width 24
    // packs 3 bytes a row, so rows start at 0 and 3 and keep 1 and 4.
    const Case cases[] = {
        {12, 2, {0xAB, 0xC0, 0x12, 0x30}, {0xAB, 0x12}},
        {5, 3, {0xF8, 0x88, 0x50}, {0xF8, 0x88, 0x50}},
        {24, 2, {1, 2, 3, 4, 5, 6}, {1, 4}},
        {0, 3, {}, {0, 0, 0}},  // no bytes: the rows are blank
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), c.width, c.height, 2, 0), PSF_OK);
        // The cases assume charsize is height × ceil(width / 8), for example 2 × 2 = 4 for width
        // 12.
        ASSERT_EQ(font->charsize, c.old_glyph.size());
        for (std::uint32_t g = 0; g < 2; ++g)
            if (!c.old_glyph.empty()) std::memcpy(font->data + g * font->charsize, c.old_glyph.data(), c.old_glyph.size());
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        expect_psf1_header(font.get(), 256, c.height);
        for (std::uint32_t g = 0; g < 2; ++g)
            EXPECT_EQ(std::vector<std::uint8_t>(font->data + g * c.height, font->data + (g + 1) * c.height), c.new_glyph);
    }
}

TEST(ForceV1, OldGlyphStrideIsCharsize)
{
    {  // extra bytes after the rows: width 8 (one byte a row) in 4-byte glyphs
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 16, 2, 3, 0), PSF_OK);
        fill(font.get());
        // Narrowing only the width makes old rows one byte apart while glyphs stay 4 bytes apart,
        // so new glyph g takes bytes 4g and 4g + 1.
        font->width = 8;
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        for (std::uint32_t g = 0; g < 3; ++g) {
            EXPECT_EQ(font->data[g * 2], pattern(g, 0)) << g;
            EXPECT_EQ(font->data[g * 2 + 1], pattern(g, 1)) << g;
        }
    }
    {  // too small a charsize: rows are found at the two strides, so a row
       // may reach into the next glyph's bytes; rows that would lie beyond
       // the bitmap are blank and nothing past it is read
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 16, 2, 2, 0), PSF_OK);  // 4 bytes a glyph
        font->height = 4;    // 4 rows of 2 bytes need 8
        font->charsize = 4;  // the bitmap holds 2 x 4 bytes
        fill(font.get());
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        // Old glyph g has rows at 4g + 2r: glyph 0 reads offsets 0, 2, 4 and 6, so its last two
        // rows come from glyph 1; glyph 1 would read 8 and 10, which lie past the 8-byte bitmap,
        // so those rows are zero.
        const std::uint8_t expected[2][4] = {
            {pattern(0, 0), pattern(0, 2), pattern(1, 0), pattern(1, 2)},
            {pattern(1, 0), pattern(1, 2), 0, 0},
        };
        for (std::uint32_t g = 0; g < 2; ++g)
            EXPECT_EQ(0, std::memcmp(font->data + g * 4, expected[g], 4)) << g;
    }
}

TEST(ForceV1, DirectoryFollowsTheGlyphs)
{
    {  // 100 glyphs: 256 slots, the same nodes, the new slots empty
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, 8, 100, 1), PSF_OK);
        std::vector<psf_unicode_node *> firsts;
        for (std::uint16_t i = 0; i < 100; ++i) {
            // Four entries a glyph use one node each, giving the 400 nodes checked after the
            // conversion; glyph 99's first entry is 0x100 + 99 = 0x163.
            add_all(font.get(), i, {0x100u + i, SEQ_SEPARATOR, 0x41, 0x301});
            firsts.push_back(font->unicode_dir[i]);
        }
        psf_unicode_node **old_slots = font->unicode_dir;
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        EXPECT_EQ(font->flags, 1u);
        // The slot array is replaced by a larger one, but the node lists move into it unchanged.
        EXPECT_NE(font->unicode_dir, old_slots);
        for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(font->unicode_dir[i], firsts[i]) << i;
        for (std::uint32_t i = 100; i < 256; ++i) EXPECT_EQ(font->unicode_dir[i], nullptr) << i;
        EXPECT_EQ(glyph_list(font.get(), 99), (std::vector<std::uint32_t>{0x163, SEQ_SEPARATOR, 0x41, 0x301}));
        EXPECT_EQ(font->nodes_used, 400u);
        expect_directory_invariants(font.get(), 256);
    }
    {  // 600 glyphs: the nodes of glyphs 512 to 599 go back to the free list
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, 8, 600, 1), PSF_OK);
        for (std::uint16_t i = 0; i < 600; ++i) add_all(font.get(), i, {0x1000u + i});
        add_all(font.get(), 599, {SEQ_SEPARATOR, 0x41, 0x301});
        const std::size_t blocks = count_blocks(font.get());
        const std::uint32_t used = font->nodes_used, free_nodes = font->nodes_free;
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        EXPECT_EQ(font->length, 512u);
        // Glyphs 512 to 599 held one node each (88) and glyph 599 held three more, so 91 nodes
        // leave use and join the free list.
        EXPECT_EQ(font->nodes_used, used - 91);
        EXPECT_EQ(font->nodes_free, free_nodes + 91);
        // No block is released, so freed nodes stay in the blocks they came from.
        EXPECT_EQ(count_blocks(font.get()), blocks);
        EXPECT_EQ(glyph_list(font.get(), 511), std::vector<std::uint32_t>{0x11FF});
        expect_directory_invariants(font.get(), 512);
        // The freed nodes are handed out again before any new block.
        for (std::uint32_t i = 0; i < 91; ++i) add_all(font.get(), 0, {0x42});
        EXPECT_EQ(count_blocks(font.get()), blocks);
        EXPECT_EQ(font->nodes_free, free_nodes);
        expect_directory_invariants(font.get(), 512);
    }
}

TEST(ForceV1, NothingToConvertOrAlreadyDone)
{
    {
        psf_file_holder font;
        Snapshot before(font.get());
        // A record with no bitmap is refused and left exactly as it was.
        EXPECT_EQ(psf_force_v1(font.get()), PSF_ERR_EMPTY);
        before.expect_same(font.get());
    }
    {
        psf_file_holder font;
        // A height of 0 gives zero-byte glyphs, which is also refused without change.
        ASSERT_EQ(psf_file_create(font.get(), 8, 0, 10, 1), PSF_OK);
        Snapshot before(font.get());
        EXPECT_EQ(psf_force_v1(font.get()), PSF_ERR_EMPTY);
        before.expect_same(font.get());
    }
    {  // the form is tested first, even before the bitmap
        psf_file_holder font;
        font->magic = PSF1_MAGIC;
        EXPECT_EQ(psf_force_v1(font.get()), PSF_OK);
        // Because magic already marks PSF1, the call returns before rewriting any header field, so
        // headersize keeps its PSF2 value of 32.
        EXPECT_EQ(font->headersize, 32u);
    }
    {  // a second conversion, also after force_v2, changes nothing
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 12, 6, 300, 1), PSF_OK);
        fill(font.get());
        add_all(font.get(), 5, {0x41});
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        Snapshot converted(font.get());
        EXPECT_EQ(psf_force_v1(font.get()), PSF_OK);
        converted.expect_same(font.get());
        // force_v2 touches only magic, version and headersize, so the next force_v1 sees an
        // 8-wide, 512-glyph font and rebuilds the same bitmap from it.
        ASSERT_EQ(psf_force_v2(font.get()), PSF_OK);
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        expect_psf1_header(font.get(), 512, 6);
        EXPECT_EQ(converted.bitmap, std::vector<std::uint8_t>(font->data, font->data + 512 * 6));
        EXPECT_EQ(glyph_list(font.get(), 5), std::vector<std::uint32_t>{0x41});
    }
    {  // a height above 255 is not refused
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, 300, 1, 0), PSF_OK);
        EXPECT_EQ(psf_force_v1(font.get()), PSF_OK);
        // A height of 300 is kept as it is, and the 256 glyphs become 300 bytes each.
        expect_psf1_header(font.get(), 256, 300);
    }
}

TEST(ForceV1, FailureLeavesTheRecordUnchanged)
{
    struct Case {
        const char *what;
        std::uint32_t width, height, length;
        bool unicode;
        long successes;
    };
    // The last case asks for 256 glyphs of 0x01000000 one-byte rows, which is 2^32 bytes, one more
    // than 32 bits can count.
    const Case cases[] = {
        {"new bitmap", 12, 4, 600, true, 0},
        {"new slot array", 12, 4, 600, true, 1},
        {"new bitmap, no directory", 8, 4, 10, false, 0},
        {"bitmap beyond 32 bits", 0, 0x01000000, 1, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), c.width, c.height, c.length, c.unicode), PSF_OK);
        fill(font.get());
        if (c.unicode)
            for (std::uint16_t i = 0; i < c.length; ++i) add_all(font.get(), i, {0x1000u + i});
        Snapshot before(font.get());
        std::vector<psf_unicode_node *> lists;
        if (c.unicode) lists.assign(font->unicode_dir, font->unicode_dir + c.length);
        {
            FailAfter fail(c.successes);
            // The failure injector is scoped to this call alone, so the checks below can run
            // without it.
            EXPECT_EQ(psf_force_v1(font.get()), PSF_ERR_NOMEM);
        }
        before.expect_same(font.get());
        if (c.unicode) {
            // Each slot still points at the same node list, so a failed conversion neither moves
            // nor frees any node.
            EXPECT_EQ(std::vector<psf_unicode_node *>(font->unicode_dir, font->unicode_dir + c.length), lists);
            expect_directory_invariants(font.get(), c.length);
        }
    }
}

TEST(ForceV1, FlagWithoutSlotArrayMakesNoDirectory)
{
    psf_file_holder font;
    ASSERT_EQ(psf_file_create(font.get(), 8, 4, 10, 0), PSF_OK);
    {
        FailAfter fail(0);
        // The failed call leaves flags set with no slot array, and that state is what the
        // conversion below has to handle.
        ASSERT_EQ(psf_file_create_unicode(font.get()), PSF_ERR_NOMEM);
    }
    ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
    expect_psf1_header(font.get(), 256, 4);
    EXPECT_EQ(font->flags, 1u);
    // The flag is kept, but the conversion builds no slot array of its own.
    EXPECT_EQ(font->unicode_dir, nullptr);
}

TEST(ForceV2, ChangesOnlyTheHeaderFields)
{
    psf_file_holder empty;
    psf_file_holder psf1;
    ASSERT_EQ(psf_file_create(psf1.get(), 8, 4, 10, 1), PSF_OK);
    ASSERT_EQ(psf_force_v1(psf1.get()), PSF_OK);
    // An unknown flag bit shows that force_v2 passes flags through unchanged.
    psf1->flags |= 0x10;
    // Unlike force_v1, force_v2 also accepts a record with no bitmap.
    for (psf_file *font : {empty.get(), psf1.get()}) {
        psf_file expected = *font;
        expected.magic = PSF2_MAGIC;
        expected.version = 0;
        expected.headersize = 32;
        EXPECT_EQ(psf_force_v2(font), PSF_OK);
        EXPECT_EQ(std::memcmp(&expected, font, sizeof expected), 0);
    }
    // Glyph count and size stay at their PSF1 values; only the marking changes.
    EXPECT_EQ(psf1->length, 256u);
    EXPECT_EQ(psf1->charsize, 4u);
}
