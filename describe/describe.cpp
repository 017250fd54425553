// describe - the description writer and the check of what a description
// cannot hold.
#include "describe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "descformat.h"
#include "messages.h"

namespace {

// The Unicode line's text, after its name, within the reader's line limit.
constexpr std::size_t max_unicode_text = DESC_LINE_MAX_TEXT - DESC_UNICODE.size() - DESC_NAME_END.size();

// Drawing characters per line: wider rows go on several lines (the reader
// counts drawing characters, not lines).
constexpr std::size_t max_row_piece = 1024;

// A header value of a description is read as a signed 32-bit number.
constexpr std::uint32_t max_header_value = INT32_MAX;

// ---------------------------------------------------------------------------
// Glyph geometry and code point lists

// The bytes a glyph has in the file, and the bytes that the description
// draws (the rows that Width and Height give, as far as the glyph's bytes
// reach).
struct geometry {
    std::uint64_t row_bytes = 0;
    std::uint64_t glyph_bytes = 0;  // Height x row bytes, as gliffen builds a glyph
    std::uint64_t drawn_bytes = 0;  // the part of each glyph that is drawn
    bool sections = true;           // false: every glyph is blank and has no code points
};

geometry geometry_of(const psf_file &font)
{
    geometry g;
    g.row_bytes = psf_row_bytes(font.width);
    g.glyph_bytes = g.row_bytes * font.height;
    g.drawn_bytes = std::min<std::uint64_t>(g.glyph_bytes, font.charsize);
    // Without pixels and without code points a glyph section would say
    // nothing, and a header may claim billions of such glyphs.
    g.sections = g.drawn_bytes > 0 || (font.flags & PSF_FLAG_UNICODE);
    return g;
}

const psf_unicode_node *glyph_list(const psf_file &font, std::uint32_t glyph)
{
    return psf_has_unicode_dir(&font) ? font.unicode_dir[glyph] : nullptr;
}

// Set bits right of the last column, which drawing never sets.
bool has_padding_bits(const psf_file &font, const geometry &g, std::uint32_t glyph)
{
    unsigned spare = (8 - font.width % 8) % 8;
    if (spare == 0) return false;
    auto mask = static_cast<std::uint8_t>((1u << spare) - 1);
    const std::uint8_t *bits = font.data + std::uint64_t{glyph} * font.charsize;
    for (std::uint64_t last = g.row_bytes - 1; last < g.drawn_bytes; last += g.row_bytes)
        if (bits[last] & mask) return true;
    return false;
}

std::uint64_t glyphs_with_padding_bits(const psf_file &font, const geometry &g)
{
    if (font.width % 8 == 0 || g.drawn_bytes == 0) return 0;
    std::uint64_t count = 0;
    for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) count += has_padding_bits(font, g, glyph);
    return count;
}

// One entry of a glyph's list: a single code point, or one sequence (the
// code points after a separator, up to the next one).
struct unicode_entry {
    bool sequence;
    const psf_unicode_node *first;
    std::size_t count;
};

template <typename Visit>
void for_each_entry(const psf_unicode_node *node, Visit visit)
{
    while (node && node->code_point != SEQ_SEPARATOR) {
        visit(unicode_entry{false, node, 1});
        node = node->next;
    }
    while (node) {  // node is a separator
        const psf_unicode_node *first = node->next;
        std::size_t count = 0;
        for (node = first; node && node->code_point != SEQ_SEPARATOR; node = node->next) ++count;
        visit(unicode_entry{true, first, count});
    }
}

std::size_t hex_digits(std::uint32_t value, std::size_t min_digits)
{
    std::size_t count = 1;
    while (value >>= 4) ++count;
    return std::max(count, min_digits);
}

// The length of an entry in the notation that the parser reads back to
// exactly the same nodes: "[00000041];", "[00000041+00000301];", and, where
// the printer's form would be read back differently, "[00000041+];" for a
// sequence of one code point and "[+];" for an empty one. Short digits
// ("[41];") are the compact form for lists too long for one line.
std::uint64_t entry_length(const unicode_entry &entry, bool compact)
{
    std::uint64_t length = 3;  // "[", "];"
    const psf_unicode_node *node = entry.first;
    for (std::size_t i = 0; i < entry.count; ++i, node = node->next)
        length += (i > 0) + hex_digits(node->code_point, compact ? 1 : 8);
    if (entry.sequence && entry.count < 2) ++length;
    return length;
}

