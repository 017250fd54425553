// The font file reader: plain, gzip and multi-member gzip input, from memory
// and through a pipe, give the same record across window boundaries; the
// table's digest matches what writing gives back; each failure has its own
// code, and a bitmap the system will not allocate is told apart from one
// the input does not hold. And beside it, the formats told by their first
// bytes and the inflater the whole-file readers use.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fontfile.h"
#include "fontreaders.h"
#include "gunzip.h"
#include "gzip.h"
#include "psf.h"
#include "psftesthooks.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void put32(bytes &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF2 font: header, `length` glyphs of `charsize` patterned bytes, and
// with `table` one or two code points per glyph.
bytes psf2(std::uint32_t length, std::uint32_t charsize, bool table, std::uint32_t headersize = 32)
{
    bytes out;
    for (std::uint32_t v : {PSF2_MAGIC, 0u, headersize, table ? 1u : 0u, length, charsize, charsize, 8u})
        put32(out, v);
    out.resize(std::max<std::size_t>(out.size(), headersize), 0xAA);
    for (std::uint64_t i = 0; i < std::uint64_t{length} * charsize; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 37 + i / 251));
    if (table) {
        for (std::uint32_t g = 0; g < length; ++g) {
            out.push_back(static_cast<std::uint8_t>(0x21 + g % 90));
            if (g % 3 == 0) out.insert(out.end(), {0xE2, 0x82, 0xAC});  // U+20AC
            out.push_back(0xFF);
        }
    }
    return out;
}


// gzip members cut from the plain bytes at the given points.
bytes gzip_members(const bytes &plain, std::vector<std::size_t> cuts)
{
    bytes out;
    std::size_t from = 0;
    cuts.push_back(plain.size());
    for (std::size_t to : cuts) {
        bytes piece = gzip_bytes(bytes(plain.begin() + static_cast<long>(from), plain.begin() + static_cast<long>(to)));
        out.insert(out.end(), piece.begin(), piece.end());
        from = to;
    }
    return out;
}

struct outcome {
    fontfile_error error;
    fontfile_info info;
    bytes written;  // the record as psf_memory_write gives it
    bool table_as_read = false;
    bytes teed;  // what the reading handed its tee
};

void tee_into(void *context, std::span<const std::uint8_t> piece)
{
    auto &teed = *static_cast<bytes *>(context);
    teed.insert(teed.end(), piece.begin(), piece.end());
}

outcome finish(psf_file_holder &font, fontfile_error error, fontfile_info info, bytes teed)
{
    outcome o{error, info, {}, false, std::move(teed)};
    if (error.code != fontfile_code::ok) return o;
    o.table_as_read = fontfile_table_as_read(font.get(), info);
    o.written.resize(info.font_bytes + 64);
    if (psf_memory_write(font.get(), o.written.data(), static_cast<std::uint32_t>(o.written.size())) == PSF_OK)
        o.written.resize(info.font_bytes);
    return o;
}

outcome read_memory(const bytes &input)
{
    psf_file_holder font;
    fontfile_info info;
    bytes teed;
    fontfile_options options;
    options.tee = tee_into;
    options.tee_context = &teed;
    fontfile_error error = fontfile_read_bytes_with(input, options, font.get(), &info);
    return finish(font, error, info, std::move(teed));
}

// Through a pipe, written in small pieces so that reads come back short.
outcome read_pipe(const bytes &input)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < input.size();) {
            std::size_t n = std::min<std::size_t>(input.size() - at, 777);
            ssize_t got = write(fds[1], input.data() + at, n);
            if (got <= 0) break;
            at += static_cast<std::size_t>(got);
        }
        close(fds[1]);
    });
    psf_file_holder font;
    fontfile_info info;
    bytes teed;
    fontfile_options options;
    options.tee = tee_into;
    options.tee_context = &teed;
    fontfile_error error = fontfile_read_fd_with(fds[0], options, font.get(), &info);
    bytes rest(4096);
    while (read(fds[0], rest.data(), rest.size()) > 0) {
    }
    close(fds[0]);
    writer.join();
    return finish(font, error, info, std::move(teed));
}

}  // namespace

