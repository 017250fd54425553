// pngwrite.cpp - the libpng side of the chart. libpng reports failures by
// longjmp; each call into it is made from a small function that holds no
// C++ object, so that nothing is skipped when it jumps.
#include "pngwrite.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

struct png_writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE *file = nullptr;
    int write_errno = 0;    // the system's error when a write failed
    char error_text[128];   // libpng's message for other failures
};

namespace {

constexpr std::uint64_t small_image_pixels = 4u << 20;

void on_error(png_structp png, png_const_charp text)
{
    auto *w = static_cast<png_writer *>(png_get_error_ptr(png));
    std::snprintf(w->error_text, sizeof w->error_text, "%s", text);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t size)
{
    auto *w = static_cast<png_writer *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, w->file) != size) {
        w->write_errno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void on_flush(png_structp) {}

std::string message_of(const png_writer *w)
{
    if (w->write_errno) return std::strerror(w->write_errno);
    if (std::strstr(w->error_text, "memory")) return "Out of memory";
    return std::string("PNG: ") + w->error_text;
}

bool start(png_writer *w, const png_shape *shape, const png_color *colors, int color_count)
{
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_set_write_fn(w->png, w, on_write, on_flush);
    // zlib's usual level for pictures of a few million pixels, where it takes
    // a fraction of a second; its fastest above, where it would dominate the
    // run (a 65,536-glyph chart: 1.3 s of deflate at level 6, 0.2 s at 1,
    // for files 40 % larger). No filter: rows of a few colours in long runs
    // pack as well without one. The same image always gives the same bytes.
    const std::uint64_t pixels = std::uint64_t{shape->width} * shape->height;
    png_set_compression_level(w->png, pixels <= small_image_pixels ? 6 : 1);
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (color_count > 0) {
        png_set_IHDR(w->png, w->info, shape->width, shape->height, 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_PLTE(w->png, w->info, colors, color_count);
    } else {
        png_set_IHDR(w->png, w->info, shape->width, shape->height, 1, PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    }
    png_write_info(w->png, w->info);
    if (color_count == 0) png_set_packing(w->png);  // one byte a pixel in, one bit out
    return true;
}

bool put_row(png_writer *w, const std::uint8_t *row)
{
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_row(w->png, row);
    return true;
}

bool finish(png_writer *w)
{
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_end(w->png, nullptr);
    return true;
}

}  // namespace

png_writer *png_start(std::FILE *file, const png_shape &shape, std::string &message)
{
    auto *w = new (std::nothrow) png_writer;
    if (!w) {
        message = "Out of memory";
        return nullptr;
    }
    w->file = file;
    w->error_text[0] = '\0';
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, on_error, on_warning);
    if (w->png) w->info = png_create_info_struct(w->png);
    if (!w->png || !w->info) {
        png_release(w);
        message = "Out of memory";
        return nullptr;
    }
    png_color colors[256];
    int count = 0;
    for (const png_rgb &c : shape.palette) {
        if (count == 256) break;
        colors[count++] = png_color{c.r, c.g, c.b};
    }
    if (!start(w, &shape, colors, count)) {
        message = message_of(w);
        png_release(w);
        return nullptr;
    }
    return w;
}

bool png_put_row(png_writer *writer, const std::uint8_t *row, std::string &message)
{
    // libpng reads the row only, whatever its prototype says.
    if (put_row(writer, row)) return true;
    message = message_of(writer);
    return false;
}

bool png_finish(png_writer *writer, std::string &message)
{
    if (finish(writer)) return true;
    message = message_of(writer);
    return false;
}

void png_release(png_writer *writer)
{
    if (!writer) return;
    if (writer->png) png_destroy_write_struct(&writer->png, writer->info ? &writer->info : nullptr);
    delete writer;
}
