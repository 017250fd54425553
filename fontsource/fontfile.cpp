// fontfile - a PSF font read from a file descriptor or from memory, plain or
// gzip-compressed, through one bounded stream that hands the library's
// reader a window at a time.
#include "fontfile.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gunzip.h"
#include "input.h"

namespace {

constexpr std::size_t window_bytes = std::size_t{64} << 10;

// The largest input read: the reader counts in 32 bits.
constexpr std::uint64_t max_input_bytes = UINT32_MAX;


fontfile_error library_error(psf_result code)
{
    fontfile_error error;
    error.code = fontfile_code::library;
    error.library_code = code;
    return error;
}

fontfile_error coded(fontfile_code code)
{
    fontfile_error error;
    error.code = code;
    return error;
}

// The stream: raw input (a descriptor or memory), inflated when it is gzip,
// handed out a window at a time. The stream offset of window[0] is `base`;
// window[pos..end) is not handed out yet. Bytes handed out from the table's
// start on are digested and their entry ends counted as windows pass.
struct source {
    psfio io;  // first member: the callback gets its own address back

    // Raw input.
    replayed_input input;  // the descriptor, after the bytes the caller read from it already
    const std::uint8_t *memory = nullptr;
    std::size_t memory_left = 0;
    bool raw_end = false;
    std::uint8_t *raw = nullptr;  // window_bytes: descriptor reads land here

    // gzip.
    bool gzip = false;
    gunzip_stream inflater;
    z_stream &zs = inflater.zs;  // the raw input not yet inflated
    std::uint8_t *inflated = nullptr;  // window_bytes: inflate writes here

    // Bytes for the reader.
    const std::uint8_t *window = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::uint64_t base = 0;
    bool ended = false;  // no more bytes: end of input, or `failure`
    fontfile_error failure;

    // The table as the windows pass.
    std::size_t mark = 0;  // window[mark..pos) handed out, not yet accounted
    std::uint64_t table_start = UINT64_MAX;
    bool digest = false;
    uLong crc = 0;    // crc32's start
    uLong adler = 1;  // adler32's start
    std::uint64_t table_bytes = 0;
    std::uint64_t entry_ends = 0;  // 0xFF bytes from the table's start on

    // Values reading drops, told as the table's bytes pass.
    std::uint32_t value = 0;        // the value being put together
    std::uint32_t value_left = 0;   // PSF2: continuation bytes still due
    std::uint64_t dropped = 0;

    // The caller's copy of every byte handed out.
    void (*tee)(void *, std::span<const std::uint8_t>) = nullptr;
    void *tee_context = nullptr;

    // Entries cut to `entry_cap` values (0: none are), as they are handed out.
    std::uint32_t entry_cap = 0;
    bool psf1 = false;
    std::uint32_t entry_values = 0;  // values of the current entry handed out
    std::uint32_t entry_index = 0;
    std::uint16_t psf1_low = 0;      // PSF1: the low byte of the value being handed out
    bool psf1_end_pending = false;   // PSF1: the second byte of a terminator is due
    std::uint64_t entries_cut = 0;
    std::uint32_t first_entry_cut = 0;

    source() = default;
    source(const source &) = delete;
    source &operator=(const source &) = delete;
    ~source()
    {
        std::free(raw);
        std::free(inflated);
    }

    std::uint64_t consumed() const { return base + pos; }

    // The stream ends here: no more bytes, and the first failure is kept.
    void end_with(fontfile_error error)
    {
        if (failure.code == fontfile_code::ok) failure = error;
        ended = true;
    }

    void end_with_gzip_error(const char *detail)
    {
        fontfile_error error;
        error.code = fontfile_code::bad_gzip;
        error.detail = detail;
        end_with(error);
    }

