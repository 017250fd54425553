// checks.cpp - the properties each fuzz target checks on one input.
#include "fuzz_check.h"
#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gliffen.h"
#include "psfint.h"
#include "psftesthooks.h"

namespace {

using code_points = std::vector<std::uint32_t>;


// Keeps every allocation of one input below FUZZ_ALLOCATION_LIMIT.
struct allocation_limit {
    allocation_limit() { psf_mem_size_limit(FUZZ_ALLOCATION_LIMIT); }
    ~allocation_limit() { psf_mem_size_limit(0); }
    allocation_limit(const allocation_limit &) = delete;
    allocation_limit &operator=(const allocation_limit &) = delete;
};

bool has_table(const psf_file &f) { return (f.flags & PSF_FLAG_UNICODE) != 0; }

code_points list_of(const psf_unicode_node *node)
{
    code_points values;
    for (; node; node = node->next) values.push_back(node->code_point);
    return values;
}

code_points glyph_list(const psf_file &f, std::uint32_t index)
{
    return f.unicode_dir ? list_of(f.unicode_dir[index]) : code_points{};
}

// The size of the file psf_write makes of a record, worked out from the
// file layouts alone.
std::uint64_t file_size(const psf_file &f)
{
    bool psf1 = f.magic == PSF1_MAGIC;
    std::uint64_t slots = f.length;
    if (psf1) slots = psf1_glyph_count(f.length);
    std::uint64_t size = (psf1 ? PSF1_HEADER_SIZE : PSF2_HEADER_SIZE) + slots * f.charsize;
    if (!has_table(f)) return size;
    for (std::uint32_t i = 0; i < f.length; ++i) {
        for (const psf_unicode_node *n = f.unicode_dir[i]; n; n = n->next)
            size += psf1 ? 2 : (n->code_point == SEQ_SEPARATOR ? 1 : psf_utf8_length(n->code_point));
        size += psf1 ? 2 : 1;
    }
    return size;
}

std::uint32_t get32(const std::uint8_t *bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

// length x charsize of a PSF2 header, 0 when there is none.
std::uint64_t psf2_bitmap_size(const std::uint8_t *data, std::size_t size)
{
    if (size < PSF2_HEADER_SIZE || get32(data) != PSF2_MAGIC) return 0;
    return std::uint64_t{get32(data + 16)} * get32(data + 20);
}

// What parsing the printed form of `list` must give: the printer writes a
// sequence of one code point like a single code point and drops empty
// sequences, and the parser refuses a single code point after a sequence.
struct reparse {
    psf_result code = PSF_OK;
    code_points values;
};

reparse expected_reparse(const code_points &list)
{
    reparse out;
    std::size_t i = 0;
    while (i < list.size() && list[i] != SEQ_SEPARATOR) out.values.push_back(list[i++]);
    bool after_sequence = false;
    while (i < list.size()) {
        std::size_t end = i + 1;
        while (end < list.size() && list[end] != SEQ_SEPARATOR) ++end;
        std::size_t count = end - i - 1;
        if (count == 1) {
            if (after_sequence) {
                out.code = PSF_ERR_BAD_STRING;
                return out;
            }
            out.values.push_back(list[i + 1]);
        } else if (count >= 2) {
            after_sequence = true;
            out.values.insert(out.values.end(), list.begin() + static_cast<long>(i),
                              list.begin() + static_cast<long>(end));
        }
        i = end;
    }
    return out;
}

std::string print(const psf_unicode_node *first)
{
    char *text = nullptr;
    FUZZ_CHECK(psf_unicode_to_string(first, &text) == PSF_OK);
    std::string printed = text;
    std::free(text);
    return printed;
}

// Prints a glyph list, parses the text into a fresh one-glyph record and
// compares; a text that parses whole prints the same again.
void check_print_and_reparse(const psf_unicode_node *first)
{
    std::string printed = print(first);
    psf_file_holder again;
    FUZZ_CHECK(psf_file_create(again.get(), 8, 1, 1, 1) == PSF_OK);
    psf_result code = psf_unicode_from_string(again.get(), 0, printed.c_str());
    reparse expected = expected_reparse(list_of(first));
    FUZZ_CHECK(code == expected.code);
    FUZZ_CHECK(glyph_list(again.psf, 0) == expected.values);
    if (code == PSF_OK) FUZZ_CHECK(print(again->unicode_dir[0]) == printed);
}

bool same_bitmap(const psf_file &a, const psf_file &b)
{
    std::size_t size = std::size_t{a.length} * a.charsize;
    return size == std::size_t{b.length} * b.charsize &&
           (size == 0 || std::memcmp(a.data, b.data, size) == 0);
}

// Writes a record through a memory sink of exactly the size its layout
// calls for; every byte must be used.
std::vector<std::uint8_t> write_exactly(psf_file *f)
{
    std::uint64_t size = file_size(*f);
    FUZZ_CHECK(size <= UINT32_MAX);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    psfio sink = psfio_memory_sink(f, out.data(), static_cast<std::uint32_t>(size));
    FUZZ_CHECK(psf_write(&sink) == PSF_OK);
    FUZZ_CHECK(sink.remaining == 0);
    return out;
}

}  // namespace

psf_result fuzz_psf_read(const std::uint8_t *data, std::size_t size)
{
    allocation_limit limit;
    if (size > UINT32_MAX) return PSF_ERR_RANGE;
    psf_file_holder first;
    psf_result code = psf_memory_read(first.get(), data, static_cast<std::uint32_t>(size));
    // Out of memory is the answer to a bitmap size beyond 32 bits; anything
    // else out of memory would be an allocation out of proportion to the input.
    FUZZ_CHECK(code == PSF_OK || code == PSF_ERR_NOT_PSF || code == PSF_ERR_VERSION ||
               code == PSF_ERR_ERRNO || code == PSF_ERR_BAD_TABLE || code == PSF_ERR_RANGE ||
               (code == PSF_ERR_NOMEM && psf2_bitmap_size(data, size) > UINT32_MAX));
    if (code != PSF_OK) {
        // Whatever failed, the record is one that writing and converting
        // handle within what it holds (the sanitizers see to the reads).
        std::vector<std::uint8_t> out(size + PSF1_GLYPHS_LARGE * PSF1_HEIGHT_MAX + 4096);
        const auto room = static_cast<std::uint32_t>(out.size());
        for (int pass = 0; pass < 2; ++pass) {
            psf_result written = psf_memory_write(first.get(), out.data(), room);
            FUZZ_CHECK(written == PSF_OK || written == PSF_ERR_EMPTY || written == PSF_ERR_RANGE ||
                       written == PSF_ERR_ERRNO);
            psf_result converted = psf_force_v1(first.get());
            FUZZ_CHECK(converted == PSF_OK || converted == PSF_ERR_EMPTY || converted == PSF_ERR_NOMEM);
        }
        return code;
    }

    const psf_file &a = first.psf;
    FUZZ_CHECK(a.data != nullptr);
    FUZZ_CHECK(file_size(a) <= size);  // a file never grows on its way through
    if (a.height == 0) {
        std::uint8_t unused = 0;
        FUZZ_CHECK(psf_memory_write(first.get(), &unused, 1) == PSF_ERR_EMPTY);
        return code;
    }
    std::vector<std::uint8_t> file = write_exactly(first.get());

    psf_file_holder second;
    FUZZ_CHECK(psf_memory_read(second.get(), file.data(), static_cast<std::uint32_t>(file.size())) ==
               PSF_OK);
    const psf_file &b = second.psf;
    bool psf1 = a.magic == PSF1_MAGIC;
    FUZZ_CHECK(b.magic == a.magic);
    FUZZ_CHECK(b.version == 0 && a.version == 0);
    FUZZ_CHECK(b.headersize == (psf1 ? PSF1_HEADER_SIZE : PSF2_HEADER_SIZE));
    FUZZ_CHECK(b.flags == a.flags);
    FUZZ_CHECK(b.length == a.length);
    FUZZ_CHECK(b.charsize == a.charsize);
    FUZZ_CHECK(b.height == a.height);
    FUZZ_CHECK(b.width == a.width);
    FUZZ_CHECK(same_bitmap(a, b));
    if (has_table(a)) {
        FUZZ_CHECK(b.nodes_used == a.nodes_used);
        for (std::uint32_t i = 0; i < a.length; ++i)
            FUZZ_CHECK(list_of(a.unicode_dir[i]) == list_of(b.unicode_dir[i]));
    }
    FUZZ_CHECK(write_exactly(second.get()) == file);
    return code;
}

psf_result fuzz_unicode_text(const std::uint8_t *data, std::size_t size)
{
    allocation_limit limit;
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));

    psf_file_holder font;
    FUZZ_CHECK(psf_file_create(font.get(), 8, 1, 1, 1) == PSF_OK);
    psf_result code = psf_unicode_from_string(font.get(), 0, text.c_str());
    FUZZ_CHECK(code == PSF_OK || code == PSF_ERR_BAD_STRING || code == PSF_ERR_BANNED);
    for (std::uint32_t value : glyph_list(font.psf, 0))
        FUZZ_CHECK(value == SEQ_SEPARATOR || psf_unicode_banned(value) == PSF_OK);
    check_print_and_reparse(font->unicode_dir[0]);

    // All the bytes with their length, read in place: the NUL ends the text
    // as it ends the string, and the list comes out the same.
    psf_file_holder in_place;
    FUZZ_CHECK(psf_file_create(in_place.get(), 8, 1, 1, 1) == PSF_OK);
    FUZZ_CHECK(psf_unicode_from_text(in_place.get(), 0, reinterpret_cast<const char *>(data), size) == code);
    FUZZ_CHECK(glyph_list(in_place.psf, 0) == glyph_list(font.psf, 0));
    return code;
}

