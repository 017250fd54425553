// fuzz_check - libFuzzer target: gliffen-check's findings over an arbitrary
// font description, held to what gliffen itself does with the same bytes.
// All bytes but the last are the description; the last one chooses the
// options (bit 0: psf1, bit 1: psf2, bit 2: against the Linux console).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "checks.h"
#include "gliffen.h"
#include "psftesthooks.h"

namespace {

#define CHECK_THAT(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "fuzz_check: %s failed (line %d)\n", #condition, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

std::FILE *open_input(std::string &input)
{
    // fmemopen refuses an empty buffer: an empty input is an empty file.
    return input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "rb");
}

// What gliffen returns for the input with these options.
std::string gliffen_message(std::string &input, bool psf1, bool psf2)
{
    cnv_options options;
    options.psf1 = psf1;
    options.psf2 = psf2;
    std::FILE *in = open_input(input);
    char *written = nullptr;
    std::size_t written_size = 0;
    std::FILE *out = open_memstream(&written, &written_size);
    CHECK_THAT(in && out);
    const char *message = cnv_message(cnv_convert(in, out, options));
    std::fclose(in);
    std::fclose(out);
    std::free(written);
    return message ? message : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    psf_mem_size_limit(FUZZ_ALLOCATION_LIMIT);
    std::uint8_t options = size ? data[size - 1] : 0;
    std::string input(reinterpret_cast<const char *>(data), size ? size - 1 : 0);
    check_options chosen{(options & 1) != 0, (options & 2) != 0,
                         (options & 4) != 0 ? check_target::linux : check_target::none};

    std::FILE *in = open_input(input);
    CHECK_THAT(in);
    check_outcome outcome = check_description(in, chosen);
    std::fclose(in);
    std::string message = gliffen_message(input, chosen.psf1, chosen.psf2);

    // The checker ran gliffen's reader: the same outcome, and an error
    // finding exactly when gliffen stops, quoting its message.
    CHECK_THAT(!outcome.read_error);
    CHECK_THAT(message == (outcome.gliffen_message ? outcome.gliffen_message : ""));
    int errors = 0;
    std::int64_t last_line = 0;
    for (const check_finding &f : outcome.findings) {
        CHECK_THAT(!f.message.empty() && f.message.find('\n') == std::string::npos);
        CHECK_THAT(f.line >= 0);
        if (f.line > 0) {
            CHECK_THAT(f.line >= last_line);
            last_line = f.line;
        }
        // The console's refusals are errors of a font that gliffen makes.
        if (f.level == check_level::error && f.message.starts_with("gliffen stops with ")) {
            ++errors;
            CHECK_THAT(f.message.find("\"" + message + "\"") != std::string::npos);
        } else if (f.level == check_level::error) {
            CHECK_THAT(message.empty());
        }
    }
    CHECK_THAT(errors == (message.empty() ? 0 : 1));
    psf_mem_size_limit(0);
    return 0;
}
