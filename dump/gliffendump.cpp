// gliffendump - gliffen-dump: reads a PSF1 or PSF2 font, gzip-compressed or
// not, and writes it as a font description that gliffen turns back into the
// same font.
//
// This is the command line: the argument walk, the files, the reports. The
// font is read by the fontfile library (a bounded stream: memory never grows
// past the font itself), and written and judged by the describe library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "describe.h"
#include "fontfile.h"
#include "psf.h"

namespace {

constexpr const char *progname = "gliffen-dump";

constexpr const char *help_text =
    "Usage: gliffen-dump [FONT [OUTPUT]]\n"
    "\n"
    "Writes the PSF1 or PSF2 font FONT (gzip-compressed or not) as a font\n"
    "description: the header, then for every glyph a comment naming it, its\n"
    "Unicode line and its bitmap drawn with '#' and '-'. gliffen turns the\n"
    "description back into the same font (use gliffen --psf1 for a PSF1 source).\n"
    "\n"
    "FONT missing or '-': standard input. OUTPUT missing or '-': standard output.\n"
    "\n"
    "Options:\n"
    "  --help, -h  print this text\n"
    "  --          every later argument is a file name\n";

std::string system_text(int error)
{
    return std::strerror(error ? error : EIO);
}

// ---------------------------------------------------------------------------
// The command line and the files

struct file_names {
    const char *input = nullptr;
    const char *output = nullptr;
};

bool is_stdio_name(const char *name)
{
    return !name || std::strcmp(name, "-") == 0;
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", progname, message.c_str());
    std::exit(1);
}

[[noreturn]] void help()
{
    std::fputs(help_text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail(system_text(errno));
    std::exit(0);
}

file_names walk_arguments(int argc, char **argv)
{
    file_names names;
    bool end_of_options = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool option = !end_of_options && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            end_of_options = true;
        } else if (option && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
                              std::strcmp(arg, "-?") == 0)) {
            help();
        } else if (option) {
            fail(std::string("Unknown option: ") + arg + " (try --help)");
        } else if (!names.input) {
            names.input = arg;
        } else if (!names.output) {
            names.output = arg;
        } else {
            std::fprintf(stderr, "%s: This program takes two filenames, so '%s' is ignored.\n",
                         progname, arg);
        }
    }
    return names;
}

// The system's report for a file: its name and the text for the error.
std::string file_error(const char *name, int error)
{
    return std::string(name) + ": " + system_text(error);
}

