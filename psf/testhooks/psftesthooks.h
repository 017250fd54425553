// psftesthooks.h - switches that make the library's allocator fail, so that
// tests and fuzz checks reach every failure path (the psf_testhooks target).
//
// They are process-wide: every thread's allocations, the library's own and
// those programs make with psf_mem_alloc, are counted and refused alike.
// Set them from one thread while no other thread allocates.
#ifndef GLIFFEN_PSFTESTHOOKS_H
#define GLIFFEN_PSFTESTHOOKS_H

#include <cstddef>

// The next `successes` allocations succeed and every one after them fails,
// until the hook is set again. A negative count removes the limit.
void psf_mem_fail_after(long successes);

// Allocations of more than `largest` bytes fail, as they would on a machine
// without that much memory; 0 removes the limit. The fuzz targets use it to
// keep each input's memory small.
void psf_mem_size_limit(std::size_t largest);

// Allocations made since the process started (successful or not); tests use
// it to find how many a call makes. Exact while one thread allocates.
unsigned long psf_mem_alloc_count();

#endif
