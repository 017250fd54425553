// fuzz_dump - libFuzzer target: arbitrary bytes, gzip-compressed or not,
// through gliffen-dump's reading and writing and back through the converter.
#include <cstddef>
#include <cstdint>

#include "dump_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_dump(data, size);
    return 0;
}
