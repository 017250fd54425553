// PSF1 and PSF2 files: byte-exact fixtures, malformed input, the writer's
// refusals, failing sinks, memory exhaustion and random round trips.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "bytes.h"
#include "data.h"
#include "font_fixture.h"
#include "psf.h"
#include "psfint.h"
#include "psftesthooks.h"

namespace {

using lists = std::vector<std::vector<std::uint32_t>>;

// Short alias for the sequence separator as it appears inside a glyph's code point list.
constexpr std::uint32_t SEQ = SEQ_SEPARATOR;

using mem_limit = FailAfter;

// Flattens the Unicode directory into one list per glyph, in chain order, so two records compare
// with one EXPECT_EQ; a record without a directory gives an empty outer list.
lists glyph_lists(const psf_file &f)
{
    lists out;
    if (!f.unicode_dir) return out;
    for (std::uint32_t i = 0; i < f.length; ++i) {
        out.emplace_back();
        for (const psf_unicode_node *n = f.unicode_dir[i]; n; n = n->next)
            out.back().push_back(n->code_point);
    }
    return out;
}

// Copies length × charsize bytes; the product is taken in size_t so large headers cannot wrap in
// 32 bits, and a record with no data gives no bytes.
bytes bitmap(const psf_file &f)
{
    if (!f.data) return {};
    return bytes(f.data, f.data + std::size_t{f.length} * f.charsize);
}

// ASSERT_EQ here returns only from this helper on failure, so the caller carries on; the streamed
// code point names the one that was refused.
void add_all(psf_file *f, std::uint16_t index, std::initializer_list<std::uint32_t> cps)
{
    for (std::uint32_t cp : cps) ASSERT_EQ(psf_unicode_add(f, index, cp), PSF_OK) << cp;
}

// The two-glyph 8 x 4 font of the worked example.
void build_example(psf_file *f)
{
    // Width 8 is one byte per row, so with height 4 each glyph is 4 bytes and the 8 bytes below
    // are both glyphs' rows.
    ASSERT_EQ(psf_file_create(f, 8, 4, 2, 1), PSF_OK);
    const std::uint8_t glyphs[] = {0x3C, 0x42, 0xFF, 0x42, 0xFF, 0x81, 0x81, 0xFF};
    std::memcpy(f->data, glyphs, sizeof glyphs);
    add_all(f, 0, {0x41});
    // Glyph 1 maps to 0x42 alone, then, after the separator, to the sequence 0x43 0x301.
    add_all(f, 1, {0x42, SEQ, 0x43, 0x301});
}

const bytes example_psf2 = to_bytes(the_worked_example().psf2);

bytes example_psf1() { return to_bytes(the_worked_example().psf1); }

// Writes through a memory sink of the given capacity; returns the bytes
// stored.
bytes write_memory(psf_file *f, psf_result expected, std::uint32_t capacity = 1u << 20)
{
    // io.remaining counts down as bytes are stored, so capacity − remaining is exactly what was
    // written, even when the write fails part way.
    bytes buffer(capacity);
    psfio io = psfio_memory_sink(f, buffer.data(), capacity);
    EXPECT_EQ(psf_write(&io), expected);
    buffer.resize(capacity - io.remaining);
    return buffer;
}

psf_result read_memory(psf_file *f, const bytes &in)
{
    return psf_memory_read(f, in.data(), static_cast<std::uint32_t>(in.size()));
}

// A PSF1 file of 256 one-row glyphs whose first table entry is given.
bytes psf1_with_first_entry(const bytes &entry)
{
    // Size is 4 header bytes + 256 one-byte glyphs + the given entry + 255 two-byte FF FF
    // terminators; filling with 0xFF makes every byte after the entry a terminator. E.g. entry
    // {0x41,0x00,0x42} gives 4 + 256 + 3 + 510 = 773 bytes.
    bytes out(4 + 256 + entry.size() + 255 * 2, 0xFF);  // other entries: FF FF
    // PSF1 magic, then mode 0x02 (a table, 256 glyphs, as the mode cases in
    // Psf1SlotsAndTheirEntries show) and charsize 1.
    const std::uint8_t header[] = {0x36, 0x04, 0x02, 0x01};
    std::copy(std::begin(header), std::end(header), out.begin());
    std::fill(out.begin() + 4, out.begin() + 4 + 256, 0x18);
    std::copy(entry.begin(), entry.end(), out.begin() + 4 + 256);
    return out;
}

// Every byte the sink is offered is refused; calls counted.
int put_calls = 0;
// Sink that stores nothing: each offered byte bumps put_calls, sets errno to ENOSPC and reports
// failure.
int refuse_put(psfio *, std::uint8_t)
{
    ++put_calls;
    errno = ENOSPC;
    return -1;
}

psf_result write_refused(psf_file *f)
{
    // Every io field other than font and put_byte is zeroed; put_calls is reset so the count
    // belongs to this one write.
    psfio io{};
    io.font = f;
    io.put_byte = refuse_put;
    put_calls = 0;
    return psf_write(&io);
}

// A record held before a read, to see whether a failed read touched it.
void build_sentinel(psf_file *f)
{
    // Three 2-byte glyphs with a table, one marker byte and one entry on glyph 1: a failed read
    // that touched any of these shows up in expect_sentinel.
    ASSERT_EQ(psf_file_create(f, 8, 2, 3, 1), PSF_OK);
    f->data[0] = 0x5A;
    add_all(f, 1, {0x263A});
}

void expect_sentinel(const psf_file &f)
{
    EXPECT_EQ(f.magic, PSF2_MAGIC);
    EXPECT_EQ(f.length, 3u);
    EXPECT_EQ(f.charsize, 2u);
    EXPECT_EQ(f.flags, 1u);
    ASSERT_NE(f.data, nullptr);
    EXPECT_EQ(f.data[0], 0x5A);
    // Glyphs 0 and 2 must still have empty lists, so a stray entry filed under the wrong glyph is
    // caught too.
    EXPECT_EQ(glyph_lists(f), (lists{{}, {0x263A}, {}}));
}

}  // namespace

