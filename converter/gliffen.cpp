// gliffen - the converter: the program name, the options --psf1 and
// --psf2, the help text, and the conversion run that reads a font
// description and writes it as a PSF file.
#include "gliffen.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "cnvobserve.h"
#include "cnvtest.h"
#include "descformat.h"
#include "draw.h"
#include "linereader.h"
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

void cnv_clear_options()
{
    v1 = 0;
    v2 = 0;
}

// A program name too long for the buffer is shortened to the part that fits.
const char *cnv_help()
{
    int written = std::snprintf(helpbuf, sizeof helpbuf, HELP_FIRST_LINE, HELP_NAME_MAX, cnv_progname);
    std::strcpy(helpbuf + written, HELP_OPTIONS);
    return helpbuf;
}


// ---------------------------------------------------------------------------
// The conversion run

namespace {

psf_file psf;  // the font being built; emptied at the start and the end of every run

using run_state = cnv_state;  // the observer sees the same states

// Header values as read; -1 means not set.
struct header_values {
    std::int32_t version = -1;
    std::int32_t flags = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t length = -1;
};

constexpr std::size_t UNICODE_TEXT_MAX = DESC_LINE_MAX_TEXT + 1;  // a value and its NUL
constexpr std::size_t READ_BLOCK_SIZE = 128 * 1024;

struct run {
    run_state state = run_state::start;
    header_values header;
    std::uint64_t glyph_number = 0;  // wide enough never to wrap
    glyph_canvas canvas;             // the glyph buffer, psf.charsize bytes, and where drawing stands
    bool bitmap_complete = false;
    std::size_t unicode_length = 0;
    char unicode[UNICODE_TEXT_MAX] = {};
    line_reader reader;
};

run current;
char read_block[READ_BLOCK_SIZE];
const cnv_observer *observer = nullptr;  // set only while gliffen-check watches a run
bool usual_sections_straight = true;     // off only in tests that compare with the line loop
bool at_section_start = false;           // a glyph section begins at the reader's position
cnv_header_check header_check = nullptr;  // set only while a caller bounds the font it reads

constexpr char INVALID_INPUT[] = "Invalid input format";

long long line_number()
{
    return static_cast<long long>(current.reader.line_number);
}

// Position of the first ": ", or npos.
std::size_t find_name_end(std::string_view text)
{
    const char *data = text.data();
    const char *end = data + text.size();
    for (const char *p = data; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, DESC_NAME_END[0], static_cast<std::size_t>(end - p)));
        if (!p) break;
        if (p + 1 < end && p[1] == DESC_NAME_END[1]) return static_cast<std::size_t>(p - data);
    }
    return std::string_view::npos;
}

// A signed decimal number read as atol reads it, kept within 32 bits.
std::int32_t read_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t LIMIT = std::int64_t{INT32_MAX} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > LIMIT) value = LIMIT;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Writes a line of the run's diagnostics to standard error, or hands it to
// the observer.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (observer) {
        // A name or a Unicode text is at most one line of text.
        char text[LINE_MAX_TEXT + 128];
        int length = std::vsnprintf(text, sizeof text, format, args);
        if (length > 0) {
            auto size = static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length) : sizeof text - 1;
            observer->diagnostic(observer->context, {text, size});
        }
    } else {
        std::vfprintf(stderr, format, args);
    }
    va_end(args);
}

const char *error_unknown_name(std::string_view name)
{
    report("Line %lld: Unknown variable name '%.*s'\n", line_number(), static_cast<int>(name.size()), name.data());
    return INVALID_INPUT;
}

const char *error_not_a_pair()
{
    report("Line %lld: Not a Variable: Value pair\n", line_number());
    return INVALID_INPUT;
}

// Draws bitmap text into the glyph buffer until the text ends or the
// bitmap is complete.
void draw(std::string_view text)
{
    if (draw_text(current.canvas, text)) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
}

// Lines made of drawing characters alone, the bulk of a bitmap written a
// row or more per line, are drawn straight from the reader's block and
// taken from it; the first line that needs preparing is left to the reader.
void draw_plain_lines()
{
    plain_lines taken = ::draw_plain_lines(current.canvas, line_reader_unread(current.reader), LINE_MAX_TEXT);
    if (taken.complete) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    line_reader_take_lines(current.reader, taken.bytes, taken.lines);
}