TEST(FontFile, EveryFormGivesTheSameFont)
{
    // 300 glyphs of 512 bytes: the bitmap spans several 64 KiB windows, and
    // the table starts inside one.
    const bytes font = psf2(300, 512, true);
    const bytes with_tail = [&] {
        bytes b = font;
        b.insert(b.end(), {1, 2, 3});
        return b;
    }();
    struct form {
        const char *name;
        bytes input;
        std::uint64_t trailing;
    };
    const form forms[] = {
        {"plain", font, 0},
        {"gzip", gzip_bytes(font), 0},
        {"gzip members cut in the header, the bitmap and the table",
         gzip_members(font, {1, 17, 65536, 65537, font.size() - 5}), 0},
        {"bytes after the font", with_tail, 3},
        {"gzip, bytes after the font", gzip_members(with_tail, {font.size()}), 3},
    };
    for (const form &f : forms) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (pipe ? " through a pipe" : " in memory"));
            outcome o = pipe ? read_pipe(f.input) : read_memory(f.input);
            ASSERT_EQ(o.error.code, fontfile_code::ok) << fontfile_error_text(o.error);
            EXPECT_EQ(o.info.form, f.input[0] == 0x1F ? fontfile_form::gzip : fontfile_form::plain);
            EXPECT_EQ(o.info.font_bytes, font.size());
            EXPECT_EQ(o.info.trailing_bytes, f.trailing);
            EXPECT_TRUE(o.table_as_read);
            EXPECT_EQ(o.written, font);
            EXPECT_EQ(o.teed, f.trailing ? with_tail : font);  // the file as read, inflated
            EXPECT_EQ(o.info.dropped_values, 0u);
        }
    }
}

// The values reading drops are counted as the table passes, a form split
// across reads or gzip members included; the values beside them, and the
// markers, are not.
TEST(FontFile, DroppedValuesAreCounted)
{
    // 300 glyphs of 512 bytes, each listing 'A' and then `value` (UTF-8)
    // 400 times: a table of several 64 KiB windows, which split forms.
    auto psf2_listing = [](bytes value) {
        bytes font = psf2(300, 512, false);
        font[12] = 1;
        for (int g = 0; g < 300; ++g) {
            font.push_back('A');
            for (int i = 0; i < 400; ++i) font.insert(font.end(), value.begin(), value.end());
            font.push_back(0xFF);
        }
        return font;
    };
    // 256 one-byte glyphs; the first lists the values (16 bits each).
    auto psf1_listing = [](std::vector<std::uint16_t> values) {
        bytes font = {0x36, 0x04, 0x02, 0x01};
        font.insert(font.end(), 256, 0x18);
        for (std::uint16_t v : values)
            font.insert(font.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        for (int g = 0; g < 256; ++g) font.insert(font.end(), {0xFF, 0xFF});
        return font;
    };
    struct dropping {
        const char *what;
        bytes input;
        std::uint64_t dropped;
    };
    const dropping cases[] = {
        {"U+FDD0", psf2_listing({0xEF, 0xB7, 0x90}), 120000},
        {"U+10FFFF", psf2_listing({0xF4, 0x8F, 0xBF, 0xBF}), 120000},
        {"U+FFFF in a form of four bytes", psf2_listing({0xF0, 0x8F, 0xBF, 0xBF}), 120000},
        {"U+FDCF, U+FDF0, U+FFFE and a sequence",
         psf2_listing({0xEF, 0xB7, 0x8F, 0xEF, 0xB7, 0xB0, 0xEF, 0xBF, 0xBE, 0xFE, 'B'}), 0},
        {"PSF1: U+FDD0 beside a sequence separator", psf1_listing({0xFDD0, 'A', 0xFFFE, 0xFDEF, 0xFDF0}), 2},
    };
    for (const dropping &c : cases) {
        for (bool gzip : {false, true}) {
            for (bool pipe : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (gzip ? ", gzip" : "") + (pipe ? " through a pipe" : " in memory"));
                const bytes input = gzip ? gzip_members(c.input, {c.input.size() - 301}) : c.input;
                outcome o = pipe ? read_pipe(input) : read_memory(input);
                ASSERT_EQ(o.error.code, fontfile_code::ok) << fontfile_error_text(o.error);
                EXPECT_EQ(o.info.dropped_values, c.dropped);
            }
        }
    }
}

