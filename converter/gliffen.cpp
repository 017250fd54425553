// gliffen - the converter: the program name, the options --psf1 and
// --psf2, the help text, and the conversion run that reads a font
// description and writes it as a PSF file.
#include "gliffen.h"

#include <array>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cnvobserve.h"
#include "cnvtest.h"
#include "linereader.h"
#include "psf.h"
#include "psfint.h"

const char *cnv_progname = "GLIFFEN";

namespace {

int v1 = 0;  // --psf1 given: convert to PSF1 form before writing
int v2 = 0;  // --psf2 given: mark as PSF2 after that
char helpbuf[2048];

constexpr std::size_t OPTION_NAME_MAX = 2000;
constexpr char HELP_FIRST_LINE[] = "Syntax: %.*s textfile psffile { options }\n\n";
constexpr char HELP_OPTIONS[] = "Options:\n\n--psf1: Save in PSF1 format.\n--psf2: Save in PSF2 format.\n";
// Fixed characters of the help text: the format without its "%.*s".
constexpr std::size_t HELP_FIXED = sizeof HELP_FIRST_LINE - 1 - 4 + sizeof HELP_OPTIONS - 1;
// Longest program name that the help text shows whole.
constexpr int HELP_NAME_MAX = static_cast<int>(sizeof helpbuf - 1 - HELP_FIXED);
static_assert(HELP_NAME_MAX == 1940);

}  // namespace

const char *cnv_set_option(int, char *name, char *)
{
    if (strcasecmp(name, "psf1") == 0) {
        v1 = 1;
        return nullptr;
    }
    if (strcasecmp(name, "psf2") == 0) {
        v2 = 1;
        return nullptr;
    }
    if (std::strlen(name) > OPTION_NAME_MAX) name[OPTION_NAME_MAX] = '\0';
    std::snprintf(helpbuf, sizeof helpbuf, "Unknown option: %s", name);
    return helpbuf;
}

void cnv_clear_options()
{
    v1 = 0;
    v2 = 0;
}

// A program name too long for the buffer is shortened to the part that fits.
const char *cnv_help()
{
    int written = std::snprintf(helpbuf, sizeof helpbuf, HELP_FIRST_LINE, HELP_NAME_MAX, cnv_progname);
    std::strcpy(helpbuf + written, HELP_OPTIONS);
    return helpbuf;
}


// ---------------------------------------------------------------------------
// The conversion run

namespace {

psf_file psf;  // the font being built; emptied at the start and the end of every run

using run_state = cnv_state;  // the observer sees the same states

// Header values as read; -1 means not set.
struct header_values {
    std::int32_t version = -1;
    std::int32_t flags = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t length = -1;
};

// Where the next drawing character goes.
struct draw_cursor {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::uint8_t *byte = nullptr;  // byte of the glyph buffer that holds the pixel
    std::uint8_t mask = 0x80;      // the pixel's bit in that byte
};

constexpr std::size_t UNICODE_TEXT_MAX = 2000;
constexpr std::size_t READ_BLOCK_SIZE = 128 * 1024;

struct run {
    run_state state = run_state::start;
    header_values header;
    std::uint64_t glyph_number = 0;  // wide enough never to wrap
    std::uint8_t *glyph = nullptr;   // glyph buffer of glyph_size bytes
    std::size_t glyph_size = 0;      // psf.charsize, or 0 when no glyph is ever stored
    std::size_t row_bytes = 0;
    bool bitmap_complete = false;
    draw_cursor cursor;
    std::size_t unicode_length = 0;
    char unicode[UNICODE_TEXT_MAX] = {};
    line_reader reader;
};

run current;
char read_block[READ_BLOCK_SIZE];
const cnv_observer *observer = nullptr;  // set only while gliffen-check watches a run

constexpr char INVALID_INPUT[] = "Invalid input format";

// What a byte of bitmap text does. Drawing characters carry DRAWS; "#"
// also carries the pixel's value in bit 0.
enum : std::uint8_t { SKIP = 0, CLEAR = 2, SET = 3, DRAWS = 2, PIXEL = 1 };

constexpr std::array<std::uint8_t, 256> make_draw_actions()
{
    std::array<std::uint8_t, 256> actions{};
    actions[static_cast<unsigned char>('-')] = CLEAR;
    actions[static_cast<unsigned char>('#')] = SET;
    return actions;
}

constexpr std::array<std::uint8_t, 256> DRAW_ACTIONS = make_draw_actions();

long long line_number()
{
    return static_cast<long long>(current.reader.line_number);
}

// A percent line whose four characters after the "%" are `word`.
bool is_percent_word(std::string_view text, const char *word)
{
    return text.size() >= 5 && std::memcmp(text.data() + 1, word, 4) == 0;
}

// Position of the first ": ", or npos.
std::size_t find_name_end(std::string_view text)
{
    const char *data = text.data();
    const char *end = data + text.size();
    for (const char *p = data; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
        if (!p) break;
        if (p + 1 < end && p[1] == ' ') return static_cast<std::size_t>(p - data);
    }
    return std::string_view::npos;
}

// A signed decimal number read as atol reads it, kept within 32 bits.
std::int32_t read_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t LIMIT = std::int64_t{INT32_MAX} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > LIMIT) value = LIMIT;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Writes a line of the run's diagnostics to standard error, or hands it to
// the observer.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (observer) {
        // A name or a Unicode text is at most one line of text.
        char text[LINE_MAX_TEXT + 128];
        int length = std::vsnprintf(text, sizeof text, format, args);
        if (length > 0) {
            auto size = static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length) : sizeof text - 1;
            observer->diagnostic(observer->context, {text, size});
        }
    } else {
        std::vfprintf(stderr, format, args);
    }
    va_end(args);
}

