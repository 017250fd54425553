// gzip.h - one gzip member of some bytes, for tests that feed compressed
// fonts to the programs and the reader. Tests that include it link zlib.
#ifndef GLIFFEN_TESTS_GZIP_H
#define GLIFFEN_TESTS_GZIP_H

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

inline std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t> &plain)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> packed(deflateBound(&zs, static_cast<uLong>(plain.size())) + 64);
    zs.next_in = const_cast<Bytef *>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    return packed;
}

#endif
