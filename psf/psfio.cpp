// psfio - byte streams over file streams and memory buffers, little-endian
// words and double words, the UTF-8 coder of the PSF2 Unicode table, and the
// wrappers that run the PSF reader and writer over a file or a buffer.
//
// Every byte passes through one callback call, except that a run of bytes
// for one of this module's own sinks goes in at once (the same bytes stored,
// the same failure). There is no buffering here (file streams bring their
// own) and nothing here allocates.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "psf.h"
#include "psfint.h"

namespace {

// One thread uses a stream at a time, so the unlocked stdio calls are safe
// and spare a lock per byte.
int file_get_byte(psfio *io)
{
    int c = getc_unlocked(io->handle.file);
    return c == EOF ? -1 : c;
}

int file_put_byte(psfio *io, std::uint8_t byte)
{
    int c = putc_unlocked(byte, io->handle.file);
    return c == EOF ? -1 : c;
}

int array_get_byte(psfio *io)
{
    if (io->remaining == 0) return -1;
    --io->remaining;
    return *io->handle.src++;
}

int array_put_byte(psfio *io, std::uint8_t byte)
{
    if (io->remaining == 0) {
        // A full buffer is the memory sink's full disk; the message of
        // PSF_ERR_ERRNO is read from errno, so give it the matching cause.
        errno = ENOSPC;
        return -1;
    }
    --io->remaining;
    *io->handle.dst++ = byte;
    return 0;
}

// Runs of this many bytes or more go to a file stream with one fwrite;
// shorter ones byte by byte, which costs less than the call.
constexpr std::uint32_t FILE_RUN_MIN = 64;

// A run of bytes for the file sink: the stream stores them or fails as it
// would byte by byte.
psf_result file_put_run(psfio *io, const std::uint8_t *src, std::uint32_t count)
{
    std::FILE *file = io->handle.file;
    if (count >= FILE_RUN_MIN) return std::fwrite(src, 1, count, file) == count ? PSF_OK : PSF_ERR_ERRNO;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (putc_unlocked(src[i], file) == EOF) return PSF_ERR_ERRNO;
    }
    return PSF_OK;
}

// A run of bytes for the memory sink: what fits is stored, and a run that
// does not fit fails as the byte that found the buffer full would.
psf_result array_put_run(psfio *io, const std::uint8_t *src, std::uint32_t count)
{
    std::uint32_t fits = count < io->remaining ? count : io->remaining;
    if (fits) std::memcpy(io->handle.dst, src, fits);
    io->handle.dst += fits;
    io->remaining -= fits;
    if (fits == count) return PSF_OK;
    errno = ENOSPC;
    return PSF_ERR_ERRNO;
}

}  // namespace

