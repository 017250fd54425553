// cnvtest.h - what tests and the fuzz targets need of the converter beyond
// the shell's hooks. The program itself never calls it.
#ifndef GLIFFEN_CNVTEST_H
#define GLIFFEN_CNVTEST_H

// Forgets the options handed to cnv_set_option, so that one process can
// run many conversions, each with its own options.
void cnv_clear_options();

#endif
