// fontload.cpp - telling a PSF file from a font description by its first
// bytes, and reading either into a font record.
#include "fontload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <zlib.h>

#include "fontfile.h"
#include "gliffen.h"
#if GLIFFEN_IMPORTED_FONTS
#include "importload.h"
#endif

namespace {

constexpr std::size_t head_size = 16;  // enough to tell what a file is

// The most that is read or inflated of a font gliffen-import reads: no
// bitmap font is larger, and a gzip bomb stops here.
constexpr std::size_t max_imported_bytes = std::size_t{1} << 30;

// What the first bytes of a file say it is: a PSF file (plain or gzip) or,
// failing that, a description.
bool is_font_file(const std::uint8_t *head, std::size_t size)
{
    if (size >= 2 && head[0] == 0x1F && head[1] == 0x8B) return true;  // PSF in gzip, it is hoped
    if (size >= 2 && (head[0] | head[1] << 8) == PSF1_MAGIC) return true;
    if (size >= 4 && (head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24) == PSF2_MAGIC)
        return true;
    return false;
}

ssize_t read_some(int fd, void *buffer, std::size_t count)
{
    ssize_t got;
    do got = read(fd, buffer, count);
    while (got < 0 && errno == EINTR);
    return got;
}

// The bytes already looked at, then the rest of the descriptor.
struct prefixed {
    std::uint8_t head[head_size];
    std::size_t size = 0;
    std::size_t pos = 0;
    int fd = -1;
};

ssize_t prefixed_read(void *cookie, char *buffer, std::size_t count)
{
    auto *p = static_cast<prefixed *>(cookie);
    if (p->pos < p->size) {
        std::size_t given = std::min(count, p->size - p->pos);
        std::memcpy(buffer, p->head + p->pos, given);
        p->pos += given;
        return static_cast<ssize_t>(given);
    }
    return read_some(p->fd, buffer, count);
}

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The caller's refusal of the glyph size, asked when the description's
// header ends, before the reader allocates the font.
struct header_refusal {
    glyph_size_check check = nullptr;
    std::string text;
};

const char *check_description_header(void *context, std::uint32_t width, std::uint32_t height, std::uint32_t)
{
    auto &refusal = *static_cast<header_refusal *>(context);
    if (!refusal.check) return nullptr;
    refusal.text = refusal.check(width, height);
    return refusal.text.empty() ? nullptr : refusal.text.c_str();
}

// Reads a description straight into the record, and refuses what gliffen
// would refuse to write. A line diagnostic ("Line 3: ...") goes on the
// program's one error line, before the message.
std::string read_description(loaded_font &font, std::FILE *in, glyph_size_check check)
{
    header_refusal refusal{check, {}};
    cnv_options options;
    options.header_check = check_description_header;
    options.header_context = &refusal;
    cnv_result result = cnv_read(in, &font.psf, options);
    if (result.code == cnv_code::ok) result = cnv_prepare_write(&font.psf, options);
    const char *message = cnv_message(result);
    if (!message) return {};
    psf_file_delete(&font.psf);
    char diagnostic[CNV_DIAGNOSTIC_SIZE];
    std::string_view line(diagnostic, cnv_diagnostic(result, diagnostic, sizeof diagnostic));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return message;
    return std::string(line) + "; " + message;
}

std::string font_file_result(const fontfile_error &error)
{
    return error.code == fontfile_code::ok ? std::string() : fontfile_error_text(error);
}

bool is_gzip(const std::uint8_t *head, std::size_t size)
{
    return size >= 2 && head[0] == 0x1F && head[1] == 0x8B;
}

#if GLIFFEN_IMPORTED_FONTS
// Inflates gzip data (one member or more) into `out` until it holds `most`
// bytes or more; `whole` tells whether all of it came. Inflation stops
// there, so a gzip bomb costs no more than `most`.
std::string gunzip(std::string_view packed, std::string &out, std::size_t most, bool &whole)
{
    whole = false;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "Out of memory";
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    std::string message;
    char window[1 << 16];
    while (out.size() < most) {
        zs.next_out = reinterpret_cast<Bytef *>(window);
        zs.avail_out = sizeof window;
        const int status = inflate(&zs, Z_NO_FLUSH);
        out.append(window, sizeof window - zs.avail_out);
        if (status == Z_STREAM_END) {
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B && inflateReset(&zs) == Z_OK)
                continue;
            whole = true;
            break;
        }
        if (status == Z_OK || (status == Z_BUF_ERROR && zs.avail_out == 0)) continue;
        message = status == Z_MEM_ERROR ? "Out of memory"
                  : status == Z_BUF_ERROR ? "its gzip stream is cut short"
                                          : "its gzip stream is damaged";
        break;
    }
    inflateEnd(&zs);
    return message;
}

