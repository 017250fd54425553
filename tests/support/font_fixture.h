// Helpers shared by the library's unit tests: a glyph's list as a vector,
// the directory's invariants, and a guard that lifts the allocation limit
// again. Records are held by psf.h's psf_file_holder.
#ifndef GLIFFEN_TESTS_FONT_FIXTURE_H
#define GLIFFEN_TESTS_FONT_FIXTURE_H

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "psf.h"
#include "psftesthooks.h"

// Makes allocations fail after `successes` more, for the guard's lifetime.
struct FailAfter {
    explicit FailAfter(long successes) { psf_mem_fail_after(successes); }
    ~FailAfter() { psf_mem_fail_after(-1); }
    FailAfter(const FailAfter &) = delete;
    FailAfter &operator=(const FailAfter &) = delete;
};

inline std::vector<std::uint32_t> list_of(const psf_unicode_node *node)
{
    std::vector<std::uint32_t> values;
    for (; node; node = node->next) values.push_back(node->code_point);
    return values;
}

inline std::vector<std::uint32_t> glyph_list(const psf_file *font, std::uint32_t index)
{
    return list_of(font->unicode_dir[index]);
}

// Appends every value to the glyph's list, asserting success.
inline void add_all(psf_file *font, std::uint16_t index, const std::vector<std::uint32_t> &values)
{
    for (std::uint32_t value : values) ASSERT_EQ(psf_unicode_add(font, index, value), PSF_OK);
}

inline std::size_t count_nodes(const psf_unicode_node *node)
{
    std::size_t count = 0;
    for (; node; node = node->next) ++count;
    return count;
}

inline std::size_t count_blocks(const psf_file *font)
{
    std::size_t count = 0;
    for (const psf_unicode_buffer *block = font->node_buffers; block; block = block->next) ++count;
    return count;
}

// Every node of a complete directory is counted once: in the lists of
// `slots` glyph slots, or on the free list.
inline void expect_directory_invariants(const psf_file *font, std::uint32_t slots)
{
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < slots; ++i) used += count_nodes(font->unicode_dir[i]);
    std::size_t free_nodes = count_nodes(font->free_list);
    EXPECT_EQ(used, font->nodes_used);
    EXPECT_EQ(free_nodes, font->nodes_free);
    EXPECT_EQ(font->nodes_used + font->nodes_free, PSF_NODES_PER_BUFFER * count_blocks(font));
    EXPECT_EQ(font->free_list == nullptr, font->nodes_free == 0);
}

#endif