bool psfio_source_size(const psfio *io, std::uint32_t *left)
{
    if (io->get_byte == array_get_byte) {
        *left = io->remaining;
        return true;
    }
    if (io->get_byte != file_get_byte) return false;

    // A regular file's size is known; a pipe's or a terminal's is not.
    std::FILE *file = io->handle.file;
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    off_t position = ftello(file);
    if (position < 0 || position > status.st_size) return false;
    off_t rest = status.st_size - position;
    *left = rest > off_t{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(rest);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

psf_result psfio_get_byte(psfio *io, std::uint8_t *byte)
{
    int c = io->get_byte(io);
    if (c < 0) return PSF_ERR_NOT_PSF;
    *byte = static_cast<std::uint8_t>(c);
    return PSF_OK;
}

psf_result psfio_get_bytes(psfio *io, std::uint8_t *dest, std::uint32_t count)
{
    // The bitmap of a large font comes through here: call the source
    // directly rather than through psfio_get_byte.
    psfio_get_byte_fn get = io->get_byte;
    for (std::uint32_t i = 0; i < count; ++i) {
        int c = get(io);
        if (c < 0) return PSF_ERR_NOT_PSF;
        dest[i] = static_cast<std::uint8_t>(c);
    }
    return PSF_OK;
}

psf_result psfio_get_word(psfio *io, std::uint16_t *word)
{
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (psfio_get_byte(io, &low) != PSF_OK) return PSF_ERR_NOT_PSF;
    if (psfio_get_byte(io, &high) != PSF_OK) return PSF_ERR_NOT_PSF;
    *word = static_cast<std::uint16_t>(low | (high << 8));
    return PSF_OK;
}

psf_result psfio_get_dword(psfio *io, std::uint32_t *dword)
{
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    if (psfio_get_word(io, &low) != PSF_OK) return PSF_ERR_NOT_PSF;
    if (psfio_get_word(io, &high) != PSF_OK) return PSF_ERR_NOT_PSF;
    *dword = low | (std::uint32_t{high} << 16);
    return PSF_OK;
}

psf_result psfio_get_utf8(psfio *io, std::uint8_t lead, std::uint32_t *code_point)
{
    *code_point = 0xFFFD;  // what a failure leaves behind

    std::uint32_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return PSF_OK;
    } else if (lead < 0xC0) {
        return PSF_ERR_BAD_TABLE;  // a continuation byte cannot lead
    } else if (lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
    } else if (lead < 0xFC) {
        length = 5;
        value = lead & 0x03;
    } else if (lead < 0xFE) {
        length = 6;
        value = lead & 0x01;
    } else {
        return PSF_ERR_BAD_TABLE;  // 0xFE and 0xFF are the table's markers
    }

    // The whole form is taken from the stream before it is checked.
    std::uint8_t tail[PSF_UTF8_MAX_BYTES - 1];
    if (psfio_get_bytes(io, tail, length - 1) != PSF_OK) return PSF_ERR_BAD_TABLE;
    for (std::uint32_t k = 0; k + 1 < length; ++k) {
        if ((tail[k] & 0xC0) != 0x80) return PSF_ERR_BAD_TABLE;
        value = (value << 6) | (tail[k] & 0x3F);
    }
    *code_point = value;
    return PSF_OK;
}

// ---------------------------------------------------------------------------
// Writing

psf_result psfio_put_byte(psfio *io, std::uint8_t byte)
{
    return io->put_byte(io, byte) == -1 ? PSF_ERR_ERRNO : PSF_OK;
}

psf_result psfio_put_word(psfio *io, std::uint16_t word)
{
    if (psfio_put_byte(io, static_cast<std::uint8_t>(word & 0xFF)) != PSF_OK) return PSF_ERR_ERRNO;
    return psfio_put_byte(io, static_cast<std::uint8_t>(word >> 8));
}

psf_result psfio_put_dword(psfio *io, std::uint32_t dword)
{
    if (psfio_put_word(io, static_cast<std::uint16_t>(dword & 0xFFFF)) != PSF_OK)
        return PSF_ERR_ERRNO;
    return psfio_put_word(io, static_cast<std::uint16_t>(dword >> 16));
}

psf_result psfio_put_bytes(psfio *io, const std::uint8_t *src, std::uint32_t count)
{
    psfio_put_byte_fn put = io->put_byte;
    if (put == file_put_byte) return file_put_run(io, src, count);
    if (put == array_put_byte) return array_put_run(io, src, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (put(io, src[i]) == -1) return PSF_ERR_ERRNO;
    }
    return PSF_OK;
}

psf_result psfio_put_utf8(psfio *io, std::uint32_t code_point)
{
    // No UTF-8 form exists above 0x7FFFFFFF, and a lead byte of 0xFE or 0xFF
    // would read back as a table marker: refuse without writing.
    if (code_point > PSF_UTF8_MAX_VALUE) return PSF_ERR_BAD_STRING;

    std::uint8_t form[PSF_UTF8_MAX_BYTES];
    return psfio_put_bytes(io, form, psfio_utf8_form(code_point, form));
}

// ---------------------------------------------------------------------------
// Reading and writing whole fonts

psfio psfio_file_source(psf_file *font, std::FILE *stream)
{
    psfio io{};
    io.font = font;
    io.get_byte = file_get_byte;
    io.put_byte = nullptr;
    io.handle.file = stream;
    return io;
}

psfio psfio_file_sink(psf_file *font, std::FILE *stream)
{
    psfio io{};
    io.font = font;
    io.get_byte = nullptr;
    io.put_byte = file_put_byte;
    io.handle.file = stream;
    return io;
}

psfio psfio_memory_source(psf_file *font, const std::uint8_t *bytes, std::uint32_t count)
{
    psfio io{};
    io.font = font;
    io.get_byte = array_get_byte;
    io.put_byte = nullptr;
    io.handle.src = bytes;
    io.remaining = count;
    return io;
}

psfio psfio_memory_sink(psf_file *font, std::uint8_t *buffer, std::uint32_t capacity)
{
    psfio io{};
    io.font = font;
    io.get_byte = nullptr;
    io.put_byte = array_put_byte;
    io.handle.dst = buffer;
    io.remaining = capacity;
    return io;
}

psf_result psf_file_read(psf_file *font, std::FILE *stream)
{
    psfio io = psfio_file_source(font, stream);
    return psf_read(&io);
}

psf_result psf_memory_read(psf_file *font, const std::uint8_t *bytes, std::uint32_t count)
{
    psfio io = psfio_memory_source(font, bytes, count);
    return psf_read(&io);
}

psf_result psf_file_write(psf_file *font, std::FILE *stream)
{
    psfio io = psfio_file_sink(font, stream);
    return psf_write(&io);
}

psf_result psf_memory_write(psf_file *font, std::uint8_t *buffer, std::uint32_t capacity)
{
    psfio io = psfio_memory_sink(font, buffer, capacity);
    return psf_write(&io);
}
