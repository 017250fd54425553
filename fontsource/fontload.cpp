// fontload.cpp - telling a PSF file from a font description by its first
// bytes, and reading either into a font record.
#include "fontload.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <zlib.h>

#include "fontfile.h"
#include "cnvobserve.h"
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

bool write_all(int fd, const std::uint8_t *bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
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

// An observer that keeps only the reader's line diagnostics ("Line 3: ..."),
// so that a failed description is reported on the program's one error line
// instead of on a line of its own before it.
cnv_observer diagnostics_only(std::string &kept)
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
        auto &k = *static_cast<std::string *>(context);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (!k.empty()) k += "; ";
        k += text;
    };
    o.end = [](void *, const psf_file &, cnv_state, bool) {};
    return o;
}

std::string read_description(loaded_font &font, std::FILE *in)
{
    char *bytes = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&bytes, &size);
    if (!out) return "Out of memory";
    std::string diagnostics;
    const cnv_observer watcher = diagnostics_only(diagnostics);
    const char *message = cnv_execute_observed(in, out, &watcher);
    const bool closed = std::fclose(out) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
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

// A font file whose first bytes were read already and cannot be read again
// (a pipe): a second pipe hands the reader those bytes and then the rest.
std::string read_font_through_pipe(loaded_font &font, const prefixed &source)
{
    int ends[2];
    if (pipe(ends) != 0) return std::strerror(errno);
    // A reader that stops early closes its end; the feeder then sees EPIPE.
    signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&source, out = ends[1]] {
        std::uint8_t buffer[1 << 16];
        bool ok = write_all(out, source.head, source.size);
        for (ssize_t got; ok && (got = read_some(source.fd, buffer, sizeof buffer)) > 0;)
            ok = write_all(out, buffer, static_cast<std::size_t>(got));
        close(out);
    });
    fontfile_info info;
    fontfile_error error = fontfile_read_fd(ends[0], &font.psf, &info);
    close(ends[0]);
    feeder.join();
    return font_file_result(error);
}


bool is_gzip(const std::uint8_t *head, std::size_t size)
{
    return size >= 2 && head[0] == 0x1F && head[1] == 0x8B;
}

#if GLIFFEN_IMPORTED_FONTS
// Inflates gzip data (one member or more), up to `limit` bytes (a message
// past it).
std::string gunzip(std::string_view packed, std::string &out, std::size_t limit = max_imported_bytes)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "Out of memory";
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    std::string message;
    char window[1 << 16];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(window);
        zs.avail_out = sizeof window;
        const int status = inflate(&zs, Z_NO_FLUSH);
        out.append(window, sizeof window - zs.avail_out);
        if (out.size() > limit) {
            message = "it inflates to more than any bitmap font (1 GiB or more)";
            break;
        }
        if (status == Z_STREAM_END) {
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B && inflateReset(&zs) == Z_OK)
                continue;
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

// True when gzip data that holds no PSF font begins like a font that
// gliffen-import reads: only its first window is inflated, so that a gzip
// bomb of anything else costs no memory.
bool gzip_holds_imported(std::string_view packed)
{
    std::string head;
    gunzip(packed, head, head_size);
    return looks_imported(std::string_view(head).substr(0, head_size));
}

// A font gliffen-import reads, gzip-compressed or not.
std::string read_imported(loaded_font &font, std::string_view bytes, std::uint32_t strike)
{
    std::string inflated;
    if (is_gzip(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size())) {
        if (std::string message = gunzip(bytes, inflated); !message.empty()) return message;
        bytes = inflated;
    }
    return load_imported(font.psf, bytes, strike);
}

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
#endif

}  // namespace

std::string load_font(loaded_font &font, int fd, std::uint32_t strike)
{
    prefixed source;
    source.fd = fd;
    while (source.size < head_size) {
        ssize_t got = read_some(fd, source.head + source.size, head_size - source.size);
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        source.size += static_cast<std::size_t>(got);
    }

    if (is_font_file(source.head, source.size)) {
        if (const off_t start = lseek(fd, -static_cast<off_t>(source.size), SEEK_CUR); start >= 0) {
            fontfile_info info;
            const fontfile_error error = fontfile_read_fd(fd, &font.psf, &info);
#if GLIFFEN_IMPORTED_FONTS
            // A gzip file that holds no PSF font may hold a PCF or BDF font.
            if (error.code == fontfile_code::not_psf && is_gzip(source.head, source.size) &&
                lseek(fd, start, SEEK_SET) == start) {
                std::string bytes;
                prefixed again;
                again.fd = fd;
                if (std::string message = read_whole(again, bytes); !message.empty()) return message;
                std::string inflated;
                if (gzip_holds_imported(bytes) && gunzip(bytes, inflated).empty()) {
                    psf_file_delete(&font.psf);
                    psf_file_new(&font.psf);
                    return load_imported(font.psf, inflated, strike);
                }
            }
#endif
            return font_file_result(error);
        }
        return read_font_through_pipe(font, source);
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
    return read_description(font, stream.get());
}

std::string load_font(loaded_font &font, std::span<const std::uint8_t> bytes, std::uint32_t strike)
{
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (looks_imported(text.substr(0, head_size))) return read_imported(font, text, strike);
#endif
    if (is_font_file(bytes.data(), bytes.size())) {
        fontfile_info info;
        const fontfile_error error = fontfile_read_bytes(bytes, &font.psf, &info);
#if GLIFFEN_IMPORTED_FONTS
        if (error.code == fontfile_code::not_psf && is_gzip(bytes.data(), bytes.size())) {
            std::string inflated;
            if (gzip_holds_imported(text) && gunzip(text, inflated).empty()) {
                psf_file_delete(&font.psf);
                psf_file_new(&font.psf);
                return load_imported(font.psf, inflated, strike);
            }
        }
#endif
        return font_file_result(error);
    }
    // fmemopen wants a buffer of at least one byte.
    static char empty = 0;
    char *data = bytes.empty() ? &empty : const_cast<char *>(reinterpret_cast<const char *>(bytes.data()));
    file_ptr stream(fmemopen(data, bytes.empty() ? 1 : bytes.size(), "rb"));
    if (!stream) return "Out of memory";
    if (bytes.empty()) std::fgetc(stream.get());  // at the end: an empty description
    return read_description(font, stream.get());
}
