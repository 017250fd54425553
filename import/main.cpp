// gliffen-import - brings bitmap fonts (BDF, PCF, OpenType bitmap strikes,
// Unifont .hex) and outline fonts (TrueType, OpenType, Type 1) into a
// console font: writes its font description, or the PSF file itself with
// --psf / --psf1.
//
// main walks the arguments and reports; read_sources reads the fonts,
// choose_glyphs (choose.cpp) makes the console font, and the output is
// written whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "charsets.h"
#include "cli.h"
#include "output.h"
#include "choose.h"
#include "consolefacts.h"
#include "describe.h"
#include "gliffen.h"
#include "messages.h"
#include "boxdraw.h"
#include "lookalike.h"
#include "fontreaders.h"
#include "importload.h"
#include "outline.h"

namespace {

constexpr const char *progname = "gliffen-import";

constexpr const char *options_help =
    "  --set FILE[+FILE...]          symbols to take, in order: console-setup's\n"
    "                                character sets (U+XXXX a line); ':' before a\n"
    "                                file name silences its warnings\n"
    "  --equivalents FILE[+FILE...]  classes of code points that one glyph serves\n"
    "  --glyphs N                    the font has N glyphs (256, 512, ...); without\n"
    "                                it a PSF file is padded to 256 or 512\n"
    "  --size N                      the strike of N pixels of an OpenType font;\n"
    "                                an outline font's pixel size\n"
    "  --width N, --height N         the cell, instead of the font's own (an\n"
    "                                outline font's ascent and descent fill N rows;\n"
    "                                the height alone: a cell N/2 wide)\n"
    "  --cell WxH                    --width W --height H\n"
    "  --hinting full|light|none     how outlines meet the pixel grid (full)\n"
    "  --threshold N                 without hinting, the grey level (1-255) from\n"
    "                                which a pixel is set (128)\n"
    "  --bold                        outlines one stem step heavier, same cell\n"
    "  --draw-boxes, --no-draw-boxes draw box drawings, blocks, braille and\n"
    "                                Powerline symbols to the cell (default: for\n"
    "                                outline fonts only)\n"
    "  --psf                         write a PSF2 file\n"
    "  --psf1                        write a PSF1 file\n"
    "  --help, -h                    print this text\n"
    "  --version                     print the version\n"
    "  --                            every later argument is a file name\n";

// The help text, its formats those of the table of readers.
const std::string &help_text()
{
    static const std::string text =
        "Usage: gliffen-import [OPTION]... FONT[+FONT...] [OUTPUT]\n"
        "\n" +
        wrap_paragraph("Makes a console font of a " +
                       font_format_names(read_by_import) +
                       " font (gzip-compressed or not), each known by its content: of the glyphs of a bitmap font "
                       "or of an OpenType bitmap strike (.otb), or of an outline font fitted to the cell. Writes "
                       "the font description that gliffen reads, or the PSF file itself with --psf or --psf1. With "
                       "several fonts, the first that has a symbol gives its glyph.") +
        "\n"
        "FONT '-': standard input. OUTPUT missing or '-': standard output.\n"
        "\n"
        "Options:\n" + options_help;
    return text;
}

struct failure {
    std::string message;  // empty: already told
};

[[noreturn]] void fail(const std::string &message)
{
    throw failure{message};
}

[[noreturn]] void usage(const std::string &message);

void warn(const std::string &message);

// ---------------------------------------------------------------------------
// Arguments

struct options {
    std::string fonts;
    const char *output = nullptr;
    std::string sets;
    std::string equivalents;
    std::uint32_t glyphs = 0, size = 0, width = 0, height = 0;
    bool have_sets = false, psf = false, psf1 = false, bold = false;
    hinting mode = hinting::full;
    std::uint8_t threshold = 128;
    rule_drawing draw_boxes = rule_drawing::for_outlines;
};

const program_info program = {progname, help_text().c_str()};

void warn(const std::string &message)
{
    report(program, "warning: %s", message.c_str());
}

[[noreturn]] void usage(const std::string &message)
{
    fail_usage(program, "%s", message.c_str());
}

std::uint32_t count_value(const arg_item &item, const char *text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    if (!parse_option_number(text, value) || value < low || value > high)
        usage(std::string(item.option) + " takes a number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not '" + text + "'");
    return value;
}

// "a+b+c" into its names; a name that exists as a whole is kept whole, so a
// file whose name holds '+' is still found.
std::vector<std::string> split_names(const std::string &list)
{
    struct stat st;
    if (list == "-" || stat(list.c_str(), &st) == 0) return {list};
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = list.find('+', start);
        names.push_back(list.substr(start, plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return names;
}

// A list of file names joined with '+' must name a file in every place:
// "a.hex+", "a++b" and "" are usage errors, not a file of no name to open.
// `quiet_marks`: a ':' before a name (--set) is no name of its own.
void check_name_list(std::string_view what, const std::string &list, bool quiet_marks = false)
{
    for (const std::string &name : split_names(list))
        if (name.empty() || (quiet_marks && name == ":"))
            usage(std::string(what) + " '" + list + "' " +
                  (list.empty() || list == ":" ? "names no file" : "has an empty name beside a '+'"));
}

// --cell WxH: the width and height at once.
void cell_value(const arg_item &item, const char *text, options &o)
{
    const char *x = std::strpbrk(text, "xX");
    if (!x) usage(std::string(item.option) + " takes WIDTHxHEIGHT (16x32), not '" + text + "'");
    const std::string width(text, x);
    arg_item part = item;
    part.option = "--cell's width";
    o.width = count_value(part, width.c_str(), 1, max_source_cell);
    part.option = "--cell's height";
    o.height = count_value(part, x + 1, 1, max_source_cell);
}

options walk_arguments(int argc, char **argv)
{
    options o;
    std::vector<const char *> names;
    arg_walk walk = {argc, argv};
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) {
            names.push_back(item.text);
            continue;
        }
        std::string_view name = item.option;
        if (name == "--psf" && !item.value) {
            o.psf = true;
        } else if (name == "--psf1" && !item.value) {
            o.psf1 = true;
        } else if (name == "--set") {
            const char *value = arg_value(walk, item, program);
            check_name_list("--set", value, true);
            if (o.have_sets) o.sets += '+';
            o.sets += value;
            o.have_sets = true;
        } else if (name == "--equivalents") {
            const char *value = arg_value(walk, item, program);
            check_name_list("--equivalents", value);
            if (!o.equivalents.empty()) o.equivalents += '+';
            o.equivalents += value;
        } else if (name == "--glyphs") {
            o.glyphs = count_value(item, arg_value(walk, item, program), 1, max_glyph_count);
        } else if (name == "--size") {
            o.size = count_value(item, arg_value(walk, item, program), 1, 65535);
        } else if (name == "--width") {
            o.width = count_value(item, arg_value(walk, item, program), 1, max_source_cell);
        } else if (name == "--height") {
            o.height = count_value(item, arg_value(walk, item, program), 1, max_source_cell);
        } else if (name == "--cell") {
            cell_value(item, arg_value(walk, item, program), o);
        } else if (name == "--hinting") {
            std::string_view mode = arg_value(walk, item, program);
            if (mode == "full") o.mode = hinting::full;
            else if (mode == "light") o.mode = hinting::light;
            else if (mode == "none") o.mode = hinting::none;
            else usage("--hinting takes full, light or none, not '" + std::string(mode) + "'");
        } else if (name == "--threshold") {
            o.threshold = static_cast<std::uint8_t>(count_value(item, arg_value(walk, item, program), 1, 255));
        } else if (name == "--bold" && !item.value) {
            o.bold = true;
        } else if (name == "--draw-boxes" && !item.value) {
            o.draw_boxes = rule_drawing::always;
        } else if (name == "--no-draw-boxes" && !item.value) {
            o.draw_boxes = rule_drawing::never;
        } else {
            arg_unknown(program, item);
        }
    }
    if (o.psf && o.psf1) usage("--psf and --psf1 exclude each other");
    if (o.psf1 && o.glyphs > PSF1_GLYPHS_LARGE)
        usage("--psf1 holds at most " + std::to_string(PSF1_GLYPHS_LARGE) + " glyphs, not --glyphs " +
              std::to_string(o.glyphs) + " (--psf holds any count)");
    if (names.empty()) usage("no font given");
    if (names.size() > 2) usage("too many file names: '" + std::string(names[2]) + "'");
    o.fonts = names[0];
    check_name_list("the font list", o.fonts);
    if (names.size() == 2) o.output = names[1];
    return o;
}

// ---------------------------------------------------------------------------
// Reading files

// Character sets and equivalence files are small texts of short lines:
// the bounds refuse an endless or binary file (/dev/zero) at once.
constexpr std::size_t max_list_bytes = std::size_t{2} << 20;
constexpr std::size_t max_list_line = 4096;

std::string read_list_file(const std::string &name, const char *output)
{
    const bool from_stdin = name == "-";
    std::FILE *in = from_stdin ? stdin : std::fopen(name.c_str(), "rb");
    if (!in) fail(file_error(name.c_str(), errno));
    // The output would replace this input with what is made of it.
    if (output_refuses_input(progname, fileno(in), output)) {
        if (!from_stdin) std::fclose(in);
        throw failure{};
    }
    std::string text;
    std::size_t line_start = 0, line_number = 1;
    char chunk[1 << 16];
    std::string message;
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        text.append(chunk, got);
        for (std::size_t at = text.size() - got; at < text.size(); ++at)
            if (text[at] == '\n') {
                line_start = at + 1;
                ++line_number;
            }
        if (text.size() - line_start > max_list_line) {
            message = "line " + std::to_string(line_number) + " is longer than " + std::to_string(max_list_line) + " bytes";
            break;
        }
        if (text.size() > max_list_bytes) {
            message = "it is larger than " + std::to_string(max_list_bytes >> 20) + " MiB, more than any list of symbols";
            break;
        }
        if (got < sizeof chunk) break;
    }
    int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    if (!from_stdin) std::fclose(in);
    if (!message.empty()) fail(std::string(input_shown(name.c_str())) + ": " + message);
    if (error) fail(file_error(input_shown(name.c_str()), error));
    return text;
}

