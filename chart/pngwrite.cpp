// pngwrite.cpp - the chart's PNG files, chunk by chunk. The image data is
// deflated by ISA-L's streaming compressor at its fastest level where the
// build has it (a large chart spends most of its time here, and ISA-L takes
// a fraction of zlib's time for a smaller file), by zlib otherwise.
#include "pngwrite.h"

#include <zlib.h>
#if GLIFFEN_CHART_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t color_grey = 0, color_palette = 3;
constexpr std::uint8_t filter_none = 0;        // the byte before each row
constexpr std::size_t batch_size = 256 * 1024;  // rows are deflated in batches of about this
constexpr std::size_t chunk_size = 256 * 1024;  // compressed bytes an IDAT chunk holds at most

#if GLIFFEN_CHART_ISAL

struct deflater {
    isal_zstream stream;
    std::unique_ptr<std::uint8_t[]> level_buffer;
};

bool deflater_start(deflater &d, std::uint64_t)
{
    constexpr std::size_t level_size = ISAL_DEF_LVL1_DEFAULT;
    d.level_buffer.reset(new (std::nothrow) std::uint8_t[level_size]);
    if (!d.level_buffer) return false;
    isal_deflate_init(&d.stream);
    d.stream.level = 1;
    d.stream.level_buf = d.level_buffer.get();
    d.stream.level_buf_size = level_size;
    d.stream.gzip_flag = IGZIP_ZLIB;
    return true;
}

void deflater_end(deflater &) {}

// One step of the compressor: consumes input and fills output as far as it
// goes. `done` once the stream's end is written.
bool deflater_step(deflater &d, const std::uint8_t *&in, std::size_t &in_left, std::uint8_t *&out,
                   std::size_t &out_left, bool last, bool &done)
{
    isal_zstream &s = d.stream;
    s.next_in = const_cast<std::uint8_t *>(in);  // read only, whatever the prototype says
    s.avail_in = static_cast<std::uint32_t>(in_left);
    s.next_out = out;
    s.avail_out = static_cast<std::uint32_t>(out_left);
    s.end_of_stream = last ? 1 : 0;
    s.flush = NO_FLUSH;
    if (isal_deflate(&s) != COMP_OK) return false;
    in = s.next_in;
    in_left = s.avail_in;
    out = s.next_out;
    out_left = s.avail_out;
    done = s.internal_state.state == ZSTATE_END;
    return true;
}

#else

struct deflater {
    z_stream stream{};
    bool started = false;
};

// zlib's usual level for pictures of a few million pixels, where it takes a
// fraction of a second; its fastest above, where it would dominate the run.
bool deflater_start(deflater &d, std::uint64_t pixels)
{
    constexpr std::uint64_t small_image_pixels = 4u << 20;
    d.started = deflateInit(&d.stream, pixels <= small_image_pixels ? 6 : 1) == Z_OK;
    return d.started;
}

void deflater_end(deflater &d)
{
    if (d.started) deflateEnd(&d.stream);
}

bool deflater_step(deflater &d, const std::uint8_t *&in, std::size_t &in_left, std::uint8_t *&out,
                   std::size_t &out_left, bool last, bool &done)
{
    z_stream &s = d.stream;
    s.next_in = const_cast<std::uint8_t *>(in);  // read only, whatever the prototype says
    s.avail_in = static_cast<uInt>(in_left);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(out_left);
    const int result = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) return false;
    in = s.next_in;
    in_left = s.avail_in;
    out = s.next_out;
    out_left = s.avail_out;
    done = result == Z_STREAM_END;
    return true;
}

#endif

