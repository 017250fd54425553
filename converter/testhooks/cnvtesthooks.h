// cnvtesthooks.h - a switch for the tests of the converter (the
// cnv_testhooks target), which hold its two ways of reading together.
//
// It is process-wide: set it from one thread while no reading runs.
#ifndef GLIFFEN_CNVTESTHOOKS_H
#define GLIFFEN_CNVTESTHOOKS_H

// Usual glyph sections are read straight from the read block (the
// default); off, the line loop reads every line, watched or not. A
// reading takes the setting when it starts.
void cnv_read_sections_straight(bool straight);

#endif
