// gliffen-install: makes a font the console font of a system at every boot,
// or undoes that; the command line and the report.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "install.h"

namespace {

// The text printed for --help, paired with the program's name in program below, which the argument
// walk and every usage message and report take.
constexpr const char *help_text =
    "Usage: gliffen-install [options] FONT\n"
    "       gliffen-install [options] --undo\n"
    "\n"
    "Makes FONT the console font of a system at every boot: a PSF1 or PSF2\n"
    "font (gzip-compressed or not), a font description, or any font the other\n"
    "programs read. The font is first held against the system's console: one\n"
    "its kernel and setfont cannot load is refused and nothing is changed; a\n"
    "glyph count below 256 or 512 is padded with blank glyphs, saying so.\n"
    "\n"
    "The system is recognised by what it holds:\n"
    "  console-setup (/etc/default/console-setup, as on Debian): the font\n"
    "    gzip'd into /usr/share/consolefonts, FONT= set and FONTFACE and\n"
    "    FONTSIZE emptied, the cache made again with setupcon --save-only, the\n"
    "    initramfs made again where it takes a console font\n"
    "  systemd's /etc/vconsole.conf (as on Arch and Fedora): the font in kbd's\n"
    "    font folder, FONT= set, the initramfs made again with mkinitcpio or\n"
    "    dracut where it takes the console font\n"
    "With --grub, GRUB's menu gets the font too: its PF2 in the fonts folder\n"
    "of /boot/grub (or /boot/grub2), GRUB_FONT= set in /etc/default/grub, and\n"
    "grub.cfg made again with update-grub or grub-mkconfig.\n"
    "Every other line of a configuration file is kept. Each file changed or\n"
    "added is recorded with its old bytes in /var/lib/gliffen/install of the\n"
    "system, and --undo puts them back. The running console is not touched;\n"
    "to try a font now, use setfont.\n"
    "\n"
    "Options:\n"
    "  --root DIR     the system in DIR (default: /); its commands run there\n"
    "                 through chroot\n"
    "  --name NAME    the font's name on the system (default: FONT's file name\n"
    "                 without its extensions); letters, digits, . _ + -\n"
    "  --grub         GRUB's menu in the font too\n"
    "  --undo         undo the recorded install\n"
    "  --dry-run      print each step and change nothing\n"
    "  --help, -h     print this text\n"
    "  --version      print the program's version\n"
    "  --             every later argument is a file name\n"
    "\n"
    "Exit status: 0 when done, 1 for a refusal or a failure (the system is\n"
    "left as it was), 2 for a usage error.\n";

constexpr program_info program = {"gliffen-install", help_text};

// The longest name valid_name accepts; the usage message at the end of install_main quotes it too.
constexpr std::size_t max_name = 64;

bool is_name_char(char c)
{
    // Plain ASCII ranges, so the answer does not hang on the locale; '/' never passes, so a valid
    // name is always a single path component.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

bool valid_name(std::string_view name)
{
    // A leading '.' or '-' is refused, which also rules out "." and ".."; an empty name, such as
    // one made by stripping "x.psf" down to "", fails here as well.
    if (name.empty() || name.size() > max_name || name.front() == '.' || name.front() == '-') return false;
    for (char c : name)
        if (!is_name_char(c)) return false;
    return true;
}

// "ter-v32n.psf.gz" -> "ter-v32n": the file name without the extensions
// that a font file carries.
std::string name_from_file(std::string_view path)
{
    // With no '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path is the file name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    // Each extension is tried once, in this order, against what the earlier ones left:
    // "ter-v32n.psf.gz" loses ".gz" and then ".psf", but "a.gz.psf" loses only ".psf" and stays
    // "a.gz".
    for (std::string_view extension : {".gz", ".psfu", ".psf", ".txt"})
        if (name.ends_with(extension)) name.remove_suffix(extension.size());
    return std::string(name);
}

int install_main(int argc, char **argv)
{
    install_request request;
    bool undo = false;
    const char *name = nullptr;
    std::vector<const char *> files;
    arg_walk walk = {argc, argv};
    // Options and file names come in command-line order until arg_next reports the end; a later
    // --root or --name replaces an earlier one.
    for (arg_item item; (item = arg_next(walk, program)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) files.push_back(item.text);
        else if (item.option == "--root") request.root = arg_value(walk, item, program);
        else if (item.option == "--name") name = arg_value(walk, item, program);
        else if (item.option == "--undo" && !item.value) undo = true;
        else if (item.option == "--dry-run" && !item.value) request.dry_run = true;
        else if (item.option == "--grub" && !item.value) request.grub = true;
        else arg_unknown(program, item);
    }
    // The usage checks run only after every argument is read, so a refusal does not depend on
    // where an option stood.
    if (undo && (!files.empty() || name || request.grub)) fail_usage(program, "--undo takes no font, --name or --grub");
    if (!undo && files.size() != 1) fail_usage(program, files.empty() ? "no font given" : "one font at a time");
    // An empty --root value is refused before the request runs.
    if (*request.root == '\0') fail_usage(program, "--root: an empty folder name");
    if (!undo) {
        request.font = files[0];
        // A font read from standard input has no file name to take a name from.
        if (!name && is_standard_stream(files[0])) fail_usage(program, "a font from standard input needs --name");
        request.name = name ? name : name_from_file(files[0]);
        if (!valid_name(request.name))
            fail_usage(program, "'%s' cannot name a font: use --name with letters, digits, . _ + - (at most %zu)",
                       request.name.c_str(), max_name);
    }
    // Both routes return empty text on success or one line saying why nothing was done.
    const std::string error = undo ? undo_install(request) : install_font(request);
    const bool printed = standard_output_written(program);
    if (!error.empty()) report(program, "%s", error.c_str());
    // exit_ok needs both an empty error and standard_output_written returning true; otherwise the
    // status is exit_failure, even after an install or undo that returned no error.
    return error.empty() && printed ? exit_ok : exit_failure;
}

}  // namespace

// run_main receives install_main and program and calls install_main with the arguments; fail_usage
// and arg_unknown are called from inside it.
int main(int argc, char **argv) { return run_main(program, argc, argv, install_main); }
