// gliffen-check - reads a font description with gliffen's own reader and
// prints, one per line in the form compilers use, every place where the font
// will not be what was drawn, and why gliffen would stop; and holds the font,
// from a description or a PSF file, against the Linux consoles.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <new>
#include <string_view>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <sys/types.h>

#include "check.h"
#include "cli.h"
#include "descformat.h"
#include "input.h"
#if GLIFFEN_CHECK_PSF
#include "fontfile.h"
#endif

namespace {

// The name and usage text passed to every argument, usage-error and report call below, so messages
// and help come from this one value.
const program_info program = {
    "gliffen-check",
    "Usage: gliffen-check [options] [file]\n"
    "Reads a font description with gliffen's own reader and prints what gliffen\n"
    "will make of it, or reads a PSF font file (PSF1 or PSF2, gzip-compressed or\n"
    "not, told by its content); standard input when file is missing or \"-\".\n"
    "Either way the font is then held against the Linux consoles that load it.\n"
    "One finding a line: file:line:column: error|warning|note: message\n"
    "(file: alone for a PSF file and for the font as a whole).\n"
    "\n"
    "  error:   gliffen stops here, or the console refuses the font\n"
    "  warning: the font will not be what was drawn, or the console shows it wrong\n"
    "  note:    legal and often intended, but worth a look\n"
    "\n"
    "Options:\n"
    "  --target CONSOLE  the console to check against: linux (the default: those\n"
    "                    below that can load the font; a font VGA text mode\n"
    "                    cannot load is checked for the framebuffer), vga (VGA\n"
    "                    text mode), fb (the framebuffer console), or none\n"
    "  --psf1            check a description as for gliffen --psf1 (the PSF1\n"
    "                    limits)\n"
    "  --psf2            check a description as for gliffen --psf2\n"
    "  --help, -h        show this text\n"
    "  --version         show the version\n"
    "  --                every later argument is a file name\n"
    "\n"
    "Exit status: 0 without warnings and errors (notes alone leave it 0),\n"
    "1 with any warning or error, 2 for a usage error or an unreadable file.\n"};

// Standard input, or the named file, opened for reading.
struct input {
    // Stays -1 until check_main opens the input; the destructor closes only a non-negative
    // descriptor.
    int fd = -1;
    // Set for standard input, so the destructor leaves STDIN_FILENO open.
    bool standard = false;
    input() = default;
    // Copying is deleted because two copies would each close the same descriptor.
    input(const input &) = delete;
    input &operator=(const input &) = delete;
    ~input()
    {
        if (fd >= 0 && !standard) ::close(fd);
    }
};

// Names are matched exactly, so "Linux" or "VGA" is refused; any other name goes to fail_usage
// with the four accepted choices.
check_target target_named(const char *name)
{
    const std::string_view text = name;
    if (text == "linux") return check_target::linux;
    if (text == "vga") return check_target::vga;
    if (text == "fb") return check_target::fb;
    if (text == "none") return check_target::none;
    fail_usage(program, "unknown console '%s': choose linux, vga, fb or none", name);
}

// Reads up to four head bytes to tell a PSF file from a description, then hands the descriptor on;
// a read failure returns an outcome carrying errno in read_error and its text, which check_main
// reports with exit status 2.
check_outcome check_input(const input &in, const check_options &options)
{
    std::array<std::uint8_t, 4> buffer;
    ssize_t got = read_head(in.fd, buffer);
    if (got < 0) {
        check_outcome failed;
        failed.read_error = errno;
        failed.gliffen_message = std::strerror(errno);
        return failed;
    }
    // The span covers only the bytes read, so a file shorter than four bytes gives a shorter head.
    const std::span<const std::uint8_t> head(buffer.data(), static_cast<std::size_t>(got));
#if GLIFFEN_CHECK_PSF
    // Only a build with GLIFFEN_CHECK_PSF tries the PSF reader first; without it every input is
    // taken as a description.
    if (fontfile_takes(head)) return check_font_file(in.fd, head, options);
#endif
    // A head that cannot begin a description ends the check with one error at line and column 0,
    // with no further reading.
    if (!desc_may_begin({reinterpret_cast<const char *>(head.data()), head.size()})) {
        check_outcome refused;
        add_finding(refused.findings, 0, 0, check_level::error, DESC_NOT_TEXT);
        return refused;
    }
    // The head bytes were already taken from the descriptor, so the stream plays them back ahead
    // of the rest; it stays in scope until the fclose below.
    replayed_input stream{head, in.fd};
    std::FILE *file = open_replayed(stream);
    // A null stream is raised as bad_alloc rather than turned into a finding.
    if (!file) throw std::bad_alloc();
    check_outcome outcome = check_description(file, options);
    std::fclose(file);
    return outcome;
}

// Returns exit_usage when the input cannot be opened or read, exit_failure when standard output
// fails or any warning or error is found, and exit_ok otherwise.
int check_main(int argc, char **argv)
{
    arg_walk walk{argc, argv};
    check_options options;
    const char *name = nullptr;
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) {
            // A second file name is a usage error, since one run checks one input.
            if (name) fail_usage(program, "one file at a time: '%s' is one too many", item.text);
            name = item.text;
        } else if (item.option == "--psf1" && !item.value) {
            options.psf1 = true;
        } else if (item.option == "--psf2" && !item.value) {
            options.psf2 = true;
        } else if (item.option == "--target") {
            options.target = target_named(arg_value(walk, item, program));
        } else {
            arg_unknown(program, item);
        }
    }
    input in;
    // No name, or a name is_standard_stream accepts, means standard input.
    in.standard = !name || is_standard_stream(name);
    // Findings are "FILE:LINE:COLUMN:" locations, which name standard input
    // "<stdin>" as compilers do; a one-line error names it as every program does.
    const char *located = in.standard ? "<stdin>" : name;
    in.fd = in.standard ? STDIN_FILENO : ::open(name, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        // Only a named file reaches here, since standard input is never opened, so name is not
        // null.
        report(program, "%s: %s", name, std::strerror(errno));
        return exit_usage;
    }
    check_outcome outcome = check_input(in, options);
    if (outcome.read_error) {
        // name is passed to input_shown as it is, which is null when standard input failed to
        // read.
        report(program, "%s: %s", input_shown(name), outcome.gliffen_message);
        return exit_usage;
    }
    // Findings print in the order the check produced them, each prefixed with the located name.
    for (const check_finding &finding : outcome.findings) std::puts(format_finding(located, finding).c_str());
    // A failed write to standard output fails the run even when there are no findings.
    if (!standard_output_written(program)) return exit_failure;
    return has_problems(outcome.findings) ? exit_failure : exit_ok;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_main(program, argc, argv, check_main);
}
