// ftfont.cpp - FreeType does the parsing; this file asks it for the
// properties that give the console cell, walks the character map, and
// copies each glyph's bitmap with its offsets.
#include "ftfont.h"
#include "fontreaders.h"
#include "outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_FONT_FORMATS_H

#include <iconv.h>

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

// Character code -> code point for a legacy character set, through iconv:
// 256 entries for a one-byte set, 65,536 for a two-byte one, built once a
// font. no_character where the set has none (code 0 is U+0000 where iconv
// says so, so 0 cannot mark a gap).
constexpr std::uint32_t no_character = 0xFFFFFFFF;
using code_map = std::vector<std::uint32_t>;

// Closes the conversion on every way out.
struct iconv_handle {
    iconv_t cd;
    explicit iconv_handle(const char *from) : cd(iconv_open("UTF-32LE", from)) {}
    iconv_handle(const iconv_handle &) = delete;
    iconv_handle &operator=(const iconv_handle &) = delete;
    ~iconv_handle()
    {
        if (opened()) iconv_close(cd);
    }
    bool opened() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// The one code point iconv makes of the whole of `in`, or no_character.
std::uint32_t convert_one(iconv_t cd, std::span<char> in)
{
    unsigned char out[8];
    char *in_at = in.data(), *out_at = reinterpret_cast<char *>(out);
    std::size_t in_left = in.size(), out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        out_left != sizeof out - 4)
        return no_character;
    return std::uint32_t{out[0]} | std::uint32_t{out[1]} << 8 | std::uint32_t{out[2]} << 16 |
           std::uint32_t{out[3]} << 24;
}

// How a set's code is written for iconv.
enum class code_form {
    byte,       // one byte, the code itself
    row_cell,   // a 94x94 set: row and cell bytes 0x21-0x7E, given with the
                // high bit set, as EUC writes them
    two_bytes,  // two bytes, high then low, as they are (Big5)
};

// A run of a set's codes and how each is written for iconv.
struct code_run {
    std::string_view prefix;     // bytes before each code: EUC's single shifts
    std::uint32_t first, last;   // the codes of the run
    code_form form;
};

constexpr code_run every_byte{"", 0x00, 0xFF, code_form::byte};

// Fills the run's entries of `map` through iconv's `charset`; false when
// iconv does not know the charset.
bool map_through_iconv(const char *charset, const code_run &run, code_map &map)
{
    iconv_handle conversion(charset);
    if (!conversion.opened()) return false;
    if (map.size() <= run.last) map.resize(std::size_t{run.last} + 1, no_character);
    char in[8];
    std::copy(run.prefix.begin(), run.prefix.end(), in);
    std::size_t length = run.prefix.size() + (run.form == code_form::byte ? 1 : 2);
    for (std::uint32_t code = run.first; code <= run.last; ++code) {
        char *at = in + run.prefix.size();
        const std::uint32_t high = code >> 8, low = code & 0xFF;
        if (run.form == code_form::row_cell) {
            if (high < 0x21 || high > 0x7E || low < 0x21 || low > 0x7E) continue;
            *at++ = static_cast<char>(high | 0x80);
            *at = static_cast<char>(low | 0x80);
        } else if (run.form == code_form::two_bytes) {
            if (high < 0x80 || low < 0x40) continue;  // no lead byte, or no trail byte
            *at++ = static_cast<char>(high);
            *at = static_cast<char>(low);
        } else {
            *at = static_cast<char>(code);
        }
        map[code] = convert_one(conversion.cd, std::span<char>(in, length));
    }
    return true;
}

// The X registries that iconv knows under another name: the 94x94 sets
// through their EUC form (CNS 11643's planes after EUC-TW's single shift
// and plane byte), JIS X 0201 as its Roman half and EUC-JP's half-width
// katakana, Big5 as it is.
struct x_registry_run {
    std::string_view registry, encoding;
    const char *charset;
    code_run run;
    void (*then)(code_map &) = nullptr;  // what differs from iconv's set
};

constexpr code_run row_cells{"", 0x2121, 0x7E7E, code_form::row_cell};
constexpr code_run big5_codes{"", 0x8140, 0xFEFE, code_form::two_bytes};

constexpr code_run cns_plane(std::string_view single_shift_and_plane)
{
    return {single_shift_and_plane, 0x2121, 0x7E7E, code_form::row_cell};
}

