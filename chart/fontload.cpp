// fontload.cpp - telling a PSF file from a font description by its first
// bytes, and reading either into a font record.
#include "fontload.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gliffen.h"

namespace {

// What the first bytes of a file say it is.
enum class font_kind { gzip, psf, description };

// Only the first bytes are looked at: two for gzip or the two-byte psf header, four for the
// four-byte psf header; anything else, a short file included, is read as a description.
font_kind kind_of(const std::uint8_t *head, std::size_t size)
{
    if (size >= 2 && head[0] == 0x1F && head[1] == 0x8B) return font_kind::gzip;
    if (size >= 2 && head[0] == 0x36 && head[1] == 0x04) return font_kind::psf;
    if (size >= 4 && head[0] == 0x72 && head[1] == 0xB5 && head[2] == 0x4A && head[3] == 0x86)
        return font_kind::psf;
    return font_kind::description;
}

// A stream that gives the bytes already looked at and then the rest of
// the file, so that a reader sees the file from its start.
struct prefixed {
    // Up to four bytes already read from rest, given back before rest's own bytes.
    std::uint8_t head[4];
    std::size_t size;
    std::size_t pos;
    std::FILE *rest;
};

// Gives the saved head bytes first and then reads from the file; -1 is returned only when nothing
// was given and the file reports an error, and 0 means end of file.
ssize_t prefixed_read(void *cookie, char *buffer, std::size_t count)
{
    auto *p = static_cast<prefixed *>(cookie);
    std::size_t given = 0;
    while (given < count && p->pos < p->size) buffer[given++] = static_cast<char>(p->head[p->pos++]);
    if (given < count) {
        given += std::fread(buffer + given, 1, count - given, p->rest);
        if (given == 0 && std::ferror(p->rest)) return -1;
    }
    return static_cast<ssize_t>(given);
}

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

std::string system_message()
{
    // Falls back to EIO when errno holds no code.
    return std::strerror(errno ? errno : EIO);
}

std::string read_psf_bytes(loaded_font &font, const std::vector<std::uint8_t> &bytes)
{
    // psf_memory_read takes a 32-bit size.
    if (bytes.size() > UINT32_MAX) return "Font file too large";
    psf_result code = psf_memory_read(&font.psf, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return code == PSF_OK ? std::string() : psf_error_string(code);
}

// Reads the whole stream, inflating it when it is gzip-compressed.
std::string read_all(std::FILE *in, bool gzip, std::vector<std::uint8_t> &out)
{
    // The input is read and inflated 64 KiB at a time.
    std::vector<std::uint8_t> chunk(1 << 16);
    z_stream z{};
    // Window bits of 15 + 16 make zlib take only a gzip header.
    if (gzip && inflateInit2(&z, 15 + 16) != Z_OK) return "Out of memory";
    std::vector<std::uint8_t> inflated(1 << 16);
    std::string message;
    bool ended = false;
    while (message.empty()) {
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        if (got == 0) {
            if (std::ferror(in)) message = system_message();
            else if (gzip && !ended) message = "Unexpected end of compressed data";
            break;
        }
        if (!gzip) {
            out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        } else {
            z.next_in = chunk.data();
            z.avail_in = static_cast<uInt>(got);
            while (z.avail_in > 0 && message.empty()) {
                // After one gzip member ends, more input starts another member, and the stream is
                // reset to inflate it too.
                if (ended) {  // another member follows
                    if (inflateReset(&z) != Z_OK) message = "Compressed data is damaged";
                    ended = false;
                }
                z.next_out = inflated.data();
                z.avail_out = static_cast<uInt>(inflated.size());
                int rc = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR only means no progress could be made with these buffers, so it is
                // not taken as damage.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    message = rc == Z_MEM_ERROR ? "Out of memory" : "Compressed data is damaged";
                out.insert(out.end(), inflated.begin(),
                           inflated.begin() + static_cast<std::ptrdiff_t>(inflated.size() - z.avail_out));
                if (rc == Z_STREAM_END) ended = true;
            }
        }
        // Checked after every chunk, so reading stops soon after the output passes the limit
        // psf_memory_read accepts.
        if (out.size() > UINT32_MAX) message = "Font file too large";
    }
    if (gzip) inflateEnd(&z);
    return message;
}

std::string read_description(loaded_font &font, std::FILE *in)
{
    char *bytes = nullptr;
    std::size_t size = 0;
    // The PSF that cnv_execute writes is gathered in memory; bytes and size are only valid once
    // out is closed.
    std::FILE *out = open_memstream(&bytes, &size);
    if (!out) return "Out of memory";
    // A non-null message is the conversion's failure.
    const char *message = cnv_execute(in, out);
    bool closed = std::fclose(out) == 0;
    // The buffer is freed on every return, whichever path is taken.
    std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    if (message) return message;
    if (!closed) return "Out of memory";
    if (size > UINT32_MAX) return "Font too large";
    psf_result code = psf_memory_read(&font.psf, reinterpret_cast<const std::uint8_t *>(bytes),
                                      static_cast<std::uint32_t>(size));
    return code == PSF_OK ? std::string() : psf_error_string(code);
}

}  // namespace

std::string load_font(loaded_font &font, std::FILE *in)
{
    prefixed source{};
    source.rest = in;
    // Peeks up to four bytes to tell the kind; a shorter file stops at end of file with fewer
    // bytes.
    while (source.size < sizeof source.head) {
        int c = std::getc(in);
        if (c == EOF) break;
        source.head[source.size++] = static_cast<std::uint8_t>(c);
    }
    if (std::ferror(in)) return system_message();
    const font_kind kind = kind_of(source.head, source.size);

    cookie_io_functions_t functions{};
    functions.read = prefixed_read;
    // The stream replays the peeked bytes and then the rest of in, so every reader sees the file
    // from its start; stream is declared after source and so is closed before source goes away.
    file_ptr stream(fopencookie(&source, "rb", functions));
    if (!stream) return "Out of memory";

    if (kind == font_kind::description) return read_description(font, stream.get());
    std::vector<std::uint8_t> bytes;
    std::string message = read_all(stream.get(), kind == font_kind::gzip, bytes);
    if (!message.empty()) return message;
    return read_psf_bytes(font, bytes);
}
