// gliffen - the conversion: reading a font description into a font record
// and writing the record as a PSF file. Nothing here outlives a call: the
// run's state, its read block and its glyph buffer belong to the call, so
// that conversions in several threads do not meet. The command line (the
// program name, the options given, the help text) is the shell's.
#include "gliffen.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cnvobserve.h"
#include "cnvrun.h"
#include "cnvtesthooks.h"
#include "descformat.h"
#include "draw.h"
#include "linereader.h"
#include "psf.h"

// ---------------------------------------------------------------------------
// The conversion run

namespace {

// The tests' switch (cnvtesthooks.h): off, the line loop reads every line.
std::atomic<bool> usual_sections_straight{true};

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

static_assert(CNV_TEXT_MAX + 1 == UNICODE_TEXT_MAX);

// One call's reading: the font it fills, and all it knows on the way.
struct run {
    psf_file *font;                  // the caller's record, filled as the header and the glyphs come
    const cnv_options &options;
    const cnv_observer *observer;    // null unless a caller watches the reading
    cnv_memory &memory;              // what the call allocates, for the caller to release
    run_state state = run_state::start;
    header_values header{};
    std::uint64_t glyph_number = 0;  // wide enough never to wrap
    glyph_canvas canvas{};           // the glyph buffer, psf.charsize bytes, and where drawing stands
    bool bitmap_complete = false;
    bool sections_straight = true;   // usual glyph sections are read straight from the block
    bool at_section_start = false;   // a glyph section begins at the reader's position
    std::string_view unicode{};      // the glyph's Unicode text: in unicode_copy, or in the block
    char unicode_copy[UNICODE_TEXT_MAX] = {};
    line_reader reader{};
    cnv_result result{};             // the details of a failure; its code is the one returned
};

// The result's text, cut to what it holds.
void set_result_text(cnv_result &result, std::string_view text)
{
    std::size_t length = text.size() < CNV_TEXT_MAX ? text.size() : CNV_TEXT_MAX;
    if (length) std::memcpy(result.text, text.data(), length);
    result.text[length] = '\0';
    result.text_length = length;
}

// A failure on the line just read, showing `text` (a name or a Unicode
// text) where its diagnostic does. A watcher hears the diagnostic now.
cnv_code fail_on_line(run &current, cnv_code code, std::string_view text = {})
{
    cnv_result &r = current.result;
    r.code = code;
    r.line = current.reader.line_number;
    set_result_text(r, text);
    if (const cnv_observer *observer = current.observer) {
        char line[CNV_DIAGNOSTIC_SIZE];
        std::size_t length = cnv_diagnostic(r, line, sizeof line);
        observer->diagnostic(observer->context, {line, length});
        observer->unread(observer->context, line_reader_unread(current.reader));
    }
    return code;
}

// A failure of the font library; for PSF_ERR_ERRNO the system's error is kept.
cnv_code library_failure(cnv_result &result, psf_result code)
{
    result.psf = code;
    result.error = errno;
    return cnv_code::library;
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

cnv_code error_unknown_name(run &current, std::string_view name)
{
    return fail_on_line(current, cnv_code::unknown_name, name);
}

cnv_code error_not_a_pair(run &current)
{
    return fail_on_line(current, cnv_code::not_a_pair);
}

// Draws bitmap text into the glyph buffer until the text ends or the
// bitmap is complete.
void draw(run &current, std::string_view text)
{
    if (draw_text(current.canvas, text)) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
}

// Lines made of drawing characters alone, the bulk of a bitmap written a
// row or more per line, are drawn straight from the reader's block and
// taken from it; the first line that needs preparing is left to the reader.
void draw_plain_lines(run &current)
{
    plain_lines taken = ::draw_plain_lines(current.canvas, line_reader_unread(current.reader), LINE_MAX_TEXT);
    if (taken.complete) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    line_reader_take_lines(current.reader, taken.bytes, taken.lines);
}

// Watched, only lines that are exactly one whole row each are drawn
// straight from the unread bytes: such a line holds nothing worth telling.
// The observer hears of them as one stretch of rows, without text.
struct row_stretch {
    std::size_t rows = 0;  // lines taken, one row each
    std::size_t bytes = 0; // their bytes, line feeds included
    cnv_pixel before{};
    cnv_pixel after{};
};

row_stretch draw_row_lines_watched(run &current, std::string_view unread)
{
    glyph_canvas &canvas = current.canvas;
    draw_cursor &c = canvas.cursor;
    const std::uint32_t width = canvas.width;
    row_stretch taken;
    if (!canvas.store || width % 8 != 0 || width > LINE_MAX_TEXT || c.column != 0) return taken;
    std::size_t fit = unread.size() / (std::size_t{width} + 1);
    std::size_t rows_left = canvas.height - c.row;
    std::size_t row_bytes = width / 8;
    taken.rows = draw_row_lines(reinterpret_cast<const unsigned char *>(unread.data()),
                                fit < rows_left ? fit : rows_left, row_bytes, c.byte);
    if (taken.rows == 0) return taken;
    taken.bytes = taken.rows * (std::size_t{width} + 1);
    taken.before = {c.column, c.row};
    c.byte += taken.rows * row_bytes;
    c.row += static_cast<std::uint32_t>(taken.rows);
    taken.after = {c.column, c.row};
    if (c.row >= canvas.height) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    return taken;
}

// The line loop's stretch, from the reader's position, told at once.
[[gnu::noinline]] void draw_row_lines_observed(run &current)
{
    row_stretch taken = draw_row_lines_watched(current, line_reader_unread(current.reader));
    if (taken.rows == 0) return;
    line_reader_take_lines(current.reader, taken.bytes, taken.rows);
    const cnv_observer *observer = current.observer;
    observer->drawn(observer->context, {}, taken.before, taken.after, current.state == run_state::glyph);
}

// Draws bitmap text; with an observer, tells it what the text did.
void draw_observed(run &current, std::string_view text)
{
    const cnv_observer *observer = current.observer;
    if (!observer) return draw(current, text);
    cnv_pixel before{current.canvas.cursor.column, current.canvas.cursor.row};
    draw(current, text);
    cnv_pixel after{current.canvas.cursor.column, current.canvas.cursor.row};
    observer->drawn(observer->context, text, before, after, current.state == run_state::glyph);
}

void begin_bitmap(run &current, std::string_view first_piece)
{
    current.state = run_state::bitmap;
    current.bitmap_complete = false;
    canvas_start(current.canvas);
    draw_observed(current, first_piece);
}

void set_unicode_text(run &current, std::string_view value)
{
    std::size_t length = value.size() < UNICODE_TEXT_MAX ? value.size() : UNICODE_TEXT_MAX - 1;
    if (length) std::memcpy(current.unicode_copy, value.data(), length);
    current.unicode_copy[length] = '\0';
    current.unicode = {current.unicode_copy, length};
}

bool set_header_value(run &current, std::string_view name, std::int32_t value)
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

cnv_code name_value_line(run &current, std::string_view text, std::size_t name_end)
{
    const cnv_observer *observer = current.observer;
    std::string_view name(text.data(), name_end);
    std::string_view value = value_of(text, name_end);

    switch (current.state) {
    case run_state::header: {
        std::int32_t number = read_number(value);
        if (!set_header_value(current, name, number)) return error_unknown_name(current, name);
        if (observer) observer->header_value(observer->context, name, value, number);
        return cnv_code::ok;
    }
    case run_state::glyph:
        if (observer && (name == DESC_UNICODE || name == DESC_BITMAP)) observer->glyph_value(observer->context, name, value);
        if (name == DESC_UNICODE) set_unicode_text(current, value);
        else if (name == DESC_BITMAP) begin_bitmap(current, value);
        else return error_unknown_name(current, name);
        return cnv_code::ok;
    case run_state::start:
    case run_state::bitmap:
        break;
    }
    return error_unknown_name(current, name);
}

// The header's tests, in their order; ok when the header is usable.
cnv_code check_header(const header_values &h)
{
    if (h.version == -1) return cnv_code::version_not_set;
    if (h.flags == -1) return cnv_code::flags_not_set;
    if (h.width == -1) return cnv_code::width_not_set;
    if (h.height == -1) return cnv_code::height_not_set;
    if (h.length == -1) return cnv_code::length_not_set;
    if (h.version > 0) return cnv_code::version_unsupported;
    if (h.width < 0) return cnv_code::width_out_of_range;
    if (h.height < 0) return cnv_code::height_out_of_range;
    if (h.length < 0) return cnv_code::length_out_of_range;
    return cnv_code::ok;
}

cnv_code end_of_header(run &current)
{
    const cnv_observer *observer = current.observer;
    psf_file &psf = *current.font;
    const header_values &h = current.header;
    if (cnv_code failed = check_header(h); failed != cnv_code::ok) return failed;
    auto width = static_cast<std::uint32_t>(h.width);
    if (cnv_header_check header_check = current.options.header_check) {
        if (const char *message = header_check(current.options.header_context, width,
                                               static_cast<std::uint32_t>(h.height),
                                               static_cast<std::uint32_t>(h.length))) {
            current.result.refusal = message;
            return cnv_code::header_refused;
        }
    }
    psf_result code = psf_file_create(&psf, width, static_cast<std::uint32_t>(h.height),
                                      static_cast<std::uint32_t>(h.length),
                                      static_cast<std::uint8_t>(h.flags & PSF_FLAG_UNICODE));
    if (code != PSF_OK) return library_failure(current.result, code);
    // A font of no glyphs stores none: its bitmaps are walked without a
    // buffer, which for a tall glyph could be far larger than the file.
    std::size_t glyph_size = psf.length ? psf.charsize : 0;
    glyph_canvas &canvas = current.canvas;
    canvas.glyph = static_cast<std::uint8_t *>(psf_mem_alloc(glyph_size));
    current.memory.glyph = canvas.glyph;
    if (!canvas.glyph) return library_failure(current.result, PSF_ERR_NOMEM);
    std::memset(canvas.glyph, 0, glyph_size);
    canvas.store = glyph_size != 0;
    canvas.width = psf.width;
    canvas.height = psf.height;
    canvas.row_bytes = psf_row_bytes(width);
    current.state = run_state::glyph;
    set_unicode_text(current, {});
    if (observer) observer->header_end(observer->context, psf);
    current.at_section_start = current.sections_straight;
    return cnv_code::ok;
}

// Copies the glyph buffer into the font (glyphs beyond Length are dropped)
// and adds the glyph's Unicode text. A glyph number beyond the library's
// 16-bit index is refused, never filed under another glyph.
psf_result store_glyph(run &current)
{
    run &r = current;
    psf_file &psf = *r.font;
    if (r.glyph_number < psf.length)
        std::memcpy(psf.data + r.glyph_number * psf.charsize, r.canvas.glyph, psf.charsize);
    if (r.unicode.empty()) return PSF_OK;
    if (r.glyph_number > UINT16_MAX) return PSF_ERR_RANGE;
    return psf_unicode_from_text(&psf, static_cast<std::uint16_t>(r.glyph_number), r.unicode.data(), r.unicode.size());
}

// Tells the observer how a glyph section ended.
void observe_glyph_end(const run &current, cnv_glyph_end how, psf_result code, bool stopped)
{
    const run &r = current;
    const cnv_observer *observer = r.observer;
    cnv_glyph glyph{r.glyph_number, how, r.state, r.bitmap_complete, {r.canvas.cursor.column, r.canvas.cursor.row},
                    r.unicode, code, stopped};
    observer->glyph_end(observer->context, glyph, *r.font);
}

cnv_code end_of_glyph(run &current)
{
    const cnv_observer *observer = current.observer;
    psf_result code = store_glyph(current);
    if (observer) observe_glyph_end(current, cnv_glyph_end::percent_line, code, false);
    if (code != PSF_OK) {
        current.result.psf = code;
        return fail_on_line(current, cnv_code::decode_failed, current.unicode);
    }
    current.bitmap_complete = false;
    current.state = run_state::glyph;
    ++current.glyph_number;
    set_unicode_text(current, {});
    current.at_section_start = current.sections_straight;
    return cnv_code::ok;
}

// A percent line other than "%STOP".
cnv_code percent_line(run &current, std::string_view text)
{
    switch (current.state) {
    case run_state::start:
        if (text.starts_with(DESC_BEGIN)) {
            current.state = run_state::header;
            return cnv_code::ok;
        }
        return fail_on_line(current, cnv_code::unexpected_percent_line);
    case run_state::header:
        return end_of_header(current);
    case run_state::glyph:
    case run_state::bitmap:
        break;
    }
    return end_of_glyph(current);
}

cnv_code end_of_input(run &current, bool stopped)
{
    const cnv_observer *observer = current.observer;
    psf_result code = PSF_OK;
    bool kept = current.state == run_state::glyph && current.bitmap_complete;
    if (kept) code = store_glyph(current);
    if (observer) {
        if (current.state == run_state::glyph || current.state == run_state::bitmap)
            observe_glyph_end(current, kept ? cnv_glyph_end::end_of_input : cnv_glyph_end::dropped, code, stopped);
        if (code == PSF_OK) observer->end(observer->context, *current.font, current.state, stopped);
    }
    return code == PSF_OK ? cnv_code::ok : library_failure(current.result, code);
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
//
// The reading is written once, over a listener that hears what the line
// loop would tell an observer of the same lines, in the same order: each
// line, its Unicode or Bitmap value, each piece of bitmap text drawn and
// each stretch of lines that are one row each. Unwatched nobody listens
// (quiet_listener), and lines of drawing characters of any shape are drawn
// straight; watched (held_events), only lines of one whole row each are,
// as the line loop draws them watched, and what is heard is held back until
// the section has proved usual, since a section left to the line loop is
// told there.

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
    // The lone percent line that ends most sections, at once, with its
    // carriage return if it has one.
    const std::ptrdiff_t left = walk.end - walk.next;
    if (left >= 2 && walk.next[0] == DESC_SECTION_MARK) {
        std::size_t length = walk.next[1] == '\r' && left >= 3 ? 2 : 1;
        if (walk.next[length] == '\n') {
            text = {walk.next, length};
            walk.next += length + 1;
            ++walk.lines;
            return true;
        }
    }
    auto available = static_cast<std::size_t>(walk.end - walk.next);
    if (available > LINE_MAX_TEXT + 1) available = LINE_MAX_TEXT + 1;
    const char *next = nullptr;
    if (!find_short_line(walk.next, walk.next + available, text, next)) return false;
    walk.next = next;
    ++walk.lines;
    return true;
}

// Nobody listens: gliffen's own reading.
struct quiet_listener {
    static constexpr bool hears_lines = false;
    bool room_for_a_line() const { return true; }
    void line(std::int64_t, std::string_view, cnv_state) {}
    void unicode_value(std::string_view) {}
    void bitmap_value(std::string_view) {}
    void drawn(std::string_view, cnv_pixel, cnv_pixel, bool) {}
    void section_read(const run &) {}
};

// Watched: what the section tells, held until it has proved usual.
struct held_event {
    enum class kind : std::uint8_t { line, unicode, bitmap, drawn };
    kind what;
    cnv_state state;         // line: the state the line finds
    bool complete;           // drawn: the bitmap is complete
    std::int64_t number;     // line: its number
    const char *text;        // line: its text; unicode, bitmap: the value; drawn: the text
    std::size_t text_length; // (a pointer and a length: the held events need no initialising)
    cnv_pixel before;        // drawn: the cursor before and after
    cnv_pixel after;

    std::string_view text_view() const { return {text, text_length}; }
};

struct held_events {
    static constexpr bool hears_lines = true;
    static constexpr std::size_t capacity = 160;  // a bitmap of 64 rows with CR LF, one a line
    static constexpr std::size_t per_line = 5;    // the line, its value, its value drawn, rows drawn with it, rows after
    held_event events[capacity];                  // left uninitialised: only the first `count` are read
    std::size_t count = 0;

    // A section that would tell more than is held goes to the line loop.
    bool room_for_a_line() const { return count + per_line <= capacity; }

    // Each sets only what its kind tells.
    void line(std::int64_t number, std::string_view text, cnv_state state)
    {
        held_event &e = events[count++];
        e.what = held_event::kind::line;
        e.number = number;
        e.text = text.data();
        e.text_length = text.size();
        e.state = state;
    }
    void unicode_value(std::string_view value) { hold_value(held_event::kind::unicode, value); }
    void bitmap_value(std::string_view value) { hold_value(held_event::kind::bitmap, value); }
    void drawn(std::string_view text, cnv_pixel before, cnv_pixel after, bool complete)
    {
        held_event &e = events[count++];
        e.what = held_event::kind::drawn;
        e.text = text.data();
        e.text_length = text.size();
        e.before = before;
        e.after = after;
        e.complete = complete;
    }
    // The section proved usual: the observer is told what was held, in order.
    void section_read(const run &current) const
    {
        const cnv_observer &observer = *current.observer;
        for (std::size_t i = 0; i < count; ++i) {
            const held_event &e = events[i];
            switch (e.what) {
            case held_event::kind::line: observer.line(observer.context, e.number, e.text_view(), e.state); break;
            case held_event::kind::unicode: observer.glyph_value(observer.context, DESC_UNICODE, e.text_view()); break;
            case held_event::kind::bitmap: observer.glyph_value(observer.context, DESC_BITMAP, e.text_view()); break;
            case held_event::kind::drawn:
                observer.drawn(observer.context, e.text_view(), e.before, e.after, e.complete);
                break;
            }
        }
    }

    void hold_value(held_event::kind what, std::string_view value)
    {
        held_event &e = events[count++];
        e.what = what;
        e.text = value.data();
        e.text_length = value.size();
    }
};

// Draws bitmap text and tells what it did.
template <class Listener>
void draw_told(run &current, std::string_view text, Listener &listener)
{
    const cnv_pixel before{current.canvas.cursor.column, current.canvas.cursor.row};
    draw(current, text);
    const cnv_pixel after{current.canvas.cursor.column, current.canvas.cursor.row};
    listener.drawn(text, before, after, current.state == run_state::glyph);
}

// The lines at the walk's position that can be drawn straight: unheard,
// any lines of drawing characters alone; heard, lines of one whole row
// each, told as one stretch.
template <class Listener>
void draw_block_lines(run &current, block_lines &walk, Listener &listener)
{
    const std::string_view unread{walk.next, static_cast<std::size_t>(walk.end - walk.next)};
    if constexpr (!Listener::hears_lines) {
        plain_lines taken = ::draw_plain_lines(current.canvas, unread, LINE_MAX_TEXT);
        if (taken.complete) {
            current.state = run_state::glyph;
            current.bitmap_complete = true;
        }
        walk.next += taken.bytes;
        walk.lines += taken.lines;
    } else {
        row_stretch taken = draw_row_lines_watched(current, unread);
        if (taken.rows == 0) return;
        walk.next += taken.bytes;
        walk.lines += taken.rows;
        listener.drawn({}, taken.before, taken.after, current.state == run_state::glyph);
    }
}

// A "Bitmap" line's value that ends its line, drawn straight with the lines
// after it. The walk has passed the value's line; false leaves it there,
// with pixels drawn that drawing the value as a whole draws again.
template <class Listener>
bool draw_block_lines_from_value(run &current, block_lines &walk, std::string_view value, Listener &listener)
{
    block_lines from_value{value.data(), walk.end, walk.lines - 1};
    if constexpr (!Listener::hears_lines) {
        draw_block_lines(current, from_value, listener);
        if (from_value.next == value.data()) return false;
    } else {
        // Heard as the line loop tells it: the value, one row, and then the
        // stretch of rows after it.
        if (value.size() != current.canvas.width) return false;
        row_stretch taken = draw_row_lines_watched(current, {from_value.next, static_cast<std::size_t>(walk.end - from_value.next)});
        if (taken.rows == 0) return false;
        const cnv_pixel first_row_end{0, 1};
        const bool complete = current.state == run_state::glyph;
        listener.drawn(value, taken.before, first_row_end, complete && taken.rows == 1);
        if (taken.rows > 1) listener.drawn({}, first_row_end, taken.after, complete);
        from_value.next += taken.bytes;
        from_value.lines += taken.rows;
    }
    walk = from_value;
    return true;
}

void start_bitmap(run &current)
{
    current.state = run_state::bitmap;
    current.bitmap_complete = false;
    canvas_start(current.canvas);
}

// Begins the bitmap with the value of a "Bitmap" line that the walk has just
// passed. A value that runs to the line's end (no comment cut off, no
// carriage return: the text is in the block, and its line feed follows)
// is drawn with the lines after it when they can be drawn straight.
template <class Listener>
void begin_bitmap_in_block(run &current, block_lines &walk, std::string_view value, Listener &listener)
{
    listener.bitmap_value(value);
    start_bitmap(current);
    if (!value.empty() && value.data()[value.size()] == '\n' &&
        draw_block_lines_from_value(current, walk, value, listener))
        return;
    start_bitmap(current);
    draw_told(current, value, listener);
}

// True when the text begins with `name` and ": ".
bool begins_with_name(std::string_view text, std::string_view name)
{
    return text.size() >= name.size() + DESC_NAME_END.size() && std::memcmp(text.data(), name.data(), name.size()) == 0 &&
           std::memcmp(text.data() + name.size(), DESC_NAME_END.data(), DESC_NAME_END.size()) == 0;
}

// Where the first ": " of a line stands: found at once for the two names
// that begin the usual lines of a glyph section (neither holds a colon).
[[gnu::always_inline]] inline std::size_t find_glyph_name_end(std::string_view text)
{
    if (begins_with_name(text, DESC_UNICODE)) return DESC_UNICODE.size();
    if (begins_with_name(text, DESC_BITMAP)) return DESC_BITMAP.size();
    return find_name_end(text);
}

// Unheard, a "Bitmap" line at the walk's position whose value is plain
// rows is drawn with the rows after it at once: the drawing finds where its
// lines end, so the line needs no search of its own. True when the drawing
// took at least that line; false leaves the walk where it was and the run in
// the glyph state, with pixels drawn that the line drawn as a whole draws
// again.
bool draw_bitmap_line_in_block(run &current, block_lines &walk)
{
    constexpr std::size_t prefix = DESC_BITMAP.size() + DESC_NAME_END.size();
    // Only a value that looks like one row a line (the test that fails
    // soonest for other lines first): any other shape would be drawn in
    // part here and then again the general way.
    const std::size_t width = current.canvas.width;
    if (current.state != run_state::glyph || static_cast<std::size_t>(walk.end - walk.next) <= prefix + width) return false;
    const char *value = walk.next + prefix;
    if (value[width] != '\n' || !begins_with_name({walk.next, prefix}, DESC_BITMAP)) return false;
    start_bitmap(current);
    // The name takes part of the first line's seen bytes: every line drawn
    // here is held to what is left, and a longer one after the first is
    // left to the drawing that follows.
    plain_lines taken = ::draw_plain_lines(current.canvas, {value, static_cast<std::size_t>(walk.end - value)},
                                           LINE_MAX_TEXT - prefix);
    if (taken.lines == 0) {
        current.state = run_state::glyph;
        return false;
    }
    if (taken.complete) {
        current.state = run_state::glyph;
        current.bitmap_complete = true;
    }
    walk.next = value + taken.bytes;
    walk.lines += taken.lines;
    return true;
}

// What one prepared line of a usual section does; false for a line that
// makes the section unusual.
template <class Listener>
bool usual_section_line(run &current, block_lines &walk, std::string_view text, Listener &listener)
{
    std::size_t name_end = find_glyph_name_end(text);
    if (name_end == std::string_view::npos) {
        if (current.state != run_state::bitmap) return false;
        draw_told(current, text, listener);
        return true;
    }
    if (current.state != run_state::glyph) return false;
    std::string_view name(text.data(), name_end);
    // The value stays in the block until the section ends, which is
    // before the block moves on: it is kept there, not copied. (A line
    // that is seen whole holds no more than a copy would.)
    if (name == DESC_UNICODE) {
        current.unicode = value_of(text, name_end);
        listener.unicode_value(current.unicode);
    } else if (name == DESC_BITMAP) {
        begin_bitmap_in_block(current, walk, value_of(text, name_end), listener);
    } else {
        return false;
    }
    return true;
}

// Puts the run back as it was at the start of a section that proved
// unusual, for the line loop to read it afresh.
void leave_section_to_line_loop(run &current, const draw_cursor &cursor)
{
    current.state = run_state::glyph;
    current.bitmap_complete = false;
    current.canvas.cursor = cursor;
    set_unicode_text(current, {});
}

// Reads the glyph section that begins at the reader's position if it is a
// usual one, telling the listener what it does. True when it was read up
// to its percent line and ended there; `code` then holds what the end of
// the glyph returned. False leaves the section and the run's state as they
// were.
template <class Listener>
bool read_usual_section(run &current, cnv_code &code, Listener &listener)
{
    line_reader &reader = current.reader;
    const std::string_view unread = line_reader_unread(reader);
    block_lines walk{unread.data(), unread.data() + unread.size()};
    const draw_cursor cursor = current.canvas.cursor;
    std::string_view text;
    for (;;) {
        if constexpr (!Listener::hears_lines) {
            if (draw_bitmap_line_in_block(current, walk)) {
                if (current.state == run_state::bitmap) draw_block_lines(current, walk, listener);
                continue;
            }
        }
        if (!listener.room_for_a_line() || !next_block_line(walk, text)) break;
        if (text.empty()) continue;
        listener.line(reader.line_number + static_cast<std::int64_t>(walk.lines), text, current.state);
        if (text.front() == DESC_SECTION_MARK) {
            if (text.starts_with(DESC_STOP)) break;
            line_reader_take_lines(reader, static_cast<std::size_t>(walk.next - unread.data()), walk.lines);
            listener.section_read(current);
            code = end_of_glyph(current);
            return true;
        }
        if (!usual_section_line(current, walk, text, listener)) break;
        if (current.state == run_state::bitmap) draw_block_lines(current, walk, listener);
    }
    leave_section_to_line_loop(current, cursor);
    return false;
}

// The section watched. Kept out of the line loop, whose unwatched reading
// it would only weigh down.
[[gnu::noinline]] bool read_usual_section_watched(run &current, cnv_code &code)
{
    held_events held;
    return read_usual_section(current, code, held);
}

// Reads the whole description into the run's font, in a block of
// `block_size` bytes at `block`.
cnv_code read_description(run &current, std::FILE *in, char *block, std::size_t block_size)
{
    const cnv_observer *observer = current.observer;
    line_reader &reader = current.reader;
    line_reader_init(reader, in, block, block_size);
    if (observer) {
        reader.lost = observer->line_lost;
        reader.lost_context = observer->context;
    }
    std::string_view text;
    bool stopped = false;
    for (;;) {
        while (current.at_section_start) {
            current.at_section_start = false;
            cnv_code code = cnv_code::ok;
            quiet_listener quiet;
            if (!(observer ? read_usual_section_watched(current, code) : read_usual_section(current, code, quiet))) break;
            if (code != cnv_code::ok) return code;
        }
        // Watched, every line but one that is exactly a row is told on its own.
        if (current.state == run_state::bitmap) {
            if (!observer) draw_plain_lines(current);
            else draw_row_lines_observed(current);
        }
        line_status status = line_reader_next(reader, text);
        if (status == line_status::end) break;
        if (status == line_status::read_error) {
            current.result.error = reader.read_error;
            return cnv_code::read_error;
        }
        if (observer) observer->line(observer->context, reader.line_number, text, current.state);

        cnv_code code;
        if (text.front() == DESC_SECTION_MARK) {
            if (text.starts_with(DESC_STOP)) {
                stopped = true;
                break;
            }
            code = percent_line(current, text);
        } else if (std::size_t name_end = find_name_end(text); name_end != std::string_view::npos) {
            code = name_value_line(current, text, name_end);
        } else if (current.state == run_state::bitmap) {
            draw_observed(current, text);
            code = cnv_code::ok;
        } else {
            code = error_not_a_pair(current);
        }
        if (code != cnv_code::ok) return code;
    }
    return end_of_input(current, stopped);
}

// True when some glyph that the font keeps stands for a code point that a
// PSF1 table (16-bit values) cannot hold.
bool has_code_point_above_ffff(const psf_file &psf)
{
    if (!psf_has_unicode_dir(&psf)) return false;
    for (std::uint32_t i = 0; i < psf.length; ++i)
        for (const psf_unicode_node *node = psf.unicode_dir[i]; node; node = node->next)
            if (node->code_point > PSF1_CODE_POINT_MAX) return true;
    return false;
}

// What a PSF1 file cannot hold is refused before a byte is written.
cnv_code check_psf1_limits(const psf_file &psf)
{
    if (psf.magic != PSF1_MAGIC) return cnv_code::ok;
    if (psf.height > PSF1_HEIGHT_MAX) return cnv_code::psf1_height;
    if (has_code_point_above_ffff(psf)) return cnv_code::psf1_code_point;
    return cnv_code::ok;
}

// Applies the version options and refuses what a PSF1 file cannot hold.
cnv_code apply_version_options(cnv_result &result, psf_file &psf, const cnv_options &options)
{
    // Tested before the conversion, whose bitmap of 256 or 512 glyphs of
    // such a height could be gigabytes for a file that cannot be written.
    // With --psf2 too the file is PSF2, which holds any height.
    if (options.psf1 && !options.psf2 && psf.height > PSF1_HEIGHT_MAX) return cnv_code::psf1_height;
    if (options.psf1) {
        psf_result code = psf_force_v1(&psf);
        if (code != PSF_OK) return library_failure(result, code);
    }
    if (options.psf2) psf_force_v2(&psf);
    return check_psf1_limits(psf);
}

// The version options, then the font's own refusals of the write (its
// form), which are the library's.
cnv_code prepare_write(cnv_result &result, psf_file &psf, const cnv_options &options)
{
    if (cnv_code code = apply_version_options(result, psf, options); code != cnv_code::ok) return code;
    psf_result code = psf_write_refusal(&psf);
    return code == PSF_OK ? cnv_code::ok : library_failure(result, code);
}

constexpr std::size_t DIGITS_MAX = 24;  // a line number and a blank or two

}  // namespace

cnv_result cnv_read_into(std::FILE *in, psf_file *font, const cnv_options &options, const cnv_observer *observer,
                         cnv_memory &memory)
{
    run current{.font = font, .options = options, .observer = observer, .memory = memory};
    current.sections_straight = usual_sections_straight.load(std::memory_order_relaxed);
    set_unicode_text(current, {});
    // The block is the call's own; an input is read in large blocks.
    memory.block = static_cast<char *>(psf_mem_alloc(READ_BLOCK_SIZE));
    current.result.code = memory.block ? read_description(current, in, memory.block, READ_BLOCK_SIZE)
                                       : library_failure(current.result, PSF_ERR_NOMEM);
    return current.result;
}

void cnv_read_sections_straight(bool straight)
{
    usual_sections_straight.store(straight, std::memory_order_relaxed);
}

void cnv_memory_free(cnv_memory &memory)
{
    psf_mem_free(memory.block);
    psf_mem_free(memory.glyph);
    memory = cnv_memory{};
}

// Unwatched, nothing that the reading calls can throw: the memory is
// released plainly, and gliffen needs no C++ runtime for unwinding.
cnv_result cnv_read(std::FILE *in, psf_file *font, const cnv_options &options)
{
    cnv_memory memory;
    cnv_result result = cnv_read_into(in, font, options, nullptr, memory);
    cnv_memory_free(memory);
    return result;
}

cnv_result cnv_prepare_write(psf_file *font, const cnv_options &options)
{
    cnv_result result;
    result.code = prepare_write(result, *font, options);
    return result;
}

cnv_result cnv_write(psf_file *font, const cnv_options &options, std::FILE *out)
{
    // The library's write refuses what the font's form cannot hold before
    // a byte is written: asked here too, it would walk the table twice.
    cnv_result result;
    result.code = apply_version_options(result, *font, options);
    if (result.code != cnv_code::ok) return result;
    if (psf_result code = psf_file_write(font, out); code != PSF_OK) result.code = library_failure(result, code);
    return result;
}

cnv_result cnv_convert(std::FILE *in, std::FILE *out, const cnv_options &options)
{
    psf_file font;
    psf_file_new(&font);
    cnv_result result = cnv_read(in, &font, options);
    if (result.code == cnv_code::ok) result = cnv_write(&font, options, out);
    psf_file_delete(&font);
    return result;
}

const char *cnv_message(const cnv_result &result)
{
    switch (result.code) {
    case cnv_code::ok: return nullptr;
    case cnv_code::unexpected_percent_line:
    case cnv_code::unknown_name:
    case cnv_code::not_a_pair: return "Invalid input format";
    case cnv_code::version_not_set: return "Version not set";
    case cnv_code::flags_not_set: return "Flags not set";
    case cnv_code::width_not_set: return "Width not set";
    case cnv_code::height_not_set: return "Height not set";
    case cnv_code::length_not_set: return "Length not set";
    case cnv_code::version_unsupported: return "Versions greater than 0 are not supported";
    case cnv_code::width_out_of_range: return "Width out of range";
    case cnv_code::height_out_of_range: return "Height out of range";
    case cnv_code::length_out_of_range: return "Length out of range";
    case cnv_code::header_refused: return result.refusal;
    case cnv_code::read_error: return std::strerror(result.error);
    case cnv_code::psf1_height: return "Height above 255 cannot be saved in PSF1 format";
    case cnv_code::psf1_code_point: return "Code point above U+FFFF cannot be saved in PSF1 format";
    case cnv_code::decode_failed:
    case cnv_code::library: break;
    }
    if (result.psf == PSF_ERR_ERRNO) return std::strerror(result.error);
    return psf_error_string(result.psf);
}

std::size_t cnv_diagnostic(const cnv_result &result, char *out, std::size_t size)
{
    static_assert(CNV_DIAGNOSTIC_SIZE > CNV_TEXT_MAX + sizeof "Line : Unknown variable name ''\n" + DIGITS_MAX);
    const auto line = static_cast<long long>(result.line);
    const int text_length = static_cast<int>(result.text_length);
    int length;
    switch (result.code) {
    case cnv_code::unexpected_percent_line:
        length = std::snprintf(out, size, "Line %lld: Unexpected %% line\n", line);
        break;
    case cnv_code::unknown_name:
        length = std::snprintf(out, size, "Line %lld: Unknown variable name '%.*s'\n", line, text_length, result.text);
        break;
    case cnv_code::not_a_pair:
        length = std::snprintf(out, size, "Line %lld: Not a Variable: Value pair\n", line);
        break;
    case cnv_code::decode_failed:
        length = std::snprintf(out, size, "Line %lld: Failed to decode %.*s\n", line, text_length, result.text);
        break;
    default:
        return 0;
    }
    if (length < 0) return 0;
    auto written = static_cast<std::size_t>(length);
    return written < size ? written : (size ? size - 1 : 0);
}
