// gliffendump - gliffen-dump: reads a PSF1 or PSF2 font, gzip-compressed or
// not, and writes it as a font description that gliffen turns back into the
// same font; or reads any font the programs read and writes it as BDF,
// Unifont .hex, C source or GRUB's PF2.
//
// This is the command line: the argument walk, the files, the reports. The
// font is read by the fontfile library (a bounded stream: memory never grows
// past the font itself) for a description, by the fontsource library for
// the other formats; written and judged by the describe library and the
// fontwrite library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bdfwrite.h"
#include "cli.h"
#include "cwrite.h"
#include "descformat.h"
#include "describe.h"
#include "fontfile.h"
#include "fontglyphs.h"
#include "fontload.h"
#include "hexwrite.h"
#include "messages.h"
#include "output.h"
#include "pf2write.h"
#include "psf.h"

namespace {

// The values a Unicode table entry keeps as it is read: a description's
// Unicode line holds at most this many bytes and every value takes one at
// least, so no line shows more, while keeping every value of an entry of
// millions would cost gigabytes.
constexpr std::uint32_t max_entry_values = DESC_LINE_MAX_TEXT;

constexpr const char *help_text =
    "Usage: gliffen-dump [OPTION]... [FONT [OUTPUT]]\n"
    "\n"
    "Writes the PSF1 or PSF2 font FONT (gzip-compressed or not) as a font\n"
    "description: the header, then for every glyph a comment naming it, its\n"
    "Unicode line and its bitmap drawn with '#' and '-'. gliffen turns the\n"
    "description back into the same font (use gliffen --psf1 for a PSF1 source).\n"
    "\n"
    "The other formats read any font: PSF, a font description, or a BDF, PCF,\n"
    "OpenType bitmap or Unifont .hex font as gliffen-import makes it.\n"
    "\n"
    "FONT missing or '-': standard input. OUTPUT missing or '-': standard output.\n"
    "\n"
    "Options:\n"
    "  --format FORMAT  description (the default); bdf: BDF 2.1, a glyph per\n"
    "                   code point; hex: Unifont .hex (8x16 and 16x16 fonts);\n"
    "                   c: C source; pf2: GRUB's PF2, a glyph per code point\n"
    "  --c-style STYLE  with --format c: plain (the PSF file as an array, the\n"
    "                   default) or linux (a built-in font of Linux's lib/fonts)\n"
    "  --name NAME      with --format pf2: the font's name (default: the file's)\n"
    "  --help, -h       print this text\n"
    "  --version        print the version\n"
    "  --               every later argument is a file name\n";

// ---------------------------------------------------------------------------
// The command line and the files

const program_info program = {"gliffen-dump", help_text};

enum class output_format { description, bdf, hex, c, pf2 };

struct file_names {
    const char *input = nullptr;
    const char *output = nullptr;
    output_format format = output_format::description;
    bool linux_style = false;
    bool style_given = false;
    const char *font_name = nullptr;  // --name
};

file_names walk_arguments(int argc, char **argv)
{
    file_names names;
    arg_walk walk = {argc, argv};
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::option) {
            if (item.option == "-?") print_help(program);
            if (item.option == "--format") {
                const std::string_view value = arg_value(walk, item, program);
                if (value == "description") names.format = output_format::description;
                else if (value == "bdf") names.format = output_format::bdf;
                else if (value == "hex") names.format = output_format::hex;
                else if (value == "c") names.format = output_format::c;
                else if (value == "pf2") names.format = output_format::pf2;
                else fail_usage(program, "unknown format '%s' (description, bdf, hex, c or pf2)", value.data());
                continue;
            }
            if (item.option == "--c-style") {
                const std::string_view value = arg_value(walk, item, program);
                if (value != "plain" && value != "linux")
                    fail_usage(program, "unknown C style '%s' (plain or linux)", value.data());
                names.linux_style = value == "linux";
                names.style_given = true;
                continue;
            }
            if (item.option == "--name") {
                names.font_name = arg_value(walk, item, program);
                if (!*names.font_name) fail_usage(program, "--name needs a name");
                continue;
            }
            arg_unknown(program, item);
        }
        if (!names.input) {
            names.input = item.text;
        } else if (!names.output) {
            names.output = item.text;
        } else {
            report(program, "This program takes two filenames, so '%s' is ignored.", item.text);
        }
    }
    if (names.style_given && names.format != output_format::c)
        fail_usage(program, "--c-style goes with --format c");
    if (names.font_name && names.format != output_format::pf2) fail_usage(program, "--name goes with --format pf2");
    return names;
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
    if (is_standard_stream(name)) return {};
    in.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return in.fd >= 0 ? std::string() : file_error(name, errno);
}

// Opens the output with a large buffer: a description is written in many
// small pieces.
std::string open_output(const char *name, output_scope &out)
{
    if (int error = output_scope_open(out, name)) return file_error(output_shown(name), error);
    std::setvbuf(out.file.stream, nullptr, _IOFBF, std::size_t{1} << 20);
    return {};
}

// A failure that lies in the font read: told with the input's name, so that
// a run over many fonts shows which one failed.
std::string about_input(const file_names &names, const std::string &message)
{
    return std::string(input_shown(names.input)) + ": " + message;
}