// `outline.wanted`: the code points the sets can use (all when null); a
// format whose glyphs can be passed over unread keeps only these.
source_font read_source(const std::string &name, std::uint32_t size, const outline_request &outline,
                        const char *output)
{
    const bool from_stdin = name == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(file_error(name.c_str(), errno));
    // The output would replace the font with what is made of it.
    if (output_refuses_input(progname, fd, output)) {
        if (!from_stdin) ::close(fd);
        throw failure{};
    }
    std::string bytes;
    std::string message = read_font_bytes(fd, {}, bytes);
    if (!from_stdin) ::close(fd);
    source_font font;
    std::string warning;
    if (message.empty()) message = read_source_font(std::move(bytes), size, &outline, font, warning);
    if (!message.empty()) fail(std::string(input_shown(name.c_str())) + ": " + message);
    if (!warning.empty()) warn(std::string(input_shown(name.c_str())) + ": " + warning);
    return font;
}

// ---------------------------------------------------------------------------
// Reports

// "U+0041, U+0043..U+0045": the code points sorted, runs as ranges.
std::string code_point_list(std::vector<std::uint32_t> cps, std::size_t most_ranges = SIZE_MAX,
                            std::string (*text_of)(std::uint32_t) = code_point_text)
{
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    return code_point_ranges(cps, "..", most_ranges, text_of);
}

