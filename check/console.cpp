// console - what the Linux consoles make of a font, from its record alone.
// The facts behind the rules (glyph counts and sizes the kernel and setfont
// load, the VGA 9th column, the 16-bit Unicode map) are in consolefacts.h,
// each with where it was learned. The kernel clears and pads the screen with
// glyph 32 directly, past the Unicode table; with 512 glyphs VGA text mode
// takes the colour's intensity bit to choose the second half.
#include "console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "consolefacts.h"
#include "lookalike.h"
#include "messages.h"

namespace {


std::string number(std::uint64_t value) { return std::to_string(value); }

// "U+2500 to U+2502, U+2588" for a sorted list; past a few ranges, the
// count of the code points left.
std::string ranges_of(const std::vector<std::uint32_t> &sorted)
{
    constexpr std::size_t ranges_shown = 6;
    return code_point_ranges(sorted, " to ", ranges_shown);
}

bool on_vga(check_target target) { return target == check_target::linux || target == check_target::vga; }


// Symbols that systemctl and other common tools print.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> tool_symbols = {{
    {0x2022, 0x2022}, {0x2190, 0x2193}, {0x2500, 0x257F}, {0x2588, 0x2588}, {0x2591, 0x2593}, {0x25CF, 0x25CF}}};

struct reviewer {
    const psf_file &font;
    const console_places &places;
    std::vector<check_finding> &findings;

    void add(std::int64_t line, std::size_t column, check_level level, std::string message)
    {
        add_finding(findings, line, column, level, std::move(message));
    }

    std::int64_t line_of(std::uint64_t glyph) const
    {
        return glyph < places.glyph_lines.size() ? places.glyph_lines[glyph] : 0;
    }

    bool blank(std::uint64_t glyph) const
    {
        if (!font.data || glyph >= font.length) return true;
        const std::uint8_t *bytes = font.data + glyph * font.charsize;
        return std::all_of(bytes, bytes + font.charsize, [](std::uint8_t b) { return b == 0; });
    }

    // True when some row has its last pixel set.
    bool touches_right_edge(std::uint64_t glyph) const
    {
        if (!font.data || glyph >= font.length || font.height == 0 || font.width == 0) return false;
        const std::uint32_t row_bytes = font.charsize / font.height;
        const std::uint32_t last = font.width - 1;
        if (last / 8 >= row_bytes) return false;
        const std::uint8_t *bytes = font.data + glyph * font.charsize;
        for (std::uint32_t row = 0; row < font.height; ++row)
            if (bytes[row * row_bytes + last / 8] & (0x80 >> (last % 8))) return true;
        return false;
    }
};

using cp_glyph = std::pair<std::uint32_t, std::uint32_t>;

// Orders pairs that are in glyph order by code point, keeping the glyph
// order among equal code points: a counting sort a byte of the code point
// at a time, leaving out the bytes that all code points share. For a large
// table that is a fraction of a comparison sort's cost, and its counts stay
// in the cache.
void order_by_code_point(std::vector<cp_glyph> &pairs)
{
    constexpr int key_bytes = 4;
    constexpr std::size_t byte_values = 256;
    std::array<std::array<std::size_t, byte_values>, key_bytes> counts{};
    for (const cp_glyph &p : pairs)
        for (int b = 0; b < key_bytes; ++b) ++counts[b][(p.first >> (8 * b)) & 0xFF];
    std::vector<cp_glyph> other(pairs.size());
    for (int b = 0; b < key_bytes; ++b) {
        std::array<std::size_t, byte_values> &starts = counts[b];
        if (std::find(starts.begin(), starts.end(), pairs.size()) != starts.end()) continue;  // one value: in order
        std::size_t at = 0;
        for (std::size_t &start : starts) at += std::exchange(start, at);
        for (const cp_glyph &p : pairs) other[starts[(p.first >> (8 * b)) & 0xFF]++] = p;
        pairs.swap(other);
    }
}