// Watched, only lines that are exactly one whole row each are drawn
// straight from the block: such a line holds nothing worth telling. The
// observer hears of them as one stretch of rows, without text.
void draw_row_lines_observed()
{
    glyph_canvas &canvas = current.canvas;
    draw_cursor &c = canvas.cursor;
    const std::uint32_t width = canvas.width;
    if (!canvas.store || width % 8 != 0 || width > LINE_MAX_TEXT || c.column != 0) return;
    std::string_view unread = line_reader_unread(current.reader);
    std::size_t fit = unread.size() / (std::size_t{width} + 1);
    std::size_t rows_left = canvas.height - c.row;
    std::size_t row_bytes = width / 8;
    std::size_t rows = draw_row_lines(reinterpret_cast<const unsigned char *>(unread.data()),
                                      fit < rows_left ? fit : rows_left, row_bytes, c.byte);
    if (rows == 0) return;
    cnv_pixel before{c.column, c.row};
    c.byte += rows * row_bytes;
    c.row += static_cast<std::uint32_t>(rows);
    bool complete = c.row >= canvas.height;
    if (complete) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    line_reader_take_lines(current.reader, rows * (std::size_t{width} + 1), rows);
    observer->drawn(observer->context, {}, before, {c.column, c.row}, complete);
}

// Draws bitmap text; with an observer, tells it what the text did.
void draw_observed(std::string_view text)
{
    if (!observer) return draw(text);
    cnv_pixel before{current.canvas.cursor.column, current.canvas.cursor.row};
    draw(text);
    cnv_pixel after{current.canvas.cursor.column, current.canvas.cursor.row};
    observer->drawn(observer->context, text, before, after, current.state == run_state::glyph);
}

void begin_bitmap(std::string_view first_piece)
{
    current.state = run_state::bitmap;
    current.bitmap_complete = false;
    canvas_start(current.canvas);
    draw_observed(first_piece);
}

void set_unicode_text(std::string_view value)
{
    std::size_t length = value.size() < UNICODE_TEXT_MAX ? value.size() : UNICODE_TEXT_MAX - 1;
    if (length) std::memcpy(current.unicode, value.data(), length);
    current.unicode[length] = '\0';
    current.unicode_length = length;
}

bool set_header_value(std::string_view name, std::int32_t value)
{
    header_values &h = current.header;
    if (name == DESC_VERSION) h.version = value;
    else if (name == DESC_FLAGS) h.flags = value;
    else if (name == DESC_WIDTH) h.width = value;
    else if (name == DESC_HEIGHT) h.height = value;
    else if (name == DESC_LENGTH) h.length = value;
    else return false;
    return true;
}

// The value of a name/value line whose first ": " stands at name_end.
std::string_view value_of(std::string_view text, std::size_t name_end)
{
    // Built directly rather than with substr, whose range check would pull
    // in the C++ runtime library for a case that cannot happen.
    std::size_t value_start = name_end + DESC_NAME_END.size();
    std::string_view value(text.data() + value_start, text.size() - value_start);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return value;
}

const char *name_value_line(std::string_view text, std::size_t name_end)
{
    std::string_view name(text.data(), name_end);
    std::string_view value = value_of(text, name_end);

    switch (current.state) {
    case run_state::header: {
        std::int32_t number = read_number(value);
        if (!set_header_value(name, number)) return error_unknown_name(name);
        if (observer) observer->header_value(observer->context, name, value, number);
        return nullptr;
    }
    case run_state::glyph:
        if (observer && (name == DESC_UNICODE || name == DESC_BITMAP)) observer->glyph_value(observer->context, name, value);
        if (name == DESC_UNICODE) set_unicode_text(value);
        else if (name == DESC_BITMAP) begin_bitmap(value);
        else return error_unknown_name(name);
        return nullptr;
    case run_state::start:
    case run_state::bitmap:
        break;
    }
    return error_unknown_name(name);
}

// The header's tests, in their order; null when the header is usable.
const char *check_header(const header_values &h)
{
    if (h.version == -1) return "Version not set";
    if (h.flags == -1) return "Flags not set";
    if (h.width == -1) return "Width not set";
    if (h.height == -1) return "Height not set";
    if (h.length == -1) return "Length not set";
    if (h.version > 0) return "Versions greater than 0 are not supported";
    if (h.width < 0) return "Width out of range";
    if (h.height < 0) return "Height out of range";
    if (h.length < 0) return "Length out of range";
    return nullptr;
}

