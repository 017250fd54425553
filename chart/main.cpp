// gliffen-chart: draws a font so that a person can look at it: a PNG chart
// of every glyph, a PNG sample of a text, or either with block characters
// in the terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart.h"
#include "cli.h"
#include "fontload.h"
#include "fontreaders.h"
#include "messages.h"
#include "output.h"

namespace {

// The help text after its first paragraph, which lists the formats read.
constexpr const char *help_rest =
    "\n"
    "FONT '-': standard input. OUTPUT '-': standard output. Without OUTPUT the\n"
    "picture goes to standard output: drawn with block characters when that\n"
    "is a terminal, as PNG otherwise.\n"
    "\n"
    "Options:\n"
    "  --columns N       glyphs to a row: 16 (the default) or 32\n"
    "  --scale N         pixels to a glyph pixel (default: from the font's size)\n"
    "  --glyphs A-B      chart glyphs A to B only (A, A- and -B too; 0x for hex)\n"
    "  --text TEXT       draw TEXT instead of the chart, as the console would\n"
    "                    show it; \\n starts a new line, \\\\ is a backslash\n"
    "  --text-file FILE  draw the UTF-8 text of FILE instead of the chart\n"
    "  --terminal        draw with block characters (two pixel rows a line)\n"
    "  --size N          the strike of N pixels of an OpenType bitmap font\n"
    "  --help, -h        print this text\n"
    "  --version         print the program's version\n"
    "  --                every later argument is a file name\n"
    "\n"
    "Characters of a text that the font has no glyph for are drawn as its glyph\n"
    "for U+FFFD, or a hollow box, and listed on standard error.\n";

// The help text, the bitmap fonts it names those of the table of readers.
const std::string &help_text()
{
    // Built once, on the first call, and kept for the whole run: `program` keeps a pointer to its
    // characters, which stays valid only because the string is static and never changed
    // afterwards. The first paragraph is wrapped at run time because it names the formats taken
    // from the table of readers.
    static const std::string text =
        "Usage: gliffen-chart [options] FONT [OUTPUT.png]\n"
        "\n" +
        wrap_paragraph("Draws FONT, a PSF1 or PSF2 font (gzip-compressed or not), a font description, or a bitmap "
                       "font that gliffen-import reads (" +
                       font_format_names(imported_as_is) +
                       ": as it imports them without options), as a PNG chart of its glyphs: 16 or 32 to a row, the "
                       "first glyph index of each row above it in hex, each glyph's first code point under it. Cells "
                       "of glyphs without a code point are tinted yellow, those whose code point another glyph has "
                       "too are tinted red.") +
        help_rest;
    return text;
}

const program_info program = {"gliffen-chart", help_text().c_str()};

// 64 << 20 bytes, so 64 MiB; read_text_file gives up once the text passes it, and its message
// shows the limit as max_text_file >> 20, that is 64.
constexpr std::size_t max_text_file = 64u << 20;

// Filled by parse_arguments. files[0] is the font and files[1], if given, the output. text_file
// and files point into argv and so stay valid for the whole run.
struct settings {
    chart_options chart;
    bool terminal = false;
    // 0 means no --size was given; parse_arguments refuses --size 0, so 0 never stands for a real
    // strike.
    std::uint32_t strike = 0;  // --size
    // Kept apart from `text` because an empty --text still selects a text sample instead of the
    // chart.
    bool has_text = false;
    std::string text;
    const char *text_file = nullptr;
    std::vector<const char *> files;
};

// Tells a failure and returns: the caller ends the run with its status.
// (`fail`, in the programs that have one, ends the run itself.)
void tell_failure(const std::string &message)
{
    report(program, "%s", message.c_str());
}

// "FILE: message": a failure told with the file it is about.
void tell_failure_about(const char *shown, const std::string &message)
{
    tell_failure(std::string(shown) + ": " + message);
}

// Accepted forms, as traced through the code: "0x20-0x7E" gives 0x20 to 0x7E; "65" gives 65 to 65;
// "65-" gives 65 to UINT32_MAX; "-90" gives 0 to 90. A lone "-" and a reversed range such as "9-3"
// are refused.
void parse_glyphs(std::string_view text, chart_options &chart)
{
    auto bad = [&] {
        fail_usage(program, "--glyphs: '%.*s' is not a glyph number or a range A-B",
                   static_cast<int>(text.size()), text.data());
    };
    // The first dash splits the text, so a number can never carry a sign.
    std::size_t dash = text.find('-');
    std::uint32_t first = 0, last = UINT32_MAX;
    if (dash == std::string_view::npos) {
        if (!parse_option_number(text, first)) bad();
        last = first;
    } else {
        if (dash > 0 && !parse_option_number(text.substr(0, dash), first)) bad();
        if (dash + 1 < text.size() && !parse_option_number(text.substr(dash + 1), last)) bad();
        // With both halves empty, "-" would otherwise mean every glyph.
        if (dash == 0 && dash + 1 == text.size()) bad();
    }
    if (last < first) bad();
    chart.first = first;
    chart.last = last;
    chart.range_given = true;
}

// "\n" in a --text is a line end and "\\" a backslash.
std::string unescape(std::string_view text)
{
    // "a\nb" (a backslash and an n) becomes a, a line end and b. Any other backslash is kept with
    // the character after it, and a trailing backslash is kept too.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Options and file names may come in any order. The --text and --text-file check runs on both
// options, so whichever of the two comes second is the one refused. The checks on the number of
// files run only after every argument has been read.
void parse_arguments(int argc, char **argv, settings &s)
{
    arg_walk walk = {argc, argv};
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) {
            s.files.push_back(item.text);
        } else if (item.option == "--terminal" && !item.value) {
            s.terminal = true;
        } else if (item.option == "--columns") {
            const char *value = arg_value(walk, item, program);
            std::uint32_t n = 0;
            if (!parse_option_number(value, n) || (n != 16 && n != 32))
                fail_usage(program, "--columns: 16 or 32, not '%s'", value);
            s.chart.columns = static_cast<int>(n);
        } else if (item.option == "--scale") {
            const char *value = arg_value(walk, item, program);
            std::uint32_t n = 0;
            if (!parse_option_number(value, n) || n < 1 || n > max_scale)
                fail_usage(program, "--scale: a whole number from 1 to %d, not '%s'", max_scale, value);
            s.chart.scale = static_cast<int>(n);
        } else if (item.option == "--size") {
            const char *value = arg_value(walk, item, program);
            if (!parse_option_number(value, s.strike) || s.strike == 0)
                fail_usage(program, "--size: a number of pixels, not '%s'", value);
        } else if (item.option == "--glyphs") {
            parse_glyphs(arg_value(walk, item, program), s.chart);
        } else if (item.option == "--text") {
            if (s.text_file) fail_usage(program, "--text and --text-file cannot both be given");
            s.has_text = true;
            s.text = unescape(arg_value(walk, item, program));
        } else if (item.option == "--text-file") {
            if (s.has_text) fail_usage(program, "--text and --text-file cannot both be given");
            s.text_file = arg_value(walk, item, program);
        } else {
            arg_unknown(program, item);
        }
    }
    if (s.files.empty()) fail_usage(program, "no font named");
    if (s.files.size() > 2) fail_usage(program, "too many file names: '%s'", s.files[2]);
    // A text file and a font that both come from standard input would both have to read the one
    // stream.
    if (s.text_file && is_standard_stream(s.text_file) && is_standard_stream(s.files[0]))
        fail_usage(program, "the font and the text cannot both come from standard input");
}

