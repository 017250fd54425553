// dump_check.cpp - the properties of gliffen-dump's path on one input.
#include "fuzz_check.h"
#include "dump_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "describe.h"
#include "fontfile.h"
#include "gliffen.h"
#include "gunzip.h"
#include "psf.h"
#include "psftesthooks.h"

namespace {

using bytes = std::vector<std::uint8_t>;


// Allocations past this fail, as on a machine without the memory: a bitmap
// or slot array of a megabyte is plenty for inputs of a few KiB.
constexpr std::size_t ALLOCATION_LIMIT = 1u << 20;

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
    if (!is_gzip(std::span(data, size))) return bytes(data, data + size);
    std::string out;
    gunzip_stream stream;
    const gunzip_state state =
        gunzip_into(std::string_view(reinterpret_cast<const char *>(data), size), out, limit + 1, stream);
    FUZZ_CHECK(state == gunzip_state::output || state == gunzip_state::end);
    return bytes(out.begin(), out.end());
}

}  // namespace

bool fuzz_dump(const std::uint8_t *data, std::size_t size)
{
    allocation_limit limit;  // the converter's allocations too
    psf_file_holder font;
    fontfile_info info;
    fontfile_error error = fontfile_read_bytes({data, size}, font.get(), &info);
    if (error.code != fontfile_code::ok) {
        FUZZ_CHECK(!fontfile_error_text(error).empty());
        return false;
    }

    // What the dump warns of: the description's limits and what reading lost.
    std::vector<std::string> losses = description_losses(font.psf);
    bool warned = !losses.empty() || info.trailing_bytes > 0 ||
                  (font->height != 0 && !fontfile_table_as_read(font.get(), info));

    file description, rebuilt;
    FUZZ_CHECK(description.f && rebuilt.f);
    const std::vector<std::string> comments = {"Font description written by the fuzz target"};
    FUZZ_CHECK(describe_font(description.f, font.psf, comments) == 0);
    FUZZ_CHECK(std::fflush(description.f) == 0);
    std::rewind(description.f);

    bool psf1 = font->magic == PSF1_MAGIC;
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
