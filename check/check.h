// check.h - gliffen-check's findings: a font description read with the
// converter's own reader, watched, and every place where the font will not
// be what was drawn told in words.
#ifndef GLIFFEN_CHECK_H
#define GLIFFEN_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class check_level { note, warning, error };

struct check_finding {
    std::int64_t line;    // 0: the finding is about the whole description
    std::size_t column;   // 0: no column
    check_level level;
    std::string message;
};

// The consoles a font is checked against: the Linux console in VGA text
// mode, on the framebuffer, either (linux), or none.
enum class check_target { none, linux, vga, fb };

struct check_options {
    bool psf1 = false;  // the font will be written with --psf1
    bool psf2 = false;  // ... and with --psf2
    check_target target = check_target::linux;
};

struct check_outcome {
    std::vector<check_finding> findings;  // in line order; those about the whole description last
    const char *gliffen_message = nullptr;  // what gliffen returns; null when it writes the font
    int read_error = 0;                     // errno of a failed read of the input, 0 when none
};

// Adds a finding to `findings`: the one way every part of gliffen-check
// adds one.
void add_finding(std::vector<check_finding> &findings, std::int64_t line, std::size_t column, check_level level,
                 std::string message);

// Reads the description from `in` as gliffen would with these options.
check_outcome check_description(std::FILE *in, const check_options &options);

// Reads a PSF font file (PSF1 or PSF2, gzip-compressed or not) from `fd`, of
// which the first bytes, `head`, are already read, and checks it against
// the consoles of `options.target`. A file that is no font, or a broken one,
// is one error finding.
check_outcome check_font_file(int fd, std::span<const std::uint8_t> head, const check_options &options);

struct psf_file;

// The findings about a font record read from a PSF file: those its glyphs'
// code points and count give a description too, and the consoles'.
void check_font_record(const psf_file &font, const check_options &options, std::vector<check_finding> &findings);

// "file:line:col: level: message", the form compilers use.
std::string format_finding(std::string_view file, const check_finding &finding);

// True when some finding is a warning or an error.
bool has_problems(const std::vector<check_finding> &findings);

#endif
