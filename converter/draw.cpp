// draw.cpp - drawing a glyph from bitmap text: the fast paths and their
// plain reference.
#include "draw.h"

#include <array>
#include <bit>
#include <cstring>

#include "descformat.h"
#if GLIFFEN_DRAW_SSE2
#include <emmintrin.h>
#endif

namespace {

// What a byte of bitmap text does. Drawing characters carry DRAWS; "#"
// also carries the pixel's value in bit 0.
enum : std::uint8_t { SKIP = 0, CLEAR = 2, SET = 3, DRAWS = 2, PIXEL = 1 };

constexpr std::array<std::uint8_t, 256> make_draw_actions()
{
    std::array<std::uint8_t, 256> actions{};
    actions[static_cast<unsigned char>(DESC_PIXEL_CLEAR)] = CLEAR;
    actions[static_cast<unsigned char>(DESC_PIXEL_SET)] = SET;
    return actions;
}

constexpr std::array<std::uint8_t, 256> DRAW_ACTIONS = make_draw_actions();

// Eight bytes of text as one number, the first byte lowest, on every host.
std::uint64_t load_eight(const unsigned char *text)
{
    std::uint64_t word;
    std::memcpy(&word, text, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t ONES = 0x0101010101010101;

// Bit 1 of "#" (0x23) is set and that of "-" (0x2D) clear: it is the pixel.
static_assert(DESC_PIXEL_SET == 0x23 && DESC_PIXEL_CLEAR == 0x2D, "the word tests below rely on these bytes");
// Each byte of the result holds the pixel bit of that byte of text.
std::uint64_t pixel_bits(std::uint64_t word)
{
    return (word >> 1) & ONES;
}

// Zero when all eight bytes of text are "#" or "-": a byte is one of the
// two exactly when it is "-" less 10 times its pixel.
std::uint64_t not_drawing(std::uint64_t word)
{
    return (word + pixel_bits(word) * 10) ^ (ONES * static_cast<unsigned char>(DESC_PIXEL_CLEAR));
}

// The pixels of eight drawing characters as one byte of a row, the first
// character in the high bit: the multiply gathers byte i's pixel bit into
// the top byte.
std::uint8_t gather_pixels(std::uint64_t word)
{
    return static_cast<std::uint8_t>((pixel_bits(word) * 0x8040201008040201) >> 56);
}

// Works on the eight bytes at once.
[[gnu::always_inline]] inline bool eight_pixels_inline(const unsigned char *text, std::uint8_t &bits)
{
    std::uint64_t word = load_eight(text);
    if (not_drawing(word)) return false;
    bits = gather_pixels(word);
    return true;
}

[[gnu::always_inline]] inline bool sixteen_pixels_portable_inline(const unsigned char *text, std::uint8_t *out)
{
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    if (!eight_pixels_inline(text, first) || !eight_pixels_inline(text + 8, second)) return false;
    out[0] = first;
    out[1] = second;
    return true;
}

#if GLIFFEN_DRAW_SSE2
// Each byte with its bits in the opposite order.
constexpr std::array<std::uint8_t, 256> make_mirrored()
{
    std::array<std::uint8_t, 256> mirrored{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1 << bit)) mirrored[byte] |= static_cast<std::uint8_t>(0x80 >> bit);
    return mirrored;
}

constexpr std::array<std::uint8_t, 256> MIRRORED = make_mirrored();

// The sixteen bytes compared at once: a compare per drawing character gives
// a mask of sixteen bits, the first character lowest, so each of its bytes
// is mirrored to put the leftmost pixel in the high bit.
[[gnu::always_inline]] inline bool sixteen_pixels_sse2_inline(const unsigned char *text, std::uint8_t *out)
{
    __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    auto set = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8(DESC_PIXEL_SET))));
    auto clear = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8(DESC_PIXEL_CLEAR))));
    if ((set | clear) != 0xFFFF) return false;
    out[0] = MIRRORED[set & 0xFF];
    out[1] = MIRRORED[set >> 8];
    return true;
}

