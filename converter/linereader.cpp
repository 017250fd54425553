// linereader - reads the font description in large blocks and hands out
// prepared lines. Lines that lie inside one block are handed out in place;
// only a line that spans two blocks is gathered in the reader's carry buffer.
#include "linereader.h"

#include <cerrno>
#include <cstring>

namespace {

// Reads the next block. False at the end of the input or on a read error.
bool refill(line_reader &reader)
{
    if (reader.input_done) return false;
    reader.pos = 0;
    errno = 0;
    reader.fill = std::fread(reader.block, 1, reader.block_size, reader.in);
    if (reader.fill > 0) return true;
    reader.input_done = true;
    if (std::ferror(reader.in)) reader.read_error = errno ? errno : EIO;
    return false;
}

// Keeps what still fits of a spanning line; the rest is thrown away.
void carry_append(line_reader &reader, const char *bytes, std::size_t count)
{
    reader.spanning_length += count;
    std::size_t room = LINE_MAX_TEXT - reader.carry_length;
    if (count > room) count = room;
    std::memcpy(reader.carry + reader.carry_length, bytes, count);
    reader.carry_length += count;
}

// Gathers a line that runs past the end of the current block.
std::string_view gather_spanning_line(line_reader &reader)
{
    reader.carry_length = 0;
    reader.spanning_length = 0;
    carry_append(reader, reader.block + reader.pos, reader.fill - reader.pos);
    reader.pos = reader.fill;
    while (refill(reader)) {
        auto *lf = static_cast<const char *>(std::memchr(reader.block, '\n', reader.fill));
        if (lf) {
            std::size_t length = static_cast<std::size_t>(lf - reader.block);
            carry_append(reader, reader.block, length);
            reader.pos = length + 1;
            break;
        }
        carry_append(reader, reader.block, reader.fill);
        reader.pos = reader.fill;
    }
    return {reader.carry, reader.carry_length};
}

// The next physical line without its line feed. False when the input has
// no more bytes.
bool next_physical_line(line_reader &reader, std::string_view &raw)
{
    if (reader.pos == reader.fill && !refill(reader)) return false;
    const char *start = reader.block + reader.pos;
    std::size_t available = reader.fill - reader.pos;
    auto *lf = static_cast<const char *>(std::memchr(start, '\n', available));
    if (!lf) {
        raw = gather_spanning_line(reader);
        return true;
    }
    std::size_t length = static_cast<std::size_t>(lf - start);
    raw = {start, length};
    reader.pos += length + 1;
    return true;
}

// The whole length of a line handed out by next_physical_line.
std::uint64_t physical_length(const line_reader &reader, std::string_view raw)
{
    return raw.data() == reader.carry ? reader.spanning_length : raw.size();
}

// Tells reader.lost of the bytes of a line that `text`, its prepared form,
// does not show although they stand before any comment.
void report_loss(const line_reader &reader, std::string_view raw, std::uint64_t length, std::string_view text)
{
    std::size_t seen = raw.size() < LINE_MAX_TEXT ? raw.size() : LINE_MAX_TEXT;
    auto *nul = static_cast<const char *>(std::memchr(raw.data(), '\0', seen));
    if (nul) {
        auto offset = static_cast<std::size_t>(nul - raw.data());
        if (text.size() == offset) reader.lost(reader.lost_context, reader.line_number, offset, length, true);
    } else if (length > LINE_MAX_TEXT && text.size() == LINE_MAX_TEXT) {
        reader.lost(reader.lost_context, reader.line_number, LINE_MAX_TEXT, length, false);
    }
}

// The text seen of a line: at most LINE_MAX_TEXT bytes, up to a NUL byte,
// and before the first "//".
std::string_view prepare(std::string_view raw)
{
    // remove_suffix rather than substr: no range check that could throw.
    if (raw.size() > LINE_MAX_TEXT) raw.remove_suffix(raw.size() - LINE_MAX_TEXT);
    if (auto *nul = static_cast<const char *>(std::memchr(raw.data(), '\0', raw.size())))
        raw = {raw.data(), static_cast<std::size_t>(nul - raw.data())};
    return cut_comment(raw);
}

}  // namespace

void line_reader_init(line_reader &reader, std::FILE *in, char *block, std::size_t block_size)
{
    reader.in = in;
    reader.block = block;
    reader.block_size = block_size;
    reader.pos = 0;
    reader.fill = 0;
    reader.input_done = false;
    reader.read_error = 0;
    reader.line_number = 0;
    reader.carry_length = 0;
    reader.spanning_length = 0;
    reader.lost = nullptr;
    reader.lost_context = nullptr;
}

line_status line_reader_next_any(line_reader &reader, std::string_view &text)
{
    std::string_view raw;
    while (next_physical_line(reader, raw)) {
        if (reader.read_error) return line_status::read_error;
        ++reader.line_number;
        text = prepare(raw);
        if (reader.lost) report_loss(reader, raw, physical_length(reader, raw), text);
        if (!text.empty()) return line_status::line;
    }
    return reader.read_error ? line_status::read_error : line_status::end;
}
