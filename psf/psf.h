// psf.h - the PSF font library: font record, Unicode directory, byte
// streams, PSF1/PSF2 reader and writer, Unicode text notation and version
// conversion.
//
// The library never prints. Every operation that can fail returns a result
// code (PSF_OK or one of the negative PSF_ERR_* values); values it produces
// travel through out-parameters. psf_error_string turns a code into text.
#ifndef GLIFFEN_PSF_H
#define GLIFFEN_PSF_H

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

// Starts a code point sequence inside a glyph's Unicode list.
inline constexpr std::uint32_t SEQ_SEPARATOR = 0xFFFE;

// Nodes per block of the Unicode directory's node pool.
inline constexpr std::uint32_t PSF_NODES_PER_BUFFER = 32;

// ---------------------------------------------------------------------------
// Result codes (module psferror)

using psf_result = std::int32_t;

inline constexpr psf_result PSF_OK = 0;
inline constexpr psf_result PSF_ERR_NOMEM = -1;
inline constexpr psf_result PSF_ERR_VERSION = -2;
inline constexpr psf_result PSF_ERR_NOT_PSF = -3;
inline constexpr psf_result PSF_ERR_ERRNO = -4;
inline constexpr psf_result PSF_ERR_EMPTY = -5;
inline constexpr psf_result PSF_ERR_NOT_UNICODE = -6;
inline constexpr psf_result PSF_ERR_BAD_TABLE = -7;
inline constexpr psf_result PSF_ERR_NO_PSF2 = -8;
inline constexpr psf_result PSF_ERR_NOT_FOUND = -9;
inline constexpr psf_result PSF_ERR_BANNED = -10;
inline constexpr psf_result PSF_ERR_BAD_STRING = -11;
inline constexpr psf_result PSF_ERR_RANGE = -12;

// The message for a result code. Never null, never to be freed. For
// PSF_ERR_ERRNO it is strerror(errno) as errno stands at the call.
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

// Record lifecycle (module psflib).
void psf_file_new(psf_file *font);
psf_result psf_file_create(psf_file *font, std::uint32_t width, std::uint32_t height,
                           std::uint32_t length, std::uint8_t unicode);
void psf_file_delete(psf_file *font);

// Unicode directory (module psfucs).
psf_unicode_buffer *psf_malloc_unicode_buffer();
psf_result psf_file_create_unicode(psf_file *font);
void psf_file_delete_unicode(psf_file *font);
psf_result psf_unicode_banned(std::uint32_t code_point);
psf_result psf_unicode_add(psf_file *font, std::uint16_t index, std::uint32_t code_point);
psf_result psf_unicode_delete(psf_file *font, std::uint16_t index, std::uint32_t code_point);
psf_result psf_unicode_lookup(const psf_file *font, std::uint32_t code_point,
                              std::uint32_t *found_index);

// A code-page map: slot code + 1 (code 0 to 256) is null or points to a
// list of code points ended by 0xFFFF; 0x1FFFF splits the list into the
// part that addmap adds and a part used by lookupmap only.
using psf_unicode_map = const std::uint32_t *const *;

psf_result psf_unicode_addmap(psf_file *font, std::uint16_t index, psf_unicode_map map,
                              std::uint16_t code);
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

psf_result psfio_get_byte(psfio *io, std::uint8_t *byte);
psf_result psfio_get_bytes(psfio *io, std::uint8_t *dest, std::uint32_t count);
psf_result psfio_get_word(psfio *io, std::uint16_t *word);
psf_result psfio_get_dword(psfio *io, std::uint32_t *dword);
psf_result psfio_get_utf8(psfio *io, std::uint8_t lead, std::uint32_t *code_point);

psf_result psfio_put_byte(psfio *io, std::uint8_t byte);
psf_result psfio_put_word(psfio *io, std::uint16_t word);
psf_result psfio_put_dword(psfio *io, std::uint32_t dword);
psf_result psfio_put_bytes(psfio *io, const std::uint8_t *src, std::uint32_t count);
psf_result psfio_put_utf8(psfio *io, std::uint32_t code_point);

// ---------------------------------------------------------------------------
// PSF1 and PSF2 files (reader and writer in psflib, wrappers in psfio)

psf_result psf_read(psfio *io);
psf_result psf_write(psfio *io);

psf_result psf_file_read(psf_file *font, std::FILE *stream);
psf_result psf_memory_read(psf_file *font, const std::uint8_t *bytes, std::uint32_t count);
psf_result psf_file_write(psf_file *font, std::FILE *stream);
psf_result psf_memory_write(psf_file *font, std::uint8_t *buffer, std::uint32_t capacity);

// ---------------------------------------------------------------------------
// Unicode text notation (module psfucs2)

// Prints a glyph's list ("[00000041];[00000042+00000301];"). The text is
// allocated with malloc and belongs to the caller, who releases it with free.
psf_result psf_unicode_to_string(const psf_unicode_node *first, char **text);

// Parses text and appends what it names to glyph index's list.
psf_result psf_unicode_from_string(psf_file *font, std::uint16_t index, const char *text);

// ---------------------------------------------------------------------------
// Version conversion (module psfver)

psf_result psf_force_v1(psf_file *font);
psf_result psf_force_v2(psf_file *font);

#endif
