// gliffen - the converter: the program name, the options --psf1 and
// --psf2, the help text, and the conversion run that reads a font
// description and writes it as a PSF file.
#include "gliffen.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "psf.h"

const char *cnv_progname = "GLIFFEN";

namespace {

int v1 = 0;  // --psf1 given: convert to PSF1 form before writing
int v2 = 0;  // --psf2 given: mark as PSF2 after that
char helpbuf[2048];

constexpr std::size_t OPTION_NAME_MAX = 2000;
constexpr char HELP_FIRST_LINE[] = "Syntax: %.*s textfile psffile { options }\n\n";
constexpr char HELP_OPTIONS[] = "Options:\n\n--psf1: Save in PSF1 format.\n--psf2: Save in PSF2 format.\n";
// Fixed characters of the help text: the format without its "%.*s".
constexpr std::size_t HELP_FIXED = sizeof HELP_FIRST_LINE - 1 - 4 + sizeof HELP_OPTIONS - 1;
// Longest program name that the help text shows whole.
constexpr int HELP_NAME_MAX = static_cast<int>(sizeof helpbuf - 1 - HELP_FIXED);
static_assert(HELP_NAME_MAX == 1940);

}  // namespace

const char *cnv_set_option(int, char *name, char *)
{
    if (strcasecmp(name, "psf1") == 0) {
        v1 = 1;
        return nullptr;
    }
    if (strcasecmp(name, "psf2") == 0) {
        v2 = 1;
        return nullptr;
    }
    if (std::strlen(name) > OPTION_NAME_MAX) name[OPTION_NAME_MAX] = '\0';
    std::snprintf(helpbuf, sizeof helpbuf, "Unknown option: %s", name);
    return helpbuf;
}

// A program name too long for the buffer is shortened to the part that fits.
const char *cnv_help()
{
    int written = std::snprintf(helpbuf, sizeof helpbuf, HELP_FIRST_LINE, HELP_NAME_MAX, cnv_progname);
    std::strcpy(helpbuf + written, HELP_OPTIONS);
    return helpbuf;
}

const char *cnv_execute(std::FILE *, std::FILE *) { return "Not built yet"; }
