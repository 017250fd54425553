// gliffen.h - the converter as a library call: read a font description
// into a font record, write the record as a PSF file, and tell what went
// wrong as a code. Every call keeps its state to itself, so conversions in
// several threads at once do not meet (each with its own record).
#ifndef GLIFFEN_CONVERTER_H
#define GLIFFEN_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "descformat.h"
#include "psf.h"

// A caller's verdict on a header that the reader accepts, before anything
// is allocated for the font: null to go on, or the message the run ends
// with (it must outlive the result). A program that can only show fonts of
// some size refuses a larger one before the reader allocates gigabytes.
using cnv_header_check = const char *(*)(void *context, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t length);

struct cnv_options {
    bool psf1 = false;  // convert to PSF1 form before writing
    bool psf2 = false;  // mark as PSF2 after that
    cnv_header_check header_check = nullptr;
    void *header_context = nullptr;  // handed to header_check
};

// Every failure a conversion can end with.
enum class cnv_code : std::uint8_t {
    ok,
    unexpected_percent_line,  // a percent line before "%PSF2" (line)
    unknown_name,             // a name the place does not know (line, text: the name)
    not_a_pair,               // a line that is no "Name: value" pair outside a bitmap (line)
    decode_failed,            // a glyph's Unicode text refused (line, text, psf)
    version_not_set,
    flags_not_set,
    width_not_set,
    height_not_set,
    length_not_set,
    version_unsupported,
    width_out_of_range,
    height_out_of_range,
    length_out_of_range,
    header_refused,           // the caller's header check said no (refusal)
    library,                  // the font library failed (psf; error for PSF_ERR_ERRNO)
    read_error,               // reading the input failed (error)
    psf1_height,              // PSF1 asked for, glyphs taller than a PSF1 file holds
    psf1_code_point,          // PSF1 asked for, a code point that a PSF1 table cannot hold
};

// The longest name or Unicode text a result carries, NUL not counted.
inline constexpr std::size_t CNV_TEXT_MAX = DESC_LINE_MAX_TEXT;

// Room for a whole diagnostic line (cnv_diagnostic), its NUL included.
inline constexpr std::size_t CNV_DIAGNOSTIC_SIZE = CNV_TEXT_MAX + 128;

struct cnv_result {
    cnv_code code = cnv_code::ok;
    std::int64_t line = 0;           // the line the failure is on, where the diagnostic shows one
    psf_result psf = PSF_OK;         // the library's code, for decode_failed and library
    int error = 0;                   // errno, for read_error and PSF_ERR_ERRNO
    const char *refusal = nullptr;   // the header check's message, for header_refused
    std::size_t text_length = 0;
    char text[CNV_TEXT_MAX + 1] = {};  // the offending name or Unicode text, NUL-terminated
};

// Reads a font description from `in` into `font`, which must be new
// (psf_file_new); it holds what was read, also after a failure, and the
// caller deletes it. (cnvobserve.h has the reading watched.)
cnv_result cnv_read(std::FILE *in, psf_file *font, const cnv_options &options);

// Applies the version options to a font as read and tests it against
// every refusal of the write, without writing a byte.
cnv_result cnv_prepare_write(psf_file *font, const cnv_options &options);

// Applies the version options and writes the font to `out`; what the
// write refuses (as cnv_prepare_write tells it) is refused before a byte
// is written.
cnv_result cnv_write(psf_file *font, const cnv_options &options, std::FILE *out);

// cnv_read and cnv_write over a record of its own: the whole conversion.
cnv_result cnv_convert(std::FILE *in, std::FILE *out, const cnv_options &options);

// The one-line message a failed conversion ends with, without line end
// (null for success): the text gliffen prints after its name.
const char *cnv_message(const cnv_result &result);

// The line a failure shows before its message ("Line 3: ...", line end
// included), written into `out` (CNV_DIAGNOSTIC_SIZE bytes suffice).
// Returns its length; 0, with nothing written, when the failure shows none.
std::size_t cnv_diagnostic(const cnv_result &result, char *out, std::size_t size);

#endif