// The single code points of the table (sequences aside), as (code point,
// glyph) pairs in code point order, then glyph order.
std::vector<cp_glyph> table_pairs(const psf_file &font)
{
    constexpr std::size_t counting_from = 4096;  // below, the counts' room costs more than sorting
    std::vector<cp_glyph> pairs;
    if (!psf_has_unicode_dir(&font)) return pairs;
    pairs.reserve(font.length);
    for (std::uint32_t glyph = 0; glyph < font.length; ++glyph)
        for (const psf_unicode_node *node = font.unicode_dir[glyph]; node && node->code_point != SEQ_SEPARATOR;
             node = node->next)
            pairs.emplace_back(node->code_point, glyph);
    // Fonts mostly give their glyphs code points in rising order, so the
    // table is often in order already; sorting a large one by comparison
    // would be most of this check's cost.
    const bool in_order = std::is_sorted(pairs.begin(), pairs.end());
    if (!in_order && pairs.size() >= counting_from)
        order_by_code_point(pairs);
    else if (!in_order)
        std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The glyph count: refused (an error naming it), or loaded only after
// setfont's error and second try, padded (a note).
void check_count(reviewer &r, std::uint64_t glyphs)
{
    const console_places &p = r.places;
    const std::uint64_t loaded = console_loaded_glyphs(glyphs, r.font.width);
    const std::uint64_t padded = console_padded_glyphs(glyphs);
    const std::string fix = padded ? "pad it to " + number(padded) + " glyphs with blank ones (gliffen-import: --glyphs " +
                                         number(padded) + ")"
                                   : "keep 512 glyphs at most";
    if (glyphs == 0)
        r.add(p.length_line, p.length_column, check_level::error,
              "setfont refuses a font of 0 glyphs (\"zero input font length\"): no console loads it");
    else if (loaded == 0)
        r.add(p.length_line, p.length_column, check_level::error,
              "the console loads 256 or 512 glyphs (setfont pads a font 8 pixels wide of fewer): it refuses this font "
              "of " + number(glyphs) + " glyphs " + number(r.font.width) + " pixels wide; " + fix);
    else if (loaded != glyphs)
        r.add(p.length_line, p.length_column, check_level::note,
              "the console loads 256 or 512 glyphs: at every load of this font of " + number(glyphs) +
                  " glyphs setfont prints an error (ioctl(KDFONTOP)), then pads it with blank glyphs to " +
                  number(loaded) + "; " + fix + " to load it without one");
}

void check_refusals(reviewer &r, check_target target)
{
    const psf_file &font = r.font;
    const console_places &p = r.places;
    // Past 64 x 128 no console loads the font; past 32 x 32 only the
    // framebuffer console of newer kernels does, so on the framebuffer alone
    // that is told, not counted as a refusal: Debian ships such fonts.
    const bool too_wide = font.width == 0 || font.width > console_fb_max_width;
    const bool too_tall = font.height == 0 || font.height > console_fb_max_height;
    const bool wide = too_wide || font.width > console_classic_max_size;
    const bool tall = too_tall || font.height > console_classic_max_size;
    const std::string size = number(font.width) + " x " + number(font.height);
    if (too_wide || too_tall)
        r.add(too_wide ? p.width_line : p.height_line, too_wide ? p.width_column : p.height_column, check_level::error,
              "no Linux console loads glyphs past 64 x 128 pixels, or of size 0: it refuses this font of " + size);
    else if (wide || tall)
        r.add(wide ? p.width_line : p.height_line, wide ? p.width_column : p.height_column,
              on_vga(target) ? check_level::error : check_level::note,
              "Linux 6.1 and setfont 2.5 load glyphs of 1 to 32 pixels each way: they refuse this font of " + size +
                  " (the framebuffer console of Linux 6.2 and later takes up to 64 x 128 from a setfont that passes them)");
    if (on_vga(target) && font.width != console_vga_width && !wide)
        r.add(p.width_line, p.width_column, check_level::error,
              "VGA text mode loads glyphs 8 pixels wide only (its 9th column is the hardware's): it refuses this font "
              "of width " + number(font.width) + "; use the framebuffer console (--target fb), or draw 8 pixels wide");
}

void check_space(reviewer &r, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    if (r.font.length > console_space_glyph && !r.blank(console_space_glyph))
        r.add(r.line_of(console_space_glyph), 1, check_level::warning,
              "glyph 32 is not blank: the console clears and pads the screen with glyph 32 whatever the Unicode table "
              "says, so the background shows its pixels; put the space at glyph 32");
    using pair = std::pair<std::uint32_t, std::uint32_t>;
    auto space = std::lower_bound(pairs.begin(), pairs.end(), pair{0x20, 0});
    if (space != pairs.end() && space->first == 0x20 && !std::binary_search(pairs.begin(), pairs.end(), pair{0x20, console_space_glyph}))
        r.add(r.line_of(space->second), 1, check_level::warning,
              "the table gives U+0020 (space) to glyph " + number(space->second) +
                  ", not to glyph 32: printed spaces show that glyph, while the console clears the screen with glyph 32; "
                  "put the space at glyph 32");
}

void check_control_positions(reviewer &r, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    std::vector<std::uint32_t> misplaced;
    std::uint32_t first_glyph = 0;
    for (auto [cp, glyph] : pairs) {
        if (cp < 0x20 || cp > 0x7E || glyph >= console_control_glyphs) continue;
        // Fine where the ASCII position holds the character too.
        bool at_home = std::binary_search(pairs.begin(), pairs.end(), std::pair<std::uint32_t, std::uint32_t>{cp, cp});
        if (at_home) continue;
        if (misplaced.empty() || glyph < first_glyph) first_glyph = glyph;
        misplaced.push_back(cp);
    }
    if (misplaced.empty()) return;
    r.add(r.line_of(first_glyph), 1, check_level::warning,
          "glyphs 0 to 31, the positions of control characters, hold the printable ASCII " + ranges_of(misplaced) +
              " while the ASCII positions do not: where the console shows a byte as the glyph at its own position "
              "(without UTF-8, or through the direct-to-font map) these characters show wrong; put ASCII at its own "
              "positions");
}

void check_shared(reviewer &r, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    std::uint64_t shared = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i)
        if (pairs[i].first == pairs[i + 1].first && (i == 0 || pairs[i - 1].first != pairs[i].first))
            if (shared++ == 0) first = i;
    if (!shared) return;
    const auto [cp, glyph] = pairs[first];
    const std::uint32_t other = pairs[first + 1].second;
    std::string more = shared > 1 ? " (and " + number(shared - 1) + " more code points on several glyphs)" : "";
    r.add(r.line_of(other), 1, check_level::warning,
          "the table gives " + code_point_text(cp) + " to glyph " + number(glyph) + " and to glyph " + number(other) + more +
              ": the console keeps one glyph for a code point, so the other never shows; leave each code point on "
              "one glyph");
}

