// Output files are replaced, never lost: the built programs run case by case
// in a fresh directory, with a limit on file size (a full disk), a signal in
// the middle of the write, or as an ordinary user where the test runs as root;
// and the scope that ends a program's output, in-process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"

namespace {

using namespace std::string_literals;

const std::string EXAMPLE =
    "%PSF2\nVersion: 0\nFlags: 1\nLength: 2\nWidth: 8\nHeight: 4\n%\n"
    "Unicode: [00000041];\nBitmap: --####-- -#----#-\n########\n-#----#-\n%\n"
    "Bitmap: ######## #------# #------# ########\nUnicode: [00000042];[00000043+00000301];\n";

const std::string EXAMPLE_PSF2 =
    "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\x01\0\0\0\x02\0\0\0\x04\0\0\0\x04\0\0\0\x08\0\0\0"
    "\x3C\x42\xFF\x42\xFF\x81\x81\xFF\x41\xFF\x42\xFE\x43\xCC\x81\xFF"s;

const std::string OLD_FONT = "\x72\xB5\x4A\x86 the last good font \0\1\2\xFF"s;
const std::string LONG_NAME = std::string(246, 'n') + ".psf";
const std::string TYPO = "%PSF2\nVersion: 0\nFlags 1\n";
const std::string TYPO_ERR = "Line 3: Not a Variable: Value pair\ngliffen: Invalid input format\n";

// 8192 empty glyphs of 8x16: a font of 131,104 bytes.
std::string large_description()
{
    std::string text = "%PSF2\nVersion: 0\nFlags: 0\nLength: 8192\nWidth: 8\nHeight: 16\n%\n";
    for (int i = 0; i < 8192; ++i) text += "%\n";
    return text;
}
constexpr std::size_t LARGE_FONT_SIZE = 32 + 8192 * 16;

// How the child runs: as an ordinary user (when the test runs as root),
// with a largest file size, with SIGXFSZ at its default (the write that
// crosses the size kills the process) or ignored (the write fails: a full
// disk), with a umask, having used a second of CPU time already (so that a
// CPU time limit of one second set while it runs ends it at once), and at
// the lowest priority.
// It never writes a core file.
struct child_setup {
    bool ordinary_user = false;
    rlim_t file_size_limit = RLIM_INFINITY;
    bool killed_at_limit = false;
    mode_t umask = 022;
    bool cpu_second_used = false;
    bool low_priority = false;
};

void use_a_second_of_cpu()
{
    timespec used {};
    while (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 && used.tv_sec < 1) {
    }
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The temporary files a run left in a directory.
std::vector<std::string> stray_temps(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).find(".gliffen-") != std::string::npos) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

void drop_to_ordinary_user()
{
    if (geteuid() != 0) return;
    const passwd *nobody = getpwnam("nobody");
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
}

struct run_result {
    int status = -1;  // exit status; -1: ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out;
    std::string err;
};

// Runs `name` (gliffen, gliffen-dump, ...) in `dir`; `while_running` gets the
// child's process id before the test waits for it.
run_result run_program(const std::string &name, const std::string &dir, const std::vector<std::string> &args,
                       const child_setup &setup, const std::function<void(pid_t)> &while_running = {})
{
    std::vector<std::string> words;
    std::string program = GLIFFEN_BINARY_DIR "/" + name;
#ifdef GLIFFEN_EMULATOR
    std::istringstream emulator(GLIFFEN_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.insert(words.end(), {"-0", name, program});
    program = words[0];
#else
    words.push_back(name);
#endif
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((dir + "/in.txt").c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0) in = open("/dev/null", O_RDONLY);
        if (chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        umask(setup.umask);
        std::signal(SIGXFSZ, setup.killed_at_limit ? SIG_DFL : SIG_IGN);
        rlimit limit = {setup.file_size_limit, setup.file_size_limit}, no_core = {0, 0};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(127);
        if (setup.cpu_second_used) use_a_second_of_cpu();
        if (setup.low_priority && nice(19) == -1) _exit(127);
        if (setup.ordinary_user) drop_to_ordinary_user();
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    if (while_running) while_running(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

run_result run_gliffen(const std::string &dir, const std::vector<std::string> &args, const child_setup &setup,
                       const std::function<void(pid_t)> &while_running = {})
{
    return run_program("gliffen", dir, args, setup, while_running);
}

struct output_case {
    const char *what;
    std::function<void(const std::string &dir)> prepare;  // after in.txt is written
    std::vector<std::string> args;
    std::string input;
    child_setup setup;
    int status;
    std::string err;
    std::function<void(const std::string &dir, const run_result &r)> check;
    std::size_t stray_temps = 0;  // in the directory (and in sub/)
};

void check(const output_case &c)
{
    // An ordinary user running the program must reach the directory: it is
    // made in /tmp, not in the build tree, which may lie in a home folder
    // that only its owner enters.
    char dir_template[] = "/tmp/gliffen-output-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    chmod(dir.c_str(), 0777);
    mkdir((dir + "/sub").c_str(), 0777);
    chmod((dir + "/sub").c_str(), 0777);
    write_file(dir + "/in.txt", c.input);
    if (c.prepare) c.prepare(dir);
    run_result r = run_gliffen(dir, c.args, c.setup);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    c.check(dir, r);
    EXPECT_EQ(stray_temps(dir).size() + stray_temps(dir + "/sub").size(), c.stray_temps) << c.what;
    EXPECT_EQ(read_file(dir + "/in.txt"), c.input) << c.what;
    chmod((dir + "/sub").c_str(), 0777);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(OutputFiles, ReplacedOnlyWhenTheRunSucceeded)
{
    const std::string large = large_description();
    const child_setup full_disk = {false, 16384, false};
    const output_case cases[] = {
        {"swapped names keep the description",
         [](const std::string &dir) { write_file(dir + "/base.psf", OLD_FONT); }, {"base.psf", "in.txt"}, EXAMPLE,
         {}, 1, "Line 1: Not a Variable: Value pair\ngliffen: Invalid input format\n",
         [](const std::string &dir, const run_result &) {
             EXPECT_EQ(read_file(dir + "/base.psf"), OLD_FONT);
         }},
        {"a failed rebuild keeps the old font", [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT); },
         {"in.txt", "out.psf"}, TYPO, {}, 1, TYPO_ERR,
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/out.psf"), OLD_FONT); }},
        {"a rebuild keeps the permission bits",
         [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT, 0604); }, {"in.txt", "out.psf"}, EXAMPLE,
         {}, 0, "",
         [](const std::string &dir, const run_result &) {
             EXPECT_EQ(read_file(dir + "/out.psf"), EXAMPLE_PSF2);
             EXPECT_EQ(mode_of(dir + "/out.psf"), 0604u);
         }},
        {"a new file gets the mode the umask leaves", nullptr, {"in.txt", "out.psf"}, EXAMPLE, {false, RLIM_INFINITY,
         false, 027}, 0, "",
         [](const std::string &dir, const run_result &) {
             EXPECT_EQ(read_file(dir + "/out.psf"), EXAMPLE_PSF2);
             EXPECT_EQ(mode_of(dir + "/out.psf"), 0640u);
         }},
        {"a failed run leaves a missing name missing", nullptr, {"in.txt", "out.psf"}, TYPO, {}, 1, TYPO_ERR,
         [](const std::string &dir, const run_result &) { EXPECT_FALSE(exists(dir + "/out.psf")); }},
        {"a full disk keeps the old font", [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT); },
         {"in.txt", "out.psf"}, large, full_disk, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/out.psf"), OLD_FONT); }},
        {"a size limit that would kill the process fails the write: the old font, no temporary file",
         [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT); }, {"in.txt", "out.psf"}, large,
         {false, 65536, true}, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/out.psf"), OLD_FONT); }},
        {"an empty output name is refused before the input is read", nullptr, {"--", "in.txt", ""}, EXAMPLE, {}, 1,
         "No such file or directory\n", [](const std::string &, const run_result &) {}},
        {"a full disk keeps the old font under a name of 250 bytes",
         [](const std::string &dir) { write_file(dir + "/" + LONG_NAME, OLD_FONT); }, {"in.txt", LONG_NAME}, large,
         full_disk, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/" + LONG_NAME), OLD_FONT); }},
        {"a large font replaces the old one whole",
         [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT); }, {"in.txt", "out.psf"}, large, {}, 0,
         "", [](const std::string &dir, const run_result &) {
             EXPECT_EQ(read_file(dir + "/out.psf").size(), LARGE_FONT_SIZE);
         }},
    };
    for (const output_case &c : cases) check(c);
}

void make_link(const std::string &dir)
{
    write_file(dir + "/sub/real.psf", OLD_FONT);
    ASSERT_EQ(symlink("sub/real.psf", (dir + "/link.psf").c_str()), 0);
}

void expect_link_to(const std::string &dir, const std::string &font)
{
    EXPECT_TRUE(is_link(dir + "/link.psf"));
    EXPECT_EQ(read_file(dir + "/sub/real.psf"), font);
}

TEST(OutputFiles, SymbolicLinksStayLinks)
{
    const output_case cases[] = {
        {"the target gets the new font", make_link, {"in.txt", "link.psf"}, EXAMPLE, {}, 0, "",
         [](const std::string &dir, const run_result &) { expect_link_to(dir, EXAMPLE_PSF2); }},
        {"bad input keeps the target's bytes", make_link, {"in.txt", "link.psf"}, TYPO, {}, 1, TYPO_ERR,
         [](const std::string &dir, const run_result &) { expect_link_to(dir, OLD_FONT); }},
        {"a full disk keeps the target's bytes", make_link, {"in.txt", "link.psf"}, large_description(),
         {false, 16384, false}, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { expect_link_to(dir, OLD_FONT); }},
        {"a dangling link gets its target made",
         [](const std::string &dir) { ASSERT_EQ(symlink("sub/real.psf", (dir + "/link.psf").c_str()), 0); },
         {"in.txt", "link.psf"}, EXAMPLE, {}, 0, "",
         [](const std::string &dir, const run_result &) { expect_link_to(dir, EXAMPLE_PSF2); }},
        {"a link to /dev/null is written directly",
         [](const std::string &dir) { ASSERT_EQ(symlink("/dev/null", (dir + "/null.psf").c_str()), 0); },
         {"in.txt", "null.psf"}, EXAMPLE, {}, 0, "",
         [](const std::string &dir, const run_result &) { EXPECT_TRUE(is_link(dir + "/null.psf")); }},
        {"/dev/stdout is the redirected standard output", nullptr, {"--", "in.txt", "/dev/stdout"}, EXAMPLE, {}, 0, "",
         [](const std::string &, const run_result &r) { EXPECT_EQ(r.out, EXAMPLE_PSF2); }},
        {"/dev/full fails as a device does", nullptr, {"--", "in.txt", "/dev/full"}, EXAMPLE, {}, 1,
         "gliffen: No space left on device\n", [](const std::string &, const run_result &) {}},
    };
    for (const output_case &c : cases) check(c);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Run as an ordinary user when the test runs as root, for whom no
// permission bit counts.
TEST(OutputFiles, PermissionsOfTheFileAndItsDirectory)
{
    const child_setup user = {true};
    const child_setup user_full_disk = {true, 16384, false};
    auto read_only_dir = [](const std::string &dir) {
        write_file(dir + "/sub/out.psf", OLD_FONT, 0666);
        chmod((dir + "/sub").c_str(), 0555);
    };
    const output_case cases[] = {
        {"another user's file in a sticky directory is written in place",
         [](const std::string &dir) {
             write_file(dir + "/sub/out.psf", OLD_FONT, 0666);
             chmod((dir + "/sub").c_str(), 01777);
         },
         {"in.txt", "sub/out.psf"}, EXAMPLE, user, 0, "",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), EXAMPLE_PSF2); }},
        {"a file the user may not write is refused",
         [](const std::string &dir) { write_file(dir + "/out.psf", OLD_FONT, 0444); }, {"in.txt", "out.psf"}, EXAMPLE,
         user, 1, "out.psf: Permission denied\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/out.psf"), OLD_FONT); }},
        {"a new file in a directory the user may not write is refused",
         [](const std::string &dir) { chmod((dir + "/sub").c_str(), 0555); }, {"in.txt", "sub/out.psf"}, EXAMPLE, user,
         1, "sub/out.psf: Permission denied\n",
         [](const std::string &dir, const run_result &) { EXPECT_FALSE(exists(dir + "/sub/out.psf")); }},
        {"a read-only directory: the file is written in place", read_only_dir, {"in.txt", "sub/out.psf"}, EXAMPLE,
         user, 0, "",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), EXAMPLE_PSF2); }},
        {"a read-only directory: bad input keeps the file", read_only_dir, {"in.txt", "sub/out.psf"}, TYPO, user, 1,
         TYPO_ERR,
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), OLD_FONT); }},
        {"a read-only directory: a full disk keeps the old font", read_only_dir, {"in.txt", "sub/out.psf"},
         large_description(), user_full_disk, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), OLD_FONT); }},
        {"a read-only directory: a size limit that would kill keeps the old font", read_only_dir,
         {"in.txt", "sub/out.psf"}, large_description(), {true, 16384, true}, 1, "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), OLD_FONT); }},
        {"a read-only directory: a size limit below the first write keeps the old font and its length (ulimit -f 1)",
         read_only_dir, {"in.txt", "sub/out.psf"}, large_description(), {true, 1024, false}, 1,
         "gliffen: File too large\n",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), OLD_FONT); }},
        {"a read-only directory: a longer old file is cut to the new font",
         [](const std::string &dir) {
             write_file(dir + "/sub/out.psf", std::string(5000, 'x'), 0666);
             chmod((dir + "/sub").c_str(), 0555);
         },
         {"in.txt", "sub/out.psf"}, EXAMPLE, user, 0, "",
         [](const std::string &dir, const run_result &) { EXPECT_EQ(read_file(dir + "/sub/out.psf"), EXAMPLE_PSF2); }},
    };
    for (const output_case &c : cases) check(c);
}

