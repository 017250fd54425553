// Every place that lists the formats the programs read or write, held
// against the table of readers (fontsource/fontreaders.cpp) and the table of
// writers (fontwrite/fontwriters.cpp): the help texts, the manual pages, the
// README's sections and the bash completion. A row added to a table makes
// this test name each place that does not list it yet.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data.h"
#include "files.h"
#include "fontreaders.h"
#include "fontwriters.h"
#include "process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Which rows of the table of readers a place must name.
enum class readers {
    imported,        // what gliffen-import reads
    loaded_as_is,    // what chart, dump and install read (or refuse, naming why)
    checked,         // what gliffen-check reads: PSF, gzip and descriptions
};

bool place_takes(readers which, const font_reader_row &row)
{
    switch (which) {
    case readers::imported:
        return row.imported;
    case readers::loaded_as_is:
        return row.loaded_as_is;
    case readers::checked:
        return row.reader == font_reader_kind::fontfile || row.reader == font_reader_kind::inflate ||
               row.reader == font_reader_kind::description;
    }
    return false;
}

// The row's names ("OpenType, TrueType": either).
std::vector<std::string> names_of(const font_reader_row &row)
{
    std::vector<std::string> names;
    std::string_view rest = row.name;
    for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos; rest.remove_prefix(comma + 2))
        names.emplace_back(rest.substr(0, comma));
    names.emplace_back(rest);
    return names;
}

std::vector<std::string> split_words(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A manual page as running text: lines joined, font changes and escapes
// for '-' and '&' taken out.
std::string man_text(const std::string &page)
{
    std::string text = read_text(source_path("man/" + page));
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && next == 'f') {  // \fB, \fI, \fP, \fR
            i += 2;
            continue;
        }
        if (text[i] == '\\' && (next == '-' || next == '&')) {
            if (next == '-') plain += '-';
            ++i;
            continue;
        }
        plain += text[i] == '\n' ? ' ' : text[i];
    }
    return plain;
}

// The README's sections of these headings, each up to the next heading of
// its level; empty (and the test failed) for a heading it lacks.
std::string readme_sections(const std::vector<std::string> &headings)
{
    const std::string readme = read_text(source_path("README.md"));
    std::string text;
    for (const std::string &heading : headings) {
        const std::size_t start = readme.find("\n## " + heading + "\n");
        if (start == std::string::npos) {
            ADD_FAILURE() << "README.md has no section \"" << heading << "\"";
            continue;
        }
        const std::size_t end = readme.find("\n## ", start + 1);
        text += readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string help_of(const std::string &program)
{
    process_request request;
    request.program = built_program(program);
    request.argv = {program, "--help"};
    const process_result result = run_program(request);
    EXPECT_EQ(result.status, 0) << program;
    std::string text = result.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

struct text_place {
    std::string where;
    std::function<std::string()> text;
    readers which;
};

// The places that tell in words which input formats a program reads.
std::vector<text_place> reader_places()
{
    const std::string import_readme[] = {"Make a console font from your terminal font",
                                         "Console fonts from X11 and Unifont fonts"};
    const std::string elsewhere = "Taking a console font elsewhere: BDF, .hex, C and GRUB's PF2";
    return {
        {"gliffen-import --help", [] { return help_of("gliffen-import"); }, readers::imported},
        {"man/gliffen-import.1", [] { return man_text("gliffen-import.1"); }, readers::imported},
        {"README.md (gliffen-import)", [=] { return readme_sections({import_readme[0], import_readme[1]}); },
         readers::imported},
        {"gliffen-chart --help", [] { return help_of("gliffen-chart"); }, readers::loaded_as_is},
        {"man/gliffen-chart.1", [] { return man_text("gliffen-chart.1"); }, readers::loaded_as_is},
        {"README.md (gliffen-chart)", [] { return readme_sections({"Looking at a font"}); }, readers::loaded_as_is},
        {"gliffen-dump --help", [] { return help_of("gliffen-dump"); }, readers::loaded_as_is},
        {"man/gliffen-dump.1", [] { return man_text("gliffen-dump.1"); }, readers::loaded_as_is},
        {"README.md (gliffen-dump)", [=] { return readme_sections({elsewhere}); }, readers::loaded_as_is},
        {"gliffen-check --help", [] { return help_of("gliffen-check"); }, readers::checked},
        {"man/gliffen-check.1", [] { return man_text("gliffen-check.1"); }, readers::checked},
        {"README.md (gliffen-check)", [] { return readme_sections({"When the font comes out wrong"}); },
         readers::checked},
    };
}

// The file names the completion offers for the word after `words`, in a
// folder that holds one file of each extension of the table and one of none.
std::set<std::string> completed(const fs::path &dir, const std::string &function, const std::string &words)
{
    process_request request;
    request.program = "/bin/bash";
    request.argv = {"bash", "-c",
                    "source \"$1\"; COMP_WORDS=($3 ''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); \"$2\"; "
                    "printf '%s\\n' \"${COMPREPLY[@]}\"",
                    "bash", source_path("completion/gliffen.bash"), function, words};
    request.dir = dir.string();
    const process_result result = run_program(request);
    EXPECT_EQ(result.status, 0) << words << ": " << result.err;
    const std::vector<std::string> names = split_words(result.out);
    return {names.begin(), names.end()};
}

struct completion_place {
    const char *function;
    const char *words;  // before the font's name
    readers which;
};

constexpr completion_place completion_places[] = {
    {"_gliffen_import", "gliffen-import", readers::imported},
    {"_gliffen_chart", "gliffen-chart", readers::loaded_as_is},
    {"_gliffen_dump", "gliffen-dump --format bdf", readers::loaded_as_is},
    {"_gliffen_install", "gliffen-install", readers::loaded_as_is},
    {"_gliffen_check", "gliffen-check", readers::checked},
};

// The words set in bold (".B word", ".BR \"\\-\\-format c\" ,") in the
// paragraph of an option of a manual page, from its ".BI \\-\\-option" line
// to the next ".TP": the values it lists.
std::set<std::string> option_values(const std::string &page, const std::string &option)
{
    std::istringstream in(read_text(source_path("man/" + page)));
    std::set<std::string> words;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') continue;
            if (line.compare(i, 2, "\\-") == 0) ++i;
            plain += line[i];
        }
        const std::vector<std::string> parts = split_words(plain);
        if (parts.empty()) continue;
        if (parts[0] == ".BI" || parts[0] == ".TP") inside = parts[0] == ".BI" && parts.size() > 1 && parts[1] == option;
        if (!inside || (parts[0] != ".B" && parts[0] != ".BR")) continue;
        for (std::size_t i = 1; i < parts.size(); ++i)
            if (parts[i].find_first_not_of(",.:;()") != std::string::npos) words.insert(parts[i]);
    }
    return words;
}

// The values of "--format a|b|c" in the README's section on the formats.
std::set<std::string> readme_format_values()
{
    const std::string text = readme_sections({"Taking a console font elsewhere: BDF, .hex, C and GRUB's PF2"});
    const std::size_t at = text.find("--format ");
    std::set<std::string> values;
    if (at == std::string::npos) return values;
    std::string list = text.substr(at + 9, text.find_first_of("` ", at + 9) - at - 9);
    std::replace(list.begin(), list.end(), '|', ' ');
    for (const std::string &value : split_words(list)) values.insert(value);
    return values;
}

}  // namespace

