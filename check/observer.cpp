// observer - the converter's reading watched: each line, header value,
// drawing and glyph turned into findings as it comes, and the font as a
// whole at the end.
#include <algorithm>
#include <cstring>
#include <span>

#include "checker.h"
#include "console.h"
#include "messages.h"

namespace checking {

namespace {

// A new section, keeping the text's room.
void start_section(section &s, std::int64_t start_line)
{
    s.start_line = start_line;
    s.unicode_line = 0;
    s.unicode_column = 0;
    s.unicode_length = 0;
    s.bitmap_line = 0;
    s.complete = false;
    s.warned_rows = false;
    s.warned_stray = false;
    s.drawn_to = {0, 0};
    s.unfinished_line = 0;
}

// Every callback's context is the checker that observer_of placed in the table.
checker &self(void *context) { return *static_cast<checker *>(context); }

// Stores the line, its text and the reader state so that later callbacks for the same line can
// place findings by c.line and column_in(c.text, ...).
void on_line(void *context, std::int64_t line, std::string_view text, cnv_state state)
{
    checker &c = self(context);
    c.line = line;
    c.text = text;
    c.state = state;
    // The post-increment tests the count before it grows, so only the first line ending in '\r'
    // sets first_crlf_line; later ones just add to crlf_lines.
    if (!text.empty() && text.back() == '\r' && c.crlf_lines++ == 0) c.first_crlf_line = line;
}

void on_line_lost(void *context, std::int64_t line, std::size_t seen, std::uint64_t length, bool nul)
{
    checker &c = self(context);
    // With nul, the finding's column is seen + 1, just past the bytes seen; otherwise it is just
    // past the seen_max bytes the reader kept, and length - seen_max is what was skipped.
    if (nul)
        add(c, NUL_BYTE, line, seen + 1, check_level::warning,
            "a NUL byte ends this line for gliffen: nothing after it is read; remove the NUL byte");
    else
        add(c, LONG_LINE, line, seen_max + 1, check_level::warning,
            "the line is " + number(length) + " bytes long: gliffen reads only its first " + number(seen_max) + " bytes and passes over the other " +
                number(length - seen_max) + "; split it (a bitmap may go on over several lines)");
}

// A value that is not a plain decimal number reads as whatever digits stand
// at its start, 0 when none.
void check_number(checker &c, std::string_view name, std::string_view value, std::int32_t read)
{
    // Follows a leading-digits read: blanks, one sign, digits, then trailing blanks or '\r'.
    // Anything left after that, or no digits at all, warns; for "0x10" the digits are "0", end is
    // 1 and the message says 'x10' is ignored.
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    bool has_digits = i > digits;
    std::size_t end = i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r')) ++i;
    const std::size_t column = column_in(c.text, value);
    // The shown value stops at the first '\r', so a CRLF line prints without it.
    std::string shown = std::string(name) + ": " + std::string(value.substr(0, value.find('\r')));
    if (!has_digits || i < value.size()) {
        std::string rest = has_digits ? " and ignores '" + std::string(value.substr(end)) + "'" : "";
        // The column points at the first ignored byte, or at the value's start when it has no
        // digits.
        add(c, NOT_DECIMAL, c.line, column + (has_digits ? end : 0), check_level::warning,
            "'" + shown + "' is not a decimal number: gliffen reads it as " + std::to_string(read) + rest +
                "; write the value in decimal digits, such as '" + example_value(name) + "'");
        return;
    }
    std::string digits_text(value.substr(digits, end - digits));
    // Leading zeros are removed so the length measures magnitude; all zeros leave an empty string,
    // because the min turns npos into size().
    digits_text.erase(0, std::min(digits_text.find_first_not_of('0'), digits_text.size()));
    // Strings of equal length compare like numbers, so "2147483648" warns, while "0002147483647"
    // strips to ten digits equal to the limit and passes.
    if (digits_text.size() > 10 || (digits_text.size() == 10 && digits_text > "2147483647"))
        add(c, BEYOND_INT, c.line, column, check_level::warning,
            "'" + shown + "' is beyond the largest value gliffen reads: it reads it as " + std::to_string(read));
}

void on_header_value(void *context, std::string_view name, std::string_view value, std::int32_t read)
{
    checker &c = self(context);
    // Each header name is looked up, but check_number runs on every value, whether the name is
    // known or not.
    for (int i = 0; i < HEADER_NAMES; ++i) {
        if (name != header_text[i]) continue;
        header_line &h = c.header[i];
        // A line of 0 means the name was not given yet; a repeat is only a note, and the later
        // value replaces the stored one.
        if (h.line)
            add(c, GIVEN_AGAIN, c.line, 1, check_level::note,
                std::string(name) + " is given again: this value counts, the one on line " + number(h.line) + " no longer");
        h.line = c.line;
        h.column = column_in(c.text, value);
        h.value = std::string(value);
    }
    check_number(c, name, value, read);
}

// Runs once the header is complete. It copies the font's size, opens the first section at the
// current line and points its findings at the stored header places, whose line is 0 for a value
// never given.
void on_header_end(void *context, const psf_file &font)
{
    checker &c = self(context);
    c.created = true;
    c.width = font.width;
    c.height = font.height;
    c.length = font.length;
    c.unicode_font = (font.flags & PSF_FLAG_UNICODE) != 0;
    start_section(c.current, c.line);
    const header_line &w = c.header[WIDTH];
    const header_line &l = c.header[LENGTH];
    if (c.width == 0)
        add(c, ONCE, w.line, w.column, check_level::warning, "Width 0 makes glyphs without pixels: every bitmap draws nothing");
    if (c.length == 0)
        add(c, ONCE, l.line, l.column, check_level::warning, "Length 0 makes a font without glyphs: every glyph section is dropped");
    // For Width 10 with --psf1, the message reads "columns 8 to 9".
    if (c.options.psf1 && c.width > PSF1_WIDTH)
        add(c, ONCE, w.line, w.column, check_level::warning,
            "--psf1 keeps the leftmost 8 pixels of every row: columns 8 to " + number(c.width - 1) +
                " of every glyph are cut off; leave out --psf1 (a PSF2 file holds any width) or draw 8 pixels wide");
    // Length 513 gives glyph_range(512, 512) with "is"; Length 600 gives 512 to 599 with "are".
    if (c.options.psf1 && c.length > PSF1_GLYPHS_LARGE)
        add(c, ONCE, l.line, l.column, check_level::warning,
            "--psf1 keeps at most 512 glyphs: " + glyph_range(PSF1_GLYPHS_LARGE, c.length - 1) +
                (c.length == PSF1_GLYPHS_LARGE + 1 ? " is" : " are") + " dropped; leave out --psf1 (a PSF2 file holds any number)");
    // Only a Flags value that was given and left bit 0 clear is looked at; Flags 2 sets another
    // bit and gets the note, while Flags 0 gets none.
    if (c.header[FLAGS].line && (font.flags & PSF_FLAG_UNICODE) == 0) {
        // Bit 0 alone decides; other bits are ignored.
        std::int64_t flags = std::atol(c.header[FLAGS].value.c_str());
        if (flags & ~std::int64_t{PSF_FLAG_UNICODE})
            add(c, ONCE, c.header[FLAGS].line, c.header[FLAGS].column, check_level::note,
                "Flags " + c.header[FLAGS].value + " has bit 0 clear: the font gets no Unicode table");
    }
}

void on_glyph_value(void *context, std::string_view name, std::string_view value)
{
    checker &c = self(context);
    section &s = c.current;
    // Any value name other than DESC_UNICODE is handled as a Bitmap line.
    if (name == DESC_UNICODE) {
        if (s.unicode_line)
            add(c, SECOND_UNICODE, c.line, 1, check_level::warning,
                "a second Unicode line for " + current_glyph_name(c) + ": gliffen keeps only this one, the one on line " +
                    number(s.unicode_line) + " no longer counts; put all its code points on one line");
        s.unicode_line = c.line;
        s.unicode_column = column_in(c.text, value);
        // The text is cut to the size of unicode_text, and unicode_length keeps how much was
        // copied.
        s.unicode_length = std::min(value.size(), s.unicode_text.size());
        if (s.unicode_length) std::memcpy(s.unicode_text.data(), value.data(), s.unicode_length);
    } else {
        if (s.bitmap_line)
            add(c, SECOND_BITMAP, c.line, 1, check_level::warning,
                "a second Bitmap line for " + current_glyph_name(c) + ": gliffen draws the bitmap again from its top left "
                "pixel over the one begun on line " + number(s.bitmap_line) + "; remove one of them");
        s.bitmap_line = c.line;
        // A new Bitmap line makes the bitmap unfinished again until on_drawn reports it complete.
        s.complete = false;
    }
}

void on_drawn(void *context, std::string_view text, cnv_pixel before, cnv_pixel after, bool complete)
{
    checker &c = self(context);
    section &s = c.current;
    // drawn is the number of pixels this text moved the cursor. With width 8, before at row 1
    // column 6 (14) and after at row 3 column 0 (24) give 10.
    std::uint64_t drawn = pixel_index(c, after) - pixel_index(c, before);
    s.drawn_to = after;
    if (complete) s.complete = true;
    // A stretch of rows one a line, each exactly one row, has no text.
    if (text.empty()) {
        s.unfinished_line = 0;
        return;
    }
    text_scan scan = scan_bitmap_text(text, drawn, complete);
    // warned_stray limits this warning to one per section, placed at the first stray byte that
    // scan found among the bytes read.
    if (!s.warned_stray && scan.first_stray != std::string_view::npos) {
        s.warned_stray = true;
        auto ch = static_cast<unsigned char>(text[scan.first_stray]);
        std::string shown = ch >= 0x20 && ch < 0x7F ? std::string{'\'', static_cast<char>(ch), '\''} : "byte " + number(ch);
        add(c, STRAY_BYTE, c.line, column_in(c.text, text) + scan.first_stray, check_level::warning,
            shown + " in the bitmap of " + current_glyph_name(c) +
                " is no drawing character: gliffen passes over it, so it is no pixel; draw with '#' (set) and '-' (clear)");
    }
    if (complete) {
        if (scan.extra)
            add(c, EXTRA_PIXELS, c.line, column_in(c.text, text) + scan.first_extra, check_level::warning,
                "the bitmap of " + current_glyph_name(c) + " is complete after " + number(c.width) + " x " +
                    number(c.height) + " pixels: the " + number(scan.extra) +
                    " more drawing characters on this line are ignored; check the rows above for one too long");
    }
    // A line that ended inside a row, followed by one that goes on drawing:
    // the rows no longer start where the lines do.
    if (drawn > 0 && s.unfinished_line && !s.warned_rows) {
        // With width 8, a line drawing 6 pixels leaves before.column 6 for the next line, so the
        // message says row 0 is at 6 of its 8 pixels; the finding is placed on that earlier line.
        s.warned_rows = true;
        add(c, ROW_SHIFT, s.unfinished_line, 1, check_level::warning,
            "this line leaves row " + number(before.row) + " of " + current_glyph_name(c) + " at " + number(before.column) +
                " of its " + number(c.width) + " pixels: the next line's pixels go on in the same row, so every later row "
                "shifts; draw each row with exactly " + number(c.width) + " pixels");
    }
    // Remembers this line only when it stopped inside a row of an unfinished bitmap; with width 0
    // each drawing character ends a row, so no line is left unfinished.
    s.unfinished_line = !complete && after.column != 0 && c.width > 0 ? c.line : 0;
}

// Called as each glyph section ends, whether it was kept, dropped or failed. It reports on the
// section and, unless the glyph failed, opens the next one at this line.
void on_glyph_end(void *context, const cnv_glyph &g, const psf_file &font)
{
    checker &c = self(context);
    section &s = c.current;
    c.glyph = g.number;
    std::vector<std::uint32_t> &list = c.list;
    list_of(font, g.number, list);
    // The name is built only when a finding needs it; when the font's list yields SEQ_SEPARATOR as
    // its first code point, the section's own Unicode text supplies it instead.
    auto name = [&] {
        std::uint32_t first = first_code_point(list);
        if (first == SEQ_SEPARATOR) first = first_code_point_of(g.unicode);
        return glyph_name(g.number, first);
    };
    const std::int64_t line = c.line;

    // A failing code is only recorded with the glyph's number, leaving the section state as it
    // was; on_unread and count_sections read these.
    if (g.code != PSF_OK) {
        c.glyph_code = g.code;
        c.failed_glyph = g.number;
        return;
    }
    // Ended by %STOP or end of input before the closing '%'. Inside a bitmap the finding counts
    // the pixels drawn; otherwise it is raised only for a section that had a Unicode line.
    if (g.how == cnv_glyph_end::dropped) {
        const char *end = g.stopped ? "the %STOP line ends the input" : "the input ends";
        if (g.state == cnv_state::bitmap)
            add(c, DROPPED_IN_BITMAP, line, 1, check_level::warning,
                std::string(end) + " inside the bitmap of " + name() + " (" + number(pixel_index(c, g.cursor)) + " of " +
                    number(std::uint64_t{c.width} * c.height) +
                    " pixels drawn): gliffen drops this glyph and its Unicode text; finish the bitmap and close the section with a '%' line");
        else if (s.unicode_line)
            add(c, DROPPED_WITHOUT_BITMAP, s.unicode_line, 1, check_level::warning,
                "glyph section " + number(g.number) + " has no bitmap and " + end +
                    " before its closing '%' line: gliffen drops it, Unicode text included; add a Bitmap or a '%' line");
    } else {
        // sections becomes the last kept number plus one, and glyph_lines keeps each section's
        // start for console findings, falling back to the current line when the start is 0.
        // Sections past Length are only counted, with the first one's line kept for on_end.
        if (g.number < c.length) {
            c.sections = g.number + 1;
            if (g.number < c.glyph_lines.size()) c.glyph_lines[g.number] = s.start_line ? s.start_line : line;
        } else if (c.extra_sections++ == 0) {
            c.first_extra_line = s.start_line;
        }
        // For width 8 and height 16 with 100 pixels drawn, total is 128 and the message says the
        // last 28 keep the previous glyph's pixels, or stay blank for glyph 0.
        if (g.state == cnv_state::bitmap && g.number < c.length) {
            std::uint64_t total = std::uint64_t{c.width} * c.height;
            std::uint64_t drawn = pixel_index(c, g.cursor);
            const bool one = total - drawn == 1;
            std::string rest = one ? "the last one " : "the last " + number(total - drawn) + " ";
            std::string keep = g.number == 0 ? (one ? "stays blank" : "stay blank")
                                             : (one ? "keeps" : "keep") + std::string(" the pixels of glyph ") + number(g.number - 1);
            add(c, BITMAP_CUT_SHORT, line, 1, check_level::warning,
                "bitmap of " + name() + " ends after " + number(drawn) + " of " + number(total) + " pixels; " + rest +
                    keep + "; draw " +
                    (c.height == 1 ? "its row of " : "all " + number(c.height) + " rows of ") + number(c.width) + " pixels");
        }
        // A glyph with width or height 0 has no pixels, so it gets no note for lacking a Bitmap
        // line.
        if (g.state == cnv_state::glyph && !g.bitmap_complete && g.number < c.length && c.width && c.height)
            add(c, NO_BITMAP, line, 1, check_level::note, [&] {
                return name() + " has no Bitmap line: " +
                       (g.number == 0 ? std::string("it stays blank") : "it gets a copy of glyph " + number(g.number - 1) + "'s bitmap");
            });
        if (!g.unicode.empty()) check_unicode_text(c, g.number, g.unicode, list);
        note_code_points(c, g.number, list, s.start_line ? s.start_line : line);
    }
    start_section(c.current, line);
    c.glyph = g.number + 1;
}

void on_diagnostic(void *context, std::string_view text)
{
    checker &c = self(context);
    // Only one trailing newline is removed; each diagnostic replaces the one before, so the last
    // one stays.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    c.diagnostic = std::string(text);
}

// The font against the consoles, as gliffen will write it (the read font,
// before the write: its findings count only where the write succeeds).
void check_console_of(checker &c, const psf_file &font)
{
    // The places let console findings point at the Width, Height and Length values and at each
    // section's first line.
    console_places places;
    places.width_line = c.header[WIDTH].line;
    places.width_column = c.header[WIDTH].column;
    places.height_line = c.header[HEIGHT].line;
    places.height_column = c.header[HEIGHT].column;
    places.length_line = c.header[LENGTH].line;
    places.length_column = c.header[LENGTH].column;
    places.glyph_lines = std::span<const std::int64_t>(c.glyph_lines).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(c.sections, c.glyph_lines.size())));
    psf_file written = font;
    if (c.options.psf1) written.width = std::min<std::uint32_t>(written.width, 8);  // --psf1 cuts wider glyphs
    check_console(written, console_glyph_count(font.length, c.options.psf1), c.options.target, places, c.console_findings);
}

