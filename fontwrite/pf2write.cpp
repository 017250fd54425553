// pf2write.cpp - the PF2 writer.
#include "pf2write.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "bdfwrite.h"

namespace {

// A glyph's sizes, offsets and advance are 16-bit fields, the offsets and
// advance signed: a y offset runs down to minus the descent.
constexpr std::uint32_t pf2_max_cell = 32767;
// Glyphs are found by absolute 32-bit offsets.
constexpr std::uint64_t pf2_max_offset = 0xFFFFFFFF;
constexpr std::uint64_t section_header_bytes = 8;  // name and length
constexpr std::uint64_t index_entry_bytes = 9;     // code point, flags, offset
constexpr std::uint64_t glyph_header_bytes = 10;   // width, height, x and y offsets, advance
constexpr std::uint32_t data_runs_to_end = 0xFFFFFFFF;

// The rectangle of a glyph's set pixels in its cell; width 0 for a blank glyph.
struct ink_box {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// Where every glyph with a code point goes: its ink and its offset, by
// glyph number (glyphs without one keep a blank box and offset 0).
struct pf2_layout {
    std::uint32_t ascent = 0;
    std::vector<ink_box> ink;
    std::vector<std::uint32_t> offset;
};

std::uint64_t glyph_record_bytes(const ink_box &box)
{
    return glyph_header_bytes + (std::uint64_t{box.width} * box.height + 7) / 8;
}

// Row `row` of a glyph with the bits right of the last column cleared: they
// are padding, never ink.
void ink_row(const psf_file &font, std::uint32_t glyph, std::uint32_t row, std::vector<std::uint8_t> &bytes)
{
    glyph_row(font, glyph, row, bytes.data());
    if (font.width % 8) bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - font.width % 8));
}

