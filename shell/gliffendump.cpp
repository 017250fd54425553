// gliffendump - gliffen-dump: reads a PSF1 or PSF2 font, gzip-compressed or
// not, and writes it as a font description that gliffen turns back into the
// same font.
//
// main walks the arguments, opens the files and reports. The reading, the
// check of what a description cannot hold, and the writing are the small
// functions below. Every step is linear in the size of the input: the input
// is read whole into memory (never more than it holds, however large a
// header claims the font to be), and the description goes out through one
// large stdio buffer.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "psf.h"
#include "version.h"

namespace {

constexpr const char *progname = "gliffen-dump";

constexpr const char *help_text =
    "Usage: gliffen-dump [FONT [OUTPUT]]\n"
    "\n"
    "Writes the PSF1 or PSF2 font FONT (gzip-compressed or not) as a font\n"
    "description: the header, then for every glyph a comment naming it, its\n"
    "Unicode line and its bitmap drawn with '#' and '-'. gliffen turns the\n"
    "description back into the same font (use gliffen --psf1 for a PSF1 source).\n"
    "\n"
    "FONT missing or '-': standard input. OUTPUT missing or '-': standard output.\n"
    "\n"
    "Options:\n"
    "  --help, -h  print this text\n"
    "  --version   print the version\n"
    "  --          every later argument is a file name\n";

// The memory reader takes a 32-bit count, so no readable font is larger.
constexpr std::size_t max_input_size = UINT32_MAX;

// The description reader sees the first 1999 bytes of a line.
constexpr std::size_t max_line_bytes = 1999;
constexpr std::string_view unicode_prefix = "Unicode: ";
constexpr std::size_t max_unicode_text = max_line_bytes - unicode_prefix.size();

// Drawing characters per line: wider rows go on several lines (the reader
// counts drawing characters, not lines).
constexpr std::size_t max_row_piece = 1024;

// A header value of a description is read as a signed 32-bit number.
constexpr std::uint32_t max_header_value = INT32_MAX;

constexpr std::uint32_t unicode_flag = 1;

// ---------------------------------------------------------------------------
// Small helpers

std::string system_text(int error)
{
    return std::strerror(error ? error : EIO);
}

std::uint32_t get_le32(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

void append_hex(std::string &out, std::uint32_t value, int min_digits)
{
    char digits[9];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 || count < min_digits);
    while (count > 0) out += digits[--count];
}

void append_utf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Characters that may be shown in a comment as themselves: no control
// character, nothing that breaks or reorders a line, no surrogate,
// noncharacter or private-use code point.
bool shows_as_itself(std::uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
    if (cp >= 0xD800 && cp <= 0xF8FF) return false;  // surrogates, private use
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

void append_code_point_name(std::string &out, std::uint32_t cp)
{
    out += "U+";
    char digits[9];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(cp));
    out += digits;
}

// A file name as a comment may show it: control bytes become '?'.
std::string comment_safe(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// ---------------------------------------------------------------------------
// Reading the input

// Reads the whole stream. Returns a message, empty on success.
std::string read_stream(std::FILE *in, std::vector<std::uint8_t> &bytes)
{
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        std::size_t old_size = bytes.size();
        if (old_size > max_input_size) return "File is too large for a PSF font (4 GiB or more)";
        bytes.resize(old_size + chunk);
        errno = 0;
        std::size_t got = std::fread(bytes.data() + old_size, 1, chunk, in);
        int error = errno;
        bytes.resize(old_size + got);
        if (got == chunk) continue;
        if (std::ferror(in)) return system_text(error);
        break;
    }
    if (bytes.size() > max_input_size) return "File is too large for a PSF font (4 GiB or more)";
    return {};
}

bool is_gzip(const std::vector<std::uint8_t> &bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Inflates a gzip file (several members one after the other, as gzip
// itself allows). Returns a message, empty on success.
std::string gunzip(const std::vector<std::uint8_t> &packed, std::vector<std::uint8_t> &bytes)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "Out of memory";
    zs.next_in = const_cast<Bytef *>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    bytes.resize(std::min(max_input_size, std::max<std::size_t>(packed.size() * 4, 1 << 16)));
    std::size_t produced = 0;
    std::string message;
    for (;;) {
        if (produced == bytes.size()) {
            if (bytes.size() >= max_input_size) {
                message = "File is too large for a PSF font (4 GiB or more)";
                break;
            }
            bytes.resize(std::min(max_input_size, bytes.size() * 2));
        }
        zs.next_out = bytes.data() + produced;
        zs.avail_out = static_cast<uInt>(bytes.size() - produced);
        int status = inflate(&zs, Z_NO_FLUSH);
        produced = static_cast<std::size_t>(zs.next_out - bytes.data());
        if (status == Z_STREAM_END) {
            if (zs.avail_in == 0) break;
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B &&
                inflateReset(&zs) == Z_OK)
                continue;
            message = "Bad gzip stream (data follows its end)";
            break;
        }
        if (status == Z_OK || status == Z_BUF_ERROR) {
            if (zs.avail_out == 0) continue;
            if (zs.avail_in == 0) {
                message = "Bad gzip stream (it is cut short)";
                break;
            }
            continue;
        }
        if (status == Z_MEM_ERROR)
            message = "Out of memory";
        else
            message = std::string("Bad gzip stream (") + (zs.msg ? zs.msg : "corrupt data") + ")";
        break;
    }
    inflateEnd(&zs);
    bytes.resize(produced);
    return message;
}

// A text for a failed read that says what is wrong with the file. The
// library's codes are coarse (a header cut short reads as "not a PSF
// file", a bitmap cut short as a system error whose number is 0), so the
// bytes themselves are looked at.
std::string read_failure_text(psf_result code, const std::vector<std::uint8_t> &bytes)
{
    std::size_t size = bytes.size();
    bool psf2 = size >= 4 && get_le32(bytes, 0) == PSF2_MAGIC;
    bool psf1 = size >= 2 && bytes[0] == (PSF1_MAGIC & 0xFF) && bytes[1] == PSF1_MAGIC >> 8;
    std::uint64_t headersize = psf2 && size >= 12 ? std::max<std::uint32_t>(get_le32(bytes, 8), 32) : 4;
    std::uint64_t length = 0, bitmap_bytes = 0;
    if (psf2 && size >= 24) {
        length = get_le32(bytes, 16);
        bitmap_bytes = length * get_le32(bytes, 20);
    } else if (psf1 && size >= 4) {
        length = bytes[2] & 1 ? 512 : 256;
        bitmap_bytes = length * bytes[3];
    }
    switch (code) {
    case PSF_ERR_NOT_PSF:
        if (psf2 || psf1) return "File is cut short (its header is incomplete)";
        return "File is not a PSF file";
    case PSF_ERR_VERSION:
        return psf_error_string(code);
    case PSF_ERR_ERRNO:
        return "File is cut short (its glyph bitmaps end early)";
    case PSF_ERR_NOMEM:
        if (headersize + bitmap_bytes > size)
            return "File is cut short (its header announces more glyph bitmaps than it holds)";
        return psf_error_string(code);
    case PSF_ERR_BAD_TABLE: {
        // Every entry ends with 0xFF (PSF2) or 0xFFFF (PSF1): fewer ends
        // than glyphs mean the table stops early.
        std::uint64_t start = headersize + bitmap_bytes;
        std::uint64_t ends = 0;
        if (psf2) {
            for (std::uint64_t at = start; at < size; ++at) ends += bytes[at] == 0xFF;
            if (ends >= length) return "The Unicode table holds a malformed UTF-8 sequence";
        }
        return "File is cut short (its Unicode table ends early)";
    }
    case PSF_ERR_RANGE:
        return "Fonts with a Unicode table and more than 65536 glyphs are not supported";
    default:
        return psf_error_string(code);
    }
}

// ---------------------------------------------------------------------------
// What the description can and cannot hold

// Glyph geometry: the bytes a glyph has in the file, and the bytes that the
// description draws (the rows that Width and Height give, as far as the
// glyph's bytes reach).
struct geometry {
    std::uint64_t row_bytes = 0;
    std::uint64_t glyph_bytes = 0;  // Height x row bytes, as gliffen builds a glyph
    std::uint64_t drawn_bytes = 0;  // the part of each glyph that is drawn
    bool sections = true;           // false: every glyph is blank and has no code points
};

geometry geometry_of(const psf_file &font)
{
    geometry g;
    g.row_bytes = (std::uint64_t{font.width} + 7) / 8;
    g.glyph_bytes = g.row_bytes * font.height;
    g.drawn_bytes = std::min<std::uint64_t>(g.glyph_bytes, font.charsize);
    // Without pixels and without code points a glyph section would say
    // nothing, and a header may claim billions of such glyphs.
    g.sections = g.drawn_bytes > 0 || (font.flags & unicode_flag);
    return g;
}

bool unicode_font(const psf_file &font)
{
    return (font.flags & unicode_flag) && font.unicode_dir;
}

const psf_unicode_node *glyph_list(const psf_file &font, std::uint32_t glyph)
{
    return unicode_font(font) ? font.unicode_dir[glyph] : nullptr;
}

// Set bits right of the last column, which drawing never sets.
bool has_padding_bits(const psf_file &font, const geometry &g, std::uint32_t glyph)
{
    unsigned spare = (8 - font.width % 8) % 8;
    if (spare == 0) return false;
    std::uint8_t mask = static_cast<std::uint8_t>((1u << spare) - 1);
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

// Writes one entry in the notation that the parser reads back to exactly
// the same nodes: "[00000041];", "[00000041+00000301];", and, where the
// printer's form would be read back differently, "[00000041+];" for a
// sequence of one code point and "[+];" for an empty one. Short digits
// ("[41];") are the compact form for lists too long for one line.
void append_entry(std::string &out, const unicode_entry &entry, bool compact)
{
    int digits = compact ? 1 : 8;
    out += '[';
    const psf_unicode_node *node = entry.first;
    for (std::size_t i = 0; i < entry.count; ++i, node = node->next) {
        if (i > 0) out += '+';
        append_hex(out, node->code_point, digits);
    }
    if (entry.sequence && entry.count < 2) out += '+';
    out += "];";
}

// A glyph's Unicode line: the printer's notation when it fits on one line,
// else the compact form, else as many entries as fit, the rest listed in a
// comment and counted.
struct unicode_line {
    std::string text;
    std::string left_out;          // entries not on the line, in full notation
    std::uint64_t left_out_entries = 0;
};

void make_unicode_line(const psf_unicode_node *first, unicode_line &line)
{
    line.text.clear();
    line.left_out.clear();
    line.left_out_entries = 0;
    for_each_entry(first, [&](const unicode_entry &e) { append_entry(line.text, e, false); });
    if (line.text.size() <= max_unicode_text) return;

    line.text.clear();
    std::string piece;
    for_each_entry(first, [&](const unicode_entry &e) {
        piece.clear();
        if (line.left_out_entries == 0) {
            append_entry(piece, e, true);
            if (line.text.size() + piece.size() <= max_unicode_text) {
                line.text += piece;
                return;
            }
        }
        append_entry(line.left_out, e, false);
        ++line.left_out_entries;
    });
}

// The Unicode table as the reader leaves it, written again and compared with
// the file: what differs was dropped or re-encoded by reading (code points
// that may not stand in a table, UTF-8 not in its shortest form), and what
// is left over follows the font. The header is not compared: the other
// checks cover it.
struct compare_sink {
    psfio io;  // first member: the sink gets its own address back
    const std::uint8_t *expected;
    std::size_t expected_size;
    std::size_t header;  // bytes of the header as written, not compared
    std::size_t skip;    // extra header bytes in the file, beyond 32
    std::size_t written;
    bool differs;
};

int compare_put_byte(psfio *io, std::uint8_t byte)
{
    auto *sink = reinterpret_cast<compare_sink *>(io);
    std::size_t at = sink->written++;
    if (at < sink->header) return byte;
    std::size_t in_file = at + sink->skip;
    if (in_file >= sink->expected_size || sink->expected[in_file] != byte) {
        sink->differs = true;
        return -1;  // no need to go on
    }
    return byte;
}

struct reread_result {
    bool table_differs = false;
    std::uint64_t trailing_bytes = 0;
};

reread_result compare_with_file(psf_file &font, const std::vector<std::uint8_t> &bytes)
{
    reread_result result;
    if (font.height == 0) return result;  // the writer refuses it; the height check reports it
    bool psf1 = font.magic == PSF1_MAGIC;
    compare_sink sink{};
    sink.io.font = &font;
    sink.io.put_byte = compare_put_byte;
    sink.expected = bytes.data();
    sink.expected_size = bytes.size();
    sink.header = psf1 ? 4 : 32;
    sink.skip = psf1 ? 0 : std::max<std::uint32_t>(font.headersize, 32) - 32;
    psf_result code = psf_write(&sink.io);
    if (code != PSF_OK || sink.differs) {
        result.table_differs = true;
        return result;
    }
    std::size_t end = sink.written + sink.skip;
    if (end < bytes.size()) result.trailing_bytes = bytes.size() - end;
    return result;
}

std::string counted(std::uint64_t n, const char *one, const char *more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// Everything the description of this font cannot hold, in words for the
// warning line and for the comments at the head of the description.
std::vector<std::string> lost_in_description(psf_file &font, const geometry &g,
                                             const std::vector<std::uint8_t> &bytes)
{
    std::vector<std::string> reasons;
    bool psf1 = font.magic == PSF1_MAGIC;
    auto add = [&](std::string text) { reasons.push_back(std::move(text)); };

    if (!psf1 && font.headersize != 32)
        add("its header size " + std::to_string(font.headersize) + " becomes 32");
    if (!psf1 && (font.flags & ~unicode_flag)) {
        std::string hex;
        append_hex(hex, font.flags & ~unicode_flag, 1);
        add("its flag bits 0x" + hex + " (other than the Unicode flag) are dropped");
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

    if (unicode_font(font)) {
        unicode_line line;
        std::uint64_t glyphs = 0, entries = 0;
        for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) {
            make_unicode_line(font.unicode_dir[glyph], line);
            if (line.left_out_entries == 0) continue;
            ++glyphs;
            entries += line.left_out_entries;
        }
        if (glyphs)
            add(counted(glyphs, "glyph's Unicode list is", "glyphs' Unicode lists are") +
                " too long for one line: " + counted(entries, "entry is", "entries are") +
                " left out (listed in comments)");
    }

    reread_result reread = compare_with_file(font, bytes);
    if (reread.table_differs)
        add("its Unicode table holds code points or forms that reading drops or re-encodes");
    if (reread.trailing_bytes)
        add(counted(reread.trailing_bytes, "byte", "bytes") + " after the end of the font " +
            (reread.trailing_bytes == 1 ? "is" : "are") + " dropped");
    return reasons;
}

// ---------------------------------------------------------------------------
// Writing the description

// "#" and "-" for the eight pixels of every byte value.
struct pixel_table {
    char pixels[256][8];
    constexpr pixel_table() : pixels{}
    {
        for (int value = 0; value < 256; ++value)
            for (int bit = 0; bit < 8; ++bit) pixels[value][bit] = (value & (0x80 >> bit)) ? '#' : '-';
    }
};
constexpr pixel_table pixel_chars;

// The output stream and its first failure, caught when it happens: stdio
// may write a full buffer long before the stream is closed.
struct sink {
    std::FILE *stream = stdout;
    int error = 0;
};

struct dump_context {
    sink &out;
    const psf_file &font;
    const geometry &g;
    std::string buffer;  // one glyph section at a time
    unicode_line line;
};

void write_text(sink &out, std::string_view text)
{
    if (out.error) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out.stream) != text.size()) out.error = errno ? errno : EIO;
}

void write_header(sink &out, const psf_file &font, const geometry &g,
                  std::string_view source_name, const std::vector<std::string> &lost)
{
    std::string text = "// Font description written by gliffen-dump from " +
                       comment_safe(source_name) + "\n";
    if (font.magic == PSF1_MAGIC)
        text += "// The source is a PSF1 file: rebuild it with gliffen --psf1 to get a PSF1 file again.\n";
    for (const std::string &reason : lost) text += "// Not kept by this description: " + reason + "\n";
    text += "%PSF2\nVersion: 0\nFlags: " + std::to_string(font.flags & unicode_flag) +
            "\nWidth: " + std::to_string(font.width) + "\nHeight: " + std::to_string(font.height) +
            "\nLength: " + std::to_string(font.length) + "\n";
    if (!g.sections && font.length > 0)
        text += "// Every glyph is blank and has no code points, so no glyph sections follow.\n";
    write_text(out, text);
}

// "// glyph 65 (0x41): U+0041 'A', U+0041+U+030A 'Å'"
void append_glyph_comment(std::string &out, std::uint32_t glyph, const psf_unicode_node *list)
{
    out += "// glyph " + std::to_string(glyph) + " (0x";
    append_hex(out, glyph, 2);
    out += ')';
    bool first_entry = true;
    for_each_entry(list, [&](const unicode_entry &e) {
        out += first_entry ? ": " : ", ";
        first_entry = false;
        if (e.count == 0) {
            out += "empty sequence";
            return;
        }
        bool showable = true;
        const psf_unicode_node *node = e.first;
        for (std::size_t i = 0; i < e.count; ++i, node = node->next) {
            if (i > 0) out += '+';
            append_code_point_name(out, node->code_point);
            showable = showable && shows_as_itself(node->code_point);
        }
        if (e.sequence && e.count == 1) out += " (a sequence of one)";
        if (!showable) return;
        out += " '";
        node = e.first;
        for (std::size_t i = 0; i < e.count; ++i, node = node->next) {
            if (i == 0 && is_combining_mark(node->code_point)) append_utf8(out, 0x25CC);
            append_utf8(out, node->code_point);
        }
        out += '\'';
    });
    out += '\n';
}

// The rows one per line ("#" set, "-" clear), as far as the glyph's bytes
// reach. Drawing starts at the top left pixel, so a glyph whose bytes end
// early is drawn as far as they go; the reader leaves the rest blank.
void append_bitmap(std::string &out, const psf_file &font, const geometry &g,
                   const std::uint8_t *bits)
{
    out += "Bitmap: // ";
    out += std::to_string(font.width) + " x " + std::to_string(font.height) + "\n";
    for (std::uint64_t row = 0; row < font.height; ++row) {
        std::uint64_t start = row * g.row_bytes;
        if (start >= g.drawn_bytes) break;
        std::uint64_t pixels = std::min<std::uint64_t>(font.width, (g.drawn_bytes - start) * 8);
        const std::uint8_t *row_bits = bits + start;
        std::size_t on_line = 0;
        for (std::uint64_t x = 0; x < pixels; x += 8) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(8, pixels - x));
            if (on_line + n > max_row_piece) {
                out += '\n';
                on_line = 0;
            }
            out.append(pixel_chars.pixels[row_bits[x / 8]], n);
            on_line += n;
        }
        out += '\n';
    }
    if (g.drawn_bytes < g.glyph_bytes) out += "// The glyph's bytes end here: the rest of it stays blank.\n";
}