// Findings about the font as a whole, once the input is read.
void on_end(void *context, const psf_file &font, cnv_state state, bool)
{
    checker &c = self(context);
    // psf2_seen is set once the reader has left its start state; the console check needs the
    // header, so it runs only after on_header_end.
    c.psf2_seen = state != cnv_state::start;
    if (c.created) check_console_of(c, font);
    const header_line &l = c.header[LENGTH];
    // Length 256 with 3 sections past it suggests 'Length: 259'.
    if (c.extra_sections)
        add(c, ONCE, c.first_extra_line, 1, check_level::warning,
            "the glyph sections from glyph " + number(c.length) + " on lie past Length " + number(c.length) + ": gliffen drops " +
                number(c.extra_sections) + " of them without a word; write 'Length: " + number(c.length + c.extra_sections) +
                "' or remove them");
    // No section at all is only a note, while some but too few is a warning: Length 256 with
    // sections up to glyph 199 names glyphs 200 to 255 and suggests 'Length: 200'.
    if (c.created && c.sections < c.length) {
        if (c.sections == 0)
            add(c, ONCE, l.line, l.column, check_level::note,
                "no glyph section follows the header: " +
                    (c.length == 1 ? std::string("the glyph stays blank") : "all " + number(c.length) + " glyphs stay blank"));
        else
            add(c, ONCE, l.line, l.column, check_level::warning,
                "Length is " + number(c.length) + " but the glyph sections end after glyph " + number(c.sections - 1) + ": " +
                    glyph_range(c.sections, c.length - 1) + (c.sections + 1 == c.length ? " stays" : " stay") + " blank" +
                    (c.unicode_font ? (c.sections + 1 == c.length ? " and has no code point" : " and have no code points") : "") +
                    "; write 'Length: " + number(c.sections) + "' or add " +
                    (c.sections + 1 == c.length ? "its section" : "their sections"));
    }
    // Runs after the other findings, whether or not the header was read.
    add_missing_ascii(c);
}