// COUNT whole bytes (four, eight or sixteen) from COUNT / 2 parts of sixteen drawing
// characters, STRIDE bytes apart: a row of 32 or 64 pixels, or two, four or
// eight rows of 16 with the byte that ends each between them. Tested together and
// stored at once: true when all are "#" or "-", else false and nothing
// stored. Each "#" is weighed by its pixel's bit in its byte, and the sum
// of each eight characters is their byte.
// Rows of one byte (ROW_OF_EIGHT) come as parts of two rows, each eight
// characters, STRIDE bytes apart.
template <std::size_t COUNT, std::size_t STRIDE = 16, bool ROW_OF_EIGHT = false>
[[gnu::always_inline]] inline bool whole_bytes_sse2(const unsigned char *text, std::uint8_t *out)
{
    static_assert(COUNT == 4 || COUNT == 8 || COUNT == 16, "two, four or eight parts of sixteen characters");
    auto load_part = [text](std::size_t part) {
        if constexpr (ROW_OF_EIGHT) {
            __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + STRIDE * 2 * part));
            __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + STRIDE * (2 * part + 1)));
            return _mm_unpacklo_epi64(first, second);
        }
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + STRIDE * part));
    };
    const __m128i set_char = _mm_set1_epi8(DESC_PIXEL_SET);
    const __m128i clear_char = _mm_set1_epi8(DESC_PIXEL_CLEAR);
    const auto high = static_cast<char>(0x80);
    const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, high, 1, 2, 4, 8, 16, 32, 64, high);
    __m128i drawing = _mm_set1_epi8(-1);
    __m128i sums[COUNT / 2];
    for (std::size_t part = 0; part < COUNT / 2; ++part) {
        __m128i chars = load_part(part);
        __m128i is_set = _mm_cmpeq_epi8(chars, set_char);
        drawing = _mm_and_si128(drawing, _mm_or_si128(is_set, _mm_cmpeq_epi8(chars, clear_char)));
        // One sum of eight bytes in the low bits of each half.
        sums[part] = _mm_sad_epu8(_mm_and_si128(is_set, weights), _mm_setzero_si128());
    }
    if (_mm_movemask_epi8(drawing) != 0xFFFF) return false;
    // The sums, packed down to one byte each, in their order.
    __m128i words = _mm_packs_epi32(sums[0], sums[1]);
    if constexpr (COUNT >= 8)
        words = _mm_packs_epi32(words, _mm_packs_epi32(sums[2], sums[3]));
    else
        words = _mm_packs_epi32(words, words);
    __m128i later = words;
    if constexpr (COUNT == 16)
        later = _mm_packs_epi32(_mm_packs_epi32(sums[4], sums[5]), _mm_packs_epi32(sums[6], sums[7]));
    __m128i bytes = _mm_packus_epi16(words, later);
    if constexpr (COUNT == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    } else if constexpr (COUNT == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    } else {
        auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out, &four, 4);
    }
    return true;
}
#endif

// Sixteen drawing characters make two whole bytes of a row: SSE2 where the
// build has it (every x86-64), else the eight-byte word twice.
[[gnu::always_inline]] inline bool sixteen_pixels(const unsigned char *text, std::uint8_t *out)
{
#if GLIFFEN_DRAW_SSE2
    return sixteen_pixels_sse2_inline(text, out);
#else
    return sixteen_pixels_portable_inline(text, out);
#endif
}

// put_pixel_bytes; COUNT, when not 0, is count known at compile time, for a
// loop the compiler unrolls.
template <std::size_t COUNT>
[[gnu::always_inline]] inline std::size_t put_pixel_bytes(const unsigned char *text, std::size_t count, std::uint8_t *out)
{
    if constexpr (COUNT != 0) count = COUNT;
#if GLIFFEN_DRAW_SSE2
    // Rows 32 and 64 pixels wide in one test; a row that fails it is
    // stored byte by byte below, as far as it draws.
    if constexpr (COUNT == 4 || COUNT == 8) {
        if (whole_bytes_sse2<COUNT>(text, out)) return COUNT;
    }
#endif
    std::size_t i = 0;
    if constexpr (COUNT != 1) {
        while (i + 2 <= count && sixteen_pixels(text + 8 * i, out + i)) i += 2;
    }
    for (std::uint8_t bits; i < count && eight_pixels_inline(text + 8 * i, bits); ++i) out[i] = bits;
    return i;
}