// The verb after a count: "1 glyph is", "2 glyphs are".
std::string is_are(std::size_t n)
{
    return n == 1 ? "is" : "are";
}

void warn_list(const std::vector<std::uint32_t> &cps, const char *one, const char *more, const std::string &what)
{
    if (cps.empty()) return;
    warn(counted(cps.size(), one, more) + " " + what + ": " + code_point_list(cps));
}

// Characters no font has, named as characters.
void warn_missing(std::vector<std::uint32_t> cps)
{
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    if (cps.empty()) return;
    warn(counted(cps.size(), "character", "characters") + " that no font has " + is_are(cps.size()) +
         " skipped: " + code_point_ranges(cps, "..", SIZE_MAX, character_text));
}

// Glyphs with ink whose codes the font's own character set leaves
// undefined stand for no code point: they are skipped, and told by their
// codes.
void warn_undefined_codes(const source_font &font, const std::string &name)
{
    // A font's character map gives each code once.
    const std::size_t n = font.undefined_codes.size();
    if (n == 0) return;
    constexpr std::size_t ranges_told = 8;
    warn(name + ": " + counted(n, "glyph", "glyphs") + " " + is_are(n) + " skipped: " + font.character_set +
         " has no character for " + (n == 1 ? "its code" : "their codes") + ": " +
         code_point_list(font.undefined_codes, ranges_told, character_code_text));
}

