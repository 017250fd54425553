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

}  // namespace

psf_unicode_buffer *psf_malloc_unicode_buffer()
{
    void *memory = psf_mem_alloc(sizeof(psf_unicode_buffer));
    if (!memory) return nullptr;
    auto *block = new (memory) psf_unicode_buffer;
    block->next = nullptr;
    // Chained from the last node to the first, so node 31 heads the chain.
    block->nodes[0].next = nullptr;
    for (std::uint32_t i = 1; i < PSF_NODES_PER_BUFFER; ++i)
        block->nodes[i].next = &block->nodes[i - 1];
    return block;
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

    psf_unicode_buffer *block = psf_malloc_unicode_buffer();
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
    psf_unicode_buffer *block = font->node_buffers;
    while (block) {
        psf_unicode_buffer *older = block->next;
        psf_mem_free(block);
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
    psf_unicode_buffer *block = psf_malloc_unicode_buffer();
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
