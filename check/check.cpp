// check - runs the converter's reader over a description with an observer
// and turns what it sees into findings. Nothing here reads the description
// a second way: where a finding needs to know what gliffen made of a text,
// it looks at the font record the reader built.
#include "check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "cnvobserve.h"
#include "console.h"
#include "descformat.h"
#include "draw.h"
#include "gliffen.h"
#include "messages.h"
#include "psf.h"
#if GLIFFEN_DRAW_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t SEEN_MAX = DESC_LINE_MAX_TEXT;  // bytes of a line that gliffen reads
constexpr std::uint32_t UNICODE_LAST = 0x10FFFF;
constexpr std::uint64_t NOTES_SHOWN = 3;     // notes of one kind before they are only counted
constexpr std::uint64_t WARNINGS_SHOWN = 10; // warnings of one kind, likewise

enum header_name { VERSION, FLAGS, WIDTH, HEIGHT, LENGTH, HEADER_NAMES };
constexpr std::array<std::string_view, HEADER_NAMES> HEADER_TEXT = {DESC_VERSION, DESC_FLAGS, DESC_WIDTH, DESC_HEIGHT,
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

// What the count line at the end calls the findings of each kind.
const std::array<std::string, FINDING_KINDS> KIND_TEXT = {
    "",
    "Unicode lines with blanks after the last ';'",
    "Unicode texts outside the notation",
    "surrogate code points",
    "code points beyond U+10FFFF",
    "glyphs without code points",
    "code points shared by two glyphs",
    "lines ended by a NUL byte",
    "lines longer than " + std::to_string(SEEN_MAX) + " bytes",
    "header values that are not decimal numbers",
    "header values beyond the largest value gliffen reads",
    "header values given again",
    "second Unicode lines",
    "second Bitmap lines",
    "bitmaps with bytes that are no drawing characters",
    "bitmaps with drawing characters past their end",
    "lines that leave a row unfinished",
    "glyphs dropped inside their bitmap",
    "glyph sections dropped without a bitmap",
    "bitmaps cut short",
    "glyph sections without a Bitmap line",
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
    std::array<char, SEEN_MAX> unicode_text;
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
    std::array<std::int64_t, 512> glyph_lines{};  // the first line of each glyph the console may load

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

std::uint64_t shown_of(check_level level) { return level == check_level::note ? NOTES_SHOWN : WARNINGS_SHOWN; }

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
        c.findings.push_back({line, column, level, message()});
    else
        c.findings.push_back({line, column, level, std::string(std::forward<message_of>(message))});
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// "glyph 5" or "glyphs 5 to 9".
std::string glyph_range(std::uint64_t first, std::uint64_t last)
{
    if (first == last) return "glyph " + number(first);
    return "glyphs " + number(first) + " to " + number(last);
}

std::size_t column_in(std::string_view line, std::string_view part)
{
    return static_cast<std::size_t>(part.data() - line.data()) + 1;
}

// ---------------------------------------------------------------------------
// Unicode texts

int hex_value(char ch) { return psf_hex_digit_value(ch); }

// The list a text means when it is written in the notation: "[" one to
// eight hex digits "]", several joined by "+" for a sequence, each piece
// closed by ";" (the last one may lack it), singles before sequences; and
// "[41+]" and "[+]" for a sequence of one code point and an empty one, as
// gliffen-dump writes them. Fills `list` (code points, SEQ_SEPARATOR before
// each sequence) and returns npos, or the offset of the first byte outside
// the notation.
std::size_t read_notation(std::string_view text, std::vector<std::uint32_t> &list)
{
    list.clear();
    std::size_t i = 0;
    bool in_sequences = false;
    while (i < text.size()) {
        if (text[i] != '[') return i;
        ++i;
        const std::size_t piece = list.size();
        bool plus = false;
        for (;;) {
            std::size_t digits = 0;
            std::uint32_t value = 0;
            for (int digit; i < text.size() && digits < 8 && (digit = hex_value(text[i])) >= 0; ++i, ++digits)
                value = value * 16 + static_cast<std::uint32_t>(digit);
            if (digits) list.push_back(value);
            if (i < text.size() && text[i] == '+') {
                plus = true;
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == ']' && (digits || plus)) break;
            return i;
        }
        ++i;
        if (plus) {
            in_sequences = true;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(piece), SEQ_SEPARATOR);
        } else if (in_sequences) {
            return i;
        }
        if (i < text.size() && text[i] != ';') return i;
        while (i < text.size() && text[i] == ';') ++i;
    }
    return std::string_view::npos;
}

std::uint32_t first_code_point(const std::vector<std::uint32_t> &list);

// The first code point a text in the notation means, SEQ_SEPARATOR when none.
std::uint32_t first_code_point_of(std::string_view text)
{
    std::vector<std::uint32_t> list;
    read_notation(text, list);
    return first_code_point(list);
}

// The glyph's list as the reader built it.
void list_of(const psf_file &font, std::uint64_t glyph, std::vector<std::uint32_t> &list)
{
    list.clear();
    if (!(font.flags & PSF_FLAG_UNICODE) || !font.unicode_dir || glyph >= font.length) return;
    for (const psf_unicode_node *node = font.unicode_dir[glyph]; node; node = node->next)
        list.push_back(node->code_point);
}

std::uint32_t first_code_point(const std::vector<std::uint32_t> &list)
{
    for (std::uint32_t cp : list)
        if (cp != SEQ_SEPARATOR) return cp;
    return SEQ_SEPARATOR;
}

// "U+0041, U+0042 and the sequence U+0043 U+0301", as a list reads.
std::string describe_list(const std::vector<std::uint32_t> &list)
{
    std::vector<std::string> parts;
    bool sequence = false;
    for (std::uint32_t cp : list) {
        if (cp == SEQ_SEPARATOR) {
            parts.push_back("an empty sequence");
            sequence = true;
        } else if (sequence && parts.back() != "an empty sequence" && parts.back().rfind("the sequence", 0) == 0) {
            parts.back() += " " + code_point_text(cp);
        } else if (sequence) {
            parts.back() = "the sequence " + code_point_text(cp);
        } else {
            parts.push_back(code_point_text(cp));
        }
    }
    if (parts.empty()) return "no code point";
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// "glyph 12 (U+0041)", or "glyph 12" when it has no code point.
std::string glyph_name(std::uint64_t glyph, std::uint32_t first)
{
    std::string name = "glyph " + number(glyph);
    if (first != SEQ_SEPARATOR) name += " (" + code_point_text(first) + ")";
    return name;
}

std::string current_glyph_name(const checker &c)
{
    return glyph_name(c.glyph, first_code_point_of({c.current.unicode_text.data(), c.current.unicode_length}));
}

// The usual text, pieces of exactly eight hex digits each for single code
// points, "[XXXXXXXX];" again and again: true when it means `list`
// exactly. Anything else is left to read_notation.
bool usual_text_means(std::string_view text, const std::vector<std::uint32_t> &list)
{
    constexpr std::size_t PIECE = 11;  // "[XXXXXXXX];"
    if (text.size() % PIECE != 0 || text.size() / PIECE != list.size()) return false;
    const char *p = text.data();
    for (std::uint32_t cp : list) {
        if (p[0] != '[' || p[9] != ']' || p[10] != ';') return false;
        std::uint32_t value = 0;
        for (int i = 1; i <= 8; ++i) {
            int digit = hex_value(p[i]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        if (value != cp) return false;
        p += PIECE;
    }
    return true;
}

void check_code_points(checker &c, std::uint64_t glyph, const std::vector<std::uint32_t> &list, std::int64_t line,
                       std::size_t column);

// Findings about a glyph's Unicode text, from the list the reader built.
void check_unicode_text(checker &c, std::uint64_t glyph, std::string_view text, const std::vector<std::uint32_t> &list)
{
    const std::int64_t line = c.current.unicode_line;
    const std::size_t column = c.current.unicode_column;
    std::vector<std::uint32_t> &meant = c.meant;
    const bool usual = usual_text_means(text, list);
    std::size_t bad = usual ? std::string_view::npos : read_notation(text, meant);
    auto name = [&] { return glyph_name(glyph, first_code_point(list)); };
    if (!usual && (bad != std::string_view::npos || meant != list)) {
        // Blanks or a carriage return after the last ";" make one more piece
        // without digits, which repeats the code point read last.
        std::size_t last = text.find_last_of(';');
        std::string_view tail = last == std::string_view::npos ? std::string_view{} : text.substr(last + 1);
        bool blank_tail = !tail.empty() && tail.find_first_not_of(" \t\r") == std::string_view::npos;
        bool fine_before = blank_tail && read_notation(text.substr(0, last + 1), meant) == std::string_view::npos;
        if (fine_before && !list.empty()) {
            std::string repeated = code_point_text(list.back());
            // A carriage return alone is told once for the whole file.
            if (tail == "\r")
                ++c.crlf_unicode_lines;
            else
                add(c, BLANK_TAIL, line, column + last + 1, check_level::warning,
                    "blanks after the last ';' on the Unicode line of " + name() + " make gliffen add " + repeated +
                        " a second time; end the line at the ';' (a comment may follow right after it: ';//')");
        } else {
            std::size_t at = bad == std::string_view::npos ? 0 : bad;
            add(c, NOT_NOTATION, line, column + at, check_level::warning,
                "the Unicode text of " + name() + " is not in the notation [XXXXXXXX]; gliffen reads it as " +
                    describe_list(list) + "; write each code point as eight hex digits in brackets, such as "
                    "[00000041]; for U+0041, and a sequence as [00000041+0000030a];");
        }
    }
    check_code_points(c, glyph, list, line, column);
}

// Findings about the code points a glyph stands for, however the font was read.
void check_code_points(checker &c, std::uint64_t glyph, const std::vector<std::uint32_t> &list, std::int64_t line,
                       std::size_t column)
{
    auto name = [&] { return glyph_name(glyph, first_code_point(list)); };
    for (std::uint32_t cp : list) {
        if (cp == SEQ_SEPARATOR) continue;
        if (cp >= 0xD800 && cp <= 0xDFFF)
            add(c, SURROGATE, line, column, check_level::warning,
                code_point_text(cp) + " on " + name() + " is a surrogate, half of a UTF-16 pair and no character: no text holds it; "
                "write the character's own code point");
        else if (cp > UNICODE_LAST)
            add(c, BEYOND_UNICODE, line, column, check_level::warning,
                code_point_text(cp) + " on " + name() + " lies beyond U+10FFFF, the last Unicode code point: no text holds it");
    }
}

// Notes over all glyphs: code points shared, glyphs without any, ASCII.
void note_code_points(checker &c, std::uint64_t glyph, const std::vector<std::uint32_t> &list, std::int64_t line)
{
    if (!c.unicode_font || glyph >= c.length) return;
    if (list.empty() || list.front() == SEQ_SEPARATOR) {
        if (list.empty())
            add(c, NO_CODE_POINT, line, 1, check_level::note, [&] {
                return glyph_name(glyph, SEQ_SEPARATOR) + " has no code point in a font with a Unicode table: no text shows it";
            });
    }
    if (!c.first_glyph) {
        c.first_glyph.reset(static_cast<std::uint32_t *>(std::calloc(UNICODE_LAST + 1, sizeof(std::uint32_t))));
        if (!c.first_glyph) throw std::bad_alloc();
    }
    for (std::uint32_t cp : list) {
        if (cp == SEQ_SEPARATOR) break;
        if (cp >= 0x20 && cp < 0x7F) c.ascii_seen[cp - 0x20] = true;
        if (cp > UNICODE_LAST) continue;
        std::uint32_t &first = c.first_glyph[cp];
        if (first == 0) {
            first = static_cast<std::uint32_t>(glyph + 1);
        } else if (first != glyph + 1 && c.options.target == check_target::none) {
            // Against a console, the console's own check tells it as a warning.
            add(c, SHARED_CODE_POINT, c.current.unicode_line, c.current.unicode_column, check_level::note, [&] {
                return code_point_text(cp) + " is on glyph " + number(first - 1) + " and again on glyph " + number(glyph) +
                       ": a text shows only one of them for it";
            });
        }
    }
    for (std::uint32_t cp : list)
        if (cp > 0xFFFF && cp != SEQ_SEPARATOR && c.wide_code_point_line == 0) {
            c.wide_code_point_line = c.current.unicode_line;
            c.wide_code_point_column = c.current.unicode_column;
        }
}

// ---------------------------------------------------------------------------
// The observer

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

checker &self(void *context) { return *static_cast<checker *>(context); }

void on_line(void *context, std::int64_t line, std::string_view text, cnv_state state)
{
    checker &c = self(context);
    c.line = line;
    c.text = text;
    c.state = state;
    if (!text.empty() && text.back() == '\r' && c.crlf_lines++ == 0) c.first_crlf_line = line;
}

void on_line_lost(void *context, std::int64_t line, std::size_t seen, std::uint64_t length, bool nul)
{
    checker &c = self(context);
    if (nul)
        add(c, NUL_BYTE, line, seen + 1, check_level::warning,
            "a NUL byte ends this line for gliffen: nothing after it is read; remove the NUL byte");
    else
        add(c, LONG_LINE, line, SEEN_MAX + 1, check_level::warning,
            "the line is " + number(length) + " bytes long: gliffen reads only its first " + number(SEEN_MAX) + " bytes and passes over the other " +
                number(length - SEEN_MAX) + "; split it (a bitmap may go on over several lines)");
}

// A header line as it should read: "Height: 16".
std::string example_value(std::string_view name)
{
    constexpr std::array<const char *, HEADER_NAMES> examples = {"0", "1", "8", "16", "256"};
    for (int i = 0; i < HEADER_NAMES; ++i)
        if (HEADER_TEXT[i] == name) return std::string(name) + ": " + examples[i];
    return std::string(name) + ": 0";
}

std::string example_value(int name) { return example_value(HEADER_TEXT[name]); }

// A value that is not a plain decimal number reads as whatever digits stand
// at its start, 0 when none.
void check_number(checker &c, std::string_view name, std::string_view value, std::int32_t read)
{
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    bool has_digits = i > digits;
    std::size_t end = i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r')) ++i;
    const std::size_t column = column_in(c.text, value);
    std::string shown = std::string(name) + ": " + std::string(value.substr(0, value.find('\r')));
    if (!has_digits || i < value.size()) {
        std::string rest = has_digits ? " and ignores '" + std::string(value.substr(end)) + "'" : "";
        add(c, NOT_DECIMAL, c.line, column + (has_digits ? end : 0), check_level::warning,
            "'" + shown + "' is not a decimal number: gliffen reads it as " + std::to_string(read) + rest +
                "; write the value in decimal digits, such as '" + example_value(name) + "'");
        return;
    }
    std::string digits_text(value.substr(digits, end - digits));
    digits_text.erase(0, std::min(digits_text.find_first_not_of('0'), digits_text.size()));
    if (digits_text.size() > 10 || (digits_text.size() == 10 && digits_text > "2147483647"))
        add(c, BEYOND_INT, c.line, column, check_level::warning,
            "'" + shown + "' is beyond the largest value gliffen reads: it reads it as " + std::to_string(read));
}

void on_header_value(void *context, std::string_view name, std::string_view value, std::int32_t read)
{
    checker &c = self(context);
    for (int i = 0; i < HEADER_NAMES; ++i) {
        if (name != HEADER_TEXT[i]) continue;
        header_line &h = c.header[i];
        if (h.line)
            add(c, GIVEN_AGAIN, c.line, 1, check_level::note,
                std::string(name) + " is given again: this value counts, the one on line " + number(h.line) + " no longer");
        h.line = c.line;
        h.column = column_in(c.text, value);
        h.value = std::string(value);
    }
    check_number(c, name, value, read);
}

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
    if (c.options.psf1 && c.width > 8)
        add(c, ONCE, w.line, w.column, check_level::warning,
            "--psf1 keeps the leftmost 8 pixels of every row: columns 8 to " + number(c.width - 1) +
                " of every glyph are cut off; leave out --psf1 (a PSF2 file holds any width) or draw 8 pixels wide");
    if (c.options.psf1 && c.length > 512)
        add(c, ONCE, l.line, l.column, check_level::warning,
            "--psf1 keeps at most 512 glyphs: " + glyph_range(512, c.length - 1) +
                (c.length == 513 ? " is" : " are") + " dropped; leave out --psf1 (a PSF2 file holds any number)");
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
    if (name == DESC_UNICODE) {
        if (s.unicode_line)
            add(c, SECOND_UNICODE, c.line, 1, check_level::warning,
                "a second Unicode line for " + current_glyph_name(c) + ": gliffen keeps only this one, the one on line " +
                    number(s.unicode_line) + " no longer counts; put all its code points on one line");
        s.unicode_line = c.line;
        s.unicode_column = column_in(c.text, value);
        s.unicode_length = std::min(value.size(), s.unicode_text.size());
        if (s.unicode_length) std::memcpy(s.unicode_text.data(), value.data(), s.unicode_length);
    } else {
        if (s.bitmap_line)
            add(c, SECOND_BITMAP, c.line, 1, check_level::warning,
                "a second Bitmap line for " + current_glyph_name(c) + ": gliffen draws the bitmap again from its top left "
                "pixel over the one begun on line " + number(s.bitmap_line) + "; remove one of them");
        s.bitmap_line = c.line;
        s.complete = false;
    }
}


std::uint64_t pixel_index(const checker &c, cnv_pixel p)
{
    if (c.width == 0) return p.row;  // every drawing character ends a row
    return std::uint64_t{p.row} * c.width + p.column;
}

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

bool is_drawing(char ch) { return ch == DESC_PIXEL_SET || ch == DESC_PIXEL_CLEAR; }

bool is_stray(char ch) { return !is_drawing(ch) && ch != ' ' && ch != '\t' && ch != '\r'; }

// Counts the drawing characters of a text and tells whether it holds a
// stray byte: sixteen bytes at once where SSE2 is there, each lane counting
// in a byte up to 255 blocks before the lanes are summed, so that the usual
// text costs no branch per block and few instructions.
std::uint64_t count_drawing(std::string_view text, bool &has_stray)
{
    std::size_t i = 0;
    std::uint64_t drawing = 0;
    has_stray = false;
#if GLIFFEN_DRAW_SSE2
    constexpr std::size_t BLOCKS_PER_SUM = 255;  // a byte lane counts no further
    const __m128i set = _mm_set1_epi8(DESC_PIXEL_SET);
    const __m128i clear = _mm_set1_epi8(DESC_PIXEL_CLEAR);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    // Tabs count as strays here, for the scalar pass to look at: they are
    // rare, and it knows they are blanks.
    const __m128i all = _mm_set1_epi8(-1);
    __m128i all_known = all;
    // One block: `fresh` marks the lanes not looked at before.
    auto take = [&](__m128i &lanes, std::size_t at, __m128i fresh) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
        __m128i draws = _mm_and_si128(fresh, _mm_or_si128(_mm_cmpeq_epi8(v, set), _mm_cmpeq_epi8(v, clear)));
        lanes = _mm_sub_epi8(lanes, draws);  // a match is -1
        __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, carriage_return));
        all_known = _mm_and_si128(all_known, _mm_or_si128(_mm_or_si128(draws, blank), _mm_andnot_si128(fresh, all)));
    };
    auto sum = [&](__m128i lanes) {
        std::uint64_t sums[2];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), _mm_sad_epu8(lanes, _mm_setzero_si128()));
        drawing += sums[0] + sums[1];
    };
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        const std::size_t blocks = std::min((text.size() - i) / 16, BLOCKS_PER_SUM);
        std::size_t b = 0;
        for (; b + 2 <= blocks; b += 2, i += 32) {  // two at once: the loop costs as much as a block
            take(lanes, i, all);
            take(lanes, i + 16, all);
        }
        if (b < blocks) {
            take(lanes, i, all);
            i += 16;
        }
        sum(lanes);
    }
    if (i < text.size() && text.size() >= 16) {
        // The last bytes, as the last sixteen with those already counted
        // masked off: cheaper than a byte at a time.
        alignas(16) static constexpr std::array<char, 32> LAST_LANES = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const std::size_t left = text.size() - i;
        __m128i lanes = _mm_setzero_si128();
        take(lanes, text.size() - 16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(LAST_LANES.data() + left)));
        sum(lanes);
        i = text.size();
    }
    has_stray = _mm_movemask_epi8(all_known) != 0xFFFF;  // maybe only a tab
