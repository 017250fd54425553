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
#include <string_view>

inline constexpr std::size_t LINE_MAX_TEXT = 1999;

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
    char carry[LINE_MAX_TEXT + 1];  // a line that spans two blocks
};

enum class line_status { line, end, read_error };

void line_reader_init(line_reader &reader, std::FILE *in, char *block, std::size_t block_size);

// The next non-empty prepared line, in `text` (valid until the next call).
// line_status::end at the end of the input, read_error when the input
// failed (reader.read_error then holds errno).
line_status line_reader_next(line_reader &reader, std::string_view &text);

#endif