// A font gliffen-import reads, gzip-compressed or not.
std::string read_imported(loaded_font &font, std::string_view bytes, std::uint32_t strike)
{
    std::string inflated;
    if (is_gzip(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size())) {
        bool whole = false;
        if (std::string message = gunzip(bytes, inflated, max_imported_bytes + 1, whole); !message.empty())
            return message;
        if (!whole || inflated.size() > max_imported_bytes)
            return "it inflates to more than any bitmap font (1 GiB or more)";
        bytes = inflated;
    }
    return load_imported(font.psf, bytes, strike);
}

// The first bytes of what gzip data inflates to, enough to tell a PSF file
// from a font gliffen-import reads.
std::string inflated_head(std::string_view packed)
{
    std::string head;
    bool whole = false;
    gunzip(packed, head, head_size, whole);
    return head.substr(0, head_size);
}
#endif

// The rest of a descriptor after the bytes already looked at, whole.
std::string read_whole(const prefixed &source, std::string &bytes)
{
    bytes.assign(reinterpret_cast<const char *>(source.head), source.size);
    char buffer[1 << 16];
    for (ssize_t got; (got = read_some(source.fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) return std::strerror(errno);
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > max_imported_bytes) return "File is too large for a bitmap font (1 GiB or more)";
    }
    return {};
}

}  // namespace

std::string load_font(loaded_font &font, int fd, std::uint32_t strike, glyph_size_check check)
{
    prefixed source;
    source.fd = fd;
    while (source.size < head_size) {
        ssize_t got = read_some(fd, source.head + source.size, head_size - source.size);
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        source.size += static_cast<std::size_t>(got);
    }

    // gzip data is read whole, compressed, to see what it inflates to: a
    // pipe cannot be read twice.
    if (is_gzip(source.head, source.size)) {
        std::string packed;
        if (std::string message = read_whole(source, packed); !message.empty()) return message;
        return load_font(font, std::span(reinterpret_cast<const std::uint8_t *>(packed.data()), packed.size()),
                         strike, check);
    }
    if (is_font_file(source.head, source.size)) {
        fontfile_info info;
        fontfile_options options;
        options.head = std::span(source.head, source.size);
        return font_file_result(fontfile_read_fd_with(fd, options, &font.psf, &info));
    }
#if GLIFFEN_IMPORTED_FONTS
    if (looks_imported(std::string_view(reinterpret_cast<const char *>(source.head), source.size))) {
        std::string bytes;
        if (std::string message = read_whole(source, bytes); !message.empty()) return message;
        return read_imported(font, bytes, strike);
    }
#endif

    cookie_io_functions_t functions{};
    functions.read = prefixed_read;
    file_ptr stream(fopencookie(&source, "rb", functions));
    if (!stream) return "Out of memory";
    return read_description(font, stream.get(), check);
}

std::string load_font(loaded_font &font, std::span<const std::uint8_t> bytes, std::uint32_t strike,
                      glyph_size_check check)
{
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (looks_imported(text.substr(0, head_size))) return read_imported(font, text, strike);
    // A gzip file may hold a PCF or BDF font as well as a PSF one.
    if (is_gzip(bytes.data(), bytes.size()) && looks_imported(inflated_head(text)))
        return read_imported(font, text, strike);
#endif
    if (is_font_file(bytes.data(), bytes.size())) {
        fontfile_info info;
        return font_file_result(fontfile_read_bytes(bytes, &font.psf, &info));
    }
    // fmemopen wants a buffer of at least one byte.
    static char empty = 0;
    char *data = bytes.empty() ? &empty : const_cast<char *>(reinterpret_cast<const char *>(bytes.data()));
    file_ptr stream(fmemopen(data, bytes.empty() ? 1 : bytes.size(), "rb"));
    if (!stream) return "Out of memory";
    if (bytes.empty()) std::fgetc(stream.get());  // at the end: an empty description
    return read_description(font, stream.get(), check);
}
