// fontglyphs.cpp - a font's glyphs by code point, its rows, and the name of
// a font from its file name.
#include "fontglyphs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>

// Each glyph's list is walked in order; a separator marks a sequence, and each separator counts
// one sequence. The single code points kept are then sorted and cut to one per code point. For
// example, if glyphs 3 and 7 both list U+0041, the stable sort keeps (0x41,3) before (0x41,7),
// unique keeps glyph 3, and repeated becomes 1.
glyph_codes font_glyph_codes(const psf_file &font)
{
    glyph_codes codes;
    // has_code gets a slot for every glyph, even when there is no table, so codes_not_written can
    // index it by any glyph number below font.length.
    codes.has_code.assign(font.length, false);
    if (!psf_has_unicode_dir(&font)) return codes;
    // Glyphs at or past PSF_TABLE_GLYPHS_MAX are not walked, so they get no code point.
    const std::uint32_t listed = std::min<std::uint32_t>(font.length, PSF_TABLE_GLYPHS_MAX);
    for (std::uint32_t glyph = 0; glyph < listed; ++glyph) {
        bool in_sequence = false;
        for (const psf_unicode_node *node = font.unicode_dir[glyph]; node; node = node->next) {
            // Once a separator is seen, every later node of this glyph belongs to a sequence, so
            // in_sequence is never reset within the glyph.
            if (node->code_point == SEQ_SEPARATOR) {
                in_sequence = true;
                ++codes.sequences;
            } else if (!in_sequence) {
                // Values past PSF_UNICODE_LAST are tested first, so each rejected value is counted
                // exactly once.
                if (node->code_point > PSF_UNICODE_LAST)
                    ++codes.beyond_unicode;
                else if (psf_is_surrogate(node->code_point))
                    ++codes.surrogates;  // no character: readers of these formats skip or refuse them
                else
                    codes.coded.push_back({node->code_point, glyph});
            }
        }
    }
    // Stable: of two glyphs for one code point the first in font order stays.
    std::stable_sort(codes.coded.begin(), codes.coded.end(),
                     [](const coded_glyph &a, const coded_glyph &b) { return a.code_point < b.code_point; });
    // Within a run of equal code points, unique keeps the first entry, which the stable sort left
    // in font order.
    auto last = std::unique(codes.coded.begin(), codes.coded.end(),
                            [](const coded_glyph &a, const coded_glyph &b) { return a.code_point == b.code_point; });
    // The count is the number of entries removed: three glyphs that list U+0041 give 2.
    codes.repeated = static_cast<std::uint64_t>(codes.coded.end() - last);
    codes.coded.erase(last, codes.coded.end());
    // A glyph whose only code points were all taken by earlier glyphs stays false here.
    for (const coded_glyph &c : codes.coded) codes.has_code[c.glyph] = true;
    return codes;
}

std::string glyph_rows_refusal(const psf_file &font)
{
    const std::string cell = std::to_string(font.width) + "x" + std::to_string(font.height);
    if (font.width == 0 || font.height == 0) return "a cell of " + cell + " pixels has nothing to draw";
    // The product is taken in 64 bits so a large height times the row bytes cannot wrap. A
    // charsize above this is accepted, and glyph_row never reads the extra bytes.
    const std::uint64_t needed = std::uint64_t{font.height} * psf_row_bytes(font.width);
    if (font.charsize < needed)
        return "its glyphs have " + std::to_string(font.charsize) + " bytes, fewer than the " +
               std::to_string(needed) + " that a cell of " + cell + " needs";
    return {};
}

// glyph must be below font.length, and out must hold psf_row_bytes(width) bytes. Take charsize 20
// and 2 bytes per row: row 9 starts at 18 and copies 2 bytes, while row 10 starts at 20, copies
// nothing and is all zeros.
void glyph_row(const psf_file &font, std::uint32_t glyph, std::uint32_t row, std::uint8_t *out)
{
    const std::size_t bytes = psf_row_bytes(font.width);
    const std::uint64_t start = std::uint64_t{row} * bytes;
    const std::uint64_t have = start < font.charsize ? std::min<std::uint64_t>(bytes, font.charsize - start) : 0;
    if (have) std::memcpy(out, font.data + std::uint64_t{glyph} * font.charsize + start, have);
    // This also runs when the whole row was copied, and then it clears zero bytes.
    std::memset(out + have, 0, bytes - have);
}

