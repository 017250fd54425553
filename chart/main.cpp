// gliffen-chart: draws a font so that a person can look at it: a PNG chart
// of every glyph, a PNG sample of a text, or either with block characters
// in the terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chart.h"
#include "fontload.h"
#include "outfile.h"

namespace {

constexpr const char *progname = "gliffen-chart";

constexpr const char *help_text =
    "Usage: gliffen-chart [options] FONT [OUTPUT.png]\n"
    "\n"
    "Draws FONT, a PSF1 or PSF2 font (gzip-compressed or not) or a font\n"
    "description, as a PNG chart of its glyphs: 16 or 32 to a row, the first\n"
    "glyph index of each row above it in hex, each glyph's first code point\n"
    "under it. Cells of glyphs without a code point are tinted yellow, those\n"
    "whose code point another glyph has too are tinted red.\n"
    "\n"
    "FONT '-': standard input. OUTPUT '-': standard output. Without OUTPUT the\n"
    "picture goes to standard output: drawn with block characters when that\n"
    "is a terminal, as PNG otherwise.\n"
    "\n"
    "Options:\n"
    "  --columns N       glyphs to a row: 16 (the default) or 32\n"
    "  --scale N         pixels to a glyph pixel (default: chosen from the font's size)\n"
    "  --glyphs A-B      chart glyphs A to B only (A, A- and -B too; 0x for hex)\n"
    "  --text TEXT       draw TEXT instead of the chart, as the console would show it;\n"
    "                    \\n starts a new line, \\\\ is a backslash\n"
    "  --text-file FILE  draw the UTF-8 text of FILE instead of the chart\n"
    "  --terminal        draw with block characters (two pixel rows a line)\n"
    "  --help, -h        print this text\n"
    "  --version         print the program's version\n"
    "  --                every later argument is a file name\n"
    "\n"
    "Characters of a text that the font has no glyph for are drawn as its glyph\n"
    "for U+FFFD, or a hollow box, and listed on standard error.\n";

constexpr std::size_t max_text_file = 64u << 20;

struct usage_error {
    std::string message;
};

struct settings {
    chart_options chart;
    bool terminal = false;
    bool has_text = false;
    std::string text;
    const char *text_file = nullptr;
    std::vector<const char *> files;
};

void fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", progname, message.c_str());
}

bool parse_number(std::string_view text, std::uint32_t &value)
{
    if (text.empty() || text.size() > 20) return false;
    std::string copy(text);
    if (copy[0] == '-' || copy[0] == '+' || copy[0] == ' ') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(copy.c_str(), &end, 0);
    if (errno || *end || v > UINT32_MAX) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

void parse_glyphs(std::string_view text, chart_options &chart)
{
    const usage_error bad{"--glyphs: '" + std::string(text) + "' is not a glyph number or a range A-B"};
    std::size_t dash = text.find('-');
    std::uint32_t first = 0, last = UINT32_MAX;
    if (dash == std::string_view::npos) {
        if (!parse_number(text, first)) throw bad;
        last = first;
    } else {
        if (dash > 0 && !parse_number(text.substr(0, dash), first)) throw bad;
        if (dash + 1 < text.size() && !parse_number(text.substr(dash + 1), last)) throw bad;
        if (dash == 0 && dash + 1 == text.size()) throw bad;
    }
    if (last < first) throw bad;
    chart.first = first;
    chart.last = last;
    chart.range_given = true;
}

// "\n" in a --text is a line end and "\\" a backslash.
std::string unescape(std::string_view text)
{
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

// Returns false when the run is over (help or version printed).
bool parse_arguments(int argc, char **argv, settings &s)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options_end || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            s.files.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return false;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", progname, GLIFFEN_VERSION);
            return false;
        }
        if (arg == "--terminal") {
            s.terminal = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool has_value = false;
        if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const bool takes_value = name == "--columns" || name == "--scale" || name == "--glyphs" ||
                                 name == "--text" || name == "--text-file";
        if (!takes_value) throw usage_error{"unknown option '" + std::string(arg) + "'"};
        if (!has_value) {
            if (i + 1 >= argc) throw usage_error{"option '" + std::string(name) + "' needs a value"};
            value = argv[++i];
        }
        if (name == "--columns") {
            std::uint32_t n = 0;
            if (!parse_number(value, n) || (n != 16 && n != 32))
                throw usage_error{"--columns: 16 or 32, not '" + std::string(value) + "'"};
            s.chart.columns = static_cast<int>(n);
        } else if (name == "--scale") {
            std::uint32_t n = 0;
            if (!parse_number(value, n) || n < 1 || n > max_scale)
                throw usage_error{"--scale: a whole number from 1 to " + std::to_string(max_scale) +
                                  ", not '" + std::string(value) + "'"};
            s.chart.scale = static_cast<int>(n);
        } else if (name == "--glyphs") {
            parse_glyphs(value, s.chart);
        } else if (name == "--text") {
            if (s.text_file) throw usage_error{"--text and --text-file cannot both be given"};
            s.has_text = true;
            s.text = unescape(value);
        } else {
            if (s.has_text) throw usage_error{"--text and --text-file cannot both be given"};
            s.text_file = argv[i];
            if (has_value) s.text_file = argv[i] + (name.size() + 1);
        }
    }
    if (s.files.empty()) throw usage_error{"no font named (try '" + std::string(progname) + " --help')"};
    if (s.files.size() > 2) throw usage_error{"too many file names: '" + std::string(s.files[2]) + "'"};
    if (s.text_file && std::strcmp(s.text_file, "-") == 0 && std::strcmp(s.files[0], "-") == 0)
        throw usage_error{"the font and the text cannot both come from standard input"};
    return true;
}

