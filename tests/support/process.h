// process.h - running a built program from a test: its arguments, working
// directory, standard input, and what it printed and how it ended. In a
// cross build every program runs under the build's emulator.
#ifndef GLIFFEN_TESTS_PROCESS_H
#define GLIFFEN_TESTS_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Whether this build runs under AddressSanitizer, whose shadow memory makes
// an address-space limit meaningless: tests that set one skip there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif
#else
constexpr bool under_sanitizer = false;
#endif

// The path of a program built by this build tree, e.g. "gliffen".
std::string built_program(const std::string &name);

// In a child process: executes `program` with argv (null-terminated, its
// argv[0] the name the program sees), under the cross emulator when the
// build has one. Returns only when the program could not be started: the
// caller then ends the child with _exit.
void exec_program(const char *program, char *const argv[]);

struct process_request {
    std::string program;                  // path of the program, e.g. built_program("gliffen")
    std::vector<std::string> argv;        // from argv[0], the name the program sees
    std::string dir;                      // working directory; empty: the test's own
    std::string input = "/dev/null";      // standard input (a path, relative to dir)
    std::string output;                   // standard output to this file; empty: caught in process_result::out
    std::function<void()> in_child;       // called in the child just before the program starts
    std::function<void(pid_t)> while_running;  // called with the child's id before waiting for it
};

struct process_result {
    int status = -1;  // exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

process_result run_program(const process_request &request);

#endif
