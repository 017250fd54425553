// choose.cpp - the choice of glyphs and their placement in the cell.
//
// Lookups go through tables indexed by code point, made of pages of 256
// entries allocated where a code point is used, so the work is linear in
// the number of glyphs and symbols and the memory follows the fonts, not
// the size of Unicode.
#include "choose.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "charsets.h"
#include "cp437.h"
#include "messages.h"
#include "outline.h"

namespace {

constexpr std::uint32_t none = UINT32_MAX;

// A table of T by code point; entries never set read as `blank`.
template <typename T>
class code_point_table {
public:
    explicit code_point_table(T blank) : blank_(blank), pages_((PSF_UNICODE_LAST >> 8) + 1) {}
    const T &operator[](std::uint32_t cp) const
    {
        const auto &page = pages_[cp >> 8];
        return page ? (*page)[cp & 0xFF] : blank_;
    }
    T &at(std::uint32_t cp)
    {
        auto &page = pages_[cp >> 8];
        if (!page) {
            page = std::make_unique<std::array<T, 256>>();
            page->fill(blank_);
        }
        return (*page)[cp & 0xFF];
    }
    bool page_used(std::uint32_t cp) const { return pages_[cp >> 8] != nullptr; }

private:
    T blank_;
    std::vector<std::unique_ptr<std::array<T, 256>>> pages_;
};

struct glyph_ref {
    std::uint32_t source = none;
    std::uint32_t glyph = none;
    bool too_wide = false;  // the font has it, but wider than the cell
    source_ref ref() const { return {source, glyph}; }
};

// Every code point that some font can give a whole glyph for, the first
// font winning. Glyphs wider than the cell are left out: half a glyph is
// worse than none, and the symbol may still find another in its class.
code_point_table<glyph_ref> usable_glyphs(const std::vector<source_font> &sources, std::uint32_t cell_width)
{
    code_point_table<glyph_ref> table{glyph_ref{}};
    for (std::uint32_t s = 0; s < sources.size(); ++s) {
        const std::vector<source_glyph> &glyphs = sources[s].glyphs;
        for (std::uint32_t i = 0; i < glyphs.size(); ++i) {
            const source_glyph &g = glyphs[i];
            if (g.code_point > PSF_UNICODE_LAST || table[g.code_point].source != none) continue;
            if (g.width > cell_width) {
                table.at(g.code_point).too_wide = true;
                continue;
            }
            table.at(g.code_point) = {s, i, false};
        }
    }
    return table;
}

// Equivalence classes, built as console-setup's tools build them, so that
// the same files give the same layout: a line joins its code points to the
// class of its first printable one (which must not be the last on the
// line), each newcomer going to the front; a line that joins two classes
// puts the other class's members, one by one, in front. The order decides
// which member's glyph serves the class and which code page 437 position
// it takes. A merge moves the smaller class, so chains of lines take
// n log n, not n^2.
struct class_list {
    std::deque<std::uint32_t> items;  // may hold a code point twice, as the order needs
    bool flipped = false;             // the order is `items` back to front

