// cnvshell - the command-line shell: program name, argument walk, options,
// help, opening the input and the output, one conversion, and the report.
//
// The shell knows nothing of fonts; it reaches the converter only through
// gliffen.h, with the options the command line gave.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cnvshell.h"
#include "gliffen.h"
#include "output.h"
#include "psf.h"

namespace {

// The command line's own state, the only state of gliffen outside a
// conversion: set while the arguments are walked, read by the reports.
const char *progname = "GLIFFEN";
cnv_options given;       // --psf1 and --psf2 as given
char helpbuf[2048];      // the help text, or the message for an unknown option

constexpr std::size_t OPTION_NAME_MAX = 2000;
constexpr char HELP_FIRST_LINE[] = "Syntax: %.*s textfile psffile { options }\n\n";
constexpr char HELP_OPTIONS[] = "Options:\n\n--psf1: Save in PSF1 format.\n--psf2: Save in PSF2 format.\n";
// Fixed characters of the help text: the format without its "%.*s".
constexpr std::size_t HELP_FIXED = sizeof HELP_FIRST_LINE - 1 - 4 + sizeof HELP_OPTIONS - 1;
// Longest program name that the help text shows whole.
constexpr int HELP_NAME_MAX = static_cast<int>(sizeof helpbuf - 1 - HELP_FIXED);
static_assert(HELP_NAME_MAX == 1940);

// Takes one option. Returns null when it is accepted, else a one-line
// message without full stop or line end, in helpbuf.
const char *set_option(char *name)
{
    if (strcasecmp(name, "psf1") == 0) {
        given.psf1 = true;
        return nullptr;
    }
    if (strcasecmp(name, "psf2") == 0) {
        given.psf2 = true;
        return nullptr;
    }
    if (std::strlen(name) > OPTION_NAME_MAX) name[OPTION_NAME_MAX] = '\0';
    std::snprintf(helpbuf, sizeof helpbuf, "Unknown option: %s", name);
    return helpbuf;
}

// The whole help text, ending in a line end. A program name too long for
// the buffer is shortened to the part that fits.
const char *help_text()
{
    int written = std::snprintf(helpbuf, sizeof helpbuf, HELP_FIRST_LINE, HELP_NAME_MAX, progname);
    std::strcpy(helpbuf + written, HELP_OPTIONS);
    return helpbuf;
}

}  // namespace

int isarg(const char *text)
{
    return (text[0] == '-' || text[0] == '/') ? 1 : 0;
}

// Splits "name=value", takes the name as an option and ends the process
// when it is unknown. No option takes a value: the value is split off and
// dropped.
void handle_option(int, const char *text)
{
    std::size_t size = std::strlen(text) + 1;
    auto *name = static_cast<char *>(psf_mem_alloc(size));
    auto *value = static_cast<char *>(psf_mem_alloc(size));
    if (!name || !value) {
        psf_mem_free(name);
        psf_mem_free(value);
        std::fprintf(stderr, "%s: Out of memory while parsing arguments.\n", progname);
        return;
    }
    std::memcpy(name, text, size);
    value[0] = '\0';
    if (char *equals = std::strchr(name, '=')) {
        std::strcpy(value, equals + 1);
        *equals = '\0';
    }
    const char *message = set_option(name);
    psf_mem_free(name);
    psf_mem_free(value);
    if (message) {
        std::fprintf(stderr, "%s: %s.\n", progname, message);
        std::exit(1);
    }
}

namespace {

[[noreturn]] void fail_with_errno_text(int error)
{
    std::fprintf(stderr, "%s: %s\n", progname, std::strerror(error));
    std::exit(1);
}

// Prints the help text and ends the process. A help text that cannot be
// written (a full disk, a closed pipe) is reported, not passed off as success.
[[noreturn]] void help()
{
    std::printf("%s\n", help_text());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_with_errno_text(errno);
    std::exit(0);
}

bool is_help_request(const char *arg)
{
    return strcasecmp(arg, "--help") == 0 || strcasecmp(arg + 1, "h") == 0 ||
           strcasecmp(arg + 1, "?") == 0;
}

struct file_names {
    const char *input = nullptr;
    const char *output = nullptr;
};

void take_file_name(file_names &names, const char *arg)
{
    if (!names.input)
        names.input = arg;
    else if (!names.output)
        names.output = arg;
    else
        std::fprintf(stderr, "%s: This program takes two filenames, so '%s' is ignored.\n",
                     progname, arg);
}

file_names walk_arguments(int argc, char **argv)
{
    file_names names;
    bool end_of_options = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (end_of_options || !isarg(arg))
            take_file_name(names, arg);
        else if (std::strcmp(arg, "--") == 0)
            end_of_options = true;
        else if (is_help_request(arg))
            help();
        else if (arg[0] == '-' && arg[1] == '-')
            handle_option(1, arg + 2);
        else
            handle_option(0, arg + 1);
    }
    return names;
}

[[noreturn]] void fail_open(const char *name)
{
    std::perror(name);
    std::exit(1);
}

std::FILE *open_input(const char *name)
{
    if (!name) return stdin;
    std::FILE *in = std::fopen(name, "rb");
    if (!in) fail_open(name);
    return in;
}

// A font written over its own description would replace the description:
// refused before the output is opened.
void refuse_same_file(std::FILE *in, const char *output_name)
{
    if (!output_refuses_input(progname, fileno(in), output_name)) return;
    if (in != stdin) std::fclose(in);
    std::exit(1);
}

// The output is written beside its name and replaces it only when the run
// succeeds (see output.h); the messages for an output that cannot be opened
// name it as the user wrote it.
void open_output(output_file &out, const char *name, std::FILE *in)
{
    if (output_open(out, name) == 0) return;
    int error = errno;
    if (in != stdin) std::fclose(in);
    errno = error;
    fail_open(name);
}

}  // namespace

int cnvshell_run(int argc, char **argv)
{
    if (argc > 0 && argv[0] && argv[0][0]) progname = argv[0];
    file_names names = walk_arguments(argc, argv);

    std::FILE *in = open_input(names.input);
    refuse_same_file(in, names.output);
    output_file out;
    open_output(out, names.output, in);

    const cnv_result result = cnv_convert(in, out.stream, given);
    if (in != stdin) std::fclose(in);
    const char *message = cnv_message(result);
    if (message)
        output_abandon(out);
    else if (int error = output_commit(out))
        message = std::strerror(error);
    if (!message) return 0;

    // The line a failure shows comes first, as the reading would have
    // printed it when it stopped.
    char diagnostic[CNV_DIAGNOSTIC_SIZE];
    if (std::size_t length = cnv_diagnostic(result, diagnostic, sizeof diagnostic))
        std::fwrite(diagnostic, 1, length, stderr);
    std::fprintf(stderr, "%s: %s\n", progname, message);
    return 1;
}