std::string_view base_name(const char *name)
{
    if (is_standard_stream(name)) return "standard input";
    std::string_view path(name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}


// Everything the rebuilt font will lack: what the description cannot hold,
// then what reading the file dropped.
std::vector<std::string> lost_in_description(psf_file &font, const fontfile_info &info)
{
    std::vector<std::string> reasons = description_losses(font);
    // A font of height 0 cannot be written at all; its warning says so.
    if (font.height != 0 && !fontfile_table_as_read(&font, info))
        reasons.push_back("its Unicode table holds code points or forms that reading drops or re-encodes");
    if (info.entries_cut)
        reasons.push_back(counted(info.entries_cut, "Unicode table entry is", "Unicode table entries are") +
                          " cut to " + (info.entries_cut == 1 ? "its" : "their") + " first " +
                          std::to_string(max_entry_values) + " values, more than a description line holds (" +
                          (info.entries_cut == 1 ? "" : "the first: ") + "glyph " +
                          std::to_string(info.first_entry_cut) + ")");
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

// One whole run on the opened input: read the font, work out what the
// description cannot hold, write it. Returns the failure message, empty on
// success; `lost` receives what the rebuilt font will lack.
std::string dump(const file_names &names, opened_input &in, std::string &lost)
{
    psf_file_holder holder;
    psf_file &font = holder.psf;
    fontfile_info info;
    fontfile_options options;
    options.entry_values = max_entry_values;
    fontfile_error error = fontfile_read_fd_with(in.fd, options, &font, &info);
    in.close_now();
    if (error.code == fontfile_code::read_failed) return file_error(input_shown(names.input), error.system_error);
    if (error.code != fontfile_code::ok) return about_input(names, fontfile_error_text(error));

    std::vector<std::string> reasons = lost_in_description(font, info);
    std::vector<std::string> comments;
    comments.push_back("Font description written by gliffen-dump from " + std::string(base_name(names.input)));
    if (font.magic == PSF1_MAGIC)
        comments.push_back("The source is a PSF1 file: rebuild it with gliffen --psf1 to get a PSF1 file again.");
    for (const std::string &reason : reasons) comments.push_back("Not kept by this description: " + reason);

    output_scope out;
    if (std::string message = open_output(names.output, out); !message.empty()) return message;
    int write_error = describe_font(out.file.stream, font, comments);
    if (int failure = output_scope_end(out, write_error)) return file_error(output_shown(names.output), failure);
    lost = join(reasons, "; ");
    return {};
}

// The name a format that names its font gives it: --name, else the file's.
std::string_view font_name(const file_names &names)
{
    if (names.font_name) return names.font_name;
    return font_name_from_file(is_standard_stream(names.input) ? "" : names.input, "font");
}

// Writes the font in the chosen format other than a description. Returns
// the failure message, empty on success; `lost` receives what the output
// lacks of the font.
std::string write_font(std::FILE *out, const file_names &names, const psf_file &font, std::string &lost)
{
    const std::string_view name = font_name(names);
    int error = 0;
    if (names.format == output_format::c) {
        if (names.linux_style) {
            // Built-in fonts have no table: the kernel draws character code N with glyph N.
            if (psf_has_unicode_dir(&font)) lost = "its Unicode table has no place in a Linux built-in font";
            error = write_linux_font(out, font, name);
        } else {
            std::vector<std::uint8_t> bytes;
            if (psf_result code = psf_file_bytes(font, bytes)) return psf_error_string(code);
            error = write_c_array(out, bytes, name);
        }
        return error ? file_error(output_shown(names.output), error) : std::string();
    }
    const glyph_codes codes = font_glyph_codes(font);
    const bool bdf = names.format == output_format::bdf, pf2 = names.format == output_format::pf2;
    lost = join(codes_not_written(font, codes, bdf ? "BDF" : pf2 ? "a PF2 font" : "a .hex font", bdf), "; ");
    error = bdf ? write_bdf(out, font, codes, name) : pf2 ? write_pf2(out, font, codes, name) : write_hex(out, font, codes);
    return error ? file_error(output_shown(names.output), error) : std::string();
}

// Why the font cannot be written in the chosen format, or empty.
std::string format_refusal(const file_names &names, const psf_file &font)
{
    switch (names.format) {
    case output_format::bdf: return bdf_refusal(font);
    case output_format::hex: return hex_refusal(font);
    case output_format::c: return names.linux_style ? linux_font_refusal(font) : std::string();
    case output_format::pf2: return pf2_refusal(font, font_glyph_codes(font), font_name(names));
    case output_format::description: break;
    }
    return {};
}

// One whole run for a format other than a description: read any font, write
// it. Returns and fills `lost` as dump does.
std::string convert(const file_names &names, opened_input &in, std::string &lost)
{
    psf_file_holder font;
    if (std::string message = load_font(font, in.fd); !message.empty()) return about_input(names, message);
    in.close_now();
    if (std::string refusal = format_refusal(names, font.psf); !refusal.empty())
        return about_input(names, "cannot write this font: " + refusal);

    output_scope out;
    if (std::string message = open_output(names.output, out); !message.empty()) return message;
    std::string message = write_font(out.file.stream, names, font.psf, lost);
    const int failure = output_scope_end(out, message.empty() ? 0 : EIO);
    if (!message.empty()) return message;
    return failure ? file_error(output_shown(names.output), failure) : std::string();
}

int run(int argc, char **argv)
{
    file_names names = walk_arguments(argc, argv);
    std::string lost;
    const bool description = names.format == output_format::description;
    opened_input in;
    std::string message = open_input(names.input, in);
    const char *output = is_standard_stream(names.output) ? nullptr : names.output;
    if (message.empty() && output_refuses_input(program.name, in.fd, output)) return exit_failure;
    if (message.empty()) message = description ? dump(names, in, lost) : convert(names, in, lost);
    if (!message.empty()) {
        report(program, "%s", message.c_str());
        return exit_failure;
    }
    if (!lost.empty() && description)
        report(program, "warning: %s: the font rebuilt from this description will differ: %s", input_shown(names.input),
               lost.c_str());
    else if (!lost.empty())
        report(program, "warning: %s: %s", input_shown(names.input), lost.c_str());
    return exit_ok;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_main(program, argc, argv, run);
}
