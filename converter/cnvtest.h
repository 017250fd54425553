// cnvtest.h - what tests, the fuzz targets and gliffen-check (which runs
// the converter on many descriptions in one process) need of the converter
// beyond the shell's hooks. gliffen itself never calls it.
#ifndef GLIFFEN_CNVTEST_H
#define GLIFFEN_CNVTEST_H

// Forgets the options handed to cnv_set_option, so that one process can
// run many conversions, each with its own options.
void cnv_clear_options();

// Turns the straight reading of usual glyph sections off (false) and on
// again, so that tests can hold it to the line loop, which then reads every
// line.
void cnv_read_usual_sections_straight(bool straight);

#endif