// How one row ends in a run of rows: with a line feed (rows one a line), or
// with any one byte that draws nothing (rows on one line, a blank between).
enum class row_end : std::uint8_t { line_feed, non_drawing };

// True when the byte after a row's pixels ends it.
template <row_end END>
[[gnu::always_inline]] inline bool ends_row(unsigned char byte)
{
    if constexpr (END == row_end::line_feed) return byte == '\n';
    return DRAW_ACTIONS[byte] == SKIP;
}

// True when each of `ROWS` rows of `ROW` bytes from text on, the byte that
// ends it included, ends as END says.
template <row_end END, std::size_t ROW, std::size_t ROWS>
[[gnu::always_inline]] inline bool ends_rows(const unsigned char *text)
{
    bool all = true;
    for (std::size_t row = 1; row <= ROWS; ++row) all &= ends_row<END>(text[row * ROW - 1]);
    return all;
}

// draw_row_lines; ROW_BYTES as COUNT for put_pixel_bytes. Each a function
// of its own, so that the constants of one loop burden no other.
template <std::size_t ROW_BYTES, row_end END>
[[gnu::noinline]] std::size_t draw_row_lines(const unsigned char *text, std::size_t count, std::size_t row_bytes, std::uint8_t *out)
{
    if constexpr (ROW_BYTES != 0) row_bytes = ROW_BYTES;
    const std::size_t width = row_bytes * 8;
    std::size_t rows = 0;
#if GLIFFEN_DRAW_SSE2
    // Rows of 16 pixels eight at a time while all are whole (a glyph 16
    // high in two turns), then four, then two; the rest, and rows that are
    // not whole, one at a time below.
    if constexpr (ROW_BYTES == 2) {
        constexpr std::size_t ROW = 2 * 8 + 1;
        while (rows + 8 <= count && ends_rows<END, ROW, 8>(text) && whole_bytes_sse2<16, ROW>(text, out)) {
            rows += 8;
            text += 8 * ROW;
            out += 16;
        }
        while (rows + 4 <= count && ends_row<END>(text[ROW - 1]) && ends_row<END>(text[2 * ROW - 1]) &&
               ends_row<END>(text[3 * ROW - 1]) && ends_row<END>(text[4 * ROW - 1]) &&
               whole_bytes_sse2<8, ROW>(text, out)) {
            rows += 4;
            text += 4 * ROW;
            out += 8;
        }
        while (rows + 2 <= count && ends_row<END>(text[ROW - 1]) && ends_row<END>(text[2 * ROW - 1]) &&
               whole_bytes_sse2<4, ROW>(text, out)) {
            rows += 2;
            text += 2 * ROW;
            out += 4;
        }
    }
    // Rows of 8 pixels sixteen at a time (a glyph 16 high in one turn),
    // then eight, then four.
    if constexpr (ROW_BYTES == 1) {
        constexpr std::size_t ROW = 8 + 1;
        while (rows + 16 <= count && ends_rows<END, ROW, 16>(text) && whole_bytes_sse2<16, ROW, true>(text, out)) {
            rows += 16;
            text += 16 * ROW;
            out += 16;
        }
        if (rows + 8 <= count && ends_rows<END, ROW, 8>(text) && whole_bytes_sse2<8, ROW, true>(text, out)) {
            rows += 8;
            text += 8 * ROW;
            out += 8;
        }
        if (rows + 4 <= count && ends_rows<END, ROW, 4>(text) && whole_bytes_sse2<4, ROW, true>(text, out)) {
            rows += 4;
            text += 4 * ROW;
            out += 4;
        }
    }
#endif
    for (; rows < count; ++rows, text += width + 1, out += row_bytes) {
        if (!ends_row<END>(text[width])) break;
        if (put_pixel_bytes<ROW_BYTES>(text, row_bytes, out) < row_bytes) break;
    }
    return rows;
}