namespace {

// Checks a file that a conversion run wrote: it reads back whole with the
// library's reader into a record whose header is the one in the file, in
// the form the options asked for, with the geometry of a described font;
// every glyph list prints and parses back as the notation allows.
void check_written_font(const std::uint8_t *bytes, std::size_t size, bool psf1, bool psf2)
{
    FUZZ_CHECK(size >= 4 && size <= UINT32_MAX);
    psf_file_holder font;
    // A Unicode font of more glyphs than 16-bit glyph indexes reach is
    // written (the glyphs past them carry no code points) but not read back.
    if (size >= PSF2_HEADER_SIZE && get32(bytes) == PSF2_MAGIC && (get32(bytes + 12) & PSF_FLAG_UNICODE) &&
        get32(bytes + 16) > PSF_TABLE_GLYPHS_MAX) {
        FUZZ_CHECK(psf_memory_read(font.get(), bytes, static_cast<std::uint32_t>(size)) == PSF_ERR_RANGE);
        return;
    }
    FUZZ_CHECK(psf_memory_read(font.get(), bytes, static_cast<std::uint32_t>(size)) == PSF_OK);
    const psf_file &f = font.psf;
    FUZZ_CHECK(file_size(f) == size);  // nothing after the font
    FUZZ_CHECK(f.height != 0);
    FUZZ_CHECK(f.flags <= PSF_FLAG_UNICODE);

    if (psf1) {
        FUZZ_CHECK(f.width == PSF1_WIDTH);
        FUZZ_CHECK(f.charsize == f.height);
        FUZZ_CHECK(f.length == PSF1_GLYPHS_SMALL || f.length == PSF1_GLYPHS_LARGE);
    } else {
        FUZZ_CHECK(std::uint64_t{f.charsize} == std::uint64_t{f.height} * psf_row_bytes(f.width));
    }
    if (psf1 && !psf2) {
        FUZZ_CHECK(f.magic == PSF1_MAGIC);
        FUZZ_CHECK(bytes[0] == 0x36 && bytes[1] == 0x04);
        FUZZ_CHECK(bytes[2] == ((f.length == PSF1_GLYPHS_LARGE ? PSF1_MODE_512 : 0) | (has_table(f) ? PSF1_MODE_TABLE : 0)));
        FUZZ_CHECK(bytes[3] == f.charsize);
    } else {
        FUZZ_CHECK(f.magic == PSF2_MAGIC);
        FUZZ_CHECK(size >= PSF2_HEADER_SIZE);
        const std::uint32_t fields[] = {f.magic, f.version, PSF2_HEADER_SIZE, f.flags,
                                        f.length, f.charsize, f.height, f.width};
        for (std::size_t i = 0; i < 8; ++i) FUZZ_CHECK(get32(bytes + 4 * i) == fields[i]);
    }
    if (!has_table(f)) return;
    for (std::uint32_t i = 0; i < f.length; ++i) {
        if (f.unicode_dir[i]) check_print_and_reparse(f.unicode_dir[i]);
    }
}

}  // namespace

const char *fuzz_description(const std::uint8_t *data, std::size_t size)
{
    allocation_limit limit;
    std::uint8_t options = size ? data[size - 1] : 0;
    std::string input(reinterpret_cast<const char *>(data), size ? size - 1 : 0);
    bool psf1 = options & 1;
    bool psf2 = options & 2;
    cnv_options converting;
    converting.psf1 = psf1;
    converting.psf2 = psf2;

    // fmemopen refuses an empty buffer: an empty input is an empty file.
    std::FILE *in = input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "rb");
    char *written = nullptr;
    std::size_t written_size = 0;
    std::FILE *out = open_memstream(&written, &written_size);
    FUZZ_CHECK(in && out);
    const char *message = cnv_message(cnv_convert(in, out, converting));
    std::fclose(in);
    FUZZ_CHECK(std::fclose(out) == 0);

    if (message) {
        // Nothing reaches the output unless the whole font can be written.
        FUZZ_CHECK(*message != '\0');
        FUZZ_CHECK(written_size == 0);
    } else {
        check_written_font(reinterpret_cast<const std::uint8_t *>(written), written_size, psf1, psf2);
    }
    std::free(written);
    return message;
}
