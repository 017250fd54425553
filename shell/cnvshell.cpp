// cnvshell - the command-line shell.
#include <cstdio>

#include "gliffen.h"

int main(int, char **)
{
    const char *message = cnv_execute(stdin, stdout);
    if (message) std::fprintf(stderr, "%s: %s\n", cnv_progname, message);
    return message ? 1 : 0;
}