// How a glyph's list goes on its Unicode line: the printer's notation when it
// fits on one line, else the compact form for as many entries as fit, the
// rest (from the first that does not fit) listed in a comment and counted.
struct unicode_plan {
    bool full = true;
    std::uint64_t on_line = 0;  // entries on the line
    std::uint64_t left_out = 0;
};

unicode_plan plan_unicode_line(const psf_unicode_node *list)
{
    unicode_plan plan;
    std::uint64_t length = 0;
    for_each_entry(list, [&](const unicode_entry &e) {
        length += entry_length(e, false);
        ++plan.on_line;
    });
    if (length <= max_unicode_text) return plan;

    plan = unicode_plan{};
    plan.full = false;
    length = 0;
    for_each_entry(list, [&](const unicode_entry &e) {
        if (plan.left_out == 0) {
            std::uint64_t piece = entry_length(e, true);
            if (length + piece <= max_unicode_text) {
                length += piece;
                ++plan.on_line;
                return;
            }
        }
        ++plan.left_out;
    });
    return plan;
}

// ---------------------------------------------------------------------------
// Output

// "#" and "-" for the eight pixels of every byte value.
struct pixel_table {
    char pixels[256][8];
    constexpr pixel_table() : pixels{}
    {
        for (int value = 0; value < 256; ++value)
            for (int bit = 0; bit < 8; ++bit) pixels[value][bit] = (value & (0x80 >> bit)) ? DESC_PIXEL_SET : DESC_PIXEL_CLEAR;
    }
};
constexpr pixel_table pixel_chars;

// Text on its way to the stream, a small buffer at a time; the first failure
// is kept and ends the writing.
struct text_out {
    std::FILE *stream;
    int error = 0;
    std::size_t used = 0;
    char buffer[16384];

    explicit text_out(std::FILE *out) : stream(out) {}

    void flush()
    {
        std::size_t count = used;
        used = 0;
        if (count == 0 || error) return;
        errno = 0;
        if (std::fwrite(buffer, 1, count, stream) != count) error = errno ? errno : EIO;
    }

    void put(std::string_view text)
    {
        while (!text.empty() && !error) {
            if (used == sizeof buffer) flush();
            std::size_t n = std::min(text.size(), sizeof buffer - used);
            std::memcpy(buffer + used, text.data(), n);
            used += n;
            text.remove_prefix(n);
        }
    }

    void put(char c)
    {
        if (used == sizeof buffer) flush();
        buffer[used++] = c;
    }

    void put_decimal(std::uint64_t value)
    {
        char digits[20];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(digits[--count]);
    }

    void put_hex(std::uint32_t value, std::size_t min_digits, bool upper = false)
    {
        const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::size_t count = hex_digits(value, min_digits);
        while (count > 0) put(alphabet[(value >> (4 * --count)) & 0xF]);
    }

    void put_utf8(std::uint32_t cp)
    {
        if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            put(static_cast<char>(0xC0 | cp >> 6));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<char>(0xE0 | cp >> 12));
            put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | cp >> 18));
            put(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
};

// Characters that may be shown in a comment as themselves: no control
// character, nothing that breaks or reorders a line, no surrogate,
// noncharacter or private-use code point.
bool shows_as_itself(std::uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
    if (psf_is_surrogate(cp) || (cp >= 0xE000 && cp <= 0xF8FF)) return false;  // surrogates, private use
    if (cp >= 0x200B && cp <= 0x200F) return false;  // zero-width and direction marks
    if (cp >= 0x2028 && cp <= 0x202E) return false;  // line/paragraph separators, embeddings
    if (cp >= 0x2060 && cp <= 0x206F) return false;  // invisible operators, isolates
    if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
    return cp < 0xE0000;  // tags, variation selectors and private planes stay out
}

// Combining marks are shown on a dotted circle, as character charts do.
bool is_combining_mark(std::uint32_t cp)
{
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
}

