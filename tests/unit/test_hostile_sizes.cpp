// Font description headers at the extremes of Width, Height and Length:
// every run ends with a clear message or a file that reads back, and with
// allocations over a megabyte refused, "Out of memory" comes only from a
// header that honestly asks for a font that large.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gliffen.h"
#include "psf.h"
#include "psftesthooks.h"

namespace {

struct outcome {
    std::string message;  // empty: the file was written
    std::vector<std::uint8_t> file;
};

outcome convert(std::string input, bool psf1)
{
    cnv_options options;
    options.psf1 = psf1;
    std::FILE *in = fmemopen(input.data(), input.size(), "rb");
    std::FILE *out = std::tmpfile();
    psf_mem_size_limit(1u << 20);
    const char *message = cnv_message(cnv_convert(in, out, options));
    psf_mem_size_limit(0);
    outcome result{message ? message : "", {}};
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) result.file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(in);
    std::fclose(out);
    return result;
}

constexpr const char *OUT_OF_MEMORY = "Out of memory";
constexpr const char *PSF1_HEIGHT = "Height above 255 cannot be saved in PSF1 format";
constexpr const char *EMPTY = "Attempt to save an empty file";

}  // namespace

TEST(HostileSizes, HeaderExtremes)
{
    struct Case {
        const char *width, *height, *length;
        int flags;
        bool psf1;
        const char *message;  // null: a file is written
    };
    const Case cases[] = {
        {"0", "0", "0", 1, false, EMPTY},
        {"1", "1", "1", 1, false, nullptr},
        {"0", "1", "2147483647", 0, false, nullptr},  // glyphs of no bytes: a header alone
        {"1", "2147483647", "0", 0, false, nullptr},  // no glyph is ever stored
        {"2147483647", "1", "0", 1, false, nullptr},
        {"2147483647", "2147483647", "0", 0, false, OUT_OF_MEMORY},  // charsize beyond 32 bits
        {"-2", "1", "1", 0, false, "Width out of range"},
        {"1", "-2", "1", 0, false, "Height out of range"},
        {"1", "1", "-2", 0, false, "Length out of range"},
        {"2147483647", "2147483647", "2147483647", 0, false, OUT_OF_MEMORY},  // beyond 32 bits
        {"65536", "65536", "65536", 1, false, OUT_OF_MEMORY},                 // beyond 32 bits
        {"2147483647", "2147483647", "1", 0, false, OUT_OF_MEMORY},           // beyond 32 bits
        // Honest requests for fonts of gigabytes.
        {"1", "1", "2147483647", 0, false, OUT_OF_MEMORY},
        {"2147483647", "1", "1", 0, false, OUT_OF_MEMORY},
        {"0", "1", "2147483647", 1, false, OUT_OF_MEMORY},  // a table entry per glyph
        // PSF1 cannot hold the height: refused before a bitmap is made for it.
        {"8", "2147483647", "0", 0, true, PSF1_HEIGHT},
        {"8", "16777215", "0", 0, true, PSF1_HEIGHT},
        {"0", "256", "1", 0, true, PSF1_HEIGHT},
        {"2147483647", "1", "0", 0, true, nullptr},
        {"8", "0", "5", 0, true, EMPTY},
        {"8", "255", "513", 1, true, nullptr},
    };
    for (const Case &c : cases) {
        std::string input = std::string("%PSF2\nVersion: 0\nFlags: ") + std::to_string(c.flags) +
                            "\nWidth: " + c.width + "\nHeight: " + c.height + "\nLength: " +
                            c.length + "\n%\nBitmap: ####----####\n%\nBitmap: #\n";
        SCOPED_TRACE(input + (c.psf1 ? "(psf1)" : ""));
        outcome r = convert(input, c.psf1);
        if (c.message) {
            EXPECT_EQ(r.message, c.message);
            EXPECT_TRUE(r.file.empty());
            continue;
        }
        EXPECT_EQ(r.message, "");
        if (!r.message.empty()) continue;
        psf_file_holder font_record;
        psf_file &font = font_record.psf;
        EXPECT_EQ(psf_memory_read(&font, r.file.data(), static_cast<std::uint32_t>(r.file.size())),
                  PSF_OK);
        if (c.psf1) {
            EXPECT_EQ(font.magic, PSF1_MAGIC);
        } else {
            EXPECT_EQ(font.width, std::stoul(c.width));
            EXPECT_EQ(font.height, std::stoul(c.height));
            EXPECT_EQ(font.length, std::stoul(c.length));
            EXPECT_EQ(r.file.size(), 32u + std::size_t{font.length} * font.charsize + (c.flags ? font.length : 0));
        }
    }
}
