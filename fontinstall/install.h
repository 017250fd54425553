// install.h - carrying out an install or its undo on a target, or showing
// each step of it without changing anything (a dry run).
#ifndef GLIFFEN_FONTINSTALL_INSTALL_H
#define GLIFFEN_FONTINSTALL_INSTALL_H

#include <string>

struct install_request {
    const char *root = "/";
    const char *font = nullptr;  // null: undo
    std::string name;
    bool dry_run = false;
    bool grub = false;  // GRUB's menu in the font too
};

// Prints each step to standard output ("would ..." in a dry run). Returns
// an empty text on success, else the one-line reason of the refusal or
// failure, after which the target is as it was before the run.
std::string install_font(const install_request &request);
std::string undo_install(const install_request &request);

#endif
