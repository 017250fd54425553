// psferror - result codes to messages.
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "psf.h"

namespace {

struct result_row {
    psf_result code;
    const char *message;
};

// The list of psf.h, row i holding code -i.
#define PSF_RESULT_ROW(name, value, message) {name, message},
constexpr result_row rows[] = {PSF_RESULT_LIST(PSF_RESULT_ROW)};
#undef PSF_RESULT_ROW

constexpr std::size_t row_count = sizeof rows / sizeof rows[0];

// The codes run from 0 down without a hole, and only PSF_ERR_ERRNO, whose
// text is the system's, has no message in the list.
constexpr bool rows_complete()
{
    for (std::size_t i = 0; i < row_count; ++i) {
        if (rows[i].code != -static_cast<psf_result>(i)) return false;
        if ((rows[i].message == nullptr) != (rows[i].code == PSF_ERR_ERRNO)) return false;
    }
    return true;
}
static_assert(rows_complete(), "PSF_RESULT_LIST: codes from 0 down without a hole, each with its message");

constexpr const char *unknown = "Unknown error";

}  // namespace

const char *psf_error_string(psf_result code)
{
    if (code == PSF_ERR_ERRNO) return std::strerror(errno);
    if (code > 0 || code <= -static_cast<psf_result>(row_count)) return unknown;
    return rows[-code].message;
}
