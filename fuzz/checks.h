// checks.h - what each fuzz target does with one input. The libFuzzer entry
// points in this directory and the crasher regression test share these, so
// that an input kept under tests/crashers/ runs exactly as the fuzzer ran it.
//
// Every function aborts with a message on stderr when a property it checks
// does not hold; otherwise it returns the outcome of the call under test.
#ifndef GLIFFEN_FUZZ_CHECKS_H
#define GLIFFEN_FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>

#include "psf.h"

// Arbitrary bytes through psf_memory_read. A font that reads is written with
// psf_memory_write, read again and compared field by field, bitmap and
// lists; the headersize comes back as 32 (PSF2) or 4 (PSF1). Returns the
// result of the first read.
psf_result fuzz_psf_read(const std::uint8_t *data, std::size_t size);

// The bytes up to the first NUL as text for psf_unicode_from_string into an
// empty glyph list; the list is printed, parsed into a fresh record and the
// two lists compared. All the bytes, read in place with their length by
// psf_unicode_from_text, give the same result and list. Returns the result
// of the first parse.
psf_result fuzz_unicode_text(const std::uint8_t *data, std::size_t size);

// A whole conversion run: all bytes but the last are the font description,
// the last byte chooses the options (bit 0: psf1, bit 1: psf2). A file
// written is read back and checked against the header and the lists it
// holds. Returns the run's message, or null on success.
const char *fuzz_description(const std::uint8_t *data, std::size_t size);

// Allocations larger than this fail in the fuzz targets, as they would on a
// machine without the memory; the fuzzer's own limits stay far above it.
inline constexpr std::size_t FUZZ_ALLOCATION_LIMIT = 16u << 20;

#endif
