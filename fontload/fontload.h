// fontload.h - reading a font whatever its file, told by its first bytes
// (fontreaders.h): a PSF1 or PSF2 file, gzip-compressed or not (through the
// bounded fontfile reader), a font gliffen-import reads (through its own
// pipeline, importload.h, made the console font gliffen-import makes of it
// without options), or a font description, read with the converter's own
// reader so that the record is exactly the font gliffen would write from it.
// Above the readers and gliffen-import's choice of glyphs, below the
// programs.
#ifndef GLIFFEN_FONTLOAD_FONTLOAD_H
#define GLIFFEN_FONTLOAD_FONTLOAD_H

#include <cstdint>
#include <span>
#include <string>

#include "fontfile.h"
#include "psf.h"

// Reads a font from a file descriptor (from its current position; it is not
// closed), or from bytes in memory, into `font`. The first bytes tell a PSF
// file (plain or gzip) from a description. Returns an empty text on success,
// else a one-line message without the program name ("Out of memory" for a
// font larger than the memory at hand: the caller names the file). The converter writes
// its line diagnostics ("Line N: ...") to standard error as in gliffen.
// `strike` picks the strike of an OpenType bitmap font (0: its only one).
// `check`, where given, judges a description's glyph size before the reader
// makes room for its glyphs (a few bytes of description can ask for
// gigabytes): a message refuses the font, an empty text lets it be read.
// `watch`, where given, follows a PSF file's reading (a font of any other
// kind leaves it as it was).
using glyph_size_check = std::string (*)(std::uint64_t width, std::uint64_t height);
struct psf_watch;
std::string load_font(psf_file_holder &font, int fd, std::uint32_t strike = 0, glyph_size_check check = nullptr,
                      psf_watch *watch = nullptr);
std::string load_font(psf_file_holder &font, std::span<const std::uint8_t> bytes, std::uint32_t strike = 0,
                      glyph_size_check check = nullptr, psf_watch *watch = nullptr);

// A PSF file's reading as a caller follows it: the file's bytes as read
// handed to `tee` (fontfile_options), and what the reading saw.
struct psf_watch {
    void (*tee)(void *context, std::span<const std::uint8_t> bytes) = nullptr;
    void *tee_context = nullptr;
    bool psf = false;    // set when the font was read as a PSF file
    fontfile_info info;  // then: what the reading saw
};

#endif
