// psfint.h - what the library's modules share and the public header does
// not show: the allocator's zeroed, borrowed and slab blocks, the directory's
// append with a tail, the UTF-8 coder and the module-private streams. Only
// the library and its own unit tests see it (the psf_internal target).
#ifndef GLIFFEN_PSFINT_H
#define GLIFFEN_PSFINT_H

#include <cstddef>
#include <cstdint>

#include "psf.h"

// psf_mem_alloc for a block of zero bytes. Memory fresh from the system is
// zero already and is not written again: a large bitmap costs no pass.
void *psf_mem_alloc_zeroed(std::size_t size);

// A working buffer for the length of one call, given back with
// psf_mem_return before the call returns, in the same thread. It is counted
// and made to fail by the test hooks exactly as psf_mem_alloc is, but a
// request of up to a few KiB is lent from a buffer that each thread keeps
// for the purpose: a call made once per glyph then costs no malloc and
// free, and threads never share it. A second borrow while the buffer is
// out, or a larger one, is served from the heap.
void *psf_mem_borrow(std::size_t size);
void psf_mem_return(void *ptr);

// Counts a request of `size` bytes and applies the test hooks to it as
// psf_mem_alloc does, without allocating: false when it must fail. For the
// pieces that the library hands out of a larger block it holds, each of
// which stands for one allocation.
bool psf_mem_request(std::size_t size);

// A huge page: the size and alignment of the directory's large slabs and
// the unit of large zeroed blocks.
inline constexpr std::size_t psf_slab_align = std::size_t{2} << 20;

// A block of `size` bytes for the library to cut into pieces; with `huge`
// (`size` then psf_slab_align), aligned to a huge page and on one where the
// system gives it. Not seen by the test hooks (the pieces are). Null when
// memory runs out; released with psf_mem_free.
void *psf_mem_alloc_slab(std::size_t size, bool huge);

// psf_unicode_banned's test, for the library's own loops.
inline bool psf_code_point_banned(std::uint32_t code_point)
{
    return (code_point >= 0xFDD0 && code_point <= 0xFDEF) || (code_point & 0xFFFF) == 0xFFFF;
}

// Puts a new block of nodes at the front of the chain and its nodes on the
// free list. PSF_ERR_NOMEM, with the record unchanged, when no block can be
// allocated.
psf_result psf_unicode_grow_pool(psf_file *font);

// A node off the free list, holding code_point and linked to nothing, with
// the pool grown first when the list is empty; null, with the record
// unchanged, when no block can be allocated. The callers have made the
// checks of psf_unicode_add.
inline psf_unicode_node *psf_unicode_take_node(psf_file *font, std::uint32_t code_point)
{
    if (font->nodes_free == 0 && psf_unicode_grow_pool(font) != PSF_OK) return nullptr;
    psf_unicode_node *node = font->free_list;
    font->free_list = node->next;
    node->next = nullptr;
    node->code_point = code_point;
    --font->nodes_free;
    ++font->nodes_used;
    return node;
}

// psf_unicode_add with a tail pointer, for callers that fill one glyph's
// list in a row: when *tail is the list's last node the list is not walked.
// *tail is updated to the new node. A null tail walks the list as
// psf_unicode_add does. Inline: the table reader calls it once per code
// point.
inline psf_result psf_unicode_append(psf_file *font, std::uint16_t index, std::uint32_t code_point,
                                     psf_unicode_node **tail)
{
    if (index >= font->length) return PSF_ERR_RANGE;
    if (!psf_has_unicode_dir(font)) return PSF_ERR_NOT_UNICODE;
    if (psf_code_point_banned(code_point)) return PSF_ERR_BANNED;
    psf_unicode_node *node = psf_unicode_take_node(font, code_point);
    if (!node) return PSF_ERR_NOMEM;

    psf_unicode_node **slot = &font->unicode_dir[index];
    if (!*slot) {
        *slot = node;
    } else if (tail && *tail) {
        (*tail)->next = node;
    } else {
        psf_unicode_node *last = *slot;
        while (last->next) last = last->next;
        last->next = node;
    }
    if (tail) *tail = node;
    return PSF_OK;
}

// Writes the UTF-8 form of a code point up to PSF_UTF8_MAX_VALUE into form,
// which has room for PSF_UTF8_MAX_BYTES, and returns its length. Inline: the table writer
// calls it once per code point.
inline std::uint32_t psfio_utf8_form(std::uint32_t code_point, std::uint8_t *form)
{
    auto continuation = [](std::uint32_t bits) { return static_cast<std::uint8_t>(0x80 | (bits & 0x3F)); };
    // The forms of up to four bytes, those of every Unicode code point,
    // written straight; the longer ones by the loop below.
    if (code_point < 0x80) {
        form[0] = static_cast<std::uint8_t>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        form[0] = static_cast<std::uint8_t>(0xC0 | (code_point >> 6));
        form[1] = continuation(code_point);
        return 2;
    }
    if (code_point < 0x10000) {
        form[0] = static_cast<std::uint8_t>(0xE0 | (code_point >> 12));
        form[1] = continuation(code_point >> 6);
        form[2] = continuation(code_point);
        return 3;
    }

    if (code_point <= PSF_UNICODE_LAST) {
        form[0] = static_cast<std::uint8_t>(0xF0 | (code_point >> 18));
        form[1] = continuation(code_point >> 12);
        form[2] = continuation(code_point >> 6);
        form[3] = continuation(code_point);
        return 4;
    }
    // The lead byte starts with as many 1 bits as the form has bytes.
    std::uint32_t length = psf_utf8_length(code_point);
    auto lead_bits = static_cast<std::uint8_t>(0xFF00 >> length);

    // Fill from the last continuation byte back to the lead: the 6-bit
    // groups run from the most significant to the least.
    std::uint32_t rest = code_point;
    for (std::uint32_t k = length - 1; k > 0; --k) {
        form[k] = continuation(rest);
        rest >>= 6;
    }
    form[0] = static_cast<std::uint8_t>(lead_bits | rest);
    return length;
}

// Streams over the module-private sources and sinks, as the four wrappers
// build them (the file handle or buffer address, and the count for memory).
psfio psfio_file_source(psf_file *font, std::FILE *stream);
psfio psfio_file_sink(psf_file *font, std::FILE *stream);
psfio psfio_memory_source(psf_file *font, const std::uint8_t *bytes, std::uint32_t count);
psfio psfio_memory_sink(psf_file *font, std::uint8_t *buffer, std::uint32_t capacity);

// True when the unread size of the stream's source is known (a memory
// buffer, or a regular file), and then stored in *left (at most UINT32_MAX);
// the reader uses it to refuse a bitmap or a table the input cannot hold
// before allocating for it. False for any other source.
bool psfio_source_size(const psfio *io, std::uint32_t *left);

#endif
