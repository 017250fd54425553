// text.cpp - a text sample: UTF-8 in, the glyphs the console would show
// out, drawn as PNG or with block characters.
#include "chart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "raster.h"

namespace {

constexpr int text_margin = 4;
constexpr int tab_stop = 8;

// Decodes one UTF-8 character at text[pos]: its code point, or false for
// bytes that are not UTF-8 (overlong forms and surrogates too).
bool next_code_point(std::string_view text, std::size_t &pos, std::uint32_t &cp)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra;
    std::uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, min = 0x10000, cp = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - pos <= static_cast<std::size_t>(extra)) return false;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > PSF_UNICODE_LAST || psf_is_surrogate(cp)) return false;
    pos += static_cast<std::size_t>(extra) + 1;
    return true;
}

// The sequences of a font's table, found by their first code point.
struct sequence_index {
    std::vector<std::uint32_t> points;  // all sequences' code points, one after another
    struct entry {
        std::uint32_t start;   // in points
        std::uint32_t length;  // code points
        std::uint32_t glyph;
    };
    std::vector<entry> entries;  // by their code points (a sequence before its extensions), then by glyph
    std::uint32_t longest = 1;   // code points of the longest sequence (1 without any)

    std::uint32_t point(const entry &e, std::uint32_t k) const { return points[e.start + k]; }
};

sequence_index index_sequences(const psf_file &font)
{
    sequence_index index;
    for (std::uint32_t g = 0; g < font.length; ++g) {
        const psf_unicode_node *n = font.unicode_dir[g];
        while (n && n->code_point != SEQ_SEPARATOR) n = n->next;
        while (n) {  // n: a separator
            const auto start = static_cast<std::uint32_t>(index.points.size());
            for (n = n->next; n && n->code_point != SEQ_SEPARATOR; n = n->next)
                index.points.push_back(n->code_point);
            const auto length = static_cast<std::uint32_t>(index.points.size()) - start;
            if (length >= 2) index.entries.push_back({start, length, g});
            index.longest = std::max(index.longest, length);
        }
    }
    std::sort(index.entries.begin(), index.entries.end(), [&index](const auto &a, const auto &b) {
        const auto pa = index.points.begin() + a.start, pb = index.points.begin() + b.start;
        if (std::lexicographical_compare(pa, pa + a.length, pb, pb + b.length)) return true;
        if (std::lexicographical_compare(pb, pb + b.length, pa, pa + a.length)) return false;
        return a.glyph < b.glyph;
    });
    return index;
}

// The longest sequence of the table that `line` starts with (the first
// glyph of those with the same one): its glyph and length, or a length of
// 0. The sequences sharing the part matched so far lie next to
// each other in the index, so each further code point narrows a range: the
// cost is the length matched, not the number of sequences.
std::pair<std::uint32_t, std::uint32_t> longest_sequence(const sequence_index &index,
                                                         std::span<const std::uint32_t> line)
{
    std::uint32_t glyph = 0, matched = 0;
    auto lo = index.entries.begin(), hi = index.entries.end();
    for (std::uint32_t k = 0;; ++k) {
        // Sequences of k code points are whole matches: the first is the
        // lowest glyph of them. They sort before their extensions.
        if (lo != hi && lo->length == k) {
            glyph = lo->glyph;
            matched = k;
            while (lo != hi && lo->length == k) ++lo;
        }
        if (lo == hi || k == line.size()) break;
        const std::uint32_t cp = line[k];
        // Often every sequence left goes on alike: then nothing to search.
        if (index.point(*lo, k) == cp && index.point(*(hi - 1), k) == cp) continue;
        lo = std::partition_point(lo, hi, [&](const auto &e) { return index.point(e, k) < cp; });
        hi = std::partition_point(lo, hi, [&](const auto &e) { return index.point(e, k) == cp; });
    }
    return {glyph, matched};
}

// The console's lookup of one character, remembered: the library's lookup
// walks the whole table each time.
struct lookup_cache {
    const psf_file &font;
    bool unicode;
    std::unordered_map<std::uint32_t, std::uint32_t> known;  // code point -> glyph or hollow_box