TEST(Fixture, WorkedExampleAsPsf2)
{
    psf_file_holder font;
    build_example(font.get());
    EXPECT_EQ(write_memory(font.get(), PSF_OK), example_psf2);

    psf_file_holder back;
    ASSERT_EQ(read_memory(back.get(), example_psf2), PSF_OK);
    const psf_file &r = back.psf;
    EXPECT_EQ(r.magic, PSF2_MAGIC);
    EXPECT_EQ(r.version, 0u);
    EXPECT_EQ(r.headersize, 32u);
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(r.length, 2u);
    EXPECT_EQ(r.charsize, 4u);
    EXPECT_EQ(r.height, 4u);
    EXPECT_EQ(r.width, 8u);
    // Bitmap and code point lists are compared separately from the raw bytes, so a mismatch says
    // which part differs.
    EXPECT_EQ(bitmap(r), bitmap(font.psf));
    EXPECT_EQ(glyph_lists(r), (lists{{0x41}, {0x42, SEQ, 0x43, 0x301}}));
    // One node per stored value, separator included: 1 for glyph 0 and 4 for glyph 1.
    EXPECT_EQ(r.nodes_used, 5u);
}

TEST(Fixture, WorkedExampleAsPsf1)
{
    psf_file_holder font;
    build_example(font.get());
    // psf_force_v1 turns the record into PSF1, which then has 256 slots.
    ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
    const bytes expected = example_psf1();
    // 4 header bytes + 256 × 4 bitmap bytes + a table of 4 bytes for glyph 0, 10 for glyph 1 (four
    // 16-bit values and FFFF) and 254 × 2 for the empty entries = 4 + 1024 + 522 = 1550.
    ASSERT_EQ(expected.size(), 1550u);
    EXPECT_EQ(write_memory(font.get(), PSF_OK), expected);

    psf_file_holder back;
    ASSERT_EQ(read_memory(back.get(), expected), PSF_OK);
    const psf_file &r = back.psf;
    EXPECT_EQ(r.magic, PSF1_MAGIC);
    EXPECT_EQ(r.headersize, 4u);
    EXPECT_EQ(r.flags, 1u);
    // The two-glyph record was padded to the 256 slots PSF1 requires.
    EXPECT_EQ(r.length, 256u);
    EXPECT_EQ(r.charsize, 4u);
    EXPECT_EQ(r.height, 4u);
    EXPECT_EQ(r.width, 8u);
    EXPECT_EQ(bitmap(r), bitmap(font.psf));
    lists want(256);
    want[0] = {0x41};
    want[1] = {0x42, SEQ, 0x43, 0x301};
    EXPECT_EQ(glyph_lists(r), want);
}

TEST(Fixture, FileStreamsCarryTheSameBytes)
{
    psf_file_holder font;
    build_example(font.get());
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(psf_file_write(font.get(), file), PSF_OK);
    std::rewind(file);
    // 100 bytes is more than the 48-byte file, so the short fread tells the real size and the
    // resize trims to it.
    bytes raw(100);
    raw.resize(std::fread(raw.data(), 1, raw.size(), file));
    EXPECT_EQ(raw, example_psf2);

    // Rewound again so the reader starts at the magic, not at the end the earlier fread left.
    std::rewind(file);
    psf_file_holder back;
    ASSERT_EQ(psf_file_read(back.get(), file), PSF_OK);
    EXPECT_EQ(glyph_lists(back.psf), glyph_lists(font.psf));
    EXPECT_EQ(bitmap(back.psf), bitmap(font.psf));
    std::fclose(file);
}

// A PSF1 file has 256 or 512 slots, and a table with one entry for each:
// a record with fewer glyphs is padded with blank glyphs and empty entries,
// one with more loses those past 512.
TEST(Fixture, Psf1SlotsAndTheirEntries)
{
    struct Case {
        std::uint32_t length;
        std::uint8_t unicode;
        std::uint8_t mode;
        std::uint32_t slots;
    };
    // Mode byte bits: 0x01 for 512 slots, 0x02 for a table. Lengths 10 and 600 check padding up to
    // 256 and cutting down to 512.
    const Case cases[] = {
        {256, 0, 0x00, 256}, {512, 0, 0x01, 512}, {256, 1, 0x02, 256}, {512, 1, 0x03, 512},
        {10, 1, 0x02, 256},  {600, 1, 0x03, 512}, {10, 0, 0x00, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), 8, 2, c.length, c.unicode), PSF_OK);
        // Magic and header size are set by hand rather than with psf_force_v1, so the record keeps
        // its own length and the writer alone decides the slot count.
        font->magic = PSF1_MAGIC;
        font->headersize = PSF1_HEADER_SIZE;
        // Glyph 9 lies below length 10, so the entry exists in every case, including the padded
        // one.
        if (c.unicode) add_all(font.get(), 9, {0x41});
        bytes out = write_memory(font.get(), PSF_OK);
        // One FFFF terminator per slot plus 2 bytes for the single 0x41 value; e.g. length 600
        // with a table gives 4 + 512 × 2 + 1026 = 2054 bytes.
        std::size_t table = c.unicode ? c.slots * 2 + 2 : 0;
        ASSERT_EQ(out.size(), 4 + c.slots * 2 + table);
        EXPECT_EQ(out[2], c.mode);
        // Byte 3 is charsize: height 2 × one byte per row.
        EXPECT_EQ(out[3], 2);

        psf_file_holder back;
        ASSERT_EQ(read_memory(back.get(), out), PSF_OK);
        EXPECT_EQ(back->length, c.slots);
        EXPECT_EQ(back->flags, std::uint32_t{c.unicode});
        if (c.unicode) {
            lists want(c.slots);
            want[9] = {0x41};
            EXPECT_EQ(glyph_lists(back.psf), want);
        }
    }
}

