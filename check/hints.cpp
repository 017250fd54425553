// hints - why gliffen stops, in plain words: its own message and what to
// write instead.
#include <algorithm>
#include <cctype>

#include "checker.h"

namespace checking {

// A header line as it should read: "Height: 16".
std::string example_value(std::string_view name)
{
    // The examples follow header_text's order index for index, so both must list the names alike;
    // an unknown name falls back to ": 0".
    constexpr std::array<const char *, HEADER_NAMES> examples = {"0", "1", "8", "16", "256"};
    for (int i = 0; i < HEADER_NAMES; ++i)
        if (header_text[i] == name) return std::string(name) + ": " + examples[i];
    return std::string(name) + ": 0";
}

namespace {

std::string example_value(int name) { return checking::example_value(header_text[name]); }

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    // Each byte goes through unsigned char before tolower, which keeps bytes above 0x7F from being
    // passed as negative values; only ASCII letters fold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trim_blanks(std::string_view text)
{
    // Trims spaces only, not tabs; a text of nothing but spaces gives an empty view.
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The name of the format that `name` comes close to, or empty.
std::string known_name(std::string_view name)
{
    std::string_view trimmed = trim_blanks(name);
    // Compares after trimming and folding case, so " width" or "WIDTH" give "Width"; the two glyph
    // line names are included alongside the header names.
    for (std::string_view known : {"Version", "Flags", "Width", "Height", "Length", "Unicode", "Bitmap"})
        if (same_ignoring_case(trimmed, known)) return std::string(known);
    return {};
}

bool is_header_name(std::string_view name)
{
    // An exact, case-sensitive match, unlike known_name.
    return std::find(header_text.begin(), header_text.end(), name) != header_text.end();
}

std::string pixels_so_far(const checker &c)
{
    // Widened to 64 bits before multiplying so width times height cannot overflow; e.g. 8 x 16 is
    // 128 pixels, and 120 drawn leaves "the missing 8".
    std::uint64_t total = std::uint64_t{c.width} * c.height;
    std::uint64_t drawn = pixel_index(c, c.current.drawn_to);
    return "it has " + number(drawn) + " of its " + number(total) + " pixels (" + number(c.height) + " rows of " +
           number(c.width) + "); draw the missing " + number(total - drawn) + " first, or check the rows above for short ones";
}

std::string unknown_name_hint(const checker &c, std::string_view name)
{
    std::string known = known_name(name);
    // In the start and bitmap states the hint does not depend on the name; header and glyph states
    // go on to the name tests below.
    switch (c.failed_state) {
    case cnv_state::start:
        return "the description must begin with a '%PSF2' line, and there is none before this one";
    case cnv_state::bitmap:
        return "the bitmap of " + current_glyph_name(c) + " is not complete when this line comes: " + pixels_so_far(c);
    case cnv_state::header:
    case cnv_state::glyph:
        break;
    }
    // The name differs from a known one only by blanks or case: a leading blank means indentation,
    // a trailing one a blank before the colon, anything else the letter case. known being
    // non-empty means name is non-empty too, so front() and back() have a character.
    if (!known.empty() && known != name) {
        if (name.front() == ' ') return "the line is indented: write '" + known + ": ' from the line's first column";
        if (name.back() == ' ') return "a blank stands before the colon: write '" + known + ": '";
        return "names are case-sensitive: write '" + known + "'";
    }
    if (c.failed_state == cnv_state::header) {
        // A glyph line name inside the header means the '%' line that ends the header is missing.
        if (name == "Unicode" || name == "Bitmap")
            return "the header has not ended: put a '%' line after the header values, before the first glyph";
        return "the header knows Version, Flags, Width, Height and Length";
    }
    // In a glyph section a header name can only have come after the header was closed.
    if (is_header_name(name)) return "a header value after the '%' line that ended the header: move it above that line";
    return "a glyph section knows only 'Unicode: ' and 'Bitmap: ' lines";
}

std::string not_a_pair_hint(const checker &c)
{
    std::string_view t = c.failed_text;
    // The tests run from the most specific to the least: byte-order mark, a lone CR, then a line
    // of blanks, before any colon is looked at.
    if (t.substr(0, 3) == "\xEF\xBB\xBF")
        return "the file begins with a UTF-8 byte-order mark, which gliffen reads as text; save the file without it";
    if (t == "\r")
        return "a line holding only a carriage return (CR LF line ends) is not empty for gliffen; save the file with LF line ends";
    if (t.find_first_not_of(" \t\r") == std::string_view::npos)
        return "a line of blanks (also blanks before a '//' comment) is not empty for gliffen; remove the blanks";
    // A known name whose colon lacks the following blank, e.g. "Width:8", gives "write 'Width:
    // 8'".
    if (std::size_t colon = t.find(':'); colon != std::string_view::npos) {
        std::string known = known_name(t.substr(0, colon));
        if (!known.empty())
            return "'" + known + ":' needs a blank after the colon, even with nothing after it: write '" + known + ": " +
                   std::string(trim_blanks(t.substr(colon + 1))) + "'";
    }
    // Counts as drawing only when it holds at least one '#' or '-' and nothing but those and
    // blanks.
    bool drawing = t.find_first_of("#-") != std::string_view::npos &&
                   t.find_first_not_of("#- \t\r") == std::string_view::npos;
    if (c.failed_state == cnv_state::glyph && drawing) {
        // A complete bitmap means this row is one too many; an incomplete one means the 'Bitmap: '
        // line itself is missing.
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
        // A glyph index at or past the table's glyph limit cannot carry code points whatever
        // Length says.
        if (c.failed_glyph >= PSF_TABLE_GLYPHS_MAX)
            return "glyphs from 65536 on cannot carry code points; remove the Unicode line";
        // The suggested Length is at least the failing glyph plus one, e.g. Length 10 with glyph
        // 12 failing and 13 sections read gives "write 'Length: 13' or remove the sections from
        // glyph 10 on".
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
    // The default covers length_not_set and length_out_of_range, the only other codes add_failure
    // passes in.
    default: return LENGTH;
    }
}

}  // namespace

// Where gliffen stopped and why, for its result.
void add_failure(checker &c, const cnv_result &result)
{
    std::string quoted = "gliffen stops with ";
    // The quoted text carries gliffen's own diagnostic first, when there is one, then the
    // converter's message.
    if (!c.diagnostic.empty()) quoted += "\"" + c.diagnostic + "\" and ";
    quoted += '"';
    quoted += cnv_message(result);
    quoted += "\": ";
    // Stopped on a line that ends in a carriage return: the CR LF line ends
    // are told here, once.
    const bool on_crlf = !c.failed_text.empty() && c.failed_text.back() == '\r';
    auto error = [&](std::int64_t line, std::size_t column, std::string hint) {
        // The CR LF count goes onto the error for the failing line only, and only once, since
        // exchange sets crlf_told; a hint that already says "LF line ends" gets just the count in
        // parentheses.
        if (on_crlf && line == c.failed_line && !std::exchange(c.crlf_told, true))
            hint += hint.find("LF line ends") != std::string::npos
                        ? " (" + crlf_count(c) + ")"
                        : "; " + crlf_count(c) + ", this one among them: save the file with LF line ends";
        add(c, ONCE, line, column, check_level::error, quoted + hint);
    };
    const header_line &version = c.header[VERSION];
    const header_line &height = c.header[HEIGHT];
    // Failures judged from the line's text come first, before any Unicode decoding code is looked
    // at.
    switch (result.code) {
    case cnv_code::unexpected_percent_line: {
        std::string_view t = c.failed_text;
        // Characters 1 to 4 match "PSF2" apart from case, e.g. "%psf2", so only the capitals are
        // wrong.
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
    // A failed Unicode text outranks the remaining codes and points at that text's own line and
    // column.
    if (c.glyph_code != PSF_OK) return error(c.current.unicode_line, c.current.unicode_column, decode_hint(c));

    switch (result.code) {
    case cnv_code::version_not_set:
    case cnv_code::flags_not_set:
    case cnv_code::width_not_set:
    case cnv_code::height_not_set:
    case cnv_code::length_not_set: {
        const header_name name = header_of(result.code);
        return error(c.line, 1, "the header has no '" + std::string(header_text[name]) +
                                    ": ' line (the value -1 means not set too); add one, such as '" + example_value(name) + "'");
    }
    case cnv_code::width_out_of_range:
    case cnv_code::height_out_of_range:
    case cnv_code::length_out_of_range: {
        const header_name name = header_of(result.code);
        const header_line &h = c.header[name];
        // An out-of-range code here stands for a negative value, pointed at the header line that
        // gave it.
        return error(h.line, h.column, std::string(header_text[name]) + " is negative: write a value of 0 or more");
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
    // Column 0 makes format_finding leave the column out.
    error(c.line, 0, "the font cannot be made");
}

}  // namespace checking
