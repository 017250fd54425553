// outfile.cpp - a temporary file beside the target, renamed over it.
#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// Null means standard output, which is written directly. realpath makes a symbolic link's target
// the file that gets replaced; when realpath fails, as for a new name, the name is used as given.
// An existing file that is not regular, such as a device, is written directly, and so is any
// target for which mkstemp cannot create the temporary file.
int output_open(output_file &out, const char *name)
{
    out = output_file{};
    if (!name) {
        out.stream = stdout;
        out.standard = true;
        return 0;
    }
    char resolved[PATH_MAX];
    std::string target = name;
    if (realpath(name, resolved)) target = resolved;
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        out.stream = std::fopen(name, "wb");
        return out.stream ? 0 : errno;
    }
    // An existing file that cannot be written is refused here, even though renaming over it would
    // otherwise succeed.
    if (exists && access(target.c_str(), W_OK) != 0) return errno;
    std::string::size_type slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // For "out/a.png" this gives "out/.a.png.gliffen-XXXXXX", in the same directory as the target,
    // so that the final rename stays within one file system.
    std::string temp = dir + "." + base + ".gliffen-XXXXXX";
    std::vector<char> path(temp.begin(), temp.end());
    path.push_back('\0');
    int fd = mkstemp(path.data());
    if (fd < 0) {
        out.stream = std::fopen(name, "wb");
        return out.stream ? 0 : errno;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set and then restored at once.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates its file with mode 0600, so the existing file's mode, or the mode a newly
    // created file would get, is applied here.
    fchmod(fd, mode);
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        int error = errno;
        close(fd);
        unlink(path.data());
        return error;
    }
    out.target = target;
    out.temp = path.data();
    return 0;
}

// Only a temporary file is synced and renamed, and the rename is skipped after any earlier error.
// On error the temporary file is removed, leaving the target unchanged. Standard output is never
// closed; its error flag is checked instead.
int output_commit(output_file &out)
{
    int error = 0;
    if (std::fflush(out.stream) != 0) error = errno;
    if (!error && !out.temp.empty() && fsync(fileno(out.stream)) != 0) error = errno;
    if (out.standard) {
        if (!error && std::ferror(out.stream)) error = EIO;
    } else if (std::fclose(out.stream) != 0 && !error) {
        error = errno;
    }
    out.stream = nullptr;
    if (!out.temp.empty()) {
        if (!error && std::rename(out.temp.c_str(), out.target.c_str()) != 0) error = errno;
        if (error) unlink(out.temp.c_str());
    }
    return error;
}

// Closes everything except standard output and removes any temporary file.
void output_abandon(output_file &out)
{
    if (!out.standard && out.stream) std::fclose(out.stream);
    out.stream = nullptr;
    if (!out.temp.empty()) unlink(out.temp.c_str());
}