TEST(FontFile, TableDigestSeesWhatReadingChanged)
{
    bytes font = psf2(3, 2, true);
    EXPECT_TRUE(read_memory(font).table_as_read);
    // The first glyph's 0x21 as the two-byte form C0 A1: read, but written
    // back in its shortest form.
    bytes overlong = psf2(3, 2, false);
    overlong[12] = 1;
    overlong.insert(overlong.end(), {0xC0, 0xA1, 0xFF, 0x22, 0xFF, 0x23, 0xFF});
    outcome o = read_memory(overlong);
    ASSERT_EQ(o.error.code, fontfile_code::ok);
    EXPECT_FALSE(o.table_as_read);
}

TEST(FontFile, FailuresHaveTheirOwnCodes)
{
    const bytes font = psf2(4, 2, true);
    bytes gz = gzip_bytes(font);
    bytes bad_check = gz;
    bad_check[bad_check.size() - 8] ^= 0xFF;
    bytes header_only = psf2(0, 0, false);
    header_only[16] = 0xFF;  // 255 glyphs of 0 bytes each: still nothing
    bytes beyond_32_bits = psf2(0, 0, false);
    beyond_32_bits[17] = 0x00;
    beyond_32_bits[18] = 0x01;  // 65536 glyphs
    beyond_32_bits[22] = 0x01;  // of 65536 bytes
    struct failure {
        const char *name;
        bytes input;
        fontfile_code code;
        const char *text;
    };
    const failure failures[] = {
        {"empty", {}, fontfile_code::not_psf, "File is not a PSF file"},
        {"three bytes of the PSF2 magic", {0x72, 0xB5, 0x4A}, fontfile_code::not_psf, "File is not a PSF file"},
        {"PSF2 header cut", bytes(font.begin(), font.begin() + 31), fontfile_code::header_cut_short,
         "File is cut short (its header is incomplete)"},
        {"bitmaps cut", bytes(font.begin(), font.begin() + 38), fontfile_code::bitmaps_cut_short,
         "File is cut short (its glyph bitmaps end early)"},
        {"bitmaps beyond 32 bits", beyond_32_bits, fontfile_code::bitmaps_beyond_32_bits,
         "File is cut short (its header announces more glyph bitmaps than it holds)"},
        {"table cut", bytes(font.begin(), font.end() - 1), fontfile_code::table_cut_short,
         "File is cut short (its Unicode table ends early)"},
        {"gzip data check", bad_check, fontfile_code::bad_gzip, "Bad gzip stream (incorrect data check)"},
        {"gzip cut", bytes(gz.begin(), gz.end() - 4), fontfile_code::bad_gzip, "Bad gzip stream (it is cut short)"},
        {"gzip with a stray byte after it", [&] { bytes b = gz; b.push_back(0); return b; }(),
         fontfile_code::bad_gzip, "Bad gzip stream (data follows its end)"},
    };
    for (const failure &f : failures) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (pipe ? " through a pipe" : " in memory"));
            outcome o = pipe ? read_pipe(f.input) : read_memory(f.input);
            EXPECT_EQ(o.error.code, f.code);
            EXPECT_EQ(fontfile_error_text(o.error), f.text);
        }
    }
    EXPECT_EQ(read_memory(header_only).error.code, fontfile_code::ok);
}

TEST(FontFile, RefusedBitmapIsOutOfMemoryOnlyWhenTheInputHoldsIt)
{
    // A bitmap of 2 MiB where allocations over 1 MiB fail.
    const bytes font = psf2(1024, 2048, false);
    struct refusal {
        const char *name;
        bytes input;
        fontfile_code code;
        psf_result library_code;
    };
    const refusal refusals[] = {
        {"all there", font, fontfile_code::library, PSF_ERR_NOMEM},
        {"all there, gzip", gzip_bytes(font), fontfile_code::library, PSF_ERR_NOMEM},
        {"a kilobyte there", bytes(font.begin(), font.begin() + 1024), fontfile_code::bitmaps_cut_short, PSF_OK},
        {"a kilobyte there, gzip", gzip_bytes(bytes(font.begin(), font.begin() + 1024)), fontfile_code::bitmaps_cut_short,
         PSF_OK},
    };
    psf_mem_size_limit(1u << 20);
    for (const refusal &r : refusals) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (pipe ? " through a pipe" : " in memory"));
            outcome o = pipe ? read_pipe(r.input) : read_memory(r.input);
            EXPECT_EQ(o.error.code, r.code);
            EXPECT_EQ(o.error.library_code, r.library_code);
        }
    }
    psf_mem_size_limit(0);

    // The table's nodes: out of memory as soon as one cannot be had.
    const bytes table_font = psf2(64, 2, true);
    for (long successes : {0L, 1L, 2L, 4L}) {  // bitmap, slots, first and last node block
        SCOPED_TRACE(successes);
        psf_mem_fail_after(successes);
        outcome o = read_memory(table_font);
        psf_mem_fail_after(-1);
        EXPECT_EQ(o.error.code, fontfile_code::library);
        EXPECT_EQ(o.error.library_code, PSF_ERR_NOMEM);
    }
}

