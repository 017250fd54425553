// ftfont.cpp - FreeType does the parsing; this file asks it for the
// properties that give the console cell, walks the character map, and
// copies each glyph's bitmap with its offsets.
#include "ftfont.h"
#include "outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_FONT_FORMATS_H

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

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

// FreeType's own words for its error codes (its library may be built
// without them, so the table is made here from its header).
const char *freetype_words(FT_Error error)
{
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return nullptr;
}

std::string freetype_text(FT_Error error)
{
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    if (error == FT_Err_Unknown_File_Format) return "FreeType does not know its format";
    const char *words = freetype_words(error);
    return "FreeType cannot read it (" + (words ? std::string(words) : "error " + std::to_string(error)) + ")";
}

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

// Byte value -> code point for an 8-bit character set, through iconv;
// 0 where the set has no character (byte 0 maps to U+0000 itself).
using byte_map = std::array<std::uint32_t, 256>;

bool iconv_table(const std::string &charset, byte_map &map)
{
    iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (unsigned byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8];
        char *in_at = &in, *out_at = reinterpret_cast<char *>(out);
        std::size_t in_left = 1, out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        map[byte] = 0;
        if (iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
            out_left == 4)
            map[byte] = std::uint32_t{out[0]} | std::uint32_t{out[1]} << 8 |
                        std::uint32_t{out[2]} << 16 | std::uint32_t{out[3]} << 24;
    }
    iconv_close(cd);
    return true;
}

// The names under which iconv may know an X registry: "ISO8859-5" and
// "KOI8-R" as they are, "MICROSOFT-CP1251" as "CP1251", "PARATYPE-PT154"
// as "PT154".
bool legacy_table(const std::string &registry, const std::string &encoding, byte_map &map)
{
    std::string whole = encoding.empty() ? registry : registry + "-" + encoding;
    if (iconv_table(whole, map)) return true;
    if (encoding.size() > 1 && iconv_table(encoding, map)) return true;
    if (registry == "ISO8859" && iconv_table("ISO-8859-" + encoding, map)) return true;
    return false;
}

enum class code_kind { unicode, legacy };

// How the font's character codes become code points.
std::string character_codes(FT_Face face, code_kind &kind, byte_map &map)
{
    kind = code_kind::unicode;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) return {};
    std::string registry = upper(text_property(face, "CHARSET_REGISTRY"));
    std::string encoding = upper(text_property(face, "CHARSET_ENCODING"));
    if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    // A font that names no registry counts its characters in Unicode.
    if (registry.empty() || registry == "ISO10646") return {};
    kind = code_kind::legacy;
    if (legacy_table(registry, encoding, map)) return {};
    return "its character set registry '" + registry + (encoding.empty() ? "" : "-" + encoding) +
           "' is not one that iconv knows";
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

std::string choose_strike(FT_Face face, std::uint32_t size)
{
    if (!FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes < 1)
        return "it has no bitmap strike (an outline font is not a bitmap font)";
    FT_Int chosen = -1;
    if (size == 0) {
        if (face->num_fixed_sizes > 1)
            return "it has several bitmap strikes: choose one with --size (" + strike_list(face) + ")";
        chosen = 0;
    } else {
        for (FT_Int i = 0; i < face->num_fixed_sizes; ++i) {
            const FT_Bitmap_Size &s = face->available_sizes[i];
            if (((s.y_ppem + 32) >> 6) == size || (s.y_ppem == 0 && std::uint32_t(s.height) == size)) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0)
            return "it has no strike of size " + std::to_string(size) + " (it has " + strike_list(face) + ")";
    }
    if (FT_Error error = FT_Select_Size(face, chosen)) return freetype_text(error);
    return {};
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
    std::size_t stride = row_bytes(bm.width);
    font.bits.resize(g.bits + stride * bm.rows);
    std::uint8_t *out = font.bits.data() + g.bits;
    for (unsigned row = 0; row < bm.rows; ++row, out += stride) {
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

std::string freetype_error_text(int error)
{
    return freetype_text(error);
}

std::string read_freetype_font(std::string_view bytes, std::uint32_t size, source_font &font,
                               const outline_request *outline)
{
    if (std::string message = check_bdf_glyph_count(bytes); !message.empty()) return message;
    freetype_face ft;
    if (FT_Error error = FT_Init_FreeType(&ft.library)) return freetype_text(error);
    if (FT_Error error = FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte *>(bytes.data()),
                                            static_cast<FT_Long>(bytes.size()), 0, &ft.face))
        return freetype_text(error);
    FT_Face face = ft.face;
    if (outline && FT_IS_SCALABLE(face) && !FT_HAS_FIXED_SIZES(face)) return read_outline_face(face, *outline, font);
    if (std::string message = choose_strike(face, size); !message.empty()) return message;

    code_kind kind;
    byte_map map{};
    if (std::string message = character_codes(face, kind, map); !message.empty()) return message;
    if (!face->charmap) return "it has no character map";

    font.bits.reserve(bytes.size() / 2);
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        std::uint32_t cp;
        if (kind == code_kind::legacy) {
            if (code > 255 || (map[code] == 0 && code != 0)) continue;  // not in the set
            cp = map[code];
        } else {
            if (code > 0x7FFFFFFF) continue;
            cp = static_cast<std::uint32_t>(code);
        }
        FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO);
        if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
        if (error) return "glyph for code " + std::to_string(code) + ": " + freetype_text(error);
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
