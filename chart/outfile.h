// outfile.h - the output file of a run, replaced only when the run
// succeeded: a regular file (or a new name) is written to a temporary file
// beside it and renamed over it at the end; anything else is written
// directly.
#ifndef GLIFFEN_CHART_OUTFILE_H
#define GLIFFEN_CHART_OUTFILE_H

#include <cstdio>
#include <string>

struct output_file {
    std::FILE *stream = nullptr;
    bool standard = false;
    std::string target;  // replaced on commit; empty: written directly
    std::string temp;
};

// Opens `name` (null: standard output). 0 or the error number.
int output_open(output_file &out, const char *name);
// Flushes, syncs and renames. 0 or the error number; the name is then left as it was.
int output_commit(output_file &out);
// Ends a failed run: the name is left as it was.
void output_abandon(output_file &out);

#endif
