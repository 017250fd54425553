// main.cpp - gliffen's entry point. Nothing below it throws: the converter
// and the output layer report running out of memory as a result.
#include "cnvshell.h"

int main(int argc, char **argv)
{
    return cnvshell_run(argc, argv);
}
