// output.cpp - the output layer: a temporary file renamed over the name on
// success, direct writing where renaming makes no sense.
//
// Paths live in fixed buffers of PATH_MAX bytes: a path that does not fit
// could not be opened either, and the layer pulls in no C++ runtime.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Longest part of the output's own name copied into the temporary name, so
// that a long name still leaves room for the prefix and the suffix.
constexpr int max_temp_base = 200;

// Links followed before giving up (the system's own limit is 40).
constexpr int max_link_hops = 40;

constexpr char temp_suffix[] = ".gliffen-XXXXXX";

// Copies the directory part of `path` ("." when it has none) into `out`.
void directory_of(const char *path, char (&out)[PATH_MAX])
{
    const char *slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(out, ".");
        return;
    }
    std::size_t size = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(out, path, size);
    out[size] = '\0';
}

const char *base_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The links in /proc (/proc/self/fd/1, reached from /dev/stdout or /dev/fd/N)
// stand for open files, not for names: renaming over their target would
// not write to the stream the caller gave.
bool is_proc_directory(const char *directory)
{
    char *real = realpath(directory, nullptr);
    if (!real) return false;
    bool proc = std::strncmp(real, "/proc/", 6) == 0;
    std::free(real);
    return proc;
}

// Follows the symbolic links of `name` to the path that is really written.
// Returns false when a link is one of /proc's, or the chain does not end,
// or a path does not fit.
bool follow_links(const char *name, char (&path)[PATH_MAX])
{
    if (std::strlen(name) >= PATH_MAX) return false;
    std::strcpy(path, name);
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char directory[PATH_MAX];
        directory_of(path, directory);
        if (is_proc_directory(directory)) return false;
        char link[PATH_MAX];
        ssize_t size = readlink(path, link, sizeof link);
        if (size < 0 || size >= static_cast<ssize_t>(sizeof link)) return false;
        link[size] = '\0';
        int length = link[0] == '/' ? std::snprintf(path, sizeof path, "%s", link)
                                    : std::snprintf(path, sizeof path, "%s/%s", directory, link);
        if (length < 0 || length >= static_cast<int>(sizeof path)) return false;
    }
    return false;
}

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes ".NAME.gliffen-XXXXXX" beside the target. Returns its descriptor, or
// -1 with errno set.
int make_temp(output_file &out)
{
    char directory[PATH_MAX];
    directory_of(out.target, directory);
    const char *separator = std::strcmp(directory, "/") == 0 ? "" : "/";
    int length = std::snprintf(out.temp, sizeof out.temp, "%s%s.%.*s%s", directory, separator, max_temp_base,
                               base_of(out.target), temp_suffix);
    int fd = -1;
    if (length < 0 || length >= static_cast<int>(sizeof out.temp))
        errno = ENAMETOOLONG;
    else
        fd = mkostemp(out.temp, O_CLOEXEC);
    if (fd < 0) out.temp[0] = '\0';
    return fd;
}

int open_stream(output_file &out, int fd)
{
    out.stream = fdopen(fd, "wb");
    if (out.stream) return 0;
    int error = errno;
    close(fd);
    return error;
}

// Writes the temporary file with the old file's owner and permission bits,
// or with the bits a newly created file gets.
int open_replacement(output_file &out, const struct stat *old)
{
    int fd = make_temp(out);
    if (fd < 0) return errno;
    if (old) {
        // Best effort: only root may give a file away.
        [[maybe_unused]] int ignored = fchown(fd, old->st_uid, old->st_gid);
    }
    mode_t mode = old ? (old->st_mode & 0777) : new_file_mode();
    int error = fchmod(fd, mode) == 0 ? 0 : errno;
    if (!error)
        error = open_stream(out, fd);
    else
        close(fd);
    if (error) {
        unlink(out.temp);
        out.temp[0] = '\0';
        return error;
    }
    out.mode = output_mode::replace;
    return 0;
}

// Opens the name directly, as fopen(name, "wb") does. A regular file made
// this way is written in place and removed after a failure.
int open_direct(output_file &out, const char *name)
{
    out.stream = std::fopen(name, "wb");
    if (!out.stream) return errno;
    struct stat st;
    out.mode = output_mode::direct;
    if (fstat(fileno(out.stream), &st) == 0 && S_ISREG(st.st_mode)) {
        out.mode = output_mode::in_place;
        out.created = true;
        out.device = st.st_dev;
        out.inode = st.st_ino;
        // Removed after a failure through the path the links led to, or
        // through the name itself when they were not followed.
        if (!out.target[0] && std::strlen(name) < sizeof out.target) std::strcpy(out.target, name);
    }
    return 0;
}

