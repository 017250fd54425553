// command.cpp - fork, chroot, exec, and the command's own words kept.
#include "command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Searched in this order, and the first regular file found wins. The path is looked up through the
// target, so it stays valid inside the child's chroot.
constexpr std::array<const char *, 4> program_folders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
// Caps the bytes kept of one line of the child's output, so a long run without newlines cannot
// grow memory. The rest of that line is still passed on.
constexpr std::size_t max_line_kept = 400;

// Where the target keeps the program, as the target names it.
std::string program_path(const target_root &target, const std::string &name)
{
    for (const char *folder : program_folders) {
        const std::string path = std::string(folder) + "/" + name;
        if (kind_of(target, path) == entry_kind::file) return path;
    }
    return {};
}

// The child: the root, standard input from /dev/null, output into the pipe.
[[noreturn]] void start_child(const target_root &target, int output, const char *path, char *const *argv,
                              char *const *env)
{
    // Standard input comes from /dev/null so that the child cannot wait for terminal input. If the
    // open fails, the inherited input stays.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    // The directory descriptor is entered and then made the root, so the root path is never
    // resolved again. The message goes to the pipe, now standard error, and so it becomes the last
    // line in the parent's report.
    if (!target.host() && (::fchdir(target.fd) != 0 || ::chroot(".") != 0)) {
        const char *text = std::strerror(errno);
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "chroot: ", 8);
        n = ::write(STDERR_FILENO, text, std::strlen(text));
        ::_exit(126);
    }
    // Puts the working directory inside the new root.
    if (::chdir("/") != 0) ::_exit(126);
    ::execve(path, argv, env);
    // Only reached when execve failed.
    const char *text = std::strerror(errno);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
    ::_exit(127);
}

// Passes the child's output on to standard error, keeping its last line.
std::string pass_output(int from)
{
    // `line` is the line being read. `last` is the last complete nonempty line.
    std::string line, last;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means every write end is closed, the child's and any its children inherited.
        if (n <= 0) break;
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!line.empty()) last = line;
                line.clear();
            } else if (line.size() < max_line_kept) {
                line += buffer[i];
            }
        }
    }
    std::fflush(stderr);
    // A final line without a newline wins. "a\nb" gives "b", and "a\n\n" gives "a".
    return line.empty() ? last : line;
}

}  // namespace

std::string command_text(const target_root &target, const std::vector<std::string> &argv)
{
    std::string text = target.host() ? "" : "chroot " + target.root + " ";
    for (std::size_t i = 0; i < argv.size(); ++i) text += (i ? " " : "") + argv[i];
    return text;
}

std::string run_in_target(const target_root &target, const std::vector<std::string> &argv)
{
    // at() throws std::out_of_range on an empty argv.
    const std::string path = program_path(target, argv.at(0));
    if (path.empty()) return argv[0] + ": not found in the target";
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // A fixed environment: the child inherits nothing from the caller's, and LC_ALL=C keeps its
    // messages in the C locale.
    std::array<char *, 3> env = {const_cast<char *>("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
                                 const_cast<char *>("LC_ALL=C"), nullptr};
    int pipe_ends[2];
    // O_CLOEXEC closes the original ends in the child at exec. Only the dup2 copies on standard
    // output and error stay.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return argv[0] + ": " + std::strerror(errno);
    // Writes the parent's pending output before the child's output reaches the same streams.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return argv[0] + ": " + std::strerror(error);
    }
    if (child == 0) start_child(target, pipe_ends[1], path.c_str(), args.data(), env.data());
    ::close(pipe_ends[1]);
    // Reads everything before waiting, so a child that fills the pipe cannot block while the
    // parent waits for it.
    const std::string last = pass_output(pipe_ends[0]);
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : std::string("signal ") + strsignal(WTERMSIG(status));
    // For example "NAME failed (exit status 127): No such file or directory" after a failed
    // execve.
    return argv[0] + " failed (" + how + ")" + (last.empty() ? "" : ": " + last);
}