std::string_view font_name_from_file(std::string_view path, std::string_view fallback)
{
    // "-" names standard input, which has no file name to use.
    if (path.empty() || path == "-") return fallback;
    if (std::size_t slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    static constexpr std::array<std::string_view, 9> extensions = {".gz", ".psf", ".psfu", ".bdf", ".pcf",
                                                                   ".otb", ".hex", ".txt", ".fnt"};
    // Passes repeat until one cuts nothing, so stacked extensions all go. "fonts/latin.psfu.gz"
    // loses ".gz" and then, in the same pass, ".psfu", and the result is "latin".
    for (bool cut = true; cut;) {
        cut = false;
        for (std::string_view extension : extensions)
            if (path.size() > extension.size() && path.ends_with(extension)) {
                path.remove_suffix(extension.size());
                cut = true;
            }
    }
    return path.empty() ? fallback : path;
}

std::vector<std::string> codes_not_written(const psf_file &font, const glyph_codes &codes, std::string_view format,
                                           bool writes_uncoded)
{
    std::vector<std::string> lost;
    // Picks the singular phrase for exactly 1: count(1, ...) gives "1 sequence has". Appending "
    // no place in BDF" then makes the full phrase.
    auto count = [](std::uint64_t n, const char *one, const char *more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    const std::string in_format = " in " + std::string(format);
    // The phrases come in a fixed order: sequences, code points past Unicode, surrogates, repeats,
    // then glyphs without a code point.
    if (codes.sequences)
        lost.push_back(count(codes.sequences, "sequence has", "sequences have") + " no place" + in_format);
    if (codes.beyond_unicode)
        lost.push_back(count(codes.beyond_unicode, "code point past U+10FFFF is", "code points past U+10FFFF are") +
                       " left out");
    if (codes.surrogates)
        lost.push_back(count(codes.surrogates, "surrogate code point (U+D800 to U+DFFF) is",
                             "surrogate code points (U+D800 to U+DFFF) are") + " left out");
    if (codes.repeated)
        lost.push_back(count(codes.repeated, "code point listed by a second glyph keeps",
                             "code points listed by a second glyph keep") + " the first glyph only");
    if (!writes_uncoded) {
        std::uint64_t uncoded = 0;
        // codes must come from this same font, so has_code has font.length entries. Glyphs that
        // only take part in sequences or repeats count here too.
        for (std::uint32_t glyph = 0; glyph < font.length; ++glyph) uncoded += !codes.has_code[glyph];
        if (uncoded)
            lost.push_back(count(uncoded, "glyph without a code point has", "glyphs without a code point have") +
                           " no place" + in_format);
    }
    return lost;
}

void text_sink::put(std::string_view text)
{
    // Once a write has failed, later calls do nothing, so error keeps the first failure.
    if (error || text.empty()) return;
    // errno is cleared first so a stale value is never reported. A failed write that sets no errno
    // is reported as EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) error = errno ? errno : EIO;
}

// Each put carries up to 4096 digits, which is 2048 bytes. With 3000 bytes, one put of 4096 digits
// happens after byte 2048 and one of 1904 digits at the end. A count of 0 puts nothing. The
// buffer's even size means used reaches it exactly.
void text_sink::put_hex(const std::uint8_t *bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char buffer[4096];
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && !error; ++i) {
        buffer[used++] = digits[bytes[i] >> 4];
        buffer[used++] = digits[bytes[i] & 0x0F];
        if (used == sizeof buffer || i + 1 == count) {
            put(std::string_view(buffer, used));
            used = 0;
        }
    }
}

void text_sink::print(const char *format, ...)
{
    if (error) return;
    std::va_list args;
    va_start(args, format);
    errno = 0;
    if (std::vfprintf(stream, format, args) < 0) error = errno ? errno : EIO;
    va_end(args);
}

namespace {

// psf_write's sink: the bytes gathered into pieces for a psf_bytes_writer.
struct psf_bytes_sink {
    // psf_bytes_put_byte casts the psfio pointer back to the whole sink, which relies on io
    // sitting at the sink's start.
    psfio io{};  // first member: the callback gets its own address back
    psf_bytes_out out{text_sink{nullptr}, {}, 0};
    const psf_bytes_writer *writer = nullptr;
    std::size_t used = 0;
    std::uint8_t buffer[4096];

    // This passes the pending bytes even when used is 0, so a writer's put must accept an empty
    // piece.
    void flush()
    {
        writer->put(out, std::span(buffer, used));
        used = 0;
    }
};

// This is the byte callback psf_write is given. On success it returns the byte. After a failed
// write it returns -1 with errno set to the sink's first error; the byte is still buffered.
int psf_bytes_put_byte(psfio *io, std::uint8_t byte)
{
    auto *sink = reinterpret_cast<psf_bytes_sink *>(io);
    sink->buffer[sink->used++] = byte;
    // Flushing only when the buffer is full makes every piece 4096 bytes except the last.
    if (sink->used == sizeof sink->buffer) sink->flush();
    if (!sink->out.out.error) return byte;
    errno = sink->out.out.error;
    return -1;
}

}  // namespace

// The refusal check comes before begin, so a refused font writes nothing at all. Otherwise the
// order is: begin, psf_write streaming bytes through psf_bytes_put_byte, a flush of the partial
// buffer, then end.
int write_psf_bytes(std::FILE *out, const psf_file &font, std::string_view name, const psf_bytes_writer &writer)
{
    if (psf_write_refusal(&font) != PSF_OK) return EINVAL;
    psf_bytes_sink sink;
    sink.out.out.stream = out;
    sink.out.name = name;
    sink.writer = &writer;
    sink.io.font = const_cast<psf_file *>(&font);  // writing reads the record only
    // Only writing happens here, so there is no input callback or handle.
    sink.io.get_byte = nullptr;
    sink.io.put_byte = psf_bytes_put_byte;
    sink.io.handle.dst = nullptr;
    sink.io.remaining = 0;
    writer.begin(sink.out);
    const psf_result code = psf_write(&sink.io);
    // If psf_write fails, neither the final flush nor end runs, and the output is left unfinished.
    if (code == PSF_OK) sink.flush();
    if (code == PSF_OK) writer.end(sink.out);
    // A stream error takes precedence over psf_write's result. A psf_write failure without one is
    // reported as EIO.
    if (sink.out.out.error) return sink.out.out.error;
    return code == PSF_OK ? 0 : EIO;
}