    std::size_t size() const { return items.size(); }
    std::uint32_t at(std::size_t i) const { return flipped ? items[items.size() - 1 - i] : items[i]; }
    void push_front(std::uint32_t cp) { flipped ? items.push_back(cp) : items.push_front(cp); }
    void push_back(std::uint32_t cp) { flipped ? items.push_front(cp) : items.push_back(cp); }
};

struct class_table {
    code_point_table<std::uint32_t> class_of{none};  // none: in no class
    std::vector<class_list> lists;                    // by class
};

bool is_printable(std::uint32_t cp)
{
    return (cp >= 0x20 && cp <= 0x7E) || cp >= 0xA0;
}

// Joins class `other` into u's class `into`: the result is `other` back to
// front, then `into`. Returns the class that holds both.
std::uint32_t merge_classes(class_table &t, std::uint32_t into, std::uint32_t other)
{
    class_list &a = t.lists[into], &b = t.lists[other];
    if (b.size() <= a.size()) {
        for (std::size_t i = 0; i < b.size(); ++i) {
            a.push_front(b.at(i));
            t.class_of.at(b.at(i)) = into;
        }
        b = class_list{};
        return into;
    }
    b.flipped = !b.flipped;
    for (std::size_t i = 0; i < a.size(); ++i) {
        b.push_back(a.at(i));
        t.class_of.at(a.at(i)) = other;
    }
    a = class_list{};
    return other;
}

class_table make_classes(const std::vector<std::vector<std::uint32_t>> &lines)
{
    class_table t;
    for (const std::vector<std::uint32_t> &line : lines) {
        // The line's own symbol: its first printable code point before the last.
        std::size_t first = 0;
        while (first + 1 < line.size() && !is_printable(line[first])) ++first;
        if (first + 1 >= line.size()) continue;
        const std::uint32_t u = line[first];
        std::uint32_t home = t.class_of[u];
        if (home == none) {
            home = static_cast<std::uint32_t>(t.lists.size());
            t.lists.emplace_back().items.push_back(u);
            t.class_of.at(u) = home;
        }
        for (std::size_t i = first + 1; i < line.size(); ++i) {
            const std::uint32_t v = line[i];
            if (!is_printable(v)) continue;
            const std::uint32_t theirs = t.class_of[v];
            if (theirs == none) {
                t.lists[home].push_front(v);
                t.class_of.at(v) = home;
            } else if (theirs != home) {
                home = merge_classes(t, home, theirs);
            } else {
                t.lists[home].push_front(v);
            }
        }
    }
    return t;
}

// Copies a glyph into its slot on the baseline `ascent` rows below the top
// of the cell; returns false when pixels fell outside the cell.
bool place_glyph(const source_font &source, const source_glyph &g, std::int64_t ascent,
                 std::uint32_t width, std::uint32_t height, std::uint8_t *slot)
{
    const std::size_t in_stride = psf_row_bytes(g.width), out_stride = psf_row_bytes(width);
    const std::int64_t top = ascent - (std::int64_t{g.y} + g.height);
    const std::uint8_t *in = source.bits.data() + g.bits;
    // The usual case, a glyph wholly inside the cell: whole bytes, shifted.
    if (g.x >= 0 && std::int64_t{g.x} + g.width <= std::int64_t{width} && top >= 0 &&
        top + g.height <= std::int64_t{height}) {
        const unsigned shift = static_cast<unsigned>(g.x) & 7;
        const std::size_t base = static_cast<std::size_t>(g.x) >> 3;
        for (std::uint32_t r = 0; r < g.height; ++r) {
            const std::uint8_t *row = in + r * in_stride;
            std::uint8_t *out = slot + (static_cast<std::size_t>(top) + r) * out_stride + base;
            for (std::size_t k = 0; k < in_stride; ++k) {
                out[k] |= static_cast<std::uint8_t>(row[k] >> shift);
                // Bits spill into the next byte only where the glyph's own
                // pixels are, which lie inside the cell.
                std::uint8_t spill = static_cast<std::uint8_t>(row[k] << (8 - shift));
                if (shift && spill) out[k + 1] |= spill;
            }
        }
        return true;
    }
    bool clipped = false;
    for (std::uint32_t r = 0; r < g.height; ++r) {
        const std::uint8_t *row = in + r * in_stride;
        std::int64_t y = top + r;
        bool row_inside = y >= 0 && y < std::int64_t{height};
        for (std::uint32_t c = 0; c < g.width; ++c) {
            if (!(row[c >> 3] & (0x80 >> (c & 7)))) continue;
            std::int64_t x = std::int64_t{g.x} + c;
            if (!row_inside || x < 0 || x >= std::int64_t{width}) {
                clipped = true;
                continue;
            }
            slot[y * out_stride + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    }
    return !clipped;
}

// The positions of a console font of `count` glyphs as they are given out:
// a symbol of code page 437 takes its own position while it is free, the
// others the first free one.
struct position_pool {
    std::vector<bool> taken;
    std::uint32_t free;
    std::uint32_t cursor = 0;  // no free position before it

    explicit position_pool(std::uint32_t count) : taken(count, false), free(count) {}
    std::uint32_t take(int own)
    {
        std::uint32_t at;
        if (own > 0 && static_cast<std::uint32_t>(own) < taken.size() && !taken[static_cast<std::uint32_t>(own)]) {
            at = static_cast<std::uint32_t>(own);
        } else {
            while (taken[cursor]) ++cursor;
            at = cursor;
        }
        taken[at] = true;
        --free;
        return at;
    }
};

// What the choice works from: the fonts' glyphs by code point, the
// classes, and the code points already given a slot.
struct choice_context {
    const choice_options &options;
    code_point_table<glyph_ref> table;
    class_table classes;
    class_list alone{std::deque<std::uint32_t>(1)};  // a code point in no class, as a class of its own
    std::vector<bool> placed = std::vector<bool>(PSF_UNICODE_LAST + 1, false);
};

// A class as a list; a code point in no class is a class of its own (held
// in `alone` until the next call).
const class_list &members_of(choice_context &c, std::uint32_t cp)
{
    if (c.classes.class_of[cp] != none) return c.classes.lists[c.classes.class_of[cp]];
    c.alone.items[0] = cp;
    return c.alone;
}

// The glyph that serves a class: its first member that a font has.
// `too_wide`, if given, is set when a member before it was left out for
// its width.
glyph_ref serving_glyph(const choice_context &c, const class_list &members, bool *too_wide)
{
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::uint32_t cp = members.at(i);
        if (too_wide && c.table[cp].too_wide) *too_wide = true;
        if (c.table[cp].source != none) return c.table[cp];
    }
    return glyph_ref{};
}

// The character sets list the control characters, which a console never
// draws from the font's table: they take no slot.
bool takes_no_slot(const choice_options &options, std::uint32_t cp)
{
    return options.use_sets && !is_printable(cp);
}

void mark_placed(choice_context &c, const class_list &members)
{
    for (std::size_t i = 0; i < members.size(); ++i) c.placed[members.at(i)] = true;
}

// Without sets: every code point some font has a glyph for (or one too
// wide), in code point order.
std::vector<wanted_symbol> every_symbol_of_the_fonts(const code_point_table<glyph_ref> &table)
{
    std::vector<wanted_symbol> all;
    for (std::uint32_t cp = 0; cp <= PSF_UNICODE_LAST; ++cp) {
        if (!table.page_used(cp)) {
            cp |= 0xFF;
            continue;
        }
        if (table[cp].source != none || table[cp].too_wide) all.push_back({cp, false});
    }
    return all;
}

// The glyph count: the one asked for, or, without one, a slot for every
// symbol the fonts can draw (as options.count_for rounds it up).
std::uint32_t glyph_count(choice_context &c, const std::vector<wanted_symbol> &symbols, choice_report &report)
{
    if (c.options.glyphs) return c.options.glyphs;
    std::size_t needed = 0;
    for (const wanted_symbol &symbol : symbols) {
        if (c.placed[symbol.code_point] || takes_no_slot(c.options, symbol.code_point)) continue;
        const class_list &members = members_of(c, symbol.code_point);
        if (serving_glyph(c, members, nullptr).source == none) continue;
        mark_placed(c, members);
        ++needed;
    }
    std::fill(c.placed.begin(), c.placed.end(), false);
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(needed, max_glyph_count + 1));
    if (c.options.count_for && count <= max_glyph_count) {
        const std::uint32_t chosen = c.options.count_for(count);
        report.padding = chosen > count ? chosen - count : 0;
        count = chosen;
    }
    return count;
}

// A glyph left out for its width, reported once, when a symbol asks for it.
void report_too_wide(const choice_context &c, const class_list &members, std::vector<bool> &reported,
                     choice_report &report)
{
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::uint32_t cp = members.at(i);
        if (c.table[cp].source != none) break;
        if (!c.table[cp].too_wide || reported[cp]) continue;
        report.too_wide.push_back(cp);
        reported[cp] = true;
    }
}