// Rows of one, two, four and eight bytes, those of the usual console and
// Unicode fonts 8 and 16 pixels wide and of large ones 32 and 64 wide, get
// loops of their own.
template <row_end END>
[[gnu::always_inline]] inline std::size_t draw_row_lines_any(const unsigned char *text, std::size_t count,
                                                              std::size_t row_bytes, std::uint8_t *out)
{
    switch (row_bytes) {
    case 1: return draw_row_lines<1, END>(text, count, row_bytes, out);
    case 2: return draw_row_lines<2, END>(text, count, row_bytes, out);
    case 4: return draw_row_lines<4, END>(text, count, row_bytes, out);
    case 8: return draw_row_lines<8, END>(text, count, row_bytes, out);
    default: return draw_row_lines<0, END>(text, count, row_bytes, out);
    }
}

// put_pixel_bytes for a count known at run time only: the counts of rows of
// one and two bytes take the unrolled loops.
[[gnu::always_inline]] inline std::size_t put_pixel_bytes_any(const unsigned char *text, std::size_t count,
                                                               std::uint8_t *out)
{
    if (count == 1) return put_pixel_bytes<1>(text, count, out);
    if (count == 2) return put_pixel_bytes<2>(text, count, out);
    return put_pixel_bytes<0>(text, count, out);
}

// How many of `rows_left` rows of `row_size` bytes the `available` bytes
// hold: the division only when they hold fewer, the rarer case. (Both
// factors are 32-bit sizes, the second plus one: their product fits in 64
// bits.)
inline std::size_t rows_that_fit(std::size_t available, std::size_t row_size, std::size_t rows_left)
{
    if (std::uint64_t{rows_left} * row_size <= available) return rows_left;
    return available / row_size;
}

// Moves the cursor to the start of the next row.
void next_row(draw_cursor &c, std::uint8_t *glyph, std::size_t row_bytes)
{
    c.column = 0;
    ++c.row;
    c.byte = glyph + c.row * row_bytes;
    c.mask = 0x80;
}

// Sets or clears the pixel under the cursor and moves it on by one pixel.
void put_pixel(draw_cursor &c, std::uint8_t action)
{
    *c.byte = static_cast<std::uint8_t>((*c.byte & ~c.mask) | ((action & PIXEL) ? c.mask : 0));
    c.mask = static_cast<std::uint8_t>(c.mask >> 1);
    if (!c.mask) {
        c.mask = 0x80;
        ++c.byte;
    }
}

// Stores as many whole bytes of the row as the text holds from p on, while
// the cursor stands at a byte's first pixel; returns the new p. Works on
// copies: a store through the byte pointer could otherwise be taken to
// change the cursor.
inline const unsigned char *put_whole_bytes(draw_cursor &c, std::uint32_t width, const unsigned char *p,
                                            const unsigned char *end)
{
    std::size_t room = (width - c.column) / 8;
    std::size_t whole = static_cast<std::size_t>(end - p) / 8;
    std::size_t stored = put_pixel_bytes_any(p, whole < room ? whole : room, c.byte);
    c.byte += stored;
    c.column += static_cast<std::uint32_t>(8 * stored);
    return p + 8 * stored;
}

// Draws the whole rows at p, each followed by one byte that draws nothing,
// while the cursor stands at a row's start, and returns their number. Kept
// apart from draw_text, whose loop is short, so as not to burden it.
[[gnu::noinline]] std::size_t draw_spaced_rows(draw_cursor &c, const glyph_canvas &canvas, const unsigned char *p,
                                               const unsigned char *end)
{
    std::size_t fit = rows_that_fit(static_cast<std::size_t>(end - p), std::size_t{canvas.width} + 1, canvas.height - c.row);
    std::size_t rows = draw_row_lines_any<row_end::non_drawing>(p, fit, canvas.row_bytes, c.byte);
    c.byte += rows * canvas.row_bytes;
    c.row += static_cast<std::uint32_t>(rows);
    return rows;
}

}  // namespace

