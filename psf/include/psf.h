// psf.h - the PSF font library: font record, Unicode directory, byte
// streams, PSF1/PSF2 reader and writer, Unicode text notation and version
// conversion.
//
// The library never prints. Every operation that can fail returns a result
// code (PSF_OK or one of the negative PSF_ERR_* values); values it produces
// travel through out-parameters. psf_error_string turns a code into text.
//
// Rules that hold for every function below unless its comment says more:
// - A record (psf_file) starts with psf_file_new and ends with
//   psf_file_delete. The record owns its bitmap, its directory and the
//   nodes; the caller owns the record itself and every buffer and stream it
//   hands in, none of which the library keeps after the call.
// - On failure a record is left in a state that psf_file_delete releases
//   in full and that every function here accepts; nothing leaks, whatever
//   failed.
// - Every allocation may fail, and the result is then PSF_ERR_NOMEM. The
//   directory's node blocks are cut from larger blocks the record holds and
//   releases with its directory: a block of psf_malloc_unicode_buffer is
//   the caller's own, not one to link into a record's chain.
// - Glyph indexes of the Unicode directory are 16 bits: a list can be kept
//   for the first 65536 glyphs only.
// - Calls on different records may run in different threads at the same
//   time; one record is used by one thread at a time. The allocator's test
//   hooks (psftesthooks.h) are process-wide.
#ifndef GLIFFEN_PSF_H
#define GLIFFEN_PSF_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Constants

inline constexpr std::uint32_t PSF1_MAGIC = 0x0436;
inline constexpr std::uint32_t PSF2_MAGIC = 0x864AB572;

// Header flag bit: the font has a Unicode table (in memory, a directory).
inline constexpr std::uint32_t PSF_FLAG_UNICODE = 0x01;

// Header sizes in bytes: PSF2's fixed fields (a file may declare more, which
// readers skip) and the whole PSF1 header.
inline constexpr std::uint32_t PSF2_HEADER_SIZE = 32;
inline constexpr std::uint32_t PSF1_HEADER_SIZE = 4;

// PSF1: the mode byte's bits, the two glyph counts a file can have, its
// fixed width, the tallest glyph (a row is one byte and the glyph's size one
// header byte, so this is also the largest glyph size), and the largest
// value its 16-bit table entries can name.
inline constexpr std::uint8_t PSF1_MODE_512 = 0x01;
inline constexpr std::uint8_t PSF1_MODE_TABLE = 0x02;
inline constexpr std::uint8_t PSF1_MODE_MAX = 0x03;
inline constexpr std::uint32_t PSF1_GLYPHS_SMALL = 256;
inline constexpr std::uint32_t PSF1_GLYPHS_LARGE = 512;
inline constexpr std::uint32_t PSF1_WIDTH = 8;
inline constexpr std::uint32_t PSF1_HEIGHT_MAX = 255;
inline constexpr std::uint32_t PSF1_CODE_POINT_MAX = 0xFFFF;

// The glyphs a PSF1 file holds for a font of `length` glyphs (those beyond
// 512 cannot be kept).
constexpr std::uint32_t psf1_glyph_count(std::uint32_t length)
{
    return length <= PSF1_GLYPHS_SMALL ? PSF1_GLYPHS_SMALL : PSF1_GLYPHS_LARGE;
}

// UTF-8 as a PSF2 table holds it: values up to 0x7FFFFFFF, in forms of up
// to six bytes (lead bytes 0xFE and 0xFF are the table's markers).
inline constexpr std::uint32_t PSF_UTF8_MAX_VALUE = 0x7FFFFFFF;
inline constexpr std::uint32_t PSF_UTF8_MAX_BYTES = 6;

// Bytes of the UTF-8 form of a value up to PSF_UTF8_MAX_VALUE.
constexpr std::uint32_t psf_utf8_length(std::uint32_t code_point)
{
    if (code_point < 0x80) return 1;
    if (code_point < 0x800) return 2;
    if (code_point < 0x10000) return 3;
    if (code_point < 0x200000) return 4;
    if (code_point < 0x4000000) return 5;
    return 6;
}

// The last code point Unicode has, and the surrogates: halves of UTF-16
// pairs, which are no characters. Formats and texts keyed by Unicode stop
// at the one and skip or refuse the others.
inline constexpr std::uint32_t PSF_UNICODE_LAST = 0x10FFFF;
inline constexpr std::uint32_t PSF_SURROGATE_FIRST = 0xD800;
inline constexpr std::uint32_t PSF_SURROGATE_LAST = 0xDFFF;

