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

#include "fontfile.h"
#include "fontformat.h"
#include "gunzip.h"
#include "cnvobserve.h"
#include "gliffen.h"
#if GLIFFEN_IMPORTED_FONTS
#include "importload.h"
#endif

namespace {

constexpr std::size_t head_size = font_signature_bytes;  // enough to tell what a file is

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

// What a caller keeps of a description's reading: the reader's line
// diagnostics ("Line 3: ..."), so that a failed description is reported on
// the program's one error line instead of on a line of its own before it,
// and the caller's refusal of the glyph size.
struct description_watch {
    glyph_size_check check = nullptr;
    std::string diagnostics;
    std::string refusal;
};

cnv_observer diagnostics_only(description_watch &kept)
{
    cnv_observer o{};
    o.context = &kept;
    o.line = [](void *, std::int64_t, std::string_view, cnv_state) {};
    o.line_lost = [](void *, std::int64_t, std::size_t, std::uint64_t, bool) {};
    o.header_value = [](void *, std::string_view, std::string_view, std::int32_t) {};
    o.header_end = [](void *, const psf_file &) {};
    o.glyph_value = [](void *, std::string_view, std::string_view) {};
    o.drawn = [](void *, std::string_view, cnv_pixel, cnv_pixel, bool) {};
    o.glyph_end = [](void *, const cnv_glyph &, const psf_file &) {};
    o.diagnostic = [](void *context, std::string_view text) {
        auto &k = static_cast<description_watch *>(context)->diagnostics;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (!k.empty()) k += "; ";
        k += text;
    };
    o.end = [](void *, const psf_file &, cnv_state, bool) {};
    return o;
}

const char *check_description_header(void *context, std::uint32_t width, std::uint32_t height, std::uint32_t)
{
    auto &watch = *static_cast<description_watch *>(context);
    if (!watch.check) return nullptr;
    watch.refusal = watch.check(width, height);
    return watch.refusal.empty() ? nullptr : watch.refusal.c_str();
}

std::string read_description(psf_file_holder &font, std::FILE *in, glyph_size_check check)
{
    char *bytes = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&bytes, &size);
    if (!out) return "Out of memory";
    description_watch watch;
    watch.check = check;
    const cnv_observer watcher = diagnostics_only(watch);
    const char *message = cnv_execute_checked(in, out, &watcher, check_description_header);
    const bool closed = std::fclose(out) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    const std::string &diagnostics = watch.diagnostics;
    if (message) return diagnostics.empty() ? std::string(message) : diagnostics + "; " + message;
    if (!closed) return "Out of memory";
    if (size > UINT32_MAX) return "Font too large";
    psf_result code = psf_memory_read(&font.psf, reinterpret_cast<const std::uint8_t *>(bytes),
                                      static_cast<std::uint32_t>(size));
    return code == PSF_OK ? std::string() : psf_error_string(code);
}

std::string font_file_result(const fontfile_error &error)
{
    return error.code == fontfile_code::ok ? std::string() : fontfile_error_text(error);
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

std::string load_font(psf_file_holder &font, int fd, std::uint32_t strike, glyph_size_check check)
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
    const std::span<const std::uint8_t> head(source.head, source.size);
    if (is_gzip(head)) {
        std::string packed;
        if (std::string message = read_font_bytes(fd, head, packed); !message.empty()) return message;
        return load_font(font, std::span(reinterpret_cast<const std::uint8_t *>(packed.data()), packed.size()),
                         strike, check);
    }
    if (fontfile_takes(head)) {
        fontfile_info info;
        fontfile_options options;
        options.head = head;
        return font_file_result(fontfile_read_fd_with(fd, options, &font.psf, &info));
    }
#if GLIFFEN_IMPORTED_FONTS
    if (looks_imported(std::string_view(reinterpret_cast<const char *>(source.head), source.size))) {
        std::string bytes;
        if (std::string message = read_font_bytes(fd, head, bytes); !message.empty()) return message;
        return load_imported(font.psf, std::move(bytes), strike);
    }
#endif

    cookie_io_functions_t functions{};
    functions.read = prefixed_read;
    file_ptr stream(fopencookie(&source, "rb", functions));
    if (!stream) return "Out of memory";
    return read_description(font, stream.get(), check);
}

std::string load_font(psf_file_holder &font, std::span<const std::uint8_t> bytes, std::uint32_t strike,
                      glyph_size_check check)
{
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // A gzip file may hold a PCF or BDF font as well as a PSF one.
    if (looks_imported(text.substr(0, head_size)) || (is_gzip(bytes) && looks_imported(inflated_head(text))))
        return load_imported(font.psf, std::string(text), strike);
#endif
    if (fontfile_takes(bytes)) {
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