const char *error_unknown_name(std::string_view name)
{
    report("Line %lld: Unknown variable name '%.*s'\n", line_number(), static_cast<int>(name.size()), name.data());
    return INVALID_INPUT;
}

const char *error_not_a_pair()
{
    report("Line %lld: Not a Variable: Value pair\n", line_number());
    return INVALID_INPUT;
}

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
// Each byte of the result holds the pixel bit of that byte of text.
std::uint64_t pixel_bits(std::uint64_t word)
{
    return (word >> 1) & ONES;
}

// Zero when all eight bytes of text are "#" or "-": a byte is one of the
// two exactly when it is "-" less 10 times its pixel.
std::uint64_t not_drawing(std::uint64_t word)
{
    return (word + pixel_bits(word) * 10) ^ (ONES * '-');
}

// The pixels of eight drawing characters as one byte of a row, the first
// character in the high bit: the multiply gathers byte i's pixel bit into
// the top byte.
std::uint8_t gather_pixels(std::uint64_t word)
{
    return static_cast<std::uint8_t>((pixel_bits(word) * 0x8040201008040201) >> 56);
}

// Eight drawing characters in a row make one whole byte of a row: when the
// next eight bytes of text are all "#" or "-", returns true and their pixels
// in `bits`, leftmost in the high bit. Works on the eight bytes at once.
bool eight_pixels(const unsigned char *text, std::uint8_t &bits)
{
    std::uint64_t word = load_eight(text);
    if (not_drawing(word)) return false;
    bits = gather_pixels(word);
    return true;
}

#if defined(__SSE2__)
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
#endif

// Sixteen drawing characters make two whole bytes of a row: when the next
// sixteen bytes of text are all "#" or "-", stores their pixels at out and
// returns true; otherwise stores nothing. With SSE2 (every x86-64) the
// sixteen bytes are compared at once: a compare per drawing character gives
// a mask of sixteen bits, the first character lowest, so each of its bytes
// is mirrored to put the leftmost pixel in the high bit.
[[gnu::always_inline]] inline bool sixteen_pixels(const unsigned char *text, std::uint8_t *out)
{
#if defined(__SSE2__)
    __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    auto set = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('#'))));
    auto clear = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('-'))));
    if ((set | clear) != 0xFFFF) return false;
    out[0] = MIRRORED[set & 0xFF];
    out[1] = MIRRORED[set >> 8];
    return true;
#else
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    if (!eight_pixels(text, first) || !eight_pixels(text + 8, second)) return false;
    out[0] = first;
    out[1] = second;
    return true;
#endif
}

// Stores the pixels of up to `count` whole bytes of a row, eight drawing
// characters each, from text on; stops before the first eight that hold
// another character. Returns the number of bytes stored. COUNT, when not 0,
// is count known at compile time, for a loop the compiler unrolls.
template <std::size_t COUNT>
[[gnu::always_inline]] inline std::size_t put_pixel_bytes(const unsigned char *text, std::size_t count, std::uint8_t *out)
{
    if constexpr (COUNT != 0) count = COUNT;
    std::size_t i = 0;
    if constexpr (COUNT != 1) {
        while (i + 2 <= count && sixteen_pixels(text + 8 * i, out + i)) i += 2;
    }
    for (std::uint8_t bits; i < count && eight_pixels(text + 8 * i, bits); ++i) out[i] = bits;
    return i;
}

