// Two threads, each with a record of its own, parse Unicode text, write and
// read fonts at the same time: each must get exactly what it gets alone.
// The parser's working copy is the part they could share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "psf.h"

namespace {

constexpr std::uint32_t GLYPHS = 256;

// Glyph i's text for thread `which`: long lists (a few KiB of text, the
// size of working copy the parser keeps a buffer for) of values of the
// thread's own, so that one thread's text standing in the other's shows in
// the file.
std::string glyph_text(int which, std::uint32_t glyph)
{
    std::string text;
    char piece[32];
    for (std::uint32_t k = 0; k < 200 + glyph % 50; ++k) {
        std::snprintf(piece, sizeof piece, "[%08x];", 0x10000u * (which + 1) + k);
        text += piece;
    }
    std::snprintf(piece, sizeof piece, "[%08x+%08x];", 0x4E00u + glyph, 0x0300u + which);
    return text + piece;
}

// Builds thread `which`'s font from text, writes it and reads it back;
// the file, or an empty vector after any failure.
std::vector<std::uint8_t> build_font(int which)
{
    psf_file_holder font_record;
    psf_file &font = font_record.psf;
    std::vector<std::uint8_t> file;
    bool ok = psf_file_create(&font, 8, 16, GLYPHS, 1) == PSF_OK;
    for (std::uint32_t i = 0; ok && i < GLYPHS; ++i) {
        font.data[i * font.charsize] = static_cast<std::uint8_t>(which);
        ok = psf_unicode_from_string(&font, static_cast<std::uint16_t>(i), glyph_text(which, i).c_str()) == PSF_OK;
    }
    if (ok) {
        char *bytes = nullptr;
        std::size_t size = 0;
        std::FILE *out = open_memstream(&bytes, &size);
        ok = out && psf_file_write(&font, out) == PSF_OK;
        if (out) std::fclose(out);
        if (ok) file.assign(bytes, bytes + size);
        std::free(bytes);
        psf_file_holder second_record;
        psf_file &second = second_record.psf;
        ok = ok && psf_memory_read(&second, file.data(), static_cast<std::uint32_t>(file.size())) == PSF_OK &&
             second.length == GLYPHS;
    }
    if (!ok) file.clear();
    return file;
}

TEST(PsfThreads, TwoRecordsInTwoThreadsAsEachAlone)
{
    const std::vector<std::uint8_t> alone[2] = {build_font(0), build_font(1)};
    ASSERT_FALSE(alone[0].empty());
    ASSERT_NE(alone[0], alone[1]);
    for (int round = 0; round < 8; ++round) {
        std::vector<std::uint8_t> together[2];
        // Both start together, so that their parses overlap.
        std::atomic<int> ready{0};
        auto build = [&](int which) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            together[which] = build_font(which);
        };
        std::thread first(build, 0);
        std::thread second(build, 1);
        first.join();
        second.join();
        ASSERT_EQ(together[0], alone[0]) << "round " << round;
        ASSERT_EQ(together[1], alone[1]) << "round " << round;
    }
}

}  // namespace
