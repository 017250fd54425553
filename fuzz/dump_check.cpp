// dump_check.cpp - the properties of gliffen-dump's path on one input.
#include "fuzz_check.h"
#include "dump_check.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "describe.h"
#include "fontfile.h"
#include "gliffen.h"
#include "psf.h"
#include "psftesthooks.h"

namespace {

using bytes = std::vector<std::uint8_t>;


// Allocations past this fail, as on a machine without the memory: a bitmap
// or slot array of a megabyte is plenty for inputs of a few KiB.
constexpr std::size_t ALLOCATION_LIMIT = 1u << 20;

struct record {
    psf_file f;
    record() { psf_file_new(&f); }
    ~record() { psf_file_delete(&f); }
    record(const record &) = delete;
    record &operator=(const record &) = delete;
};

struct allocation_limit {
    allocation_limit() { psf_mem_size_limit(ALLOCATION_LIMIT); }
    ~allocation_limit() { psf_mem_size_limit(0); }
    allocation_limit(const allocation_limit &) = delete;
    allocation_limit &operator=(const allocation_limit &) = delete;
};

struct file {
    std::FILE *f = std::tmpfile();
    ~file()
    {
        if (f) std::fclose(f);
    }
    file() = default;
    file(const file &) = delete;
    file &operator=(const file &) = delete;
};

bytes contents(std::FILE *f)
{
    bytes out;
    std::rewind(f);
    for (int c; (c = std::getc(f)) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// The input as the reader saw it: inflated (every gzip member) when it is
// gzip-compressed, at most `limit` bytes.
bytes plain_input(const std::uint8_t *data, std::size_t size, std::size_t limit)
{
    if (size < 2 || data[0] != 0x1F || data[1] != 0x8B) return bytes(data, data + size);
    bytes out;
    z_stream zs{};
    FUZZ_CHECK(inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK);
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = static_cast<uInt>(size);
    std::uint8_t chunk[16384];
    while (out.size() <= limit) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        int status = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
        if (status == Z_STREAM_END) {
            if (zs.avail_in == 0) break;
            FUZZ_CHECK(inflateReset(&zs) == Z_OK);
            continue;
        }
        FUZZ_CHECK(status == Z_OK || status == Z_BUF_ERROR);
    }
    inflateEnd(&zs);
    return out;
}

}  // namespace

bool fuzz_dump(const std::uint8_t *data, std::size_t size)
{
    allocation_limit limit;  // the converter's allocations too
    record font;
    fontfile_info info;
    fontfile_error error = fontfile_read_bytes({data, size}, &font.f, &info);
    if (error.code != fontfile_code::ok) {
        FUZZ_CHECK(!fontfile_error_text(error).empty());
        return false;
    }

    // What the dump warns of: the description's limits and what reading lost.
    std::vector<std::string> losses = description_losses(font.f);
    bool warned = !losses.empty() || info.trailing_bytes > 0 ||
                  (font.f.height != 0 && !fontfile_table_as_read(&font.f, info));

    file description, rebuilt;
    FUZZ_CHECK(description.f && rebuilt.f);
    const std::vector<std::string> comments = {"Font description written by the fuzz target"};
    FUZZ_CHECK(describe_font(description.f, font.f, comments) == 0);
    FUZZ_CHECK(std::fflush(description.f) == 0);
    std::rewind(description.f);

    bool psf1 = font.f.magic == PSF1_MAGIC;
    cnv_options options;
    options.psf1 = psf1;
    const char *message = cnv_message(cnv_convert(description.f, rebuilt.f, options));
    if (warned) return true;

    // Nothing lost: the font comes back as the input held it.
    FUZZ_CHECK(message == nullptr);
    FUZZ_CHECK(std::fflush(rebuilt.f) == 0);
    bytes back = contents(rebuilt.f);
    FUZZ_CHECK(info.font_bytes == back.size());
    FUZZ_CHECK(plain_input(data, size, back.size()) == back);
    return true;
}