// A cell the console of Debian 12 does not load: who does, if anyone.
void warn_cell_loaders(std::uint32_t width, std::uint32_t height)
{
    const std::string cell = "a cell of " + std::to_string(width) + "x" + std::to_string(height);
    if (width > console_fb_max_width || height > console_fb_max_height)
        warn(cell + ": no Linux console loads glyphs past " + std::to_string(console_fb_max_width) + "x" +
             std::to_string(console_fb_max_height));
    else if (width > console_classic_max_size || height > console_classic_max_size)
        warn(cell + " is past " + std::to_string(console_classic_max_size) + "x" +
             std::to_string(console_classic_max_size) + ": " + console_large_cell_loaders);
}

// Look-alike characters drawn the same, one line each group.
void warn_lookalikes(const psf_file &font)
{
    for (const std::vector<std::uint32_t> &group : identical_lookalikes(font)) warn(lookalike_warning(group));
}

// ---------------------------------------------------------------------------
// Output: written whole or not at all

// Writes the description with the same writer as gliffen-dump's, replaced
// whole or left as it was. What the description cannot hold (a class too
// long for one Unicode line) is told; the description lists it in comments.
void write_description(const char *name, const psf_file &font, const std::string &names)
{
    const char *shown = output_shown(name);
    for (const std::string &loss : description_losses(font)) warn(std::string(shown) + ": " + loss);
    output_scope out;
    if (int error = output_scope_open(out, name)) fail(file_error(shown, error));
    const std::string comments[] = {"Font description written by gliffen-import from " + names};
    if (int error = output_scope_end(out, describe_font(out.file.stream, font, comments)))
        fail(file_error(shown, error));
}

// Code points a PSF1 table cannot hold, the first few named.
std::vector<std::uint32_t> above_psf1_range(const psf_file &font)
{
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; font.unicode_dir && i < font.length; ++i)
        for (const psf_unicode_node *n = font.unicode_dir[i]; n; n = n->next)
            if (n->code_point > PSF1_CODE_POINT_MAX && n->code_point != SEQ_SEPARATOR) found.push_back(n->code_point);
    return found;
}

// Why the font cannot be written as gliffen would write it, told as
// gliffen-import tells it: PSF1's limits name what passes them.
std::string write_refusal(const cnv_result &refused, const psf_file &font, bool psf1, const char *shown)
{
    const std::string cannot = "the font cannot be written: ";
    switch (refused.code) {
    case cnv_code::psf1_height:
        return cannot + "a PSF1 font holds at most " + std::to_string(PSF1_HEIGHT_MAX) + " rows";
    case cnv_code::psf1_code_point:
        return cannot + "a PSF1 table holds code points up to U+FFFF, not " + code_point_list(above_psf1_range(font));
    default:
        if (refused.psf == PSF_ERR_NOMEM) throw std::bad_alloc();
        return (psf1 ? cannot : std::string(shown) + ": ") + psf_error_string(refused.psf);
    }
}

