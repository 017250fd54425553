// cwrite.cpp - the C source writers.
#include "cwrite.h"

#include <algorithm>
#include <climits>
#include <span>

#include "fontglyphs.h"

namespace {

// Array elements per line in the plain form.
constexpr std::size_t bytes_per_line = 12;

// The kernel's longest font name (MAX_FONT_NAME, with its terminator).
constexpr std::size_t linux_name_max = 31;

std::uint64_t linux_data_size(const psf_file &font)
{
    // Counted in 64 bits so the product of three 32-bit values cannot wrap before it is compared
    // with INT_MAX; 256 glyphs of 8x16 give 256 * 16 * 1 = 4096.
    return std::uint64_t{font.length} * font.height * psf_row_bytes(font.width);
}

// The glyph's code points for its comment: "U+0041 U+00C0"; sequences and
// the rest of a long list are left out.
std::string code_point_list(const psf_file &font, std::uint32_t glyph)
{
    std::string text;
    // A font without a table, or a glyph index past what the table can hold, gives an empty list.
    if (!psf_has_unicode_dir(&font) || glyph >= PSF_TABLE_GLYPHS_MAX) return text;
    int shown = 0;
    char one[16];
    // The walk ends at the first SEQ_SEPARATOR, so sequences listed after it never show.
    for (const psf_unicode_node *node = font.unicode_dir[glyph]; node && node->code_point != SEQ_SEPARATOR;
         node = node->next) {
        // At most four code points are shown; a fifth ends the list with " ...".
        if (++shown > 4) {
            text += " ...";
            break;
        }
        std::snprintf(one, sizeof one, " U+%04X", node->code_point);
        text += one;
    }
    return text;
}

// `text` as a C string literal that compiles whatever its bytes: quotes,
// backslashes and '?' (which could begin a trigraph) escaped, bytes outside
// printable ASCII in octal (three digits: a following digit cannot join).
std::string c_string_literal(std::string_view text)
{
    std::string literal = "\"";
    char octal[8];
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '?') {
            literal += '\\';
            literal += c;
        } else if (byte >= ' ' && byte < 0x7F) {
            literal += c;
        } else {
            // Byte 0xE9, for example, becomes \351.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            literal += octal;
        }
    }
    return literal + '"';
}

}  // namespace

