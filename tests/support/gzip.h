// gzip.h - one gzip member of some bytes, for tests that feed compressed
// fonts to the programs and the reader, and the bytes a gzip file holds
// (its members inflated by zlib alone, apart from the programs' own
// inflater). Tests that include it link zlib.
#ifndef GLIFFEN_TESTS_GZIP_H
#define GLIFFEN_TESTS_GZIP_H

#include <zlib.h>

#include <cstdint>
#include <string>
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

// A gzip file that inflates to `head` and then `mib` MiB of blanks: a font
// whose start is honest and whose size is past the memory at hand. The
// blanks come in members of 1 MiB, compressed once.
inline std::vector<std::uint8_t> gzip_font_start_then_blanks(const std::string &head, std::size_t mib)
{
    std::vector<std::uint8_t> packed = gzip_bytes(std::vector<std::uint8_t>(head.begin(), head.end()));
    const std::vector<std::uint8_t> blanks = gzip_bytes(std::vector<std::uint8_t>(std::size_t{1} << 20, ' '));
    for (std::size_t i = 0; i < mib; ++i) packed.insert(packed.end(), blanks.begin(), blanks.end());
    return packed;
}

// The bytes of gzip data: every member inflated, in order.
inline std::vector<std::uint8_t> gunzip_bytes(const std::vector<std::uint8_t> &packed)
{
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
    std::vector<std::uint8_t> plain;
    std::uint8_t chunk[65536];
    zs.next_in = const_cast<Bytef *>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK || (status == Z_STREAM_END && zs.avail_in > 0 && inflateReset(&zs) == Z_OK)) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        plain.insert(plain.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&zs);
    return plain;
}

#endif
