// cwrite.cpp - the C source writers.
#include "cwrite.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "fontglyphs.h"

namespace {

// Array elements per line in the plain form.
constexpr std::size_t bytes_per_line = 12;

// The kernel's longest font name (MAX_FONT_NAME, with its terminator).
constexpr std::size_t linux_name_max = 31;

std::uint64_t linux_data_size(const psf_file &font)
{
    return std::uint64_t{font.length} * font.height * glyph_row_bytes(font);
}

// The glyph's code points for its comment: "U+0041 U+00C0"; sequences and
// the rest of a long list are left out.
std::string code_point_list(const psf_file &font, std::uint32_t glyph)
{
    std::string text;
    if (!psf_has_unicode_dir(&font) || glyph >= 65536) return text;
    int shown = 0;
    char one[16];
    for (const psf_unicode_node *node = font.unicode_dir[glyph]; node && node->code_point != SEQ_SEPARATOR;
         node = node->next) {
        if (++shown > 4) {
            text += " ...";
            break;
        }
        std::snprintf(one, sizeof one, " U+%04X", node->code_point);
        text += one;
    }
    return text;
}

}  // namespace

std::string c_identifier(std::string_view name)
{
    std::string id;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') id += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id += c;
        else if (id.empty() || id.back() != '_') id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    while (!id.empty() && id.front() == '_') id.erase(0, 1);
    if (id.empty() || (id[0] >= '0' && id[0] <= '9')) id.insert(0, "font_");
    return id;
}

psf_result psf_file_bytes(const psf_file &font, std::vector<std::uint8_t> &bytes)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *memory = open_memstream(&buffer, &size);
    if (!memory) return PSF_ERR_NOMEM;
    // Writing reads the record only; the library's writer takes it unqualified.
    psf_result code = psf_file_write(const_cast<psf_file *>(&font), memory);
    const bool closed = std::fclose(memory) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (code == PSF_OK && !closed) code = PSF_ERR_NOMEM;
    if (code == PSF_OK) bytes.assign(buffer, buffer + size);
    return code;
}

int write_c_array(std::FILE *stream, std::span<const std::uint8_t> bytes, std::string_view name)
{
    text_sink out{stream};
    const std::string id = c_identifier(name) + "_psf";
    out.print("/* %s: a PSF font of %zu bytes, written by gliffen-dump. */\n\n", id.c_str(), bytes.size());
    out.print("const unsigned char %s[] = {\n", id.c_str());
    std::string line;
    char hex[8];
    for (std::size_t at = 0; at < bytes.size() && !out.error; at += bytes_per_line) {
        line.assign(1, '\t');
        const std::size_t end = std::min(bytes.size(), at + bytes_per_line);
        for (std::size_t i = at; i < end; ++i) {
            std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
            if (i > at) line += ' ';
            line += hex;
        }
        line += '\n';
        out.put(line);
    }
    out.print("};\nconst unsigned int %s_len = %zu;\n", id.c_str(), bytes.size());
    return out.error;
}

std::string linux_font_refusal(const psf_file &font)
{
    if (font.length == 0) return "a font without glyphs is no Linux console font";
    if (std::string refusal = glyph_rows_refusal(font); !refusal.empty()) return refusal;
    if (linux_data_size(font) > INT_MAX)
        return "its " + std::to_string(linux_data_size(font)) + " bytes of glyphs pass the kernel's sizes (" +
               std::to_string(INT_MAX) + " bytes)";
    return {};
}

int write_linux_font(std::FILE *stream, const psf_file &font, std::string_view name)
{
    text_sink out{stream};
    const std::string id = c_identifier(name);
    std::string upper;
    for (char c : id) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string kernel_name;
    for (char c : name) kernel_name += (c > ' ' && c < 0x7F && c != '"' && c != '\\') ? c : '_';
    if (kernel_name.empty()) kernel_name = id;
    kernel_name.resize(std::min(kernel_name.size(), linux_name_max));

    out.print("/* %s: console font of %ux%u pixels, %u glyphs, written by gliffen-dump. */\n\n", kernel_name.c_str(),
              font.width, font.height, font.length);
    out.put("#include <linux/font.h>\n\n");
    out.print("/* The kernel's <linux/font.h> numbers its built-in fonts; add this one there. */\n"
              "#ifndef %s_IDX\n#define %s_IDX 100\n#endif\n\n", upper.c_str(), upper.c_str());
    out.print("#define FONTDATAMAX %llu\n\n", static_cast<unsigned long long>(linux_data_size(font)));
    out.print("static const struct font_data fontdata_%s = {\n", id.c_str());
    out.print("\t{ 0, %u, FONTDATAMAX, 0 }, {\n", font.length);

    std::vector<std::uint8_t> row(glyph_row_bytes(font));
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
    out.print("\t.idx\t= %s_IDX,\n\t.name\t= \"%s\",\n", upper.c_str(), kernel_name.c_str());
    out.print("\t.width\t= %u,\n\t.height\t= %u,\n\t.charcount = %u,\n", font.width, font.height, font.length);
    out.print("\t.data\t= fontdata_%s.data,\n\t.pref\t= 0,\n};\n", id.c_str());
    return out.error;
}
