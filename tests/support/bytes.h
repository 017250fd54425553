// bytes.h - building the bytes of font files in tests: little-endian
// values, PSF1 and PSF2 headers, and joining pieces.
#ifndef GLIFFEN_TESTS_BYTES_H
#define GLIFFEN_TESTS_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "psf.h"

using bytes = std::vector<std::uint8_t>;

inline void put16(bytes &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put32(bytes &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A PSF2 header of glyphs 8 x 8 unless told otherwise.
inline bytes psf2_header(std::uint32_t flags, std::uint32_t length, std::uint32_t charsize,
                         std::uint32_t headersize = PSF2_HEADER_SIZE, std::uint32_t version = 0,
                         std::uint32_t height = 8, std::uint32_t width = 8)
{
    bytes out;
    for (std::uint32_t value : {PSF2_MAGIC, version, headersize, flags, length, charsize, height, width})
        put32(out, value);
    return out;
}

// A PSF1 header: mode byte (PSF1_MODE_*) and glyph size.
inline bytes psf1_header(std::uint8_t mode, std::uint8_t charsize)
{
    bytes out;
    put16(out, static_cast<std::uint16_t>(PSF1_MAGIC));
    out.push_back(mode);
    out.push_back(charsize);
    return out;
}

inline bytes cat(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bytes to_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }

inline std::string to_string(const bytes &data) { return std::string(data.begin(), data.end()); }

#endif