void check_vga_joins(reviewer &r, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    if (r.font.width != console_vga_width) return;
    std::vector<std::uint32_t> apart;
    std::uint32_t first_glyph = UINT32_MAX;
    for (auto [cp, glyph] : pairs) {
        if (!console_joins_right(cp) || console_repeats_ninth_column(glyph) || !r.touches_right_edge(glyph)) continue;
        apart.push_back(cp);
        first_glyph = std::min(first_glyph, glyph);
    }
    if (apart.empty()) return;
    r.add(r.line_of(first_glyph), 1, check_level::warning,
          "the box drawings " + ranges_of(apart) + " lie outside glyphs 0xC0 to 0xDF (first glyph " +
              number(first_glyph) + "): VGA text mode repeats a glyph's 8th column into the 9th only there, so their "
              "lines show gaps; put them at 0xC0 to 0xDF (or 0x1C0 to 0x1DF)");
}

// Glyphs whose only code points lie past the console's 16-bit map.
void check_beyond_map(reviewer &r)
{
    if (!psf_has_unicode_dir(&r.font)) return;
    std::vector<std::uint32_t> unreached;
    std::uint64_t glyphs = 0;
    std::uint32_t first_glyph = 0;
    for (std::uint32_t glyph = 0; glyph < r.font.length; ++glyph) {
        const psf_unicode_node *node = r.font.unicode_dir[glyph];
        if (!node || node->code_point == SEQ_SEPARATOR) continue;
        bool reached = false;
        for (const psf_unicode_node *n = node; n && n->code_point != SEQ_SEPARATOR && !reached; n = n->next)
            reached = n->code_point <= console_last_code_point;
        if (reached) continue;
        // Code points past Unicode are told for themselves.
        const std::size_t before = unreached.size();
        for (const psf_unicode_node *n = node; n && n->code_point != SEQ_SEPARATOR; n = n->next)
            if (n->code_point <= PSF_UNICODE_LAST) unreached.push_back(n->code_point);
        if (unreached.size() == before) continue;
        if (glyphs++ == 0) first_glyph = glyph;
    }
    if (!glyphs) return;
    std::sort(unreached.begin(), unreached.end());
    unreached.erase(std::unique(unreached.begin(), unreached.end()), unreached.end());
    r.add(r.line_of(first_glyph), 1, check_level::warning,
          (glyphs == 1 ? "glyph " + number(first_glyph) + " has" : number(glyphs) + " glyphs (glyph " + number(first_glyph) +
                                                                        " first) have") +
              " only code points past U+FFFF (" + ranges_of(unreached) +
              "): the console's Unicode map holds 16-bit values, so no text shows " + (glyphs == 1 ? "it" : "them") +
              "; give " + (glyphs == 1 ? "it" : "them") + " a code point up to U+FFFF, or leave " +
              (glyphs == 1 ? "it" : "them") + " out");
}