// Waits until a file in the directory that `watch` (inotify, IN_MODIFY)
// watches is first written to; false when nothing was written.
bool wait_for_first_write(int watch)
{
    alignas(inotify_event) char events[4096];
    // The wait is bounded only so that a program that never writes cannot
    // hang the test.
    for (pollfd p = {watch, POLLIN, 0}; poll(&p, 1, 60000) > 0;) {
        ssize_t size = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

// A signal sent as soon as the output is first written to, while an 8 MiB
// font is being written: the name holds the old font or the whole new one,
// never a mix. SIGINT and SIGTERM leave no temporary file either; a real
// kill -9 may leave one. In a directory an ordinary user may not write, the
// file itself is written and its old bytes are put back.
TEST(OutputFiles, ASignalLeavesTheOldOrTheNewFont)
{
    constexpr std::size_t glyphs = 65536, font_size = 32 + glyphs * 128;
    std::string description = "%PSF2\nVersion: 0\nFlags: 0\nLength: 65536\nWidth: 32\nHeight: 32\n%\n";
    for (std::size_t i = 0; i < glyphs; ++i) description += "%\n";
    struct signal_case {
        int signal;
        bool in_place;             // as an ordinary user in a read-only directory
        std::size_t stray_temps;   // at most, when killed
    };
    const signal_case cases[] = {
        {SIGKILL, false, 1}, {SIGINT, false, 0}, {SIGTERM, false, 0}, {SIGTERM, true, 0}, {SIGINT, true, 0},
    };
    for (const signal_case &c : cases) {
        char dir_template[] = "/tmp/gliffen-output-XXXXXX";  // reached by an ordinary user, as above
        std::string dir = mkdtemp(dir_template);
        chmod(dir.c_str(), 0755);
        std::string out_dir = dir + "/sub";
        mkdir(out_dir.c_str(), 0777);
        write_file(dir + "/in.txt", description);
        write_file(out_dir + "/out.psf", OLD_FONT, 0666);
        chmod(out_dir.c_str(), c.in_place ? 0555 : 0777);
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, out_dir.c_str(), IN_MODIFY), 0);
        auto signal_at_first_write = [watch, &c](pid_t pid) {
            if (wait_for_first_write(watch)) kill(pid, c.signal);
        };
        run_result r = run_gliffen(dir, {"in.txt", "sub/out.psf"}, {c.in_place}, signal_at_first_write);
        close(watch);
        std::string font = read_file(out_dir + "/out.psf");
        std::string what = std::string(strsignal(c.signal)) + (c.in_place ? " in place" : "");
        const bool whole_new_font = font.size() == font_size && font.substr(0, 4) == "\x72\xB5\x4A\x86";
        if (r.status == 0) {
            EXPECT_TRUE(whole_new_font) << what;
            EXPECT_TRUE(stray_temps(out_dir).empty()) << what;
        } else {
            // A signal that comes after the commit (a slow exit) finds the
            // whole new font in place.
            EXPECT_EQ(r.signal, c.signal) << what;
            EXPECT_TRUE(font == OLD_FONT || whole_new_font) << what << ": " << font.size() << " bytes";
            EXPECT_LE(stray_temps(out_dir).size(), c.stray_temps) << what;
        }
        chmod(out_dir.c_str(), 0777);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
}

// Inputs that keep each writer busy writing for a while: 16,384 glyphs of
// 16x16 as PSF2 (no table) and as Unifont .hex.
std::string busy_psf()
{
    constexpr std::uint32_t glyphs = 16384;
    std::string font = "\x72\xB5\x4A\x86"s;
    for (std::uint32_t field : {0u, 32u, 0u, glyphs, 32u, 16u, 16u})
        for (int shift = 0; shift < 32; shift += 8) font += static_cast<char>(field >> shift);
    for (std::uint32_t i = 0; i < glyphs * 32; ++i) font += static_cast<char>(i * 2654435761u >> 24);
    return font;
}

std::string busy_hex()
{
    std::string text;
    char line[80];
    for (unsigned cp = 0x100; cp < 0x4100; ++cp) {
        std::snprintf(line, sizeof line, "%04X:", cp);
        text += line;
        for (int row = 0; row < 16; ++row) {
            std::snprintf(line, sizeof line, "%04X", (cp * 40503u + row * 977u) & 0xFFFF);
            text += line;
        }
        text += '\n';
    }
    return text;
}

// Ends the run of `pid` with `signal`; SIGXCPU through a real CPU time limit
// of one second, which ends a child that has used a second already at the
// next tick, as `ulimit -t 1` would. Another user's limit is set as that user:
// root may lack CAP_SYS_RESOURCE, which setting it for them takes.
void end_run(pid_t pid, int signal, bool ordinary_user)
{
    if (signal != SIGXCPU) {
        kill(pid, signal);
        return;
    }
    const rlimit limit = {1, RLIM_INFINITY};
    if (!ordinary_user) {
        prlimit(pid, RLIMIT_CPU, &limit, nullptr);
        return;
    }
    pid_t helper = fork();
    if (helper == 0) {
        drop_to_ordinary_user();
        _exit(prlimit(pid, RLIMIT_CPU, &limit, nullptr) == 0 ? 0 : 1);
    }
    waitpid(helper, nullptr, 0);
}

// A writer of the table below: a program, its arguments before the output
// (sub/out, which holds OLD_FONT), and whether it writes in place (as an
// ordinary user in a read-only directory).
struct writer {
    const char *program;
    std::vector<std::string> args;
    bool in_place;
};

// Runs `w` with `signal` sent at its output's first write. A run that the
// signal reaches only after it ended (status 0), or after the output was
// committed (the whole new output in place), tells nothing: it is run
// again, a few times at most (more for a CPU time limit, which ends the
// child only at a clock tick that finds it running: on a busy machine a
// short write often ends first). The child runs at the lowest priority, so
// that on a busy machine the signal comes while it writes.
run_result run_until_signalled(const std::string &dir, const writer &w, int signal, const std::string &new_output)
{
    const std::string out_dir = dir + "/sub";
    std::vector<std::string> args = w.args;
    args.push_back("sub/out");
    child_setup setup;
    setup.ordinary_user = w.in_place;
    setup.cpu_second_used = signal == SIGXCPU;
    setup.low_priority = true;
    run_result r;
    const int attempts = signal == SIGXCPU ? 24 : 8;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::system(("rm -rf '" + out_dir + "'").c_str());
        mkdir(out_dir.c_str(), 0777);
        write_file(out_dir + "/out", OLD_FONT, 0666);
        chmod(out_dir.c_str(), w.in_place ? 0555 : 0777);
        int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, out_dir.c_str(), IN_MODIFY) < 0) break;
        r = run_program(w.program, dir, args, setup, [&](pid_t pid) {
            if (wait_for_first_write(watch)) end_run(pid, signal, w.in_place);
        });
        close(watch);
        chmod(out_dir.c_str(), 0777);
        if (r.signal != 0 && read_file(out_dir + "/out") != new_output) break;
    }
    return r;
}