constexpr bool psf_is_surrogate(std::uint32_t code_point)
{
    return code_point >= PSF_SURROGATE_FIRST && code_point <= PSF_SURROGATE_LAST;
}

// Bytes of one row of a glyph `width` pixels wide, the leftmost pixel in
// bit 7 of the first byte; a glyph is `height` such rows. 64 bits, so
// that neither the sum for any 32-bit width nor a product with a height
// wraps.
constexpr std::uint64_t psf_row_bytes(std::uint32_t width)
{
    return (std::uint64_t{width} + 7) / 8;
}

// The glyphs that can have a Unicode list: the directory files lists under
// 16-bit glyph indexes, so a font with a table has at most this many.
inline constexpr std::uint32_t PSF_TABLE_GLYPHS_MAX = 65536;

// Starts a code point sequence inside a glyph's Unicode list.
inline constexpr std::uint32_t SEQ_SEPARATOR = 0xFFFE;

// The markers of a Unicode table in a file: the value that ends a PSF1
// entry, and the bytes that start a sequence and end an entry in PSF2.
inline constexpr std::uint16_t PSF1_ENTRY_END = 0xFFFF;
inline constexpr std::uint8_t PSF2_SEQ_START = 0xFE;
inline constexpr std::uint8_t PSF2_ENTRY_END = 0xFF;

// The value of each byte as a hexadecimal digit of either case, as the
// Unicode text notation reads it, -1 for a byte that is none: one load per
// digit of a long text.
inline constexpr std::array<std::int8_t, 256> PSF_HEX_DIGIT_VALUES = [] {
    std::array<std::int8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') values[c] = static_cast<std::int8_t>(c - '0');
        else if (c >= 'a' && c <= 'f') values[c] = static_cast<std::int8_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') values[c] = static_cast<std::int8_t>(c - 'A' + 10);
        else values[c] = -1;
    }
    return values;
}();

constexpr int psf_hex_digit_value(char c) { return PSF_HEX_DIGIT_VALUES[static_cast<unsigned char>(c)]; }

// Nodes per block of the Unicode directory's node pool.
inline constexpr std::uint32_t PSF_NODES_PER_BUFFER = 32;

// ---------------------------------------------------------------------------
// Result codes (module psferror)

using psf_result = std::int32_t;

// Every result code, next to its message: one row each, from 0 down with
// no value left out (the library checks that when it is built). A code
// added here has its constant and its message at once.
//   X(name, value, message)
// PSF_ERR_ERRNO's message is the system's text for errno, read when it is
// asked for; PSF_ERR_BAD_TABLE has none of its own.
#define PSF_RESULT_LIST(X)                                                          \
    X(PSF_OK, 0, "No error")                                                        \
    X(PSF_ERR_NOMEM, -1, "Out of memory")                                           \
    X(PSF_ERR_VERSION, -2, "Unknown PSF font file version")                         \
    X(PSF_ERR_NOT_PSF, -3, "File is not a PSF file")                                \
    X(PSF_ERR_ERRNO, -4, nullptr)                                                   \
    X(PSF_ERR_EMPTY, -5, "Attempt to save an empty file")                           \
    X(PSF_ERR_NOT_UNICODE, -6, "Not a Unicode PSF file")                            \
    X(PSF_ERR_BAD_TABLE, -7, "Unknown error")                                       \
    X(PSF_ERR_NO_PSF2, -8, "This program does not support the PSF2 file format")    \
    X(PSF_ERR_NOT_FOUND, -9, "Code point not found")                                \
    X(PSF_ERR_BANNED, -10, "Code point is not permitted for interchange")           \
    X(PSF_ERR_BAD_STRING, -11, "Unicode string is not valid")                       \
    X(PSF_ERR_RANGE, -12, "Character index out of range")

#define PSF_RESULT_CONSTANT(name, value, message) inline constexpr psf_result name = value;
PSF_RESULT_LIST(PSF_RESULT_CONSTANT)
#undef PSF_RESULT_CONSTANT

// The message for a result code. Never null, never to be freed; an unknown
// code has a message too. For PSF_ERR_ERRNO it is strerror(errno) as errno
// stands at the call.
const char *psf_error_string(psf_result code);

// ---------------------------------------------------------------------------
// Font record and Unicode directory

// One entry of a glyph's code point list, or of the free list.
struct psf_unicode_node {
    psf_unicode_node *next;
    std::uint32_t code_point;  // a code point or SEQ_SEPARATOR
};

// A block of nodes; blocks are chained from the newest to the oldest.
struct psf_unicode_buffer {
    psf_unicode_buffer *next;
    psf_unicode_node nodes[PSF_NODES_PER_BUFFER];
};

