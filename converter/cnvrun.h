// cnvrun.h - the reading with the call's memory in the caller's hands, for
// the two ways of calling it: cnv_read, whose reading cannot throw, and
// cnv_read_watched, whose observer may, and which releases the memory on
// the way out as well.
#ifndef GLIFFEN_CNVRUN_H
#define GLIFFEN_CNVRUN_H

#include <cstdint>
#include <cstdio>

#include "cnvobserve.h"
#include "gliffen.h"

// What one reading allocates: its read block and its glyph buffer.
struct cnv_memory {
    char *block = nullptr;
    std::uint8_t *glyph = nullptr;
};

// cnv_read with an observer (or none), leaving `memory` to the caller.
cnv_result cnv_read_into(std::FILE *in, psf_file *font, const cnv_options &options, const cnv_observer *observer,
                         cnv_memory &memory);

// Releases what a reading allocated; `memory` is left empty.
void cnv_memory_free(cnv_memory &memory);

#endif
