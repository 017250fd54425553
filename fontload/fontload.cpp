// fontload.cpp - telling a font's format by its first bytes and reading it
// into a font record: a PSF file, a font gliffen-import reads, or else a
// description. A descriptor and bytes in memory take the same route.
#include "fontload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "descformat.h"
#include "fontfile.h"
#include "fontreaders.h"
#include "gliffen.h"
#include "gunzip.h"
#include "input.h"
#include "messages.h"
#if GLIFFEN_IMPORTED_FONTS
#include <vector>

#include "choose.h"
#include "importload.h"
#endif

namespace {

constexpr std::size_t head_size = font_signature_bytes;  // enough to tell what a file is

// An empty file is no description of an empty font: it is told as what it is.
constexpr const char *empty_file_text = "the file is empty: it holds no font";

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The caller's refusal of the glyph size, asked when the description's
// header ends, before the reader allocates the font.
struct header_refusal {
    glyph_size_check check = nullptr;
    std::string text;
};

const char *check_description_header(void *context, std::uint32_t width, std::uint32_t height, std::uint32_t)
{
    auto &refusal = *static_cast<header_refusal *>(context);
    if (!refusal.check) return nullptr;
    refusal.text = refusal.check(width, height);
    return refusal.text.empty() ? nullptr : refusal.text.c_str();
}

// Reads a description straight into the record, and refuses what gliffen
// would refuse to write. A line diagnostic ("Line 3: ...") goes on the
// program's one error line, before the message.
std::string read_description(psf_file_holder &font, std::FILE *in, glyph_size_check check)
{
    header_refusal refusal{check, {}};
    cnv_options options;
    options.header_check = check_description_header;
    options.header_context = &refusal;
    cnv_result result = cnv_read(in, &font.psf, options);
    if (result.code == cnv_code::ok) result = cnv_prepare_write(&font.psf, options);
    const char *message = cnv_message(result);
    if (!message) return {};
    psf_file_delete(&font.psf);
    char diagnostic[CNV_DIAGNOSTIC_SIZE];
    std::string_view line(diagnostic, cnv_diagnostic(result, diagnostic, sizeof diagnostic));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return message;
    return std::string(line) + "; " + message;
}

std::string font_file_result(const fontfile_error &error)
{
    return error.code == fontfile_code::ok ? std::string() : fontfile_error_text(error);
}

// The options of a PSF file's reading, and where its findings go.
fontfile_options watched_options(psf_watch *watch, fontfile_info &scratch, fontfile_info *&info)
{
    fontfile_options options;
    info = &scratch;
    if (!watch) return options;
    options.tee = watch->tee;
    options.tee_context = watch->tee_context;
    watch->psf = true;
    info = &watch->info;
    return options;
}

#if GLIFFEN_IMPORTED_FONTS
// The first bytes of what gzip data inflates to, enough to tell a PSF file
// from a font gliffen-import reads.
std::string inflated_head(std::span<const std::uint8_t> packed)
{
    std::string head;
    gunzip_stream stream;
    gunzip_into(std::string_view(reinterpret_cast<const char *>(packed.data()), packed.size()), head, head_size,
                stream);
    return head.substr(0, head_size);
}

// The console font gliffen-import makes of a font without options: every
// glyph that has a code point, in code point order, in the font's own cell.
// `size` picks the strike of an OpenType font (0: its only one).
std::string load_imported(psf_file &font, std::string bytes, std::uint32_t size)
{
    source_font source;
    std::string warning;
    std::string message = read_source_font(std::move(bytes), size, nullptr, source, warning);
    if (!message.empty()) return message;
    if (source.cell_width > max_source_cell || source.cell_height > max_source_cell)
        return source_cell_too_large_text(source);

    choice_options choice;
    choice.width = source.cell_width;
    choice.height = source.cell_height;
    console_font console;
    choice_report report;
    std::vector<source_font> sources;
    sources.push_back(std::move(source));
    choose_glyphs(sources, choice, console, report);
    if (console.length > max_glyph_count)
        return too_many_glyphs_text();
    if (console.length == 0) return "the font has no glyph with a code point";

    if (psf_result code = make_font_record(sources, console, font, report)) return psf_error_string(code);
    return {};
}
#endif

// Where a font is read, told by its first bytes.
enum class font_route {
    empty,        // no bytes at all
#if GLIFFEN_IMPORTED_FONTS
    refused,      // a format not taken as it is: its row's refusal says why
    imported,     // gliffen-import's readers, then its choice without options
#endif
    psf,          // the bounded PSF reader (PSF, or gzip of anything else)
    not_text,     // none of the formats, and no description either
    description,  // the converter's reader
};

// The one dispatch order. `head`: the input's first head_size bytes (fewer
// only when it is shorter); `inflated`: for gzip data, the first bytes it
// inflates to. The signatures of the formats exclude each other, so the
// order matters only for what no signature takes.
font_route route_of(std::span<const std::uint8_t> head, [[maybe_unused]] std::string_view inflated)
{
    if (head.empty()) return font_route::empty;
#if GLIFFEN_IMPORTED_FONTS
    const std::string_view text(reinterpret_cast<const char *>(head.data()), head.size());
    if (reader_of(format_of(text)).refusal) return font_route::refused;
    // A gzip file may hold a PCF or BDF font as well as a PSF one.
    if (looks_imported(text) || (is_gzip(head) && looks_imported(inflated))) return font_route::imported;
#endif
    if (fontfile_takes(head)) return font_route::psf;
    if (!desc_may_begin({reinterpret_cast<const char *>(head.data()), head.size()})) return font_route::not_text;
    return font_route::description;
}

// A font's input: a descriptor whose first bytes were read already
// (fd >= 0), or bytes in memory.
struct font_input {
    replayed_input from_fd;
    std::span<const std::uint8_t> bytes;
};

bool from_fd(const font_input &in)
{
    return in.from_fd.fd >= 0;
}

std::string read_psf(font_input &in, psf_file_holder &font, psf_watch *watch)
{
    fontfile_info scratch, *info;
    fontfile_options options = watched_options(watch, scratch, info);
    if (!from_fd(in)) return font_file_result(fontfile_read_bytes_with(in.bytes, options, &font.psf, info));
    options.head = in.from_fd.head;
    return font_file_result(fontfile_read_fd_with(in.from_fd.fd, options, &font.psf, info));
}

file_ptr open_description(font_input &in)
{
    if (from_fd(in)) return file_ptr(open_replayed(in.from_fd));
    return file_ptr(fmemopen(const_cast<char *>(reinterpret_cast<const char *>(in.bytes.data())), in.bytes.size(),
                             "rb"));
}

#if GLIFFEN_IMPORTED_FONTS
std::string load_imported_input(font_input &in, psf_file_holder &font, std::uint32_t strike)
{
    if (!from_fd(in)) return load_imported(font.psf, std::string(in.bytes.begin(), in.bytes.end()), strike);
    std::string bytes;
    if (std::string message = read_font_bytes(in.from_fd.fd, in.from_fd.head, bytes); !message.empty())
        return message;
    return load_imported(font.psf, std::move(bytes), strike);
}
#endif

// Reads the font where its route says. `head`: its first bytes, as routed.
std::string load_routed(psf_file_holder &font, [[maybe_unused]] std::span<const std::uint8_t> head, font_route route,
                        font_input &in, [[maybe_unused]] std::uint32_t strike, glyph_size_check check,
                        psf_watch *watch)
{
    switch (route) {
    case font_route::empty:
        return empty_file_text;
#if GLIFFEN_IMPORTED_FONTS
    case font_route::refused:
        return reader_of(format_of({reinterpret_cast<const char *>(head.data()), head.size()})).refusal;
    case font_route::imported:
        return load_imported_input(in, font, strike);
#endif
    case font_route::psf:
        return read_psf(in, font, watch);
    case font_route::not_text:
        return DESC_NOT_TEXT;
    case font_route::description:
        break;
    }
    file_ptr stream = open_description(in);
    if (!stream) return out_of_memory_text;
    return read_description(font, stream.get(), check);
}

std::string load_from_bytes(psf_file_holder &font, std::span<const std::uint8_t> bytes, std::uint32_t strike,
                            glyph_size_check check, psf_watch *watch)
{
    font_input in{{{}, -1}, bytes};
    const std::span<const std::uint8_t> head = bytes.first(std::min(bytes.size(), head_size));
    std::string inflated;
#if GLIFFEN_IMPORTED_FONTS
    if (is_gzip(head)) inflated = inflated_head(bytes);
#endif
    return load_routed(font, head, route_of(head, inflated), in, strike, check, watch);
}

std::string load_from_fd(psf_file_holder &font, int fd, std::uint32_t strike, glyph_size_check check, psf_watch *watch)
{
    std::uint8_t buffer[head_size];
    const ssize_t got = read_head(fd, buffer);
    if (got < 0) return std::strerror(errno);
    const std::span<const std::uint8_t> head(buffer, static_cast<std::size_t>(got));
#if GLIFFEN_IMPORTED_FONTS
    // gzip data is routed by what it inflates to, so it is read whole,
    // compressed: a pipe cannot be read twice.
    if (is_gzip(head)) {
        std::string packed;
        if (std::string message = read_font_bytes(fd, head, packed); !message.empty()) return message;
        return load_from_bytes(font, std::span(reinterpret_cast<const std::uint8_t *>(packed.data()), packed.size()),
                               strike, check, watch);
    }
#endif
    font_input in{{head, fd}, {}};
    return load_routed(font, head, route_of(head, {}), in, strike, check, watch);
}

}  // namespace

std::string load_font(psf_file_holder &font, int fd, std::uint32_t strike, glyph_size_check check, psf_watch *watch)
{
    return memory_failure_told([&] { return load_from_fd(font, fd, strike, check, watch); });
}

std::string load_font(psf_file_holder &font, std::span<const std::uint8_t> bytes, std::uint32_t strike,
                      glyph_size_check check, psf_watch *watch)
{
    return memory_failure_told([&] { return load_from_bytes(font, bytes, strike, check, watch); });
}