// One font in memory: the PSF2 header fields, the bitmaps and, when flags
// bit 0 is set, the Unicode directory.
struct psf_file {
    std::uint32_t magic;       // PSF2_MAGIC or PSF1_MAGIC: decides the layout written
    std::uint32_t version;     // always 0
    std::uint32_t headersize;  // 32 in PSF2 form, 4 in PSF1 form
    std::uint32_t flags;       // bit 0: Unicode directory present
    std::uint32_t length;      // number of glyphs
    std::uint32_t charsize;    // bytes per glyph
    std::uint32_t height;      // rows per glyph
    std::uint32_t width;       // pixels per row
    std::uint8_t *data;        // length * charsize bytes; null while there is no bitmap

    psf_unicode_node **unicode_dir;    // slot i: first node of glyph i's list
    psf_unicode_node *free_list;       // nodes in no glyph list
    psf_unicode_buffer *node_buffers;  // newest node block
    std::uint32_t nodes_used;          // nodes in glyph lists
    std::uint32_t nodes_free;          // nodes on the free list
};

// True when the record holds a Unicode directory that may be read: the flag
// set and the slot array present (a record whose directory could not be
// built has the flag and no slots, and counts as having none).
inline bool psf_has_unicode_dir(const psf_file *font)
{
    return (font->flags & PSF_FLAG_UNICODE) && font->unicode_dir;
}

// ---------------------------------------------------------------------------
// Memory (module psflib)

// The library's allocator, which programs may use too, so that their
// allocations fail under the same test hooks: malloc, except that a request
// for 0 bytes gives a usable non-null pointer. Null on failure. The block
// is released with psf_mem_free (or free).
void *psf_mem_alloc(std::size_t size);

// free that leaves errno as it found it, so that a PSF_ERR_ERRNO message
// read after releasing memory still describes the failure. Null is allowed.
void psf_mem_free(void *ptr);

// ---------------------------------------------------------------------------
// Record lifecycle (module psflib)

// Makes *font an empty PSF2 record (header size 32, no bitmap, no
// directory). Owns nothing, so it never fails: call it on a record that
// holds nothing, since what it held is forgotten, not released.
void psf_file_new(psf_file *font);

// Releases what the record holds and gives it a blank bitmap of `length`
// glyphs of width x height pixels, and a directory with empty lists when
// `unicode` is not 0. PSF_ERR_NOMEM when the bitmap's size does not fit 32
// bits or memory runs out: the record is then empty, or, when only the
// directory failed, holds the bitmap and what of the directory was built.
psf_result psf_file_create(psf_file *font, std::uint32_t width, std::uint32_t height,
                           std::uint32_t length, std::uint8_t unicode);

// Releases everything the record holds and makes it empty as psf_file_new
// does. Never fails; safe on an empty record and after any failure.
void psf_file_delete(psf_file *font);

// A record that starts empty and is released when its holder goes out of
// scope, on every way out. Not copied: the record owns its memory.
struct psf_file_holder {
    psf_file psf;
    psf_file_holder() { psf_file_new(&psf); }
    ~psf_file_holder() { psf_file_delete(&psf); }
    psf_file_holder(const psf_file_holder &) = delete;
    psf_file_holder &operator=(const psf_file_holder &) = delete;
    psf_file *get() { return &psf; }
    psf_file *operator->() { return &psf; }
};

// ---------------------------------------------------------------------------
// Unicode directory (module psfucs). One list of code points per glyph; a
// list may hold single code points, then sequences, each sequence started
// by SEQ_SEPARATOR.

// A fresh block of nodes, chained into a free list, allocated with
// psf_mem_alloc; null when memory runs out. The caller owns it.
psf_unicode_buffer *psf_malloc_unicode_buffer();

// Replaces the record's directory with one of empty lists and sets the
// Unicode flag. PSF_ERR_NOMEM when memory runs out: the flag is set and
// the directory may be missing or partly built (psf_has_unicode_dir then
// tells whether it can be read).
psf_result psf_file_create_unicode(psf_file *font);

// Releases the directory and its nodes and clears the Unicode flag.
void psf_file_delete_unicode(psf_file *font);

// PSF_ERR_BANNED for a value that no list may hold: the noncharacters
// U+FDD0 to U+FDEF and every value ending in FFFF (the PSF1 entry end);
// else PSF_OK.
psf_result psf_unicode_banned(std::uint32_t code_point);

// Appends a value (a code point or SEQ_SEPARATOR) to glyph index's list.
// PSF_ERR_RANGE for an index at or past the glyphs, PSF_ERR_NOT_UNICODE
// without a directory, PSF_ERR_BANNED for a banned value, PSF_ERR_NOMEM;
// the list is unchanged after any failure.
psf_result psf_unicode_add(psf_file *font, std::uint16_t index, std::uint32_t code_point);