    // Raw bytes into raw[keep..]: false at the end of the input or on failure.
    bool read_raw(std::size_t keep)
    {
        if (memory) {
            std::size_t chunk = std::min<std::size_t>(memory_left, std::size_t{1} << 30);
            if (chunk == 0) {
                raw_end = true;
                return false;
            }
            if (zs.avail_in == 0) zs.next_in = const_cast<Bytef *>(memory);
            zs.avail_in += static_cast<uInt>(chunk);
            memory += chunk;
            memory_left -= chunk;
            return true;
        }
        if (keep) std::memmove(raw, zs.next_in, keep);
        ssize_t got = read_replayed(input, raw + keep, window_bytes - keep);
        if (got < 0) {
            fontfile_error error;
            error.code = fontfile_code::read_failed;
            error.system_error = errno;
            end_with(error);
            return false;
        }
        zs.next_in = raw;
        zs.avail_in = static_cast<uInt>(keep + static_cast<std::size_t>(got));
        if (got == 0) raw_end = true;
        return got > 0;
    }

    // Inflates into inflated[end..]: false when nothing more comes.
    bool produce_gzip()
    {
        for (;;) {
            std::size_t produced = 0;
            switch (gunzip_step(inflater, inflated + end, window_bytes - end, produced, raw_end)) {
            case gunzip_state::output:
                end += produced;
                return true;
            case gunzip_state::need_input:
                read_raw(zs.avail_in);
                if (failure.code != fontfile_code::ok) return false;
                continue;
            case gunzip_state::end:
                ended = true;
                return false;
            case gunzip_state::trailing:
                end_with_gzip_error("data follows its end");
                return false;
            case gunzip_state::cut_short:
                end_with_gzip_error("it is cut short");
                return false;
            case gunzip_state::damaged:
                end_with_gzip_error(inflater.detail);
                return false;
            case gunzip_state::out_of_memory:
                end_with(library_error(PSF_ERR_NOMEM));
                return false;
            }
        }
    }

    // More bytes at window[end..]: false when nothing more comes.
    bool produce()
    {
        if (ended) return false;
        bool more = false;
        if (gzip) {
            more = produce_gzip();
        } else if (memory) {
            // The whole buffer is one window, handed out once.
            ended = true;
            return false;
        } else {
            ssize_t got = read_replayed(input, raw + end, window_bytes - end);
            if (got < 0) {
                fontfile_error error;
                error.code = fontfile_code::read_failed;
                error.system_error = errno;
                end_with(error);
                return false;
            }
            if (got == 0) ended = true;
            end += static_cast<std::size_t>(got);
            more = got > 0;
        }
        if (more && base + end > max_input_bytes) {
            end_with(coded(fontfile_code::too_large));
            end = pos;
            return false;
        }
        return more;
    }

    // Digests and counts what was handed out since the last call.
    void account()
    {
        std::uint64_t from = std::max(base + mark, table_start);
        std::uint64_t to = base + pos;
        mark = pos;
        if (from >= to) return;
        const std::uint8_t *bytes = window + (from - base);
        auto count = static_cast<std::size_t>(to - from);
        entry_ends += static_cast<std::uint64_t>(std::count(bytes, bytes + count, PSF2_ENTRY_END));
        if (!digest) return;
        count_dropped(bytes, count, from - table_start);
        crc = crc32(crc, bytes, static_cast<uInt>(count));
        adler = adler32(adler, bytes, static_cast<uInt>(count));
        table_bytes += count;
    }

    // Counts the values psf_read drops (psf_unicode_banned) among table
    // bytes that start `offset` bytes into the table. PSF1 values are words,
    // 0xFFFF ending an entry. PSF2 values are UTF-8 forms as psfio_get_utf8
    // reads them, up to six bytes; only a form whose lead byte is 0xEF or
    // more can hold a dropped value (U+FDD0 is EF B7 90), so the others are
    // passed over without being put together. Kept out of line: inlined,
    // it would weigh on source_get_byte, which runs for every byte.
    [[gnu::noinline]] void count_dropped(const std::uint8_t *bytes, std::size_t count, std::uint64_t offset)
    {
        // The state in locals: the loop then keeps it in registers.
        std::uint32_t v = value, left = value_left;
        std::uint64_t banned = 0;
        if (psf1) {
            for (std::size_t i = 0; i < count; ++i) {
                if ((offset + i) % 2 == 0) {
                    v = bytes[i];
                    continue;
                }
                v |= std::uint32_t{bytes[i]} << 8;
                banned += v != PSF1_ENTRY_END && psf_unicode_banned(v) != PSF_OK;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (!left) {  // straight to the next lead byte that matters
                    i = static_cast<std::size_t>(
                        std::find_if(bytes + i, bytes + count, [](std::uint8_t b) { return b >= 0xEF; }) - bytes);
                    if (i == count) break;
                }
                const std::uint8_t byte = bytes[i];
                if (left && (byte & 0xC0) == 0x80) {
                    v = v << 6 | (byte & 0x3F);
                    if (--left == 0) banned += psf_unicode_banned(v) != PSF_OK;
                } else if (byte < 0xEF || byte >= 0xFE) {
                    left = 0;  // ASCII, a marker, or a form that holds no dropped value
                } else {
                    left = byte < 0xF0 ? 2 : byte < 0xF8 ? 3 : byte < 0xFC ? 4 : 5;
                    v = byte & (0x7F >> (left + 1));
                }
            }
        }
        value = v;
        value_left = left;
        dropped += banned;
    }