void append_glyph_section(dump_context &c, std::uint32_t glyph)
{
    std::string &out = c.buffer;
    const psf_unicode_node *list = glyph_list(c.font, glyph);
    append_glyph_comment(out, glyph, list);
    if (list) {
        make_unicode_line(list, c.line);
        if (!c.line.text.empty()) {
            out += unicode_prefix;
            out += c.line.text;
            out += '\n';
        }
        if (c.line.left_out_entries) {
            out += "// Not on the Unicode line (too long for one line), so not rebuilt: ";
            out += c.line.left_out;
            out += '\n';
        }
    }
    if (has_padding_bits(c.font, c.g, glyph))
        out += "// This glyph has set bits right of the last column; they are not kept.\n";
    if (c.g.drawn_bytes > 0 && c.font.height > 0)
        append_bitmap(out, c.font, c.g, c.font.data + std::uint64_t{glyph} * c.font.charsize);
}

// Writes the glyph sections, each opened by a percent line; a last percent
// line closes the last glyph however its bitmap ends. Stops early once the
// output has failed.
void write_glyphs(sink &out, const psf_file &font, const geometry &g)
{
    write_text(out, "%\n");
    if (!g.sections) return;
    dump_context c{out, font, g, {}, {}};
    for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) {
        c.buffer.clear();
        append_glyph_section(c, glyph);
        c.buffer += "%\n";
        write_text(out, c.buffer);
        if (out.error) return;
    }
}

