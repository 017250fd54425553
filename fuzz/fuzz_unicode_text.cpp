// fuzz_unicode_text - libFuzzer target: arbitrary text in the Unicode notation, parsed, printed and parsed again.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_unicode_text(data, size);
    return 0;
}
