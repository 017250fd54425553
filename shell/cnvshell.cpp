// cnvshell - the command-line shell: program name, argument walk, help,
// opening the input and the output, one conversion run, and the report.
//
// The shell knows nothing of fonts; it reaches the converter only through
// the hooks in gliffen.h.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cnvshell.h"
#include "gliffen.h"
#include "output.h"
#include "psf.h"

int isarg(const char *text)
{
    return (text[0] == '-' || text[0] == '/') ? 1 : 0;
}

// Splits "name=value", hands it to the converter and ends the process when
// the converter rejects it. The copies are the shell's; the converter may
// change them but keeps no reference.
void handle_option(int double_dash, const char *text)
{
    std::size_t size = std::strlen(text) + 1;
    auto *name = static_cast<char *>(psf_mem_alloc(size));
    auto *value = static_cast<char *>(psf_mem_alloc(size));
    if (!name || !value) {
        psf_mem_free(name);
        psf_mem_free(value);
        std::fprintf(stderr, "%s: Out of memory while parsing arguments.\n", cnv_progname);
        return;
    }
    std::memcpy(name, text, size);
    value[0] = '\0';
    if (char *equals = std::strchr(name, '=')) {
        std::strcpy(value, equals + 1);
        *equals = '\0';
    }
    const char *message = cnv_set_option(double_dash, name, value);
    psf_mem_free(name);
    psf_mem_free(value);
    if (message) {
        std::fprintf(stderr, "%s: %s.\n", cnv_progname, message);
        std::exit(1);
    }
}

namespace {

[[noreturn]] void fail_with_errno_text(int error)
{
    std::fprintf(stderr, "%s: %s\n", cnv_progname, std::strerror(error));
    std::exit(1);
}

// Prints the help text and ends the process. A help text that cannot be
// written (a full disk, a closed pipe) is reported, not passed off as success.
[[noreturn]] void help()
{
    std::printf("%s\n", cnv_help());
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
                     cnv_progname, arg);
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
    if (!output_refuses_input(cnv_progname, fileno(in), output_name)) return;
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
    if (argc > 0 && argv[0] && argv[0][0]) cnv_progname = argv[0];
    file_names names = walk_arguments(argc, argv);

    std::FILE *in = open_input(names.input);
    refuse_same_file(in, names.output);
    output_file out;
    open_output(out, names.output, in);

    const char *message = cnv_execute(in, out.stream);
    if (in != stdin) std::fclose(in);
    if (message)
        output_abandon(out);
    else if (int error = output_commit(out))
        message = std::strerror(error);
    if (!message) return 0;

    std::fprintf(stderr, "%s: %s\n", cnv_progname, message);
    return 1;
}