// ---------------------------------------------------------------------------
// The command line and the files

struct file_names {
    const char *input = nullptr;
    const char *output = nullptr;
};

bool is_stdio_name(const char *name)
{
    return !name || std::strcmp(name, "-") == 0;
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", progname, message.c_str());
    std::exit(1);
}

[[noreturn]] void print_and_exit(const char *text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail(system_text(errno));
    std::exit(0);
}

file_names walk_arguments(int argc, char **argv)
{
    file_names names;
    bool end_of_options = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool option = !end_of_options && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            end_of_options = true;
        } else if (option && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
                              std::strcmp(arg, "-?") == 0)) {
            print_and_exit(help_text);
        } else if (option && std::strcmp(arg, "--version") == 0) {
            print_and_exit("gliffen-dump (GLIFFEN) " GLIFFEN_VERSION "\n");
        } else if (option) {
            fail(std::string("Unknown option: ") + arg + " (try --help)");
        } else if (!names.input) {
            names.input = arg;
        } else if (!names.output) {
            names.output = arg;
        } else {
            std::fprintf(stderr, "%s: This program takes two filenames, so '%s' is ignored.\n",
                         progname, arg);
        }
    }
    return names;
}

// The system's report for a file: its name and the text for the error.
std::string file_error(const char *name, int error)
{
    return std::string(name) + ": " + system_text(error);
}

