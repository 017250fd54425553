// A program built against the installed PSF library alone: it makes a small
// font, writes it to memory, reads it back and checks what came back.
#include <psf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int failures = 0;

void expect(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main()
{
    psf_file font;
    psf_file_new(&font);
    expect(psf_file_create(&font, 8, 4, 2, 1) == PSF_OK, "create");
    font.data[0] = 0x3C;
    expect(psf_unicode_from_string(&font, 1, "[00000042];[00000043+00000301];") == PSF_OK, "parse");
    expect(psf_unicode_add(&font, 2, 0x41) == PSF_ERR_RANGE, "index past the font is refused");

    std::uint8_t bytes[64];
    expect(psf_memory_write(&font, bytes, sizeof bytes) == PSF_OK, "write");
    psf_file_delete(&font);

    psf_file_holder held;  // the C++ holder the header gives
    psf_file &back = held.psf;
    expect(psf_memory_read(&back, bytes, sizeof bytes) == PSF_OK, "read");
    expect(back.length == 2 && back.width == 8 && back.height == 4 && back.data[0] == 0x3C,
           "header and bitmap read back");
    std::uint32_t glyph = 0;
    expect(psf_unicode_lookup(&back, 0x42, &glyph) == PSF_OK && glyph == 1, "lookup");
    char *text = nullptr;
    expect(psf_unicode_to_string(back.unicode_dir[1], &text) == PSF_OK && text &&
               std::strcmp(text, "[00000042];[00000043+00000301];") == 0,
           "list printed back");
    std::free(text);
    expect(std::strcmp(psf_error_string(PSF_ERR_NOT_FOUND), "Code point not found") == 0, "message");

    if (failures == 0) std::puts("consumer: ok");
    return failures == 0 ? 0 : 1;
}