const char *end_of_header()
{
    const header_values &h = current.header;
    if (const char *message = check_header(h)) return message;
    auto width = static_cast<std::uint32_t>(h.width);
    if (header_check) {
        if (const char *message = header_check(observer ? observer->context : nullptr, width,
                                               static_cast<std::uint32_t>(h.height),
                                               static_cast<std::uint32_t>(h.length)))
            return message;
    }
    psf_result code = psf_file_create(&psf, width, static_cast<std::uint32_t>(h.height),
                                      static_cast<std::uint32_t>(h.length),
                                      static_cast<std::uint8_t>(h.flags & PSF_FLAG_UNICODE));
    if (code != PSF_OK) return psf_error_string(code);
    // A font of no glyphs stores none: its bitmaps are walked without a
    // buffer, which for a tall glyph could be far larger than the file.
    std::size_t glyph_size = psf.length ? psf.charsize : 0;
    glyph_canvas &canvas = current.canvas;
    canvas.glyph = static_cast<std::uint8_t *>(psf_mem_alloc(glyph_size));
    if (!canvas.glyph) return psf_error_string(PSF_ERR_NOMEM);
    std::memset(canvas.glyph, 0, glyph_size);
    canvas.store = glyph_size != 0;
    canvas.width = psf.width;
    canvas.height = psf.height;
    canvas.row_bytes = (std::size_t{width} + 7) / 8;
    current.state = run_state::glyph;
    set_unicode_text({});
    if (observer) observer->header_end(observer->context, psf);
    at_section_start = usual_sections_straight && !observer;
    return nullptr;
}

// Copies the glyph buffer into the font (glyphs beyond Length are dropped)
// and adds the glyph's Unicode text. A glyph number beyond the library's
// 16-bit index is refused, never filed under another glyph.
psf_result store_glyph()
{
    run &r = current;
    if (r.glyph_number < psf.length)
        std::memcpy(psf.data + r.glyph_number * psf.charsize, r.canvas.glyph, psf.charsize);
    if (r.unicode_length == 0) return PSF_OK;
    if (r.glyph_number > UINT16_MAX) return PSF_ERR_RANGE;
    return psf_unicode_from_text(&psf, static_cast<std::uint16_t>(r.glyph_number), r.unicode, r.unicode_length);
}

// Tells the observer how a glyph section ended.
void observe_glyph_end(cnv_glyph_end how, psf_result code, bool stopped)
{
    const run &r = current;
    cnv_glyph glyph{r.glyph_number, how, r.state, r.bitmap_complete, {r.canvas.cursor.column, r.canvas.cursor.row},
                    {r.unicode, r.unicode_length}, code, stopped};
    observer->glyph_end(observer->context, glyph, psf);
}

const char *end_of_glyph()
{
    psf_result code = store_glyph();
    if (observer) observe_glyph_end(cnv_glyph_end::percent_line, code, false);
    if (code != PSF_OK) {
        report("Line %lld: Failed to decode %s\n", line_number(), current.unicode);
        return psf_error_string(code);
    }
    current.bitmap_complete = false;
    current.state = run_state::glyph;
    ++current.glyph_number;
    set_unicode_text({});
    at_section_start = usual_sections_straight && !observer;
    return nullptr;
}

// A percent line other than "%STOP".
const char *percent_line(std::string_view text)
{
    switch (current.state) {
    case run_state::start:
        if (text.starts_with(DESC_BEGIN)) {
            current.state = run_state::header;
            return nullptr;
        }
        report("Line %lld: Unexpected %% line\n", line_number());
        return INVALID_INPUT;
    case run_state::header:
        return end_of_header();
    case run_state::glyph:
    case run_state::bitmap:
        break;
    }
    return end_of_glyph();
}

const char *end_of_input(bool stopped)
{
    psf_result code = PSF_OK;
    bool kept = current.state == run_state::glyph && current.bitmap_complete;
    if (kept) code = store_glyph();
    if (observer) {
        if (current.state == run_state::glyph || current.state == run_state::bitmap)
            observe_glyph_end(kept ? cnv_glyph_end::end_of_input : cnv_glyph_end::dropped, code, stopped);
        if (code == PSF_OK) observer->end(observer->context, psf, current.state, stopped);
    }
    return code == PSF_OK ? nullptr : psf_error_string(code);
}

// ---------------------------------------------------------------------------
// Usual glyph sections, read straight from the block
//
// Most glyph sections look alike: a "Unicode" line, a "Bitmap" line, the
// rest of the bitmap one row a line, a percent line, perhaps with comments
// and carriage returns. Such a section is read here from the reader's
// block, without the line loop's work for each line. A section that holds
// anything else (a line that runs past the block or is longer than the part
// that is seen, a NUL byte before a comment, any other name, "%STOP", a line
// that would be an error) is left whole to the line loop, which reads it
// afresh: the run's state is put back, and what was drawn meanwhile is
// drawn again the same way, since the line loop draws the same lines from
// the same place.