    // The next window, once the current one is used up. Out of line: once a
    // window, it must not weigh on source_get_byte, which runs for every byte.
    [[gnu::noinline]] bool next_window()
    {
        account();
        if (tee && end) tee(tee_context, std::span(window, end));
        base += end;
        pos = end = mark = 0;
        produce();
        return end > 0;
    }

    // Waits for the first `count` bytes (or the end of the input).
    void fill_head(std::size_t count)
    {
        while (end < count && produce()) {
        }
    }

    // Hands out and drops `count` bytes: false if the input ends first.
    bool drop(std::uint64_t count)
    {
        while (count > 0) {
            if (pos == end && !next_window()) return false;
            std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - pos));
            pos += step;
            count -= step;
        }
        return true;
    }

    // Hands out and drops the rest of the input.
    void drain()
    {
        do pos = end;
        while (next_window());
    }
};

int next_byte(source *s)
{
    if (s->pos == s->end && !s->next_window()) return -1;
    return s->window[s->pos++];
}

// An entry that reached its cap: the rest of it, up to its terminator, is
// read past. Returns the terminator's first byte, or -1 when the input ends
// first (the table is then cut short, as it would have been).
int skip_rest_of_entry(source *s, int c)
{
    bool skipped = false;
    if (s->psf1) {
        for (;;) {
            int high = next_byte(s);
            if (c < 0 || high < 0) return -1;
            if (c == 0xFF && high == 0xFF) break;
            skipped = true;
            c = next_byte(s);
        }
        s->psf1_end_pending = true;
    } else {
        for (; c != PSF2_ENTRY_END; c = next_byte(s)) {
            if (c < 0) return -1;
            skipped = true;
        }
    }
    if (skipped && s->entries_cut++ == 0) s->first_entry_cut = s->entry_index;
    s->entry_values = 0;
    ++s->entry_index;
    return 0xFF;
}

// Counts the values of the table's entries as they are handed out, and
// cuts an entry at its cap. A value starts at a byte that is no UTF-8
// continuation byte (PSF2) or at an even offset (PSF1, two bytes a value).
int capped_table_byte(source *s)
{
    if (s->psf1_end_pending) {  // read already, with the rest of the entry
        s->psf1_end_pending = false;
        return 0xFF;
    }
    const bool value_start = !s->psf1 || (s->consumed() - s->table_start) % 2 == 0;
    int c = next_byte(s);
    if (c < 0) return c;
    if (s->psf1) {
        if (value_start) {
            if (s->entry_values == s->entry_cap) return skip_rest_of_entry(s, c);
            s->psf1_low = static_cast<std::uint16_t>(c);
            return c;
        }
        if (s->psf1_low == 0xFF && c == 0xFF) {
            s->entry_values = 0;
            ++s->entry_index;
        } else {
            ++s->entry_values;
        }
        return c;
    }
    if (c == PSF2_ENTRY_END) {
        s->entry_values = 0;
        ++s->entry_index;
    } else if ((c & 0xC0) != 0x80) {
        if (s->entry_values == s->entry_cap) return skip_rest_of_entry(s, c);
        ++s->entry_values;
    }
    return c;
}

