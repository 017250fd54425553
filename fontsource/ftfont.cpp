// ftfont.cpp - FreeType does the parsing; this file asks it for the
// properties that give the console cell, walks the character map, and
// copies each glyph's bitmap with its offsets.
#include "ftfont.h"
#include "fontreaders.h"
#include "fterrors.h"
#include "legacysets.h"
#include "outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace {

// Releases the library and the face on every way out.
struct freetype_face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~freetype_face()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

bool integer_property(FT_Face face, const char *name, std::int64_t &value)
{
    BDF_PropertyRec prop;
    if (FT_Get_BDF_Property(face, name, &prop) != 0) return false;
    if (prop.type == BDF_PROPERTY_TYPE_INTEGER) value = prop.u.integer;
    else if (prop.type == BDF_PROPERTY_TYPE_CARDINAL) value = prop.u.cardinal;
    else return false;
    return true;
}

std::string text_property(FT_Face face, const char *name)
{
    BDF_PropertyRec prop;
    if (FT_Get_BDF_Property(face, name, &prop) != 0 || prop.type != BDF_PROPERTY_TYPE_ATOM || !prop.u.atom)
        return {};
    return prop.u.atom;
}

std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

enum class code_kind { unicode, legacy };

// An X font's name: a PCF's FONT property, a BDF's FONT line (which
// FreeType keeps to itself).
std::string x_font_name(FT_Face face, std::string_view bytes)
{
    if (std::string name = text_property(face, "FONT"); !name.empty()) return name;
    if (bytes.substr(0, 9) != "STARTFONT") return {};
    const std::size_t end_of_header = bytes.find("\nSTARTCHAR");
    std::size_t at = bytes.substr(0, end_of_header).find("\nFONT ");
    if (at == std::string_view::npos) return {};
    at += 6;
    std::string_view name = bytes.substr(at, bytes.find_first_of("\r\n", at) - at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // An X font name is at most 255 bytes: a longer line is no name, and
    // not copied.
    constexpr std::size_t longest_name = 255;
    return name.size() <= longest_name ? std::string(name) : std::string();
}

// An X font's name (XLFD) ends in its registry and encoding, the only place
// where some fonts give them.
bool registry_of_name(const std::string &name, std::string &registry, std::string &encoding)
{
    constexpr std::ptrdiff_t xlfd_hyphens = 14;
    // A pattern ('*', '?') names no set.
    if (name.empty() || name[0] != '-' || std::count(name.begin(), name.end(), '-') != xlfd_hyphens ||
        name.find_first_of("*?") != std::string::npos)
        return false;
    const std::size_t last = name.rfind('-'), before = name.rfind('-', last - 1);
    registry = name.substr(before + 1, last - before - 1);
    encoding = name.substr(last + 1);
    return true;
}

// How the font's character codes become code points; `set` names a legacy
// character set ("GB2312.1980-0").
std::string character_codes(FT_Face face, std::string_view bytes, code_kind &kind, code_map &map, std::string &set)
{
    kind = code_kind::unicode;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) return {};
    std::string registry = text_property(face, "CHARSET_REGISTRY");
    std::string encoding = text_property(face, "CHARSET_ENCODING");
    if (registry.empty() && encoding.empty()) registry_of_name(x_font_name(face, bytes), registry, encoding);
    registry = upper(registry);
    encoding = upper(encoding);
    if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    // A font that names no registry counts its characters in Unicode.
    if (registry.empty() || registry == "ISO10646") return {};
    kind = code_kind::legacy;
    const std::string named = registry + (encoding.empty() ? "" : "-" + encoding);
    set = named;
    // Such a font's codes are its own: no character set, iconv's or another, says what they stand for.
    if (named.find("FONTSPECIFIC") != std::string::npos)
        return "its characters are the font's own (registry '" + named +
               "'): no code point says which symbol each is, so none can be taken";
    if (legacy_table(registry, encoding, map)) return {};
    return "its character set registry '" + named + "' is not one that iconv knows";
}