TEST(FormatLists, EveryReaderIsNamedWhereItsProgramsAreDescribed)
{
    for (const text_place &place : reader_places()) {
        const std::string text = place.text();
        for (const font_reader_row &row : font_readers()) {
            if (!place_takes(place.which, row)) continue;
            const std::vector<std::string> names = names_of(row);
            const bool named = std::any_of(names.begin(), names.end(),
                                           [&](const std::string &name) { return text.find(name) != std::string::npos; });
            EXPECT_TRUE(named) << place.where << " does not name the input format " << row.name;
        }
    }
}

TEST(FormatLists, TheCompletionOffersTheFilesOfEveryReader)
{
    scratch_dir scratch{"gliffen-format-lists"};
    for (const font_reader_row &row : font_readers())
        for (const std::string &extension : split_words(row.extensions))
            write_text(scratch.path / ("font." + extension), "");
    write_text(scratch.path / "font.unknown", "");  // so that no place falls back to every file
    for (const completion_place &place : completion_places) {
        const std::set<std::string> offered = completed(scratch.path, place.function, place.words);
        EXPECT_EQ(offered.count("font.unknown"), 0u) << place.words;
        for (const font_reader_row &row : font_readers()) {
            if (!place_takes(place.which, row)) continue;
            for (const std::string &extension : split_words(row.extensions)) {
                EXPECT_EQ(offered.count("font." + extension), 1u)
                    << "completion/gliffen.bash: " << place.words << " does not offer ." << extension
                    << " files (the input format " << row.name << ")";
            }
        }
    }
}

TEST(FormatLists, EveryWriterIsNamedInTheManualAndTheReadme)
{
    const std::string page = "gliffen-dump.1";
    const std::set<std::string> formats = option_values(page, "--format"), styles = option_values(page, "--c-style"),
                                named = option_values(page, "--name");
    const std::set<std::string> readme = readme_format_values();
    EXPECT_EQ(formats.count("description"), 1u) << "man/gliffen-dump.1 --format does not name description";
    std::set<std::string> holding_names;  // the formats --name goes with, as gliffen-dump takes it
    for (const font_writer &writer : font_writers())
        if (writer.named) holding_names.emplace(writer.format);
    for (const font_writer &writer : font_writers()) {
        const std::string format(writer.format), style(writer.style);
        EXPECT_EQ(formats.count(format), 1u) << "man/gliffen-dump.1 --format does not name the output format " << format;
        if (!style.empty()) {
            EXPECT_EQ(styles.count(style), 1u) << "man/gliffen-dump.1 --c-style does not name the C style " << style;
        }
        const bool holds_name = holding_names.count(format) != 0;
        EXPECT_EQ(named.count(format), holds_name ? 1u : 0u)
            << "man/gliffen-dump.1 --name " << (holds_name ? "does not name" : "names") << " the output format "
            << format << (holds_name ? ", which holds a name" : ", which holds none");
        EXPECT_EQ(readme.count(format), 1u) << "README.md (gliffen-dump --format) does not name the output format "
                                            << format;
    }
}