TEST(Reader, MalformedInput)
{
    // untouched: the sentinel record is intact; cut: a new header and a bitmap but no directory;
    // loaded: the record was replaced before the failure.
    enum class state { untouched, cut, loaded };
    struct Case {
        std::string what;
        bytes input;
        psf_result code;
        state record;
    };
    // A table flag, two glyphs of one byte: appending {0, 0} gives the bitmap, so what follows is
    // the table alone.
    const bytes header = psf2_header(1, 2, 1);
    std::vector<Case> cases = {
        {"no bytes", {}, PSF_ERR_NOT_PSF, state::untouched},
        {"three bytes of PSF1", {0x36, 0x04, 0x00}, PSF_ERR_NOT_PSF, state::untouched},
        {"bad magic", cat({0x72, 0xB5, 0x4A, 0x87}, bytes(40)), PSF_ERR_NOT_PSF,
         state::untouched},
        {"PSF1 mode 4", {0x36, 0x04, 0x04, 0x08}, PSF_ERR_VERSION, state::untouched},
        {"PSF2 version 1", psf2_header(0, 0, 0, 32, 1), PSF_ERR_VERSION, state::untouched},
        {"length x charsize overflows", psf2_header(0, 0x10000, 0x10000), PSF_ERR_NOMEM,
         state::untouched},
        {"PSF2 version all ones", psf2_header(0, 0, 0, 32, 0xFFFFFFFF), PSF_ERR_VERSION,
         state::untouched},
        {"PSF1 magic off by one", {0x36, 0x05, 0x00, 0x08}, PSF_ERR_NOT_PSF, state::untouched},
        {"PSF2 magic as PSF1 bytes", {0x72, 0xB5, 0x36, 0x04}, PSF_ERR_NOT_PSF, state::untouched},
        {"table for more glyphs than 16-bit indexes reach",
         cat(psf2_header(1, 65537, 0), bytes(65537, 0xFF)), PSF_ERR_RANGE, state::untouched},
        {"table shorter than one byte a glyph", cat(psf2_header(1, 60000, 0), bytes(59999, 0xFF)),
         PSF_ERR_BAD_TABLE, state::loaded},
        {"header claiming gigabytes", psf2_header(0, 0xFFFF, 0xFFFF), PSF_ERR_ERRNO,
         state::cut},
        {"header claiming gigabytes of extra header", psf2_header(1, 2, 1, 0xFFFFFFFF),
         PSF_ERR_ERRNO, state::cut},
        {"headersize below 32, bitmap short", cat(psf2_header(0, 2, 2, 8), bytes(3)),
         PSF_ERR_ERRNO, state::cut},
        {"bitmap cut short", cat(psf2_header(0, 2, 4), bytes(7)), PSF_ERR_ERRNO, state::cut},
        {"bitmap cut by extra header bytes", cat(psf2_header(0, 1, 4, 36), bytes(7)),
         PSF_ERR_ERRNO, state::cut},
        {"PSF1 bitmap cut short", cat({0x36, 0x04, 0x00, 0x02}, bytes(511)), PSF_ERR_ERRNO,
         state::cut},
        {"table cut short", cat(header, {0, 0, 0x41, 0xFF, 0x42}), PSF_ERR_BAD_TABLE,
         state::loaded},
        {"table missing", cat(header, {0, 0}), PSF_ERR_BAD_TABLE, state::loaded},
        {"continuation byte as lead", cat(header, {0, 0, 0x80, 0xFF, 0xFF}),
         PSF_ERR_BAD_TABLE, state::loaded},
        {"UTF-8 form cut short", cat(header, {0, 0, 0xFF, 0xE2, 0x82}), PSF_ERR_BAD_TABLE,
         state::loaded},
        {"bad continuation byte", cat(header, {0, 0, 0xC3, 0x41, 0xFF, 0xFF}),
         PSF_ERR_BAD_TABLE, state::loaded},
        {"banned code points are dropped, not refused",
         cat(header, {0, 0, 0xEF, 0xBF, 0xBF, 0x41, 0xFF, 0xEF, 0xB7, 0x90, 0xFF}), PSF_OK,
         state::loaded},
        {"0xFE inside a form", cat(header, {0, 0, 0xE2, 0xFE, 0x80, 0xFF, 0xFF}),
         PSF_ERR_BAD_TABLE, state::loaded},
        {"0xFF inside a form", cat(header, {0, 0, 0xC3, 0xFF, 0xFF}), PSF_ERR_BAD_TABLE,
         state::loaded},
        {"stray continuation byte after a form", cat(header, {0, 0, 0xC3, 0xA9, 0xA9, 0xFF, 0xFF}),
         PSF_ERR_BAD_TABLE, state::loaded},
        {"PSF1 entry cut inside a value", psf1_with_first_entry({0x41, 0x00, 0x42}),
         PSF_ERR_BAD_TABLE, state::loaded},
    };
    // Cut at every field of the PSF2 header, and inside one.
    for (std::size_t cut : {4, 6, 8, 12, 16, 20, 24, 28, 31})
        cases.push_back({"PSF2 header cut at byte " + std::to_string(cut),
                         bytes(header.begin(), header.begin() + static_cast<long>(cut)),
                         PSF_ERR_NOT_PSF, state::untouched});

    // Each case starts from the sentinel so the state check can tell whether the record was
    // touched before the failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psf_file_holder font;
        build_sentinel(font.get());
        // No file here honestly asks for more than a megabyte: a larger
        // allocation would fail and show as PSF_ERR_NOMEM.
        psf_mem_size_limit(1u << 20);
        EXPECT_EQ(read_memory(font.get(), c.input), c.code);
        psf_mem_size_limit(0);
        switch (c.record) {
        case state::untouched:
            expect_sentinel(font.psf);
            break;
        case state::cut:  // the new header and a bitmap, no directory yet
            EXPECT_NE(font->data, nullptr);
            // A length other than the sentinel's 3 shows the header read from the input replaced
            // the old one.
            EXPECT_NE(font->length, 3u);
            EXPECT_EQ(font->unicode_dir, nullptr);
            EXPECT_EQ(font->node_buffers, nullptr);
            break;
        case state::loaded:
            EXPECT_NE(font->data, nullptr);
            EXPECT_NE(font->length, 3u);
            break;
        }
    }
}

