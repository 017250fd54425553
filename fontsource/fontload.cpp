// fontload.cpp - telling a font's format by its first bytes and reading it
// into a font record: a PSF file, a font gliffen-import reads, or else a
// description.
#include "fontload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "descformat.h"
#include "fontfile.h"
#include "fontreaders.h"
#include "gunzip.h"
#include "gliffen.h"
#if GLIFFEN_IMPORTED_FONTS
#include "importload.h"
#endif

namespace {

constexpr std::size_t head_size = font_signature_bytes;  // enough to tell what a file is

// An empty file is no description of an empty font: it is told as what it is.
constexpr const char *empty_file_text = "the file is empty: it holds no font";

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
std::string read_description(psf_file_holder &font, std::FILE *in, glyph_size_check check)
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

// The options of a PSF file's reading, and where its findings go.
fontfile_options watched_options(psf_watch *watch, fontfile_info &scratch, fontfile_info *&info)
{
    fontfile_options options;
    info = &scratch;
    if (!watch) return options;
    options.tee = watch->tee;
    options.tee_context = watch->tee_context;
    watch->psf = true;
    info = &watch->info;
    return options;
}

#if GLIFFEN_IMPORTED_FONTS
// The first bytes of what gzip data inflates to, enough to tell a PSF file
// from a font gliffen-import reads.
std::string inflated_head(std::string_view packed)
{
    std::string head;
    gunzip_stream stream;
    gunzip_into(packed, head, head_size, stream);
    return head.substr(0, head_size);
}
#endif

}  // namespace

std::string load_font(psf_file_holder &font, int fd, std::uint32_t strike, glyph_size_check check, psf_watch *watch)
{
    prefixed source;
    source.fd = fd;
    while (source.size < head_size) {
        ssize_t got = read_some(fd, source.head + source.size, head_size - source.size);
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        source.size += static_cast<std::size_t>(got);
    }

    if (source.size == 0) return empty_file_text;
    // gzip data is read whole, compressed, to see what it inflates to: a
    // pipe cannot be read twice.
    const std::span<const std::uint8_t> head(source.head, source.size);
    if (is_gzip(head)) {
        std::string packed;
        if (std::string message = read_font_bytes(fd, head, packed); !message.empty()) return message;
        return load_font(font, std::span(reinterpret_cast<const std::uint8_t *>(packed.data()), packed.size()),
                         strike, check, watch);
    }
    if (fontfile_takes(head)) {
        fontfile_info scratch, *info;
        fontfile_options options = watched_options(watch, scratch, info);
        options.head = head;
        return font_file_result(fontfile_read_fd_with(fd, options, &font.psf, info));
    }
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view head_text(reinterpret_cast<const char *>(source.head), source.size);
    if (const char *refusal = reader_of(format_of(head_text)).refusal) return refusal;
    if (looks_imported(head_text)) {
        std::string bytes;
        if (std::string message = read_font_bytes(fd, head, bytes); !message.empty()) return message;
        return load_imported(font.psf, std::move(bytes), strike);
    }
#endif

    if (!desc_may_begin({reinterpret_cast<const char *>(source.head), source.size})) return DESC_NOT_TEXT;
    cookie_io_functions_t functions{};
    functions.read = prefixed_read;
    file_ptr stream(fopencookie(&source, "rb", functions));
    if (!stream) return "Out of memory";
    return read_description(font, stream.get(), check);
}

std::string load_font(psf_file_holder &font, std::span<const std::uint8_t> bytes, std::uint32_t strike,
                      glyph_size_check check, psf_watch *watch)
{
    if (bytes.empty()) return empty_file_text;
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (const char *refusal = reader_of(format_of(text.substr(0, head_size))).refusal) return refusal;
    // A gzip file may hold a PCF or BDF font as well as a PSF one.
    if (looks_imported(text.substr(0, head_size)) || (is_gzip(bytes) && looks_imported(inflated_head(text))))
        return load_imported(font.psf, std::string(text), strike);
#endif
    if (fontfile_takes(bytes)) {
        fontfile_info scratch, *info;
        const fontfile_options options = watched_options(watch, scratch, info);
        return font_file_result(fontfile_read_bytes_with(bytes, options, &font.psf, info));
    }
    if (!desc_may_begin({reinterpret_cast<const char *>(bytes.data()), bytes.size()})) return DESC_NOT_TEXT;
    file_ptr stream(fmemopen(const_cast<char *>(reinterpret_cast<const char *>(bytes.data())), bytes.size(), "rb"));
    if (!stream) return "Out of memory";
    return read_description(font, stream.get(), check);
}
