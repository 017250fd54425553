// output.cpp - the output layer: the name opened as open(2) opens it, a
// temporary file renamed over it on success, writing in place with the old
// bytes kept where renaming is impossible, direct writing where renaming
// makes no sense.
//
// Paths live in fixed buffers of PATH_MAX bytes: a path that does not fit
// could not be opened either, and the layer pulls in no C++ runtime.
#include "output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest part of the output's own name copied into the temporary name, so
// that a long name still leaves room for the prefix and the suffix.
constexpr int max_temp_base = 200;

constexpr char temp_suffix[] = ".gliffen-";
constexpr int temp_random_letters = 6;

// Names tried before giving up on making a temporary file.
constexpr int max_temp_attempts = 100;

// Links followed while looking for one of /proc's (the system's own limit is
// 40).
constexpr int max_link_hops = 40;

// ---------------------------------------------------------------------------
// Signals
//
// The outputs a signal handler must undo are process state by nature: a
// handler reaches nothing else. They are changed only while the signals
// that run the handler are held back, so the handler never sees a record
// half changed.

// Every signal whose default action ends the process, but SIGKILL, which
// cannot be caught, and SIGXFSZ, which is ignored while an output is open
// (see watch). The real-time signals from SIGRTMIN on end it too; their
// numbers are the C library's to choose, so they are added at run time.
constexpr int undo_signals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t undo_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : undo_signals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

constexpr int max_watched = 8;

output_file *volatile watched[max_watched];
int open_outputs = 0;
bool handlers_installed = false;
struct sigaction file_size_action_before;