std::string open_input(const char *name, std::FILE *&in)
{
    in = stdin;
    if (is_stdio_name(name)) return {};
    in = std::fopen(name, "rb");
    return in ? std::string() : file_error(name, errno);
}

// Writing the description over the font it describes would lose the font.
bool same_file(std::FILE *in, const char *output_name)
{
    struct stat in_stat, out_stat;
    if (is_stdio_name(output_name) || fstat(fileno(in), &in_stat) != 0) return false;
    if (stat(output_name, &out_stat) != 0) return false;
    return in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

// Reads the whole font file, inflating it when it is gzip-compressed.
std::string read_input(std::FILE *in, std::vector<std::uint8_t> &bytes)
{
    std::string message = read_stream(in, bytes);
    if (!message.empty() || !is_gzip(bytes)) return message;
    std::vector<std::uint8_t> packed;
    packed.swap(bytes);
    return gunzip(packed, bytes);
}

// The output as this run opened it: removed after a failure only while the
// name still refers to the regular file that was opened.
struct opened_output {
    sink out;
    const char *name = nullptr;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
};

std::string open_output(const char *name, opened_output &out)
{
    if (!is_stdio_name(name)) {
        out.out.stream = std::fopen(name, "wb");
        if (!out.out.stream) return file_error(name, errno);
        out.name = name;
        struct stat st;
        if (fstat(fileno(out.out.stream), &st) == 0 && S_ISREG(st.st_mode)) {
            out.regular = true;
            out.device = st.st_dev;
            out.inode = st.st_ino;
        }
    }
    std::setvbuf(out.out.stream, nullptr, _IOFBF, std::size_t{1} << 20);
    return {};
}

// Flushes and closes the output, standard output included. Returns 0 or the
// error number of the first failure.
int close_output(opened_output &output)
{
    sink &out = output.out;
    errno = 0;
    if (std::fflush(out.stream) != 0 && !out.error) out.error = errno ? errno : EIO;
    if (std::ferror(out.stream) && !out.error) out.error = EIO;
    errno = 0;
    if (std::fclose(out.stream) != 0 && !out.error) out.error = errno ? errno : EIO;
    return out.error;
}

void remove_failed_output(const opened_output &out)
{
    struct stat st;
    if (!out.regular || lstat(out.name, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_dev == out.device && st.st_ino == out.inode) std::remove(out.name);
}

std::string_view base_name(const char *name)
{
    if (is_stdio_name(name)) return "standard input";
    std::string_view path(name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Releases the font record on every way out of the run.
struct font_holder {
    psf_file font;
    font_holder() { psf_file_new(&font); }
    ~font_holder() { psf_file_delete(&font); }
    font_holder(const font_holder &) = delete;
    font_holder &operator=(const font_holder &) = delete;
};

std::string join(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// One whole run: read the font, work out what the description cannot hold,
// write the description. Returns the failure message, empty on success;
// `lost` receives what the rebuilt font will lack.
std::string dump(const file_names &names, std::string &lost)
{
    std::FILE *in = nullptr;
    if (std::string message = open_input(names.input, in); !message.empty()) return message;
    if (same_file(in, names.output)) {
        if (in != stdin) std::fclose(in);
        return std::string("The input file '") + names.output + "' cannot also be the output file.";
    }
    std::vector<std::uint8_t> bytes;
    std::string message = read_input(in, bytes);
    if (in != stdin) std::fclose(in);
    if (!message.empty()) return message;

    font_holder holder;
    psf_file &font = holder.font;
    psf_result code = psf_memory_read(&font, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (code != PSF_OK) return read_failure_text(code, bytes);

    geometry g = geometry_of(font);
    std::vector<std::string> reasons = lost_in_description(font, g, bytes);
    std::vector<std::uint8_t>().swap(bytes);

    opened_output out;
    if (message = open_output(names.output, out); !message.empty()) return message;
    write_header(out.out, font, g, base_name(names.input), reasons);
    write_glyphs(out.out, font, g);
    if (int error = close_output(out)) {
        remove_failed_output(out);
        return system_text(error);
    }
    lost = join(reasons, "; ");
    return {};
}

}  // namespace

int main(int argc, char **argv)
{
    file_names names = walk_arguments(argc, argv);
    std::string lost;
    std::string message = dump(names, lost);
    if (!message.empty()) {
        std::fprintf(stderr, "%s: %s\n", progname, message.c_str());
        return 1;
    }
    if (!lost.empty())
        std::fprintf(stderr, "%s: warning: the font rebuilt from this description will differ: %s\n",
                     progname, lost.c_str());
    return 0;
}