// Rows written one a line, each of whole bytes: `count` lines at most of
// row_bytes * 8 drawing characters and a line feed, from text on, go into
// the glyph at out. Stops at the first line of another shape and returns
// the number of rows drawn. Of that line, only whole bytes of drawing
// characters have been stored: the same bytes that drawing it character
// by character stores. ROW_BYTES as for put_pixel_bytes.
template <std::size_t ROW_BYTES>
std::size_t draw_row_lines(const unsigned char *text, std::size_t count, std::size_t row_bytes, std::uint8_t *out)
{
    if constexpr (ROW_BYTES != 0) row_bytes = ROW_BYTES;
    const std::size_t width = row_bytes * 8;
    std::size_t rows = 0;
    for (; rows < count; ++rows, text += width + 1, out += row_bytes) {
        if (text[width] != '\n') break;
        if (put_pixel_bytes<ROW_BYTES>(text, row_bytes, out) < row_bytes) break;
    }
    return rows;
}

// Rows of one and two bytes, those of the usual console and Unicode fonts
// 8 and 16 pixels wide, get loops of their own.
std::size_t draw_row_lines(const unsigned char *text, std::size_t count, std::size_t row_bytes, std::uint8_t *out)
{
    if (row_bytes == 1) return draw_row_lines<1>(text, count, row_bytes, out);
    if (row_bytes == 2) return draw_row_lines<2>(text, count, row_bytes, out);
    return draw_row_lines<0>(text, count, row_bytes, out);
}

// put_pixel_bytes for a count known at run time only: the counts of rows of
// one and two bytes take the unrolled loops.
std::size_t put_pixel_bytes(const unsigned char *text, std::size_t count, std::uint8_t *out)
{
    if (count == 1) return put_pixel_bytes<1>(text, count, out);
    if (count == 2) return put_pixel_bytes<2>(text, count, out);
    return put_pixel_bytes<0>(text, count, out);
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
    std::size_t stored = put_pixel_bytes(p, whole < room ? whole : room, c.byte);
    c.byte += stored;
    c.column += static_cast<std::uint32_t>(8 * stored);
    return p + 8 * stored;
}

// Draws bitmap text into the glyph buffer until the text ends or the
// bitmap is complete. Whole bytes of a row go in at once; any other pixel
// one by one. A glyph of no bytes (Width or Height 0), or of a font of no
// glyphs, is walked without a store and the cursor's byte stays put.
void draw(std::string_view text)
{
    run &r = current;
    const std::uint32_t width = psf.width;
    const std::uint32_t height = psf.height;
    const bool store = r.glyph_size != 0;
    draw_cursor c = r.cursor;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    // Completion is tested after each drawing character only: with Height 0
    // the row is already past the last one before anything is drawn.
    bool complete = false;
    while (!complete) {
        // Bytes that draw nothing, such as blanks between rows, are passed
        // over before whole bytes are tried.
        while (p < end && DRAW_ACTIONS[*p] == SKIP) ++p;
        if (p == end) break;
        if (c.mask == 0x80 && store && width - c.column >= 8) {
            p = put_whole_bytes(c, width, p, end);
            if (c.column >= width) {
                next_row(c, r.glyph, r.row_bytes);
                complete = c.row >= height;
                continue;
            }
            if (p == end) break;
        }
        std::uint8_t action = DRAW_ACTIONS[*p++];
        if (action == SKIP) continue;
        if (store) put_pixel(c, action);
        ++c.column;
        if (c.column >= width) next_row(c, r.glyph, store ? r.row_bytes : 0);
        complete = c.row >= height;
    }
    if (complete) {
        r.state = run_state::glyph;
        r.bitmap_complete = true;
    }
    r.cursor = c;
}

