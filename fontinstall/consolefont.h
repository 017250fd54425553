// consolefont.h - a font made ready for a target's console: read whatever
// its file, held against what the target's kernel and setfont load, padded
// to a glyph count the console takes, and written as the gzip'd PSF2 file
// that the target's console tools read.
#ifndef GLIFFEN_FONTINSTALL_CONSOLEFONT_H
#define GLIFFEN_FONTINSTALL_CONSOLEFONT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A kernel version as "6.1.0-18-amd64" begins: major and minor.
struct kernel_version {
    unsigned major = 0;
    unsigned minor = 0;
};

// The font as it will be installed.
struct console_font {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t glyphs_read = 0;   // as the file had them
    std::uint64_t glyphs = 0;        // as installed: 256 or 512
    std::vector<std::uint8_t> gzip;  // the PSF2 file, gzip'd
    std::string pf2;                 // GRUB's PF2 of the same glyphs, where asked for
};

// Reads the font at `path` ("-": standard input) and makes it ready for a
// console whose oldest kernel is `kernel` (none known: the limits every
// kernel has); with a `pf2_name`, GRUB's PF2 of it too, named so. Returns an
// empty text, else the one-line reason it is refused.
std::string prepare_console_font(const char *path, const kernel_version *kernel, std::string_view pf2_name,
                                 console_font &font);

// The gzip file (one member, deflated) holding `bytes`.
std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t> &bytes);

#endif