// Whole bytes of a row go in at once; any other pixel one by one. A glyph
// that stores nothing is walked and the cursor's byte stays put.
bool draw_text(glyph_canvas &canvas, std::string_view text)
{
    const std::uint32_t width = canvas.width;
    const std::uint32_t height = canvas.height;
    const bool store = canvas.store;
    draw_cursor c = canvas.cursor;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    const bool whole_rows = store && width % 8 == 0;
    bool complete = false;
    while (!complete) {
        // Bytes that draw nothing, such as blanks between rows, are passed
        // over before whole bytes are tried.
        while (p < end && DRAW_ACTIONS[*p] == SKIP) ++p;
        if (p == end) break;
        // Rows written on one line with one byte between them go in a row
        // at a time.
        if (whole_rows && c.column == 0 && static_cast<std::size_t>(end - p) > width && width != 0) {
            std::size_t rows = draw_spaced_rows(c, canvas, p, end);
            if (rows != 0) {
                p += rows * (std::size_t{width} + 1);
                complete = c.row >= height;
                continue;
            }
        }
        if (c.mask == 0x80 && store && width - c.column >= 8) {
            p = put_whole_bytes(c, width, p, end);
            if (c.column >= width) {
                next_row(c, canvas.glyph, canvas.row_bytes);
                complete = c.row >= height;
                continue;
            }
            if (p == end) break;
        }
        std::uint8_t action = DRAW_ACTIONS[*p++];
        if (action == SKIP) continue;
        if (store) put_pixel(c, action);
        ++c.column;
        if (c.column >= width) next_row(c, canvas.glyph, store ? canvas.row_bytes : 0);
        complete = c.row >= height;
    }
    canvas.cursor = c;
    return complete;
}

namespace {

// draw_plain_lines for lines of any shape.
[[gnu::noinline]] plain_lines draw_any_plain_lines(glyph_canvas &canvas, std::string_view unread, std::size_t seen)
{
    plain_lines taken;
    const std::uint32_t width = canvas.width;
    const std::uint32_t height = canvas.height;
    const auto *start = reinterpret_cast<const unsigned char *>(unread.data());
    const auto *end = start + unread.size();
    const auto *p = start;
    const unsigned char *line = p;  // the line being drawn
    draw_cursor c = canvas.cursor;
    draw_cursor line_cursor = c;    // the cursor at its start
    // The usual shape first: one row a line, a row being whole bytes. Such
    // lines need no test per character.
    const std::size_t row_size = width / 8;
    const bool whole_rows = width % 8 == 0 && width <= seen;
    for (;;) {
        if (whole_rows && c.column == 0) {
            // Lines that the unread bytes hold whole, line feed included; a
            // bitmap being drawn has at least one row left.
            std::size_t fit = rows_that_fit(static_cast<std::size_t>(end - p), std::size_t{width} + 1, height - c.row);
            std::size_t rows = draw_row_lines_any<row_end::line_feed>(p, fit, row_size, c.byte);
            c.byte += rows * row_size;
            c.row += static_cast<std::uint32_t>(rows);
            p += rows * (width + 1);
            taken.lines += rows;
            line = p;
            line_cursor = c;
            if (c.row >= height) {
                taken.complete = true;
                break;
            }
        }
        const unsigned char *seen_end = static_cast<std::size_t>(end - line) > seen ? line + seen : end;
        while (p < seen_end) {
            std::uint8_t action = DRAW_ACTIONS[*p];
            if (action == SKIP) break;
            if (c.mask == 0x80 && width - c.column >= 8) {
                p = put_whole_bytes(c, width, p, seen_end);
                if (c.column >= width) {
                    next_row(c, canvas.glyph, canvas.row_bytes);
                    if (c.row >= height) break;
                    continue;
                }
                if (p == seen_end) break;
                action = DRAW_ACTIONS[*p];
                if (action == SKIP) break;
            }
            ++p;
            put_pixel(c, action);
            ++c.column;
            if (c.column >= width) next_row(c, canvas.glyph, canvas.row_bytes);
            if (c.row >= height) break;
        }
        bool complete = c.row >= height;
        if (p == end || *p != '\n' || p == line) break;
        line = ++p;
        line_cursor = c;
        ++taken.lines;
        if (complete) {
            taken.complete = true;
            break;
        }
    }
    canvas.cursor = line_cursor;
    taken.bytes = static_cast<std::size_t>(line - start);
    return taken;
}

}  // namespace