// Lines made of drawing characters alone, the bulk of a bitmap written a
// row or more per line, are drawn straight from the reader's block: such a
// line holds no comment, no ": " and no NUL, so it needs no preparation.
// Stops before the first line that needs it: one holding anything else, an
// empty one, one that runs past the block, or one longer than the part of
// a line that is seen. The pixels drawn from that line are drawn again, the
// same, when the full path takes it.
void draw_plain_lines()
{
    run &r = current;
    const std::uint32_t width = psf.width;
    const std::uint32_t height = psf.height;
    if (r.glyph_size == 0) return;
    std::string_view unread = line_reader_unread(r.reader);
    const auto *start = reinterpret_cast<const unsigned char *>(unread.data());
    const auto *end = start + unread.size();
    const auto *p = start;
    const unsigned char *line = p;  // the line being drawn
    draw_cursor c = r.cursor;
    draw_cursor line_cursor = c;    // the cursor at its start
    std::size_t lines = 0;
    bool complete = false;
    // The usual shape first: one row a line, a row being whole bytes. Such
    // lines need no test per character.
    const std::size_t row_size = width / 8;
    const bool whole_rows = width % 8 == 0 && width <= LINE_MAX_TEXT;
    for (;;) {
        if (whole_rows && c.column == 0) {
            // Lines that the unread bytes hold whole, line feed included; a
            // bitmap being drawn has at least one row left.
            std::size_t fit = static_cast<std::size_t>(end - p) / (width + 1);
            std::size_t rows_left = height - c.row;
            std::size_t rows = draw_row_lines(p, fit < rows_left ? fit : rows_left, row_size, c.byte);
            c.byte += rows * row_size;
            c.row += static_cast<std::uint32_t>(rows);
            p += rows * (width + 1);
            lines += rows;
            line = p;
            line_cursor = c;
            if (c.row >= height) {
                r.state = run_state::glyph;
                r.bitmap_complete = true;
                break;
            }
        }
        const unsigned char *seen_end = static_cast<std::size_t>(end - line) > LINE_MAX_TEXT ? line + LINE_MAX_TEXT : end;
        while (p < seen_end) {
            std::uint8_t action = DRAW_ACTIONS[*p];
            if (action == SKIP) break;
            if (c.mask == 0x80 && width - c.column >= 8) {
                p = put_whole_bytes(c, width, p, seen_end);
                if (c.column >= width) {
                    next_row(c, r.glyph, r.row_bytes);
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
            if (c.column >= width) next_row(c, r.glyph, r.row_bytes);
            if (c.row >= height) break;
        }
        complete = c.row >= height;
        if (p == end || *p != '\n' || p == line) break;
        line = ++p;
        line_cursor = c;
        ++lines;
        if (complete) {
            r.state = run_state::glyph;
            r.bitmap_complete = true;
            break;
        }
    }
    r.cursor = line_cursor;
    line_reader_take_lines(r.reader, static_cast<std::size_t>(line - start), lines);
}

// Draws bitmap text; with an observer, tells it what the text did.
void draw_observed(std::string_view text)
{
    if (!observer) return draw(text);
    cnv_pixel before{current.cursor.column, current.cursor.row};
    draw(text);
    cnv_pixel after{current.cursor.column, current.cursor.row};
    observer->drawn(observer->context, text, before, after, current.state == run_state::glyph);
}

void begin_bitmap(std::string_view first_piece)
{
    current.state = run_state::bitmap;
    current.bitmap_complete = false;
    current.cursor = draw_cursor{0, 0, current.glyph, 0x80};
    draw_observed(first_piece);
}

void set_unicode_text(std::string_view value)
{
    std::size_t length = value.size() < UNICODE_TEXT_MAX ? value.size() : UNICODE_TEXT_MAX - 1;
    if (length) std::memcpy(current.unicode, value.data(), length);
    current.unicode[length] = '\0';
    current.unicode_length = length;
}

bool set_header_value(std::string_view name, std::int32_t value)
{
    header_values &h = current.header;
    if (name == "Version") h.version = value;
    else if (name == "Flags") h.flags = value;
    else if (name == "Width") h.width = value;
    else if (name == "Height") h.height = value;
    else if (name == "Length") h.length = value;
    else return false;
    return true;
}

const char *name_value_line(std::string_view text, std::size_t name_end)
{
    // Built directly rather than with substr, whose range check would pull
    // in the C++ runtime library for a case that cannot happen.
    std::string_view name(text.data(), name_end);
    std::string_view value(text.data() + name_end + 2, text.size() - name_end - 2);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);

    switch (current.state) {
    case run_state::header: {
        std::int32_t number = read_number(value);
        if (!set_header_value(name, number)) return error_unknown_name(name);
        if (observer) observer->header_value(observer->context, name, value, number);
        return nullptr;
    }
    case run_state::glyph:
        if (observer && (name == "Unicode" || name == "Bitmap")) observer->glyph_value(observer->context, name, value);
        if (name == "Unicode") set_unicode_text(value);
        else if (name == "Bitmap") begin_bitmap(value);
        else return error_unknown_name(name);
        return nullptr;
    case run_state::start:
    case run_state::bitmap:
        break;
    }
    return error_unknown_name(name);
}

// The header's tests, in their order; null when the header is usable.
const char *check_header(const header_values &h)
{
    if (h.version == -1) return "Version not set";
    if (h.flags == -1) return "Flags not set";
    if (h.width == -1) return "Width not set";
    if (h.height == -1) return "Height not set";
    if (h.length == -1) return "Length not set";
    if (h.version > 0) return "Versions greater than 0 are not supported";
    if (h.width < 0) return "Width out of range";
    if (h.height < 0) return "Height out of range";
    if (h.length < 0) return "Length out of range";
    return nullptr;
}

const char *end_of_header()
{
    const header_values &h = current.header;
    if (const char *message = check_header(h)) return message;
    auto width = static_cast<std::uint32_t>(h.width);
    psf_result code = psf_file_create(&psf, width, static_cast<std::uint32_t>(h.height),
                                      static_cast<std::uint32_t>(h.length),
                                      static_cast<std::uint8_t>(h.flags & 1));
    if (code != PSF_OK) return psf_error_string(code);
    // A font of no glyphs stores none: its bitmaps are walked without a
    // buffer, which for a tall glyph could be far larger than the file.
    current.glyph_size = psf.length ? psf.charsize : 0;
    current.glyph = static_cast<std::uint8_t *>(psf_mem_alloc(current.glyph_size));
    if (!current.glyph) return psf_error_string(PSF_ERR_NOMEM);
    std::memset(current.glyph, 0, current.glyph_size);
    current.state = run_state::glyph;
    set_unicode_text({});
    current.row_bytes = (std::size_t{width} + 7) / 8;
    if (observer) observer->header_end(observer->context, psf);
    return nullptr;
}

// Copies the glyph buffer into the font (glyphs beyond Length are dropped)
// and adds the glyph's Unicode text. A glyph number beyond the library's
// 16-bit index is refused, never filed under another glyph.
psf_result store_glyph()
{
    run &r = current;
    if (r.glyph_number < psf.length)
        std::memcpy(psf.data + r.glyph_number * psf.charsize, r.glyph, psf.charsize);
    if (r.unicode_length == 0) return PSF_OK;
    if (r.glyph_number > UINT16_MAX) return PSF_ERR_RANGE;
    return psf_unicode_from_string(&psf, static_cast<std::uint16_t>(r.glyph_number), r.unicode);
}

// Tells the observer how a glyph section ended.
void observe_glyph_end(cnv_glyph_end how, psf_result code, bool stopped)
{
    const run &r = current;
    cnv_glyph glyph{r.glyph_number, how, r.state, r.bitmap_complete, {r.cursor.column, r.cursor.row},
                    {r.unicode, r.unicode_length}, code, stopped};
    observer->glyph_end(observer->context, glyph, psf);
}

const char *end_of_glyph()
{
    psf_result code = store_glyph();
    if (observer) observe_glyph_end(cnv_glyph_end::percent_line, code, false);
    if (code != PSF_OK) {
        report("Line %lld: Failed to decode %s\n", line_number(), current.unicode);
        return psf_error_string(code);
    }
    current.bitmap_complete = false;
    current.state = run_state::glyph;
    ++current.glyph_number;
    set_unicode_text({});
    return nullptr;
}

// A percent line other than "%STOP".
const char *percent_line(std::string_view text)
{
    switch (current.state) {
    case run_state::start:
        if (is_percent_word(text, "PSF2")) {
            current.state = run_state::header;
            return nullptr;
        }
        report("Line %lld: Unexpected %% line\n", line_number());
        return INVALID_INPUT;
    case run_state::header:
        return end_of_header();
    case run_state::glyph:
    case run_state::bitmap:
        break;
    }
    return end_of_glyph();
}

const char *end_of_input(bool stopped)
{
    psf_result code = PSF_OK;
    bool kept = current.state == run_state::glyph && current.bitmap_complete;
    if (kept) code = store_glyph();
    if (observer) {
        if (current.state == run_state::glyph || current.state == run_state::bitmap)
            observe_glyph_end(kept ? cnv_glyph_end::end_of_input : cnv_glyph_end::dropped, code, stopped);
        if (code == PSF_OK) observer->end(observer->context, psf, current.state, stopped);
    }
    return code == PSF_OK ? nullptr : psf_error_string(code);
}

// Reads the whole description into `psf`. Null when it was read without error.
const char *read_description(std::FILE *in)
{
    line_reader &reader = current.reader;
    line_reader_init(reader, in, read_block, sizeof read_block);
    if (observer) {
        reader.lost = observer->line_lost;
        reader.lost_context = observer->context;
    }
    std::string_view text;
    bool stopped = false;
    for (;;) {
        // Watched, every line goes the general way, where it is seen.
        if (current.state == run_state::bitmap && !observer) draw_plain_lines();
        line_status status = line_reader_next(reader, text);
        if (status == line_status::end) break;
        if (status == line_status::read_error) return std::strerror(reader.read_error);
        if (observer) observer->line(observer->context, reader.line_number, text, current.state);

        const char *message;
        if (text.front() == '%') {
            if (is_percent_word(text, "STOP")) {
                stopped = true;
                break;
            }
            message = percent_line(text);
        } else if (std::size_t name_end = find_name_end(text); name_end != std::string_view::npos) {
            message = name_value_line(text, name_end);
        } else if (current.state == run_state::bitmap) {
            draw_observed(text);
            message = nullptr;
        } else {
            message = error_not_a_pair();
        }
        if (message) return message;
    }
    return end_of_input(stopped);
}

// True when some glyph that the font keeps stands for a code point that a
// PSF1 table (16-bit values) cannot hold.
bool has_code_point_above_ffff()
{
    if (!(psf.flags & 1) || !psf.unicode_dir) return false;
    for (std::uint32_t i = 0; i < psf.length; ++i)
        for (const psf_unicode_node *node = psf.unicode_dir[i]; node; node = node->next)
            if (node->code_point > 0xFFFF) return true;
    return false;
}

// What a PSF1 file cannot hold is refused before a byte is written.
const char *check_psf1_limits()
{
    if (psf.magic != PSF1_MAGIC) return nullptr;
    if (psf.height > 255) return "Height above 255 cannot be saved in PSF1 format";
    if (has_code_point_above_ffff()) return "Code point above U+FFFF cannot be saved in PSF1 format";
    return nullptr;
}

// Applies the version options and writes the font.
const char *write_font(std::FILE *out)
{
    // Tested before the conversion, whose bitmap of 256 or 512 glyphs of
    // such a height could be gigabytes for a file that cannot be written.
    // With --psf2 too the file is PSF2, which holds any height.
    if (v1 && !v2 && psf.height > 255) return "Height above 255 cannot be saved in PSF1 format";
    if (v1) {
        psf_result code = psf_force_v1(&psf);
        if (code != PSF_OK) return psf_error_string(code);
    }
    if (v2) psf_force_v2(&psf);
    if (const char *message = check_psf1_limits()) return message;
    psf_result code = psf_file_write(&psf, out);
    psf_file_delete(&psf);
    return code == PSF_OK ? nullptr : psf_error_string(code);
}

// Releases what the run holds; psf_mem_free keeps errno, so a system error
// text read afterwards still describes the failure.
void release_run()
{
    psf_file_delete(&psf);
    psf_mem_free(current.glyph);
    current.glyph = nullptr;
}

void start_run()
{
    psf_file_new(&psf);
    current.state = run_state::start;
    current.header = header_values{};
    current.glyph_number = 0;
    current.glyph = nullptr;
    current.glyph_size = 0;
    current.row_bytes = 0;
    current.bitmap_complete = false;
    current.cursor = draw_cursor{};
    set_unicode_text({});
}

}  // namespace

const char *cnv_execute_observed(std::FILE *in, std::FILE *out, const cnv_observer *watcher)
{
    observer = watcher;
    start_run();
    const char *message = read_description(in);
    if (!message) message = write_font(out);
    release_run();
    observer = nullptr;
    return message;
}

const char *cnv_execute(std::FILE *in, std::FILE *out)
{
    return cnv_execute_observed(in, out, nullptr);
}