// The reader's unread bytes, walked a line at a time.
struct block_lines {
    const char *next;       // the first byte not yet walked
    const char *end;
    std::size_t lines = 0;  // physical lines walked
};

// The next line, prepared as the reader prepares a line that lies inside
// its block: false when the block does not hold it whole with its line
// feed, when it is longer than the part that is seen, or when it holds a
// NUL byte before its comment.
bool next_block_line(block_lines &walk, std::string_view &text)
{
    auto available = static_cast<std::size_t>(walk.end - walk.next);
    if (available > LINE_MAX_TEXT + 1) available = LINE_MAX_TEXT + 1;
    const char *next = nullptr;
    if (!find_short_line(walk.next, walk.next + available, text, next)) return false;
    walk.next = next;
    ++walk.lines;
    return true;
}

// Lines that are bitmap text alone, drawn as the line loop draws them.
void draw_plain_block_lines(block_lines &walk)
{
    plain_lines taken =
        ::draw_plain_lines(current.canvas, {walk.next, static_cast<std::size_t>(walk.end - walk.next)}, LINE_MAX_TEXT);
    if (taken.complete) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    walk.next += taken.bytes;
    walk.lines += taken.lines;
}

// True when the text begins with `name` and ": ".
bool begins_with_name(std::string_view text, std::string_view name)
{
    return text.size() >= name.size() + DESC_NAME_END.size() && std::memcmp(text.data(), name.data(), name.size()) == 0 &&
           std::memcmp(text.data() + name.size(), DESC_NAME_END.data(), DESC_NAME_END.size()) == 0;
}

// Where the first ": " of a line stands: found at once for the two names
// that begin the usual lines of a glyph section (neither holds a colon).
std::size_t find_glyph_name_end(std::string_view text)
{
    if (begins_with_name(text, DESC_UNICODE)) return DESC_UNICODE.size();
    if (begins_with_name(text, DESC_BITMAP)) return DESC_BITMAP.size();
    return find_name_end(text);
}

// Begins the bitmap with the value of a "Bitmap" line that `walk` has just
// passed. A value that runs to the line's end and is made of drawing
// characters alone is drawn with the lines after it as rows one a line.
void begin_bitmap_in_block(block_lines &walk, std::string_view text, std::string_view value)
{
    // The text is the whole line when no comment was cut off, and the
    // value is the end of the text.
    const bool value_ends_line = text.data() + text.size() == walk.next - 1;
    if (!value.empty() && value_ends_line) {
        current.state = run_state::bitmap;
        current.bitmap_complete = false;
        canvas_start(current.canvas);
        block_lines from_value{value.data(), walk.end, walk.lines - 1};
        draw_plain_block_lines(from_value);
        if (from_value.next != value.data()) {
            walk = from_value;
            return;
        }
    }
    begin_bitmap(value);
}

// What one prepared line of a usual section does; false for a line that
// makes the section unusual.
bool usual_section_line(block_lines &walk, std::string_view text)
{
    std::size_t name_end = find_glyph_name_end(text);
    if (name_end == std::string_view::npos) {
        if (current.state != run_state::bitmap) return false;
        draw(text);
        return true;
    }
    if (current.state != run_state::glyph) return false;
    std::string_view name(text.data(), name_end);
    if (name == DESC_UNICODE) set_unicode_text(value_of(text, name_end));
    else if (name == DESC_BITMAP) begin_bitmap_in_block(walk, text, value_of(text, name_end));
    else return false;
    return true;
}

// Reads the glyph section that begins at the reader's position if it is a
// usual one. True when it was read up to its percent line and ended there;
// `message` then holds what the end of the glyph returned. False leaves
// the section and the run's state as they were.
bool read_usual_section(const char *&message)
{
    line_reader &reader = current.reader;
    const std::string_view unread = line_reader_unread(reader);
    block_lines walk{unread.data(), unread.data() + unread.size()};
    const draw_cursor cursor = current.canvas.cursor;
    std::string_view text;
    while (next_block_line(walk, text)) {
        if (text.empty()) continue;
        if (text.front() == DESC_SECTION_MARK) {
            if (text.starts_with(DESC_STOP)) break;
            line_reader_take_lines(reader, static_cast<std::size_t>(walk.next - unread.data()), walk.lines);
            message = end_of_glyph();
            return true;
        }
        if (!usual_section_line(walk, text)) break;
        if (current.state == run_state::bitmap) draw_plain_block_lines(walk);
    }
    current.state = run_state::glyph;
    current.bitmap_complete = false;
    current.canvas.cursor = cursor;
    set_unicode_text({});
    return false;
}