void write_comment_line(text_out &out, std::string_view text)
{
    out.put(DESC_COMMENT);
    out.put(' ');
    for (char c : text) out.put(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    out.put('\n');
}

void write_header(text_out &out, const psf_file &font, const geometry &g,
                  std::span<const std::string> comments)
{
    for (const std::string &line : comments) write_comment_line(out, line);
    out.put(DESC_BEGIN);
    out.put('\n');
    const struct {
        std::string_view name;
        std::uint32_t value;
    } fields[] = {{DESC_VERSION, 0},
                  {DESC_FLAGS, font.flags & PSF_FLAG_UNICODE},
                  {DESC_WIDTH, font.width},
                  {DESC_HEIGHT, font.height},
                  {DESC_LENGTH, font.length}};
    for (const auto &field : fields) {
        out.put(field.name);
        out.put(DESC_NAME_END);
        out.put_decimal(field.value);
        out.put('\n');
    }
    if (!g.sections && font.length > 0)
        out.put("// Every glyph is blank and has no code points, so no glyph sections follow.\n");
}

// "// glyph 65 (0x41): U+0041 'A', U+0041+U+030A 'Å'"
void write_glyph_comment(text_out &out, std::uint32_t glyph, const psf_unicode_node *list)
{
    out.put("// glyph ");
    out.put_decimal(glyph);
    out.put(" (0x");
    out.put_hex(glyph, 2);
    out.put(')');
    bool first_entry = true;
    for_each_entry(list, [&](const unicode_entry &e) {
        out.put(first_entry ? ": " : ", ");
        first_entry = false;
        if (e.count == 0) {
            out.put("empty sequence");
            return;
        }
        bool showable = true;
        const psf_unicode_node *node = e.first;
        for (std::size_t i = 0; i < e.count; ++i, node = node->next) {
            if (i > 0) out.put('+');
            out.put("U+");
            out.put_hex(node->code_point, 4, true);
            showable = showable && shows_as_itself(node->code_point);
        }
        if (e.sequence && e.count == 1) out.put(" (a sequence of one)");
        if (!showable) return;
        out.put(" '");
        node = e.first;
        for (std::size_t i = 0; i < e.count; ++i, node = node->next) {
            if (i == 0 && is_combining_mark(node->code_point)) out.put_utf8(0x25CC);
            out.put_utf8(node->code_point);
        }
        out.put('\'');
    });
    out.put('\n');
}

void write_entry(text_out &out, const unicode_entry &entry, bool compact)
{
    out.put('[');
    const psf_unicode_node *node = entry.first;
    for (std::size_t i = 0; i < entry.count; ++i, node = node->next) {
        if (i > 0) out.put('+');
        out.put_hex(node->code_point, compact ? 1 : 8);
    }
    if (entry.sequence && entry.count < 2) out.put('+');
    out.put("];");
}

// The Unicode line, and the entries it cannot hold in a comment after it.
void write_unicode_lines(text_out &out, const psf_unicode_node *list)
{
    unicode_plan plan = plan_unicode_line(list);
    if (plan.on_line > 0) {
        out.put(DESC_UNICODE);
        out.put(DESC_NAME_END);
        std::uint64_t entry = 0;
        for_each_entry(list, [&](const unicode_entry &e) {
            if (entry++ < plan.on_line) write_entry(out, e, !plan.full);
        });
        out.put('\n');
    }
    if (plan.left_out > 0) {
        out.put("// Not on the Unicode line (too long for one line), so not rebuilt: ");
        std::uint64_t entry = 0;
        for_each_entry(list, [&](const unicode_entry &e) {
            if (entry++ >= plan.on_line) write_entry(out, e, false);
        });
        out.put('\n');
    }
}

// The rows one per line ("#" set, "-" clear), as far as the glyph's bytes
// reach. Drawing starts at the top left pixel, so a glyph whose bytes end
// early is drawn as far as they go; the reader leaves the rest blank.
void write_bitmap(text_out &out, const psf_file &font, const geometry &g, const std::uint8_t *bits)
{
    out.put(DESC_BITMAP);
    out.put(DESC_NAME_END);
    out.put("// ");
    out.put_decimal(font.width);
    out.put(" x ");
    out.put_decimal(font.height);
    out.put('\n');
    for (std::uint64_t row = 0; row < font.height && !out.error; ++row) {
        std::uint64_t start = row * g.row_bytes;
        if (start >= g.drawn_bytes) break;
        std::uint64_t pixels = std::min<std::uint64_t>(font.width, (g.drawn_bytes - start) * 8);
        const std::uint8_t *row_bits = bits + start;
        std::size_t on_line = 0;
        for (std::uint64_t x = 0; x < pixels; x += 8) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(8, pixels - x));
            if (on_line + n > max_row_piece) {
                out.put('\n');
                on_line = 0;
            }
            out.put(std::string_view(pixel_chars.pixels[row_bits[x / 8]], n));
            on_line += n;
        }
        out.put('\n');
    }
    if (g.drawn_bytes < g.glyph_bytes) out.put("// The glyph's bytes end here: the rest of it stays blank.\n");
}

