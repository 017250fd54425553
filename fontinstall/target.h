// target.h - the system a font is installed into, reached through its root
// folder: every path of the target is resolved by the kernel inside that
// root (a link to /usr/... in the target leads to ROOT/usr/..., never to
// this machine's /usr), so that nothing is read or written outside it.
#ifndef GLIFFEN_FONTINSTALL_TARGET_H
#define GLIFFEN_FONTINSTALL_TARGET_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "consolefont.h"

struct target_root {
    std::string root;  // as this machine names it, without links: "/" for the running system
    int fd = -1;       // the root folder (O_PATH)

    target_root() = default;
    target_root(const target_root &) = delete;
    target_root &operator=(const target_root &) = delete;
    ~target_root();
    bool host() const { return root == "/"; }
};

// Opens the root folder. Empty text on success, else the message.
std::string open_target(const char *root, target_root &target);

// The name on this machine of the target's `path` (absolute in the target),
// the links on the way resolved inside the root; a file that does not exist
// yet is named in the folder that would hold it. An empty text with
// `error` set when the path leaves nothing to name (its folder is missing,
// or it is a link to nothing).
std::string host_path(const target_root &target, std::string_view path, std::string &error);

enum class entry_kind { missing, file, directory, other };
entry_kind kind_of(const target_root &target, std::string_view path);

// Reads the target's file into `bytes`: 0, or an error number (EFBIG past
// `limit` bytes).
int read_target_file(const target_root &target, std::string_view path, std::size_t limit, std::string &bytes);

// The names in one of the target's folders, sorted; none when it is missing.
std::vector<std::string> folder_names(const target_root &target, std::string_view folder);

// The oldest kernel the target boots: the versions under /lib/modules and
// /boot/vmlinuz-*, or the running kernel's for "/". `shown` names them.
std::optional<kernel_version> target_kernel(const target_root &target, std::string &shown);

// "PATH: error text", PATH as the target names it.
std::string target_error(std::string_view path, int error);

#endif