// What each position shows: the glyph and the symbol it was chosen for.
struct slots {
    std::vector<glyph_ref> glyph;
    std::vector<std::uint32_t> symbol;
};

// The code page 437 position of a class: that of its first member that
// has one, or -1.
int own_position(const class_list &members)
{
    int own = -1;
    for (std::size_t i = 0; i < members.size() && own <= 0; ++i) own = cp437_position(members.at(i));
    return own;
}

// Symbols of code page 437 (or like one) are placed at once; the others
// wait until they are all in, and then fill the free positions in order.
slots place_symbols(choice_context &c, const std::vector<wanted_symbol> &symbols, std::uint32_t count,
                    choice_report &report)
{
    struct waiting {
        std::uint32_t symbol;
        glyph_ref glyph;
    };
    std::vector<waiting> delayed;
    std::vector<bool> wide_reported(PSF_UNICODE_LAST + 1, false);
    position_pool pool(count);
    slots placed{std::vector<glyph_ref>(count), std::vector<std::uint32_t>(count, none)};
    for (const wanted_symbol &symbol : symbols) {
        const std::uint32_t u = symbol.code_point;
        if (c.placed[u] || takes_no_slot(c.options, u)) continue;
        const class_list &members = members_of(c, u);
        bool too_wide = false;
        const glyph_ref chosen = serving_glyph(c, members, &too_wide);
        report_too_wide(c, members, wide_reported, report);
        if (chosen.source == none) {
            // A glyph left out for its width has been reported as such.
            // Every character the symbol's class stands for comes out
            // missing, not only the one the set names (U+25C0 for U+2190).
            if (!symbol.quiet && !too_wide)
                for (std::size_t i = 0; i < members.size(); ++i) report.missing.push_back(members.at(i));
            continue;
        }
        if (delayed.size() >= pool.free) {
            if (!symbol.quiet) report.no_room.push_back(u);
            continue;
        }
        if (const int own = own_position(members); own > 0) {
            const std::uint32_t at = pool.take(own);
            placed.glyph[at] = chosen;
            placed.symbol[at] = u;
        } else {
            delayed.push_back({u, chosen});
        }
        mark_placed(c, members);
    }
    for (const waiting &w : delayed) {
        const std::uint32_t at = pool.take(-1);
        placed.glyph[at] = w.glyph;
        placed.symbol[at] = w.symbol;
    }
    return placed;
}

