// psferror - result codes to messages.
#include <cerrno>
#include <cstring>

#include "psf.h"

namespace {

// Indexed by -code. -7 (a bad Unicode table) has no message of its own.
constexpr const char *messages[] = {
    "No error",
    "Out of memory",
    "Unknown PSF font file version",
    "File is not a PSF file",
    nullptr,  // PSF_ERR_ERRNO: the system's text, read at the call
    "Attempt to save an empty file",
    "Not a Unicode PSF file",
    nullptr,  // PSF_ERR_BAD_TABLE
    "This program does not support the PSF2 file format",
    "Code point not found",
    "Code point is not permitted for interchange",
    "Unicode string is not valid",
    "Character index out of range",
};

constexpr const char *unknown = "Unknown error";

}  // namespace

const char *psf_error_string(psf_result code)
{
    if (code == PSF_ERR_ERRNO) return std::strerror(errno);
    if (code > 0 || code < PSF_ERR_RANGE) return unknown;
    const char *text = messages[-code];
    return text ? text : unknown;
}
