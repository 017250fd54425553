// Byte streams: little-endian values, memory and file sources and sinks, and
// the UTF-8 coder of the PSF2 Unicode table.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "psf.h"
#include "psfint.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// A source or sink that counts its calls and refuses everything; for the
// tests that must show a callback is never reached.
int calls = 0;
// Counts the call and returns -1 without reading anything, so a test can tell from calls whether
// the library reached the callback at all.
int refusing_get(psfio *) { ++calls; return -1; }
// Fails like refusing_get, but also sets errno the way a sink that reports a cause would.
int refusing_put(psfio *, std::uint8_t) { ++calls; errno = EIO; return -1; }

psfio refusing_stream()
{
    // Value-initialisation leaves every other field zero, so only the two callbacks are set.
    psfio io{};
    io.get_byte = refusing_get;
    io.put_byte = refusing_put;
    return io;
}

// Runs one writer over a memory sink of the given capacity and returns what
// it stored.
template <typename Write>
bytes written(std::uint32_t capacity, Write write, psf_result expected)
{
    // The sink is told only capacity, so the byte after it, preset to 0xAA, changes only if the
    // writer stores past the limit.
    bytes buffer(capacity + 1, 0xAA);  // one guard byte
    psfio io = psfio_memory_sink(nullptr, buffer.data(), capacity);
    EXPECT_EQ(write(&io), expected);
    EXPECT_EQ(buffer[capacity], 0xAA) << "wrote past the capacity";
    // remaining counts down from capacity as bytes are stored, so capacity minus remaining is what
    // the writer stored; e.g. a dword into a 3-byte sink leaves remaining 0 and a result of three
    // bytes.
    buffer.resize(capacity - io.remaining);
    return buffer;
}

}  // namespace

TEST(ByteOrder, ValuesAreLittleEndian)
{
    const bytes word = {0x34, 0x12};
    const bytes dword = {0x72, 0xB5, 0x4A, 0x86};

    psfio in = psfio_memory_source(nullptr, word.data(), 2);
    std::uint16_t w = 0;
    ASSERT_EQ(psfio_get_word(&in, &w), PSF_OK);
    // Least significant byte first: 0x34 then 0x12 read back as 0x1234.
    EXPECT_EQ(w, 0x1234);

    in = psfio_memory_source(nullptr, dword.data(), 4);
    std::uint32_t d = 0;
    ASSERT_EQ(psfio_get_dword(&in, &d), PSF_OK);
    // The four bytes taken lowest first equal PSF2_MAGIC, and the source is then empty.
    EXPECT_EQ(d, PSF2_MAGIC);
    EXPECT_EQ(in.remaining, 0u);

    // The writers give back the same byte sequences, so reading and writing agree on byte order.
    EXPECT_EQ(written(2, [](psfio *io) { return psfio_put_word(io, 0x1234); }, PSF_OK), word);
    EXPECT_EQ(written(4, [](psfio *io) { return psfio_put_dword(io, PSF2_MAGIC); }, PSF_OK),
              dword);
}

TEST(MemoryStream, SourceRunningDryLeavesOutValuesAlone)
{
    const bytes one = {0x7F};

    psfio in = psfio_memory_source(nullptr, one.data(), 1);
    std::uint16_t w = 0xBEEF;
    // With one byte for a two-byte word the read fails with PSF_ERR_NOT_PSF; the lone byte is
    // still taken from the source, yet w keeps its old value.
    EXPECT_EQ(psfio_get_word(&in, &w), PSF_ERR_NOT_PSF);
    EXPECT_EQ(w, 0xBEEF);
    EXPECT_EQ(in.remaining, 0u);
    EXPECT_EQ(in.handle.src, one.data() + 1);

    // An empty source changes nothing on a failed read.
    std::uint8_t b = 0x55;
    EXPECT_EQ(psfio_get_byte(&in, &b), PSF_ERR_NOT_PSF);
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(in.handle.src, one.data() + 1);

    in = psfio_memory_source(nullptr, one.data(), 1);
    std::uint32_t d = 0xDEADBEEF;
    // Same rule for a double word: nothing is stored unless all four bytes arrive.
    EXPECT_EQ(psfio_get_dword(&in, &d), PSF_ERR_NOT_PSF);
    EXPECT_EQ(d, 0xDEADBEEFu);

    // get_bytes keeps what it read before the failure.
    const bytes three = {1, 2, 3};
    in = psfio_memory_source(nullptr, three.data(), 3);
    std::uint8_t dest[5] = {9, 9, 9, 9, 9};
    // Three of five bytes arrive; they are stored in place, and the last two slots keep their 9s.
    EXPECT_EQ(psfio_get_bytes(&in, dest, 5), PSF_ERR_NOT_PSF);
    EXPECT_EQ(bytes(dest, dest + 5), (bytes{1, 2, 3, 9, 9}));
}