// Removes every node of glyph index's list that holds the value.
// PSF_ERR_NOT_UNICODE without a directory, PSF_ERR_BANNED for a banned
// value, then PSF_ERR_RANGE for an index past the glyphs; PSF_OK, with the
// list unchanged, when no node holds it. Never allocates.
psf_result psf_unicode_delete(psf_file *font, std::uint16_t index, std::uint32_t code_point);

// The first glyph whose single code points (those before its first
// sequence) include code_point, in *found_index (which may be null).
// PSF_ERR_NOT_UNICODE without a directory, PSF_ERR_BANNED for a banned
// value, PSF_ERR_NOT_FOUND when no glyph has it. Never allocates.
psf_result psf_unicode_lookup(const psf_file *font, std::uint32_t code_point,
                              std::uint32_t *found_index);

// A code-page map: slot code + 1 (code 0 to 256) is null or points to a
// list of code points ended by 0xFFFF; 0x1FFFF splits the list into the
// part that addmap adds and a part used by lookupmap only.
using psf_unicode_map = const std::uint32_t *const *;

// Adds to glyph index's list the code points that the map gives for code,
// as psf_unicode_add does, stopping at the first failure (nodes added before
// it stay). PSF_OK, adding nothing, for a code past 256 or one without a
// list.
psf_result psf_unicode_addmap(psf_file *font, std::uint16_t index, psf_unicode_map map,
                              std::uint16_t code);
// The glyph of the first code point of code's list (either part) that
// psf_unicode_lookup finds, in *found_index, and that code point in
// *found_code_point (either may be null). PSF_ERR_NOT_FOUND when none is
// found, for a code past 256, or for one without a list.
psf_result psf_unicode_lookupmap(const psf_file *font, psf_unicode_map map,
                                 std::uint16_t code, std::uint32_t *found_index,
                                 std::uint32_t *found_code_point);

// ---------------------------------------------------------------------------
// Byte streams (module psfio)

struct psfio;

// Source: the next byte 0..255, or -1 at the end of the data or on error.
using psfio_get_byte_fn = int (*)(psfio *io);
// Sink: -1 on failure, any other value on success.
using psfio_put_byte_fn = int (*)(psfio *io, std::uint8_t byte);

// Where a stream's bytes come from or go to.
union psfio_handle {
    std::FILE *file;          // file streams
    const std::uint8_t *src;  // memory source: next byte to read
    std::uint8_t *dst;        // memory sink: next byte to write
};

// A byte stream over a file stream or a memory buffer, with the font being
// read or written attached. Built for one read or one write; owns nothing.
struct psfio {
    psf_file *font;
    psfio_get_byte_fn get_byte;  // null in a stream built for writing
    psfio_put_byte_fn put_byte;  // null in a stream built for reading
    psfio_handle handle;
    std::uint32_t remaining;  // memory streams: bytes left to read, or room left
};

// Readers: a byte, `count` bytes, or a little-endian word or double word.
// PSF_ERR_NOT_PSF when the source runs out or fails; what was read before
// is consumed and the destination may hold part of it.
psf_result psfio_get_byte(psfio *io, std::uint8_t *byte);
psf_result psfio_get_bytes(psfio *io, std::uint8_t *dest, std::uint32_t count);
psf_result psfio_get_word(psfio *io, std::uint16_t *word);
psf_result psfio_get_dword(psfio *io, std::uint32_t *dword);

// The code point whose UTF-8 form starts with `lead` (already read), its
// continuation bytes read from the stream. PSF_ERR_BAD_TABLE, with
// *code_point 0xFFFD, for a lead byte that starts no form (a continuation
// byte, 0xFE, 0xFF), a bad continuation byte or a source that runs out.
psf_result psfio_get_utf8(psfio *io, std::uint8_t lead, std::uint32_t *code_point);

// Writers: PSF_ERR_ERRNO, with errno set by the sink (ENOSPC for a full
// memory buffer), when a byte is refused; the bytes before it are written.
psf_result psfio_put_byte(psfio *io, std::uint8_t byte);
psf_result psfio_put_word(psfio *io, std::uint16_t word);
psf_result psfio_put_dword(psfio *io, std::uint32_t dword);
psf_result psfio_put_bytes(psfio *io, const std::uint8_t *src, std::uint32_t count);

