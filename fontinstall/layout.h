// layout.h - where a target keeps its console font and how it makes it the
// font of every boot, told by what the target holds:
//
// - console-setup (Debian and derivatives): /etc/default/console-setup
//   names the font (FONT=, or FONTFACE and FONTSIZE), found in
//   /usr/share/consolefonts; setupcon --save-only copies it into the cache
//   in /etc/console-setup/ that the boot loads (udev runs
//   cached_setup_font.sh for each console); initramfs-tools takes a
//   console font only through a hook that asks for one.
// - systemd's vconsole.conf (Arch, Fedora and others): FONT= names a font of
//   kbd's folder (/usr/share/kbd/consolefonts on Arch, /usr/lib/kbd/
//   consolefonts on Fedora); mkinitcpio (the consolefont and sd-vconsole
//   hooks) and dracut (its i18n module) copy that font into the initramfs.
//
// And for GRUB's menu in the same font (--grub): the PF2 in the fonts
// folder of /boot/grub (/boot/grub2 on Fedora), GRUB_FONT= naming it in
// /etc/default/grub, and grub.cfg made again by update-grub, grub-mkconfig
// or grub2-mkconfig, the first the target has.
#ifndef GLIFFEN_FONTINSTALL_LAYOUT_H
#define GLIFFEN_FONTINSTALL_LAYOUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "consolefont.h"
#include "target.h"

// A file written whole.
struct file_write {
    std::string path;                  // in the target
    std::string bytes;
    std::vector<std::string> changes;  // the lines set, for a configuration file
};

// Files of a folder that a command may change or add: those whose name
// begins with one of the prefixes (every file when there is none).
struct watched_files {
    std::string folder;
    std::vector<std::string> prefixes;
};

// A command run inside the target, and the files it is known to write.
struct target_command {
    std::vector<std::string> argv;
    std::vector<watched_files> writes;
};

struct install_plan {
    std::string layout;                  // "console-setup", "vconsole.conf"
    std::vector<std::string> folders;    // made first, parents before children
    std::vector<file_write> files;
    std::vector<target_command> commands;
    std::vector<std::string> notes;      // what is left alone, and why
};

// The largest configuration file read.
inline constexpr std::size_t max_config_bytes = 16u << 20;

// Plans installing `font` as `name` into the target, for GRUB too with
// `grub` (font.pf2 holds its PF2). `ours` lists the files an earlier install
// added (which may be replaced). Empty text on success, else the one-line
// refusal.
std::string plan_install(const target_root &target, const console_font &font, std::string_view name, bool grub,
                         const std::vector<std::string> &ours, install_plan &plan);

#endif
