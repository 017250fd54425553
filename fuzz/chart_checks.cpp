// chart_checks.cpp - the chart's way from untrusted bytes to pictures.
#include "fuzz_check.h"
#include "chart_checks.h"

#include <png.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "chart.h"
#include "fontload.h"
#if GLIFFEN_IMPORTED_FONTS
#include "importload.h"
#endif
#include "psftesthooks.h"

namespace {

// Pictures drawn for one input stay below this many pixels.
constexpr std::uint64_t max_fuzz_pixels = 1u << 20;
constexpr std::size_t allocation_limit = 16u << 20;


// Runs a writer into memory; the bytes must be a PNG of the size given.
template <typename Write>
void check_png(Write write, std::uint64_t width, std::uint64_t height)
{
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&data, &size);
    FUZZ_CHECK(f != nullptr);
    const std::string message = write(f);
    std::fclose(f);
    FUZZ_CHECK(message.empty());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    FUZZ_CHECK(png_image_begin_read_from_memory(&image, data, size));
    FUZZ_CHECK(image.width == width && image.height == height);
    png_image_free(&image);
    std::free(data);
}

void check_terminal(const std::string &message)
{
    FUZZ_CHECK(message.empty());
}

}  // namespace

void fuzz_chart(const std::uint8_t *data, std::size_t size)
{
    // The fonts of gliffen-import have their readers' own fuzz target; this
    // one stays with PSF files and descriptions.
#if GLIFFEN_IMPORTED_FONTS
    if (looks_imported(std::string_view(reinterpret_cast<const char *>(data), std::min<std::size_t>(size, 16))))
        return;
#endif
    psf_mem_size_limit(allocation_limit);
    psf_file_holder font;
    const bool read = load_font(font, std::span<const std::uint8_t>(data, size), 0, [](std::uint64_t width, std::uint64_t height) {
                          return glyph_size_message(width, height);
                      }).empty();
    psf_mem_size_limit(0);
    if (!read) return;

    chart_options options;
    options.scale = 1;
    options.last = 47;
    options.name = "fuzz";
    chart_plan plan;
    if (plan_chart(font.psf, options, plan).empty() && plan.width * plan.height <= max_fuzz_pixels) {
        check_png([&](std::FILE *f) { return write_chart_png(font.psf, plan, f); }, plan.width, plan.height);
        std::FILE *sink = std::fopen("/dev/null", "wb");
        check_terminal(write_chart_terminal(font.psf, plan, sink));
        std::fclose(sink);
    }

    text_sample sample;
    FUZZ_CHECK(shape_text(font.psf, "Az\xC3\xA9" "e\xCC\x81\t\xEF\xBF\xBD\n\xE2\x94\x80", sample).empty());
    // Shaping stops at a line no picture could hold.
    FUZZ_CHECK(sample.lines.size() == 2 || (sample.cut_short && !sample.lines.empty()));
    const std::uint64_t cells = sample.lines[0].size();
    const std::uint64_t width = 8 + cells * font.psf.width, height = 8 + 2ull * font.psf.height;
    if (check_text_size(font.psf, sample, 1).empty() && width * height <= max_fuzz_pixels) {
        check_png([&](std::FILE *f) { return write_text_png(font.psf, sample, 1, f); }, width, height);
        std::FILE *sink = std::fopen("/dev/null", "wb");
        check_terminal(write_text_terminal(font.psf, sample, sink));
        std::fclose(sink);
    }
}
