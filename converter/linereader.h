// linereader.h - the font description's line reader: large block reads,
// line ends found with memchr, no allocation per line.
//
// A line is cut at each line feed (the last one needs none). Of each
// physical line only the first LINE_MAX_TEXT bytes are seen, and a NUL byte
// ends the text early; the rest of the line is read and thrown away. The
// text is then cut before its first "//", and a line left empty is skipped
// (but counted). A carriage return is an ordinary byte of the line.
#ifndef GLIFFEN_LINEREADER_H
#define GLIFFEN_LINEREADER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "descformat.h"

#if defined(__SSE2__) && !defined(GLIFFEN_NO_SIMD)
#define GLIFFEN_LINE_SSE2 1
#include <emmintrin.h>
#endif

inline constexpr std::size_t LINE_MAX_TEXT = DESC_LINE_MAX_TEXT;

struct line_reader {
    std::FILE *in;
    char *block;             // caller's buffer for block reads
    std::size_t block_size;
    std::size_t pos;         // next unread byte of the block
    std::size_t fill;        // bytes of the block that hold data
    bool input_done;         // end of input or read error reached
    int read_error;          // errno of a failed read, 0 when none
    std::int64_t line_number;  // physical lines read so far
    std::size_t carry_length;
    std::uint64_t spanning_length;  // whole length of the line gathered in carry
    char carry[LINE_MAX_TEXT + 1];  // a line that spans two blocks
    // Told of bytes of a line that are never seen, outside a comment: a
    // line cut at LINE_MAX_TEXT bytes (nul false), or a NUL byte at offset
    // `seen` (nul true). Null when nobody asks, as in gliffen itself.
    void (*lost)(void *context, std::int64_t number, std::size_t seen, std::uint64_t length, bool nul);
    void *lost_context;
};

enum class line_status { line, end, read_error };

void line_reader_init(line_reader &reader, std::FILE *in, char *block, std::size_t block_size);

// line_reader_next for every kind of line: comments, empty lines, NUL
// bytes, long lines and lines that span two blocks.
line_status line_reader_next_any(line_reader &reader, std::string_view &text);

// The text before the first comment mark, or all of it.
inline std::string_view cut_comment(std::string_view text)
{
    const char *data = text.data();
    const char *end = data + text.size();
    for (const char *p = data; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, DESC_COMMENT[0], static_cast<std::size_t>(end - p)));
        if (!p) break;
        if (p + 1 < end && p[1] == DESC_COMMENT[1]) return {data, static_cast<std::size_t>(p - data)};
    }
    return text;
}

// The first line feed, "/" or NUL byte from p up to end, or null: the
// bytes that end, cut or spoil a line, found in one pass. May stop early
// at another byte below the line feed's value.
inline const char *find_line_stop(const char *p, const char *end)
{
#if GLIFFEN_LINE_SSE2
    // A byte up to the line feed's value is one of them or a rare control
    // byte, which the caller passes over: one test for two of the three.
    const __m128i low = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8(DESC_COMMENT[0]);
    const __m128i zero = _mm_setzero_si128();
    auto stops_in = [&](const char *at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(chunk, low), zero), _mm_cmpeq_epi8(chunk, slash));
    };
    // Two chunks a turn for the long lines of bitmaps written on one line.
    for (; end - p >= 32; p += 32) {
        __m128i first = stops_in(p);
        __m128i second = stops_in(p + 16);
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(first)) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(second)) << 16;
        return p + std::countr_zero(mask);
    }
    if (end - p >= 16) {
        if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops_in(p)))) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' || *p == DESC_COMMENT[0] || *p == '\0') return p;
    return nullptr;
}

// A line that lies whole in the bytes from start up to end, as the reader
// prepares it: true with its text (cut before its first "//") and the
// byte after its line feed. False when those bytes hold no line feed, or
// a NUL byte before the line's comment: such a line goes the general way.
// `end` is at most LINE_MAX_TEXT + 1 bytes past start, so that a line
// found is one seen whole.
inline bool find_short_line(const char *start, const char *end, std::string_view &text, const char *&next)
{
    for (const char *p = start;;) {
        const char *stop = find_line_stop(p, end);
        if (!stop || *stop == '\0') return false;
        if (*stop == '\n') {
            text = {start, static_cast<std::size_t>(stop - start)};
            next = stop + 1;
            return true;
        }
        if (*stop == DESC_COMMENT[0] && stop + 1 < end && stop[1] == DESC_COMMENT[1]) {
            // What follows the comment mark is never seen: only its end counts.
            auto *lf = static_cast<const char *>(std::memchr(stop + 2, '\n', static_cast<std::size_t>(end - stop - 2)));
            if (!lf) return false;
            text = {start, static_cast<std::size_t>(stop - start)};
            next = lf + 1;
            return true;
        }
        p = stop + 1;
    }
}

// The next non-empty prepared line, in `text` (valid until the next call).
// line_status::end at the end of the input, read_error when the input
// failed (reader.read_error then holds errno).
//
// Inline for the usual lines: those that lie inside the block, are short
// enough to be seen whole and hold no NUL byte before their comment. They
// need only their comment cut off. Any other goes the general way, which
// looks at it afresh.
inline line_status line_reader_next(line_reader &reader, std::string_view &text)
{
    for (;;) {
        const char *start = reader.block + reader.pos;
        std::size_t available = reader.fill - reader.pos;
        if (available > LINE_MAX_TEXT + 1) available = LINE_MAX_TEXT + 1;
        const char *next = nullptr;
        if (!find_short_line(start, start + available, text, next)) break;
        reader.pos = static_cast<std::size_t>(next - reader.block);
        ++reader.line_number;
        if (!text.empty()) return line_status::line;
    }
    return line_reader_next_any(reader, text);
}

// The bytes of the current block not yet handed out. A caller that sees
// whole lines there, line feeds included, may take them with
// line_reader_take_lines instead of line_reader_next: that spares their
// preparation when the caller knows they hold no comment and no NUL byte.
inline std::string_view line_reader_unread(const line_reader &reader)
{
    return {reader.block + reader.pos, reader.fill - reader.pos};
}

// Takes `count` whole lines, `bytes` bytes with their line feeds, from the
// unread bytes and counts them.
inline void line_reader_take_lines(line_reader &reader, std::size_t bytes, std::size_t count)
{
    reader.pos += bytes;
    reader.line_number += static_cast<std::int64_t>(count);
}

#endif
