// unicodetext - a glyph's Unicode text: the notation gliffen reads, what a
// text means, and the findings about the code points a glyph stands for.
#include <algorithm>
#include <new>

#include "checker.h"
#include "messages.h"

namespace checking {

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
            parts.back() += ' ';
            parts.back() += code_point_text(cp);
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
    constexpr std::size_t piece_size = 11;  // "[XXXXXXXX];"
    if (text.size() % piece_size != 0 || text.size() / piece_size != list.size()) return false;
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
        p += piece_size;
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
        if (psf_is_surrogate(cp))
            add(c, SURROGATE, line, column, check_level::warning,
                code_point_text(cp) + " on " + name() + " is a surrogate, half of a UTF-16 pair and no character: no text holds it; "
                "write the character's own code point");
        else if (cp > PSF_UNICODE_LAST)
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
        c.first_glyph.reset(static_cast<std::uint32_t *>(std::calloc(PSF_UNICODE_LAST + 1, sizeof(std::uint32_t))));
        if (!c.first_glyph) throw std::bad_alloc();
    }
    for (std::uint32_t cp : list) {
        if (cp == SEQ_SEPARATOR) break;
        if (cp >= 0x20 && cp < 0x7F) c.ascii_seen[cp - 0x20] = true;
        if (cp > PSF_UNICODE_LAST) continue;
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
        if (cp > PSF1_CODE_POINT_MAX && cp != SEQ_SEPARATOR && c.wide_code_point_line == 0) {
            c.wide_code_point_line = c.current.unicode_line;
            c.wide_code_point_column = c.current.unicode_column;
        }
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

}  // namespace checking
