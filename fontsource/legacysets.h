// legacysets.h - the legacy character sets an X font may name (its
// CHARSET_REGISTRY and CHARSET_ENCODING, or the end of its name): each
// character code to a code point, through iconv.
#ifndef GLIFFEN_FONTSOURCE_LEGACYSETS_H
#define GLIFFEN_FONTSOURCE_LEGACYSETS_H

#include <cstdint>
#include <string>
#include <vector>

// Character code -> code point for a legacy character set, through iconv:
// 256 entries for a one-byte set, 65,536 for a two-byte one, built once a
// font. no_character where the set has none (code 0 is U+0000 where iconv
// says so, so 0 cannot mark a gap).
constexpr std::uint32_t no_character = 0xFFFFFFFF;
using code_map = std::vector<std::uint32_t>;

// Fills `map` for the set of an X registry and encoding ("GB2312.1980",
// "0"), both in capitals; false when iconv does not know it under any name
// it may go by: "ISO8859-5" and "KOI8-R" as they are, "MICROSOFT-CP1251"
// as "CP1251", "PARATYPE-PT154" as "PT154"; the two-byte sets and JIS X
// 0201 through the forms iconv knows them in.
bool legacy_table(const std::string &registry, const std::string &encoding, code_map &map);

#endif