// JIS C 6226-1978, the first edition of JIS X 0208, has the characters of
// the 1983 edition at the same codes but for 22 pairs of kanji that 1983
// swapped and 4 kanji whose old forms 1983 moved to row 84 (1983 gave their
// codes to new forms). Row 84 came in 1983.
constexpr std::pair<std::uint16_t, std::uint16_t> swapped_in_1983[] = {
    {0x3033, 0x724D}, {0x3229, 0x7274}, {0x3342, 0x695A}, {0x3349, 0x5978}, {0x3376, 0x635E}, {0x3443, 0x5E75},
    {0x3452, 0x6B5D}, {0x375B, 0x7074}, {0x395C, 0x6268}, {0x3C49, 0x6922}, {0x3F59, 0x7057}, {0x4128, 0x6C4D},
    {0x445B, 0x5464}, {0x4557, 0x626A}, {0x456E, 0x5B6D}, {0x4573, 0x5E39}, {0x4676, 0x6D6E}, {0x4768, 0x6A24},
    {0x4930, 0x5B58}, {0x4B79, 0x5056}, {0x4C79, 0x692E}, {0x4F36, 0x6446},
};
constexpr std::pair<std::uint16_t, std::uint16_t> moved_in_1983[] = {
    {0x3646, 0x7421}, {0x4B6A, 0x7422}, {0x4D5A, 0x7423}, {0x6076, 0x7424},
};

// A map of the 1983 edition made one of the 1978 edition.
void of_1978(code_map &map)
{
    for (auto [a, b] : swapped_in_1983) std::swap(map[a], map[b]);
    for (auto [old_code, new_code] : moved_in_1983) map[old_code] = map[new_code];
    for (std::uint32_t code = 0x7421; code <= 0x747E; ++code) map[code] = no_character;
}

constexpr x_registry_run x_registry_runs[] = {
    {"GB2312.1980", "0", "EUC-CN", row_cells},
    // GB 8565.88 adds characters to GB 2312's empty rows: those have no
    // code point in iconv's set and are told as skipped.
    {"GB2312.80&GB8565.88", "0", "EUC-CN", row_cells},
    {"JISX0208.1983", "0", "EUC-JP", row_cells},
    {"JISX0208.1990", "0", "EUC-JP", row_cells},
    {"JISC6226.1978", "0", "EUC-JP", row_cells, of_1978},
    {"JISX0208.1978", "0", "EUC-JP", row_cells, of_1978},
    {"JISX0212.1990", "0", "EUC-JP", {"\x8F", 0x2121, 0x7E7E, code_form::row_cell}},
    {"KSC5601.1987", "0", "EUC-KR", row_cells},
    {"JISX0201.1976", "0", "JIS_C6220-1969-RO", {"", 0x00, 0x7F, code_form::byte}},
    {"JISX0201.1976", "0", "EUC-JP", {"\x8E", 0xA1, 0xDF, code_form::byte}},
    {"BIG5", "0", "BIG5", big5_codes},
    {"BIG5.ETEN", "0", "BIG5", big5_codes},
    {"BIG5HKSCS", "0", "BIG5-HKSCS", big5_codes},
    {"BIG5.HKSCS", "0", "BIG5-HKSCS", big5_codes},
    {"CNS11643.1986", "1", "EUC-TW", cns_plane("\x8E\xA1")},
    {"CNS11643.1986", "2", "EUC-TW", cns_plane("\x8E\xA2")},
    {"CNS11643.1992", "1", "EUC-TW", cns_plane("\x8E\xA1")},
    {"CNS11643.1992", "2", "EUC-TW", cns_plane("\x8E\xA2")},
    {"CNS11643.1992", "3", "EUC-TW", cns_plane("\x8E\xA3")},
    {"CNS11643.1992", "4", "EUC-TW", cns_plane("\x8E\xA4")},
    {"CNS11643.1992", "5", "EUC-TW", cns_plane("\x8E\xA5")},
    {"CNS11643.1992", "6", "EUC-TW", cns_plane("\x8E\xA6")},
    {"CNS11643.1992", "7", "EUC-TW", cns_plane("\x8E\xA7")},
};

// True when the registry is one of the above; `known` then says whether
// iconv has every charset it takes.
bool x_registry_table(const std::string &registry, const std::string &encoding, code_map &map, bool &known)
{
    bool listed = false;
    known = true;
    for (const x_registry_run &r : x_registry_runs) {
        if (r.registry != registry || r.encoding != encoding) continue;
        listed = true;
        known = known && map_through_iconv(r.charset, r.run, map);
        if (known && r.then) r.then(map);
    }
    return listed;
}

// The names under which iconv may know an X registry: "ISO8859-5" and
// "KOI8-R" as they are, "MICROSOFT-CP1251" as "CP1251", "PARATYPE-PT154"
// as "PT154"; the two-byte sets and JIS X 0201 as listed above.
bool legacy_table(const std::string &registry, const std::string &encoding, code_map &map)
{
    if (bool known; x_registry_table(registry, encoding, map, known)) return known;
    std::string whole = encoding.empty() ? registry : registry + "-" + encoding;
    if (map_through_iconv(whole.c_str(), every_byte, map)) return true;
    if (encoding.size() > 1 && map_through_iconv(encoding.c_str(), every_byte, map)) return true;
    if (registry == "ISO8859" && map_through_iconv(("ISO-8859-" + encoding).c_str(), every_byte, map)) return true;
    return false;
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
    if (FT_Error error = FT_Select_Size(face, chosen)) return freetype_text(error);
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
        if (error) return "glyph for code " + std::to_string(code) + ": " + freetype_text(error);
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
