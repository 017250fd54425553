// output.h - writing a program's output file so that it is replaced, never
// lost.
//
// A regular output file (or a name that does not exist yet) is written to a
// new temporary file in the same directory, ".NAME.gliffen-XXXXXX", and
// renamed over the name only when the whole run succeeded. Symbolic links
// are followed: the temporary file goes beside the link's target, and the
// link stays a link. A failed run removes the temporary file and leaves the
// name exactly as it was; a process killed half way leaves the old file and
// at most that stray temporary file.
//
// Other outputs (standard output, devices such as /dev/null and /dev/full,
// FIFOs, /dev/stdout and the /proc/self/fd links) are written directly and
// never removed.
//
// When no temporary file can be made beside the name (a directory that
// cannot be written while the file can), the file itself is written: from
// its start, cut to the new length on commit. A run that fails before its
// first byte leaves such a file as it was; one that fails later removes it
// while it is still the regular file that was opened (or, where the
// directory forbids that, empties it, so that no mix of old and new bytes
// remains).
//
// Use:
//
//     output_file out;
//     if (output_open(out, name) != 0) {     // name: null for standard output
//         std::perror(name);                 // "<name>: Permission denied"
//         return 1;
//     }
//     ... write to out.stream ...
//     if (failed) {
//         output_abandon(out);               // the name is left as it was
//         return 1;
//     }
//     if (int error = output_commit(out))    // flush, sync, rename
//         ... report std::strerror(error); the name is left as it was ...
//
// Every output_open that succeeded is ended by exactly one output_commit or
// output_abandon, which close the stream (standard output too).
//
// The layer needs the C library only (no allocation that can throw, no C++
// runtime), so that a program using nothing else loads nothing else.
#ifndef GLIFFEN_COMMON_OUTPUT_H
#define GLIFFEN_COMMON_OUTPUT_H

#include <limits.h>
#include <sys/types.h>

#include <cstdio>

// How the output is written.
enum class output_mode {
    standard,  // standard output: written directly, never removed
    direct,    // not a regular file: written directly, never removed
    replace,   // a temporary file beside the target, renamed over it on commit
    in_place,  // the target itself: no temporary file could be made beside it
};

// One output as a run opened it.
struct output_file {
    std::FILE *stream = nullptr;  // where the program writes
    output_mode mode = output_mode::standard;
    char target[PATH_MAX] = "";  // the path written or replaced, symbolic links followed
    char temp[PATH_MAX] = "";    // replace: the temporary file
    bool created = false;  // in_place: the file did not exist before the run
    dev_t device = 0;      // in_place: the file this run opened
    ino_t inode = 0;
};

// Opens `name` for writing (null: standard output). Returns 0, or the error
// number of the failure, which is also left in errno so that perror(name)
// reports it as opening the name with fopen(name, "wb") would have: an
// existing file that may not be written is refused, it is not replaced
// through its directory. Nothing is created or changed on failure.
int output_open(output_file &out, const char *name);

// Ends a run that succeeded: flushes the stream, syncs a temporary file to
// disk, closes it and renames it over the target (the directory itself is
// not synced: a crash right after may still show the old file, never a
// half-written one). Returns 0, or the error
// number of the first failure, after which everything is undone as by
// output_abandon (the name is left as it was).
int output_commit(output_file &out);

// Ends a run that failed: closes the stream and removes the temporary file.
// A file written in place is removed (or, where it cannot be, emptied) once
// bytes reached it, and only while the target is still the regular file
// this run opened; a file that nothing was written to keeps its bytes.
void output_abandon(output_file &out);

#endif
