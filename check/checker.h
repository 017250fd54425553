// checker.h - what gliffen-check's reading of a description knows as it
// goes, shared by its parts: the findings and their caps (findings.cpp), the
// Unicode notation (unicodetext.cpp), the observer (observer.cpp), the
// scanning of bitmap text and skipped input (scan.cpp) and the words on why
// gliffen stops (hints.cpp). Not installed; only check/ includes it.
#ifndef GLIFFEN_CHECK_CHECKER_H
#define GLIFFEN_CHECK_CHECKER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "check.h"
#include "cnvobserve.h"
#include "consolefacts.h"
#include "descformat.h"
#include "gliffen.h"
#include "psf.h"

namespace checking {

constexpr std::size_t seen_max = DESC_LINE_MAX_TEXT;  // bytes of a line that gliffen reads
constexpr std::uint64_t notes_shown = 3;     // notes of one kind before they are only counted
constexpr std::uint64_t warnings_shown = 10; // warnings of one kind, likewise

enum header_name { VERSION, FLAGS, WIDTH, HEIGHT, LENGTH, HEADER_NAMES };
constexpr std::array<std::string_view, HEADER_NAMES> header_text = {DESC_VERSION, DESC_FLAGS, DESC_WIDTH, DESC_HEIGHT,
                                                                     DESC_LENGTH};

// Kinds of finding that a long description can repeat line after line or
// glyph after glyph: the first few of each are shown, the others counted for
// one line at the end, so that the findings kept stay few however long the
// input. ONCE is for findings that can come only once.
enum finding_kind {
    ONCE,
    BLANK_TAIL, NOT_NOTATION, SURROGATE, BEYOND_UNICODE, NO_CODE_POINT, SHARED_CODE_POINT, NUL_BYTE, LONG_LINE,
    NOT_DECIMAL, BEYOND_INT, GIVEN_AGAIN, SECOND_UNICODE, SECOND_BITMAP, STRAY_BYTE, EXTRA_PIXELS, ROW_SHIFT,
    DROPPED_IN_BITMAP, DROPPED_WITHOUT_BITMAP, BITMAP_CUT_SHORT, NO_BITMAP,
    FINDING_KINDS
};

struct header_line {
    std::int64_t line = 0;
    std::size_t column = 0;
    std::string value;
};

// What the checker knows of the glyph section being read.
struct section {
    std::int64_t start_line = 0;    // the percent line that opened it
    std::int64_t unicode_line = 0;  // its last Unicode line, 0 when none
    std::size_t unicode_column = 0;
    // That line's value, copied (the reader's text lasts only for the call).
    std::array<char, seen_max> unicode_text;
    std::size_t unicode_length = 0;
    std::int64_t bitmap_line = 0;   // its last Bitmap line, 0 when none
    bool complete = false;
    bool warned_rows = false;
    bool warned_stray = false;
    cnv_pixel drawn_to{0, 0};       // where drawing stands
    std::int64_t unfinished_line = 0;  // the last line of bitmap text, when it ended inside a row
};

struct section_counter;

struct checker {
    check_options options;
    std::vector<check_finding> findings;

    // The line being read.
    std::int64_t line = 0;
    std::string_view text;
    cnv_state state = cnv_state::start;

    // What stopped gliffen.
    std::string diagnostic;  // the line it writes to standard error, without line end
    std::int64_t failed_line = 0;
    std::string failed_text;
    cnv_state failed_state = cnv_state::start;
    psf_result glyph_code = PSF_OK;  // a Unicode text that was refused
    std::uint64_t failed_glyph = 0;
    std::uint64_t sections_in_input = 0;  // glyph sections in the whole input, counted where gliffen stops early
    section_counter *rest = nullptr;  // counts the sections gliffen never reached, once it stops on one

    // The header.
    bool psf2_seen = false;
    std::array<header_line, HEADER_NAMES> header;
    bool created = false;
    std::uint32_t width = 0, height = 0, length = 0;
    bool unicode_font = false;

    // The glyph sections.
    section current;
    std::uint64_t glyph = 0;        // number of the section being read
    std::uint64_t sections = 0;     // sections stored or dropped past Length
    std::int64_t first_extra_line = 0;
    std::uint64_t extra_sections = 0;
    std::int64_t wide_code_point_line = 0;  // first Unicode line with a code point a PSF1 table cannot hold
    std::size_t wide_code_point_column = 0;

    // Notes over the whole font.
    std::unique_ptr<std::uint32_t[], decltype(&std::free)> first_glyph{nullptr, &std::free};  // per code point: glyph + 1
    std::array<bool, 95> ascii_seen{};
    std::array<std::int64_t, console_glyphs_max> glyph_lines{};  // the first line of each glyph the console may load

    // Lines that end in a carriage return (CR LF line ends).
    std::uint64_t crlf_lines = 0;
    std::int64_t first_crlf_line = 0;
    std::uint64_t crlf_unicode_lines = 0;  // Unicode lines that it makes repeat their last code point
    bool crlf_told = false;                // by the error where gliffen stops

    // The font against the consoles, told where gliffen writes it.
    std::vector<check_finding> console_findings;
    std::array<std::uint64_t, FINDING_KINDS> seen{};        // findings of each kind
    std::array<check_level, FINDING_KINDS> seen_level{};    // the level of that kind's findings