void write_glyph_section(text_out &out, const psf_file &font, const geometry &g, std::uint32_t glyph)
{
    const psf_unicode_node *list = glyph_list(font, glyph);
    write_glyph_comment(out, glyph, list);
    if (list) write_unicode_lines(out, list);
    if (has_padding_bits(font, g, glyph))
        out.put("// This glyph has set bits right of the last column; they are not kept.\n");
    if (g.drawn_bytes > 0 && font.height > 0)
        write_bitmap(out, font, g, font.data + std::uint64_t{glyph} * font.charsize);
    out.put(DESC_SECTION_MARK);
    out.put('\n');
}

}  // namespace

std::vector<std::string> description_losses(const psf_file &font)
{
    std::vector<std::string> reasons;
    geometry g = geometry_of(font);
    bool psf1 = font.magic == PSF1_MAGIC;
    auto add = [&](std::string text) { reasons.push_back(std::move(text)); };

    if (!psf1 && font.headersize != PSF2_HEADER_SIZE)
        add("its header size " + std::to_string(font.headersize) + " becomes " + std::to_string(PSF2_HEADER_SIZE));
    if (!psf1 && (font.flags & ~PSF_FLAG_UNICODE)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(font.flags & ~PSF_FLAG_UNICODE));
        add(std::string("its flag bits 0x") + hex + " (other than the Unicode flag) are dropped");
    }
    if (font.width > max_header_value || font.height > max_header_value ||
        font.length > max_header_value)
        add("a Width, Height or Length above 2147483647 does not fit a description");
    if (font.height == 0) add("a font of height 0 cannot be saved, so gliffen refuses it");
    if (font.charsize != g.glyph_bytes)
        add("its glyphs have " + counted(font.charsize, "byte", "bytes") + ", not the " +
            counted(g.glyph_bytes, "byte", "bytes") + " that Width and Height give");
    if (std::uint64_t n = glyphs_with_padding_bits(font, g))
        add(counted(n, "glyph has", "glyphs have") + " set bits right of the last column, which are dropped");

    if (psf_has_unicode_dir(&font)) {
        std::uint64_t glyphs = 0, entries = 0;
        for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) {
            unicode_plan plan = plan_unicode_line(font.unicode_dir[glyph]);
            if (plan.left_out == 0) continue;
            ++glyphs;
            entries += plan.left_out;
        }
        if (glyphs)
            add(counted(glyphs, "glyph's Unicode list is", "glyphs' Unicode lists are") +
                " too long for one line: " + counted(entries, "entry is", "entries are") +
                " left out (listed in comments)");
    }
    return reasons;
}

int describe_font(std::FILE *stream, const psf_file &font, std::span<const std::string> comments) noexcept
{
    text_out out(stream);
    geometry g = geometry_of(font);
    write_header(out, font, g, comments);
    out.put(DESC_SECTION_MARK);
    out.put('\n');
    if (g.sections) {
        for (std::uint32_t glyph = 0; glyph < font.length && !out.error; ++glyph)
            write_glyph_section(out, font, g, glyph);
    }
    out.flush();
    return out.error;
}