void put_be32(std::uint8_t *at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

struct png_writer {
    std::FILE *file = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_written = 0;
    int depth = 8;                   // bits a pixel: 1, 4 or 8
    std::size_t row_size = 0;        // the filter byte and the packed pixels
    std::unique_ptr<std::uint8_t[]> batch;  // packed rows not yet deflated
    std::size_t batch_capacity = 0;
    std::size_t batch_used = 0;
    std::unique_ptr<std::uint8_t[]> chunk;  // compressed bytes not yet written
    std::size_t chunk_used = 0;
    deflater z;
    int write_errno = 0;  // the system's error once a write failed

    ~png_writer() { deflater_end(z); }
};

namespace {

bool put_bytes(png_writer &w, const void *data, std::size_t size)
{
    if (std::fwrite(data, 1, size, w.file) == size) return true;
    w.write_errno = errno ? errno : EIO;
    return false;
}

// A chunk: its length, type, body and the CRC of type and body.
bool put_chunk(png_writer &w, const char (&type)[5], const std::uint8_t *body, std::size_t size)
{
    std::uint8_t head[8];
    put_be32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size) crc = crc32(crc, body, static_cast<uInt>(size));
    std::uint8_t tail[4];
    put_be32(tail, static_cast<std::uint32_t>(crc));
    return put_bytes(w, head, sizeof head) && (size == 0 || put_bytes(w, body, size)) &&
           put_bytes(w, tail, sizeof tail);
}

bool put_header(png_writer &w, std::span<const png_rgb> palette)
{
    std::uint8_t ihdr[13];
    put_be32(ihdr, w.width);
    put_be32(ihdr + 4, w.height);
    ihdr[8] = static_cast<std::uint8_t>(w.depth);
    ihdr[9] = palette.empty() ? color_grey : color_palette;
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // the one filter method: a filter byte before each row
    ihdr[12] = 0;  // not interlaced
    if (!put_bytes(w, signature, sizeof signature) || !put_chunk(w, "IHDR", ihdr, sizeof ihdr)) return false;
    if (palette.empty()) return true;
    std::uint8_t plte[3 * 256];
    std::size_t size = 0;
    for (const png_rgb &c : palette) {
        plte[size++] = c.r;
        plte[size++] = c.g;
        plte[size++] = c.b;
    }
    return put_chunk(w, "PLTE", plte, size);
}

// Deflates `size` bytes of packed rows, writing an IDAT chunk each time one
// fills; with `last`, ends the stream and writes what is left.
bool deflate_rows(png_writer &w, const std::uint8_t *in, std::size_t size, bool last, std::string &message)
{
    bool done = false;
    bool chunk_full = false;
    while (size > 0 || (last && !done)) {
        // A compressor may need more room than the chunk has left before
        // it moves: the chunk is written and the step tried again.
        if (chunk_full || w.chunk_used == chunk_size) {
            if (!put_chunk(w, "IDAT", w.chunk.get(), w.chunk_used)) return false;
            w.chunk_used = 0;
        }
        std::uint8_t *out = w.chunk.get() + w.chunk_used;
        std::size_t room = chunk_size - w.chunk_used;
        const std::size_t size_before = size, room_before = room;
        if (!deflater_step(w.z, in, size, out, room, last, done)) {
            message = "PNG: the image data could not be compressed";
            return false;
        }
        const bool moved = size != size_before || room != room_before || done;
        if (!moved && w.chunk_used == 0) {
            message = "PNG: the image data could not be compressed";
            return false;
        }
        chunk_full = !moved;
        w.chunk_used = chunk_size - room;
    }
    if (last && w.chunk_used > 0) {
        if (!put_chunk(w, "IDAT", w.chunk.get(), w.chunk_used)) return false;
        w.chunk_used = 0;
    }
    return true;
}

// Packs a row of one byte a pixel into `depth` bits a pixel, leftmost pixel
// in the highest bits. The loops are kept plain for the compiler to
// vectorise: packing is a large part of a chart's time otherwise.
void pack_row(const std::uint8_t *row, std::uint32_t width, int depth, std::uint8_t *out)
{
    if (depth == 8) {
        std::memcpy(out, row, width);
        return;
    }
    // Indices of the pointer's width: 32-bit ones, which may wrap, keep
    // the loops from being vectorised.
    const std::size_t per_byte = 8 / static_cast<std::size_t>(depth);
    const std::size_t whole = width / per_byte;
    if (depth == 4) {
        for (std::size_t i = 0; i < whole; ++i)
            out[i] = static_cast<std::uint8_t>(row[2 * i] << 4 | (row[2 * i + 1] & 0x0F));
    } else {
        for (std::size_t i = 0; i < whole; ++i) {
            const std::uint8_t *p = row + 8 * i;
            out[i] = static_cast<std::uint8_t>((p[0] & 1) << 7 | (p[1] & 1) << 6 | (p[2] & 1) << 5 | (p[3] & 1) << 4 |
                                               (p[4] & 1) << 3 | (p[5] & 1) << 2 | (p[6] & 1) << 1 | (p[7] & 1));
        }
    }
    if (whole * per_byte == width) return;
    // The last byte, part full: the pixels past the row's end are 0.
    const unsigned mask = (1u << depth) - 1;
    unsigned byte = 0;
    for (std::size_t x = whole * per_byte, shift = 8 - static_cast<std::size_t>(depth); x < width;
         ++x, shift -= static_cast<std::size_t>(depth))
        byte |= (row[x] & mask) << shift;
    out[whole] = static_cast<std::uint8_t>(byte);
}

std::string write_message(const png_writer &w)
{
    return std::strerror(w.write_errno);
}

}  // namespace

