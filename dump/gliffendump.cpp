// gliffendump - gliffen-dump: reads a PSF1 or PSF2 font, gzip-compressed or
// not, and writes it as a font description that gliffen turns back into the
// same font; or reads any font the programs read and writes it in a format
// of the table of writers (fontwriters.h: BDF, Unifont .hex, C source).
//
// This is the command line: the argument walk, the files, the reports. The
// font is read by the fontfile library (a bounded stream: memory never grows
// past the font itself) for a description, by the fontsource library for
// the other formats; written and judged by the describe library and the
// fontwrite library.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "descformat.h"
#include "describe.h"
#include "fontfile.h"
#include "fontglyphs.h"
#include "fontload.h"
#include "fontreaders.h"
#include "fontwriters.h"
#include "messages.h"
#include "output.h"
#include "psf.h"

namespace {

// The values a Unicode table entry keeps as it is read: a description's
// Unicode line holds at most this many bytes and every value takes one at
// least, so no line shows more, while keeping every value of an entry of
// millions would cost gigabytes.
constexpr std::uint32_t max_entry_values = DESC_LINE_MAX_TEXT;

// "a", "a or b", "a, b or c".
std::string or_list(const std::vector<std::string_view> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// The formats of the table, each once, that `wanted` takes.
template <typename Wanted>
std::vector<std::string_view> formats_where(Wanted wanted)
{
    std::vector<std::string_view> formats;
    for (const font_writer &writer : font_writers())
        if (wanted(writer) && std::find(formats.begin(), formats.end(), writer.format) == formats.end())
            formats.push_back(writer.format);
    return formats;
}

// The format whose styles --c-style picks.
std::string styled_format()
{
    return or_list(formats_where([](const font_writer &w) { return !w.style.empty(); }));
}

std::string named_formats()
{
    return or_list(formats_where([](const font_writer &w) { return w.named; }));
}

std::string style_list(std::string_view format)
{
    std::vector<std::string_view> styles;
    for (const font_writer &writer : font_writers())
        if (writer.format == format) styles.push_back(writer.style);
    return or_list(styles);
}

// The help text, its format lines made of the table of writers.
const std::string &help_text()
{
    static const std::string text = [] {
        constexpr std::string_view indent = "                   ";
        std::string help =
            "Usage: gliffen-dump [OPTION]... [FONT [OUTPUT]]\n"
            "\n"
            "Writes the PSF1 or PSF2 font FONT (gzip-compressed or not) as a font\n"
            "description: the header, then for every glyph a comment naming it, its\n"
            "Unicode line and its bitmap drawn with '#' and '-'. gliffen turns the\n"
            "description back into the same font (use gliffen --psf1 for a PSF1 source).\n"
            "\n" +
            wrap_paragraph("The other formats read any font: PSF, a font description, or a " +
                           font_format_names(imported_as_is) +
                           " font as gliffen-import makes it.") +
            "\n"
            "FONT missing or '-': standard input. OUTPUT missing or '-': standard output.\n"
            "\n"
            "Options:\n"
            "  --format FORMAT  description: a font description (the default)\n";
        std::string styles;
        for (const font_writer &writer : font_writers()) {
            const bool first = find_font_writer(writer.format, "") == &writer;
            if (first)
                help += std::string(indent) + std::string(writer.format) + ": " + std::string(writer.help) +
                        (writer.style.empty() ? "" : ", in a style of --c-style") + "\n";
            if (first && !writer.style.empty())
                styles += "  --c-style STYLE  with --format " + std::string(writer.format) + ":\n";
            if (!writer.style.empty())
                styles += std::string(indent) + std::string(writer.style) + ": " + std::string(writer.style_help) +
                          (first ? " (the default)" : "") + "\n";
        }
        help += styles;
        help += "  --name NAME      with --format " + named_formats() +
                ": the font's name (by default its\n"
                "                   file's name without the extensions of fonts)\n"
                "  --help, -h       print this text\n"
                "  --version        print the version\n"
                "  --               every later argument is a file name\n";
        return help;
    }();
    return text;
}

// ---------------------------------------------------------------------------
// The command line and the files

const program_info program = {"gliffen-dump", help_text().c_str()};

struct file_names {
    const char *input = nullptr;
    const char *output = nullptr;
    const font_writer *writer = nullptr;  // null: a description
    const char *name = nullptr;           // --name
};

// Every format, for messages: "description, bdf, hex or c".
std::string format_list()
{
    std::vector<std::string_view> formats = formats_where([](const font_writer &) { return true; });
    formats.insert(formats.begin(), "description");
    return or_list(formats);
}

// The chosen format and style as the walk found them.
struct format_choice {
    std::string_view format = "description";
    const char *style = nullptr;
};

const font_writer *chosen_writer(const format_choice &choice)
{
    if (choice.format == "description") {
        if (choice.style) fail_usage(program, "--c-style goes with --format %s", styled_format().c_str());
        return nullptr;
    }
    const font_writer *writer = find_font_writer(choice.format, "");
    if (!writer) fail_usage(program, "unknown format '%s' (%s)", choice.format.data(), format_list().c_str());
    if (!choice.style) return writer;
    if (writer->style.empty()) fail_usage(program, "--c-style goes with --format %s", styled_format().c_str());
    writer = find_font_writer(choice.format, choice.style);
    if (!writer) fail_usage(program, "unknown C style '%s' (%s)", choice.style, style_list(choice.format).c_str());
    return writer;
}

file_names walk_arguments(int argc, char **argv)
{
    file_names names;
    format_choice choice;
    arg_walk walk = {argc, argv};
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::option) {
            if (item.option == "-?") print_help(program);
            if (item.option == "--format") choice.format = arg_value(walk, item, program);
            else if (item.option == "--c-style") choice.style = arg_value(walk, item, program);
            else if (item.option == "--name") names.name = arg_value(walk, item, program);
            else arg_unknown(program, item);
            continue;
        }
        if (!names.input) names.input = item.text;
        else if (!names.output) names.output = item.text;
        else fail_usage(program, "too many file names: '%s'", item.text);
    }
    names.writer = chosen_writer(choice);
    if (names.name && (!names.writer || !names.writer->named))
        fail_usage(program, "--name goes with --format %s", named_formats().c_str());
    if (names.name && !*names.name) fail_usage(program, "--name needs a name");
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
    if (is_standard_stream(name)) return input_shown(name);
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

// The output of a format that holds the PSF file itself, written as a PSF
// input's bytes pass the reading. The first megabyte is held back: a font
// of that size (nearly every console font) is read whole, and so found
// sound or broken, before a byte of output is written; a larger one is
// written as it comes, so that it is never held whole.
constexpr std::size_t held_bytes_max = std::size_t{1} << 20;

struct bytes_as_read {
    const file_names &names;
    output_scope &out;
    psf_bytes_out text;
    std::vector<std::uint8_t> held;  // read, not yet written: the output is not open
    bool begun = false;
    std::string failure;  // the output could not be opened
};

// Opens the output and writes what was held back.
void begin_bytes_as_read(bytes_as_read &as_read)
{
    as_read.failure = open_output(as_read.names.output, as_read.out);
    if (!as_read.failure.empty()) return;
    as_read.text.out.stream = as_read.out.file.stream;
    as_read.names.writer->psf_bytes->begin(as_read.text);
    as_read.begun = true;
    as_read.names.writer->psf_bytes->put(as_read.text, as_read.held);
    as_read.held = {};
}

void take_bytes_as_read(void *context, std::span<const std::uint8_t> bytes)
{
    auto &as_read = *static_cast<bytes_as_read *>(context);
    if (!as_read.failure.empty()) return;
    if (!as_read.begun && as_read.held.size() + bytes.size() <= held_bytes_max) {
        as_read.held.insert(as_read.held.end(), bytes.begin(), bytes.end());
        return;
    }
    if (!as_read.begun) begin_bytes_as_read(as_read);
    if (as_read.begun) as_read.names.writer->psf_bytes->put(as_read.text, bytes);
}

// What the output lacks of the font: what the format cannot hold, and the
// values that reading a PSF file dropped.
std::vector<std::string> lost_in_format(const font_writer &writer, const font_to_write &font, const psf_watch &watch)
{
    std::vector<std::string> lost = font_write_losses(writer, font);
    const std::uint64_t dropped = watch.psf ? watch.info.dropped_values : 0;
    if (writer.keyed_by_code_point && dropped)
        lost.push_back(counted(dropped, "code point", "code points") +
                       " that reading drops (the noncharacters U+FDD0 to U+FDEF and U+xxFFFF) " +
                       (dropped == 1 ? "is" : "are") + " left out");
    return lost;
}

// Writes the font read in the chosen format: its PSF bytes as read, taken
// already, or the record through the format's writer. Returns the errno
// of the first failed write, or 0.
int write_font(const file_names &names, const font_to_write &font, bytes_as_read &as_read, bool taken_as_read)
{
    if (taken_as_read) {
        if (!as_read.begun) begin_bytes_as_read(as_read);
        if (!as_read.failure.empty()) return 0;
        names.writer->psf_bytes->end(as_read.text);
        return as_read.text.out.error;
    }
    return names.writer->write(as_read.out.file.stream, font);
}

// One whole run for a format other than a description: read any font, write
// it. Returns and fills `lost` as dump does.
std::string convert(const file_names &names, opened_input &in, std::string &lost)
{
    const font_writer &writer = *names.writer;
    const std::string_view name =
        names.name ? std::string_view(names.name)
                   : font_name_from_file(is_standard_stream(names.input) ? "" : names.input, "font");
    output_scope out;
    bytes_as_read as_read{names, out, {text_sink{nullptr}, name, 0}, {}, false, {}};
    psf_watch watch;
    if (writer.psf_bytes) {
        watch.tee = take_bytes_as_read;
        watch.tee_context = &as_read;
    }
    psf_file_holder font;
    if (std::string message = load_font(font, in.fd, 0, nullptr, &watch); !message.empty())
        return about_input(names, message);
    in.close_now();
    if (!as_read.failure.empty()) return as_read.failure;

    // A PSF file's own bytes are the whole output: nothing of the record is
    // written, so nothing can be refused or lost.
    const bool taken_as_read = writer.psf_bytes && watch.psf;
    const glyph_codes codes = writer.keyed_by_code_point ? font_glyph_codes(font.psf) : glyph_codes{};
    const font_to_write to_write{font.psf, codes, name};
    if (!taken_as_read) {
        if (std::string refusal = font_write_refusal(writer, to_write); !refusal.empty())
            return about_input(names, "cannot write this font: " + refusal);
        lost = join(lost_in_format(writer, to_write, watch), "; ");
        if (std::string message = open_output(names.output, out); !message.empty()) return message;
    }
    const int error = write_font(names, to_write, as_read, taken_as_read);
    if (!as_read.failure.empty()) return as_read.failure;
    if (int failure = output_scope_end(out, error)) return file_error(output_shown(names.output), failure);
    return {};
}

int run(int argc, char **argv)
{
    file_names names = walk_arguments(argc, argv);
    std::string lost;
    const bool description = !names.writer;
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
