// psfucs - the Unicode directory: per-glyph code point lists whose nodes come
// from a pool of 32-node blocks with a free list.
#include <cstdint>
#include <new>

#include "psf.h"
#include "psfint.h"

namespace {

// As many slots as a PSF1 file has glyphs up to 512 glyphs, else one per
// glyph.
std::size_t slot_count(std::uint32_t length)
{
    return length <= PSF1_GLYPHS_LARGE ? psf1_glyph_count(length) : length;
}

// A new block at `memory`: no next block, its nodes chained from the last to
// the first, so that node 31 heads the chain.
psf_unicode_buffer *start_block(void *memory)
{
    auto *block = new (memory) psf_unicode_buffer;
    block->next = nullptr;
    block->nodes[0].next = nullptr;
    for (std::uint32_t i = 1; i < PSF_NODES_PER_BUFFER; ++i)
        block->nodes[i].next = &block->nodes[i - 1];
    return block;
}

// A directory's blocks are cut from slabs, larger blocks that it allocates
// as it grows. Each block is still one allocation to the test hooks, counted
// and failed as it always was, but a font of many code points costs a few
// allocations instead of one a block, and once its pool is large, a huge
// page instead of a page fault for every 4 KiB of nodes. The slabs' sizes
// are fixed, and a slab's blocks are handed out in address order, so the
// count of blocks in the chain (32 nodes each, used or free) tells where
// the next block lies, and which blocks begin a slab: no slab needs a header
// or an alignment of its own.
//
// The first two slabs are small, so that a small font touches few pages
// and takes no huge page, whose zeroing would cost more than the faults it
// spares; every later one is a huge page of its own.
constexpr std::size_t slab_bytes(std::uint32_t order)
{
    if (order == 0) return std::size_t{64} << 10;
    if (order == 1) return std::size_t{256} << 10;
    return psf_slab_align;
}
constexpr std::size_t slab_capacity(std::uint32_t order)
{
    return slab_bytes(order) / sizeof(psf_unicode_buffer);
}
static_assert(sizeof(psf_unicode_buffer) % alignof(psf_unicode_buffer) == 0);

// The slab that holds a directory's block number `index` (0: its first):
// the number of the slab's first block, and its order.
struct slab_place {
    std::size_t first;
    std::uint32_t order;
};

slab_place slab_of(std::size_t index)
{
    constexpr std::size_t small_blocks = slab_capacity(0) + slab_capacity(1);
    if (index < slab_capacity(0)) return {0, 0};
    if (index < small_blocks) return {slab_capacity(0), 1};
    const std::size_t large = slab_capacity(2);
    return {small_blocks + (index - small_blocks) / large * large, 2};
}

// The blocks in a directory's chain: 32 nodes each, in lists or free.
std::size_t blocks_held(const psf_file *font)
{
    if (!font->node_buffers) return 0;
    return (std::size_t{font->nodes_used} + font->nodes_free) / PSF_NODES_PER_BUFFER;
}

// The directory's next block, after the newest one in its slab or first in
// a new slab; null, with nothing changed, when the test hooks refuse it or
// no slab can be allocated.
psf_unicode_buffer *take_block(const psf_file *font)
{
    if (!psf_mem_request(sizeof(psf_unicode_buffer))) return nullptr;
    const std::size_t index = blocks_held(font);
    const slab_place place = slab_of(index);
    if (index != place.first) return start_block(font->node_buffers + 1);
    void *memory = psf_mem_alloc_slab(slab_bytes(place.order), place.order >= 2);
    return memory ? start_block(memory) : nullptr;
}

}  // namespace

psf_unicode_buffer *psf_malloc_unicode_buffer()
{
    void *memory = psf_mem_alloc(sizeof(psf_unicode_buffer));
    return memory ? start_block(memory) : nullptr;
}

psf_result psf_file_create_unicode(psf_file *font)
{
    std::size_t slots = slot_count(font->length);
    psf_file_delete_unicode(font);
    font->flags |= PSF_FLAG_UNICODE;

    // Sized like a bitmap: no more than 32 bits of bytes. Allocated zeroed in
    // one call (null slots), so that the slots of glyphs without a list are
    // never touched: a header claiming millions of glyphs costs no pass.
    std::uint64_t bytes = std::uint64_t{slots} * sizeof(psf_unicode_node *);
    if (bytes > UINT32_MAX) return PSF_ERR_NOMEM;
    auto *dir = static_cast<psf_unicode_node **>(psf_mem_alloc_zeroed(static_cast<std::size_t>(bytes)));
    if (!dir) return PSF_ERR_NOMEM;
    font->unicode_dir = dir;

    psf_unicode_buffer *block = take_block(font);
    if (!block) return PSF_ERR_NOMEM;
    font->node_buffers = block;
    font->nodes_used = 0;
    font->nodes_free = PSF_NODES_PER_BUFFER;
    font->free_list = &block->nodes[PSF_NODES_PER_BUFFER - 1];
    return PSF_OK;
}