png_writer *png_start(std::FILE *file, const png_shape &shape, std::string &message)
{
    if (shape.width == 0 || shape.height == 0) {
        message = "PNG: an image has at least one pixel";
        return nullptr;
    }
    std::unique_ptr<png_writer> w(new (std::nothrow) png_writer);
    const std::span<const png_rgb> palette = shape.palette.first(std::min<std::size_t>(shape.palette.size(), 256));
    if (w) {
        w->file = file;
        w->width = shape.width;
        w->height = shape.height;
        w->depth = palette.empty() ? 1 : palette.size() <= 16 ? 4 : 8;
        w->row_size = 1 + (std::size_t{shape.width} * static_cast<std::size_t>(w->depth) + 7) / 8;
        w->batch_capacity = std::max(batch_size, w->row_size);
        w->batch.reset(new (std::nothrow) std::uint8_t[w->batch_capacity]);
        w->chunk.reset(new (std::nothrow) std::uint8_t[chunk_size]);
    }
    if (!w || !w->batch || !w->chunk ||
        !deflater_start(w->z, std::uint64_t{shape.width} * shape.height)) {
        message = "Out of memory";
        return nullptr;
    }
    if (!put_header(*w, palette)) {
        message = write_message(*w);
        return nullptr;
    }
    return w.release();
}

bool png_put_row(png_writer *writer, const std::uint8_t *row, std::string &message)
{
    png_writer &w = *writer;
    if (w.rows_written == w.height) {
        message = "PNG: more rows than the image has";
        return false;
    }
    if (w.batch_used + w.row_size > w.batch_capacity) {
        if (!deflate_rows(w, w.batch.get(), w.batch_used, false, message)) {
            if (message.empty()) message = write_message(w);
            return false;
        }
        w.batch_used = 0;
    }
    std::uint8_t *out = w.batch.get() + w.batch_used;
    out[0] = filter_none;
    pack_row(row, w.width, w.depth, out + 1);
    w.batch_used += w.row_size;
    ++w.rows_written;
    return true;
}

bool png_finish(png_writer *writer, std::string &message)
{
    png_writer &w = *writer;
    if (w.rows_written != w.height) {
        message = "PNG: fewer rows than the image has";
        return false;
    }
    if (!deflate_rows(w, w.batch.get(), w.batch_used, true, message) || !put_chunk(w, "IEND", nullptr, 0)) {
        if (message.empty()) message = write_message(w);
        return false;
    }
    w.batch_used = 0;
    return true;
}

void png_release(png_writer *writer)
{
    delete writer;
}
