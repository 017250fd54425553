// choose.cpp - the choice of glyphs and their placement in the cell.
//
// Lookups go through tables indexed by code point, made of pages of 256
// entries allocated where a code point is used, so the work is linear in
// the number of glyphs and symbols and the memory follows the fonts, not
// the size of Unicode.
#include "choose.h"

#include <algorithm>
#include <array>
#include <memory>

#include "charsets.h"

namespace {

constexpr std::uint32_t none = UINT32_MAX;

bool is_control(std::uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// A table of T by code point; entries never set read as `blank`.
template <typename T>
class code_point_table {
public:
    explicit code_point_table(T blank) : blank_(blank), pages_((max_code_point >> 8) + 1) {}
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
            if (g.code_point > max_code_point || table[g.code_point].source != none) continue;
            if (g.width > cell_width) {
                table.at(g.code_point).too_wide = true;
                continue;
            }
            table.at(g.code_point) = {s, i, false};
        }
    }
    return table;
}

// Equivalence classes: lines that share a code point are one class. Its
// members are ordered by where each was written last, so "the last of them
// that the font has" reads the files from the end.
struct class_table {
    code_point_table<std::uint32_t> class_of{none};    // none: in no class
    std::vector<std::vector<std::uint32_t>> members;   // by class
};

class_table make_classes(const std::vector<std::vector<std::uint32_t>> &lines)
{
    class_table t;
    // Union-find over the lines: parent[line].
    std::vector<std::uint32_t> parent(lines.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto find = [&](std::uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    code_point_table<std::uint32_t> line_of{none};
    for (std::uint32_t l = 0; l < lines.size(); ++l)
        for (std::uint32_t cp : lines[l]) {
            std::uint32_t &first = line_of.at(cp);
            if (first == none) first = l;
            else parent[find(first)] = find(l);
        }
    // Members in order of their last mention: walk everything backwards,
    // keep first sightings, reverse at the end.
    std::vector<std::uint32_t> class_of_root(lines.size(), none);
    std::vector<bool> seen(max_code_point + 1, false);
    for (std::uint32_t l = static_cast<std::uint32_t>(lines.size()); l-- > 0;) {
        std::uint32_t root = find(l);
        if (class_of_root[root] == none) {
            class_of_root[root] = static_cast<std::uint32_t>(t.members.size());
            t.members.emplace_back();
        }
        std::uint32_t c = class_of_root[root];
        for (auto it = lines[l].rbegin(); it != lines[l].rend(); ++it) {
            if (seen[*it]) continue;
            seen[*it] = true;
            t.members[c].push_back(*it);
            t.class_of.at(*it) = c;
        }
    }
    for (auto &m : t.members) std::reverse(m.begin(), m.end());
    return t;
}

// Copies a glyph into its slot on the baseline `ascent` rows below the top
// of the cell; returns false when pixels fell outside the cell.
bool place_glyph(const source_font &source, const source_glyph &g, std::int64_t ascent,
                 std::uint32_t width, std::uint32_t height, std::uint8_t *slot)
{
    const std::size_t in_stride = row_bytes(g.width), out_stride = row_bytes(width);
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

}  // namespace

void choose_glyphs(const std::vector<source_font> &sources, const choice_options &options,
                   console_font &result, choice_report &report)
{
    result = console_font{};
    if (sources.empty()) return;
    const source_font &first = sources.front();
    result.width = options.width ? options.width : first.cell_width;
    result.height = options.height ? options.height : first.cell_height;
    const std::int64_t ascent = first.ascent;

    code_point_table<glyph_ref> table = usable_glyphs(sources, result.width);
    class_table classes = make_classes(options.classes);

    std::vector<wanted_symbol> all;
    const std::vector<wanted_symbol> *symbols = &options.symbols;
    if (!options.use_sets) {
        for (std::uint32_t cp = 0; cp <= max_code_point; ++cp) {
            if (!table.page_used(cp)) {
                cp |= 0xFF;
                continue;
            }
            if (table[cp].source != none || table[cp].too_wide) all.push_back({cp, false});
        }
        symbols = &all;
    }
    // A glyph left out for its width is reported once, when a symbol asks for it.
    std::vector<bool> wide_reported(max_code_point + 1, false);
    auto report_too_wide = [&](std::uint32_t cp) {
        if (!table[cp].too_wide) return false;
        if (!wide_reported[cp]) report.too_wide.push_back(cp);
        wide_reported[cp] = true;
        return true;
    };

    // Slots: the glyph that serves each, and its code points.
    std::vector<glyph_ref> slot_glyph;
    std::vector<bool> covered(max_code_point + 1, false);
    std::vector<std::uint32_t> alone(1);
    for (const wanted_symbol &symbol : *symbols) {
        std::uint32_t cp = symbol.code_point;
        if (covered[cp]) continue;
        // The character sets list the control characters, which a console
        // never draws from the font's table: they take no slot.
        if (options.use_sets && is_control(cp)) continue;
        const std::vector<std::uint32_t> *members = &alone;
        if (classes.class_of[cp] != none) members = &classes.members[classes.class_of[cp]];
        else alone[0] = cp;
        glyph_ref chosen;
        bool too_wide = false;
        for (auto it = members->rbegin(); it != members->rend(); ++it) {
            too_wide = report_too_wide(*it) || too_wide;
            if (table[*it].source != none) {
                chosen = table[*it];
                break;
            }
        }
        if (chosen.source == none) {
            // A glyph left out for its width has been reported as such.
            if (!symbol.quiet && !too_wide) report.missing.push_back(cp);
            continue;
        }
        if (options.glyphs && slot_glyph.size() == options.glyphs) {
            if (!symbol.quiet) report.no_room.push_back(cp);
            continue;
        }
        std::vector<std::uint32_t> list;
        for (std::uint32_t member : *members) {
            if (covered[member] || table_cannot_hold(member)) continue;
            covered[member] = true;
            list.push_back(member);
        }
        slot_glyph.push_back(chosen);
        result.code_points.push_back(std::move(list));
    }

    result.length = options.glyphs ? options.glyphs : static_cast<std::uint32_t>(slot_glyph.size());
    result.code_points.resize(result.length);
    const std::uint64_t charsize = glyph_bytes(result.width, result.height);
    result.bits.assign(charsize * result.length, 0);
    for (std::size_t i = 0; i < slot_glyph.size(); ++i) {
        const source_font &source = sources[slot_glyph[i].source];
        const source_glyph &g = source.glyphs[slot_glyph[i].glyph];
        if (!place_glyph(source, g, ascent, result.width, result.height, result.bits.data() + i * charsize))
            report.clipped.push_back(g.code_point);
    }
}
