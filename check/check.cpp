// check - runs the converter's reader over a description with an observer
// and turns what it sees into findings. Nothing here reads the description
// a second way: where a finding needs to know what gliffen made of a text,
// it looks at the font record the reader built.
#include "check.h"

#include <algorithm>

#include "checker.h"
#include "console.h"

using namespace checking;  // the parts' functions, declared in checker.h

check_outcome check_description(std::FILE *in, const check_options &options)
{
    checker c;
    c.options = options;
    cnv_options converting;
    converting.psf1 = options.psf1;
    converting.psf2 = options.psf2;
    const cnv_observer observer = observer_of(c);
    check_outcome outcome;
    section_counter rest;
    c.rest = &rest;
    // The font is read as gliffen reads it, and what the write would
    // refuse is asked without writing it.
    cnv_result result;
    {
        psf_file_holder font;
        result = cnv_read_watched(in, font.get(), converting, observer);
        if (result.code == cnv_code::ok) result = cnv_prepare_write(font.get(), converting);
    }
    const char *message = cnv_message(result);
    if (c.glyph_code == PSF_ERR_RANGE) c.sections_in_input = count_sections(c, in);
    const bool read_failed = std::ferror(in);
    if (read_failed) {
        outcome.read_error = 1;
        outcome.gliffen_message = message;
        return outcome;
    }
    if (message)
        add_failure(c, result);
    else
        c.findings.insert(c.findings.end(), c.console_findings.begin(), c.console_findings.end());
    add_crlf(c);
    add_counts(c);
    std::stable_sort(c.findings.begin(), c.findings.end(), comes_before);
    outcome.findings = std::move(c.findings);
    outcome.gliffen_message = message;
    return outcome;
}

void check_font_record(const psf_file &font, const check_options &options, std::vector<check_finding> &findings)
{
    checker c;
    c.options = options;
    c.created = true;
    c.width = font.width;
    c.height = font.height;
    c.length = font.length;
    c.unicode_font = psf_has_unicode_dir(&font);
    if (c.length == 0)
        add(c, ONCE, 0, 0, check_level::warning, "the font has no glyphs: it shows nothing");
    for (std::uint64_t glyph = 0; glyph < font.length; ++glyph) {
        list_of(font, glyph, c.list);
        check_code_points(c, glyph, c.list, 0, 0);
        note_code_points(c, glyph, c.list, 0);
    }
    check_console(font, console_glyph_count(font.length, false), options.target, console_places{}, c.findings);
    add_missing_ascii(c);
    add_counts(c);
    findings.insert(findings.end(), c.findings.begin(), c.findings.end());
}