void check_notes(reviewer &r, std::uint64_t glyphs, check_target target,
                 const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    if (on_vga(target) && console_loaded_glyphs(glyphs, r.font.width) == console_glyphs_max)
        r.add(r.places.length_line, r.places.length_column, check_level::note,
              "512 glyphs cost VGA text mode its bright colours: the intensity bit chooses the glyphs' half, so text "
              "has 8 colours");
    if (!psf_has_unicode_dir(&r.font)) return;
    std::vector<std::uint32_t> missing;
    for (auto [low, high] : tool_symbols)
        for (std::uint32_t cp = low; cp <= high; ++cp) {
            auto at = std::lower_bound(pairs.begin(), pairs.end(), std::pair<std::uint32_t, std::uint32_t>{cp, 0});
            if (at == pairs.end() || at->first != cp) missing.push_back(cp);
        }
    if (!missing.empty())
        r.add(0, 0, check_level::note,
              "the table has no glyph for " + ranges_of(missing) +
                  ", symbols that systemctl and other common tools print: the console shows a replacement for them");
}

// Told at the glyph of the group's second character, the one a reader
// takes for the first.
void check_lookalikes(reviewer &r, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    for (const std::vector<std::uint32_t> &group : identical_lookalikes(r.font)) {
        auto at = std::lower_bound(pairs.begin(), pairs.end(), std::pair<std::uint32_t, std::uint32_t>{group[1], 0});
        r.add(at != pairs.end() ? r.line_of(at->second) : 0, 1, check_level::warning, lookalike_warning(group));
    }
}

bool console_vga_loads(const psf_file &font)
{
    return font.width == console_vga_width && font.height > 0 && font.height <= console_vga_max_height;
}

}  // namespace

std::uint64_t console_glyph_count(std::uint64_t length, bool psf1)
{
    // gliffen pads a PSF1 font to 256 or 512 glyphs and keeps 512 at most.
    return psf1 ? console_padded_glyphs(std::min(length, console_glyphs_max)) : length;
}

void check_console(const psf_file &font, std::uint64_t glyphs, check_target target, const console_places &places,
                   std::vector<check_finding> &findings)
{
    if (target == check_target::none) return;
    reviewer r{font, places, findings};
    if (target == check_target::linux && !console_vga_loads(font) && font.width > 0 && font.height > 0) {
        // Such a font is made for the framebuffer console: told, and checked for it.
        r.add(places.width_line, places.width_column, check_level::note,
              "VGA text mode loads glyphs 8 pixels wide and at most 32 rows: this font of " + number(font.width) + " x " +
                  number(font.height) + " is for the framebuffer console and is checked for it (--target vga checks it "
                  "for VGA text mode)");
        target = check_target::fb;
    }
    check_count(r, glyphs);
    check_refusals(r, target);
    const auto pairs = table_pairs(font);
    check_space(r, pairs);
    check_control_positions(r, pairs);
    check_shared(r, pairs);
    check_beyond_map(r);
    check_lookalikes(r, pairs);
    if (on_vga(target)) check_vga_joins(r, pairs);
    check_notes(r, glyphs, target, pairs);
}