    std::uint32_t glyph_of(std::uint32_t cp)
    {
        auto found = known.find(cp);
        if (found != known.end()) return found->second;
        std::uint32_t glyph = hollow_box;
        if (!unicode) {
            if (cp < font.length) glyph = cp;
        } else {
            std::uint32_t index = 0;
            if (psf_unicode_lookup(&font, cp, &index) == PSF_OK) glyph = index;
        }
        known.emplace(cp, glyph);
        return glyph;
    }
};

struct text_size {
    std::uint64_t width, height;
};

text_size measure_text(const psf_file &font, const text_sample &sample, int scale)
{
    // A glyph larger than the largest image can never fit.
    if (font.width > max_image_width || font.height > max_image_height)
        return {std::max<std::uint64_t>(font.width, max_image_width + 1),
                std::max<std::uint64_t>(font.height, max_image_height + 1)};
    std::size_t widest = 0;
    for (const auto &line : sample.lines) widest = std::max(widest, line.size());
    return {2 * text_margin + static_cast<std::uint64_t>(widest) * font.width * static_cast<std::uint64_t>(scale),
            2 * text_margin + static_cast<std::uint64_t>(sample.lines.size()) * font.height *
                                  static_cast<std::uint64_t>(scale)};
}

bool text_fits(text_size s)
{
    return s.width <= max_image_width && s.height <= max_image_height &&
           s.width * s.height <= max_image_pixels;
}

// The most that any picture of the sample can hold at scale 1, the
// smallest: a sample that has more is refused whatever the options, so
// shaping stops there instead of going through the rest of the text.
struct sample_bounds {
    std::uint64_t glyph_width, glyph_height;

    bool fits(std::uint64_t widest, std::uint64_t lines) const
    {
        return text_fits({2 * text_margin + widest * glyph_width, 2 * text_margin + lines * glyph_height});
    }
};

// Shapes one line's code points into glyphs (appended to the sample), up
// to `most` glyphs.
void shape_line(std::span<const std::uint32_t> line, std::uint64_t most, const sequence_index &sequences,
                lookup_cache &cache, std::unordered_set<std::uint32_t> &missing_seen, text_sample &sample)
{
    std::vector<std::uint32_t> glyphs;
    for (std::size_t i = 0; i < line.size() && glyphs.size() < most;) {
        auto [seq_glyph, seq_length] = longest_sequence(sequences, line.subspan(i));
        if (seq_length) {
            glyphs.push_back(seq_glyph);
            i += seq_length;
            continue;
        }
        std::uint32_t glyph = cache.glyph_of(line[i]);
        if (glyph == hollow_box) {
            if (missing_seen.insert(line[i]).second) sample.missing.push_back(line[i]);
            glyph = cache.unicode ? cache.glyph_of(0xFFFD) : hollow_box;
            sample.replacement = glyph != hollow_box;
        }
        glyphs.push_back(glyph);
        ++i;
    }
    sample.lines.push_back(std::move(glyphs));
}

}  // namespace

std::string shape_text(const psf_file &font, std::string_view text, text_sample &sample)
{
    sample = text_sample{};
    const bool unicode = psf_has_unicode_dir(&font);
    sequence_index sequences;
    if (unicode) sequences = index_sequences(font);
    lookup_cache cache{font, unicode, {}};
    std::unordered_set<std::uint32_t> missing_seen;
    const sample_bounds bounds{std::max<std::uint64_t>(font.width, 1), std::max<std::uint64_t>(font.height, 1)};
    // A glyph takes at most `longest` code points of a line: a line of more
    // than this many holds more glyphs than any picture.
    const std::uint64_t max_glyphs = max_image_width / bounds.glyph_width + 1;
    const std::uint64_t max_points = max_glyphs * sequences.longest;

    std::vector<std::uint32_t> points;
    std::size_t widest = 0;
    std::size_t line_number = 1;
    auto end_line = [&](bool line_feed) {
        if (line_feed && !points.empty() && points.back() == '\r') points.pop_back();
        shape_line(points, max_glyphs, sequences, cache, missing_seen, sample);
        points.clear();
        widest = std::max(widest, sample.lines.back().size());
        if (!bounds.fits(widest, sample.lines.size())) sample.cut_short = true;
    };
    for (std::size_t pos = 0; pos < text.size() && !sample.cut_short;) {
        std::uint32_t cp;
        if (!next_code_point(text, pos, cp))
            return "The text is not UTF-8 (line " + std::to_string(line_number) + ")";
        if (cp == '\n') {
            end_line(true);
            ++line_number;
            // A text that ends with a line end has no further line.
            if (pos == text.size()) return {};
        } else if (cp == '\t') {
            do points.push_back(' ');
            while (points.size() % tab_stop != 0);
        } else {
            points.push_back(cp);
        }
        if (points.size() > max_points) {
            // More glyphs than any picture holds, whatever they are: the
            // line is shaped as far as that shows.
            points.resize(static_cast<std::size_t>(max_points));
            end_line(false);
            sample.cut_short = true;
        }
    }
    if (!sample.cut_short) end_line(false);
    return {};
}