    // Working lists, kept from glyph to glyph.
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> meant;
};

std::uint64_t shown_of(check_level level);

// A finding: `message` is its text, or a function that makes it, called
// only when the finding is shown.
template <typename message_of>
void add(checker &c, finding_kind kind, std::int64_t line, std::size_t column, check_level level, message_of &&message)
{
    if (kind != ONCE) {
        c.seen_level[kind] = level;
        if (c.seen[kind]++ >= shown_of(level)) return;
    }
    if constexpr (std::is_invocable_v<message_of>)
        add_finding(c.findings, line, column, level, message());
    else
        add_finding(c.findings, line, column, level, std::string(std::forward<message_of>(message)));
}

// ---------------------------------------------------------------------------
// Words and places (findings.cpp)

std::string number(std::uint64_t value);
// "glyph 5" or "glyphs 5 to 9".
std::string glyph_range(std::uint64_t first, std::uint64_t last);
// The column of `part`, a piece of `line`, counted from 1.
std::size_t column_in(std::string_view line, std::string_view part);
std::string crlf_count(const checker &c);
// CR LF line ends, told once: how many lines, and what they do.
void add_crlf(checker &c);
// One line for each kind of finding with more than were shown.
void add_counts(checker &c);
// Line order; findings about the whole description last.
bool comes_before(const check_finding &a, const check_finding &b);

// ---------------------------------------------------------------------------
// Unicode texts (unicodetext.cpp)

// The glyph's list as the reader built it.
void list_of(const psf_file &font, std::uint64_t glyph, std::vector<std::uint32_t> &list);
// The first single code point of a list, SEQ_SEPARATOR when none.
std::uint32_t first_code_point(const std::vector<std::uint32_t> &list);
// The first code point a text in the notation means, SEQ_SEPARATOR when none.
std::uint32_t first_code_point_of(std::string_view text);
// "glyph 12 (U+0041)", or "glyph 12" when it has no code point.
std::string glyph_name(std::uint64_t glyph, std::uint32_t first);
std::string current_glyph_name(const checker &c);
// Findings about a glyph's Unicode text, from the list the reader built.
void check_unicode_text(checker &c, std::uint64_t glyph, std::string_view text, const std::vector<std::uint32_t> &list);
// Findings about the code points a glyph stands for, however the font was read.
void check_code_points(checker &c, std::uint64_t glyph, const std::vector<std::uint32_t> &list, std::int64_t line,
                       std::size_t column);
// Notes over all glyphs: code points shared, glyphs without any, ASCII.
void note_code_points(checker &c, std::uint64_t glyph, const std::vector<std::uint32_t> &list, std::int64_t line);
// The note on printable ASCII that no glyph stands for.
void add_missing_ascii(checker &c);

// ---------------------------------------------------------------------------
// The observer (observer.cpp)

// The observer that turns the reading into findings in `c`.
cnv_observer observer_of(checker &c);
// The pixels drawn before `p`.
std::uint64_t pixel_index(const checker &c, cnv_pixel p);

// ---------------------------------------------------------------------------
// Scanning (scan.cpp)

// What a piece of bitmap text held: the bytes read (up to the drawing
// character that completed the bitmap), the first stray byte among them (a
// byte that is neither a drawing character nor a blank, tab or carriage
// return), and the drawing characters after them, which are ignored.
struct text_scan {
    std::size_t used;
    std::size_t first_stray = std::string_view::npos;
    std::size_t extra = 0;
    std::size_t first_extra = 0;
};

text_scan scan_bitmap_text(std::string_view text, std::uint64_t drawn, bool complete);

// The glyph sections of the input after the percent line where gliffen
// stopped: a percent line ends one and begins the next, "%STOP" ends the
// input, and a section that holds no line but comments is none. Fed the
// bytes the reading read beyond that line and then the rest of the input,
// so that the input is read once, and counted only when it is needed.
struct section_counter {
    bool counting = false;            // the reading stopped on a glyph's percent line and told what it left
    std::uint64_t percent_lines = 0;  // up to "%STOP"
    bool stopped = false;
    bool content_after_last = false;  // a line other than a comment after the last percent line
    // The line being passed: its first bytes, enough to tell "%STOP" and "//".
    std::size_t line_bytes = 0;
    std::array<char, DESC_STOP.size()> start{};

    // Counts a line from its first bytes (up to DESC_STOP's size).
    void count_line(std::string_view first);
    void line_end();
    // A whole line within one buffer.
    void take_line(const char *line, std::size_t length);
    // Takes the whole lines from `bytes` on and returns where the
    // unfinished one starts.
    const char *take_whole_lines(const char *bytes, const char *end);
    void feed(const char *bytes, std::size_t size);
};

// The glyph sections of the whole input, where gliffen stopped on a glyph's
// Unicode text.
std::uint64_t count_sections(checker &c, std::FILE *in);

// ---------------------------------------------------------------------------
// Why gliffen stops (hints.cpp)

// A header line as it should read: "Height: 16".
std::string example_value(std::string_view name);
// Where gliffen stopped and why, for its result.
void add_failure(checker &c, const cnv_result &result);

}  // namespace checking

#endif