TEST(Reader, FailedTableKeepsTheEntriesRead)
{
    struct Case {
        std::string what;
        bytes table;
        lists kept;
    };
    const Case cases[] = {
        {"malformed form", {0x41, 0xFF, 0x42, 0x80}, {{0x41}, {0x42}, {}}},
        // Fewer bytes than glyphs: still read entry by entry up to the end.
        {"shorter than one byte a glyph", {0x41, 0xFF}, {{0x41}, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psf_file_holder font;
        // Header: table flag, 3 glyphs of one byte; bitmap 7 8 9, then the table under test.
        EXPECT_EQ(read_memory(font.get(), cat(cat(psf2_header(1, 3, 1), {7, 8, 9}), c.table)),
                  PSF_ERR_BAD_TABLE);
        EXPECT_EQ(bitmap(font.psf), (bytes{7, 8, 9}));
        // Entries ended before the failure are kept; later glyphs stay empty.
        EXPECT_EQ(glyph_lists(font.psf), c.kept);
    }
}

// A stream over a pipe holding the bytes (at most the pipe's buffer, as
// they are written before anything reads): its size is not known in advance.
std::FILE *pipe_with(const bytes &in)
{
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    // Everything is written before any read, so input larger than the pipe's buffer would block; a
    // short write gives no stream.
    bool written = write(ends[1], in.data(), in.size()) == static_cast<ssize_t>(in.size());
    close(ends[1]);
    // The write end is already closed, so the reader sees end of file after the bytes; the read
    // end is closed here only if no stream takes it.
    std::FILE *stream = written ? fdopen(ends[0], "rb") : nullptr;
    if (!stream) close(ends[0]);
    return stream;
}

std::FILE *regular_file_with(const bytes &in)
{
    std::FILE *file = std::tmpfile();
    if (file && std::fwrite(in.data(), 1, in.size(), file) != in.size()) return nullptr;
    // Rewound so the reader starts at the first byte written.
    if (file) std::rewind(file);
    return file;
}

TEST(Reader, StreamsOfUnknownSize)
{
    // The bitmap is allocated and filled as far as the input goes.
    std::FILE *cut = pipe_with(cat(psf2_header(1, 2, 4), {1, 2, 3, 4, 5}));
    ASSERT_NE(cut, nullptr);
    psf_file_holder font;
    build_sentinel(font.get());
    EXPECT_EQ(psf_file_read(font.get(), cut), PSF_ERR_ERRNO);
    // Length 2 × charsize 4 wants 8 bytes; of the 5 present only the first whole glyph of 4 is
    // kept.
    EXPECT_EQ(bitmap(font.psf), (bytes{1, 2, 3, 4}));
    EXPECT_EQ(font->unicode_dir, nullptr);
    std::fclose(cut);

    // Nothing bounds the directory of a table past the 16-bit glyph indexes.
    // (Refused right after the header, so the header is all the pipe needs.)
    std::FILE *many = pipe_with(psf2_header(1, 65537, 0));
    ASSERT_NE(many, nullptr);
    psf_file_holder refused;
    build_sentinel(refused.get());
    // 65537 glyphs with a table cannot all be indexed in 16 bits, so the read stops on the header
    // alone and the sentinel stays as it was.
    EXPECT_EQ(psf_file_read(refused.get(), many), PSF_ERR_RANGE);
    expect_sentinel(refused.psf);
    std::fclose(many);
}

// However the source is read, a bitmap cut short leaves the new header with
// the glyphs that came whole, and no directory; errno tells of the short
// file. Whatever then writes or converts the record stays within what was
// read: the file written is the font of the whole glyphs.
TEST(Reader, CutShortBitmapKeepsTheWholeGlyphsThere)
{
    enum class source { memory, regular_file, pipe };
    struct Case {
        std::string what;
        source from;
        // present is the bytes after the header; kept is how many whole glyphs fit, present /
        // charsize, e.g. 100 / 16 = 6 and 7 / 4 = 1.
        std::uint32_t length, charsize, present, kept;
    };
    const Case cases[] = {
        {"memory", source::memory, 2, 4, 7, 1},
        {"regular file", source::regular_file, 2, 4, 7, 1},
        {"pipe", source::pipe, 2, 4, 7, 1},
        {"less than a glyph", source::memory, 2, 4, 3, 0},
        {"256 glyphs of 16 bytes in 100", source::memory, 256, 16, 100, 6},
        {"pipe, 256 glyphs of 16 bytes in 100", source::pipe, 256, 16, 100, 6},
        {"memory, header claiming gigabytes", source::memory, 0xFFFF, 0xFFFF, 3, 0},
        {"regular file, header claiming gigabytes", source::regular_file, 0xFFFF, 0xFFFF, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes there(c.present);
        // Bytes numbered from 1 so a shifted or zero-filled bitmap cannot match.
        for (std::size_t i = 0; i < there.size(); ++i) there[i] = static_cast<std::uint8_t>(i + 1);
        const bytes in = cat(psf2_header(1, c.length, c.charsize), there);
        psf_file_holder font;
        build_sentinel(font.get());
        std::FILE *file = nullptr;
        // With allocations over a megabyte refused, the 0xFFFF × 0xFFFF header would fail with
        // PSF_ERR_NOMEM if the reader allocated the claimed size up front; PSF_ERR_ERRNO is
        // expected instead.
        psf_mem_size_limit(1u << 20);
        psf_result rc = PSF_OK;
        int error = 0;
        if (c.from == source::memory) {
            rc = read_memory(font.get(), in);
            // errno is taken right after the read, before later calls can change it.
            error = errno;
        } else {
            file = c.from == source::pipe ? pipe_with(in) : regular_file_with(in);
            ASSERT_NE(file, nullptr);
            rc = psf_file_read(font.get(), file);
            error = errno;
            // The reader must have gone all the way to end of file.
            EXPECT_TRUE(std::feof(file));
            std::fclose(file);
        }
        psf_mem_size_limit(0);
        EXPECT_EQ(rc, PSF_ERR_ERRNO);
        EXPECT_EQ(error, ENODATA);
        EXPECT_EQ(font->length, c.kept);
        EXPECT_EQ(font->charsize, c.charsize);
        EXPECT_EQ(font->flags, 1u);
        EXPECT_EQ(font->unicode_dir, nullptr);
        const bytes whole(there.begin(), there.begin() + c.kept * c.charsize);
        EXPECT_EQ(bitmap(font.psf), whole);

        // Written back, the font holds those glyphs and an empty entry each.
        const bytes expected = cat(cat(psf2_header(1, c.kept, c.charsize), whole), bytes(c.kept, 0xFF));
        // Capacity above the expected size lets an overlong write show up as extra bytes.
        EXPECT_EQ(write_memory(font.get(), PSF_OK, static_cast<std::uint32_t>(expected.size()) + 64),
                  expected);
        std::FILE *out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(psf_file_write(font.get(), out), PSF_OK);
        // ftell gives the byte count the file sink wrote, which must match the memory sink's.
        EXPECT_EQ(std::ftell(out), static_cast<long>(expected.size()));
        std::fclose(out);
        ASSERT_EQ(psf_force_v1(font.get()), PSF_OK);
        // Forcing PSF1 pads to 256 slots whatever length the cut read left, including 0.
        EXPECT_EQ(font->length, 256u);
    }
}

TEST(Reader, RegularFilesAreBoundedByTheirSize)
{
    struct Case {
        std::string what;
        bytes input;
        psf_result code;
    };
    const Case cases[] = {
        {"header claiming gigabytes", psf2_header(0, 0xFFFF, 0xFFFF), PSF_ERR_ERRNO},
        {"bitmap cut short", cat(psf2_header(0, 2, 4), {1, 2, 3}), PSF_ERR_ERRNO},
        {"table of 4 billion glyphs", psf2_header(1, 0xFFFFFFFF, 0), PSF_ERR_RANGE},
        {"table of 65536 glyphs cut short", cat(psf2_header(1, 65536, 0), bytes(100, 0xFF)),
         PSF_ERR_BAD_TABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE *file = regular_file_with(c.input);
        ASSERT_NE(file, nullptr);
        psf_file_holder font;
        psf_mem_size_limit(1u << 20);
        EXPECT_EQ(psf_file_read(font.get(), file), c.code);
        psf_mem_size_limit(0);
        std::fclose(file);
    }
}

TEST(Reader, HeaderSizeOtherThan32)
{
    struct Case {
        std::uint32_t headersize;
        std::size_t skipped;
    };
    // Above 32, headersize − 32 extra bytes are skipped before the bitmap (40 skips 8, 33 skips
    // 1); at or below 32 nothing is skipped and the bitmap follows the 32 bytes.
    for (Case c : {Case{40, 8}, Case{33, 1}, Case{16, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.headersize);
        bytes in = cat(psf2_header(0, 1, 2, c.headersize), bytes(c.skipped, 0xEE));
        in = cat(in, {0x12, 0x34, 0x99});  // a trailing byte stays unread
        psf_file_holder font;
        // A memory source used directly so io.remaining can be read after the call.
        psfio io = psfio_memory_source(font.get(), in.data(), static_cast<std::uint32_t>(in.size()));
        ASSERT_EQ(psf_read(&io), PSF_OK);
        EXPECT_EQ(font->headersize, c.headersize);
        EXPECT_EQ(bitmap(font.psf), (bytes{0x12, 0x34}));
        // With no table flag the reader stops after the bitmap, leaving only 0x99.
        EXPECT_EQ(io.remaining, 1u);

        // Written back with a 32-byte header.
        bytes out = write_memory(font.get(), PSF_OK);
        // headersize is not kept on writing: the output has the standard 32-byte header.
        EXPECT_EQ(out, cat(psf2_header(0, 1, 2), {0x12, 0x34}));
    }

    // Extra header bytes claimed past the end: the skip stops with the input.
    psf_file_holder font;
    // No glyphs and a headersize of 0xFFFFFFFF: the skip runs out of input and the read still
    // succeeds, keeping the field as read.
    ASSERT_EQ(read_memory(font.get(), psf2_header(0, 0, 4, 0xFFFFFFFF)), PSF_OK);
    EXPECT_EQ(font->headersize, 0xFFFFFFFFu);
}

TEST(Reader, AcceptedOddities)
{
    // No glyphs: an empty but present bitmap.
    psf_file_holder empty;
    // Zero glyphs of 16 bytes: the data pointer is still set.
    ASSERT_EQ(read_memory(empty.get(), psf2_header(0, 0, 16)), PSF_OK);
    EXPECT_NE(empty->data, nullptr);
    EXPECT_EQ(empty->length, 0u);

    // Flag bits other than the Unicode flag are carried through.
    psf_file_holder flags;
    // Bit 0 of 0x80000005 is the table flag, so 0x42 is the one bitmap byte and 0xFF its empty
    // entry; the other bits come back out unchanged.
    ASSERT_EQ(read_memory(flags.get(), cat(psf2_header(0x80000005, 1, 1), {0x42, 0xFF})), PSF_OK);
    EXPECT_EQ(flags->flags, 0x80000005u);
    EXPECT_EQ(write_memory(flags.get(), PSF_OK), cat(psf2_header(0x80000005, 1, 1), {0x42, 0xFF}));

    // Many glyphs without a table are no problem for the directory.
    psf_file_holder wide;
    // 100000 glyphs of charsize 0 and no table: nothing to read past the header.
    ASSERT_EQ(read_memory(wide.get(), psf2_header(0, 100000, 0)), PSF_OK);
    EXPECT_EQ(wide->length, 100000u);

    // 65536 glyphs with a table: the last entry is filed under 65535.
    bytes in = cat(psf2_header(1, 65536, 0), bytes(65535, 0xFF));
    in = cat(in, {0x41, 0xFF});
    psf_file_holder most;
    ASSERT_EQ(read_memory(most.get(), in), PSF_OK);
    EXPECT_EQ(most->unicode_dir[0], nullptr);
    ASSERT_NE(most->unicode_dir[65535], nullptr);
    EXPECT_EQ(most->unicode_dir[65535]->code_point, 0x41u);
    // Only the one code point takes a node; empty entries take none.
    EXPECT_EQ(most->nodes_used, 1u);
}

TEST(Reader, BannedCodePointsAreDropped)
{
    psf_file_holder psf2;
    // After the 0x00 bitmap byte: 0x41, the noncharacter U+FFFF, separator 0xFE, U+FDD0, 0x42,
    // U+1FFFF, terminator; the three noncharacters are dropped, leaving 3 nodes.
    bytes in = cat(psf2_header(1, 1, 1), {0x00, 0x41, 0xEF, 0xBF, 0xBF, 0xFE, 0xEF, 0xB7, 0x90,
                                         0x42, 0xF0, 0x9F, 0xBF, 0xBF, 0xFF});
    ASSERT_EQ(read_memory(psf2.get(), in), PSF_OK);
    EXPECT_EQ(glyph_lists(psf2.psf), (lists{{0x41, SEQ, 0x42}}));
    EXPECT_EQ(psf2->nodes_used, 3u);

    psf_file_holder psf1;
    // Little-endian 16-bit values: 0x0041, U+FDD0 (dropped), separator 0xFFFE, 0x0042, then FFFF
    // ending the entry.
    ASSERT_EQ(read_memory(psf1.get(), psf1_with_first_entry({0x41, 0x00, 0xD0, 0xFD, 0xFE, 0xFF,
                                                          0x42, 0x00, 0xFF, 0xFF})),
              PSF_OK);
    EXPECT_EQ(glyph_lists(psf1.psf)[0], (std::vector<std::uint32_t>{0x41, SEQ, 0x42}));
}

TEST(Reader, MillionCodePointEntry)
{
    constexpr std::uint32_t count = 1000000;
    // One glyph of charsize 0, so the whole million-byte entry belongs to glyph 0.
    bytes in = cat(psf2_header(1, 1, 0), bytes(count, 0x41));
    in.push_back(0xFF);
    psf_file_holder font;
    ASSERT_EQ(read_memory(font.get(), in), PSF_OK);
    EXPECT_EQ(font->nodes_used, count);
    std::uint32_t seen = 0;
    // Walking the chain checks that every node is linked and holds its value, not just that
    // nodes_used counts them.
    for (const psf_unicode_node *n = font->unicode_dir[0]; n; n = n->next) {
        ASSERT_EQ(n->code_point, 0x41u);
        ++seen;
    }
    EXPECT_EQ(seen, count);
}

TEST(Reader, EveryAllocationFailureIsNomem)
{
    // 40 code points need a second node block: allocations are the bitmap,
    // the slot array, the first block and the second block.
    psf_file_holder source;
    ASSERT_EQ(psf_file_create(source.get(), 8, 1, 2, 1), PSF_OK);
    // 40 code points from 0x100 each take a two-byte UTF-8 form in the written table.
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_EQ(psf_unicode_add(source.get(), 1, 0x100 + i), PSF_OK);
    const bytes file = write_memory(source.get(), PSF_OK);

    // successes is how many allocations FailAfter lets through before refusing; 0 to 3 fail each
    // of the four allocations in turn.
    for (long successes = 0; successes < 4; ++successes) {
        SCOPED_TRACE(successes);
        psf_file_holder font;
        build_sentinel(font.get());
        {
            mem_limit limit(successes);
            EXPECT_EQ(read_memory(font.get(), file), PSF_ERR_NOMEM);
        }
        // With no successful allocation the bitmap fails first and the sentinel survives; any
        // later failure comes after the record was cleared and the new header loaded.
        if (successes == 0) expect_sentinel(font.psf);
        else EXPECT_EQ(font->length, 2u);  // cleared and loaded before the failure
    }
    psf_file_holder font;
    // Four allocations are all the read needs.
    mem_limit limit(4);
    ASSERT_EQ(read_memory(font.get(), file), PSF_OK);
    EXPECT_EQ(glyph_lists(font.psf), glyph_lists(source.psf));
}

TEST(Writer, RefusesWhatTheLayoutCannotHold)
{
    struct Case {
        std::string what;
        std::function<void(psf_file *)> build;
        psf_result code;
    };
    // 256 glyphs with a table, turned into PSF1, with the given values on the last glyph.
    auto psf1 = [](psf_file *f, std::uint32_t height, std::initializer_list<std::uint32_t> cps) {
        ASSERT_EQ(psf_file_create(f, 8, height, 256, 1), PSF_OK);
        ASSERT_EQ(psf_force_v1(f), PSF_OK);
        add_all(f, 255, cps);
    };
    const Case cases[] = {
        {"no bitmap", [](psf_file *) {}, PSF_ERR_EMPTY},
        {"height 0", [](psf_file *f) { ASSERT_EQ(psf_file_create(f, 8, 0, 4, 0), PSF_OK); },
         PSF_ERR_EMPTY},
        {"PSF1 charsize 256", [&](psf_file *f) { psf1(f, 256, {}); }, PSF_ERR_RANGE},
        {"PSF1 code point 0x10000", [&](psf_file *f) { psf1(f, 8, {0x41, SEQ, 0x10000}); },
         PSF_ERR_RANGE},
        {"PSF1 code point 0x7FFFFFFE", [&](psf_file *f) { psf1(f, 8, {0x7FFFFFFE}); },
         PSF_ERR_RANGE},
        {"PSF2 code point 0x80000000",
         [](psf_file *f) {
             ASSERT_EQ(psf_file_create(f, 8, 8, 300, 1), PSF_OK);
             add_all(f, 299, {0x41, 0x80000000});
         },
         PSF_ERR_BAD_STRING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psf_file_holder font;
        c.build(font.get());
        // put_calls of 0 shows each refusal is found before anything is sent.
        EXPECT_EQ(write_refused(font.get()), c.code);
        EXPECT_EQ(put_calls, 0) << "a byte was offered to the sink";
    }

    // What the layouts can hold is written: 255 bytes per PSF1 glyph, the
    // largest PSF1 code point, and the largest value with a UTF-8 form.
    psf_file_holder edge1;
    // 4 header bytes + 256 glyphs of 255 bytes + 255 empty entries of 2 bytes + 8 bytes for glyph
    // 255 (0xFFFD, separator, 0xFFFD, FFFF).
    psf1(edge1.get(), 255, {0xFFFD, SEQ, 0xFFFE - 1});
    EXPECT_EQ(write_memory(edge1.get(), PSF_OK).size(), 4u + 256 * 255 + 255 * 2 + 8);
    psf_file_holder edge2;
    ASSERT_EQ(psf_file_create(edge2.get(), 8, 1, 1, 1), PSF_OK);
    add_all(edge2.get(), 0, {0x7FFFFFFE});
    // 32 header bytes + 1 bitmap byte + the 6-byte UTF-8 form of 0x7FFFFFFE + the 0xFF terminator.
    EXPECT_EQ(write_memory(edge2.get(), PSF_OK).size(), 32u + 1 + 6 + 1);
}

// Only the bitmaps, the padding and the table report a refused byte: a font
// whose header is all there is to write succeeds, although the sink was
// offered every header field.
TEST(Writer, SinkRefusingEveryByte)
{
    struct Case {
        std::string what;
        std::uint32_t width, height, length;
        std::uint8_t unicode;
        psf_result code;
    };
    const Case cases[] = {
        {"glyphs", 8, 4, 2, 1, PSF_ERR_ERRNO},
        // All header: the refusal is still reported, never a false success.
        {"no glyphs, no table", 8, 4, 0, 0, PSF_ERR_ERRNO},
        {"no glyphs, table flag", 8, 4, 0, 1, PSF_ERR_ERRNO},
        {"width 0, no table", 0, 4, 5, 0, PSF_ERR_ERRNO},
        {"width 0, table", 0, 4, 5, 1, PSF_ERR_ERRNO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psf_file_holder font;
        ASSERT_EQ(psf_file_create(font.get(), c.width, c.height, c.length, c.unicode), PSF_OK);
        errno = 0;
        EXPECT_EQ(write_refused(font.get()), c.code);
        EXPECT_EQ(errno, ENOSPC);
        // The count is exactly the eight header fields only when nothing follows the header; with
        // glyphs or table entries more bytes are offered.
        if (c.length == 0 || (c.width == 0 && !c.unicode)) {
            EXPECT_EQ(put_calls, 8);  // each field is offered, each stops at its first refused byte
        }
    }
}

TEST(Writer, FullMemorySinkAndFullDevice)
{
    psf_file_holder font;
    build_example(font.get());
    // Room for part of the bitmaps, for all but the table, for all but one byte.
    for (std::uint32_t capacity : {36u, 40u, 47u}) {
        // 36 holds the header and one glyph, 40 all but the 8-byte table, 47 all but the last
        // terminator of the 48.
        bytes out = write_memory(font.get(), PSF_ERR_ERRNO, capacity);
        EXPECT_EQ(out, bytes(example_psf2.begin(), example_psf2.begin() + capacity));
    }
    EXPECT_EQ(write_memory(font.get(), PSF_OK, 48), example_psf2);
    // Too small for the header: the bitmaps find it full.
    EXPECT_EQ(write_memory(font.get(), PSF_ERR_ERRNO, 31),
              bytes(example_psf2.begin(), example_psf2.begin() + 31));

    // A font that is all header: what fits is stored, and the refusal of
    // the rest is reported.
    psf_file_holder none;
    ASSERT_EQ(psf_file_create(none.get(), 8, 4, 0, 0), PSF_OK);
    // 31 bytes fit before the sink fills, and the rest being refused still gives PSF_ERR_ERRNO.
    EXPECT_EQ(write_memory(none.get(), PSF_ERR_ERRNO, 31).size(), 31u);
    EXPECT_EQ(write_memory(none.get(), PSF_OK, 32).size(), 32u);

    std::FILE *full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Unbuffered, so the ENOSPC from /dev/full comes at the write itself and not later at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    errno = 0;
    EXPECT_EQ(psf_file_write(font.get(), full), PSF_ERR_ERRNO);
    EXPECT_STREQ(psf_error_string(PSF_ERR_ERRNO), std::strerror(ENOSPC));
    std::fclose(full);
}

TEST(RoundTrip, RandomRecordsSurviveWriteAndRead)
{
    // A fixed seed keeps every round the same from run to run.
    std::mt19937 rng(20240611);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };

    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        bool psf1 = below(3) == 0;
        std::uint8_t unicode = below(2);
        // PSF2 widths 0 to 33 cover zero width and widths that leave part of a byte per row.
        std::uint32_t width = psf1 ? 8 : below(34);
        std::uint32_t height = 1 + below(psf1 ? 40 : 20);
        // PSF1 lengths are only 256 or 512, the slot counts that read back unchanged.
        std::uint32_t length = psf1 ? (below(2) ? 256 : 512) : below(300);

        psf_file_holder font;
        psf_file &f = font.psf;
        ASSERT_EQ(psf_file_create(&f, width, height, length, unicode), PSF_OK);
        if (psf1) {
            ASSERT_EQ(psf_force_v1(&f), PSF_OK);
        } else {
            // Bit 0 is cleared from the random bits so the table flag stays as created.
            f.flags |= rng() & ~1u;  // foreign flag bits ride along
        }
        for (std::size_t i = 0; i < std::size_t{f.length} * f.charsize; ++i)
            f.data[i] = static_cast<std::uint8_t>(rng());

        for (std::uint32_t g = 0; unicode && g < f.length; ++g) {
            // About one glyph in three gets up to 7 entries.
            std::uint32_t entries = below(3) == 0 ? below(8) : 0;
            for (std::uint32_t k = 0; k < entries; ++k) {
                std::uint32_t cp = 0;
                // Separator, ASCII, BMP, the Unicode range, or any 31-bit value.
                switch (below(5)) {
                case 0: cp = SEQ; break;
                case 1: cp = below(0x80); break;
                case 2: cp = below(0x10000); break;
                case 3: cp = below(0x110000); break;
                default: cp = static_cast<std::uint32_t>(rng()) & 0x7FFFFFFF; break;
                }
                // Masking with 0xFFFD clears bit 1 and every bit above 15, so the value is at most
                // 0xFFFD and fits a 16-bit entry.
                if (psf1 && cp > 0xFFFE) cp &= 0xFFFD;
                psf_result rc = psf_unicode_add(&f, static_cast<std::uint16_t>(g), cp);
                // Banned values are refused and not stored, so both records leave them out alike.
                ASSERT_TRUE(rc == PSF_OK || rc == PSF_ERR_BANNED);
            }
        }

        // A 4 MB sink holds the largest round: 512 PSF1 glyphs of up to 40 bytes, or 299 PSF2
        // glyphs, with their tables.
        bytes file = write_memory(&f, PSF_OK, 1u << 22);
        psf_file_holder back;
        ASSERT_EQ(read_memory(back.get(), file), PSF_OK);
        const psf_file &r = back.psf;
        EXPECT_EQ(r.magic, f.magic);
        EXPECT_EQ(r.version, 0u);
        EXPECT_EQ(r.headersize, psf1 ? 4u : 32u);
        EXPECT_EQ(r.flags, f.flags);
        EXPECT_EQ(r.length, f.length);
        EXPECT_EQ(r.charsize, f.charsize);
        EXPECT_EQ(r.height, f.height);
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(bitmap(r), bitmap(f));
        EXPECT_EQ(glyph_lists(r), glyph_lists(f));
        // Equal node counts show the read added no node the write did not carry.
        EXPECT_EQ(r.nodes_used, f.nodes_used);
    }
}
