// psfver - conversion of a font record to PSF1 form (8 pixels wide, 256 or
// 512 glyphs, one byte per row) and marking it as PSF2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "psf.h"
#include "psfint.h"

namespace {


// Hands every node of a dropped glyph's list back to the free list, first
// node first, each pushed on the head.
void release_list(psf_file *font, psf_unicode_node *node)
{
    while (node) {
        psf_unicode_node *next = node->next;
        node->next = font->free_list;
        font->free_list = node;
        --font->nodes_used;
        ++font->nodes_free;
        node = next;
    }
}

// Moves the first `kept` lists into the new slot array (whose other slots
// are empty) and frees the nodes of every glyph beyond it.
void move_directory(psf_file *font, psf_unicode_node **slots, std::uint32_t slot_count)
{
    std::uint32_t kept = font->length < slot_count ? font->length : slot_count;
    for (std::uint32_t i = 0; i < slot_count; ++i) slots[i] = i < kept ? font->unicode_dir[i] : nullptr;
    for (std::uint32_t i = kept; i < font->length; ++i) release_list(font, font->unicode_dir[i]);
    psf_mem_free(font->unicode_dir);
    font->unicode_dir = slots;
}

// Keeps the first byte of every row: the leftmost eight pixels, found at
// the old glyph stride (charsize) and row stride. A row whose byte would lie
// beyond the old bitmap (a width of 0, or a charsize too small for the
// geometry near the last glyph) stays zero, so nothing outside it is read;
// a row that reaches into the next glyph's bytes takes them, as the strides
// say.
void copy_rows(const psf_file *font, std::uint8_t *bitmap, std::uint32_t glyphs)
{
    std::uint64_t row_bytes = psf_row_bytes(font->width);
    std::uint64_t old_size = std::uint64_t{font->length} * font->charsize;
    std::uint32_t copied = font->length < glyphs ? font->length : glyphs;
    for (std::uint64_t i = 0; i < copied; ++i) {
        std::uint8_t *new_glyph = bitmap + i * font->height;
        for (std::uint64_t j = 0; j < font->height; ++j) {
            std::uint64_t offset = i * font->charsize + j * row_bytes;
            if (offset >= old_size) break;
            new_glyph[j] = font->data[offset];
        }
    }
}

}  // namespace

psf_result psf_force_v1(psf_file *font)
{
    if (font->magic == PSF1_MAGIC) return PSF_OK;
    if (!font->data || font->height == 0) return PSF_ERR_EMPTY;

    std::uint32_t glyphs = psf1_glyph_count(font->length);
    // Bitmap sizes stay within 32 bits, as in every record the library makes.
    std::uint64_t size = std::uint64_t{glyphs} * font->height;
    if (size > UINT32_MAX) return PSF_ERR_NOMEM;

    // Zeroed: this also blanks the padding glyphs.
    auto *bitmap = static_cast<std::uint8_t *>(psf_mem_alloc_zeroed(static_cast<std::size_t>(size)));
    if (!bitmap) return PSF_ERR_NOMEM;

    if (psf_has_unicode_dir(font)) {
        auto *slots =
            static_cast<psf_unicode_node **>(psf_mem_alloc(glyphs * sizeof(psf_unicode_node *)));
        if (!slots) {
            psf_mem_free(bitmap);
            return PSF_ERR_NOMEM;
        }
        move_directory(font, slots, glyphs);
    }

    copy_rows(font, bitmap, glyphs);
    psf_mem_free(font->data);
    font->data = bitmap;

    font->magic = PSF1_MAGIC;
    font->version = 0;
    font->headersize = PSF1_HEADER_SIZE;
    font->length = glyphs;
    font->charsize = font->height;
    font->width = PSF1_WIDTH;
    return PSF_OK;
}

psf_result psf_force_v2(psf_file *font)
{
    font->magic = PSF2_MAGIC;
    font->version = 0;
    font->headersize = PSF2_HEADER_SIZE;
    return PSF_OK;
}