// An entry keeps at most the values asked for, cut where a value starts,
// and the rest of it is read past: the glyphs after it keep theirs.
TEST(FontFile, LongEntriesKeepTheValuesAskedFor)
{
    using lists = std::vector<std::vector<std::uint32_t>>;
    const std::uint32_t SEQ = SEQ_SEPARATOR;
    auto psf2_with = [](std::vector<bytes> entries) {
        bytes out;
        for (std::uint32_t v : {PSF2_MAGIC, 0u, 32u, 1u, static_cast<std::uint32_t>(entries.size()), 1u, 1u, 8u})
            put32(out, v);
        out.insert(out.end(), entries.size(), 0x18);
        for (const bytes &e : entries) {
            out.insert(out.end(), e.begin(), e.end());
            out.push_back(0xFF);
        }
        return out;
    };
    // 256 one-byte glyphs; the given entries first, then empty ones.
    auto psf1_with = [](std::vector<std::vector<std::uint16_t>> entries) {
        bytes out = {0x36, 0x04, 0x02, 0x01};
        out.insert(out.end(), 256, 0x18);
        entries.resize(256);
        for (const auto &e : entries) {
            for (std::uint16_t v : e)
                out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
            out.insert(out.end(), {0xFF, 0xFF});
        }
        return out;
    };
    struct Case {
        const char *what;
        bytes input;
        lists kept;  // the first glyphs' lists
        std::uint64_t cut;
        std::uint32_t first_cut;
    };
    const Case cases[] = {
        {"PSF2", psf2_with({{'A', 'B'}, {'A', 0xE2, 0x82, 0xAC, 0xFE, 'B', 'C', 'D'}, {'X'}}),
         {{'A', 'B'}, {'A', 0x20AC, SEQ}, {'X'}}, 1, 1},
        {"PSF2, as many values as kept", psf2_with({{'A', 0xFE, 'B'}, {'X'}}), {{'A', SEQ, 'B'}, {'X'}}, 0, 0},
        {"PSF2, forms of three bytes",
         psf2_with({{0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC}, {'X'}}),
         {{0x20AC, 0x20AC, 0x20AC}, {'X'}}, 1, 0},
        {"PSF1", psf1_with({{'A', 'B', SEQ, 'C', 'D'}, {'X'}, {}, {'A', 'B', 'C', 'D'}}),
         {{'A', 'B', SEQ}, {'X'}, {}, {'A', 'B', 'C'}, {}}, 2, 0},
    };
    for (const Case &c : cases) {
        for (bool gzip : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (gzip ? ", gzip" : ""));
            const bytes input = gzip ? gzip_bytes(c.input) : c.input;
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
            close(fds[1]);
            psf_file_holder font;
            fontfile_info info;
            fontfile_options options;
            options.entry_values = 3;
            EXPECT_EQ(fontfile_read_fd_with(fds[0], options, font.get(), &info).code, fontfile_code::ok);
            close(fds[0]);
            lists got;
            for (std::size_t g = 0; g < c.kept.size() && font->unicode_dir; ++g) {
                got.emplace_back();
                for (const psf_unicode_node *n = font->unicode_dir[g]; n; n = n->next)
                    got.back().push_back(n->code_point);
            }
            EXPECT_EQ(got, c.kept);
            EXPECT_EQ(info.entries_cut, c.cut);
            EXPECT_EQ(info.first_entry_cut, c.first_cut);
            EXPECT_EQ(info.trailing_bytes, 0u);
            // The digest is of the table as the file holds it.
            EXPECT_EQ(fontfile_table_as_read(font.get(), info), c.cut == 0);
        }
    }
}