// Holds the signals back; returns the mask to give back to let_through.
// (Plain calls, not a guard object: a destructor would pull in the C++
// runtime's unwinding.)
sigset_t hold_signals()
{
    sigset_t set = undo_signal_set(), before;
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void let_through(const sigset_t &before)
{
    int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
}

bool write_all_at(int fd, const char *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        ssize_t done = pwrite(fd, data, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

bool same_entry(int directory, const char *base, dev_t device, ino_t inode)
{
    struct stat st;
    return fstatat(directory, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == device &&
           st.st_ino == inode;
}

// Puts back the old bytes of a file written in place and its old length.
// Without them (a file that may be written but not read), a file written to
// is emptied, so that no mix of old and new bytes remains.
// Async-signal-safe.
void restore_in_place(output_file &out)
{
    if (!out.touched) return;
    int error = errno;
    if (out.reader < 0) {
        [[maybe_unused]] int ignored = ftruncate(out.fd, 0);
    } else if (write_all_at(out.fd, out.saved, out.saved_size, 0)) {
        [[maybe_unused]] int ignored = ftruncate(out.fd, out.old_size);
    }
    errno = error;
}

// Removes what a run made: the temporary file, or the file created through
// a dangling link while it is still there; puts back a file written in
// place. Async-signal-safe.
void undo(output_file &out)
{
    switch (out.mode) {
    case output_mode::standard:
    case output_mode::direct:
        break;
    case output_mode::replace:
        unlinkat(out.directory, out.temp, 0);
        break;
    case output_mode::created:
        if (out.directory >= 0 && same_entry(out.directory, out.base, out.device, out.inode))
            unlinkat(out.directory, out.base, 0);
        break;
    case output_mode::in_place:
        restore_in_place(out);
        break;
    }
}

// Undoes every open output, then ends the process as the signal would have.
void undo_and_reraise(int signal)
{
    for (output_file *out : watched)
        if (out) undo(*out);
    // The handler was reset on entry (SA_RESETHAND); the signal is delivered
    // again, with its default action, when the handler returns.
    raise(signal);
}

// A signal the caller ignores or handles itself is left as it is (nohup, a
// background job, a sanitizer's own crash handler).
void install_handler(int signal, const struct sigaction &action)
{
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
        before.sa_handler == SIG_DFL)
        sigaction(signal, &action, nullptr);
}

void install_handlers()
{
    if (handlers_installed) return;
    handlers_installed = true;
    struct sigaction action {};
    action.sa_handler = undo_and_reraise;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = undo_signal_set();
    for (int signal : undo_signals) install_handler(signal, action);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install_handler(signal, action);
}

void watch(output_file &out)
{
    sigset_t held = hold_signals();
    install_handlers();
    if (open_outputs++ == 0) {
        // A file size limit makes the write fail (EFBIG), so that the run
        // ends through its own error path instead of being killed half way.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &file_size_action_before);
    }
    for (output_file *volatile &slot : watched)
        if (!slot) {
            slot = &out;
            break;
        }
    let_through(held);
}

void unwatch(output_file &out)
{
    sigset_t held = hold_signals();
    for (output_file *volatile &slot : watched)
        if (slot == &out) slot = nullptr;
    if (--open_outputs == 0) sigaction(SIGXFSZ, &file_size_action_before, nullptr);
    let_through(held);
}

// ---------------------------------------------------------------------------
// Names and directories

// Splits `path` into its directory ("." when it has none) and its last part.
// Returns false when a part does not fit.
bool split_path(const char *path, char (&directory)[PATH_MAX], char (&base)[NAME_MAX + 1])
{
    const char *slash = std::strrchr(path, '/');
    const char *last = slash ? slash + 1 : path;
    if (std::strlen(last) > NAME_MAX) return false;
    std::strcpy(base, last);
    if (!slash) {
        std::strcpy(directory, ".");
        return true;
    }
    std::size_t size = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (size >= PATH_MAX) return false;
    std::memcpy(directory, path, size);
    directory[size] = '\0';
    return true;
}

// Opens the directory that holds `path` (O_PATH) into the record, with the
// path's last part. The record keeps it only when that entry is the file
// `file`: the directory is then known to hold what the kernel opened.
bool open_directory_of(output_file &out, const char *path, const struct stat &file)
{
    char directory[PATH_MAX];
    if (!split_path(path, directory, out.base) || !out.base[0]) return false;
    int fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (!same_entry(fd, out.base, file.st_dev, file.st_ino)) {
        close(fd);
        return false;
    }
    out.directory = fd;
    return true;
}

// Finds the directory of the file open at `fd` through the descriptor: the
// path the kernel reports for it, or the name itself where /proc is missing
// and the name is no link.
bool find_directory(output_file &out, int fd, const char *name, const struct stat &file)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    ssize_t size = readlink(link, path, sizeof path);
    if (size > 0 && size < static_cast<ssize_t>(sizeof path) && path[0] == '/') {
        path[size] = '\0';
        return open_directory_of(out, path, file);
    }
    struct stat st;
    return lstat(name, &st) == 0 && !S_ISLNK(st.st_mode) && open_directory_of(out, name, file);
}

bool is_proc_directory(const char *directory)
{
    char *real = realpath(directory, nullptr);
    if (!real) return false;
    bool proc = std::strncmp(real, "/proc/", 6) == 0;
    std::free(real);
    return proc;
}

// Whether `name` leads through one of /proc's links (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N): those stand for streams already open, which are written
// directly, not for names to replace. The links are only read here; the
// file written is the one the kernel opened.
bool leads_through_proc(const char *name)
{
    char path[PATH_MAX];
    if (std::strlen(name) >= PATH_MAX) return false;
    std::strcpy(path, name);
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        char directory[PATH_MAX], base[NAME_MAX + 1];
        if (!split_path(path, directory, base)) return false;
        if (is_proc_directory(directory)) return true;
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

// In a directory with the sticky bit (/tmp), only the owner of a file or of
// the directory may rename over it: another user's file is written in place.
bool may_rename_over(int directory, const struct stat &old)
{
    struct stat dir;
    if (fstat(directory, &dir) != 0) return false;
    uid_t user = geteuid();
    return !(dir.st_mode & S_ISVTX) || user == 0 || old.st_uid == user || dir.st_uid == user;
}

void close_directory(output_file &out)
{
    if (out.directory >= 0) close(out.directory);
    out.directory = -1;
}

// ---------------------------------------------------------------------------
// Opening

void random_letters(char *letters, int count, int attempt)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[temp_random_letters];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^
                            static_cast<unsigned long>(getpid()) << 16 ^ static_cast<unsigned long>(attempt);
        for (unsigned char &byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
        }
    }
    for (int i = 0; i < count; ++i) letters[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
}

// Makes ".NAME.gliffen-XXXXXX" in the record's directory, with `mode` (less
// the umask). Returns its descriptor, or -1 with errno set.
int make_temp(output_file &out, mode_t mode)
{
    int length = std::snprintf(out.temp, sizeof out.temp, ".%.*s%s%.*s", max_temp_base, out.base, temp_suffix,
                               temp_random_letters, "XXXXXXXXXX");
    char *letters = out.temp + length - temp_random_letters;
    for (int attempt = 0; attempt < max_temp_attempts; ++attempt) {
        random_letters(letters, temp_random_letters, attempt);
        int fd = openat(out.directory, out.temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes a temporary file in the record's directory, with the old file's
// owner and permission bits, or with the bits a newly created file gets.
int open_replacement_held(output_file &out, const struct stat *old)
{
    int fd = make_temp(out, old ? 0600 : 0666);
    if (fd < 0) {
        out.temp[0] = '\0';
        return errno;
    }
    out.mode = output_mode::replace;  // from here on a signal removes it
    int error = 0;
    if (old) {
        // Best effort: only root may give a file away.
        [[maybe_unused]] int ignored = fchown(fd, old->st_uid, old->st_gid);
        if (fchmod(fd, old->st_mode & 0777) != 0) error = errno;
    }
    if (!error && !(out.stream = fdopen(fd, "wb"))) error = errno;
    if (error) {
        close(fd);
        unlinkat(out.directory, out.temp, 0);
        out.temp[0] = '\0';
        out.mode = output_mode::standard;
        return error;
    }
    out.sync = old != nullptr;
    return 0;
}

int open_replacement(output_file &out, const struct stat *old)
{
    sigset_t held = hold_signals();
    int error = open_replacement_held(out, old);
    let_through(held);
    return error;
}

int open_stream(output_file &out, int fd, output_mode mode)
{
    std::FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        int error = errno;
        close(fd);
        return error;
    }
    sigset_t held = hold_signals();
    out.stream = stream;
    out.mode = mode;
    let_through(held);
    return 0;
}

// Writes a stream the caller gave, or a device, directly; a regular file
// reached through /proc is emptied first, as opening it with "wb" would.
int open_direct(output_file &out, int fd, bool regular)
{
    if (regular && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    return open_stream(out, fd, output_mode::direct);
}

// Writes the bytes at the current position of a file written in place,
// keeping the old bytes they cover first.
bool keep_old_bytes(output_file &out, std::size_t size)
{
    if (out.reader < 0 || out.position >= out.old_size) return true;
    off_t end = out.old_size - out.position > static_cast<off_t>(size) ? out.position + static_cast<off_t>(size)
                                                                        : out.old_size;
    if (end <= static_cast<off_t>(out.saved_size)) return true;
    std::size_t want = static_cast<std::size_t>(end);
    if (want > out.saved_capacity) {
        std::size_t capacity = out.saved_capacity ? out.saved_capacity : 4096;
        while (capacity < want) capacity *= 2;
        char *grown = static_cast<char *>(std::realloc(out.saved, capacity));
        if (!grown) return false;
        out.saved = grown;
        out.saved_capacity = capacity;
    }
    while (out.saved_size < want) {
        ssize_t got = pread(out.reader, out.saved + out.saved_size, want - out.saved_size,
                            static_cast<off_t>(out.saved_size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            // Someone else cut the file: its old length is what is left.
            out.old_size = static_cast<off_t>(out.saved_size);
            break;
        }
        out.saved_size += static_cast<std::size_t>(got);
    }
    return true;
}

ssize_t write_in_place(void *cookie, const char *data, std::size_t size)
{
    output_file &out = *static_cast<output_file *>(cookie);
    // A failed write returns 0 with errno set, never -1: the stream takes a
    // negative count for a huge one and goes on copying past the caller's
    // data.
    if (out.write_error) {
        // Every later write fails as the first did, as the file's own
        // descriptor would.
        errno = out.write_error;
        return 0;
    }
    sigset_t held = hold_signals();
    bool written = keep_old_bytes(out, size);
    if (written) {
        // A write that fails half way (a file size limit) has changed bytes
        // already: from here on the old ones must be put back.
        out.touched = true;
        written = write_all_at(out.fd, data, size, out.position);
    }
    if (written)
        out.position += static_cast<off_t>(size);
    else
        out.write_error = errno ? errno : EIO;
    let_through(held);
    return written ? static_cast<ssize_t>(size) : 0;
}

// A second descriptor of the same file, for reading its old bytes: through
// /proc, which needs no second look-up of the name, else through the name.
int open_reader(int fd, const char *name, const struct stat &file)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    int reader = open(link, O_RDONLY | O_CLOEXEC);
    if (reader < 0) reader = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (reader >= 0 && (fstat(reader, &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino)) {
        close(reader);
        reader = -1;
    }
    return reader;
}

int open_in_place(output_file &out, int fd, const char *name, const struct stat &file)
{
    cookie_io_functions_t io = {nullptr, write_in_place, nullptr, nullptr};
    std::FILE *stream = fopencookie(&out, "w", io);
    if (!stream) {
        int error = errno;
        close(fd);
        return error;
    }
    int reader = open_reader(fd, name, file);
    sigset_t held = hold_signals();
    out.stream = stream;
    out.fd = fd;
    out.reader = reader;
    out.old_size = file.st_size;
    out.sync = true;
    out.mode = output_mode::in_place;
    let_through(held);
    return 0;
}

// An existing regular file: replaced through its own directory, or written
// in place where no temporary file can be made or renamed there.
int open_existing(output_file &out, int fd, const char *name, const struct stat &file)
{
    if (find_directory(out, fd, name, file) && may_rename_over(out.directory, file) &&
        open_replacement(out, &file) == 0) {
        close(fd);
        return 0;
    }
    close_directory(out);
    return open_in_place(out, fd, name, file);
}

// Opens the name as fopen(name, "wb") does, creating it (through a dangling
// link too: the kernel decides whether that link may be followed). A
// regular file made this way is removed after a failure.
int open_created(output_file &out, const char *name)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return open_direct(out, fd, false);
    if (!find_directory(out, fd, name, file)) close_directory(out);
    out.device = file.st_dev;
    out.inode = file.st_ino;
    return open_stream(out, fd, output_mode::created);
}

// A name that does not exist: a temporary file beside it, renamed to it on
// commit. A dangling link, or a directory where no file can be made, is left
// to open(O_CREAT), which follows the link or reports the error as fopen
// would.
int open_new(output_file &out, const char *name)
{
    char directory[PATH_MAX];
    if (!split_path(name, directory, out.base) || !out.base[0]) return open_created(out, name);
    out.directory = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (out.directory >= 0 && fstatat(out.directory, out.base, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        open_replacement(out, nullptr) == 0)
        return 0;
    close_directory(out);
    return open_created(out, name);
}

int open_named(output_file &out, const char *name)
{
    // Opening for writing, without creating or emptying, refuses what the
    // user may not write just as opening it with "wb" would, and lets the
    // kernel follow (or refuse to follow) every link on the way.
    int fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? open_new(out, name) : errno;
    struct stat file;
    if (fstat(fd, &file) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    if (!S_ISREG(file.st_mode) || leads_through_proc(name)) return open_direct(out, fd, S_ISREG(file.st_mode));
    return open_existing(out, fd, name, file);
}

// ---------------------------------------------------------------------------
// Ending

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

// Cuts the file to the new bytes once they are all written and synced; puts
// the old ones back on any failure. Signals are held throughout, so that
// their handler never restores over a finished file.
int commit_in_place(output_file &out)
{
    sigset_t held = hold_signals();
    errno = 0;
    bool flushed = std::fflush(out.stream) == 0 && !std::ferror(out.stream) && !out.write_error;
    int error = flushed ? 0 : (out.write_error ? out.write_error : errno ? errno : EIO);
    if (!error && out.sync && fsync(out.fd) != 0) error = errno;
    if (!error && ftruncate(out.fd, out.position) != 0) error = errno;
    out.write_error = EIO;  // nothing more reaches the file
    std::fclose(out.stream);
    if (error) restore_in_place(out);
    out.mode = output_mode::standard;  // the handler leaves the file alone from here on
    let_through(held);
    return error;
}

// Releases what the record holds and stops watching it.
void release(output_file &out)
{
    unwatch(out);
    if (out.fd >= 0) close(out.fd);
    if (out.reader >= 0) close(out.reader);
    close_directory(out);
    std::free(out.saved);
    out = output_file{};
}

}  // namespace

int output_open(output_file &out, const char *name)
{
    out = output_file{};
    if (name && !name[0]) {
        // What opening the empty name reports, before any work is done.
        errno = ENOENT;
        return ENOENT;
    }
    watch(out);
    if (!name) {
        out.stream = stdout;
        return 0;
    }
    int error = open_named(out, name);
    if (error) {
        release(out);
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
    case output_mode::replace: {
        // The new bytes of a replaced file are on disk before the name
        // points at them, so that a crash leaves the old file or the new
        // one; a new name has nothing to lose and is not synced. The
        // directory is not synced after the rename: that would only make a
        // finished run's rename itself survive a crash, at the price of a
        // second journal commit on every run.
        error = finish_stream(out.stream, out.sync);
        sigset_t held = hold_signals();
        if (!error && renameat(out.directory, out.temp, out.directory, out.base) != 0) error = errno;
        if (error) unlinkat(out.directory, out.temp, 0);
        out.mode = output_mode::standard;
        let_through(held);
        break;
    }
    case output_mode::created: {
        error = finish_stream(out.stream, false);
        if (error) {
            sigset_t held = hold_signals();
            undo(out);
            let_through(held);
        }
        break;
    }
    case output_mode::in_place:
        error = commit_in_place(out);
        break;
    }
    release(out);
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
    case output_mode::created: {
        std::fclose(out.stream);
        sigset_t held = hold_signals();
        undo(out);
        let_through(held);
        break;
    }
    case output_mode::in_place: {
        sigset_t held = hold_signals();
        out.write_error = EIO;  // what the stream still holds never reaches the file
        std::fclose(out.stream);
        restore_in_place(out);
        let_through(held);
        break;
    }
    }
    release(out);
}

bool output_refuses_input(const char *program, int input_fd, const char *name)
{
    struct stat input, output;
    if (!name || fstat(input_fd, &input) != 0 || stat(name, &output) != 0) return false;
    if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) return false;
    std::fprintf(stderr, "%s: The input file '%s' cannot also be the output file.\n", program, name);
    return true;
}

int output_scope_open(output_scope &out, const char *name)
{
    const bool standard = !name || std::strcmp(name, "-") == 0;
    const int error = output_open(out.file, standard ? nullptr : name);
    out.open = error == 0;
    return error;
}

int output_scope_end(output_scope &out, int error)
{
    out.open = false;
    if (!error) return output_commit(out.file);
    output_abandon(out.file);
    return error;
}