// Writes the PSF file straight from the record, by gliffen's own rules for
// PSF1 and PSF2: the bytes gliffen makes of the description, and all of a
// class that a description line cannot hold. What the file cannot hold is
// refused before the output is opened.
void write_psf(const char *name, psf_file &font, bool psf1)
{
    const char *shown = output_shown(name);
    const cnv_options options{.psf1 = psf1};
    if (cnv_result refused = cnv_prepare_write(&font, options); refused.code != cnv_code::ok)
        fail(write_refusal(refused, font, psf1, shown));
    output_scope out;
    if (int error = output_scope_open(out, name)) fail(file_error(shown, error));
    errno = 0;
    if (cnv_result failed = cnv_write(&font, options, out.file.stream); failed.code != cnv_code::ok) {
        output_scope_end(out, EIO);
        fail(failed.psf == PSF_ERR_ERRNO ? file_error(shown, failed.error) : std::string(shown) + ": " + cnv_message(failed));
    }
    if (int error = output_scope_end(out, 0)) fail(file_error(shown, error));
}

// ---------------------------------------------------------------------------
// The run

// The count of a console font made without --glyphs: padded with blank
// glyphs to one the console loads; a PSF1 file holds 512 at most, so its
// symbols past them are left out and told.
std::uint32_t psf1_glyphs(std::uint32_t needed)
{
    return psf1_glyph_count(std::min(needed, PSF1_GLYPHS_LARGE));
}

// A PSF2 file holds any count: past 512 the font is kept whole and told.
std::uint32_t psf_glyphs(std::uint32_t needed)
{
    const std::uint64_t padded = console_padded_glyphs(needed);
    return padded ? static_cast<std::uint32_t>(padded) : needed;
}

std::vector<wanted_symbol> read_sets(const std::string &list, const char *output)
{
    std::vector<wanted_symbol> symbols;
    std::vector<std::uint32_t> cps;
    for (std::string name : split_names(list)) {
        bool quiet = !name.empty() && name[0] == ':';
        if (quiet) name.erase(0, 1);
        cps.clear();
        std::string text = read_list_file(name, output);
        if (std::string message = read_set_text(text, cps); !message.empty()) fail(std::string(input_shown(name.c_str())) + ": " + message);
        for (std::uint32_t cp : cps) symbols.push_back({cp, quiet});
    }
    if (symbols.empty()) fail(list + ": the character sets list no symbol");
    return symbols;
}

std::vector<std::vector<std::uint32_t>> read_equivalents(const std::string &list, const char *output)
{
    std::vector<std::vector<std::uint32_t>> classes;
    for (const std::string &name : split_names(list)) {
        std::string text = read_list_file(name, output);
        if (std::string message = read_equivalence_text(text, classes); !message.empty())
            fail(std::string(input_shown(name.c_str())) + ": " + message);
    }
    return classes;
}

// The code points a console font of these sets can show: outline fonts
// render only these.
std::vector<std::uint32_t> wanted_code_points(const choice_options &choice)
{
    std::vector<std::uint32_t> cps;
    for (const wanted_symbol &symbol : choice.symbols) cps.push_back(symbol.code_point);
    for (const auto &line : choice.classes) cps.insert(cps.end(), line.begin(), line.end());
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    return cps;
}

// How an outline font is fitted: the first by the options, the later ones
// into the first one's cell, on its baseline.
outline_request outline_fitting(const options &o, const std::vector<source_font> &earlier,
                                const std::vector<std::uint32_t> *wanted)
{
    outline_request r;
    r.mode = o.mode;
    r.threshold = o.threshold;
    r.bold = o.bold;
    r.wanted = wanted;
    r.width = o.width;
    r.height = o.height;
    if (earlier.empty()) {
        r.pixel_size = o.size;
        return r;
    }
    const source_font &first = earlier.front();
    if (!r.width) r.width = first.cell_width;
    if (!r.height) r.height = first.cell_height;
    r.baseline_given = true;
    r.ascent = first.ascent;
    return r;
}

