// charsets.cpp - reading character-set and equivalence files.
#include "charsets.h"

#include "psf.h"

namespace {

bool is_blank(char c)
{
    // Newline is absent because lines are split on it first; a carriage return counts as blank, so
    // a CRLF line ends cleanly.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// A word shown in a message, in quotes: control bytes become '?', long
// words are cut.
std::string shown(std::string_view word)
{
    // Only the first 40 bytes are copied: a 50-byte word shows 40 of them and then "...".
    std::string out(1, '\'');
    for (char c : word.substr(0, 40))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (word.size() > 40) out += "...";
    out += '\'';
    return out;
}

// "U+XXXX" (or "u+xxxx"), one to six hex digits, at most U+10FFFF.
std::string parse_code_point(std::string_view word, std::uint32_t &cp)
{
    // A word of two characters or fewer is rejected here, so a bare "U+" gets the first message.
    if (word.size() < 3 || (word[0] != 'U' && word[0] != 'u') || word[1] != '+')
        return shown(word) + " is not a code point written U+XXXX";
    cp = 0;
    for (char c : word.substr(2)) {
        int digit = psf_hex_digit_value(c);
        if (digit < 0) return shown(word) + " is not a code point written U+XXXX";
        cp = cp * 16 + static_cast<std::uint32_t>(digit);
        // The limit is checked after every digit, so the value never passes 0x10FFFF * 16 + 15 and
        // cannot wrap; "U+110000" fails on its sixth digit. On any failure cp is left holding a
        // partial value.
        if (cp > PSF_UNICODE_LAST) return shown(word) + " is beyond U+10FFFF";
    }
    return {};
}

// Calls take(line_number, words) for every line with words, comments gone.
template <typename Take>
std::string for_each_line(std::string_view text, Take take)
{
    std::size_t line_number = 0;
    std::vector<std::string_view> words;
    while (!text.empty()) {
        // Counted before blank and comment-only lines are skipped, so messages give the line's
        // place in the file.
        ++line_number;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A '#' anywhere ends the line's words, even in the middle of a word.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        words.clear();
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && is_blank(line[at])) ++at;
            std::size_t start = at;
            while (at < line.size() && !is_blank(line[at])) ++at;
            if (at > start) words.push_back(line.substr(start, at - start));
        }
        if (words.empty()) continue;
        std::string message = take(words);
        // The first failing line stops the reading; whatever earlier lines added stays in the
        // caller's vector.
        if (!message.empty()) return "line " + std::to_string(line_number) + ": " + message;
    }
    return {};
}

}  // namespace

std::string read_set_text(std::string_view text, std::vector<std::uint32_t> &symbols)
{
    return for_each_line(text, [&](const std::vector<std::string_view> &words) -> std::string {
        // Only reached with two or more words, so words[1] exists.
        if (words.size() != 1) return "one code point a line is expected, not " + shown(words[1]);
        std::uint32_t cp;
        std::string message = parse_code_point(words[0], cp);
        // Appended to what the vector already holds, duplicates included.
        if (message.empty()) symbols.push_back(cp);
        return message;
    });
}

std::string read_equivalence_text(std::string_view text,
                                  std::vector<std::vector<std::uint32_t>> &classes)
{
    return for_each_line(text, [&](const std::vector<std::string_view> &words) -> std::string {
        // A glyph's code points go on one line of a description.
        if (words.size() > max_class_size)
            return "a class holds at most " + std::to_string(max_class_size) + " code points";
        std::vector<std::uint32_t> members;
        members.reserve(words.size());
        for (std::string_view word : words) {
            std::uint32_t cp;
            if (std::string message = parse_code_point(word, cp); !message.empty()) return message;
            members.push_back(cp);
        }
        // Never empty, as lines without words are skipped; a class of a single code point is kept.
        classes.push_back(std::move(members));
        return {};
    });
}