std::string strike_list(FT_Face face)
{
    std::string list;
    for (FT_Int i = 0; i < face->num_fixed_sizes; ++i) {
        if (i) list += ", ";
        list += std::to_string((face->available_sizes[i].y_ppem + 32) >> 6);
    }
    return list;
}

// The strike of `size` pixels: its em (ppem), or its height where it gives
// no em; -1 when there is none.
FT_Int strike_of_size(FT_Face face, std::uint32_t size)
{
    for (FT_Int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size &s = face->available_sizes[i];
        if (((s.y_ppem + 32) >> 6) == size || (s.y_ppem == 0 && std::uint32_t(s.height) == size)) return i;
    }
    return -1;
}

// The strike whose lines are `height` rows apart; -1 when there is none.
FT_Int strike_of_height(FT_Face face, std::uint32_t height)
{
    for (FT_Int i = 0; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].height > 0 && std::uint32_t(face->available_sizes[i].height) == height) return i;
    return -1;
}

std::string choose_strike(FT_Face face, std::uint32_t size, std::uint32_t height)
{
    if (!FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes < 1)
        return outline_font_text;
    FT_Int chosen = -1;
    if (size) {
        chosen = strike_of_size(face, size);
        if (chosen < 0)
            return "it has no strike of size " + std::to_string(size) + " (it has " + strike_list(face) + ")";
    } else if (height && strike_of_height(face, height) >= 0) {
        chosen = strike_of_height(face, height);
    } else {
        if (face->num_fixed_sizes > 1)
            return "it has several bitmap strikes: choose one with --size (" + strike_list(face) + ")";
        chosen = 0;
    }
    if (FT_Error error = FT_Select_Size(face, chosen)) return freetype_error_text(error);
    return {};
}

// An outline font with bitmap strikes: its outlines are rendered unless a
// strike is of the size asked for (--size), or, given the cell's height
// alone, of that height.
bool render_outlines(FT_Face face, const outline_request &outline, std::uint32_t size)
{
    if (!FT_IS_SCALABLE(face)) return false;
    if (!FT_HAS_FIXED_SIZES(face)) return true;
    if (size) return strike_of_size(face, size) < 0;
    return outline.height && strike_of_height(face, outline.height) < 0;
}

// Copies the loaded glyph's bitmap into the store; grey pixels count as set
// from half intensity on.
bool copy_glyph(FT_GlyphSlot slot, std::uint32_t cp, source_font &font)
{
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) return false;
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    source_glyph g{cp, slot->bitmap_left, slot->bitmap_top - static_cast<std::int32_t>(bm.rows), bm.width,
                   bm.rows, font.bits.size()};
    std::size_t stride = psf_row_bytes(bm.width);
    font.bits.resize(g.bits + stride * bm.rows);
    std::uint8_t *out = font.bits.data() + g.bits;
    // FreeType gives no buffer for a bitmap without pixels (a width of 0).
    for (unsigned row = 0; bm.buffer && stride && row < bm.rows; ++row, out += stride) {
        const unsigned char *in = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::memcpy(out, in, stride);
            if (bm.width % 8) out[stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (bm.width % 8));
        } else {
            for (unsigned x = 0; x < bm.width; ++x)
                if (in[x] >= 128) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    font.glyphs.push_back(g);
    return true;
}

// Whether the glyph in the slot sets a pixel: copied as any glyph is, and
// taken back out of `font`.
bool glyph_has_ink(FT_GlyphSlot slot, source_font &font)
{
    if (!copy_glyph(slot, 0, font)) return false;
    const std::size_t start = font.glyphs.back().bits;
    font.glyphs.pop_back();
    const bool ink = std::any_of(font.bits.begin() + static_cast<std::ptrdiff_t>(start), font.bits.end(),
                                 [](std::uint8_t b) { return b != 0; });
    font.bits.resize(start);
    return ink;
}