TEST(MemoryStream, FullSinkStoresWhatFits)
{
    errno = 0;
    // 0x04030201 goes out lowest byte first as 1, 2, 3, 4; a three-byte sink takes 1, 2, 3, and
    // the fourth byte fails.
    EXPECT_EQ(written(3, [](psfio *io) { return psfio_put_dword(io, 0x04030201); },
                      PSF_ERR_ERRNO),
              (bytes{1, 2, 3}));
    // errno was cleared just before, so this ENOSPC comes from the memory sink itself.
    EXPECT_EQ(errno, ENOSPC);  // what a user sees: "No space left on device"

    EXPECT_EQ(written(1, [](psfio *io) { return psfio_put_word(io, 0x0201); }, PSF_ERR_ERRNO),
              (bytes{1}));
    const std::uint8_t run[] = {5, 6, 7};
    // put_bytes stops at the first refused byte, so 5 and 6 stay stored.
    EXPECT_EQ(written(2, [&](psfio *io) { return psfio_put_bytes(io, run, 3); }, PSF_ERR_ERRNO),
              (bytes{5, 6}));
    // A zero-capacity sink refuses the very first byte and stores nothing.
    EXPECT_EQ(written(0, [](psfio *io) { return psfio_put_byte(io, 1); }, PSF_ERR_ERRNO),
              bytes{});
}

TEST(MemoryStream, CountZeroNeverCallsTheCallback)
{
    psfio io = refusing_stream();
    calls = 0;
    // A count of zero returns PSF_OK at once, even with a null buffer, without calling either
    // callback.
    EXPECT_EQ(psfio_get_bytes(&io, nullptr, 0), PSF_OK);
    EXPECT_EQ(psfio_put_bytes(&io, nullptr, 0), PSF_OK);
    EXPECT_EQ(calls, 0);

    // A failing first byte stops a word or double word at once.
    std::uint32_t d = 0;
    EXPECT_EQ(psfio_get_dword(&io, &d), PSF_ERR_NOT_PSF);
    EXPECT_EQ(psfio_put_dword(&io, 0), PSF_ERR_ERRNO);
    // One call each: the first refused byte ends both the dword read and the dword write before
    // the other three bytes are tried.
    EXPECT_EQ(calls, 2);
}

TEST(Utf8, EncodesAndDecodesEveryFormLength)
{
    struct Case {
        std::uint32_t code_point;
        bytes form;
    };
    // Each row pairs a code point with its form, with rows at both ends of every length from one
    // to six bytes. For 0x20AC (0010 0000 1010 1100) the three-byte form is 1110 plus 0010 (0xE2),
    // 10 plus 000010 (0x82), and 10 plus 101100 (0xAC). 0xD800 and 0xFFFE are encoded like any
    // other value.
    const Case cases[] = {
        {0x41, {0x41}},
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xFFFE, {0xEF, 0xBF, 0xBE}},
        {0xD800, {0xED, 0xA0, 0x80}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x40000000, {0xFD, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code_point);
        // Capacity 6 fits the longest form, so every row must succeed and written returns exactly
        // the form.
        bytes form = written(6, [&](psfio *io) { return psfio_put_utf8(io, c.code_point); },
                             PSF_OK);
        EXPECT_EQ(form, c.form);

        // The decoder takes the lead byte as an argument and reads only continuation bytes from
        // the stream, so the source starts one byte into the form.
        psfio in = psfio_memory_source(nullptr, c.form.data() + 1,
                                       static_cast<std::uint32_t>(c.form.size() - 1));
        std::uint32_t decoded = 0;
        EXPECT_EQ(psfio_get_utf8(&in, c.form[0], &decoded), PSF_OK);
        EXPECT_EQ(decoded, c.code_point);
        // Every continuation byte is taken, and nothing beyond the form.
        EXPECT_EQ(in.remaining, 0u);
    }
}

TEST(Utf8, DecoderTakesWhatEncoderNeverWrites)
{
    struct Case {
        bytes form;
        std::uint32_t code_point;
    };
    // Overlong forms and values above 0x10FFFF decode without error: C0 80 gives 0, E0 80 81 gives
    // 1.
    const Case cases[] = {
        {{0xC0, 0x80}, 0},  // overlong forms are not refused
        {{0xE0, 0x80, 0x81}, 1},
        {{0xF4, 0x90, 0x80, 0x80}, 0x110000},
    };
    for (const Case &c : cases) {
        psfio in = psfio_memory_source(nullptr, c.form.data() + 1,
                                       static_cast<std::uint32_t>(c.form.size() - 1));
        std::uint32_t decoded = 0;
        EXPECT_EQ(psfio_get_utf8(&in, c.form[0], &decoded), PSF_OK);
        EXPECT_EQ(decoded, c.code_point);
    }
}

