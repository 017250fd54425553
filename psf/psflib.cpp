// psflib - the font record's lifecycle, the library's allocator, and the
// PSF1/PSF2 reader and writer.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "psf.h"
#include "psfint.h"

// ---------------------------------------------------------------------------
// Allocation

namespace {

long allocations_left = -1;  // negative: no limit
unsigned long allocations_made = 0;

}  // namespace

void *psf_mem_alloc(std::size_t size)
{
    ++allocations_made;
    if (allocations_left == 0) return nullptr;
    if (allocations_left > 0) --allocations_left;
    return std::malloc(size ? size : 1);
}

void psf_mem_free(void *ptr)
{
    int saved = errno;
    std::free(ptr);
    errno = saved;
}

void psf_mem_fail_after(long successes) { allocations_left = successes < 0 ? -1 : successes; }

unsigned long psf_mem_alloc_count() { return allocations_made; }

// ---------------------------------------------------------------------------
// Record lifecycle

void psf_file_new(psf_file *font)
{
    font->magic = PSF2_MAGIC;
    font->version = 0;
    font->headersize = 32;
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
    std::uint64_t row_bytes = (std::uint64_t{width} + 7) / 8;
    std::uint64_t charsize = std::uint64_t{height} * row_bytes;
    if (std::uint64_t{width} + 7 > UINT32_MAX || charsize > UINT32_MAX) return PSF_ERR_NOMEM;
    std::uint64_t total = std::uint64_t{length} * charsize;
    if (total > UINT32_MAX) return PSF_ERR_NOMEM;

    auto *data = static_cast<std::uint8_t *>(psf_mem_alloc(static_cast<std::size_t>(total)));
    if (!data) return PSF_ERR_NOMEM;
    std::memset(data, 0, static_cast<std::size_t>(total));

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
