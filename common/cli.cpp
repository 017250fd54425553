// cli.cpp - the argument walk, reports and exit codes of the programs
// beside the converter.
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "version.h"

namespace {

// Shared by report and fail_usage so that both write the same "<program>: <message>" line, with
// the line end added here rather than by the caller.
void vreport(const program_info &program, const char *format, std::va_list args)
{
    std::fprintf(stderr, "%s: ", program.name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Prints a text asked for on the command line and ends the process. A text
// that cannot be written (a full disk, a closed pipe) is a failure.
[[noreturn]] void print_and_exit(const program_info &program, const char *text)
{
    // Writing the text first and judging after the flush makes a failed write of the text itself
    // turn into exit status 1.
    std::fputs(text, stdout);
    std::exit(standard_output_written(program) ? exit_ok : exit_failure);
}

[[noreturn]] void print_version(const program_info &program)
{
    // The empty text passed on leaves print_and_exit only to flush this line and choose the exit
    // status.
    std::printf("%s (GLIFFEN) %s\n", program.name, GLIFFEN_VERSION);
    print_and_exit(program, "");
}

}  // namespace

bool standard_output_written(const program_info &program)
{
    // ferror also catches a write that failed before this flush, even when the flush itself
    // succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // errno comes from the failed flush; when it is 0, file_error turns it into EIO.
    report(program, "%s", file_error(output_shown(nullptr), errno).c_str());
    return false;
}

void print_help(const program_info &program)
{
    print_and_exit(program, program.help);
}

// Words are runs of non-blanks. With width 10, "aa bb ccc dddddddddddd" gives "aa bb ccc" and then
// "dddddddddddd" alone, since a word only moves on when the line already holds something.
std::string wrap_paragraph(std::string_view text, std::size_t width)
{
    std::string wrapped, line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            wrapped += line + "\n";
            line.clear();
        }
        line += line.empty() ? "" : " ";
        line += word;
        at = end;
    }
    // A text of blanks only gives an empty string, with no line end.
    return line.empty() ? wrapped : wrapped + line + "\n";
}

arg_item arg_next(arg_walk &walk, const program_info &program)
{
    while (walk.next < walk.argc) {
        const char *arg = walk.argv[walk.next++];
        arg_item item;
        item.text = arg;
        // "-" alone and any argument after "--" count as file names.
        if (walk.options_ended || arg[0] != '-' || arg[1] == '\0') {
            item.kind = arg_kind::name;
            return item;
        }
        if (std::strcmp(arg, "--") == 0) {
            walk.options_ended = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) print_help(program);
        if (std::strcmp(arg, "--version") == 0) print_version(program);
        item.kind = arg_kind::option;
        item.option = arg;
        // Only arguments beginning with "--" are split at "=": "--width=5" gives option "--width"
        // and value "5", while "-w=5" stays the whole option.
        if (const char *equals = std::strchr(arg, '='); equals && arg[1] == '-') {
            item.option = std::string_view(arg, static_cast<std::size_t>(equals - arg));
            item.value = equals + 1;
        }
        return item;
    }
    // Running out of arguments gives the default item, whose kind is end.
    return {};
}

const char *arg_value(arg_walk &walk, const arg_item &item, const program_info &program)
{
    if (item.value) return item.value;
    // The next argument is taken as the value even when it begins with "-".
    if (walk.next < walk.argc) return walk.argv[walk.next++];
    fail_usage(program, "option '%s' needs a value", item.text);
}

void arg_unknown(const program_info &program, const arg_item &item)
{
    fail_usage(program, "unknown option '%.*s'", static_cast<int>(item.option.size()), item.option.data());
}

bool is_standard_stream(const char *name)
{
    return !name || std::strcmp(name, "-") == 0;
}

const char *input_shown(const char *name)
{
    return is_standard_stream(name) ? "standard input" : name;
}

const char *output_shown(const char *name)
{
    return is_standard_stream(name) ? "standard output" : name;
}

bool parse_option_number(std::string_view text, std::uint32_t &value)
{
    unsigned base = 10;
    // "0x" alone is too short to switch to base 16, so it fails later on the 'x'. "0x1F" gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Letters are read in both bases, so "1a" in base 10 fails here rather than as an unknown
        // character.
        if (digit >= base) return false;
        v = v * base + digit;
        // Checked after each digit, so v stays within 64 bits before the next multiply.
        if (v > UINT32_MAX) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

std::string file_error(const char *shown, int error)
{
    return std::string(shown) + ": " + std::strerror(error ? error : EIO);
}

void report(const program_info &program, const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    vreport(program, format, args);
    va_end(args);
}

void fail_usage(const program_info &program, const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    vreport(program, format, args);
    va_end(args);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program.name);
    std::exit(exit_usage);
}

// Reports the first line of an exception's text: every message is one line.
void report_exception(const program_info &program, const char *text)
{
    // Only the text before the first line end is printed, so a message of several lines still
    // makes a single report line.
    const char *end = std::strchr(text, '\n');
    int length = end ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
    report(program, "%.*s", length, text);
}

int run_main(const program_info &program, int argc, char **argv, int (*body)(int, char **))
{
    try {
        // std::bad_alloc, std::length_error and std::system_error are caught before
        // std::exception; moved below it, they would be reported with their own text instead of
        // the messages here.
        return body(argc, argv);
    } catch (const std::bad_alloc &) {
        report(program, "Out of memory");
    } catch (const std::length_error &) {
        // A size past what a container can hold: memory by another name.
        report(program, "Out of memory");
    } catch (const std::system_error &error) {
        // A thread that cannot be started, a lock that cannot be taken: the
        // system's text for its error number.
        report_exception(program, error.code().message().c_str());
    } catch (const std::exception &error) {
        report_exception(program, error.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no text to show.
        report(program, "Internal error");
    }
    return exit_failure;
}
