// check.h - gliffen-check's findings: a font description read with the
// converter's own reader, watched, and every place where the font will not
// be what was drawn told in words.
#ifndef GLIFFEN_CHECK_H
#define GLIFFEN_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

struct check_options {
    bool psf1 = false;  // the font will be written with --psf1
    bool psf2 = false;  // ... and with --psf2
};

struct check_outcome {
    std::vector<check_finding> findings;  // in line order; those about the whole description last
    const char *gliffen_message = nullptr;  // what gliffen returns; null when it writes the font
    int read_error = 0;                     // errno of a failed read of the input, 0 when none
};

// Reads the description from `in` as gliffen would with these options.
check_outcome check_description(std::FILE *in, const check_options &options);

// "file:line:col: level: message", the form compilers use.
std::string format_finding(std::string_view file, const check_finding &finding);

// True when some finding is a warning or an error.
bool has_problems(const std::vector<check_finding> &findings);

#endif
