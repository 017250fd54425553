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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "descformat.h"

inline constexpr std::size_t LINE_MAX_TEXT = DESC_LINE_MAX_TEXT;

struct line_reader {
    std::FILE *in;
    char *block;             // caller's buffer for block reads
    std::size_t block_size;
    std::size_t pos;         // next unread byte of the block
    std::size_t fill;        // bytes of the block that hold data
    bool block_has_nul;      // a NUL byte somewhere in the block: lines need the NUL cut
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

// The next non-empty prepared line, in `text` (valid until the next call).
// line_status::end at the end of the input, read_error when the input
// failed (reader.read_error then holds errno).
//
// Inline for the usual lines: those that lie inside the block and are
// short enough to be seen whole, in a block without NUL bytes. They need
// only their comment cut off. Any other goes the general way, which looks
// at it afresh.
inline line_status line_reader_next(line_reader &reader, std::string_view &text)
{
    while (!reader.block_has_nul) {
        const char *start = reader.block + reader.pos;
        std::size_t available = reader.fill - reader.pos;
        if (available > LINE_MAX_TEXT + 1) available = LINE_MAX_TEXT + 1;
        auto *lf = available ? static_cast<const char *>(std::memchr(start, '\n', available)) : nullptr;
        if (!lf) break;
        auto length = static_cast<std::size_t>(lf - start);
        reader.pos += length + 1;
        ++reader.line_number;
        text = cut_comment({start, length});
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