#endif
    for (; i < text.size(); ++i) {
        drawing += is_drawing(text[i]);
        has_stray |= is_stray(text[i]);
    }
    return drawing;
}

text_scan scan_bitmap_text(std::string_view text, std::uint64_t drawn, bool complete)
{
    text_scan r{text.size()};
    bool has_stray = false;
    std::uint64_t drawing = count_drawing(text, has_stray);
    if (complete) {
        // The bytes read end at the drawn-th drawing character; usually the
        // text holds no more, and its last one is found from the end.
        if (drawing == drawn) {
            while (r.used > 0 && !is_drawing(text[r.used - 1])) --r.used;
        } else {
            std::uint64_t seen = 0;
            for (r.used = 0; seen < drawn; ++r.used) seen += is_drawing(text[r.used]);
            r.extra = static_cast<std::size_t>(drawing - drawn);
            r.first_extra = r.used;
            while (!is_drawing(text[r.first_extra])) ++r.first_extra;
        }
    }
    if (has_stray) {
        for (std::size_t i = 0; i < r.used; ++i)
            if (is_stray(text[i])) {
                r.first_stray = i;
                break;
            }
    }
    return r;
}

void on_drawn(void *context, std::string_view text, cnv_pixel before, cnv_pixel after, bool complete)
{
    checker &c = self(context);
    section &s = c.current;
    std::uint64_t drawn = pixel_index(c, after) - pixel_index(c, before);
    s.drawn_to = after;
    if (complete) s.complete = true;
    // A stretch of rows one a line, each exactly one row, has no text.
    if (text.empty()) {
        s.unfinished_line = 0;
        return;
    }
    text_scan scan = scan_bitmap_text(text, drawn, complete);
    if (!s.warned_stray && scan.first_stray != std::string_view::npos) {
        s.warned_stray = true;
        auto ch = static_cast<unsigned char>(text[scan.first_stray]);
        std::string shown = ch >= 0x20 && ch < 0x7F ? "'" + std::string(1, static_cast<char>(ch)) + "'" : "byte " + number(ch);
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
        s.warned_rows = true;
        add(c, ROW_SHIFT, s.unfinished_line, 1, check_level::warning,
            "this line leaves row " + number(before.row) + " of " + current_glyph_name(c) + " at " + number(before.column) +
                " of its " + number(c.width) + " pixels: the next line's pixels go on in the same row, so every later row "
                "shifts; draw each row with exactly " + number(c.width) + " pixels");
    }
    s.unfinished_line = !complete && after.column != 0 && c.width > 0 ? c.line : 0;
}