plain_lines draw_plain_lines(glyph_canvas &canvas, std::string_view unread, std::size_t seen)
{
    if (!canvas.store) return {};
    // The usual bitmap first, without the general walk's setting up: every
    // row left one a line, each of whole bytes, all in the unread bytes.
    draw_cursor &c = canvas.cursor;
    const std::uint32_t width = canvas.width;
    const std::size_t rows_left = canvas.height - c.row;
    const std::size_t row_line = std::size_t{width} + 1;
    // (A row seen whole is short: the product cannot overflow.)
    if (c.column == 0 && width % 8 == 0 && width <= seen && rows_left * row_line <= unread.size()) {
        std::size_t rows = draw_row_lines_any<row_end::line_feed>(reinterpret_cast<const unsigned char *>(unread.data()),
                                                                  rows_left, width / 8, c.byte);
        if (rows == rows_left) {
            c.byte += rows * (width / 8);
            c.row += static_cast<std::uint32_t>(rows);
            return {rows * row_line, rows, true};
        }
    }
    return draw_any_plain_lines(canvas, unread, seen);
}

bool draw_text_reference(glyph_canvas &canvas, std::string_view text)
{
    draw_cursor &c = canvas.cursor;
    for (char ch : text) {
        if (ch != DESC_PIXEL_SET && ch != DESC_PIXEL_CLEAR) continue;
        if (canvas.store) {
            if (ch == DESC_PIXEL_SET) *c.byte = static_cast<std::uint8_t>(*c.byte | c.mask);
            else *c.byte = static_cast<std::uint8_t>(*c.byte & ~c.mask);
            c.mask = static_cast<std::uint8_t>(c.mask >> 1);
            if (c.mask == 0) {
                c.mask = 0x80;
                ++c.byte;
            }
        }
        if (++c.column >= canvas.width) {
            c.column = 0;
            ++c.row;
            c.byte = canvas.glyph + (canvas.store ? c.row * canvas.row_bytes : 0);
            c.mask = 0x80;
        }
        if (c.row >= canvas.height) return true;
    }
    return false;
}

std::size_t put_pixel_bytes(const unsigned char *text, std::size_t count, std::uint8_t *out)
{
    return put_pixel_bytes_any(text, count, out);
}

std::size_t put_pixel_bytes_reference(const unsigned char *text, std::size_t count, std::uint8_t *out)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t bits = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            unsigned char ch = text[8 * i + bit];
            if (ch != DESC_PIXEL_SET && ch != DESC_PIXEL_CLEAR) return i;
            if (ch == DESC_PIXEL_SET) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
        }
        out[i] = bits;
    }
    return count;
}

std::size_t draw_row_lines(const unsigned char *text, std::size_t count, std::size_t row_bytes, std::uint8_t *out)
{
    return draw_row_lines_any<row_end::line_feed>(text, count, row_bytes, out);
}

std::size_t draw_row_lines_reference(const unsigned char *text, std::size_t count, std::size_t row_bytes,
                                     std::uint8_t *out)
{
    const std::size_t width = row_bytes * 8;
    for (std::size_t rows = 0; rows < count; ++rows) {
        const unsigned char *line = text + rows * (width + 1);
        if (line[width] != '\n') return rows;
        if (put_pixel_bytes_reference(line, row_bytes, out + rows * row_bytes) < row_bytes) return rows;
    }
    return count;
}

bool eight_pixels(const unsigned char *text, std::uint8_t &bits)
{
    return eight_pixels_inline(text, bits);
}

bool sixteen_pixels_portable(const unsigned char *text, std::uint8_t *out)
{
    return sixteen_pixels_portable_inline(text, out);
}

#if GLIFFEN_DRAW_SSE2
bool sixteen_pixels_sse2(const unsigned char *text, std::uint8_t *out)
{
    return sixteen_pixels_sse2_inline(text, out);
}
#endif
