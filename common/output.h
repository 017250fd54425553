// output.h - writing a program's output file so that it is replaced, never
// lost.
//
// The name is opened as open(2) opens it, so the kernel decides every
// symbolic link it would decide for `echo x > name` (fs.protected_symlinks
// included); the layer never resolves a link itself. Then:
//
// - An existing regular file is replaced: the output goes to a new temporary
//   file, ".NAME.gliffen-XXXXXX", in the directory that holds the file that
//   was opened (found through the open descriptor), and is renamed over it
//   only when the whole run succeeded. A link stays a link; its target gets
//   the new bytes, with the old owner and permission bits. The new bytes are
//   synced to disk before the rename, so that a crash shows the old file or
//   the new one.
// - A name that does not exist yet is written the same way beside the name,
//   without the sync: there is nothing to lose.
// - A dangling link is followed only by open(O_CREAT) itself; the file it
//   creates is written directly and removed after a failure.
// - Where no temporary file can be made (a directory that cannot be written
//   while the file can; another user's file in a sticky directory), the file
//   itself is written in place. The old bytes that each write covers are kept
//   in memory first, and a run that fails, or is ended by a signal, puts them
//   back and cuts the file to its old length, after a write that failed half
//   way too: the file keeps its old bytes until the new ones are all
//   written, and is cut to the new length only after that.
// - Other outputs (standard output, devices such as /dev/null and /dev/full,
//   FIFOs, and files reached through /dev/stdout or the /proc/self/fd links,
//   which stand for streams the caller gave) are written directly and never
//   removed.
//
// A run that fails, or is ended by any signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU from a
// CPU time limit, SIGUSR1, the real-time signals, ...), leaves the name
// exactly as it was and no temporary file: the signal's handler undoes the
// output, then the signal ends the process as it would have. A signal that
// the caller ignores or handles itself is left alone. Only a process killed
// outright (SIGKILL, a stack overflow) may leave that stray temporary file
// beside the old one.
// While an output is open SIGXFSZ is ignored, so that a file size limit makes
// the write fail like a full disk instead of killing the process half way.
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
// output_abandon, which close the stream (standard output too). The record
// must stay where it is in between: the stream and the signal handlers refer
// to it. C++ callers hold it in an output_scope instead, which abandons it
// on any way out, an exception included, that did not end it:
//
//     output_scope out;
//     if (int error = output_scope_open(out, name)) ... report, return ...
//     ... write to out.file.stream (an exception here abandons it) ...
//     if (int error = output_scope_end(out, write_error)) ... report ...
//
// The layer needs the C library only (no allocation that can throw, no C++
// runtime), so that a program using nothing else loads nothing else.
#ifndef GLIFFEN_COMMON_OUTPUT_H
#define GLIFFEN_COMMON_OUTPUT_H

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// How the output is written.
enum class output_mode {
    standard,  // standard output: written directly, never removed
    direct,    // not a file of its own: written directly, never removed
    replace,   // a temporary file in the target's directory, renamed over it on commit
    created,   // a file that open(O_CREAT) made through a dangling link: removed on failure
    in_place,  // an existing file written over, its old bytes kept until commit
};

// One output as a run opened it.
struct output_file {
    std::FILE *stream = nullptr;  // where the program writes
    output_mode mode = output_mode::standard;
    int fd = -1;          // in_place: the file written
    int reader = -1;      // in_place: the same file opened for reading its old bytes (-1: unreadable)
    int directory = -1;   // replace, created: the directory holding the file (O_PATH)
    char base[NAME_MAX + 1] = "";  // replace, created: the file's name in that directory
    char temp[NAME_MAX + 1] = "";  // replace: the temporary file's name in that directory
    bool sync = false;    // replace, in_place: an existing file's bytes are at stake
    dev_t device = 0;     // created: the file this run made
    ino_t inode = 0;
    // in_place: the file's old length, where the next write goes, and the old
    // bytes [0, saved_size) read before they were written over.
    off_t old_size = 0;
    off_t position = 0;
    bool touched = false;  // a write has reached the file, whole or in part
    char *saved = nullptr;
    std::size_t saved_size = 0;
    std::size_t saved_capacity = 0;
    int write_error = 0;  // in_place: the error of the write that failed; nothing more is written
};

// Opens `name` for writing (null: standard output). Returns 0, or the error
// number of the failure, which is also left in errno so that perror(name)
// reports it as opening the name with fopen(name, "wb") would have: an
// existing file that may not be written is refused, it is not replaced
// through its directory, and an empty name is ENOENT. Nothing is created or
// changed on failure.
int output_open(output_file &out, const char *name);

// Ends a run that succeeded: flushes the stream, syncs the bytes of a file
// that replaces an existing one, closes it and renames it over the target
// (the directory itself is not synced: a crash right after may still show
// the old file, never a half-written one). Returns 0, or the error number of
// the first failure, after which everything is undone as by output_abandon
// (the name is left as it was).
int output_commit(output_file &out);

// Ends a run that failed: closes the stream, removes the temporary file or
// the file this run created, and puts back the old bytes of a file written
// in place.
void output_abandon(output_file &out);

// Refuses an output named `name` (null: none) that is the file open as
// `input_fd`, which the run would replace while reading it: writes
// "<program>: The input file '<name>' cannot also be the output file." to
// standard error and returns true. Returns false, writing nothing, for any
// other name, one that does not exist yet included.
bool output_refuses_input(const char *program, int input_fd, const char *name);

// An output that is abandoned when its scope is left before it was ended.
struct output_scope {
    output_file file;
    bool open = false;

    output_scope() = default;
    output_scope(const output_scope &) = delete;
    output_scope &operator=(const output_scope &) = delete;
    ~output_scope()
    {
        if (open) output_abandon(file);
    }
};

// output_open for a scope; `name` null or "-" stands for standard output.
int output_scope_open(output_scope &out, const char *name);

// Ends a scope's output after a run whose outcome is `error` (0 or an error
// number): committed when it is 0, abandoned otherwise. Returns `error`, or
// the error of the commit.
int output_scope_end(output_scope &out, int error);

#endif