// Every signal whose default action ends the process, sent while each
// writer writes its output (SIGXCPU from a real CPU time limit), leaves the
// old file and no temporary file, by every program; a file written in place
// gets its old bytes back. (SIGINT and SIGTERM are above; a sanitizer's own
// handler keeps SIGSEGV, SIGBUS and SIGFPE in its builds.)
TEST(OutputFiles, EverySignalThatEndsTheRunUndoesTheOutput)
{
    const writer writers[] = {
        {"gliffen", {"in.txt"}, false},
        {"gliffen", {"in.txt"}, true},
        {"gliffen-dump", {"in.psf"}, false},
        {"gliffen-dump", {"--format", "c", "in.psf"}, false},  // BDF refuses a font without a table
        {"gliffen-import", {"in.hex"}, false},
        {"gliffen-import", {"--psf", "--width", "64", "--height", "128", "in.hex"}, false},
        {"gliffen-chart", {"in.psf"}, false},
    };
    const int signals[] = {SIGXCPU, SIGALRM, SIGUSR1, SIGQUIT, SIGPIPE, SIGHUP, SIGABRT, SIGRTMIN + 1};

    char dir_template[] = "/tmp/gliffen-output-XXXXXX";  // reached by an ordinary user, as above
    const std::string dir = mkdtemp(dir_template), out_dir = dir + "/sub";
    chmod(dir.c_str(), 0755);
    std::string description = "%PSF2\nVersion: 0\nFlags: 0\nLength: 65536\nWidth: 32\nHeight: 32\n%\n";
    for (int i = 0; i < 65536; ++i) description += "%\n";
    write_file(dir + "/in.txt", description);
    write_file(dir + "/in.psf", busy_psf());
    write_file(dir + "/in.hex", busy_hex());
    mkdir(out_dir.c_str(), 0777);
    for (const writer &w : writers) {
        // A build without zlib (a cross build) has the converter alone.
        if (access((GLIFFEN_BINARY_DIR "/"s + w.program).c_str(), X_OK) != 0) continue;
        std::vector<std::string> args = w.args;
        args.push_back("sub/new");
        ASSERT_EQ(run_program(w.program, dir, args, {}).status, 0) << w.program;
        const std::string new_output = read_file(out_dir + "/new");
        for (int signal : signals) {
            const std::string what = std::string(w.program) + " " + w.args.front() +
                                     (w.in_place ? " in place, " : ", ") + strsignal(signal);
            run_result r = run_until_signalled(dir, w, signal, new_output);
            EXPECT_EQ(r.signal, signal) << what << ": the run was never ended by the signal";
            const std::string left = read_file(out_dir + "/out");
            EXPECT_TRUE(left == OLD_FONT) << what << ": " << left.size() << " bytes";
            EXPECT_EQ(stray_temps(out_dir), std::vector<std::string>{}) << what;
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Sets fs.protected_symlinks for the life of the record and puts the old
// value back.
struct protected_symlinks {
    std::string before;
    bool set = false;
    static constexpr const char *path = "/proc/sys/fs/protected_symlinks";

    protected_symlinks()
    {
        before = read_file(path);
        std::ofstream(path) << "1\n";
        set = read_file(path) == "1\n";
    }
    ~protected_symlinks()
    {
        if (!before.empty()) std::ofstream(path) << before;
    }
};

// A link that another user made in a sticky world-writable directory (/tmp)
// is not followed to a file of root's, by any program: the kernel refuses it
// as it refuses `echo x > link`, and so do the programs.
TEST(OutputFiles, ProtectedSymlinksAreNotFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: links of another user and a root-only directory";
    protected_symlinks setting;
    if (!setting.set) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";

    char shared_template[] = "/tmp/gliffen-shared-XXXXXX", secret_template[] = "/tmp/gliffen-secret-XXXXXX";
    std::string shared = mkdtemp(shared_template), secret = mkdtemp(secret_template);
    chmod(shared.c_str(), 01777);
    chmod(secret.c_str(), 0700);
    write_file(secret + "/font.psf", OLD_FONT);
    write_file(shared + "/in.txt", EXAMPLE);
    write_file(shared + "/in.psf", EXAMPLE_PSF2);
    write_file(shared + "/in.hex", "0041:0000000018242442427E424242420000\n");
    pid_t pid = fork();
    if (pid == 0) {
        drop_to_ordinary_user();
        bool made = symlink((secret + "/font.psf").c_str(), (shared + "/link").c_str()) == 0 &&
                    symlink((secret + "/new.psf").c_str(), (shared + "/dangling").c_str()) == 0;
        _exit(made ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    struct program_case {
        const char *program;
        std::vector<std::string> inputs;
        const char *prefix;  // of the message, before the output's name
    };
    const program_case programs[] = {
        {"gliffen", {"--", "in.txt"}, ""},
        {"gliffen-dump", {"in.psf"}, "gliffen-dump: "},
        {"gliffen-import", {"in.hex"}, "gliffen-import: "},
        {"gliffen-chart", {"in.psf"}, "gliffen-chart: "},
    };
    for (const program_case &p : programs) {
        if (access((GLIFFEN_BINARY_DIR "/"s + p.program).c_str(), X_OK) != 0) continue;
        for (const char *output : {"link", "dangling"}) {
            std::vector<std::string> args = p.inputs;
            args.push_back(shared + "/" + output);
            run_result r = run_program(p.program, shared, args, {});
            std::string what = p.program + " > "s + output;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, p.prefix + shared + "/" + output + ": Permission denied\n") << what;
            EXPECT_EQ(read_file(secret + "/font.psf"), OLD_FONT) << what;
            EXPECT_FALSE(exists(secret + "/new.psf")) << what;
            EXPECT_TRUE(stray_temps(secret).empty() && stray_temps(shared).empty()) << what;
        }
    }
    std::system(("rm -rf '" + shared + "' '" + secret + "'").c_str());
}

}  // namespace

namespace {

// How a run holding an output_scope ends.
enum class scope_ending { committed, failed, thrown, left_open };

void write_through_scope(const std::string &path, scope_ending ending)
{
    output_scope out;
    ASSERT_EQ(output_scope_open(out, path.c_str()), 0) << path;
    std::fputs("new bytes", out.file.stream);
    if (ending == scope_ending::thrown) throw std::runtime_error("the run failed half way");
    if (ending == scope_ending::committed) {
        EXPECT_EQ(output_scope_end(out, 0), 0);
    } else if (ending == scope_ending::failed) {
        EXPECT_EQ(output_scope_end(out, EIO), EIO);
    }
}

}  // namespace

// A program's output is ended one way: committed on success, and abandoned
// on a failure, an exception and a return that did not end it, over an
// existing file and a new name alike.
TEST(OutputScope, OnlyACommitChangesTheName)
{
    struct scope_case {
        scope_ending ending;
        bool existing;
    } cases[] = {
        {scope_ending::committed, true}, {scope_ending::committed, false}, {scope_ending::failed, true},
        {scope_ending::failed, false},   {scope_ending::thrown, true},     {scope_ending::thrown, false},
        {scope_ending::left_open, true},
    };
    for (const scope_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(c.ending) << ", existing " << c.existing);
        std::string dir = testing::TempDir() + "gliffen-scope-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        const std::string path = dir + "/out.psf";
        if (c.existing) write_file(path, OLD_FONT);
        if (c.ending == scope_ending::thrown) {
            EXPECT_THROW(write_through_scope(path, c.ending), std::runtime_error);
        } else {
            write_through_scope(path, c.ending);
        }
        if (c.ending == scope_ending::committed) {
            EXPECT_EQ(read_file(path), "new bytes");
        } else if (c.existing) {
            EXPECT_EQ(read_file(path), OLD_FONT);
        } else {
            EXPECT_FALSE(exists(path));
        }
        EXPECT_TRUE(stray_temps(dir).empty());
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
}