namespace {

std::string text_of(const bytes &data) { return std::string(data.begin(), data.end()); }

}  // namespace

// Each format by its first bytes alone; a PSF magic number cut short, or
// bytes that only resemble one, are none of them.
TEST(FontFormat, EachFormatIsToldByItsFirstBytes)
{
    const std::string psf1_head("\x36\x04\x02\x10", 4);
    const struct {
        std::string head;
        font_format format;
    } cases[] = {
        {text_of(psf2(1, 8, false)).substr(0, 16), font_format::psf},
        {psf1_head, font_format::psf},
        {psf1_head.substr(0, 2), font_format::psf},
        {text_of(gzip_bytes(psf2(1, 8, false))), font_format::gzip},
        {"STARTFONT 2.1\n", font_format::bdf},
        {"\1fcp\x0D\0\0\0", font_format::pcf},
        {std::string("\0\1\0\0\0\x0C", 6), font_format::sfnt},
        {"OTTO\0\x0B", font_format::sfnt},
        {"ttcf", font_format::sfnt},
        {"%!PS-AdobeFont-1.0", font_format::type1},
        {"\x80\x01\x10\0", font_format::type1},
        {"\n0041:00000000183C6666", font_format::hex},
        {"%PSF2\nVersion: 0\n", font_format::other},
        {text_of(psf2(1, 8, false)).substr(0, 3), font_format::other},
        {"", font_format::other},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format_of(c.head), c.format) << testing::PrintToString(c.head);
        EXPECT_EQ(read_by_freetype(c.format), c.format == font_format::bdf || c.format == font_format::pcf ||
                                                  c.format == font_format::sfnt || c.format == font_format::type1);
    }
}

// A format without its row would be told as a description; one with two
// would be read by whichever comes first.
TEST(FontFormat, EveryFormatHasOneRow)
{
    for (font_format format : {font_format::psf, font_format::gzip, font_format::bdf, font_format::pcf,
                               font_format::sfnt, font_format::type1, font_format::hex, font_format::other}) {
        const auto rows = font_readers();
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const font_reader_row &row) { return row.format == format; }),
                  1)
            << static_cast<int>(format);
    }
    EXPECT_EQ(font_readers().back().format, font_format::other);
}

// Whole-buffer inflation: every member in turn, what follows the last one
// left alone, a bound that stops a bomb early, and each failure its state.
TEST(Gunzip, IntoTakesEveryMemberUpToItsBound)
{
    const bytes plain = psf2(300, 16, true);
    const bytes one = gzip_bytes(plain);
    bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    bytes trailing = one;
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    bytes damaged = one;
    damaged[damaged.size() - 5] ^= 0xFF;  // the length check
    const std::string whole = text_of(plain);
    const struct {
        const char *what;
        bytes packed;
        std::size_t most;
        gunzip_state state;
        std::string out;  // what was inflated, at least
    } cases[] = {
        {"one member", one, SIZE_MAX, gunzip_state::end, whole},
        {"two members", two, SIZE_MAX, gunzip_state::end, whole + whole},
        {"bytes after the last member", trailing, SIZE_MAX, gunzip_state::end, whole},
        {"stopped at the bound", two, 100, gunzip_state::output, whole.substr(0, 100)},
        {"cut short", bytes(one.begin(), one.end() - 20), SIZE_MAX, gunzip_state::cut_short, ""},
        {"damaged", damaged, SIZE_MAX, gunzip_state::damaged, ""},
    };
    for (const auto &c : cases) {
        std::string out;
        gunzip_stream stream;
        EXPECT_EQ(gunzip_into(text_of(c.packed), out, c.most, stream), c.state) << c.what;
        EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.what;
        EXPECT_LE(out.size(), c.most) << c.what;
        if (c.state == gunzip_state::end) {
            EXPECT_EQ(out, c.out) << c.what;
        }
        if (c.state == gunzip_state::damaged) {
            EXPECT_NE(stream.detail, nullptr) << c.what;
        }
    }
}