std::string base_name(const char *path)
{
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool read_text_file(const char *name, std::string &text)
{
    const bool standard = std::strcmp(name, "-") == 0;
    std::FILE *in = standard ? stdin : std::fopen(name, "rb");
    if (!in) {
        fail(std::string(name) + ": " + std::strerror(errno));
        return false;
    }
    char buffer[1 << 16];
    std::size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
        if (text.size() > max_text_file) {
            fail(std::string(name) + ": text larger than " + std::to_string(max_text_file >> 20) + " MiB");
            ok = false;
            break;
        }
    }
    if (ok && std::ferror(in)) {
        fail(std::string(name) + ": " + std::strerror(errno ? errno : EIO));
        ok = false;
    }
    if (!standard) std::fclose(in);
    return ok;
}

void report_missing(const text_sample &sample)
{
    for (std::uint32_t cp : sample.missing) {
        std::fprintf(stderr, "%s: no glyph for U+%04X, drawn as %s\n", progname, static_cast<unsigned>(cp),
                     sample.replacement ? "U+FFFD" : "a hollow box");
    }
}

int run(int argc, char **argv)
{
    settings s;
    try {
        if (!parse_arguments(argc, argv, s)) return 0;
    } catch (const usage_error &e) {
        fail(e.message);
        return 2;
    }
    const char *font_name = s.files[0];
    const char *output_name = s.files.size() > 1 ? s.files[1] : nullptr;
    if (output_name && std::strcmp(output_name, "-") == 0) output_name = nullptr;
    if (s.files.size() < 2 && isatty(STDOUT_FILENO)) s.terminal = true;

    loaded_font font;
    {
        const bool standard = std::strcmp(font_name, "-") == 0;
        std::FILE *in = standard ? stdin : std::fopen(font_name, "rb");
        if (!in) {
            fail(std::string(font_name) + ": " + std::strerror(errno));
            return 1;
        }
        std::string message = load_font(font, in);
        if (!standard) std::fclose(in);
        if (!message.empty()) {
            fail(std::string(font_name) + ": " + message);
            return 1;
        }
    }
    s.chart.name = std::strcmp(font_name, "-") == 0 ? std::string() : base_name(font_name);

    // Everything is worked out and checked before the output is touched.
    const bool text_mode = s.has_text || s.text_file;
    text_sample sample;
    chart_plan plan;
    int text_scale = 0;
    if (text_mode) {
        if (s.text_file && !read_text_file(s.text_file, s.text)) return 1;
        std::string message = shape_text(font.psf, s.text, sample);
        if (message.empty() && !s.terminal) {
            text_scale = s.chart.scale ? s.chart.scale : default_text_scale(font.psf);
            if (!s.chart.scale) {
                while (text_scale > 1 && !check_text_size(font.psf, sample, text_scale).empty()) --text_scale;
            }
            message = check_text_size(font.psf, sample, text_scale);
        }
        if (!message.empty()) {
            fail(message);
            return 1;
        }
    } else {
        std::string message = plan_chart(font.psf, s.chart, plan);
        if (!message.empty()) {
            fail(message);
            return 1;
        }
    }

    output_file out;
    if (output_open(out, output_name) != 0) {
        fail(std::string(output_name) + ": " + std::strerror(errno));
        return 1;
    }
    std::string message;
    if (text_mode) {
        message = s.terminal ? write_text_terminal(font.psf, sample, out.stream)
                             : write_text_png(font.psf, sample, text_scale, out.stream);
    } else {
        message = s.terminal ? write_chart_terminal(font.psf, plan, out.stream)
                             : write_chart_png(font.psf, plan, out.stream);
    }
    if (!message.empty()) {
        output_abandon(out);
        fail(output_name ? std::string(output_name) + ": " + message : message);
        return 1;
    }
    if (int error = output_commit(out)) {
        fail(output_name ? std::string(output_name) + ": " + std::strerror(error) : std::strerror(error));
        return 1;
    }
    if (text_mode) report_missing(sample);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fail("Out of memory");
        return 1;
    } catch (const std::length_error &) {
        fail("Out of memory");
        return 1;
    }
}
