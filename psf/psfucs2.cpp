// psfucs2 - the text notation of a glyph's Unicode list: "[00000041];" for a
// single code point, "[00000041+00000301];" for a sequence.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "psf.h"
#include "psfint.h"

#if defined(__SSE2__) && !defined(GLIFFEN_NO_SIMD)
#define GLIFFEN_HEX_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// "[", eight digits and "];": the most any node adds to the text.
constexpr std::size_t MAX_CHARS_PER_NODE = 12;

constexpr char hex_digits[] = "0123456789abcdef";

// Appends the code point as eight lower-case hex digits with leading zeros.
char *put_hex8(char *out, std::uint32_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = hex_digits[(value >> shift) & 0xF];
    return out;
}

char *put_text(char *out, const char *text)
{
    while (*text) *out++ = *text++;
    return out;
}

bool is_ascii_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_value(char c) { return psf_hex_digit_value(c); }

// Eight hexadecimal digits at text, the first the most significant: true,
// and their value, when all eight bytes are digits of either case. Works on
// the eight bytes at once; the caller makes sure that they can be read.
#if GLIFFEN_HEX_SSE2
inline bool eight_hex_digits(const char *text, std::uint32_t &value)
{
    const __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text));
    const __m128i lower = _mm_or_si128(chars, _mm_set1_epi8(0x20));
    // Signed compares: a byte from 0x80 up is below every bound.
    auto in_range = [](__m128i bytes, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    const __m128i letters = in_range(lower, 'a', 'f');
    if ((_mm_movemask_epi8(_mm_or_si128(in_range(chars, '0', '9'), letters)) & 0xFF) != 0xFF) return false;
    // The low four bits of "0" to "9" are their values, those of "a" to
    // "f" (and "A" to "F") their values less 9.
    const __m128i nibbles =
        _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0F)), _mm_and_si128(letters, _mm_set1_epi8(9)));
    // Each 16-bit lane holds a digit in its low byte and the next one in
    // its high byte: their byte is the first shifted up by four, or the next.
    __m128i pairs = _mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8));
    pairs = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(pairs, pairs)));
    // The first pair is the most significant byte (x86 is little-endian).
    value = __builtin_bswap32(bytes);
    return true;
}
#else
inline bool eight_hex_digits(const char *text, std::uint32_t &value)
{
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH = ONES * 0x80;
    std::uint64_t word;
    std::memcpy(&word, text, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    if (word & HIGH) return false;
    // For bytes below 0x80 no sum below carries into the next byte, and the
    // high bit of a byte of the result is set when lo <= byte <= hi.
    auto in_range = [](std::uint64_t bytes, std::uint8_t lo, std::uint8_t hi) {
        return (bytes + ONES * (0x80 - lo)) & ~(bytes + ONES * (0x7F - hi)) & HIGH;
    };
    std::uint64_t digits = in_range(word, '0', '9');
    std::uint64_t letters = in_range(word | ONES * 0x20, 'a', 'f');
    if ((digits | letters) != HIGH) return false;
    // The low four bits of "0" to "9" are their values, those of "a" to
    // "f" (and "A" to "F") their values less 9.
    std::uint64_t nibbles = (word & ONES * 0x0F) + (letters >> 7) * 9;
    // Byte 0 holds the first digit: join neighbours, then pairs, then quads.
    std::uint64_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FF;
    std::uint64_t quads = ((pairs << 8) | (pairs >> 16)) & 0x0000FFFF0000FFFF;
    value = static_cast<std::uint32_t>((quads << 16) | (quads >> 32));
    return true;
}
#endif

enum class scan_outcome {
    number,      // at least one digit: the value is set
    bad_char,    // a character that cannot start a number came before any digit
    ran_out,     // the text ended before any digit
};

// The byte `offset` bytes past text, or NUL at and past end: the general
// reader sees each piece as if it ended in a NUL.
char byte_at(const char *text, const char *end, std::ptrdiff_t offset = 0)
{
    return end - text > offset ? text[offset] : '\0';
}

// Reads a hexadecimal number at text, up to end, the way a "%lx" scan does:
// white space, an optional sign, an optional 0x/0X prefix (its 0 is a
// digit), then hex digits of any number, reduced modulo 2^32 and negated
// after a minus sign. Runs of eight digits are read at once.
scan_outcome scan_hex(const char *text, const char *end, std::uint32_t *value)
{
    while (is_white_space(byte_at(text, end))) ++text;
    bool negative = false;
    if (char sign = byte_at(text, end); sign == '+' || sign == '-') {
        negative = sign == '-';
        ++text;
    }

    bool have_digit = false;
    std::uint32_t number = 0;
    if (byte_at(text, end) == '0' && (byte_at(text, end, 1) == 'x' || byte_at(text, end, 1) == 'X')) {
        have_digit = true;
        text += 2;
    }
    // Eight digits more shift all earlier ones out of the 32 bits.
    for (std::uint32_t eight; end - text >= 8 && eight_hex_digits(text, eight); text += 8) {
        number = eight;
        have_digit = true;
    }
    for (int digit; (digit = hex_value(byte_at(text, end))) >= 0; ++text) {
        number = number * 16 + static_cast<std::uint32_t>(digit);  // wraps modulo 2^32
        have_digit = true;
    }
    if (!have_digit) return byte_at(text, end) ? scan_outcome::bad_char : scan_outcome::ran_out;
    *value = negative ? 0u - number : number;
    return scan_outcome::number;
}

// The most code points of a sequence that the usual pieces' reader holds
// at once; a longer sequence goes the general way.
constexpr std::size_t USUAL_SEQUENCE_MAX = 16;

// One call's parse of a text, which is read in place and never written:
// pieces separated by runs of ";", each a single code point or a sequence.
// The glyph's list is appended to through the link its last node leaves
// open, found once, so that a long text costs time linear in its length.
struct parser {
    psf_file *font;
    psf_unicode_node **link;          // where the next node goes; null without a directory
    const char *end;                  // the text's end
    bool nul_seen = false;            // end has been moved to the text's first NUL byte
    bool in_sequences = false;        // a sequence piece has been seen
    bool have_number = false;         // a number has been read by this call
    std::uint32_t last_number = 0;

    // psf_unicode_add's checks, less the index, which the call has checked.
    psf_result append(std::uint32_t code_point)
    {
        if (!link) return PSF_ERR_NOT_UNICODE;
        if (psf_code_point_banned(code_point)) return PSF_ERR_BANNED;
        psf_unicode_node *node = psf_unicode_take_node(font, code_point);
        if (!node) return PSF_ERR_NOMEM;
        *link = node;
        link = &node->next;
        return PSF_OK;
    }

    // A number that has been read, taken as the last one.
    psf_result append_number(std::uint32_t code_point)
    {
        last_number = code_point;
        have_number = true;
        return append(code_point);
    }

    // A single code point that has been read.
    psf_result single_number(std::uint32_t code_point)
    {
        if (in_sequences) return PSF_ERR_BAD_STRING;
        return append_number(code_point);
    }

    // A piece with a "+", from piece to piece_end: the separator, then
    // numbers for as long as the current character is an ASCII letter or
    // digit.
    psf_result sequence(const char *piece, const char *piece_end)
    {
        in_sequences = true;
        if (psf_result rc = append(SEQ_SEPARATOR)) return rc;
        const char *at = piece + 1;
        while (is_ascii_alnum(byte_at(at, piece_end))) {
            std::uint32_t code_point = 0;
            if (scan_hex(at, piece_end, &code_point) != scan_outcome::number) return PSF_ERR_BAD_STRING;
            if (psf_result rc = append_number(code_point)) return rc;
            // A number holds no "+", so the next "+" lies beyond it.
            auto left = static_cast<std::size_t>(piece_end - at);
            if (const void *plus = std::memchr(at, '+', left))
                at = static_cast<const char *>(plus) + 1;
            else if (const void *bracket = std::memchr(at, ']', left))
                at = static_cast<const char *>(bracket);
            else
                at = piece_end;
        }
        return PSF_OK;
    }

    // A piece without "+": one code point from its second character on.
    psf_result single(const char *piece, const char *piece_end)
    {
        if (in_sequences) return PSF_ERR_BAD_STRING;
        std::uint32_t code_point = 0;
        switch (scan_hex(piece + 1, piece_end, &code_point)) {
        case scan_outcome::bad_char:
            return PSF_ERR_BAD_STRING;
        case scan_outcome::ran_out:
            // Nothing new was read: the number read last goes in once more,
            // and with none read yet there is nothing to append.
            if (!have_number) return PSF_OK;
            return append(last_number);
        case scan_outcome::number:
            break;
        }
        return single_number(code_point);
    }

    // The usual piece at `at`: "[", groups of eight digits joined by "+",
    // "]", then a ";" or the end of the text. What the general reader makes
    // of such a piece, read without searching it for "+" and ";": a single
    // code point for one group, a sequence for more. The piece is checked
    // whole before anything is appended, since the general reader would
    // read a piece that goes astray midway otherwise. Null, having done
    // nothing, for any other piece; else where the piece ends, and the
    // result in *rc.
    const char *usual_piece(const char *at, psf_result *rc)
    {
        std::uint32_t numbers[USUAL_SEQUENCE_MAX];
        std::size_t count = 0;
        const char *group = at + 1;
        if (*at != '[') return nullptr;
        for (;;) {
            // Eight digits and the "+" or "]" after them.
            if (end - group < 9 || !eight_hex_digits(group, numbers[count])) return nullptr;
            char after = group[8];
            group += 9;
            ++count;
            if (after == ']') break;
            if (after != '+' || count == USUAL_SEQUENCE_MAX) return nullptr;
        }
        if (group != end && *group != ';') return nullptr;

        const char *next = group == end ? end : group + 1;  // past the ";"
        if (count == 1) {
            *rc = single_number(numbers[0]);
            return next;
        }
        in_sequences = true;
        *rc = append(SEQ_SEPARATOR);
        for (std::size_t i = 0; i < count && *rc == PSF_OK; ++i) *rc = append_number(numbers[i]);
        return next;
    }

    // A piece that is not the usual one, up to its ";" or the text's end.
    // The general reader ends the text at its first NUL byte.
    const char *general_piece(const char *at, psf_result *rc)
    {
        if (!nul_seen) {
            nul_seen = true;
            if (const void *nul = std::memchr(at, '\0', static_cast<std::size_t>(end - at)))
                end = static_cast<const char *>(nul);
            *rc = PSF_OK;
            if (at == end) return end;
        }
        auto left = static_cast<std::size_t>(end - at);
        const auto *semicolon = static_cast<const char *>(std::memchr(at, ';', left));
        const char *piece_end = semicolon ? semicolon : end;
        bool has_plus = std::memchr(at, '+', static_cast<std::size_t>(piece_end - at)) != nullptr;
        *rc = has_plus ? sequence(at, piece_end) : single(at, piece_end);
        return piece_end;
    }

    // The usual single code point followed by its ";", "[xxxxxxxx];",
    // the bulk of most texts, in a loop of its own: what usual_piece and
    // the skip of the ";" make of each, without their general steps. Where
    // the first piece that is not such a one begins (after a failure, the
    // piece after the one that failed, with the failure in *rc).
    const char *usual_singles(const char *at, psf_result *rc)
    {
        constexpr std::ptrdiff_t piece = 11;
        std::uint32_t code_point;
        if (in_sequences) return at;
        while (end - at >= piece && at[0] == '[' && at[9] == ']' && at[10] == ';' &&
               eight_hex_digits(at + 1, code_point)) {
            at += piece;
            if ((*rc = append_number(code_point)) != PSF_OK) return at;
        }
        return at;
    }

    psf_result run(const char *at)
    {
        for (;;) {
            psf_result rc = PSF_OK;
            at = usual_singles(at, &rc);
            if (rc != PSF_OK) return rc;
            while (at != end && *at == ';') ++at;
            if (at == end) return PSF_OK;
            const char *next = usual_piece(at, &rc);
            if (!next) next = general_piece(at, &rc);
            if (rc != PSF_OK) return rc;
            at = next;
        }
    }
};

// Where glyph index's next node goes: its slot when the list is empty, else
// its last node's link. Null without a directory.
psf_unicode_node **list_end(const psf_file *font, std::uint16_t index)
{
    if (!psf_has_unicode_dir(font)) return nullptr;
    psf_unicode_node **link = &font->unicode_dir[index];
    while (*link) link = &(*link)->next;
    return link;
}

inline psf_result parse_text(psf_file *font, std::uint16_t index, const char *text, std::size_t length)
{
    parser parse{font, list_end(font, index), text + length};
    return parse.run(text);
}

}  // namespace

