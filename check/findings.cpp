// findings - the findings' caps and counts, their order and their form.
#include <algorithm>

#include "checker.h"

namespace checking {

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
    "lines longer than " + std::to_string(seen_max) + " bytes",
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

// Picks the cap that add_counts compares against: notes have their own cap (notes_shown), while
// warnings and errors share warnings_shown.
std::uint64_t shown_of(check_level level) { return level == check_level::note ? notes_shown : warnings_shown; }

std::string number(std::uint64_t value) { return std::to_string(value); }

// "glyph 5" or "glyphs 5 to 9".
std::string glyph_range(std::uint64_t first, std::uint64_t last)
{
    if (first == last) return "glyph " + number(first);
    return "glyphs " + number(first) + " to " + number(last);
}

// Needs `part` to be a view into `line` itself, since the column comes from the pointer distance;
// the result counts from 1, so for line "Width: 8" and part "8" (offset 7) it gives column 8.
std::size_t column_in(std::string_view line, std::string_view part)
{
    return static_cast<std::size_t>(part.data() - line.data()) + 1;
}

std::string crlf_count(const checker &c)
{
    // Chooses singular or plural by count, e.g. 1 gives "1 line ends in CR LF" and 3 gives "3
    // lines end in CR LF".
    return number(c.crlf_lines) + (c.crlf_lines == 1 ? " line ends" : " lines end") + " in CR LF";
}

// CR LF line ends, told once: how many lines, and what they do.
void add_crlf(checker &c)
{
    // Nothing is added when there were no CR LF lines, or when add_failure has already folded the
    // count into its error on a CR-ended line (it sets crlf_told).
    if (c.crlf_lines == 0 || c.crlf_told) return;
    std::string what = c.crlf_unicode_lines
                           ? "and on " + number(c.crlf_unicode_lines) + " Unicode " +
                                 (c.crlf_unicode_lines == 1 ? "line" : "lines") + " it adds the last code point a second time"
                           : "which changes nothing here but stops it at a line of only a carriage return";
    // A warning only when some Unicode line was affected; otherwise the CR LF ends are just a
    // note.
    add(c, ONCE, c.first_crlf_line, 1, c.crlf_unicode_lines ? check_level::warning : check_level::note,
        crlf_count(c) + ", this one first: gliffen reads the carriage return as part of the line, " + what +
            "; save the file with LF line ends");
}

// One line for each kind of finding with more than were shown.
void add_counts(checker &c)
{
    // Starts past ONCE, whose KIND_TEXT is empty: those findings are not capped, so they are never
    // counted here.
    for (int kind = ONCE + 1; kind < FINDING_KINDS; ++kind) {
        const check_level level = c.seen_level[kind];
        const std::uint64_t shown = shown_of(level);
        // The kind's recorded level picks the cap, e.g. 25 seen with 20 shown gives "5 more … than
        // the 20 shown".
        if (c.seen[kind] > shown)
            add(c, ONCE, 0, 0, level,
                number(c.seen[kind] - shown) + " more " + KIND_TEXT[kind] + " than the " + number(shown) + " shown");
    }
}

bool comes_before(const check_finding &a, const check_finding &b)
{
    // Findings without a line (0) get the largest key, so they sort after every finding that has
    // one; ties on the line go by column.
    auto key = [](const check_finding &f) { return f.line == 0 ? INT64_MAX : f.line; };
    if (key(a) != key(b)) return key(a) < key(b);
    return a.column < b.column;
}

}  // namespace checking

void add_finding(std::vector<check_finding> &findings, std::int64_t line, std::size_t column, check_level level,
                 std::string message)
{
    // Appends in call order with no cap or sorting; ordering is left to comes_before.
    findings.push_back({line, column, level, std::move(message)});
}

std::string format_finding(std::string_view file, const check_finding &finding)
{
    // Indexed by the level's integer value, so note, warning and error must map to 0, 1 and 2 in
    // that order.
    static constexpr std::array<const char *, 3> levels = {"note", "warning", "error"};
    std::string text(file);
    // The line is left out when it is 0 or less and the column when it is 0, e.g. "font.txt:12:1:
    // warning: …" or "font.txt: note: …".
    if (finding.line > 0) {
        text += ':';
        text += std::to_string(finding.line);
        if (finding.column > 0) {
            text += ':';
            text += std::to_string(finding.column);
        }
    }
    text += ": ";
    text += levels[static_cast<int>(finding.level)];
    text += ": " + finding.message;
    return text;
}

bool has_problems(const std::vector<check_finding> &findings)
{
    // Only warnings and errors count as problems; a result with notes alone has none.
    return std::any_of(findings.begin(), findings.end(),
                       [](const check_finding &f) { return f.level != check_level::note; });
}

