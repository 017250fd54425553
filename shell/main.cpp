// main.cpp - gliffen's entry point.
#include <cstdio>
#include <new>

#include "cnvshell.h"
#include "gliffen.h"

int main(int argc, char **argv)
{
    try {
        return cnvshell_run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: Out of memory\n", cnv_progname);
        return 1;
    }
}
