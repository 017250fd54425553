// fuzz_description - libFuzzer target: a whole conversion run over an arbitrary font description.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_description(data, size);
    return 0;
}
