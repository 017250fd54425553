// command.h - running one of the target's own programs inside it: through
// chroot(2) into the root unless the target is the running system, with a
// plain environment, its output passed on to standard error.
#ifndef GLIFFEN_FONTINSTALL_COMMAND_H
#define GLIFFEN_FONTINSTALL_COMMAND_H

#include <string>
#include <vector>

#include "target.h"

// How the command is shown: "chroot ROOT setupcon --save-only".
std::string command_text(const target_root &target, const std::vector<std::string> &argv);

// Runs argv (argv[0] found in the target's program folders). Empty text on
// success, else "NAME failed (exit status N): <its last line of output>".
std::string run_in_target(const target_root &target, const std::vector<std::string> &argv);

#endif
