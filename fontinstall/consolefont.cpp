// consolefont.cpp - reading, checking, padding and packing the font.
#include "consolefont.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cli.h"
#include "consolefacts.h"
#include "fontglyphs.h"
#include "fontload.h"
#include "pf2write.h"
#include "psf.h"

namespace {

// Formats a cell size as WIDTHxHEIGHT, so 8 and 16 give "8x16"; used in every size refusal below.
std::string size_text(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Why the target's console cannot load glyphs of this size, or an empty text.
std::string size_refusal(std::uint32_t width, std::uint32_t height, const kernel_version *kernel)
{
    // The hard limits are checked first because they hold on any kernel; only a size past the
    // classic limit in either dimension then depends on the kernel. With no kernel known, only
    // classic sizes pass, so an unknown kernel never lets large cells through.
    const bool large = width > console_classic_max_size || height > console_classic_max_size;
    if (width == 0 || height == 0 || width > console_fb_max_width || height > console_fb_max_height)
        return "no Linux console loads glyphs of " + size_text(width, height) + " (at most " +
               size_text(console_fb_max_width, console_fb_max_height) + ")";
    if (!large) return {};
    if (!kernel)
        return "glyphs of " + size_text(width, height) + " need a kernel that takes cells past " +
               size_text(console_classic_max_size, console_classic_max_size) +
               ", and the target's kernel version was not found";
    // The decision rests on major and minor alone, as kernel_version carries nothing more.
    if (!console_kernel_takes_large_cells(kernel->major, kernel->minor))
        return "the target's kernel " + std::to_string(kernel->major) + "." + std::to_string(kernel->minor) +
               " loads glyphs of at most " + size_text(console_classic_max_size, console_classic_max_size) +
               ", not " + size_text(width, height);
    return {};
}

// A copy of `from` with `glyphs` glyphs, the added ones blank and without
// code points. Empty text on success.
std::string padded_copy(const psf_file &from, std::uint32_t glyphs, psf_file_holder &to)
{
    // The copy has a Unicode directory only where the source has one; a created file that lacks
    // the requested directory is taken as an allocation failure.
    const bool unicode = psf_has_unicode_dir(&from);
    if (psf_file_create(to.get(), from.width, from.height, glyphs, unicode ? 1 : 0) != PSF_OK ||
        (unicode && !psf_has_unicode_dir(to.get())))
        return "Out of memory";
    // Only the first from.length bitmaps are copied; glyphs past them keep what psf_file_create
    // gave them. Same width and height make charsize equal on both sides, and `glyphs` must be at
    // least from.length or this copy runs past the new bitmap.
    std::memcpy(to->data, from.data, static_cast<std::size_t>(from.length) * from.charsize);
    if (!unicode) return {};
    // Each code point stays on the same glyph index, so the added glyphs end with none.
    for (std::uint32_t glyph = 0; glyph < from.length; ++glyph)
        for (const psf_unicode_node *node = from.unicode_dir[glyph]; node; node = node->next)
            if (psf_unicode_add(to.get(), static_cast<std::uint16_t>(glyph), node->code_point) != PSF_OK)
                return "Out of memory";
    return {};
}

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// GRUB's PF2 of the font, every glyph kept in its cell.
std::string pf2_bytes(const psf_file &font, std::string_view name, std::string &bytes)
{
    // The PF2 refusal is checked before any bytes are made, and its reason is prefixed with "GRUB:
    // ".
    const glyph_codes codes = font_glyph_codes(font);
    if (std::string refusal = pf2_refusal(font, codes, name); !refusal.empty()) return "GRUB: " + refusal;
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&buffer, &size);
    if (!stream) return "Out of memory";
    const int error = write_pf2(stream, font, codes, name);
    // open_memstream's buffer and size are only final once the stream is closed, so it is closed
    // before either is read; the unique_ptr then frees the buffer on every return below.
    const bool closed = std::fclose(stream) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    // A write error is reported as its errno; a failed close with no write error is reported as
    // ENOMEM.
    if (error || !closed) return std::strerror(error ? error : ENOMEM);
    bytes.assign(buffer, size);
    return {};
}

// The record as a PSF2 file.
std::string psf2_bytes(psf_file &font, std::vector<std::uint8_t> &bytes)
{
    // Setting the PSF2 magic and header size on the record makes the file written PSF2 whatever
    // format was read; this changes the caller's record, which here is always the padded copy.
    font.magic = PSF2_MAGIC;
    font.headersize = PSF2_HEADER_SIZE;
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&buffer, &size);
    if (!stream) return "Out of memory";
    const psf_result written = psf_file_write(&font, stream);
    const bool closed = std::fclose(stream) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    // A write error takes precedence over a failed close.
    if (written != PSF_OK) return psf_error_string(written);
    if (!closed) return "Out of memory";
    bytes.assign(buffer, buffer + size);
    return {};
}

}  // namespace

std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t> &bytes)
{
    // Adding 16 to the 15-bit window asks zlib for a gzip header and trailer instead of a zlib
    // wrapper.
    constexpr int gzip_window = 15 + 16;  // zlib's way of asking for a gzip wrapper
    constexpr int memory_level = 9;
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window, memory_level, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    // The whole input is deflated in one Z_FINISH call, so the output is sized to deflateBound
    // plus slack; any result other than Z_STREAM_END is thrown as bad_alloc, and the vector is
    // trimmed to total_out.
    std::vector<std::uint8_t> out(deflateBound(&z, bytes.size()) + 32);
    z.next_in = const_cast<Bytef *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

std::string prepare_console_font(const char *path, const kernel_version *kernel, std::string_view pf2_name,
                                 console_font &font)
{
    const bool standard = is_standard_stream(path);
    // Standard input is read from but never closed; a file opened here is closed straight after
    // loading, before the refusal is looked at.
    const int fd = standard ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file_error(input_shown(path), errno);
    psf_file_holder read;
    std::string refusal = load_font(read, fd);
    if (!standard) ::close(fd);
    if (!refusal.empty()) return std::string(input_shown(path)) + ": " + refusal;
    font.width = read->width;
    font.height = read->height;
    font.glyphs_read = read->length;
    // Checks run in order: cell size, then glyph count, then the PF2 (only when a name was given);
    // the first refusal wins. The PF2 is built from the font as read, so it has the file's glyph
    // count, not the padded one.
    refusal = size_refusal(read->width, read->height, kernel);
    if (refusal.empty() && read->length > console_glyphs_max)
        refusal = "the console loads at most " + std::to_string(console_glyphs_max) + " glyphs, not " +
                  std::to_string(read->length);
    if (refusal.empty() && !pf2_name.empty()) refusal = pf2_bytes(read.psf, pf2_name, font.pf2);
    if (!refusal.empty()) return std::string(input_shown(path)) + ": " + refusal;
    // The console takes 256 or 512 glyphs; setfont hands it the count the
    // file has, so the file gets exactly one of those.
    font.glyphs = read->length <= console_glyphs_small ? console_glyphs_small : console_glyphs_max;
    // For example a file of 300 glyphs gets 212 blank ones to reach 512, and one of 200 gets 56 to
    // reach 256.
    psf_file_holder padded;
    if (std::string error = padded_copy(read.psf, static_cast<std::uint32_t>(font.glyphs), padded); !error.empty())
        return error;
    std::vector<std::uint8_t> psf;
    if (std::string error = psf2_bytes(padded.psf, psf); !error.empty()) return error;
    font.gzip = gzip_bytes(psf);
    return {};
}
