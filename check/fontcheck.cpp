// fontcheck - a PSF font file held against the consoles: read through the
// same bounded reader as gliffen-dump, then checked from its record.
#include <cstring>

#include "check.h"
#include "fontfile.h"

check_outcome check_font_file(int fd, std::span<const std::uint8_t> head, const check_options &options)
{
    check_outcome outcome;
    psf_file_holder record;
    fontfile_info info;
    fontfile_options read_options;
    read_options.head = head;
    fontfile_error error = fontfile_read_fd_with(fd, read_options, &record.psf, &info);
    if (error.code == fontfile_code::read_failed) {
        outcome.read_error = error.system_error ? error.system_error : EIO;
        outcome.gliffen_message = std::strerror(outcome.read_error);
        return outcome;
    }
    if (error.code != fontfile_code::ok) {
        add_finding(outcome.findings, 0, 0, check_level::error, fontfile_error_text(error) + ": no console loads it");
        return outcome;
    }
    check_font_record(record.psf, options, outcome.findings);
    return outcome;
}
