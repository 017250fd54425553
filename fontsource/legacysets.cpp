// legacysets.cpp - the legacy character sets of X fonts, mapped to code
// points through iconv: the one-byte sets under their own names, the 94x94
// sets through their EUC forms, Big5 as it is, and JIS C 6226-1978 made of
// the 1983 edition.
#include "legacysets.h"

#include <iconv.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace {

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

}  // namespace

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