void run(const options &o)
{
    std::vector<std::string> font_names = split_names(o.fonts);
    const char *output = is_standard_stream(o.output) ? nullptr : o.output;
    choice_options choice;
    choice.glyphs = o.glyphs;
    if (o.psf1) choice.count_for = psf1_glyphs;
    if (o.psf) choice.count_for = psf_glyphs;
    choice.use_sets = o.have_sets;
    if (o.have_sets) choice.symbols = read_sets(o.sets, output);
    if (!o.equivalents.empty()) choice.classes = read_equivalents(o.equivalents, output);
    const std::vector<std::uint32_t> wanted = o.have_sets ? wanted_code_points(choice) : std::vector<std::uint32_t>{};

    std::vector<source_font> sources;
    for (const std::string &name : font_names) {
        sources.push_back(read_source(name, o.size, outline_fitting(o, sources, o.have_sets ? &wanted : nullptr), output));
        const source_font &font = sources.back();
        if (font.from_outlines)
            report(program, "%s: outlines at %u pixels to the em, ascent %d rows, cell %ux%u", name.c_str(), font.pixel_size,
                   font.ascent, font.cell_width, font.cell_height);
        warn_list(font.unholdable, "code point", "code points",
                  "of " + name + " cannot stand in a PSF Unicode table and " + is_are(font.unholdable.size()) + " skipped");
        warn_undefined_codes(font, name);
    }
    const source_font &first = sources.front();
    std::uint32_t width = o.width ? o.width : first.cell_width;
    std::uint32_t height = o.height ? o.height : first.cell_height;
    if (width > max_source_cell || height > max_source_cell)
        fail(font_names[0] + ": " + source_cell_too_large_text(first) + " (choose one with --width and --height)");

    choice.width = width;
    choice.height = height;
    const std::int32_t ascent = first.ascent;  // `first` moves when the drawn glyphs go in front
    add_rule_drawn_font(sources, o.draw_boxes, width, height, ascent, o.have_sets ? &wanted : nullptr);

    console_font font;
    choice_report report;
    choose_glyphs(sources, choice, font, report);
    if (font.length > max_glyph_count)
        fail(o.fonts + ": " + too_many_glyphs_text() + " (choose with --set)");
    psf_file_holder record;
    if (psf_result code = make_font_record(sources, font, record.psf, report)) {
        if (code == PSF_ERR_NOMEM) throw std::bad_alloc();
        fail(o.fonts + ": " + psf_error_string(code));
    }
    warn_list(report.too_wide, "glyph", "glyphs",
              "wider than the " + std::to_string(width) + "-pixel cell " + is_are(report.too_wide.size()) + " left out");
    warn_list(report.clipped, "glyph", "glyphs", std::string("reach") + (report.clipped.size() == 1 ? "es" : "") +
              " outside the " + std::to_string(width) + "x" + std::to_string(height) + " cell and " +
              is_are(report.clipped.size()) + " clipped");
    for (const std::string &warning : outline_warnings(sources, font)) warn(warning);
    warn_missing(report.missing);
    warn_list(report.no_room, "symbol", "symbols",
              std::string(report.no_room.size() == 1 ? "does" : "do") + " not fit in " + counted(font.length, "glyph", "glyphs") +
                  " and " + is_are(report.no_room.size()) + " left out");
    if (report.padding)
        warn("the font is padded with " + counted(report.padding, "blank glyph", "blank glyphs") + " to " +
             std::to_string(font.length) + ", a count the Linux console loads (choose another with --glyphs)");
    if (o.psf && !console_takes_glyphs(font.length))
        warn(counted(font.length, "glyph", "glyphs") + ": the Linux console loads " +
             std::to_string(console_glyphs_small) + " or " + std::to_string(console_glyphs_max) + " (" +
             (console_loaded_glyphs(font.length, font.width) ? "setfont pads this font, after an error"
                                                              : "setfont refuses this font") +
             "; choose with --glyphs)");
    warn_cell_loaders(width, height);
    warn_lookalikes(record.psf);

    std::vector<source_font>().swap(sources);
    font = console_font{};
    if (o.psf || o.psf1) write_psf(o.output, record.psf, o.psf1);
    else write_description(o.output, record.psf, o.fonts);
}

int import_main(int argc, char **argv)
{
    try {
        run(walk_arguments(argc, argv));
        return exit_ok;
    } catch (const failure &f) {
        if (!f.message.empty()) report(program, "%s", f.message.c_str());
        return exit_failure;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return run_main(program, argc, argv, import_main);
}