// Reads the whole description into `psf`. Null when it was read without error.
const char *read_description(std::FILE *in)
{
    line_reader &reader = current.reader;
    line_reader_init(reader, in, read_block, sizeof read_block);
    if (observer) {
        reader.lost = observer->line_lost;
        reader.lost_context = observer->context;
    }
    std::string_view text;
    bool stopped = false;
    for (;;) {
        while (at_section_start) {
            at_section_start = false;
            const char *message = nullptr;
            if (!read_usual_section(message)) break;
            if (message) return message;
        }
        // Watched, every line but a plain row goes the general way, where it is seen.
        if (current.state == run_state::bitmap) {
            if (!observer) draw_plain_lines();
            else draw_row_lines_observed();
        }
        line_status status = line_reader_next(reader, text);
        if (status == line_status::end) break;
        if (status == line_status::read_error) return std::strerror(reader.read_error);
        if (observer) observer->line(observer->context, reader.line_number, text, current.state);

        const char *message;
        if (text.front() == DESC_SECTION_MARK) {
            if (text.starts_with(DESC_STOP)) {
                stopped = true;
                break;
            }
            message = percent_line(text);
        } else if (std::size_t name_end = find_name_end(text); name_end != std::string_view::npos) {
            message = name_value_line(text, name_end);
        } else if (current.state == run_state::bitmap) {
            draw_observed(text);
            message = nullptr;
        } else {
            message = error_not_a_pair();
        }
        if (message) return message;
    }
    return end_of_input(stopped);
}

// True when some glyph that the font keeps stands for a code point that a
// PSF1 table (16-bit values) cannot hold.
bool has_code_point_above_ffff()
{
    if (!psf_has_unicode_dir(&psf)) return false;
    for (std::uint32_t i = 0; i < psf.length; ++i)
        for (const psf_unicode_node *node = psf.unicode_dir[i]; node; node = node->next)
            if (node->code_point > PSF1_CODE_POINT_MAX) return true;
    return false;
}

// What a PSF1 file cannot hold is refused before a byte is written.
const char *check_psf1_limits()
{
    if (psf.magic != PSF1_MAGIC) return nullptr;
    if (psf.height > PSF1_HEIGHT_MAX) return "Height above 255 cannot be saved in PSF1 format";
    if (has_code_point_above_ffff()) return "Code point above U+FFFF cannot be saved in PSF1 format";
    return nullptr;
}

// Applies the version options and writes the font.
const char *write_font(std::FILE *out)
{
    // Tested before the conversion, whose bitmap of 256 or 512 glyphs of
    // such a height could be gigabytes for a file that cannot be written.
    // With --psf2 too the file is PSF2, which holds any height.
    if (v1 && !v2 && psf.height > PSF1_HEIGHT_MAX) return "Height above 255 cannot be saved in PSF1 format";
    if (v1) {
        psf_result code = psf_force_v1(&psf);
        if (code != PSF_OK) return psf_error_string(code);
    }
    if (v2) psf_force_v2(&psf);
    if (const char *message = check_psf1_limits()) return message;
    psf_result code = psf_file_write(&psf, out);
    psf_file_delete(&psf);
    return code == PSF_OK ? nullptr : psf_error_string(code);
}

// Releases what the run holds; psf_mem_free keeps errno, so a system error
// text read afterwards still describes the failure.
void release_run()
{
    psf_file_delete(&psf);
    psf_mem_free(current.canvas.glyph);
    current.canvas.glyph = nullptr;
}

void start_run()
{
    psf_file_new(&psf);
    current.state = run_state::start;
    current.header = header_values{};
    current.glyph_number = 0;
    current.canvas = glyph_canvas{};
    current.bitmap_complete = false;
    set_unicode_text({});
    at_section_start = false;
}

}  // namespace

const char *cnv_execute_checked(std::FILE *in, std::FILE *out, const cnv_observer *watcher,
                                cnv_header_check check)
{
    observer = watcher;
    header_check = check;
    start_run();
    const char *message = read_description(in);
    if (!message) message = write_font(out);
    release_run();
    observer = nullptr;
    header_check = nullptr;
    return message;
}

const char *cnv_execute_observed(std::FILE *in, std::FILE *out, const cnv_observer *watcher)
{
    return cnv_execute_checked(in, out, watcher, nullptr);
}

const char *cnv_execute(std::FILE *in, std::FILE *out)
{
    return cnv_execute_observed(in, out, nullptr);
}

void cnv_read_usual_sections_straight(bool straight)
{
    usual_sections_straight = straight;
}