// The UTF-8 form of a value up to PSF_UTF8_MAX_VALUE. PSF_ERR_BAD_STRING,
// writing nothing, for a larger one; else as the writers above.
psf_result psfio_put_utf8(psfio *io, std::uint32_t code_point);

// ---------------------------------------------------------------------------
// PSF1 and PSF2 files (reader and writer in psflib, wrappers in psfio)

// Reads a PSF1 or PSF2 file from the stream into io->font, replacing what
// it held. Failures that leave the record as it was: PSF_ERR_NOT_PSF (no
// magic, or a header cut short), PSF_ERR_VERSION (an unknown version or
// PSF1 mode), PSF_ERR_NOMEM (a bitmap beyond 32 bits or no memory for it),
// PSF_ERR_RANGE (a Unicode table for more glyphs than 16-bit indexes
// reach). Failures after the header has been taken, with the new header
// and what was read of the font in the record: PSF_ERR_ERRNO (the bitmap
// cut short; errno is ENODATA when the source simply ran out, else what
// the failing read set), PSF_ERR_BAD_TABLE (a malformed or cut-short
// table), PSF_ERR_NOMEM. After a bitmap cut short, length counts only the
// glyphs that came whole and there is no directory, so that the record
// never describes bytes it does not hold; every function accepts it.
// Banned values in the table are dropped. Extra header bytes of a PSF2
// file are skipped; the record keeps the header size read.
psf_result psf_read(psfio *io);

// Writes io->font as a file of its form (PSF1 when its magic is
// PSF1_MAGIC, else PSF2 with a 32-byte header), a PSF1 bitmap padded with
// blank glyphs to 256 or 512 and its table holding one entry for each of
// them (empty ones for the blank glyphs; none past 512). Refused before a byte is written:
// PSF_ERR_EMPTY (no bitmap, or height 0), PSF_ERR_RANGE (a PSF1 glyph
// larger than PSF1_HEIGHT_MAX bytes, or a value its table cannot hold).
// PSF_ERR_ERRNO when the sink refuses a byte. The record is never changed.
psf_result psf_write(psfio *io);

// What psf_write refuses of the font before a byte is written (the
// refusals above), found without writing: PSF_OK when it would write.
psf_result psf_write_refusal(const psf_file *font);

// psf_read and psf_write over a file stream (read from, or written at, its
// position; the stream stays open and belongs to the caller) or a buffer of
// `count` bytes or `capacity` bytes of room (a full buffer fails as
// PSF_ERR_ERRNO with errno ENOSPC).
psf_result psf_file_read(psf_file *font, std::FILE *stream);
psf_result psf_memory_read(psf_file *font, const std::uint8_t *bytes, std::uint32_t count);
psf_result psf_file_write(psf_file *font, std::FILE *stream);
psf_result psf_memory_write(psf_file *font, std::uint8_t *buffer, std::uint32_t capacity);

// ---------------------------------------------------------------------------
// Unicode text notation (module psfucs2)

// Prints a glyph's list ("[00000041];[00000042+00000301];"). The text is
// allocated with psf_mem_alloc and belongs to the caller, who releases it
// with free or psf_mem_free. PSF_ERR_NOMEM, with *text untouched.
psf_result psf_unicode_to_string(const psf_unicode_node *first, char **text);

// Parses text (NUL-terminated; the caller keeps it) and appends what it
// names to glyph index's list. PSF_ERR_RANGE for an index past the glyphs,
// PSF_ERR_BAD_STRING for text that is not the notation, and any failure of
// psf_unicode_add: the values named before the failing one stay appended.
// Safe in several threads at once on different records.
psf_result psf_unicode_from_string(psf_file *font, std::uint16_t index, const char *text);

// psf_unicode_from_string for the `length` bytes at text, which need no
// terminating NUL (a NUL byte among them ends the text there). The same
// results, save that nothing is allocated but the nodes: the text is read
// in place, neither counted nor copied.
psf_result psf_unicode_from_text(psf_file *font, std::uint16_t index, const char *text,
                                 std::size_t length);

// ---------------------------------------------------------------------------
// Version conversion (module psfver)

// Turns the record into PSF1 form: 8 pixels wide (wider glyphs keep their
// left 8), 256 or 512 glyphs (more are dropped with their lists, fewer
// padded with blank ones), one byte a row. PSF_OK at once for a record that
// is PSF1 already. PSF_ERR_EMPTY (no bitmap, or height 0) and PSF_ERR_NOMEM
// leave the record unchanged.
psf_result psf_force_v1(psf_file *font);

// Marks the record as PSF2 (magic, version 0, header size 32); the bitmap
// stays as it is. Always PSF_OK.
psf_result psf_force_v2(psf_file *font);

#endif
