// The description writer called directly: the caller's comment lines head
// the description and cannot break out of their line; a failing stream
// ends the writing with its error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "describe.h"
#include "psf.h"

namespace {

// Collects the description in memory through open_memstream and reports describe_font's return
// value in *error; text and size are read only after fclose, when the buffer holds everything
// written.
std::string described(const psf_file &font, const std::vector<std::string> &comments, int *error)
{
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    *error = describe_font(out, font, comments);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(Describe, CommentsHeadTheDescription)
{
    psf_file_holder font;
    ASSERT_EQ(psf_file_create(font.get(), 3, 2, 1, 1), PSF_OK);
    // One byte per row, high bit first: 0xA0 is 10100000, so the row reads "#-#"; 0x40 is
    // 01000000, so "-#-".
    font->data[0] = 0xA0;
    font->data[1] = 0x40;
    ASSERT_EQ(psf_unicode_add(font.get(), 0, 0x41), PSF_OK);
    int error = -1;
    // The embedded line end and the 0x7F byte each come out as '?', keeping the comment on one
    // line.
    std::string text = described(font.psf, {"Imported from x.bdf", "a name with\na line end\x7F"}, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text,
              "// Imported from x.bdf\n"
              "// a name with?a line end?\n"
              "%PSF2\nVersion: 0\nFlags: 1\nWidth: 3\nHeight: 2\nLength: 1\n"
              "%\n"
              "// glyph 0 (0x00): U+0041 'A'\n"
              "Unicode: [00000041];\n"
              "Bitmap: // 3 x 2\n"
              "#-#\n"
              "-#-\n"
              "%\n");
    EXPECT_TRUE(description_losses(font.psf).empty());
}

TEST(Describe, AFailedWriteEndsTheWriting)
{
    std::FILE *full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Unbuffered, so the first write reaches /dev/full and fails with ENOSPC inside describe_font
    // rather than later at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    psf_file_holder font;
    ASSERT_EQ(psf_file_create(font.get(), 8, 16, 4096, 0), PSF_OK);
    EXPECT_EQ(describe_font(full, font.psf, {}), ENOSPC);
    std::fclose(full);
}
