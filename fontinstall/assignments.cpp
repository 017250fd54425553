// assignments.cpp - a line-by-line edit of shell-style assignments.
#include "assignments.h"

#include <algorithm>

namespace {

// The name a line assigns ("NAME=" after blanks and an optional "export"),
// or an empty view.
std::string_view assigned_name(std::string_view line)
{
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    // "export" is dropped only when a blank follows it, so "exported=1" assigns "exported" and
    // "export=1" assigns "export".
    if (line.starts_with("export") && line.size() > 6 && (line[6] == ' ' || line[6] == '\t')) {
        line.remove_prefix(6);
        skip_blanks();
    }
    std::size_t end = 0;
    // A name starts with a letter or '_' and may go on with digits too, so "2X=1" assigns nothing.
    auto is_name = [](char c, bool first) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
    };
    while (end < line.size() && is_name(line[end], end == 0)) ++end;
    // The '=' must follow the name at once: "FONT=x" gives "FONT", while "FONT =x", "FONT" and a
    // line of blanks give an empty view.
    if (end == 0 || end >= line.size() || line[end] != '=') return {};
    return line.substr(0, end);
}

struct line_view {
    std::string_view body;  // without its line end
    std::string_view end;   // "\n", "\r\n" or "" (the last line without one)
};

// Each '\n' ends a line, with a '\r' just before it counted as part of the line end. A text ending
// in '\n' gets no empty last line, and an empty text gets no lines. Joining every body and end
// gives the text back byte for byte.
std::vector<line_view> split_lines(std::string_view text)
{
    std::vector<line_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const bool crlf = lf > 0 && text[lf - 1] == '\r';
        lines.push_back({text.substr(0, crlf ? lf - 1 : lf), text.substr(crlf ? lf - 1 : lf, crlf ? 2 : 1)});
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::string unquoted(std::string_view value)
{
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Trailing blanks go first, so `"Lat15"  ` becomes Lat15. Only one matching pair of outer
    // quotes is taken off, with no unescaping, and leading blanks stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

std::string set_assignments(std::string_view text, std::span<const assignment> settings,
                            std::vector<std::string> &shown)
{
    const std::vector<line_view> lines = split_lines(text);
    // Marks each setting that replaced at least one line, so that only the others are appended
    // after the loop.
    std::vector<bool> assigned(settings.size(), false);
    std::string out;
    out.reserve(text.size() + 64);
    for (const line_view &line : lines) {
        const std::string_view name = assigned_name(line.body);
        const auto setting = std::find_if(settings.begin(), settings.end(),
                                          [&](const assignment &a) { return !name.empty() && a.name == name; });
        if (setting == settings.end()) {
            out.append(line.body).append(line.end);
            continue;
        }
        assigned[static_cast<std::size_t>(setting - settings.begin())] = true;
        const std::string replacement = std::string(setting->name) + "=" + setting->value;
        // A line already holding the same assignment is still rewritten but not reported.
        if (line.body != replacement) shown.push_back(replacement + " (was: " + std::string(line.body) + ")");
        out.append(replacement).append(line.end);
    }
    // Appended lines copy the first line's end. That is "\n" when the text is empty or is one line
    // without an end.
    const std::string_view line_end = lines.empty() || lines.front().end.empty() ? "\n" : lines.front().end;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (assigned[i]) continue;
        // A last line that had no end gets one, so the first appended assignment starts on a line
        // of its own.
        if (!out.empty() && out.back() != '\n') out.append(line_end);
        const std::string line = std::string(settings[i].name) + "=" + settings[i].value;
        shown.push_back(line + " (added)");
        out.append(line).append(line_end);
    }
    return out;
}

std::string assigned_value(std::string_view text, std::string_view name)
{
    std::string value;
    for (const line_view &line : split_lines(text)) {
        if (assigned_name(line.body) != name) continue;
        // Each match overwrites the value, so the last assignment wins. A line that matches a
        // nonempty name holds '=' right after that name.
        value = unquoted(line.body.substr(line.body.find('=') + 1));
    }
    return value;
}