int source_get_byte(psfio *io)
{
    auto *s = reinterpret_cast<source *>(io);
    if (s->entry_cap && s->consumed() >= s->table_start) return capped_table_byte(s);
    return next_byte(s);
}

// Looks at the first raw bytes: gzip or not, and sets up the stream.
bool start(source &s, psf_file *font)
{
    s.io.font = font;
    s.io.get_byte = source_get_byte;
    s.io.put_byte = nullptr;
    s.io.handle.src = nullptr;
    s.io.remaining = 0;
    if (s.memory) {
        s.gzip = is_gzip(std::span(s.memory, s.memory_left));
        if (!s.gzip) {
            s.window = s.memory;
            s.end = s.memory_left;
            s.ended = true;
            if (s.end > max_input_bytes) {
                s.end_with(coded(fontfile_code::too_large));
                s.end = 0;
            }
            return true;
        }
    } else {
        s.raw = static_cast<std::uint8_t *>(std::malloc(window_bytes));
        if (!s.raw) {
            s.end_with(library_error(PSF_ERR_NOMEM));
            return false;
        }
        s.window = s.raw;
        s.fill_head(2);
        s.gzip = is_gzip(std::span(s.raw, s.end));
        if (!s.gzip) return true;
        // The bytes read so far are the compressed stream's first.
        s.zs.next_in = s.raw;
        s.zs.avail_in = static_cast<uInt>(s.end);
        s.end = 0;
        s.ended = false;
        s.raw_end = false;
    }
    s.inflated = static_cast<std::uint8_t *>(std::malloc(window_bytes));
    if (!s.inflated) {
        s.end_with(library_error(PSF_ERR_NOMEM));
        return false;
    }
    s.window = s.inflated;
    return true;
}

// The file's layout as its header gives it, before the reader runs.
struct layout {
    bool psf1 = false;
    bool psf2 = false;
    bool table = false;
    std::uint32_t length = 0;
    std::uint64_t header_end = 0;    // the header with its extra bytes
    std::uint64_t bitmap_bytes = 0;  // as claimed: may pass 32 bits
};

// The header's bytes, read with the library's own field readers.
struct header_bytes {
    psfio io;  // first member: the callback gets its own address back
    std::span<const std::uint8_t> left;
};

int header_get_byte(psfio *io)
{
    auto *h = reinterpret_cast<header_bytes *>(io);
    if (h->left.empty()) return -1;
    const std::uint8_t byte = h->left.front();
    h->left = h->left.subspan(1);
    return byte;
}

layout layout_of(const std::uint8_t *head, std::size_t size)
{
    header_bytes h{};
    h.io.get_byte = header_get_byte;
    h.left = std::span(head, size);
    layout l;
    std::uint16_t low = 0, high = 0;
    if (psfio_get_word(&h.io, &low) != PSF_OK) return l;
    l.psf1 = low == PSF1_MAGIC;
    const bool whole = psfio_get_word(&h.io, &high) == PSF_OK;  // four bytes
    l.psf2 = whole && (low | std::uint32_t{high} << 16) == PSF2_MAGIC;
    if (l.psf2) {
        // version, header size, flags, length, glyph size: all present or none
        std::uint32_t version = 0, header_size = 0, flags = 0, length = 0, glyph_size = 0;
        for (std::uint32_t *field : {&version, &header_size, &flags, &length, &glyph_size})
            if (psfio_get_dword(&h.io, field) != PSF_OK || size < PSF2_HEADER_SIZE) return l;
        l.header_end = std::max(header_size, PSF2_HEADER_SIZE);
        l.table = flags & PSF_FLAG_UNICODE;
        l.length = length;
        l.bitmap_bytes = std::uint64_t{length} * glyph_size;
    } else if (l.psf1 && whole) {
        const auto mode = static_cast<std::uint8_t>(high & 0xFF), glyph_size = static_cast<std::uint8_t>(high >> 8);
        l.header_end = PSF1_HEADER_SIZE;
        l.table = mode & PSF1_MODE_TABLE;
        l.length = mode & PSF1_MODE_512 ? PSF1_GLYPHS_LARGE : PSF1_GLYPHS_SMALL;
        l.bitmap_bytes = std::uint64_t{l.length} * glyph_size;
    }
    return l;
}