void on_glyph_end(void *context, const cnv_glyph &g, const psf_file &font)
{
    checker &c = self(context);
    section &s = c.current;
    c.glyph = g.number;
    std::vector<std::uint32_t> &list = c.list;
    list_of(font, g.number, list);
    auto name = [&] {
        std::uint32_t first = first_code_point(list);
        if (first == SEQ_SEPARATOR) first = first_code_point_of(g.unicode);
        return glyph_name(g.number, first);
    };
    const std::int64_t line = c.line;

    if (g.code != PSF_OK) {
        c.glyph_code = g.code;
        c.failed_glyph = g.number;
        return;
    }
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
        if (g.number < c.length) {
            c.sections = g.number + 1;
            if (g.number < c.glyph_lines.size()) c.glyph_lines[g.number] = s.start_line ? s.start_line : line;
        } else if (c.extra_sections++ == 0) {
            c.first_extra_line = s.start_line;
        }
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
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    c.diagnostic = std::string(text);
}

// Ranges of printable ASCII that no glyph stands for: "U+0041 to U+005A, U+007E".
std::string missing_ascii(const checker &c)
{
    std::string text;
    for (std::size_t i = 0; i < c.ascii_seen.size();) {
        if (c.ascii_seen[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < c.ascii_seen.size() && !c.ascii_seen[j + 1]) ++j;
        if (!text.empty()) text += ", ";
        text += code_point_text(static_cast<std::uint32_t>(0x20 + i));
        if (j > i) text += " to " + code_point_text(static_cast<std::uint32_t>(0x20 + j));
        i = j + 1;
    }
    return text;
}

void add_missing_ascii(checker &c)
{
    if (!c.unicode_font || c.length == 0) return;
    std::string missing = missing_ascii(c);
    if (!missing.empty())
        add(c, ONCE, 0, 0, check_level::note,
            "no glyph stands for the printable ASCII " + missing + ": a text with them shows a replacement, or nothing");
}

// The font against the consoles, as gliffen will write it (the read font,
// before the write: its findings count only where the write succeeds).
void check_console_of(checker &c, const psf_file &font)
{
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

std::string crlf_count(const checker &c)
{
    return number(c.crlf_lines) + (c.crlf_lines == 1 ? " line ends" : " lines end") + " in CR LF";
}

// CR LF line ends, told once: how many lines, and what they do.
void add_crlf(checker &c)
{
    if (c.crlf_lines == 0 || c.crlf_told) return;
    std::string what = c.crlf_unicode_lines
                           ? "and on " + number(c.crlf_unicode_lines) + " Unicode " +
                                 (c.crlf_unicode_lines == 1 ? "line" : "lines") + " it adds the last code point a second time"
                           : "which changes nothing here but stops it at a line of only a carriage return";
    add(c, ONCE, c.first_crlf_line, 1, c.crlf_unicode_lines ? check_level::warning : check_level::note,
        crlf_count(c) + ", this one first: gliffen reads the carriage return as part of the line, " + what +
            "; save the file with LF line ends");
}

// One line for each kind of finding with more than were shown.
void add_counts(checker &c)
{
    for (int kind = ONCE + 1; kind < FINDING_KINDS; ++kind) {
        const check_level level = c.seen_level[kind];
        const std::uint64_t shown = shown_of(level);
        if (c.seen[kind] > shown)
            add(c, ONCE, 0, 0, level,
                number(c.seen[kind] - shown) + " more " + KIND_TEXT[kind] + " than the " + number(shown) + " shown");
    }
}

// Findings about the font as a whole, once the input is read.
void on_end(void *context, const psf_file &font, cnv_state state, bool)
{
    checker &c = self(context);
    c.psf2_seen = state != cnv_state::start;
    if (c.created) check_console_of(c, font);
    const header_line &l = c.header[LENGTH];
    if (c.extra_sections)
        add(c, ONCE, c.first_extra_line, 1, check_level::warning,
            "the glyph sections from glyph " + number(c.length) + " on lie past Length " + number(c.length) + ": gliffen drops " +
                number(c.extra_sections) + " of them without a word; write 'Length: " + number(c.length + c.extra_sections) +
                "' or remove them");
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
    add_missing_ascii(c);
}

// ---------------------------------------------------------------------------
// Why gliffen stops, in plain words

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trim_blanks(std::string_view text)
{
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The name of the format that `name` comes close to, or empty.
std::string known_name(std::string_view name)
{
    std::string_view trimmed = trim_blanks(name);
    for (std::string_view known : {"Version", "Flags", "Width", "Height", "Length", "Unicode", "Bitmap"})
        if (same_ignoring_case(trimmed, known)) return std::string(known);
    return {};
}

bool is_header_name(std::string_view name)
{
    return std::find(HEADER_TEXT.begin(), HEADER_TEXT.end(), name) != HEADER_TEXT.end();
}

std::string pixels_so_far(const checker &c)
{
    std::uint64_t total = std::uint64_t{c.width} * c.height;
    std::uint64_t drawn = pixel_index(c, c.current.drawn_to);
    return "it has " + number(drawn) + " of its " + number(total) + " pixels (" + number(c.height) + " rows of " +
           number(c.width) + "); draw the missing " + number(total - drawn) + " first, or check the rows above for short ones";
}

std::string unknown_name_hint(const checker &c, std::string_view name)
{
    std::string known = known_name(name);
    switch (c.failed_state) {
    case cnv_state::start:
        return "the description must begin with a '%PSF2' line, and there is none before this one";
    case cnv_state::bitmap:
        return "the bitmap of " + current_glyph_name(c) + " is not complete when this line comes: " + pixels_so_far(c);
    case cnv_state::header:
    case cnv_state::glyph:
        break;
    }
    if (!known.empty() && known != name) {
        if (name.front() == ' ') return "the line is indented: write '" + known + ": ' from the line's first column";
        if (name.back() == ' ') return "a blank stands before the colon: write '" + known + ": '";
        return "names are case-sensitive: write '" + known + "'";
    }
    if (c.failed_state == cnv_state::header) {
        if (name == "Unicode" || name == "Bitmap")
            return "the header has not ended: put a '%' line after the header values, before the first glyph";
        return "the header knows Version, Flags, Width, Height and Length";
    }
    if (is_header_name(name)) return "a header value after the '%' line that ended the header: move it above that line";
    return "a glyph section knows only 'Unicode: ' and 'Bitmap: ' lines";
}

std::string not_a_pair_hint(const checker &c)
{
    std::string_view t = c.failed_text;
    if (t.substr(0, 3) == "\xEF\xBB\xBF")
        return "the file begins with a UTF-8 byte-order mark, which gliffen reads as text; save the file without it";
    if (t == "\r")
        return "a line holding only a carriage return (CR LF line ends) is not empty for gliffen; save the file with LF line ends";
    if (t.find_first_not_of(" \t\r") == std::string_view::npos)
        return "a line of blanks (also blanks before a '//' comment) is not empty for gliffen; remove the blanks";
    if (std::size_t colon = t.find(':'); colon != std::string_view::npos) {
        std::string known = known_name(t.substr(0, colon));
        if (!known.empty())
            return "'" + known + ":' needs a blank after the colon, even with nothing after it: write '" + known + ": " +
                   std::string(trim_blanks(t.substr(colon + 1))) + "'";
    }
    bool drawing = t.find_first_of("#-") != std::string_view::npos &&
                   t.find_first_not_of("#- \t\r") == std::string_view::npos;
    if (c.failed_state == cnv_state::glyph && drawing) {
        if (c.current.complete)
            return "the bitmap of " + current_glyph_name(c) + " was complete (" + number(c.width) + " x " + number(c.height) +
                   " pixels) before this line: it is a row too many; remove it, or check Width and Height";
        return "bitmap text without a 'Bitmap: ' line before it: begin the bitmap with 'Bitmap: '";
    }
    if (c.failed_state == cnv_state::start)
        return "text before the '%PSF2' line: a description begins with '%PSF2' (comments and empty lines aside)";
    return "a line here must be 'Name: value', with a blank after the colon";
}

std::string decode_hint(const checker &c)
{
    switch (c.glyph_code) {
    case PSF_ERR_RANGE: {
        if (c.failed_glyph > 0xFFFF) return "glyphs from 65536 on cannot carry code points; remove the Unicode line";
        const std::uint64_t sections = std::max(c.sections_in_input, c.failed_glyph + 1);
        return "glyph " + number(c.failed_glyph) + " lies past Length " + number(c.length) + ", and the description has " +
               number(sections) + " glyph sections: write 'Length: " + number(sections) +
               "' or remove the sections from glyph " + number(c.length) + " on";
    }
    case PSF_ERR_NOT_UNICODE:
        return "Flags has bit 0 clear, so the font has no Unicode table: write 'Flags: 1' or remove the Unicode lines";
    case PSF_ERR_BANNED:
        return "the text holds a code point that a font's table may not hold (U+FFFE, U+FFFF, U+FDD0 to U+FDEF and "
               "the like); remove it";
    case PSF_ERR_BAD_STRING:
        return "the text is not in the notation: a single code point after a sequence, or a character where a number "
               "should start; write [00000041]; for U+0041, singles before sequences";
    default:
        return "the Unicode text of glyph " + number(c.failed_glyph) + " cannot be read";
    }
}

// The header value whose test a failure code stands for.
header_name header_of(cnv_code code)
{
    switch (code) {
    case cnv_code::version_not_set: return VERSION;
    case cnv_code::flags_not_set: return FLAGS;
    case cnv_code::width_not_set:
    case cnv_code::width_out_of_range: return WIDTH;
    case cnv_code::height_not_set:
    case cnv_code::height_out_of_range: return HEIGHT;
    default: return LENGTH;
    }
}

// Where gliffen stopped and why, for its result.
void add_failure(checker &c, const cnv_result &result)
{
    std::string quoted = "gliffen stops with ";
    if (!c.diagnostic.empty()) quoted += "\"" + c.diagnostic + "\" and ";
    quoted += "\"" + std::string(cnv_message(result)) + "\": ";
    // Stopped on a line that ends in a carriage return: the CR LF line ends
    // are told here, once.
    const bool on_crlf = !c.failed_text.empty() && c.failed_text.back() == '\r';
    auto error = [&](std::int64_t line, std::size_t column, std::string hint) {
        if (on_crlf && line == c.failed_line && !std::exchange(c.crlf_told, true))
            hint += hint.find("LF line ends") != std::string::npos
                        ? " (" + crlf_count(c) + ")"
                        : "; " + crlf_count(c) + ", this one among them: save the file with LF line ends";
        add(c, ONCE, line, column, check_level::error, quoted + hint);
    };
    const header_line &version = c.header[VERSION];
    const header_line &height = c.header[HEIGHT];
    switch (result.code) {
    case cnv_code::unexpected_percent_line: {
        std::string_view t = c.failed_text;
        if (t.size() >= 5 && same_ignoring_case(t.substr(1, 4), "PSF2"))
            return error(c.failed_line, 1, "the first line must read '%PSF2', in capitals");
        if (t.size() >= 2 && t[1] == ' ' && t.find("PSF2") != std::string_view::npos)
            return error(c.failed_line, 1, "no blank may stand between '%' and 'PSF2'");
        return error(c.failed_line, 1, "a percent line before '%PSF2': a description begins with a '%PSF2' line");
    }
    case cnv_code::unknown_name:
        return error(c.failed_line, 1, unknown_name_hint(c, {result.text, result.text_length}));
    case cnv_code::not_a_pair:
        return error(c.failed_line, 1, not_a_pair_hint(c));
    default:
        break;
    }
    if (c.glyph_code != PSF_OK) return error(c.current.unicode_line, c.current.unicode_column, decode_hint(c));

    switch (result.code) {
    case cnv_code::version_not_set:
    case cnv_code::flags_not_set:
    case cnv_code::width_not_set:
    case cnv_code::height_not_set:
    case cnv_code::length_not_set: {
        const header_name name = header_of(result.code);
        return error(c.line, 1, "the header has no '" + std::string(HEADER_TEXT[name]) +
                                    ": ' line (the value -1 means not set too); add one, such as '" + example_value(name) + "'");
    }
    case cnv_code::width_out_of_range:
    case cnv_code::height_out_of_range:
    case cnv_code::length_out_of_range: {
        const header_name name = header_of(result.code);
        const header_line &h = c.header[name];
        return error(h.line, h.column, std::string(HEADER_TEXT[name]) + " is negative: write a value of 0 or more");
    }
    case cnv_code::version_unsupported:
        return error(version.line, version.column, "write 'Version: 0'");
    case cnv_code::psf1_height:
        return error(height.line, height.column,
                     "a PSF1 file holds at most 255 rows; leave out --psf1, or add --psf2 for a PSF2 file in PSF1 geometry");
    case cnv_code::psf1_code_point:
        return error(c.wide_code_point_line, c.wide_code_point_column,
                     "a PSF1 table holds code points up to U+FFFF; leave out --psf1, or add --psf2 for a PSF2 file in PSF1 geometry");
    case cnv_code::library:
        if (result.psf == PSF_ERR_EMPTY) {
            if (!c.psf2_seen)
                return error(c.line ? c.line : 1, 1, "there is no '%PSF2' line before the input ends, so there is no font to write");
            if (!c.created) return error(c.line, 1, "the header never ends: add a '%' line after the header values");
            return error(height.line, height.column, "Height 0 makes glyphs without rows: write the number of rows, such as 'Height: 16'");
        }
        if (result.psf == PSF_ERR_NOMEM && !c.created && c.psf2_seen)
            return error(c.line, 1, "Width, Height and Length make a font larger than memory holds (or than 4 GiB)");
        break;
    default:
        break;
    }
    error(c.line, 0, "the font cannot be made");
}

void on_line_failure_state(checker &c)
{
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

bool comes_before(const check_finding &a, const check_finding &b)
{
    auto key = [](const check_finding &f) { return f.line == 0 ? INT64_MAX : f.line; };
    if (key(a) != key(b)) return key(a) < key(b);
    return a.column < b.column;
}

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
    void count_line(std::string_view first)
    {
        if (stopped || first.empty()) return;
        if (first == DESC_STOP) {
            stopped = true;
        } else if (first.front() == DESC_SECTION_MARK) {
            ++percent_lines;
            content_after_last = false;
        } else if (!first.starts_with(DESC_COMMENT)) {
            content_after_last = true;
        }
    }

    void line_end()
    {
        count_line(std::string_view(start.data(), std::min(line_bytes, start.size())));
        line_bytes = 0;
    }

    // A whole line within one buffer.
    void take_line(const char *line, std::size_t length)
    {
        if (length == 0) return;
        // Most lines open no section and are no comment: their first byte tells.
        if (line[0] != DESC_SECTION_MARK && line[0] != DESC_COMMENT[0]) {
            if (!stopped) content_after_last = true;
            return;
        }
        count_line(std::string_view(line, std::min(length, start.size())));
    }

    // Takes the whole lines from `bytes` on, 32 bytes at a time (the
    // lines are short: a call to find each one's end would cost more than
    // the line), and returns where the unfinished one starts.
    const char *take_whole_lines(const char *bytes, const char *end)
    {
        const char *line = bytes;
#if GLIFFEN_DRAW_SSE2
        const __m128i line_feed_bytes = _mm_set1_epi8('\n');
        auto line_feeds_in = [&](const char *at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed_bytes)));
        };
        for (const char *block = bytes; block + 32 <= end && !stopped; block += 32) {
            std::uint32_t line_feeds = line_feeds_in(block) | line_feeds_in(block + 16) << 16;
            while (line_feeds) {
                const char *line_feed = block + std::countr_zero(line_feeds);
                line_feeds &= line_feeds - 1;
                take_line(line, static_cast<std::size_t>(line_feed - line));
                line = line_feed + 1;
            }
        }
#else
        (void)end;
#endif
        return line;
    }

    void feed(const char *bytes, std::size_t size)
    {
        const char *end = bytes + size;
        if (line_bytes == 0) bytes = take_whole_lines(bytes, end);
        while (bytes < end && !stopped) {
            const char *line_feed = static_cast<const char *>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
            const char *stop = line_feed ? line_feed : end;
            const auto length = static_cast<std::size_t>(stop - bytes);
            if (line_bytes < start.size())
                std::memcpy(start.data() + line_bytes, bytes, std::min(length, start.size() - line_bytes));
            line_bytes += length;
            if (!line_feed) return;
            line_end();
            bytes = line_feed + 1;
            if (line_bytes == 0) bytes = take_whole_lines(bytes, end);
        }
    }
};

