// fuzz_chart - libFuzzer target: arbitrary bytes as a font file or
// description, read and drawn as gliffen-chart draws them.
#include <cstddef>
#include <cstdint>

#include "chart_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_chart(data, size);
    return 0;
}
