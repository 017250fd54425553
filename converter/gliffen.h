// gliffen.h - the converter's hooks, through which the command-line shell
// reaches it. The shell knows nothing of fonts beyond these four names.
#ifndef GLIFFEN_CONVERTER_H
#define GLIFFEN_CONVERTER_H

#include <cstdio>

// Program name for messages and the help text; the shell may replace it
// once, at start.
extern const char *cnv_progname;

// Hands one option to the converter. Returns null when it is accepted, else
// a one-line message without full stop or line end, valid until the next
// call of cnv_set_option or cnv_help.
const char *cnv_set_option(int double_dash, char *name, char *value);

// The whole help text, ending in a line end.
const char *cnv_help();

// Reads the font description from `in` and writes the font to `out`.
// Returns null on success, else a one-line message without line end.
const char *cnv_execute(std::FILE *in, std::FILE *out);

#endif