void on_unread(void *context, std::string_view bytes)
{
    checker &c = self(context);
    if (c.glyph_code != PSF_ERR_RANGE) return;
    c.rest->counting = true;
    c.rest->feed(bytes.data(), bytes.size());
}

// The glyph sections of the whole input, where gliffen stopped on a glyph's
// Unicode text: those it read, and those it never reached, from the bytes it
// left unread and the rest of the input.
std::uint64_t count_sections(checker &c, std::FILE *in)
{
    section_counter &rest = *c.rest;
    if (!rest.counting) return c.failed_glyph + 1;  // it stopped where the input ended
    char buffer[1 << 14];
    for (std::size_t got; !rest.stopped && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) rest.feed(buffer, got);
    rest.line_end();
    // The section that failed was closed by a percent line, which opens the
    // next one when something follows it.
    return c.failed_glyph + 1 + rest.percent_lines + (rest.content_after_last ? 1 : 0);
}

}  // namespace

check_outcome check_description(std::FILE *in, const check_options &options)
{
    checker c;
    c.options = options;
    cnv_options converting;
    converting.psf1 = options.psf1;
    converting.psf2 = options.psf2;
    converting.usual_sections_straight = options.usual_sections_straight;
    cnv_observer observer{&c,           on_line, on_line_lost, on_header_value,     on_header_end, on_glyph_value,
                          on_drawn,     on_glyph_end,  on_diagnostic_watch, on_unread,     on_end};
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

std::string format_finding(std::string_view file, const check_finding &finding)
{
    static constexpr std::array<const char *, 3> levels = {"note", "warning", "error"};
    std::string text(file);
    if (finding.line > 0) {
        text += ":" + std::to_string(finding.line);
        if (finding.column > 0) text += ":" + std::to_string(finding.column);
    }
    text += ": ";
    text += levels[static_cast<int>(finding.level)];
    text += ": " + finding.message;
    return text;
}

bool has_problems(const std::vector<check_finding> &findings)
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const check_finding &f) { return f.level != check_level::note; });
}