// Trailing slashes are dropped before the last component is taken: "fonts/a.psf/" gives "a.psf". A
// path of only "/" stays "/" because of the size check, and a name without a slash is returned
// whole.
std::string base_name(const char *path)
{
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Appends to `text`. Standard input is read but never closed. The limit is checked after each
// append, so up to one more buffer of 64 KiB may be read before the text is refused.
bool read_text_file(const char *name, std::string &text)
{
    const bool standard = is_standard_stream(name);
    std::FILE *in = standard ? stdin : std::fopen(name, "rb");
    if (!in) {
        tell_failure(file_error(name, errno));
        return false;
    }
    char buffer[1 << 16];
    std::size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
        if (text.size() > max_text_file) {
            tell_failure_about(input_shown(name), "text larger than " + std::to_string(max_text_file >> 20) + " MiB");
            ok = false;
            break;
        }
    }
    if (ok && std::ferror(in)) {
        tell_failure(file_error(input_shown(name), errno));
        ok = false;
    }
    if (!standard) std::fclose(in);
    return ok;
}

// One warning for each code point in sample.missing. run calls it only after the picture has been
// written.
void report_missing(const char *font_name, const text_sample &sample)
{
    for (std::uint32_t cp : sample.missing) {
        report(program, "warning: %s: no glyph for %s, drawn as %s", input_shown(font_name), code_point_text(cp).c_str(),
               sample.replacement ? "U+FFFD" : "a hollow box");
    }
}