// The input's descriptor, closed on every way out of the run.
struct opened_input {
    int fd = STDIN_FILENO;
    opened_input() = default;
    opened_input(const opened_input &) = delete;
    opened_input &operator=(const opened_input &) = delete;
    ~opened_input() { close_now(); }
    void close_now()
    {
        if (fd != STDIN_FILENO && fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::string open_input(const char *name, opened_input &in)
{
    if (is_stdio_name(name)) return {};
    in.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return in.fd >= 0 ? std::string() : file_error(name, errno);
}

// Writing the description over the font it describes would lose the font.
bool same_file(int in, const char *output_name)
{
    struct stat in_stat, out_stat;
    if (is_stdio_name(output_name) || fstat(in, &in_stat) != 0) return false;
    if (stat(output_name, &out_stat) != 0) return false;
    return in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

// The output as this run opened it: removed after a failure (a failed write,
// or an exception on its way to main) only while the name still refers to
// the regular file that was opened.
struct opened_output {
    std::FILE *stream = nullptr;
    const char *name = nullptr;
    bool regular = false;
    bool finished = false;  // closed, its outcome handled
    dev_t device = 0;
    ino_t inode = 0;

    opened_output() = default;
    opened_output(const opened_output &) = delete;
    opened_output &operator=(const opened_output &) = delete;
    ~opened_output()
    {
        if (!stream || finished) return;
        std::fclose(stream);
        remove_failed();
    }

    void remove_failed() const
    {
        struct stat st;
        if (!regular || lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (st.st_dev == device && st.st_ino == inode) std::remove(name);
    }
};

std::string open_output(const char *name, opened_output &out)
{
    out.stream = stdout;
    if (!is_stdio_name(name)) {
        out.stream = std::fopen(name, "wb");
        if (!out.stream) return file_error(name, errno);
        out.name = name;
        struct stat st;
        if (fstat(fileno(out.stream), &st) == 0 && S_ISREG(st.st_mode)) {
            out.regular = true;
            out.device = st.st_dev;
            out.inode = st.st_ino;
        }
    }
    std::setvbuf(out.stream, nullptr, _IOFBF, std::size_t{1} << 20);
    return {};
}

// Flushes and closes the output, standard output included, after a write
// whose outcome is `error` (0 or an error number). Returns 0 or the error
// number of the first failure; a failed output is removed.
int close_output(opened_output &out, int error)
{
    errno = 0;
    if (std::fflush(out.stream) != 0 && !error) error = errno ? errno : EIO;
    if (std::ferror(out.stream) && !error) error = EIO;
    errno = 0;
    if (std::fclose(out.stream) != 0 && !error) error = errno ? errno : EIO;
    out.finished = true;
    if (error) out.remove_failed();
    return error;
}

std::string_view base_name(const char *name)
{
    if (is_stdio_name(name)) return "standard input";
    std::string_view path(name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Releases the font record on every way out of the run.
struct font_holder {
    psf_file font;
    font_holder() { psf_file_new(&font); }
    ~font_holder() { psf_file_delete(&font); }
    font_holder(const font_holder &) = delete;
    font_holder &operator=(const font_holder &) = delete;
};

std::string counted(std::uint64_t n, const char *one, const char *more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// Everything the rebuilt font will lack: what the description cannot hold,
// then what reading the file dropped.
std::vector<std::string> lost_in_description(psf_file &font, const fontfile_info &info)
{
    std::vector<std::string> reasons = description_losses(font);
    // A font of height 0 cannot be written at all; its warning says so.
    if (font.height != 0 && !fontfile_table_as_read(&font, info))
        reasons.push_back("its Unicode table holds code points or forms that reading drops or re-encodes");
    if (info.trailing_bytes)
        reasons.push_back(counted(info.trailing_bytes, "byte", "bytes") + " after the end of the font " +
                          (info.trailing_bytes == 1 ? "is" : "are") + " dropped");
    return reasons;
}

std::string join(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// One whole run: read the font, work out what the description cannot hold,
// write the description. Returns the failure message, empty on success;
// `lost` receives what the rebuilt font will lack.
std::string dump(const file_names &names, std::string &lost)
{
    opened_input in;
    if (std::string message = open_input(names.input, in); !message.empty()) return message;
    if (same_file(in.fd, names.output))
        return std::string("The input file '") + names.output + "' cannot also be the output file.";

    font_holder holder;
    psf_file &font = holder.font;
    fontfile_info info;
    fontfile_error error = fontfile_read_fd(in.fd, &font, &info);
    in.close_now();
    if (error.code != fontfile_code::ok) return fontfile_error_text(error);

    std::vector<std::string> reasons = lost_in_description(font, info);
    std::vector<std::string> comments;
    comments.push_back("Font description written by gliffen-dump from " + std::string(base_name(names.input)));
    if (font.magic == PSF1_MAGIC)
        comments.push_back("The source is a PSF1 file: rebuild it with gliffen --psf1 to get a PSF1 file again.");
    for (const std::string &reason : reasons) comments.push_back("Not kept by this description: " + reason);

    opened_output out;
    if (std::string message = open_output(names.output, out); !message.empty()) return message;
    int write_error = describe_font(out.stream, font, comments);
    if (int failure = close_output(out, write_error)) return system_text(failure);
    lost = join(reasons, "; ");
    return {};
}

void report(const char *message)
{
    std::fprintf(stderr, "%s: %s\n", progname, message);
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        file_names names = walk_arguments(argc, argv);
        std::string lost;
        std::string message = dump(names, lost);
        if (!message.empty()) {
            report(message.c_str());
            return 1;
        }
        if (!lost.empty())
            std::fprintf(stderr, "%s: warning: the font rebuilt from this description will differ: %s\n",
                         progname, lost.c_str());
        return 0;
    } catch (const std::bad_alloc &) {
        report("Out of memory");
    } catch (const std::exception &e) {
        report(e.what());
    }
    return 1;
}
