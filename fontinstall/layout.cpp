// layout.cpp - recognising a target's console layout and planning the
// install.
#include "layout.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "assignments.h"

namespace {

constexpr std::string_view console_setup_config = "/etc/default/console-setup";
constexpr std::string_view console_setup_fonts = "/usr/share/consolefonts";
constexpr std::string_view console_setup_cache = "/etc/console-setup";
constexpr std::string_view vconsole_config = "/etc/vconsole.conf";
constexpr std::array<std::string_view, 2> vconsole_setup = {"/usr/lib/systemd/systemd-vconsole-setup",
                                                            "/lib/systemd/systemd-vconsole-setup"};
constexpr std::array<std::string_view, 2> kbd_font_folders = {"/usr/share/kbd/consolefonts",
                                                              "/usr/lib/kbd/consolefonts"};
// has_program looks in these folders for a plain file of the name; the execute bit is not checked.
constexpr std::array<std::string_view, 4> program_folders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
constexpr std::array<std::string_view, 2> initramfs_tools_hooks = {"/usr/share/initramfs-tools/hooks",
                                                                   "/etc/initramfs-tools/hooks"};
constexpr std::string_view initramfs_tools_config = "/etc/initramfs-tools";
constexpr std::string_view grub_config = "/etc/default/grub";
constexpr std::array<std::string_view, 2> grub_folders = {"/boot/grub", "/boot/grub2"};

bool has_program(const target_root &target, std::string_view name)
{
    return std::any_of(program_folders.begin(), program_folders.end(), [&](std::string_view folder) {
        return kind_of(target, std::string(folder) + "/" + std::string(name)) == entry_kind::file;
    });
}

// Any kind of entry counts, a folder as much as a file.
bool exists(const target_root &target, std::string_view path) { return kind_of(target, path) != entry_kind::missing; }

// A font file, refused where it would replace a font that is not ours.
std::string plan_font_file(const target_root &target, const std::string &path, std::string bytes,
                           const std::vector<std::string> &ours, install_plan &plan)
{
    // `ours` holds the files added by an earlier install, so installing again under the same name
    // may overwrite that font, while any other font at the path is refused.
    if (exists(target, path) && std::find(ours.begin(), ours.end(), path) == ours.end())
        return path + ": the target has a font of that name already; choose another with --name";
    plan.files.push_back({path, std::move(bytes), {}});
    return {};
}

std::string plan_font_file(const target_root &target, std::string_view folder, std::string_view name,
                           const console_font &font, const std::vector<std::string> &ours, install_plan &plan)
{
    // For example the name "gliffen" in /usr/share/consolefonts gives
    // /usr/share/consolefonts/gliffen.psf.gz, holding the gzip'd PSF2 bytes.
    return plan_font_file(target, std::string(folder) + "/" + std::string(name) + ".psf.gz",
                          std::string(font.gzip.begin(), font.gzip.end()), ours, plan);
}

// The configuration file with the settings made; not written when they
// were all made already.
std::string plan_config(const target_root &target, std::string_view path, std::span<const assignment> settings,
                        install_plan &plan)
{
    std::string text;
    // A missing file is treated as empty text, so the settings make a new file. A file past
    // max_config_bytes is refused with its limit shown in whole MiB.
    if (exists(target, path)) {
        if (int error = read_target_file(target, path, max_config_bytes, text))
            return error == EFBIG ? std::string(path) + ": larger than " + std::to_string(max_config_bytes >> 20) +
                                        " MiB: not a configuration file this program edits"
                                  : target_error(path, error);
    }
    file_write write{std::string(path), {}, {}};
    // set_assignments fills the change lines that show_plan prints; unchanged bytes mean nothing
    // is planned for this file.
    write.bytes = set_assignments(text, settings, write.changes);
    if (write.bytes != text) plan.files.push_back(std::move(write));
    return {};
}

// Whether initramfs-tools takes the console font: its keymap hook runs
// setupcon --setup-dir (which copies the font) only with KEYMAP=y in
// initramfs.conf or conf.d, and a console_setup hook (as some derivatives
// ship) always does.
bool initramfs_tools_takes_font(const target_root &target)
{
    // A console_setup hook in either hook folder settles it at once.
    for (std::string_view folder : initramfs_tools_hooks)
        if (kind_of(target, std::string(folder) + "/console_setup") == entry_kind::file) return true;
    std::string keymap;
    std::vector<std::string> configs = {std::string(initramfs_tools_config) + "/initramfs.conf"};
    for (const std::string &name : folder_names(target, std::string(initramfs_tools_config) + "/conf.d"))
        configs.push_back(std::string(initramfs_tools_config) + "/conf.d/" + name);
    // initramfs.conf is read first and conf.d's files after it, so the last non-empty KEYMAP found
    // wins; unreadable files are skipped. Only y or Y counts as yes.
    for (const std::string &config : configs) {
        std::string text;
        if (read_target_file(target, config, max_config_bytes, text) != 0) continue;
        if (std::string value = assigned_value(text, "KEYMAP"); !value.empty()) keymap = value;
    }
    return keymap == "y" || keymap == "Y";
}

// Regenerated boot images are watched as regular files in /boot whose names begin initrd.img- or
// initramfs-.
const watched_files boot_images = {"/boot", {"initrd.img-", "initramfs-"}};

std::string plan_console_setup(const target_root &target, const console_font &font, std::string_view name,
                               const std::vector<std::string> &ours, install_plan &plan)
{
    plan.layout = "console-setup (" + std::string(console_setup_config) + ")";
    if (!exists(target, console_setup_fonts)) plan.folders.emplace_back(console_setup_fonts);
    if (std::string refusal = plan_font_file(target, console_setup_fonts, name, font, ours, plan); !refusal.empty())
        return refusal;
    // With the name "gliffen" this gives FONT="gliffen.psf.gz", and FONTFACE and FONTSIZE are set
    // to empty quoted values.
    std::string font_file(1, '"');
    font_file.append(name).append(".psf.gz\"");
    const std::array<assignment, 3> settings = {
        {{"FONT", font_file}, {"FONTFACE", "\"\""}, {"FONTSIZE", "\"\""}}};
    if (std::string refusal = plan_config(target, console_setup_config, settings, plan); !refusal.empty())
        return refusal;
    // setupcon --save-only is watched for files in /etc/console-setup whose names begin cached_.
    if (has_program(target, "setupcon"))
        plan.commands.push_back({{"setupcon", "--save-only"}, {{std::string(console_setup_cache), {"cached_"}}}});
    else
        plan.notes.push_back("the target has no setupcon: console-setup's cache is left for its boot script");
    // update-initramfs is run only when the program exists and the initramfs takes the font;
    // otherwise a note says so.
    if (has_program(target, "update-initramfs") && initramfs_tools_takes_font(target))
        plan.commands.push_back({{"update-initramfs", "-u", "-k", "all"}, {boot_images}});
    else
        plan.notes.push_back("the target's initramfs takes no console font: it is not regenerated");
    return {};
}

// The kbd font folder the target has.
std::string_view kbd_font_folder(const target_root &target)
{
    // The first of the kbd folders that is a directory wins; an empty view means none, which
    // plan_vconsole refuses.
    for (std::string_view folder : kbd_font_folders)
        if (kind_of(target, folder) == entry_kind::directory) return folder;
    return {};
}

bool mkinitcpio_takes_font(const target_root &target)
{
    std::string text;
    // A missing or unreadable mkinitcpio.conf counts as no. The hook names are matched anywhere in
    // the HOOKS value, as plain substrings.
    if (read_target_file(target, "/etc/mkinitcpio.conf", max_config_bytes, text) != 0) return false;
    const std::string hooks = assigned_value(text, "HOOKS");
    return hooks.find("consolefont") != std::string::npos || hooks.find("sd-vconsole") != std::string::npos;
}

bool dracut_takes_font(const target_root &target)
{
    // Any dracut module folder whose name ends in i18n counts, such as "10i18n".
    for (const std::string &module : folder_names(target, "/usr/lib/dracut/modules.d"))
        if (module.ends_with("i18n")) return true;
    return false;
}

std::string plan_vconsole(const target_root &target, const console_font &font, std::string_view name,
                          const std::vector<std::string> &ours, install_plan &plan)
{
    plan.layout = "systemd-vconsole-setup (" + std::string(vconsole_config) + ")";
    const std::string_view folder = kbd_font_folder(target);
    if (folder.empty())
        return "the target has " + std::string(vconsole_config) + " but no kbd font folder (looked for " +
               std::string(kbd_font_folders[0]) + " and " + std::string(kbd_font_folders[1]) + ")";
    if (std::string refusal = plan_font_file(target, folder, name, font, ours, plan); !refusal.empty())
        return refusal;
    // Unlike console-setup, vconsole.conf gets the bare name, unquoted and without the .psf.gz
    // ending.
    const std::array<assignment, 1> settings = {{{"FONT", std::string(name)}}};
    if (std::string refusal = plan_config(target, vconsole_config, settings, plan); !refusal.empty()) return refusal;
    // mkinitcpio is preferred over dracut when both would take the font.
    if (has_program(target, "mkinitcpio") && mkinitcpio_takes_font(target))
        plan.commands.push_back({{"mkinitcpio", "-P"}, {boot_images}});
    else if (has_program(target, "dracut") && dracut_takes_font(target))
        plan.commands.push_back({{"dracut", "--force", "--regenerate-all"}, {boot_images}});
    else
        plan.notes.push_back("the target's initramfs takes no console font: it is not regenerated");
    return {};
}

std::string plan_grub(const target_root &target, const console_font &font, std::string_view name,
                      const std::vector<std::string> &ours, install_plan &plan)
{
    // Both the configuration file and a GRUB folder are required; the first of /boot/grub and
    // /boot/grub2 that is a directory is used.
    if (kind_of(target, grub_config) != entry_kind::file)
        return "--grub: the target has no " + std::string(grub_config);
    const auto folder = std::find_if(grub_folders.begin(), grub_folders.end(), [&](std::string_view f) {
        return kind_of(target, f) == entry_kind::directory;
    });
    if (folder == grub_folders.end())
        return "--grub: the target has no GRUB folder (looked for " + std::string(grub_folders[0]) + " and " +
               std::string(grub_folders[1]) + ")";
    const std::string fonts = std::string(*folder) + "/fonts";
    if (!exists(target, fonts)) plan.folders.push_back(fonts);
    const std::string path = fonts + "/" + std::string(name) + ".pf2";
    if (std::string refusal = plan_font_file(target, path, font.pf2, ours, plan); !refusal.empty()) return refusal;
    // GRUB_FONT is set to the quoted path as seen inside the target, such as
    // "/boot/grub/fonts/gliffen.pf2".
    const std::array<assignment, 1> settings = {{{"GRUB_FONT", "\"" + path + "\""}}};
    if (std::string refusal = plan_config(target, grub_config, settings, plan); !refusal.empty()) return refusal;
    const std::string grub_cfg = std::string(*folder) + "/grub.cfg";
    const watched_files writes = {std::string(*folder), {"grub.cfg"}};
    // Only grub.cfg in the chosen folder is watched. update-grub is tried first, then
    // grub-mkconfig, then grub2-mkconfig, each of the last two writing that folder's grub.cfg.
    if (has_program(target, "update-grub"))
        plan.commands.push_back({{"update-grub"}, {writes}});
    else if (has_program(target, "grub-mkconfig"))
        plan.commands.push_back({{"grub-mkconfig", "-o", grub_cfg}, {writes}});
    else if (has_program(target, "grub2-mkconfig"))
        plan.commands.push_back({{"grub2-mkconfig", "-o", grub_cfg}, {writes}});
    else
        plan.notes.push_back("the target has no update-grub or grub-mkconfig: its grub.cfg is not made again");
    return {};
}

std::string plan_console(const target_root &target, const console_font &font, std::string_view name,
                         const std::vector<std::string> &ours, install_plan &plan)
{
    // When both layouts are present, console-setup is chosen; systemd-vconsole-setup is chosen by
    // its configuration file or by either of its programs.
    if (exists(target, console_setup_config)) return plan_console_setup(target, font, name, ours, plan);
    const bool vconsole = exists(target, vconsole_config) || exists(target, vconsole_setup[0]) ||
                          exists(target, vconsole_setup[1]);
    if (vconsole) return plan_vconsole(target, font, name, ours, plan);
    return "no console configuration that this program knows: looked for " + std::string(console_setup_config) +
           " (console-setup), " + std::string(vconsole_config) + " and systemd-vconsole-setup";
}

}  // namespace

std::string plan_install(const target_root &target, const console_font &font, std::string_view name, bool grub,
                         const std::vector<std::string> &ours, install_plan &plan)
{
    // The console is planned first, so a console refusal stops before GRUB is looked at; GRUB is
    // planned only with --grub.
    if (std::string refusal = plan_console(target, font, name, ours, plan); !refusal.empty()) return refusal;
    if (grub) return plan_grub(target, font, name, ours, plan);
    return {};
}