int default_text_scale(const psf_file &font)
{
    if (font.height == 0) return 1;
    return static_cast<int>(std::clamp<std::uint32_t>((24 + font.height - 1) / font.height, 1, 8));
}

std::string check_text_size(const psf_file &font, const text_sample &sample, int scale)
{
    if (std::string message = glyph_size_message(font); !message.empty()) return message;
    text_size s = measure_text(font, sample, scale);
    if (text_fits(s)) return {};
    std::string message = std::string("The text sample would be ") + (sample.cut_short ? "more than " : "") +
                          std::to_string(s.width) + " x " +
                          std::to_string(s.height) + " pixels, more than " +
                          std::to_string(max_image_width) + " wide, " + std::to_string(max_image_height) +
                          " high or " + std::to_string(max_image_pixels) + " in all";
    for (int smaller = scale - 1; smaller >= 1; --smaller) {
        if (text_fits(measure_text(font, sample, smaller)))
            return message + "; --scale " + std::to_string(smaller) + " makes it fit";
    }
    return message + "; a shorter text, or --terminal, shows it";
}

std::string write_text_png(const psf_file &font, const text_sample &sample, int scale, std::FILE *out)
{
    text_size s = measure_text(font, sample, scale);
    const auto width = static_cast<int>(s.width);
    const int line_height = static_cast<int>(font.height) * scale;
    band b(width, std::max(line_height, text_margin));
    png_shape shape;
    shape.width = static_cast<std::uint32_t>(s.width);
    shape.height = static_cast<std::uint32_t>(s.height);
    constexpr std::uint8_t black = 0, white = 1;
    std::string message;
    std::unique_ptr<png_writer, void (*)(png_writer *)> writer(png_start(out, shape, message), png_release);
    if (!writer) return message;
    b.clear(white);
    if (!b.put_rows(writer.get(), text_margin, message)) return message;
    const int advance = static_cast<int>(font.width) * scale;
    for (const auto &line : sample.lines) {
        b.clear(white);
        int x = text_margin;
        for (std::uint32_t glyph : line) {
            b.glyph(x, 0, font, glyph, scale, black, white);
            x += advance;
        }
        if (!b.put_rows(writer.get(), line_height, message)) return message;
    }
    b.clear(white);
    if (!b.put_rows(writer.get(), text_margin, message)) return message;
    if (!png_finish(writer.get(), message)) return message;
    return {};
}

std::string write_text_terminal(const psf_file &font, const text_sample &sample, std::FILE *out)
{
    std::string row;
    for (const auto &line : sample.lines) {
        for (std::uint32_t y = 0; y < font.height; y += 2) {
            row.clear();
            for (std::uint32_t glyph : line) append_block_row(row, font, glyph, y, static_cast<int>(font.width));
            // Trailing blanks are left out: they only make the line wrap sooner.
            while (!row.empty() && row.back() == ' ') row.pop_back();
            row += '\n';
            std::fputs(row.c_str(), out);
        }
    }
    if (std::ferror(out)) return std::strerror(errno ? errno : EIO);
    return {};
}