psf_result psf_unicode_to_string(const psf_unicode_node *first, char **text)
{
    std::size_t count = 0;
    for (const psf_unicode_node *node = first; node; node = node->next) ++count;
    auto *buffer = static_cast<char *>(psf_mem_alloc(1 + MAX_CHARS_PER_NODE * count));
    if (!buffer) return PSF_ERR_NOMEM;

    // singles: before the first separator; opening: a separator has been
    // seen and its sequence has no code point yet; inside: it has one.
    enum class state { singles, opening, inside } at = state::singles;
    char *out = buffer;
    for (const psf_unicode_node *node = first; node; node = node->next) {
        bool separator = node->code_point == SEQ_SEPARATOR;
        if (at == state::singles) {
            if (separator) {
                at = state::opening;
                continue;
            }
            *out++ = '[';
            out = put_hex8(out, node->code_point);
            out = put_text(out, "];");
            continue;
        }
        if (separator) {
            at = state::opening;
            continue;
        }
        if (at == state::opening) *out++ = '[';
        at = state::inside;
        out = put_hex8(out, node->code_point);
        bool closes = !node->next || node->next->code_point == SEQ_SEPARATOR;
        out = closes ? put_text(out, "];") : put_text(out, "+");
    }
    *out = '\0';
    *text = buffer;
    return PSF_OK;
}

psf_result psf_unicode_from_string(psf_file *font, std::uint16_t index, const char *text)
{
    if (index >= font->length) return PSF_ERR_RANGE;

    // Parsed from a working copy, as this call always has been: its results
    // under the allocator's hooks stay what they were. psf_unicode_from_text
    // is the call without the count and the copy.
    std::size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(psf_mem_borrow(length + 1));
    if (!copy) return PSF_ERR_NOMEM;
    std::memcpy(copy, text, length);
    psf_result rc = parse_text(font, index, copy, length);
    psf_mem_return(copy);
    return rc;
}

psf_result psf_unicode_from_text(psf_file *font, std::uint16_t index, const char *text, std::size_t length)
{
    if (index >= font->length) return PSF_ERR_RANGE;
    return parse_text(font, index, text, length);
}
