// bdfrows.cpp - BDF text checked for NUL bytes, and each glyph's bitmap rows
// counted against its box.
#include "bdfrows.h"

#include <algorithm>
#include <charconv>

namespace {

// Strips a trailing CR, spaces and tabs and leading spaces and tabs, so CRLF lines match their
// keywords like LF lines.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// The word must end the line or be followed by a blank, so "STARTCHARS" does not count as
// STARTCHAR.
bool keyword(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

// The glyph's name for a message: control bytes as '?', long names cut.
std::string shown_name(std::string_view name)
{
    std::string out;
    for (char c : name.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (name.size() > 40) out += "...";
    return out;
}

// The second number of "BBX w h x y", or -1.
long box_height(std::string_view line)
{
    // The caller has already matched "BBX", so skipping three bytes leaves the numbers; e.g. "BBX
    // 8 16 0 -2" skips the width 8 and gives 16. A negative height is returned as parsed and is
    // then never compared.
    line = trimmed(line.substr(3));
    std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) return -1;
    line = trimmed(line.substr(blank));
    long height = -1;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), height);
    return error == std::errc{} && end != line.data() ? height : -1;
}

// "line N holds a NUL byte ..." for the first NUL, else empty.
std::string check_no_nul(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return {};
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
    return "line " + std::to_string(line) + " holds a NUL byte, which BDF text cannot hold";
}

}  // namespace

std::string check_bdf_text(std::string_view text)
{
    // The whole text is checked for NUL before any glyph, so a NUL anywhere is reported first.
    if (std::string message = check_no_nul(text); !message.empty()) return message;
    std::string_view name;
    long height = -1, rows = 0;
    bool in_bitmap = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (keyword(line, "STARTCHAR")) {
            name = trimmed(line.substr(9));
            // A glyph without a readable BBX keeps -1, and its rows are not checked.
            height = -1;
            rows = 0;
            in_bitmap = false;
        } else if (keyword(line, "BBX")) {
            height = box_height(line);
        } else if (keyword(line, "BITMAP")) {
            in_bitmap = true;
        } else if (keyword(line, "ENDCHAR")) {
            // BBX 8 16 with 15 non-blank bitmap lines gives "glyph 'A': its bitmap has 15 rows but
            // its BBX is 16 high".
            if (in_bitmap && height >= 0 && rows != height)
                return "glyph '" + shown_name(name) + "': its bitmap has " + std::to_string(rows) + " row" +
                       (rows == 1 ? "" : "s") + " but its BBX is " + std::to_string(height) + " high";
            in_bitmap = false;
        } else if (in_bitmap && !line.empty()) {
            ++rows;
        }
    }
    // Empty text, or text with no glyphs, passes.
    return {};
}
