// chart_checks.h - what the chart's fuzz target does with one input; the
// corpus replay test runs the same function.
#ifndef GLIFFEN_FUZZ_CHART_CHECKS_H
#define GLIFFEN_FUZZ_CHART_CHECKS_H

#include <cstddef>
#include <cstdint>

// Arbitrary bytes as a font file or description, read the way
// gliffen-chart reads them; a font that reads is charted (its first glyphs,
// small), drawn in block characters and used for a text sample. Every PNG
// made is decoded again and must have the size planned. Aborts with a
// message when a property does not hold.
void fuzz_chart(const std::uint8_t *data, std::size_t size);

#endif