void on_line_failure_state(checker &c)
{
    // The failing line's number, text and state are saved before the diagnostic; the text is
    // copied into a string so it outlives the view.
    c.failed_line = c.line;
    c.failed_text = std::string(c.text);
    c.failed_state = c.state;
}

void on_diagnostic_watch(void *context, std::string_view text)
{
    checker &c = self(context);
    on_line_failure_state(c);
    on_diagnostic(context, text);
}

// Only a range failure passes on the bytes the reader left unread; setting counting makes
// count_sections go on reading the rest of the input to count the sections never reached.
void on_unread(void *context, std::string_view bytes)
{
    checker &c = self(context);
    if (c.glyph_code != PSF_ERR_RANGE) return;
    c.rest->counting = true;
    c.rest->feed(bytes.data(), bytes.size());
}

}  // namespace

// Numbers pixels in reading order; with width 8, row 2 column 3 is pixel 19.
std::uint64_t pixel_index(const checker &c, cnv_pixel p)
{
    if (c.width == 0) return p.row;  // every drawing character ends a row
    return std::uint64_t{p.row} * c.width + p.column;
}

// The callbacks follow cnv_observer's field order, with on_diagnostic_watch as the diagnostic
// callback so the failing line is saved first; c is the context of every callback and must outlive
// the reading.
cnv_observer observer_of(checker &c)
{
    return {&c,           on_line,      on_line_lost,        on_header_value, on_header_end, on_glyph_value,
            on_drawn,     on_glyph_end, on_diagnostic_watch, on_unread,       on_end};
}

}  // namespace checking
