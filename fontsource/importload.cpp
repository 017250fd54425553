// importload.cpp - gliffen-import's loading pipeline: the file read whole
// within the limits, inflated, told by its content and read by FreeType or
// the .hex reader.
#include "importload.h"

#include <cerrno>
#include <cstring>

#include "bdfrows.h"
#include "fontreaders.h"
#include "ftfont.h"
#include "gunzip.h"
#include "hexfont.h"
#include "input.h"
#include "messages.h"
#include "outline.h"

namespace {

// What is read of a font before it is judged: its first block.
constexpr std::size_t head_bytes = std::size_t{1} << 16;

// Whether the first bytes of an input may still begin a font read here.
bool may_be_font(std::string_view head)
{
    const font_reader_row &row = reader_of(format_of(head));
    if (row.reader == font_reader_kind::inflate || row.imported) return true;
    // Line ends alone decide nothing yet: a .hex file may begin with empty lines.
    return head.find_first_not_of("\r\n") == std::string_view::npos;
}

std::string gunzip_message(gunzip_state state, const gunzip_stream &stream)
{
    switch (state) {
    case gunzip_state::cut_short:
        return "its gzip stream is cut short";
    case gunzip_state::out_of_memory:
        return out_of_memory_text;
    default:
        return std::string("its gzip stream is damaged (") + (stream.detail ? stream.detail : "bad data") + ")";
    }
}

// gzip data inflated in place, within max_font_bytes; what inflates to no
// font is refused after its first block.
std::string inflate_font(std::string &bytes)
{
    {
        std::string head;
        gunzip_stream stream;
        const gunzip_state state = gunzip_into(bytes, head, head_bytes, stream);
        if (head.size() >= head_bytes && !may_be_font(std::string_view(head).substr(0, head_bytes)))
            return not_a_font_text();
        if (state != gunzip_state::output && state != gunzip_state::end) return gunzip_message(state, stream);
    }
    std::string inflated;
    gunzip_stream stream;
    const gunzip_state state = gunzip_into(bytes, inflated, max_font_bytes + 1, stream);
    if (state == gunzip_state::output) return "it inflates to more than any bitmap font (1 GiB or more)";
    if (state != gunzip_state::end) return gunzip_message(state, stream);
    bytes = std::move(inflated);
    return {};
}

// What read_font_bytes judges as it reads: the first block, once it holds
// the bytes that tell a format.
bool may_begin_whole_font(std::string_view first)
{
    return first.size() < font_signature_bytes || may_be_font(first);
}

// Reads the rest of a descriptor whole: read_font_bytes without its guard.
std::string read_whole_font(int fd, std::span<const std::uint8_t> head, std::string &bytes)
{
    replayed_input in{head, fd};
    bytes.clear();
    switch (read_whole(in, bytes, {max_font_bytes, may_begin_whole_font, head_bytes})) {
    case whole_status::failed:
        return std::strerror(errno);
    case whole_status::too_large:
        return "the file is larger than any bitmap font (1 GiB or more)";
    case whole_status::refused:
        return not_a_font_text();
    default:
        return {};
    }
}

// Reads a font whole in memory: read_source_font without its guard.
std::string read_any_source_font(std::string bytes, std::uint32_t size, const outline_request *outline,
                                 source_font &font, std::string &warning)
{
    if (is_gzip(bytes))
        if (std::string message = inflate_font(bytes); !message.empty()) return message;
    const font_format format = format_of(std::string_view(bytes).substr(0, head_bytes));
    if (format == font_format::bdf)
        if (std::string message = check_bdf_text(bytes); !message.empty()) return message;
    font_reader_kind reader = reader_of(format).reader;
    // A .hex font's first glyph line may come after the first block.
    if (reader == font_reader_kind::description && looks_like_hex(bytes)) reader = font_reader_kind::hex;
    switch (reader) {
    case font_reader_kind::freetype:
        return read_freetype_font(bytes, size, font, outline);
    case font_reader_kind::hex:
        if (size) warning = "--size is for fonts with strikes; a .hex font has one size";
        return read_hex_font(bytes, font, outline ? outline->wanted : nullptr);
    default:
        return not_a_font_text();
    }
}

}  // namespace

std::string source_cell_too_large_text(const source_font &font)
{
    return "its cell of " + std::to_string(font.cell_width) + "x" + std::to_string(font.cell_height) +
           " is larger than a console font's " + std::to_string(max_source_cell) + "x" +
           std::to_string(max_source_cell);
}

const std::string &not_a_font_text()
{
    static const std::string text =
        "not a font that gliffen-import reads (" + font_format_names(read_by_import) + ")";
    return text;
}

std::string read_font_bytes(int fd, std::span<const std::uint8_t> head, std::string &bytes)
{
    return memory_failure_told([&] { return read_whole_font(fd, head, bytes); });
}

std::string read_source_font(std::string bytes, std::uint32_t size, const outline_request *outline,
                             source_font &font, std::string &warning)
{
    return memory_failure_told([&] { return read_any_source_font(std::move(bytes), size, outline, font, warning); });
}

bool looks_imported(std::string_view head)
{
    const font_reader_row &row = reader_of(format_of(head));
    return row.imported && row.loaded_as_is;
}