ink_box find_ink(const psf_file &font, std::uint32_t glyph, std::vector<std::uint8_t> &bytes)
{
    std::uint32_t left = font.width, right = 0, top = font.height, bottom = 0;
    for (std::uint32_t r = 0; r < font.height; ++r) {
        ink_row(font, glyph, r, bytes);
        auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
        if (first == bytes.end()) continue;
        auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
        const auto first_byte = static_cast<std::uint32_t>(first - bytes.begin());
        const auto last_byte = static_cast<std::uint32_t>(bytes.rend() - last - 1);
        left = std::min<std::uint32_t>(left, first_byte * 8 + std::countl_zero(*first));
        right = std::max<std::uint32_t>(right, last_byte * 8 + 7 - std::countr_zero(*last));
        top = std::min(top, r);
        bottom = r;
    }
    if (top == font.height) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Rows of the cell above the baseline: the BDF export's, kept off the
// cell's edges, since GRUB refuses a font of no ascent or no descent.
std::uint32_t pf2_ascent(const psf_file &font, const glyph_codes &codes)
{
    return std::clamp<std::uint32_t>(bdf_ascent(font, codes), 1, font.height - 1);
}

std::string pf2_name(std::string_view name)
{
    std::string clean;
    for (char c : name) clean += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '_' : c;
    return clean;
}

std::string full_name(std::string_view family, const psf_file &font)
{
    return std::string(family) + " Regular " + std::to_string(font.height);
}

// ---------------------------------------------------------------------------
// The bytes of the file

void put_u16(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    put_u16(out, value >> 16);
    put_u16(out, value & 0xFFFF);
}

void put_bytes(std::vector<std::uint8_t> &out, std::string_view text)
{
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

void put_section(std::vector<std::uint8_t> &out, std::string_view name, std::uint32_t length)
{
    put_bytes(out, name);
    put_u32(out, length);
}

void put_string_section(std::vector<std::uint8_t> &out, std::string_view name, std::string_view text)
{
    put_section(out, name, static_cast<std::uint32_t>(text.size() + 1));
    put_bytes(out, text);
    out.push_back(0);
}

void put_short_section(std::vector<std::uint8_t> &out, std::string_view name, std::uint32_t value)
{
    put_section(out, name, 2);
    put_u16(out, value);
}

constexpr std::string_view weight = "normal";
constexpr std::string_view slant = "normal";

// The sections up to CHIX's header: CHIX's entries and DATA's header follow.
std::vector<std::uint8_t> sections_before_index(const psf_file &font, const glyph_codes &codes,
                                                std::string_view family, std::uint32_t ascent)
{
    std::vector<std::uint8_t> out;
    put_section(out, "FILE", 4);
    put_bytes(out, "PFF2");
    put_string_section(out, "NAME", full_name(family, font));
    put_string_section(out, "FAMI", family);
    put_string_section(out, "WEIG", weight);
    put_string_section(out, "SLAN", slant);
    put_short_section(out, "PTSZ", font.height);
    put_short_section(out, "MAXW", font.width);
    put_short_section(out, "MAXH", font.height);
    put_short_section(out, "ASCE", ascent);
    put_short_section(out, "DESC", font.height - ascent);
    put_section(out, "CHIX", static_cast<std::uint32_t>(index_entry_bytes * codes.coded.size()));
    return out;
}

// Fills in the layout; false when a glyph would start past PF2's offsets.
bool lay_out(const psf_file &font, const glyph_codes &codes, std::string_view family, pf2_layout &layout)
{
    layout.ascent = pf2_ascent(font, codes);
    layout.ink.assign(font.length, ink_box{});
    layout.offset.assign(font.length, 0);
    std::vector<std::uint8_t> bytes(psf_row_bytes(font.width));
    std::vector<bool> placed(font.length, false);
    std::uint64_t at = sections_before_index(font, codes, family, layout.ascent).size() +
                       index_entry_bytes * codes.coded.size() + section_header_bytes;
    for (const coded_glyph &c : codes.coded) {
        if (placed[c.glyph]) continue;
        placed[c.glyph] = true;
        if (at > pf2_max_offset) return false;
        layout.ink[c.glyph] = find_ink(font, c.glyph, bytes);
        layout.offset[c.glyph] = static_cast<std::uint32_t>(at);
        at += glyph_record_bytes(layout.ink[c.glyph]);
    }
    return true;
}

std::vector<std::uint8_t> header(const psf_file &font, const glyph_codes &codes, std::string_view family,
                                 const pf2_layout &layout)
{
    std::vector<std::uint8_t> out = sections_before_index(font, codes, family, layout.ascent);
    for (const coded_glyph &c : codes.coded) {
        put_u32(out, c.code_point);
        out.push_back(0);  // flags: stored as it is
        put_u32(out, layout.offset[c.glyph]);
    }
    put_section(out, "DATA", data_runs_to_end);
    return out;
}

// One glyph's record: its header, then the pixels of its ink box.
void glyph_record(const psf_file &font, std::uint32_t glyph, const ink_box &box, std::uint32_t ascent,
                  std::vector<std::uint8_t> &row, std::vector<std::uint8_t> &out)
{
    out.clear();
    put_u16(out, box.width);
    put_u16(out, box.height);
    put_u16(out, box.left);
    // The y offset is from the baseline up to the box's lowest row.
    const auto y_offset = static_cast<std::int32_t>(ascent) - static_cast<std::int32_t>(box.top + box.height);
    put_u16(out, static_cast<std::uint16_t>(box.width ? y_offset : 0));
    put_u16(out, font.width);
    std::uint8_t byte = 0;
    unsigned used = 0;
    for (std::uint32_t r = box.top; r < box.top + box.height; ++r) {
        ink_row(font, glyph, r, row);
        for (std::uint32_t x = box.left; x < box.left + box.width; ++x) {
            byte = static_cast<std::uint8_t>(byte << 1 | ((row[x / 8] >> (7 - x % 8)) & 1));
            if (++used == 8) {
                out.push_back(byte);
                byte = 0;
                used = 0;
            }
        }
    }
    if (used) out.push_back(static_cast<std::uint8_t>(byte << (8 - used)));
}

}  // namespace

std::string pf2_refusal(const psf_file &font, const glyph_codes &codes, std::string_view name)
{
    if (std::string refusal = glyph_rows_refusal(font); !refusal.empty()) return refusal;
    if (!psf_has_unicode_dir(&font)) return "it has no Unicode table, and a PF2 font finds its glyphs by code point";
    if (codes.coded.empty()) return "its Unicode table names no code point a PF2 font can hold";
    const std::string cell = std::to_string(font.width) + "x" + std::to_string(font.height);
    if (font.height < 2)
        return "a cell of " + cell + " pixels leaves no room for the ascent and descent GRUB needs (1 pixel each)";
    if (font.width > pf2_max_cell || font.height > pf2_max_cell)
        return "a PF2 glyph is at most " + std::to_string(pf2_max_cell) + " pixels each way, not " + cell;
    pf2_layout layout;
    if (!lay_out(font, codes, pf2_name(name), layout))
        return "its glyphs need more than the 4 GiB a PF2 file can reach";
    return {};
}

int write_pf2(std::FILE *stream, const psf_file &font, const glyph_codes &codes, std::string_view name)
{
    text_sink out{stream};
    const std::string family = pf2_name(name);
    pf2_layout layout;
    if (!lay_out(font, codes, family, layout)) return EFBIG;
    const std::vector<std::uint8_t> head = header(font, codes, family, layout);
    out.put(std::string_view(reinterpret_cast<const char *>(head.data()), head.size()));
    std::vector<std::uint8_t> row(psf_row_bytes(font.width)), record;
    std::vector<bool> written(font.length, false);
    for (const coded_glyph &c : codes.coded) {
        if (out.error) break;
        if (written[c.glyph]) continue;
        written[c.glyph] = true;
        glyph_record(font, c.glyph, layout.ink[c.glyph], layout.ascent, row, record);
        out.put(std::string_view(reinterpret_cast<const char *>(record.data()), record.size()));
    }
    return out.error;
}
