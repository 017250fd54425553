// fuzz_check.h - the one way a fuzz check reports a broken property: the
// condition and where it stands, then abort, so that libFuzzer keeps the
// input and the replay tests fail.
#ifndef GLIFFEN_FUZZ_CHECK_H
#define GLIFFEN_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_check_failed(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "fuzz check failed (%s:%d): %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) fuzz_check_failed(__FILE__, __LINE__, #condition); \
    } while (0)

#endif
