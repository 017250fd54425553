// dump_check.h - gliffen-dump's whole path on one input, in-process: the
// bytes (gzip-compressed or not) read as a font, written as a description,
// and the description turned back into a font by the converter. Shared by
// the libFuzzer target and the test that replays its corpus.
#ifndef GLIFFEN_FUZZ_DUMP_CHECK_H
#define GLIFFEN_FUZZ_DUMP_CHECK_H

#include <cstddef>
#include <cstdint>

// Aborts with a message on stderr when a property does not hold: a failed
// read has a message; a font read without a warning comes back from its
// description byte for byte (the input, inflated); a font read with a
// warning still gives a description the converter reads to its end. Returns
// true when the bytes read as a font.
bool fuzz_dump(const std::uint8_t *data, std::size_t size);

#endif