std::string c_identifier(std::string_view name)
{
    std::string id;
    for (char c : name) {
        // Upper case is lowered and each run of other bytes becomes one '_'. "  8x16 font" builds
        // "_8x16_font", which is trimmed to "8x16_font" and then becomes "font_8x16_font" below
        // because of its leading digit.
        if (c >= 'A' && c <= 'Z') id += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id += c;
        else if (id.empty() || id.back() != '_') id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    while (!id.empty() && id.front() == '_') id.erase(0, 1);
    // A C identifier may not begin with a digit, and an empty name still needs one: "" gives
    // "font_".
    if (id.empty() || (id[0] >= '0' && id[0] <= '9')) id.insert(0, "font_");
    return id;
}

namespace {

void c_array_begin(psf_bytes_out &out)
{
    // c_array_begin and c_array_end derive the same identifier from out.name, so the array and its
    // _len variable agree.
    const std::string id = c_identifier(out.name) + "_psf";
    out.out.print("/* %s: a PSF font, written by gliffen-dump. */\n\n", id.c_str());
    out.out.print("const unsigned char %s[] = {\n", id.c_str());
}

// Twelve bytes a line, "0x72, 0xb5, ...": where a byte goes follows from
// how many came before it, so pieces may split anywhere.
void c_array_put(psf_bytes_out &out, std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // A byte takes at most seven characters (newline, tab, "0x", two digits, comma), so flushing
    // once more than 4088 are used keeps the buffer within its 4096.
    char text[4096];
    std::size_t used = 0;
    for (std::uint8_t byte : bytes) {
        if (used > sizeof text - 8) {
            out.out.put(std::string_view(text, used));
            used = 0;
        }
        // The position comes from out.size, the count of bytes written so far across all calls;
        // only the very first byte gets no newline before its tab.
        if (out.size % bytes_per_line == 0) {
            if (out.size) text[used++] = '\n';
            text[used++] = '\t';
        } else {
            text[used++] = ' ';
        }
        text[used++] = '0';
        text[used++] = 'x';
        text[used++] = digits[byte >> 4];
        text[used++] = digits[byte & 0x0F];
        text[used++] = ',';
        ++out.size;
    }
    out.out.put(std::string_view(text, used));
}

void c_array_end(psf_bytes_out &out)
{
    const std::string id = c_identifier(out.name) + "_psf";
    // A newline closes the last line only when bytes were written, so an empty array prints "{" on
    // one line and "};" on the next.
    out.out.print("%s};\nconst unsigned int %s_len = %llu;\n", out.size ? "\n" : "", id.c_str(),
                  static_cast<unsigned long long>(out.size));
}

}  // namespace

// These are the three callbacks that write_psf_bytes is given for the plain form.
const psf_bytes_writer c_array_bytes = {c_array_begin, c_array_put, c_array_end};

int write_c_array(std::FILE *stream, const font_to_write &font)
{
    return write_psf_bytes(stream, font.font, font.name, c_array_bytes);
}

std::string c_array_refusal(const font_to_write &font)
{
    const psf_result code = psf_write_refusal(&font.font);
    return code == PSF_OK ? std::string() : psf_error_string(code);
}

std::string linux_font_refusal(const font_to_write &to_write)
{
    const psf_file &font = to_write.font;
    // The checks run in order: no glyphs, then rows glyph_row cannot give, then data past INT_MAX;
    // the first that fails is the answer.
    if (font.length == 0) return "a font without glyphs is no Linux console font";
    if (std::string refusal = glyph_rows_refusal(font); !refusal.empty()) return refusal;
    if (linux_data_size(font) > INT_MAX)
        return "its " + std::to_string(linux_data_size(font)) + " bytes of glyphs pass the kernel's sizes (" +
               std::to_string(INT_MAX) + " bytes)";
    return {};
}

int write_linux_font(std::FILE *stream, const font_to_write &to_write)
{
    const psf_file &font = to_write.font;
    text_sink out{stream};
    const std::string id = c_identifier(to_write.name);
    std::string upper;
    // The identifier in upper case names the index macro, so lat15_terminus16 gives
    // LAT15_TERMINUS16_IDX.
    for (char c : id) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The name is cut to 31 of its own bytes before escaping, so the escapes do not count against
    // the limit.
    const std::string kernel_name = c_string_literal(to_write.name.substr(0, linux_name_max));

    out.print("/* %s: console font of %ux%u pixels, %u glyphs, written by gliffen-dump. */\n\n", id.c_str(),
              font.width, font.height, font.length);
    out.put("#include <linux/font.h>\n\n");
    out.print("/* The kernel's <linux/font.h> numbers its built-in fonts; add this one there. */\n"
              "#ifndef %s_IDX\n#define %s_IDX 100\n#endif\n\n", upper.c_str(), upper.c_str());
    out.print("#define FONTDATAMAX %llu\n\n", static_cast<unsigned long long>(linux_data_size(font)));
    out.print("static const struct font_data fontdata_%s = {\n", id.c_str());
    // The data-size word is FONTDATAMAX from above, so the header and the array's size share one
    // number.
    out.print("\t{ 0, %u, FONTDATAMAX, 0 }, {\n", font.length);

    std::vector<std::uint8_t> row(psf_row_bytes(font.width));
    char hex[8];
    for (std::uint32_t glyph = 0; glyph < font.length && !out.error; ++glyph) {
        out.print("\t/* %u 0x%02x%s */\n", glyph, glyph, code_point_list(font, glyph).c_str());
        for (std::uint32_t r = 0; r < font.height; ++r) {
            glyph_row(font, glyph, r, row.data());
            out.put("\t");
            for (std::uint8_t byte : row) {
                std::snprintf(hex, sizeof hex, "0x%02x, ", byte);
                out.put(hex);
            }
            out.put("/* ");
            // The bit picture shows only the font's columns and not the padding: width 10 prints
            // eight digits from the first byte and two from the second.
            for (std::uint32_t x = 0; x < font.width && !out.error; x += 8) {
                char bits[8];
                const std::uint32_t shown = std::min<std::uint32_t>(8, font.width - x);
                for (std::uint32_t b = 0; b < shown; ++b) bits[b] = row[x / 8] & (0x80 >> b) ? '1' : '0';
                out.put(std::string_view(bits, shown));
            }
            out.put(" */\n");
        }
    }
    out.put("} };\n\n");
    out.print("const struct font_desc font_%s = {\n", id.c_str());
    out.print("\t.idx\t= %s_IDX,\n\t.name\t= %s,\n", upper.c_str(), kernel_name.c_str());
    out.print("\t.width\t= %u,\n\t.height\t= %u,\n\t.charcount = %u,\n", font.width, font.height, font.length);
    out.print("\t.data\t= fontdata_%s.data,\n\t.pref\t= 0,\n};\n", id.c_str());
    return out.error;
}