// A failed read in words: what the stream saw decides between a file cut
// short, a dishonest header and a real shortage of memory.
fontfile_error failure_of(source &s, psf_result code, const layout &l, std::uint64_t stopped_at)
{
    if (s.failure.code != fontfile_code::ok) return s.failure;
    switch (code) {
    case PSF_ERR_NOT_PSF:
        return coded(l.psf1 || l.psf2 ? fontfile_code::header_cut_short : fontfile_code::not_psf);
    case PSF_ERR_ERRNO:
        return coded(fontfile_code::bitmaps_cut_short);
    case PSF_ERR_NOMEM:
        if (l.bitmap_bytes > UINT32_MAX) return coded(fontfile_code::bitmaps_beyond_32_bits);
        if (stopped_at <= (l.psf1 ? PSF1_HEADER_SIZE : PSF2_HEADER_SIZE)) {
            // The bitmap could not be had: is it there at all?
            bool there = s.drop(l.header_end - stopped_at + l.bitmap_bytes);
            if (s.failure.code != fontfile_code::ok) return s.failure;
            if (!there) return coded(fontfile_code::bitmaps_cut_short);
        }
        return library_error(code);
    case PSF_ERR_BAD_TABLE:
        // Every entry ends with 0xFF (PSF2) or 0xFFFF (PSF1): fewer ends
        // than glyphs from the table's start to the end of the input mean
        // the table stops early.
        if (l.psf2) {
            s.drain();
            if (s.failure.code != fontfile_code::ok) return s.failure;
            if (s.entry_ends >= l.length) return coded(fontfile_code::table_malformed);
        }
        return coded(fontfile_code::table_cut_short);
    default:
        return library_error(code);
    }
}

fontfile_error read_font(source &s, psf_file *font, fontfile_info *info)
{
    *info = fontfile_info{};
    if (!start(s, font)) return s.failure;
    info->form = s.gzip ? fontfile_form::gzip : fontfile_form::plain;

    // Four bytes tell a font from anything else; a PSF2 header has 32.
    s.fill_head(4);
    layout l = layout_of(s.window, s.end);
    if (!l.psf1 && !l.psf2) return s.failure.code != fontfile_code::ok ? s.failure : coded(fontfile_code::not_psf);
    if (l.psf2) {
        s.fill_head(PSF2_HEADER_SIZE);
        l = layout_of(s.window, s.end);
    }
    if (l.header_end) {
        s.table_start = l.header_end + l.bitmap_bytes;
        s.digest = l.table;
    }
    s.psf1 = l.psf1;

    psf_result code = psf_read(&s.io);
    s.account();
    s.digest = false;
    std::uint64_t stopped_at = s.consumed();
    info->font_bytes = stopped_at;
    info->table_bytes = s.table_bytes;
    info->table_crc32 = static_cast<std::uint32_t>(s.crc);
    info->table_adler32 = static_cast<std::uint32_t>(s.adler);
    info->entries_cut = s.entries_cut;
    info->first_entry_cut = s.first_entry_cut;
    info->dropped_values = s.dropped;
    if (code != PSF_OK) return failure_of(s, code, l, stopped_at);

    s.drain();
    if (s.failure.code != fontfile_code::ok) return s.failure;
    info->trailing_bytes = s.consumed() - stopped_at;
    return {};
}

// Digests what psf_write gives after the header and the bitmaps.
struct digest_sink {
    psfio io;  // first member: the callback gets its own address back
    std::uint64_t skip = 0;
    std::uint64_t written = 0;
    uLong crc = 0;
    uLong adler = 1;
    std::uint64_t bytes = 0;
    std::size_t used = 0;
    std::uint8_t buffer[4096];

    void flush()
    {
        crc = crc32(crc, buffer, static_cast<uInt>(used));
        adler = adler32(adler, buffer, static_cast<uInt>(used));
        bytes += used;
        used = 0;
    }
};