// In a directory with the sticky bit (/tmp), only the owner of a file or of
// the directory may rename over it: another user's file is written in place.
bool can_replace(const char *target, const struct stat &old)
{
    char directory[PATH_MAX];
    directory_of(target, directory);
    struct stat dir;
    if (stat(directory, &dir) != 0) return false;
    uid_t user = geteuid();
    return !(dir.st_mode & S_ISVTX) || user == 0 || old.st_uid == user || dir.st_uid == user;
}

int open_existing(output_file &out, const struct stat &old)
{
    // Opening for writing, without emptying, refuses what the user may not
    // write just as opening it with "wb" would.
    int fd = open(out.target, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (can_replace(out.target, old) && open_replacement(out, &old) == 0) {
        close(fd);
        return 0;
    }
    if (int error = open_stream(out, fd)) return error;
    out.mode = output_mode::in_place;
    out.device = old.st_dev;
    out.inode = old.st_ino;
    return 0;
}

int finish_stream(std::FILE *stream, bool sync)
{
    // A write that failed earlier is reported as an input/output error,
    // whatever the flush says.
    int error = std::ferror(stream) ? EIO : 0;
    errno = 0;
    if (std::fflush(stream) != 0 && !error) error = errno ? errno : EIO;
    if (!error && sync && fsync(fileno(stream)) != 0) error = errno;
    errno = 0;
    if (std::fclose(stream) != 0 && !error) error = errno ? errno : EIO;
    return error;
}

bool still_opened_file(const output_file &out)
{
    struct stat st;
    return out.target[0] && lstat(out.target, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == out.device &&
           st.st_ino == out.inode;
}

void abandon_in_place(output_file &out)
{
    off_t written = ftello(out.stream);
    bool touched = out.created || written != 0 || std::ferror(out.stream);
    if (touched && !out.created) {
        // Nothing of the old bytes is worth keeping once new ones are mixed
        // in; empty the file in case it cannot be removed below.
        std::fflush(out.stream);
        [[maybe_unused]] int ignored = ftruncate(fileno(out.stream), 0);
    }
    std::fclose(out.stream);
    if (touched && still_opened_file(out)) unlink(out.target);
}

}  // namespace

int output_open(output_file &out, const char *name)
{
    out = output_file{};
    if (!name) {
        out.stream = stdout;
        return 0;
    }
    int error = 0;
    struct stat st;
    if (!follow_links(name, out.target)) {
        out.target[0] = '\0';
        error = open_direct(out, name);
    } else if (stat(out.target, &st) == 0) {
        error = S_ISREG(st.st_mode) ? open_existing(out, st) : open_direct(out, name);
    } else if (errno == ENOENT && open_replacement(out, nullptr) == 0) {
        error = 0;
    } else {
        error = open_direct(out, name);
    }
    if (error) {
        out = output_file{};
        errno = error;
    }
    return error;
}

int output_commit(output_file &out)
{
    int error = 0;
    switch (out.mode) {
    case output_mode::standard:
    case output_mode::direct:
        error = finish_stream(out.stream, false);
        break;
    case output_mode::replace:
        // The new bytes are on disk before the name points at them, so that
        // a crash leaves the old font or the new one. The directory is not
        // synced after the rename: that would only make a finished run's
        // rename itself survive a crash, at the price of a second journal
        // commit on every run.
        error = finish_stream(out.stream, true);
        if (!error && std::rename(out.temp, out.target) != 0) error = errno;
        if (error) unlink(out.temp);
        break;
    case output_mode::in_place: {
        errno = 0;
        bool flushed = std::fflush(out.stream) == 0 && !std::ferror(out.stream);
        off_t written = ftello(out.stream);
        if (!flushed || written < 0 || ftruncate(fileno(out.stream), written) != 0) {
            error = errno ? errno : EIO;
            abandon_in_place(out);
        } else {
            error = finish_stream(out.stream, false);
            if (error && still_opened_file(out)) unlink(out.target);
        }
        break;
    }
    }
    out.stream = nullptr;
    return error;
}

void output_abandon(output_file &out)
{
    switch (out.mode) {
    case output_mode::standard:
    case output_mode::direct:
        std::fclose(out.stream);
        break;
    case output_mode::replace:
        std::fclose(out.stream);
        unlink(out.temp);
        break;
    case output_mode::in_place:
        abandon_in_place(out);
        break;
    }
    out.stream = nullptr;
}