// Each table entry: the symbol's class in its own order, as console-setup's
// tools write it, so that the entry leads with the member whose glyph
// serves the class where the font has it (the arrow at code page 437's
// 0x1A, not the triangle in the same class that a set may name), and the
// table is theirs byte for byte.
void list_code_points(choice_context &c, const slots &placed, console_font &result)
{
    const std::uint32_t count = result.length;
    result.code_points.resize(count);
    std::vector<bool> listed(PSF_UNICODE_LAST + 1, false);
    for (std::uint32_t at = 0; at < count; ++at) {
        const std::uint32_t u = placed.symbol[at];
        if (u == none) continue;
        std::vector<std::uint32_t> &list = result.code_points[at];
        const class_list &members = members_of(c, u);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::uint32_t cp = members.at(i);
            if (listed[cp] || table_cannot_hold(cp)) continue;
            listed[cp] = true;
            list.push_back(cp);
        }
    }
}

}  // namespace

void choose_glyphs(const std::vector<source_font> &sources, const choice_options &options,
                   console_font &result, choice_report &report)
{
    result = console_font{};
    if (sources.empty()) return;
    const source_font &first = sources.front();
    result.width = options.width ? options.width : first.cell_width;
    result.height = options.height ? options.height : first.cell_height;
    choice_context c{options, usable_glyphs(sources, result.width), make_classes(options.classes)};

    std::vector<wanted_symbol> all;
    if (!options.use_sets) all = every_symbol_of_the_fonts(c.table);
    const std::vector<wanted_symbol> &symbols = options.use_sets ? options.symbols : all;

    result.length = glyph_count(c, symbols, report);
    if (result.length > max_glyph_count) return;  // the caller refuses it

    const slots placed = place_symbols(c, symbols, result.length, report);
    list_code_points(c, placed, result);
    result.glyphs.resize(result.length);
    for (std::uint32_t at = 0; at < result.length; ++at) result.glyphs[at] = placed.glyph[at].ref();
}

void draw_glyphs(const std::vector<source_font> &sources, const console_font &font, std::uint8_t *bits,
                 choice_report &report)
{
    if (sources.empty()) return;
    const std::int64_t ascent = sources.front().ascent;
    const std::uint64_t charsize = glyph_bytes(font.width, font.height);
    for (std::uint32_t at = 0; at < font.length; ++at) {
        const source_ref &ref = font.glyphs[at];
        if (ref.source == none) continue;
        const source_font &source = sources[ref.source];
        const source_glyph &g = source.glyphs[ref.glyph];
        if (!place_glyph(source, g, ascent, font.width, font.height, bits + at * charsize))
            report.clipped.push_back(g.code_point);
    }
}