int run(int argc, char **argv)
{
    settings s;
    parse_arguments(argc, argv, s);
    const char *font_name = s.files[0];
    const char *output_name = s.files.size() > 1 ? s.files[1] : nullptr;
    // An explicit "-" becomes null, which later means standard output.
    if (is_standard_stream(output_name)) output_name = nullptr;
    // Tests the number of names, not output_name. An explicit "-" therefore still gives PNG on a
    // terminal; only a missing OUTPUT switches to block characters.
    if (s.files.size() < 2 && isatty(STDOUT_FILENO)) s.terminal = true;

    psf_file_holder font;
    {
        const bool standard = is_standard_stream(font_name);
        std::FILE *in = standard ? stdin : std::fopen(font_name, "rb");
        if (!in) {
            tell_failure(file_error(font_name, errno));
            return exit_failure;
        }
        // A picture written over the font it shows would lose the font.
        if (output_refuses_input(program.name, fileno(in), output_name)) {
            if (!standard) std::fclose(in);
            return exit_failure;
        }
        // Glyphs that no picture could hold are refused before room is made for them.
        std::string message = load_font(font, fileno(in), s.strike,
                                        [](std::uint64_t width, std::uint64_t height) { return glyph_size_message(width, height); });
        if (!standard) std::fclose(in);
        if (!message.empty()) {
            tell_failure_about(input_shown(font_name), message);
            return exit_failure;
        }
    }
    // Standard input has no name to show, so the chart gets an empty one.
    s.chart.name = is_standard_stream(font_name) ? std::string() : base_name(font_name);

    // Everything is worked out and checked before the output is touched.
    const bool text_mode = s.has_text || s.text_file;
    text_sample sample;
    chart_plan plan;
    int text_scale = 0;
    // Every size and shape check in this branch runs before the output is opened. A refused run
    // therefore leaves an existing output file as it was.
    if (text_mode) {
        if (s.text_file && !read_text_file(s.text_file, s.text)) return exit_failure;
        if (std::string message = shape_text(font.psf, s.text, sample); !message.empty()) {
            tell_failure_about(s.text_file ? input_shown(s.text_file) : "--text", message);
            return exit_failure;
        }
        std::string message;
        if (s.terminal) {
            message = check_text_size(font.psf, sample, 1);
        } else {
            // A --scale is used as given. Otherwise the font's default scale is lowered until the
            // text fits: if the default is 4 and the text fails at 4 and 3, the scale becomes 2.
            // If even 1 fails, the check at 1 supplies the message.
            text_scale = s.chart.scale ? s.chart.scale : default_text_scale(font.psf);
            if (!s.chart.scale) {
                while (text_scale > 1 && !check_text_size(font.psf, sample, text_scale).empty()) --text_scale;
            }
            message = check_text_size(font.psf, sample, text_scale);
        }
        if (!message.empty()) {
            tell_failure_about(input_shown(font_name), message);
            return exit_failure;
        }
    } else {
        // In the terminal a pixel is half a character at any scale.
        if (s.terminal) s.chart.scale = 1;
        std::string message = plan_chart(font.psf, s.chart, plan);
        if (!message.empty()) {
            tell_failure_about(input_shown(font_name), message);
            return exit_failure;
        }
    }

    // Opened only after every check has passed.
    output_scope out;
    if (int error = output_scope_open(out, output_name)) {
        tell_failure(file_error(output_shown(output_name), error));
        return exit_failure;
    }
    std::string message;
    if (text_mode) {
        message = s.terminal ? write_text_terminal(font.psf, sample, out.file.stream)
                             : write_text_png(font.psf, sample, text_scale, out.file.stream);
    } else {
        message = s.terminal ? write_chart_terminal(font.psf, plan, out.file.stream)
                             : write_chart_png(font.psf, plan, out.file.stream);
    }
    if (!message.empty()) {
        // The output is ended with a nonzero error number, as after a failed write. The message
        // shown is the writer's own, not one made from that number.
        output_scope_end(out, EIO);
        tell_failure_about(output_shown(output_name), message);
        return exit_failure;
    }
    // Ending the output can still fail after a good write, and that failure is reported with its
    // error number.
    if (int error = output_scope_end(out, 0)) {
        tell_failure(file_error(output_shown(output_name), error));
        return exit_failure;
    }
    // Warnings about missing glyphs come only after a run that succeeded.
    if (text_mode) report_missing(font_name, sample);
    return exit_ok;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_main(program, argc, argv, run);
}