void psf_file_delete_unicode(psf_file *font)
{
    if (font->unicode_dir) psf_mem_free(font->unicode_dir);
    // A slab's blocks stand together in the chain, newest first: it goes
    // with its first block, the last of them in the chain.
    std::size_t index = 0;
    for (const psf_unicode_buffer *block = font->node_buffers; block; block = block->next) ++index;
    psf_unicode_buffer *block = font->node_buffers;
    while (block) {
        psf_unicode_buffer *older = block->next;
        --index;
        if (slab_of(index).first == index) psf_mem_free(block);
        block = older;
    }
    font->unicode_dir = nullptr;
    font->free_list = nullptr;
    font->node_buffers = nullptr;
    font->nodes_used = 0;
    font->nodes_free = 0;
    font->flags &= ~PSF_FLAG_UNICODE;
}

psf_result psf_unicode_banned(std::uint32_t code_point)
{
    return psf_code_point_banned(code_point) ? PSF_ERR_BANNED : PSF_OK;
}

psf_result psf_unicode_grow_pool(psf_file *font)
{
    psf_unicode_buffer *block = take_block(font);
    if (!block) return PSF_ERR_NOMEM;
    block->next = font->node_buffers;
    font->node_buffers = block;
    block->nodes[0].next = font->free_list;
    font->free_list = &block->nodes[PSF_NODES_PER_BUFFER - 1];
    font->nodes_free += PSF_NODES_PER_BUFFER;
    return PSF_OK;
}

psf_result psf_unicode_add(psf_file *font, std::uint16_t index, std::uint32_t code_point)
{
    return psf_unicode_append(font, index, code_point, nullptr);
}

psf_result psf_unicode_delete(psf_file *font, std::uint16_t index, std::uint32_t code_point)
{
    // The flag and the code point are judged first, whatever the index; an
    // index past the glyphs would name a slot that may not exist.
    if (!psf_has_unicode_dir(font)) return PSF_ERR_NOT_UNICODE;
    if (psf_result banned = psf_unicode_banned(code_point)) return banned;
    if (index >= font->length) return PSF_ERR_RANGE;

    psf_unicode_node **link = &font->unicode_dir[index];
    while (*link) {
        psf_unicode_node *node = *link;
        if (node->code_point != code_point) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        node->next = font->free_list;
        font->free_list = node;
        --font->nodes_used;
        ++font->nodes_free;
    }
    return PSF_OK;
}

psf_result psf_unicode_lookup(const psf_file *font, std::uint32_t code_point,
                              std::uint32_t *found_index)
{
    if (!psf_has_unicode_dir(font)) return PSF_ERR_NOT_UNICODE;
    if (psf_result banned = psf_unicode_banned(code_point)) return banned;

    for (std::uint32_t i = 0; i < font->length; ++i) {
        for (const psf_unicode_node *node = font->unicode_dir[i]; node; node = node->next) {
            if (node->code_point == SEQ_SEPARATOR) break;  // only single code points count
            if (node->code_point == code_point) {
                if (found_index) *found_index = i;
                return PSF_OK;
            }
        }
    }
    return PSF_ERR_NOT_FOUND;
}

namespace {

constexpr std::uint32_t MAP_END = 0xFFFF;
constexpr std::uint32_t MAP_LOOKUP_ONLY = 0x1FFFF;
constexpr std::uint16_t MAP_LAST_CODE = 256;

}  // namespace

psf_result psf_unicode_addmap(psf_file *font, std::uint16_t index, psf_unicode_map map,
                              std::uint16_t code)
{
    if (code > MAP_LAST_CODE) return PSF_OK;
    const std::uint32_t *entry = map[code + 1];
    if (!entry) return PSF_OK;
    for (; *entry != MAP_END && *entry != MAP_LOOKUP_ONLY; ++entry) {
        if (psf_result rc = psf_unicode_add(font, index, *entry)) return rc;
    }
    return PSF_OK;
}

psf_result psf_unicode_lookupmap(const psf_file *font, psf_unicode_map map, std::uint16_t code,
                                 std::uint32_t *found_index, std::uint32_t *found_code_point)
{
    if (code > MAP_LAST_CODE) return PSF_ERR_NOT_FOUND;
    const std::uint32_t *entry = map[code + 1];
    if (!entry) return PSF_ERR_NOT_FOUND;
    for (; *entry != MAP_END; ++entry) {
        if (*entry == MAP_LOOKUP_ONLY) continue;
        if (psf_unicode_lookup(font, *entry, found_index) == PSF_OK) {
            if (found_code_point) *found_code_point = *entry;
            return PSF_OK;
        }
    }
    return PSF_ERR_NOT_FOUND;
}
