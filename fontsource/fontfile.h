// fontfile.h - reading a PSF1 or PSF2 font file, gzip-compressed or not, into
// a font record, as a bounded stream.
//
// The first bytes decide what the input is: gzip (1F 8B), PSF2, PSF1, or not
// a font (refused at once, after at most a window of input has been read).
// Then the header is read, then exactly the bytes it announces: the extra
// header bytes, the bitmaps and, with the Unicode flag, the table up to its
// last terminator. gzip is inflated a window at a time into the same
// reading, so nothing is held but the font itself (in the record) and two
// 64 KiB windows, and a stream that ends before the header's claim is met
// stops the read there. The rest of the input is then read and counted (not
// kept): those are the bytes after the font, and reading them is also what
// checks a gzip file's end.
//
// Memory: the record's bitmap is allocated at the size the header claims
// before it is filled. Where the system refuses that allocation, the
// claimed bytes are read and dropped to tell a dishonest header (the input
// ends first: fontfile_code::bitmaps_cut_short) from an honest one
// (fontfile_code::out_of_memory). Where the system grants it, pages that
// the input never fills are never touched.
//
// Nothing here prints or throws; fontfile_error_text alone builds a string
// (and so may throw std::bad_alloc). A read of 4 GiB or more of input
// (after inflation) stops with fontfile_code::too_large.
#ifndef GLIFFEN_FONTFILE_H
#define GLIFFEN_FONTFILE_H

#include <cstdint>
#include <span>
#include <string>

#include "psf.h"

enum class fontfile_form { plain, gzip };

// What went wrong; each has one fixed message (fontfile_error_text).
enum class fontfile_code {
    ok,
    not_psf,                 // File is not a PSF file
    header_cut_short,        // File is cut short (its header is incomplete)
    bitmaps_cut_short,       // File is cut short (its glyph bitmaps end early)
    bitmaps_beyond_32_bits,  // File is cut short (its header announces more glyph bitmaps than it holds)
    table_cut_short,         // File is cut short (its Unicode table ends early)
    table_malformed,         // The Unicode table holds a malformed UTF-8 sequence
    too_large,               // File is too large for a PSF font (4 GiB or more)
    read_failed,             // the system's text for `system_error`
    bad_gzip,                // Bad gzip stream (`detail`)
    library,                 // the reader's `library_code`: psf_error_string's text (out of
                             // memory, an unknown version, ...), and for PSF_ERR_RANGE: Fonts
                             // with a Unicode table and more than 65536 glyphs are not supported
};

struct fontfile_error {
    fontfile_code code = fontfile_code::ok;
    int system_error = 0;           // read_failed: the errno of the failed read
    const char *detail = nullptr;   // bad_gzip: a static text (zlib's or ours)
    psf_result library_code = PSF_OK;  // library: the reader's code
};

// What the reading saw besides the font itself.
struct fontfile_info {
    fontfile_form form = fontfile_form::plain;
    std::uint64_t font_bytes = 0;      // header (with its extra bytes), bitmaps and table
    std::uint64_t trailing_bytes = 0;  // after the font, up to the end of the input
    // The Unicode table's bytes as the file holds them: count and digest
    // (zlib's crc32 and adler32), for fontfile_table_as_read.
    std::uint64_t table_bytes = 0;
    std::uint32_t table_crc32 = 0;
    std::uint32_t table_adler32 = 0;
    // Entries cut to fontfile_options::entry_values, and the glyph of the
    // first of them.
    std::uint64_t entries_cut = 0;
    std::uint32_t first_entry_cut = 0;
    // Values of the table that reading drops (psf_unicode_banned): the
    // noncharacters U+FDD0 to U+FDEF and every value ending in FFFF.
    std::uint64_t dropped_values = 0;
};

// Reads the font from a file descriptor (read(2) from its current position
// to its end; it is not closed), or from bytes in memory. On success `font`
// holds it (whatever it held before is released) and `info` is filled. On
// failure `font` is either as psf_read leaves it after a failure or empty,
// to be released with psf_file_delete either way; `info` holds what was seen.
fontfile_error fontfile_read_fd(int fd, psf_file *font, fontfile_info *info) noexcept;
fontfile_error fontfile_read_bytes(std::span<const std::uint8_t> bytes, psf_file *font,
                                   fontfile_info *info) noexcept;
// How a caller wants the descriptor read.
struct fontfile_options {
    // Bytes the caller read from the descriptor already (to see what it
    // holds) and cannot read again, as from a pipe: read first.
    std::span<const std::uint8_t> head;
    // Not 0: a Unicode table entry keeps at most this many values (code
    // points and sequence starts); the rest of it is read, digested and
    // counted in fontfile_info, but not kept, so an entry of millions of
    // values costs no memory. 0: every value is kept.
    std::uint32_t entry_values = 0;
    // Not null: called with every byte of the PSF file as read (after
    // inflation), the bytes after the font included, in order, a window at
    // a time as the reading moves past it. A read that fails may stop
    // before the end.
    void (*tee)(void *context, std::span<const std::uint8_t> bytes) = nullptr;
    void *tee_context = nullptr;
};

// fontfile_read_fd and fontfile_read_bytes as the options say.
fontfile_error fontfile_read_fd_with(int fd, const fontfile_options &options, psf_file *font,
                                     fontfile_info *info) noexcept;
fontfile_error fontfile_read_bytes_with(std::span<const std::uint8_t> bytes, const fontfile_options &options,
                                        psf_file *font, fontfile_info *info) noexcept;

// True when the first bytes (four, where the input has them) are a PSF1 or
// PSF2 magic number.
bool fontfile_is_psf(std::span<const std::uint8_t> head);

// True when they begin what this reader takes: PSF, or gzip (which may hold
// PSF, as is hoped, or anything else).
bool fontfile_takes(std::span<const std::uint8_t> head);

// The one-line message of a failure, without program name or line end.
std::string fontfile_error_text(const fontfile_error &error);

// True when writing the font as it was read (psf_write, a 32-byte PSF2
// header or the PSF1 header) gives back the Unicode table bytes that the
// file holds: false when reading dropped or re-encoded an entry (code points
// that may not stand in a table, UTF-8 not in its shortest form, an encoded
// U+FFFE), or when the record cannot be written at all. Fonts without a
// table compare equal. Compared by count and digest, so nothing is kept.
bool fontfile_table_as_read(psf_file *font, const fontfile_info &info) noexcept;

#endif
