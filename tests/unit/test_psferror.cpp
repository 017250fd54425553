// Result codes and their messages.
#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "psf.h"

// Each named result code is paired with its expected text; -13, 1, INT32_MIN and INT32_MAX check
// that values outside the named codes, at both ends of the 32-bit range, get the fallback "Unknown
// error".
TEST(ErrorString, FixedTexts)
{
    struct Case {
        psf_result code;
        const char *text;
    };
    const Case cases[] = {
        {PSF_OK, "No error"},
        {PSF_ERR_NOMEM, "Out of memory"},
        {PSF_ERR_VERSION, "Unknown PSF font file version"},
        {PSF_ERR_NOT_PSF, "File is not a PSF file"},
        {PSF_ERR_EMPTY, "Attempt to save an empty file"},
        {PSF_ERR_NOT_UNICODE, "Not a Unicode PSF file"},
        {PSF_ERR_BAD_TABLE, "Unknown error"},
        {PSF_ERR_NO_PSF2, "This program does not support the PSF2 file format"},
        {PSF_ERR_NOT_FOUND, "Code point not found"},
        {PSF_ERR_BANNED, "Code point is not permitted for interchange"},
        {PSF_ERR_BAD_STRING, "Unicode string is not valid"},
        {PSF_ERR_RANGE, "Character index out of range"},
        {-13, "Unknown error"},
        {1, "Unknown error"},
        {INT32_MIN, "Unknown error"},
        {INT32_MAX, "Unknown error"},
    };
    // Streaming c.code after the check names the failing code in the report.
    for (const Case &c : cases) EXPECT_STREQ(psf_error_string(c.code), c.text) << c.code;
}

// Two different errno values set in turn show that the text for PSF_ERR_ERRNO is looked up from
// errno at each call and not kept from an earlier one.
TEST(ErrorString, ErrnoTextIsReadAtTheCall)
{
    errno = ENOSPC;
    EXPECT_STREQ(psf_error_string(PSF_ERR_ERRNO), std::strerror(ENOSPC));
    errno = EACCES;
    EXPECT_STREQ(psf_error_string(PSF_ERR_ERRNO), std::strerror(EACCES));
}
