// target.cpp - paths resolved inside the target's root by openat2(2).
#include "target.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// A descriptor that is closed when it goes out of scope.
struct descriptor {
    // -1 means no descriptor; copying is deleted so each one is closed exactly once.
    int fd = -1;
    explicit descriptor(int f) : fd(f) {}
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

int open_in_root(const target_root &target, std::string_view path, int flags)
{
    // The path is made relative to target.fd; stripping every '/' leaves "." for the root itself.
    std::string relative(path);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty()) relative.assign(1, '.');
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // RESOLVE_IN_ROOT resolves absolute links and ".." as if target.fd were "/";
    // RESOLVE_NO_MAGICLINKS refuses /proc-style links.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    long fd;
    do fd = syscall(SYS_openat2, target.fd, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

std::string name_of(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[PATH_MAX + 1];
    // readlink adds no terminator, so its length is used; failure or an empty result gives empty
    // text.
    const ssize_t n = ::readlink(link, name, PATH_MAX);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

// "1.2.3-x" into its first two numbers.
std::optional<kernel_version> version_of(std::string_view text)
{
    kernel_version v;
    unsigned *part = &v.major;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9' && *part < 100000) {
            *part = *part * 10 + static_cast<unsigned>(c - '0');
            digits = true;
        } else if (c == '.' && part == &v.major && digits) {
            part = &v.minor;
            digits = false;
        } else {
            break;
        }
    }
    if (part != &v.minor || !digits) return std::nullopt;
    return v;
}

}  // namespace

target_root::~target_root()
{
    if (fd >= 0) ::close(fd);
}

std::string open_target(const char *root, target_root &target)
{
    // O_PATH is enough, since the descriptor only anchors openat2 lookups.
    target.fd = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (target.fd < 0) return std::string(root) + ": " + std::strerror(errno);
    // The name through /proc has every link resolved, so the running system's root reads "/" and
    // host() holds for it.
    target.root = name_of(target.fd);
    if (target.root.empty()) return std::string(root) + ": " + std::strerror(errno ? errno : EIO);
    return {};
}

std::string host_path(const target_root &target, std::string_view path, std::string &error)
{
    descriptor whole(open_in_root(target, path, O_PATH));
    if (whole.fd >= 0) return name_of(whole.fd);
    // Any failure other than a missing entry, such as a refused magic link, is reported as it is.
    if (errno != ENOENT) {
        error = target_error(path, errno);
        return {};
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = path.substr(0, slash == 0 ? 1 : slash);
    const std::string base(path.substr(slash + 1));
    descriptor parent(open_in_root(target, folder, O_PATH | O_DIRECTORY));
    if (parent.fd < 0) {
        error = target_error(folder, errno);
        return {};
    }
    struct stat st;
    // The name exists without following links although opening it failed with ENOENT, so it is a
    // link whose target is missing inside the root.
    if (::fstatat(parent.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        error = std::string(path) + ": a link to nothing in the target";
        return {};
    }
    std::string name = name_of(parent.fd);
    // Avoids "//name" when the folder is the host's root.
    return name == "/" ? "/" + base : name + "/" + base;
}

entry_kind kind_of(const target_root &target, std::string_view path)
{
    // O_PATH follows a final link inside the root; any failure to open or stat counts as missing.
    descriptor fd(open_in_root(target, path, O_PATH));
    struct stat st;
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) return entry_kind::missing;
    if (S_ISREG(st.st_mode)) return entry_kind::file;
    return S_ISDIR(st.st_mode) ? entry_kind::directory : entry_kind::other;
}

int read_target_file(const target_root &target, std::string_view path, std::size_t limit, std::string &bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
    descriptor fd(open_in_root(target, path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (fd.fd < 0) return errno;
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (static_cast<std::uint64_t>(st.st_size) > limit) return EFBIG;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        // The size is checked again while reading, in case the file grew after fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> folder_names(const target_root &target, std::string_view folder)
{
    std::vector<std::string> names;
    const int fd = open_in_root(target, folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return names;
    // On success the DIR owns fd and closedir closes it; on failure it is closed here.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Sorting makes the order independent of the file system's listing order.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<kernel_version> target_kernel(const target_root &target, std::string &shown)
{
    std::vector<std::string> releases;
    if (target.host()) {
        utsname name{};
        if (::uname(&name) == 0) releases.emplace_back(name.release);
    } else {
        releases = folder_names(target, "/lib/modules");
        for (const std::string &file : folder_names(target, "/boot"))
            if (file.starts_with("vmlinuz-")) releases.push_back(file.substr(8));
    }
    std::optional<kernel_version> oldest;
    for (const std::string &release : releases) {
        const std::optional<kernel_version> v = version_of(release);
        if (!v) continue;
        // The smallest major, then minor, wins; with equal versions the first release seen stays
        // in `shown`. Releases that do not parse are skipped, and none at all gives nullopt.
        if (!oldest || v->major < oldest->major || (v->major == oldest->major && v->minor < oldest->minor)) {
            oldest = v;
            shown = release;
        }
    }
    return oldest;
}

std::string target_error(std::string_view path, int error)
{
    // An error number of 0 is shown as EIO's text.
    return std::string(path) + ": " + std::strerror(error ? error : EIO);
}
