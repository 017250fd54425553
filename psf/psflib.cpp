// psflib - the font record's lifecycle, the library's allocator, and the
// PSF1/PSF2 reader and writer.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "psf.h"
#include "psfint.h"
#include "psftesthooks.h"

// ---------------------------------------------------------------------------
// Allocation

namespace {

// The test hooks' state, shared by every thread. Relaxed atomics: the
// usual path (no hook set) costs plain loads and a store, and threads that
// allocate at once never race. The count may then miss an increment, which
// only a test that allocates from one thread would notice, and it does not.
std::atomic<long> allocations_left{-1};  // negative: no limit
std::atomic<std::size_t> largest_allocation{0};  // 0: no limit
std::atomic<unsigned long> allocations_made{0};

// Counts a request and applies the test hooks: false when it must fail.
bool allocation_allowed(std::size_t size)
{
    allocations_made.store(allocations_made.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    long left = allocations_left.load(std::memory_order_relaxed);
    if (left == 0) return false;
    std::size_t largest = largest_allocation.load(std::memory_order_relaxed);
    if (largest != 0 && size > largest) return false;
    if (left > 0) allocations_left.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// The buffer that psf_mem_borrow lends. Under AddressSanitizer every borrow
// goes to the heap instead, so that reading past a borrowed block is caught
// as it would be for any other allocation.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool LEND_FROM_BUFFER = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool LEND_FROM_BUFFER = false;
#else
constexpr bool LEND_FROM_BUFFER = true;
#endif
#else
constexpr bool LEND_FROM_BUFFER = true;
#endif
constexpr std::size_t LOAN_BUFFER_SIZE = 4096;
// One buffer per thread: two threads parsing at once never share it.
alignas(std::max_align_t) thread_local unsigned char loan_buffer[LOAN_BUFFER_SIZE];
thread_local bool loan_buffer_lent = false;

// Advice that the block be backed by huge pages: one page fault for each
// 2 MiB touched instead of 512. Only advice: without huge pages the block
// is an ordinary one.
void advise_huge_pages([[maybe_unused]] void *block, [[maybe_unused]] std::size_t size)
{
#if defined(MADV_HUGEPAGE)
    madvise(block, size, MADV_HUGEPAGE);
#endif
}

#if defined(MADV_HUGEPAGE) && defined(MADV_DONTNEED)
// A zeroed block of this size or more (a bitmap, a slot array) comes on
// huge pages: for a font of 65,536 glyphs that spares hundreds of page
// faults. Below it, the zeroing of a whole huge page would cost more than
// the faults it spares.
constexpr std::size_t huge_block_least = std::size_t{512} << 10;

// A block aligned to huge pages and a whole number of them, so that each
// can be one. Its pages are given back to the system before use, so that
// it reads as zeros wherever malloc found it, without a pass over it: a
// record whose header claims a large bitmap still costs only what is
// touched. Null when the allocator has no such block; then calloc serves.
void *huge_zeroed_block(std::size_t size)
{
    std::size_t rounded = (size + psf_slab_align - 1) & ~(psf_slab_align - 1);
    if (rounded < size) return nullptr;
    void *block = nullptr;
    if (posix_memalign(&block, psf_slab_align, rounded) != 0) return nullptr;
    if (madvise(block, rounded, MADV_DONTNEED) != 0) {
        std::free(block);
        return nullptr;
    }
    advise_huge_pages(block, rounded);
    return block;
}
#else
constexpr std::size_t huge_block_least = SIZE_MAX;
void *huge_zeroed_block(std::size_t) { return nullptr; }
#endif

}  // namespace

void *psf_mem_alloc(std::size_t size)
{
    if (!allocation_allowed(size)) return nullptr;
    return std::malloc(size ? size : 1);
}

void *psf_mem_alloc_zeroed(std::size_t size)
{
    if (!allocation_allowed(size)) return nullptr;
    if (size >= huge_block_least) {
        if (void *block = huge_zeroed_block(size)) return block;
    }
    return std::calloc(size ? size : 1, 1);
}

bool psf_mem_request(std::size_t size) { return allocation_allowed(size); }

void *psf_mem_alloc_slab(std::size_t size, bool huge)
{
    if (!huge) return std::malloc(size);
    void *block = nullptr;
    if (posix_memalign(&block, psf_slab_align, size) != 0) return nullptr;
    advise_huge_pages(block, size);
    return block;
}

void psf_mem_free(void *ptr)
{
    int saved = errno;
    std::free(ptr);
    errno = saved;
}

void *psf_mem_borrow(std::size_t size)
{
    if (!LEND_FROM_BUFFER || loan_buffer_lent || size > LOAN_BUFFER_SIZE) return psf_mem_alloc(size);
    if (!allocation_allowed(size)) return nullptr;
    loan_buffer_lent = true;
    return loan_buffer;
}

void psf_mem_return(void *ptr)
{
    if (ptr == loan_buffer)
        loan_buffer_lent = false;
    else
        psf_mem_free(ptr);
}

void psf_mem_fail_after(long successes)
{
    allocations_left.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

void psf_mem_size_limit(std::size_t largest) { largest_allocation.store(largest, std::memory_order_relaxed); }

unsigned long psf_mem_alloc_count() { return allocations_made.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Record lifecycle

void psf_file_new(psf_file *font)
{
    font->magic = PSF2_MAGIC;
    font->version = 0;
    font->headersize = PSF2_HEADER_SIZE;
    font->flags = 0;
    font->length = 0;
    font->charsize = 0;
    font->height = 0;
    font->width = 0;
    font->data = nullptr;
    font->unicode_dir = nullptr;
    font->free_list = nullptr;
    font->node_buffers = nullptr;
    font->nodes_used = 0;
    font->nodes_free = 0;
}

psf_result psf_file_create(psf_file *font, std::uint32_t width, std::uint32_t height,
                           std::uint32_t length, std::uint8_t unicode)
{
    psf_file_delete(font);

    // A geometry whose sizes do not fit 32 bits is refused like a bitmap
    // that cannot be allocated: a smaller bitmap would not hold its glyphs.
    std::uint64_t row_bytes = psf_row_bytes(width);
    std::uint64_t charsize = std::uint64_t{height} * row_bytes;
    if (std::uint64_t{width} + 7 > UINT32_MAX || charsize > UINT32_MAX) return PSF_ERR_NOMEM;
    std::uint64_t total = std::uint64_t{length} * charsize;
    if (total > UINT32_MAX) return PSF_ERR_NOMEM;

    auto *data = static_cast<std::uint8_t *>(psf_mem_alloc_zeroed(static_cast<std::size_t>(total)));
    if (!data) return PSF_ERR_NOMEM;

    font->data = data;
    font->height = height;
    font->width = width;
    font->charsize = static_cast<std::uint32_t>(charsize);
    font->length = length;
    if (unicode) return psf_file_create_unicode(font);
    return PSF_OK;
}

void psf_file_delete(psf_file *font)
{
    psf_file_delete_unicode(font);
    if (font->data) psf_mem_free(font->data);
    psf_file_new(font);
}

// ---------------------------------------------------------------------------
// Reader and writer

namespace {

// The directory files entries under 16-bit glyph indexes.
constexpr std::uint32_t MAX_TABLE_GLYPHS = PSF_TABLE_GLYPHS_MAX;

bool is_psf1(const psf_file *font) { return font->magic == PSF1_MAGIC; }

// The header fields of a file, gathered before the record is touched.
struct header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t headersize;
    std::uint32_t flags;
    std::uint32_t length;
    std::uint32_t charsize;
    std::uint32_t height;
    std::uint32_t width;
};

psf_result read_header(psfio *io, header *h)
{
    std::uint32_t first = 0;
    if (psf_result rc = psfio_get_dword(io, &first)) return rc;

    if (first == PSF2_MAGIC) {
        h->magic = PSF2_MAGIC;
        if (psfio_get_dword(io, &h->version) != PSF_OK) return PSF_ERR_NOT_PSF;
        if (h->version != 0) return PSF_ERR_VERSION;
        std::uint32_t *rest[] = {&h->headersize, &h->flags,  &h->length,
                                 &h->charsize,   &h->height, &h->width};
        for (std::uint32_t *field : rest) {
            if (psfio_get_dword(io, field) != PSF_OK) return PSF_ERR_NOT_PSF;
        }
        return PSF_OK;
    }

    if ((first & 0xFFFF) != PSF1_MAGIC) return PSF_ERR_NOT_PSF;
    std::uint32_t mode = (first >> 16) & 0xFF;
    std::uint32_t charsize = first >> 24;
    if (mode > PSF1_MODE_MAX) return PSF_ERR_VERSION;
    h->magic = PSF1_MAGIC;
    h->version = 0;
    h->headersize = PSF1_HEADER_SIZE;
    h->flags = (mode & PSF1_MODE_TABLE) ? PSF_FLAG_UNICODE : 0;
    h->length = (mode & PSF1_MODE_512) ? PSF1_GLYPHS_LARGE : PSF1_GLYPHS_SMALL;
    h->charsize = charsize;
    h->height = charsize;
    h->width = 8;
    return PSF_OK;
}

// Header bytes after the 32 that the reader knows: skipped, not stored.
std::uint32_t extra_header_bytes(const header &h)
{
    if (h.magic != PSF2_MAGIC || h.headersize <= PSF2_HEADER_SIZE) return 0;
    return h.headersize - PSF2_HEADER_SIZE;
}

void skip_bytes(psfio *io, std::uint32_t count)
{
    // Failures are ignored (the reads that follow fail in their turn), but
    // the skip ends at the first one so that a header claiming gigabytes of
    // extra bytes costs no more than the input holds.
    std::uint8_t byte = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (psfio_get_byte(io, &byte) != PSF_OK) return;
    }
}

void store_header(psf_file *font, const header &h, std::uint8_t *data)
{
    font->magic = h.magic;
    font->version = h.version;
    font->headersize = h.headersize;
    font->flags = h.flags;
    font->length = h.length;
    font->charsize = h.charsize;
    font->height = h.height;
    font->width = h.width;
    font->data = data;
}

// Reads glyph index's table entry and appends it to the glyph's list, which
// is empty on entry. The tail pointer keeps one long entry linear.
psf_result psf_read_ucs_dir(psfio *io, std::uint16_t index)
{
    psf_file *font = io->font;
    psf_unicode_node *tail = nullptr;
    bool psf1 = is_psf1(font);
    for (;;) {
        std::uint32_t code_point = 0;
        if (psf1) {
            std::uint16_t value = 0;
            if (psfio_get_word(io, &value) != PSF_OK) return PSF_ERR_BAD_TABLE;
            if (value == PSF1_ENTRY_END) return PSF_OK;
            code_point = value;
        } else {
            std::uint8_t lead = 0;
            if (psfio_get_byte(io, &lead) != PSF_OK) return PSF_ERR_BAD_TABLE;
            if (lead == PSF2_ENTRY_END) return PSF_OK;
            if (lead == PSF2_SEQ_START)
                code_point = SEQ_SEPARATOR;
            else if (psfio_get_utf8(io, lead, &code_point) != PSF_OK)
                return PSF_ERR_BAD_TABLE;
        }
        psf_result rc = psf_unicode_append(font, index, code_point, &tail);
        if (rc != PSF_OK && rc != PSF_ERR_BANNED) return rc;  // banned ones are dropped
    }
}

// Reads up to `count` bytes of the bitmap and returns how many came.
std::uint32_t read_bitmap(psfio *io, std::uint8_t *dest, std::uint32_t count)
{
    psfio_get_byte_fn get = io->get_byte;
    std::uint32_t got = 0;
    for (; got < count; ++got) {
        int c = get(io);
        if (c < 0) break;
        dest[got] = static_cast<std::uint8_t>(c);
    }
    return got;
}

// After a bitmap cut short, the record keeps the header read but counts
// only the glyphs whose bytes all came: its length and charsize then never
// describe more bitmap than it holds, and nothing that writes or converts
// the record reaches bytes that were never read.
void keep_whole_glyphs(psf_file *font, std::uint32_t got)
{
    font->length = font->charsize ? got / font->charsize : 0;
}

}  // namespace

psf_result psf_read(psfio *io)
{
    psf_file *font = io->font;
    header h{};
    if (psf_result rc = read_header(io, &h)) return rc;

    std::uint64_t bitmap_size = std::uint64_t{h.length} * h.charsize;
    if (bitmap_size > UINT32_MAX) return PSF_ERR_NOMEM;
    auto size = static_cast<std::uint32_t>(bitmap_size);
    std::uint32_t extra = extra_header_bytes(h);
    bool table = (h.flags & PSF_FLAG_UNICODE) != 0;
    // The directory files entries under 16-bit glyph indexes: a table for
    // more glyphs could only be filed under the wrong ones.
    if (table && h.length > MAX_TABLE_GLYPHS) return PSF_ERR_RANGE;

    // When the input's size is known, a bitmap larger than what is left can
    // only be cut short: the bitmap allocated holds just what is left, and
    // the read fails as it would have, with the header stored and the bytes
    // that were there read into the bitmap.
    std::uint32_t readable = size;
    std::uint32_t left = 0;
    if (psfio_source_size(io, &left)) {
        std::uint32_t after_header = left > extra ? left - extra : 0;
        if (readable > after_header) readable = after_header;
    }

    auto *data = static_cast<std::uint8_t *>(psf_mem_alloc(readable));
    if (!data) return PSF_ERR_NOMEM;

    psf_file_delete(font);
    store_header(font, h, data);
    skip_bytes(io, extra);
    int saved_errno = errno;
    errno = 0;
    std::uint32_t got = read_bitmap(io, data, readable);
    if (got < size) {
        // The byte that finds the end of the input, as in a full read.
        if (got == readable) {
            std::uint8_t beyond = 0;
            psfio_get_byte(io, &beyond);
        }
        // A source that simply ran out sets no errno; the message must
        // still tell of a file cut short rather than read "Success".
        if (errno == 0) errno = ENODATA;
        keep_whole_glyphs(font, got);
        return PSF_ERR_ERRNO;
    }
    errno = saved_errno;

    if (!table) return PSF_OK;
    if (psf_result rc = psf_file_create_unicode(font)) return rc;
    for (std::uint32_t i = 0; i < font->length; ++i) {
        if (psf_result rc = psf_read_ucs_dir(io, static_cast<std::uint16_t>(i))) return rc;
    }
    return PSF_OK;
}

namespace {

const psf_unicode_node *glyph_list(const psf_file *font, std::uint32_t index)
{
    // A directory whose slot array was never built holds no entries.
    return font->unicode_dir ? font->unicode_dir[index] : nullptr;
}

// Glyphs whose lists are fetched ahead of the walk of a whole directory.
constexpr std::uint32_t LISTS_AHEAD = 48;

// Asks for the first node of a glyph's list a few glyphs ahead of the one
// being walked: the nodes lie scattered over the pool, and a walk that
// waited for each in turn would spend most of its time waiting.
// A record whose table failed to read may have the Unicode flag without a
// directory: there is nothing to fetch.
void fetch_list_ahead(const psf_file *font, std::uint32_t index, std::uint32_t slots)
{
    if (font->unicode_dir && index + LISTS_AHEAD < slots) __builtin_prefetch(font->unicode_dir[index + LISTS_AHEAD]);
}

// Refuses, before a byte is written, a record that its layout cannot hold:
// the PSF1 charsize byte and 16-bit table, or a value without a UTF-8 form.
psf_result check_layout(const psf_file *font)
{
    bool psf1 = is_psf1(font);
    if (psf1 && font->charsize > PSF1_HEIGHT_MAX) return PSF_ERR_RANGE;
    if (!(font->flags & PSF_FLAG_UNICODE)) return PSF_OK;

    // In a PSF1 table 0xFFFF ends an entry, so the largest value is 0xFFFE.
    std::uint32_t largest = psf1 ? SEQ_SEPARATOR : PSF_UTF8_MAX_VALUE;
    for (std::uint32_t i = 0; i < font->length; ++i) {
        fetch_list_ahead(font, i, font->length);
        for (const psf_unicode_node *node = glyph_list(font, i); node; node = node->next) {
            if (node->code_point > largest) return psf1 ? PSF_ERR_RANGE : PSF_ERR_BAD_STRING;
        }
    }
    return PSF_OK;
}

// The header writes are not interrupted by a refused byte: every field is
// offered to the sink. The caller still hears of a refusal through the
// result, so that a font that is all header (no glyph bytes, no table) is
// never reported written when it was not.
bool write_psf1_header(psfio *io, const psf_file *font)
{
    std::uint8_t mode = 0;
    if (font->length > PSF1_GLYPHS_SMALL) mode |= PSF1_MODE_512;
    if (font->flags & PSF_FLAG_UNICODE) mode |= PSF1_MODE_TABLE;
    bool ok = psfio_put_word(io, static_cast<std::uint16_t>(PSF1_MAGIC)) == PSF_OK;
    ok &= psfio_put_byte(io, mode) == PSF_OK;
    ok &= psfio_put_byte(io, static_cast<std::uint8_t>(font->charsize)) == PSF_OK;
    return ok;
}

bool write_psf2_header(psfio *io, const psf_file *font)
{
    // Always a 32-byte header: a record read with another headersize keeps
    // it in memory, but no extra header bytes are written.
    const std::uint32_t fields[] = {font->magic, font->version,  PSF2_HEADER_SIZE,
                                    font->flags, font->length,   font->charsize,
                                    font->height, font->width};
    bool ok = true;
    for (std::uint32_t field : fields) ok &= psfio_put_dword(io, field) == PSF_OK;
    return ok;
}

psf_result put_zeros(psfio *io, std::uint64_t count)
{
    // Handed on in runs, so that a sink that takes runs gets them.
    static const std::uint8_t zeros[4096] = {};
    while (count) {
        auto run = static_cast<std::uint32_t>(count < sizeof zeros ? count : sizeof zeros);
        if (psfio_put_bytes(io, zeros, run) != PSF_OK) return PSF_ERR_ERRNO;
        count -= run;
    }
    return PSF_OK;
}

// The Unicode table is gathered into runs before it reaches the sink. The
// sink is offered the same bytes in the same order, and the write ends at
// the first byte it refuses, as when each value went out by itself. Runs
// this long reach a file stream's system write without its own small buffer.
struct table_writer {
    psfio *io = nullptr;
    std::uint32_t used = 0;
    std::uint8_t bytes[32768];

    bool flush()
    {
        std::uint32_t count = used;
        used = 0;
        return psfio_put_bytes(io, bytes, count) == PSF_OK;
    }
};

// Each glyph slot's entry, its list of values and then the terminator, in
// one form. Before each value the run goes out when it may have no room for
// the longest form; the count of bytes in the run stays in a register
// between those tests.
template <bool PSF1>
psf_result write_entries(table_writer &table, const psf_file *font, std::uint32_t slots)
{
    constexpr std::uint32_t last_start = sizeof table.bytes - PSF_UTF8_MAX_BYTES;
    static_assert(PSF_UTF8_MAX_BYTES >= 2, "room for a PSF1 value too");
    std::uint8_t *const bytes = table.bytes;
    std::uint32_t used = table.used;
    for (std::uint32_t i = 0; i < slots; ++i) {
        fetch_list_ahead(font, i, font->length);
        const psf_unicode_node *node = i < font->length ? glyph_list(font, i) : nullptr;
        for (;; node = node->next) {
            if (used > last_start) {
                table.used = used;
                if (!table.flush()) return PSF_ERR_ERRNO;
                used = 0;
            }
            if (!node) break;
            const std::uint32_t value = node->code_point;
            if constexpr (PSF1) {
                bytes[used] = static_cast<std::uint8_t>(value & 0xFF);
                bytes[used + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
                used += 2;
            } else if (value == SEQ_SEPARATOR) {
                bytes[used++] = PSF2_SEQ_START;
            } else {
                used += psfio_utf8_form(value, bytes + used);
            }
        }
        if constexpr (PSF1) {
            bytes[used] = static_cast<std::uint8_t>(PSF1_ENTRY_END & 0xFF);
            bytes[used + 1] = static_cast<std::uint8_t>(PSF1_ENTRY_END >> 8);
            used += 2;
        } else {
            bytes[used++] = PSF2_ENTRY_END;
        }
    }
    table.used = used;
    return PSF_OK;
}

// One entry for each of the file's glyph slots: a glyph's list, or an empty
// entry for a blank slot that pads a PSF1 file. A reader finds as many
// entries as the header announces glyphs. check_layout has made sure that
// every value has its form.
psf_result write_table(psfio *io, const psf_file *font, std::uint32_t slots, bool psf1)
{
    table_writer table;
    table.io = io;
    psf_result rc = psf1 ? write_entries<true>(table, font, slots) : write_entries<false>(table, font, slots);
    if (rc != PSF_OK) return rc;
    return table.flush() ? PSF_OK : PSF_ERR_ERRNO;
}

}  // namespace

psf_result psf_write_refusal(const psf_file *font)
{
    if (!font->data || font->height == 0) return PSF_ERR_EMPTY;
    return check_layout(font);
}

psf_result psf_write(psfio *io)
{
    const psf_file *font = io->font;
    if (psf_result rc = psf_write_refusal(font)) return rc;

    bool psf1 = is_psf1(font);
    bool header_written = psf1 ? write_psf1_header(io, font) : write_psf2_header(io, font);
    std::uint32_t slots = font->length;
    if (psf1) slots = psf1_glyph_count(font->length);

    std::uint32_t glyphs = font->length < slots ? font->length : slots;
    if (psfio_put_bytes(io, font->data, glyphs * font->charsize) != PSF_OK) return PSF_ERR_ERRNO;
    if (glyphs < slots && put_zeros(io, std::uint64_t{slots - glyphs} * font->charsize) != PSF_OK)
        return PSF_ERR_ERRNO;

    if (font->flags & PSF_FLAG_UNICODE) {
        if (psf_result rc = write_table(io, font, slots, psf1)) return rc;
    }
    return header_written ? PSF_OK : PSF_ERR_ERRNO;
}