TEST(Utf8, MalformedFormsFailWithReplacementCharacter)
{
    struct Case {
        const char *what;
        bytes input;  // lead byte first
        std::uint32_t consumed;  // bytes taken after the lead
    };
    // consumed counts bytes read after the lead. Leads 0x80 to 0xBF, 0xFE and 0xFF take nothing. A
    // three-byte lead reads both expected continuation bytes even when one is bad, but never the
    // byte after them. A four-byte form cut after two continuations takes those two.
    const Case cases[] = {
        {"continuation byte as lead", {0x80, 0x80}, 0},
        {"0xBF as lead", {0xBF}, 0},
        {"sequence marker as lead", {0xFE, 0x80}, 0},
        {"entry end as lead", {0xFF, 0x80}, 0},
        {"second byte not a continuation", {0xE2, 0x82, 0x41, 0x42}, 2},
        {"first continuation bad, rest still taken", {0xE2, 0x41, 0x82, 0x42}, 2},
        {"stream ends inside the form", {0xF0, 0x9F, 0x98}, 2},
        {"stream ends right after the lead", {0xC3}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto after_lead = static_cast<std::uint32_t>(c.input.size() - 1);
        psfio in = psfio_memory_source(nullptr, c.input.data() + 1, after_lead);
        std::uint32_t decoded = 0x41;
        // Every malformed form gives PSF_ERR_BAD_TABLE, and the output holds U+FFFD in place of
        // the preset 0x41.
        EXPECT_EQ(psfio_get_utf8(&in, c.input[0], &decoded), PSF_ERR_BAD_TABLE);
        EXPECT_EQ(decoded, 0xFFFDu);
        EXPECT_EQ(after_lead - in.remaining, c.consumed);
    }
}

TEST(Utf8, ValuesWithoutAFormAreRefusedUnwritten)
{
    // Values from 0x80000000 up have no form of six bytes or fewer. They fail with
    // PSF_ERR_BAD_STRING before any byte reaches the sink. A sink too short for a valid form keeps
    // the bytes that fit and reports PSF_ERR_ERRNO.
    for (std::uint32_t cp : {0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_EQ(written(6, [&](psfio *io) { return psfio_put_utf8(io, cp); },
                          PSF_ERR_BAD_STRING),
                  bytes{});
    }
    // A sink that refuses part of a form reports it.
    EXPECT_EQ(written(2, [](psfio *io) { return psfio_put_utf8(io, 0x20AC); }, PSF_ERR_ERRNO),
              (bytes{0xE2, 0x82}));
}

TEST(FileStream, BytesPassUnchangedBothWays)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);

    bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    psfio out = psfio_file_sink(nullptr, file);
    // 256 bytes cover every byte value, so any translation by the file stream would show in the
    // comparison.
    ASSERT_EQ(psfio_put_bytes(&out, all.data(), 256), PSF_OK);
    ASSERT_EQ(psfio_put_dword(&out, PSF2_MAGIC), PSF_OK);
    ASSERT_EQ(psfio_put_utf8(&out, 0x1F600), PSF_OK);

    // The same FILE serves as sink and then as source, so it must be rewound between the two.
    std::rewind(file);
    psfio in = psfio_file_source(nullptr, file);
    bytes back(256);
    ASSERT_EQ(psfio_get_bytes(&in, back.data(), 256), PSF_OK);
    EXPECT_EQ(back, all);
    std::uint32_t d = 0;
    ASSERT_EQ(psfio_get_dword(&in, &d), PSF_OK);
    EXPECT_EQ(d, PSF2_MAGIC);
    std::uint8_t lead = 0;
    std::uint32_t cp = 0;
    // The lead byte is fetched on its own first, because get_utf8 takes it as an argument, as with
    // the memory source.
    ASSERT_EQ(psfio_get_byte(&in, &lead), PSF_OK);
    ASSERT_EQ(psfio_get_utf8(&in, lead, &cp), PSF_OK);
    EXPECT_EQ(cp, 0x1F600u);

    // End of file is a failed read, and stays one.
    EXPECT_EQ(psfio_get_byte(&in, &lead), PSF_ERR_NOT_PSF);
    // A second read past the end fails the same way, so reaching end of file is not undone by the
    // failed read.
    EXPECT_EQ(psfio_get_byte(&in, &lead), PSF_ERR_NOT_PSF);
    std::fclose(file);
}

TEST(FileStream, RefusedWriteIsReportedWithTheSystemsCause)
{
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Unbuffered, so the single put reaches the device at once instead of waiting in the stdio
    // buffer until flush or close.
    std::setvbuf(full, nullptr, _IONBF, 0);  // every byte reaches the device
    psfio out = psfio_file_sink(nullptr, full);
    errno = 0;
    // /dev/full refuses each write with ENOSPC; the sink reports PSF_ERR_ERRNO and leaves errno as
    // the system set it.
    EXPECT_EQ(psfio_put_byte(&out, 0x41), PSF_ERR_ERRNO);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
}
