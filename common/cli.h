// cli.h - the command line of the programs beside the converter: the Unix
// argument walk, one-line reports and the exit codes.
//
// Conventions: "--help" (or "-h") prints the program's help text and "--version"
// prints "<program> (GLIFFEN) <version>", both to standard output with exit
// status 0; "--" ends the options; "-" alone is a file name that stands for
// standard input or output; anything else that begins with "-" is an option
// ("--name", "--name=value", "-x"); every other argument, absolute paths
// included, is a file name. An unknown option is a usage error: exit 2
// after "<program>: unknown option '<arg>'" and a hint to --help.
//
// Use:
//
//     const program_info program = {"gliffen-thing", "Usage: gliffen-thing ...\n"};
//     arg_walk walk = {argc, argv};
//     for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
//         if (item.kind == arg_kind::name) names.push_back(item.text);
//         else if (item.option == "--width") width = arg_value(walk, item, program);
//         else arg_unknown(program, item);
//     }
//
// and in main, around everything: return run_main(program, argc, argv, body);
#ifndef GLIFFEN_COMMON_CLI_H
#define GLIFFEN_COMMON_CLI_H

#include <cstdint>
#include <string>
#include <string_view>

// Exit statuses of every program but the converter.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

struct program_info {
    const char *name;  // begins every message: "gliffen-check"
    const char *help;  // the whole --help text, ending in a line end
};

// Where the walk stands in the argument vector.
struct arg_walk {
    int argc = 0;
    char **argv = nullptr;
    int next = 1;                // the next argument to look at
    bool options_ended = false;  // "--" was seen
};

enum class arg_kind { end, name, option };

// One argument as the walk found it.
struct arg_item {
    arg_kind kind = arg_kind::end;
    const char *text = nullptr;  // the argument as written
    std::string_view option;     // an option's name with its dashes, before any "=": "--width"
    const char *value = nullptr;  // an option's text after "=", null without "="
};

// The next file name or option. Handles --help and -h, --version (all end
// the process) and "--" on the way.
arg_item arg_next(arg_walk &walk, const program_info &program);

// Prints the program's help text to standard output and ends the process:
// exit status 0, or 1 when the text cannot be written.
[[noreturn]] void print_help(const program_info &program);

// The value of an option that takes one: the text after "=", else the next
// argument. A missing value is a usage error (exit 2).
const char *arg_value(arg_walk &walk, const arg_item &item, const program_info &program);

// `text` broken at blanks into lines of at most `width` columns (a longer
// word stands alone), each ending in a line end: a help text's paragraph
// made at run time, such as one that lists a table's rows.
std::string wrap_paragraph(std::string_view text, std::size_t width = 76);

// Reports an unknown option and ends the process with exit status 2.
[[noreturn]] void arg_unknown(const program_info &program, const arg_item &item);

// "-" stands for standard input or output (and so does a missing name).
bool is_standard_stream(const char *name);

// How a message names a file: the name itself, or "standard input" /
// "standard output" for a missing name or "-".
const char *input_shown(const char *name);
const char *output_shown(const char *name);

// "<file>: <the system's text for error>" (0 stands for EIO): how every
// failure of a file is told, so that no message leaves its file unnamed.
// A number as an option takes it: decimal, or hexadecimal after "0x" or
// "0X" (a leading 0 makes no octal). False, with `value` untouched, for
// anything else (a sign, a blank, no digits) and for values past 32 bits.
bool parse_option_number(std::string_view text, std::uint32_t &value);

std::string file_error(const char *shown, int error);

// Flushes what a program printed to standard output: true when all of it
// was written, else false after "<program>: standard output: <error>".
bool standard_output_written(const program_info &program);

// Writes "<program>: <message>\n" to standard error.
void report(const program_info &program, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reports a usage error with the hint to --help and ends with exit status 2.
[[noreturn]] void fail_usage(const program_info &program, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Runs body(argc, argv) and returns its exit status. No exception ends the
// process: one that escapes the body is reported as one line, exit status 1
// ("<program>: Out of memory" when memory ran out, else the system's text
// for its error or the first line of its own text).
int run_main(const program_info &program, int argc, char **argv, int (*body)(int, char **));

#endif
