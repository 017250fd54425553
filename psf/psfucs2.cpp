// psfucs2 - the text notation of a glyph's Unicode list: "[00000041];" for a
// single code point, "[00000041+00000301];" for a sequence.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "psf.h"
#include "psfint.h"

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

enum class scan_outcome {
    number,      // at least one digit: the value is set
    bad_char,    // a character that cannot start a number came before any digit
    ran_out,     // the text ended before any digit
};

// Reads a hexadecimal number at text the way a "%lx" scan does: white space,
// an optional sign, an optional 0x/0X prefix (its 0 is a digit), then hex
// digits of any number, reduced modulo 2^32 and negated after a minus sign.
// `limit` is the text's terminating NUL: runs of eight digits are read at
// once where eight bytes are left before it.
scan_outcome scan_hex(const char *text, const char *limit, std::uint32_t *value)
{
    while (is_white_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';

    bool have_digit = false;
    std::uint32_t number = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        have_digit = true;
        text += 2;
    }
    // Eight digits more shift all earlier ones out of the 32 bits.
    for (std::uint32_t eight; limit - text >= 8 && eight_hex_digits(text, eight); text += 8) {
        number = eight;
        have_digit = true;
    }
    for (int digit; (digit = hex_value(*text)) >= 0; ++text) {
        number = number * 16 + static_cast<std::uint32_t>(digit);  // wraps modulo 2^32
        have_digit = true;
    }
    if (!have_digit) return *text ? scan_outcome::bad_char : scan_outcome::ran_out;
    *value = negative ? 0u - number : number;
    return scan_outcome::number;
}

// One call's parse of its working copy of the text: the glyph's list is
// appended to through a tail pointer found once, so that a long text costs
// time linear in its length.
struct parser {
    psf_file *font;
    std::uint16_t index;
    psf_unicode_node *tail;
    const char *limit;                // the copy's terminating NUL
    bool in_sequences = false;        // a sequence piece has been seen
    bool have_number = false;         // a number has been read by this call
    std::uint32_t last_number = 0;

    psf_result append(std::uint32_t code_point)
    {
        return psf_unicode_append(font, index, code_point, &tail);
    }

    // A piece with a "+": the separator, then numbers for as long as the
    // current character is an ASCII letter or digit.
    psf_result sequence(char *piece)
    {
        in_sequences = true;
        if (psf_result rc = append(SEQ_SEPARATOR)) return rc;
        const char *at = piece + 1;
        while (is_ascii_alnum(*at)) {
            std::uint32_t code_point = 0;
            if (scan_hex(at, limit, &code_point) != scan_outcome::number) return PSF_ERR_BAD_STRING;
            last_number = code_point;
            have_number = true;
            if (psf_result rc = append(code_point)) return rc;
            // A number holds no "+", so the next "+" lies beyond it.
            if (const char *plus = std::strchr(at, '+'))
                at = plus + 1;
            else if (const char *bracket = std::strchr(at, ']'))
                at = bracket;
            else
                at += std::strlen(at);
        }
        return PSF_OK;
    }

    // A single code point that has been read.
    psf_result single_number(std::uint32_t code_point)
    {
        if (in_sequences) return PSF_ERR_BAD_STRING;
        last_number = code_point;
        have_number = true;
        return append(code_point);
    }

    // A piece without "+": one code point from its second character on.
    psf_result single(char *piece)
    {
        if (in_sequences) return PSF_ERR_BAD_STRING;
        std::uint32_t code_point = 0;
        switch (scan_hex(piece + 1, limit, &code_point)) {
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

    // The usual piece, "[" and eight digits and "]" ending at a ";" or at
    // the end of the text: a single code point whatever its digits are,
    // read without splitting the text.
    bool plain_single(const char *at, std::uint32_t &code_point) const
    {
        return limit - at >= 10 && at[0] == '[' && at[9] == ']' && (at[10] == ';' || at[10] == '\0') &&
               eight_hex_digits(at + 1, code_point);
    }

    // Splits text in place at runs of ";" and handles the pieces in order.
    psf_result run(char *text)
    {
        char *at = text;
        for (;;) {
            while (*at == ';') ++at;
            if (!*at) return PSF_OK;
            if (std::uint32_t code_point; plain_single(at, code_point)) {
                if (psf_result rc = single_number(code_point)) return rc;
                at += 10;
                continue;
            }
            char *piece = at;
            bool has_plus = false;
            for (; *at && *at != ';'; ++at) has_plus |= *at == '+';
            bool more = *at != '\0';
            *at = '\0';
            psf_result rc = has_plus ? sequence(piece) : single(piece);
            if (rc) return rc;
            if (more) ++at;
        }
    }
};

psf_unicode_node *list_tail(const psf_file *font, std::uint16_t index)
{
    if (!psf_has_unicode_dir(font)) return nullptr;
    psf_unicode_node *node = font->unicode_dir[index];
    while (node && node->next) node = node->next;
    return node;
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

    std::size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(psf_mem_borrow(size));
    if (!copy) return PSF_ERR_NOMEM;
    std::memcpy(copy, text, size);

    parser parse{font, index, list_tail(font, index), copy + size - 1};
    psf_result rc = parse.run(copy);
    psf_mem_return(copy);
    return rc;
}