int digest_put_byte(psfio *io, std::uint8_t byte)
{
    auto *sink = reinterpret_cast<digest_sink *>(io);
    if (sink->written++ < sink->skip) return byte;
    sink->buffer[sink->used++] = byte;
    if (sink->used == sizeof sink->buffer) sink->flush();
    return byte;
}

}  // namespace

bool fontfile_is_psf(std::span<const std::uint8_t> head)
{
    const layout l = layout_of(head.data(), head.size());
    return l.psf1 || l.psf2;
}

bool fontfile_takes(std::span<const std::uint8_t> head)
{
    return is_gzip(head) || fontfile_is_psf(head);
}

fontfile_error fontfile_read_fd(int fd, psf_file *font, fontfile_info *info) noexcept
{
    return fontfile_read_fd_with(fd, {}, font, info);
}

fontfile_error fontfile_read_fd_with(int fd, const fontfile_options &options, psf_file *font,
                                     fontfile_info *info) noexcept
{
    source s;
    s.input = {options.head, fd};
    s.entry_cap = options.entry_values;
    s.tee = options.tee;
    s.tee_context = options.tee_context;
    return read_font(s, font, info);
}

fontfile_error fontfile_read_bytes(std::span<const std::uint8_t> bytes, psf_file *font,
                                   fontfile_info *info) noexcept
{
    return fontfile_read_bytes_with(bytes, {}, font, info);
}

fontfile_error fontfile_read_bytes_with(std::span<const std::uint8_t> bytes, const fontfile_options &options,
                                        psf_file *font, fontfile_info *info) noexcept
{
    source s;
    s.entry_cap = options.entry_values;
    s.tee = options.tee;
    s.tee_context = options.tee_context;
    s.memory = bytes.data();
    s.memory_left = bytes.size();
    // An empty buffer is an empty input, not a missing one.
    static const std::uint8_t nothing = 0;
    if (!s.memory) s.memory = &nothing;
    return read_font(s, font, info);
}

std::string fontfile_error_text(const fontfile_error &error)
{
    switch (error.code) {
    case fontfile_code::ok:
        return "No error";
    case fontfile_code::not_psf:
        return "File is not a PSF file";
    case fontfile_code::header_cut_short:
        return "File is cut short (its header is incomplete)";
    case fontfile_code::bitmaps_cut_short:
        return "File is cut short (its glyph bitmaps end early)";
    case fontfile_code::bitmaps_beyond_32_bits:
        return "File is cut short (its header announces more glyph bitmaps than it holds)";
    case fontfile_code::table_cut_short:
        return "File is cut short (its Unicode table ends early)";
    case fontfile_code::table_malformed:
        return "The Unicode table holds a malformed UTF-8 sequence";
    case fontfile_code::too_large:
        return "File is too large for a PSF font (4 GiB or more)";
    case fontfile_code::read_failed:
        return std::strerror(error.system_error ? error.system_error : EIO);
    case fontfile_code::bad_gzip:
        return std::string("Bad gzip stream (") + (error.detail ? error.detail : "corrupt data") + ")";
    case fontfile_code::library:
        if (error.library_code == PSF_ERR_RANGE)
            return "Fonts with a Unicode table and more than " + std::to_string(PSF_TABLE_GLYPHS_MAX) +
                   " glyphs are not supported";
        return psf_error_string(error.library_code);
    }
    return "Unknown error";
}

bool fontfile_table_as_read(psf_file *font, const fontfile_info &info) noexcept
{
    if (!(font->flags & PSF_FLAG_UNICODE)) return true;
    digest_sink sink;
    sink.io.font = font;
    sink.io.get_byte = nullptr;
    sink.io.put_byte = digest_put_byte;
    sink.io.handle.dst = nullptr;
    sink.io.remaining = 0;
    bool psf1 = font->magic == PSF1_MAGIC;
    sink.skip = (psf1 ? PSF1_HEADER_SIZE : PSF2_HEADER_SIZE) + std::uint64_t{font->length} * font->charsize;
    if (psf_write(&sink.io) != PSF_OK) return false;
    sink.flush();
    return sink.bytes == info.table_bytes && sink.crc == info.table_crc32 &&
           sink.adler == info.table_adler32;
}
