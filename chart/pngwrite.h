// pngwrite.h - writing an image row by row as a PNG file: a palette of up
// to 16 colours as 4 bits a pixel, a larger one as 8, or 1-bit grey; no
// filter, no time stamp or other chunk that changes from run to run, so the
// same image gives the same bytes.
#ifndef GLIFFEN_CHART_PNGWRITE_H
#define GLIFFEN_CHART_PNGWRITE_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

struct png_rgb {
    std::uint8_t r, g, b;
};

// What is written: rows of one byte a pixel, either indices into `palette`
// (written as a palette image) or, with an empty palette, 0 for black and 1
// for white (written as 1-bit grey).
struct png_shape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const png_rgb> palette;
};

struct png_writer;  // the compressor's state, private to pngwrite.cpp

// Starts the file: null and a message on failure.
png_writer *png_start(std::FILE *file, const png_shape &shape, std::string &message);
// Writes the next row (shape.width bytes). False and a message on failure.
bool png_put_row(png_writer *writer, const std::uint8_t *row, std::string &message);
// Ends the file after the last row. False and a message on failure.
bool png_finish(png_writer *writer, std::string &message);
// Releases the writer, finished or not.
void png_release(png_writer *writer);

#endif