psf_result make_font_record(const std::vector<source_font> &sources, const console_font &font, psf_file &record,
                            choice_report &report)
{
    if (psf_result code = psf_file_create(&record, font.width, font.height, font.length, 1)) return code;
    if (font.length) {
        std::memset(record.data, 0, std::size_t{font.length} * record.charsize);
        draw_glyphs(sources, font, record.data, report);
    }
    // Each list goes in as one text: the parser appends at the list's end,
    // where adding code points one by one would walk the list each time.
    std::string text;
    char entry[16];
    for (std::uint32_t at = 0; at < font.length; ++at) {
        if (font.code_points[at].empty()) continue;
        text.clear();
        for (std::uint32_t cp : font.code_points[at]) {
            std::snprintf(entry, sizeof entry, "[%X];", static_cast<unsigned>(cp));
            text += entry;
        }
        if (psf_result code = psf_unicode_from_string(&record, static_cast<std::uint16_t>(at), text.c_str()))
            return code;
    }
    return PSF_OK;
}

std::vector<std::string> outline_warnings(const std::vector<source_font> &sources, const console_font &result)
{
    // Which font served each code point of the result: the first that has it.
    std::vector<std::uint32_t> shown;
    for (const auto &list : result.code_points) shown.insert(shown.end(), list.begin(), list.end());
    std::sort(shown.begin(), shown.end());
    std::vector<bool> claimed(shown.size(), false);
    auto claim = [&](std::uint32_t cp) {
        auto it = std::lower_bound(shown.begin(), shown.end(), cp);
        if (it == shown.end() || *it != cp || claimed[std::size_t(it - shown.begin())]) return false;
        claimed[std::size_t(it - shown.begin())] = true;
        return true;
    };
    std::string condensed, clipped, left_out;
    std::size_t condensed_count = 0, clipped_count = 0, left_out_count = 0;
    // A font may condense hundreds of glyphs (accents stacked on capitals,
    // presentation forms): a warning names the first few and counts the rest.
    constexpr std::size_t names_shown = 24;
    auto list = [](std::string &text, std::size_t &count, const std::string &item) {
        if (count++ < names_shown) text += (count > 1 ? ", " : "") + item;
    };
    auto more = [](std::size_t count) {
        return count > names_shown ? " and " + std::to_string(count - names_shown) + " more" : std::string();
    };
    for (const source_font &font : sources) {
        std::vector<std::uint32_t> mine;
        for (const source_glyph &g : font.glyphs)
            if (claim(g.code_point)) mine.push_back(g.code_point);
        for (std::uint32_t cp : font.condensed)
            if (std::binary_search(mine.begin(), mine.end(), cp))
                list(condensed, condensed_count, character_text(cp));
        for (const auto &[cp, pixels] : font.lost_ink) {
            if (!std::binary_search(mine.begin(), mine.end(), cp)) continue;
            list(clipped, clipped_count, character_text(cp) + ": " + counted(pixels, "pixel", "pixels"));
        }
        for (std::uint32_t cp : font.left_out)
            list(left_out, left_out_count, code_point_text(cp));
    }
    std::vector<std::string> warnings;
    if (condensed_count)
        warnings.push_back(counted(condensed_count, "glyph", "glyphs") + " reaching past the " +
                           cell_size_text(result.width, result.height) + " cell " +
                           (condensed_count == 1 ? "is" : "are") + " condensed to keep all " + std::string(condensed_count == 1 ? "its" : "their") + " ink: " + condensed +
                           more(condensed_count));
    if (clipped_count)
        warnings.push_back(std::to_string(clipped_count) + (clipped_count == 1 ? " glyph still loses" : " glyphs still lose") +
                           " ink outside the " + cell_size_text(result.width, result.height) +
                           " cell (pixels cut off): " + clipped + more(clipped_count));
    if (left_out_count)
        warnings.push_back(std::to_string(left_out_count) + (left_out_count == 1 ? " glyph" : " glyphs") +
                           " that FreeType cannot render (a broken outline, or too many points) " +
                           (left_out_count == 1 ? "is" : "are") + " left out: " + left_out + more(left_out_count));
    return warnings;
}

std::string too_many_glyphs_text()
{
    return "more than " + std::to_string(max_glyph_count) + " glyphs do not fit a console font";
}
