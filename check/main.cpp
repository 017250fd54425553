// gliffen-check - reads a font description with gliffen's own reader and
// prints, one per line in the form compilers use, every place where the font
// will not be what was drawn, and why gliffen would stop.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "cli.h"

namespace {

const program_info program = {
    "gliffen-check",
    "Usage: gliffen-check [options] [textfile]\n"
    "Reads a font description (standard input when textfile is missing or \"-\")\n"
    "with gliffen's own reader and prints what gliffen will make of it, one\n"
    "finding a line: file:line:column: error|warning|note: message.\n"
    "\n"
    "  error:   gliffen stops here (its own message, then what to write instead)\n"
    "  warning: the font will not be what was drawn or written\n"
    "  note:    legal and often intended, but worth a look\n"
    "\n"
    "Options:\n"
    "  --psf1     check as for gliffen --psf1 (the PSF1 limits)\n"
    "  --psf2     check as for gliffen --psf2\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --         every later argument is a file name\n"
    "\n"
    "Exit status: 0 without warnings and errors (notes alone leave it 0),\n"
    "1 with any warning or error, 2 for a usage error or an unreadable file.\n"};

int check_main(int argc, char **argv)
{
    arg_walk walk{argc, argv};
    check_options options;
    const char *name = nullptr;
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) {
            if (name) fail_usage(program, "one description at a time: '%s' is one too many", item.text);
            name = item.text;
        } else if (item.option == "--psf1" && !item.value) {
            options.psf1 = true;
        } else if (item.option == "--psf2" && !item.value) {
            options.psf2 = true;
        } else {
            arg_unknown(program, item);
        }
    }
    const bool standard = !name || is_standard_stream(name);
    const char *shown = standard ? "<stdin>" : name;
    std::FILE *in = standard ? stdin : std::fopen(name, "rb");
    if (!in) {
        report(program, "%s: %s", name, std::strerror(errno));
        return exit_usage;
    }
    check_outcome outcome = check_description(in, options);
    if (!standard) std::fclose(in);
    if (outcome.read_error) {
        report(program, "%s: %s", shown, outcome.gliffen_message);
        return exit_usage;
    }
    for (const check_finding &finding : outcome.findings) std::puts(format_finding(shown, finding).c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report(program, "%s", file_error(output_shown(nullptr), errno).c_str());
        return exit_failure;
    }
    return has_problems(outcome.findings) ? exit_failure : exit_ok;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_main(program, argc, argv, check_main);
}
