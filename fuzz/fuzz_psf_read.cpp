// fuzz_psf_read - libFuzzer target: arbitrary bytes as a PSF file, read, written and read again.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_psf_read(data, size);
    return 0;
}