// A BDF font says how many glyphs it holds; FreeType reads the ones that
// are there whatever the count claims, so a count that does not match the
// glyphs is caught here (a font claiming billions of glyphs is damaged).
std::string check_bdf_glyph_count(std::string_view bytes)
{
    if (bytes.substr(0, 9) != "STARTFONT") return {};
    std::size_t at = bytes.find("\nCHARS ");
    if (at == std::string_view::npos) return {};
    std::uint64_t claimed = 0;
    std::size_t digits = 0;
    for (at += 7; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 19; ++at, ++digits)
        claimed = claimed * 10 + static_cast<std::uint64_t>(bytes[at] - '0');
    std::uint64_t held = 0;
    for (std::size_t p = bytes.find("\nSTARTCHAR"); p != std::string_view::npos; p = bytes.find("\nSTARTCHAR", p + 1)) ++held;
    if (digits == 0 || claimed == held) return {};
    return "it claims " + std::to_string(claimed) + " glyphs but holds " + std::to_string(held);
}

}  // namespace

std::string read_freetype_font(std::string_view bytes, std::uint32_t size, source_font &font,
                               const outline_request *outline)
{
    if (std::string message = check_bdf_glyph_count(bytes); !message.empty()) return message;
    freetype_face ft;
    if (FT_Error error = FT_Init_FreeType(&ft.library)) return freetype_error_text(error);
    if (FT_Error error = FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte *>(bytes.data()),
                                            static_cast<FT_Long>(bytes.size()), 0, &ft.face))
        return freetype_error_text(error);
    FT_Face face = ft.face;
    if (outline && render_outlines(face, *outline, size)) return read_outline_face(face, *outline, font);
    if (std::string message = choose_strike(face, size, outline ? outline->height : 0); !message.empty()) return message;

    code_kind kind;
    code_map map;
    if (std::string message = character_codes(face, bytes, kind, map, font.character_set); !message.empty())
        return message;
    if (!face->charmap) return "it has no character map";

    font.bits.reserve(bytes.size() / 2);
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        if (kind == code_kind::unicode && code > 0x7FFFFFFF) continue;
        const bool undefined = kind == code_kind::legacy && (code >= map.size() || map[code] == no_character);
        const std::uint32_t cp = kind == code_kind::unicode ? static_cast<std::uint32_t>(code) : undefined ? 0 : map[code];
        FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO);
        if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
        if (error) return "glyph for code " + std::to_string(code) + ": " + freetype_error_text(error);
        // A blank glyph in a cell the set leaves empty is filler; one with
        // ink is a symbol no code point names, and is told as skipped.
        if (undefined) {
            if (glyph_has_ink(face->glyph, font))
                font.undefined_codes.push_back(static_cast<std::uint32_t>(std::min<FT_ULong>(code, UINT32_MAX)));
            continue;
        }
        copy_glyph(face->glyph, cp, font);
    }

    std::int64_t ascent = 0, descent = 0, average_width = 0;
    bool height_known = integer_property(face, "FONT_ASCENT", ascent) &&
                        integer_property(face, "FONT_DESCENT", descent) && ascent + descent > 0 &&
                        ascent >= 0 && descent >= 0 && ascent + descent <= INT32_MAX;
    bool width_known = integer_property(face, "AVERAGE_WIDTH", average_width) && average_width >= 10 &&
                       average_width / 10 <= INT32_MAX;
    // A PCF keeps the ascent and descent in its own table, not always as
    // properties, and an OpenType strike in its line metrics: FreeType
    // gives them as the size's metrics.
    if (!height_known && face->size && std::strcmp(FT_Get_Font_Format(face), "BDF") != 0) {
        ascent = face->size->metrics.ascender >> 6;
        descent = -(face->size->metrics.descender >> 6);
        height_known = ascent >= 0 && descent >= 0 && ascent + descent > 0 && ascent + descent <= INT32_MAX;
    }
    if (height_known) {
        font.ascent = static_cast<std::int32_t>(ascent);
        font.cell_height = static_cast<std::uint32_t>(ascent + descent);
    }
    if (width_known) font.cell_width = static_cast<std::uint32_t>(average_width / 10);
    finish_source(font);
    cell_from_glyph_box(font, height_known, width_known);
    if (font.glyphs.empty() && font.unholdable.empty()) return "it holds no glyph with a character code";
    return {};
}
