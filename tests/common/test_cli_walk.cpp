// The argument walk of the programs beside the converter, in-process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "cli.h"
#include "version.h"

namespace {

// The name opens every error line the tests expect, and the help text is what --help and -h must
// print unchanged.
const program_info PROGRAM = {"gliffen-test", "Usage: gliffen-test [FILE]...\n"};

// Walks `args` and writes what it found, one item a line: "name X",
// "option --x" or "option --x=V" (for an option taking a value: "value V").
std::string walk(std::vector<std::string> args)
{
    // arg_walk gets an argv shaped as main's: the program name comes first, and a null pointer
    // ends it.
    args.insert(args.begin(), "gliffen-test");
    std::vector<char *> argv;
    // The pointers point into `args`, which is not resized after this loop, so they stay valid for
    // the whole walk.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    arg_walk w{static_cast<int>(args.size()), argv.data()};
    std::string seen;
    // --help, -h and --version are never matched below; the child tests show they end the run with
    // status 0 before any later argument is seen.
    for (arg_item item; (item = arg_next(w, PROGRAM)).kind != arg_kind::end;) {
        if (item.kind == arg_kind::name) {
            seen += std::string("name ") + item.text + "\n";
        } else if (item.option == "--width" || item.option == "-w") {
            // arg_value takes the value after "=" or the next argument. {"-w", "9"} gives "-w
            // value 9", and {"--width", "-3"} takes "-3" even though it starts with a dash.
            seen += std::string(item.option) + " value " + arg_value(w, item, PROGRAM) + "\n";
        } else if (item.option == "--flag") {
            seen += "flag\n";
        } else {
            // The child tests show this ends the process with status 2, an "unknown option" line
            // and the hint, so walk never returns past it.
            arg_unknown(PROGRAM, item);
        }
    }
    return seen;
}

TEST(ArgWalk, NamesAndOptions)
{
    // After a lone "--" every argument is a name, even a second "--". A lone "-" and an empty
    // string are names too.
    struct walk_case {
        std::vector<std::string> args;
        std::string seen;
    } cases[] = {
        {{}, ""},
        {{"a", "/abs/path", "-"}, "name a\nname /abs/path\nname -\n"},
        {{"--flag", "a", "--width=8", "-w", "9"}, "flag\nname a\n--width value 8\n-w value 9\n"},
        {{"--width", "-3"}, "--width value -3\n"},
        {{"--width="}, "--width value \n"},
        {{"--", "--flag", "--", "-w"}, "name --flag\nname --\nname -w\n"},
        {{""}, "name \n"},
    };
    for (const walk_case &c : cases) EXPECT_EQ(walk(c.args), c.seen) << testing::PrintToString(c.args);
}

// status is -1 when the child did not exit normally.
struct exit_result {
    int status;
    std::string out, err;
};

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    // The descriptor shares its offset with the child's writes, which left it at the end, so it
    // rewinds before reading. Only this copy is closed; the caller closes the FILE.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Runs `child` in a child process, for the cases that end the process; its
// result is the exit status.
exit_result run_in_child(const std::function<int()> &child)
{
    FILE *out = std::tmpfile(), *err = std::tmpfile();
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        int status = child();
        std::fflush(nullptr);
        // _exit skips the test framework's exit handlers in the child. The flush just before is
        // needed because _exit does not flush streams.
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // dup gives read_all a descriptor of its own to close, leaving out and err for fclose.
    exit_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(dup(fileno(out))),
                  read_all(dup(fileno(err)))};
    std::fclose(out);
    std::fclose(err);
    return r;
}

exit_result walk_in_child(const std::vector<std::string> &args)
{
    return run_in_child([&args] {
        walk(args);
        // 99 is a status no case expects, so a walk that returns instead of ending the process
        // fails the status check.
        return 99;
    });
}

// Order decides: "a --help --bad" prints help because --help comes first, while "-x --help" fails
// on -x. "-hx" is not read as -h, and "--bad=1" is reported without its value.
TEST(ArgWalk, HelpVersionAndUsageErrors)
{
    const std::string hint = "Try 'gliffen-test --help' for more information.\n";
    struct exit_case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"a", "--help", "--bad"}, 0, PROGRAM.help, ""},
        {{"-h", "--bad"}, 0, PROGRAM.help, ""},
        {{"-hx"}, 2, "", "gliffen-test: unknown option '-hx'\n" + hint},
        {{"--version"}, 0, std::string("gliffen-test (GLIFFEN) ") + GLIFFEN_VERSION + "\n", ""},
        {{"--bad=1"}, 2, "", "gliffen-test: unknown option '--bad'\n" + hint},
        {{"-x", "--help"}, 2, "", "gliffen-test: unknown option '-x'\n" + hint},
        {{"--HELP"}, 2, "", "gliffen-test: unknown option '--HELP'\n" + hint},
        {{"a", "--width"}, 2, "", "gliffen-test: option '--width' needs a value\n" + hint},
    };
    for (const exit_case &c : cases) {
        exit_result r = walk_in_child(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    }
}

// Whatever a program's body throws ends it with one line and status 1,
// never with an abort.
TEST(RunMain, EveryExceptionIsOneLineAndStatusOne)
{
    struct throw_case {
        std::function<void()> body;
        std::string err;
    };
    const throw_case cases[] = {
        {[] { throw std::bad_alloc(); }, "gliffen-test: Out of memory\n"},
        {[] { std::vector<int>().reserve(std::size_t(-1)); }, "gliffen-test: Out of memory\n"},
        {[] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         "gliffen-test: Resource temporarily unavailable\n"},
        {[] { throw std::runtime_error("first line\nsecond line"); }, "gliffen-test: first line\n"},
        {[] { throw 7; }, "gliffen-test: Internal error\n"},
    };
    // The inner lambdas capture nothing, so each case's body is reached through this pointer. It
    // is set before every fork, and the child inherits it.
    static const std::function<void()> *current = nullptr;
    for (const throw_case &c : cases) {
        current = &c.body;
        exit_result r = run_in_child([] {
            char name[] = "gliffen-test";
            char *argv[] = {name, nullptr};
            // run_main must catch whatever the body throws and end with status 1 after one line. A
            // bad_alloc or a failed reserve gives "Out of memory", a system_error gives its errno
            // text, only the first line of a message is kept, and a thrown int gives "Internal
            // error".
            return run_main(PROGRAM, 1, argv, [](int, char **) {
                (*current)();
                return 0;
            });
        });
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

// Option numbers: decimal or 0x hexadecimal, nothing else, within 32 bits.
TEST(OptionNumber, DecimalOrHexAndNothingElse)
{
    struct number_case {
        const char *text;
        bool taken;
        std::uint32_t value;
    };
    const number_case cases[] = {
        {"0", true, 0},           {"010", true, 10},        {"0x10", true, 16},
        {"0XfF", true, 255},      {"4294967295", true, UINT32_MAX}, {"0xFFFFFFFF", true, UINT32_MAX},
        {"4294967296", false, 7}, {"0x100000000", false, 7}, {"", false, 7},
        {"0x", false, 7},         {" 1", false, 7},          {"+1", false, 7},
        {"-1", false, 7},         {"1a", false, 7},          {"0x1g", false, 7},
    };
    for (const number_case &c : cases) {
        // 7 is a sentinel: every refused case expects it unchanged, so a failed parse must not
        // touch value. "010" is decimal ten, and 4294967296 is one past UINT32_MAX.
        std::uint32_t value = 7;
        EXPECT_EQ(parse_option_number(c.text, value), c.taken) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// A help paragraph made at run time: broken at blanks, never past the
// width but for a word longer than it, every line ended.
TEST(HelpText, ParagraphsWrapAtBlanks)
{
    const struct {
        const char *text;
        std::size_t width;
        const char *wrapped;
    } cases[] = {
        {"", 10, ""},
        {"one two three", 80, "one two three\n"},
        {"one two three", 7, "one two\nthree\n"},
        {"one two three", 6, "one\ntwo\nthree\n"},
        {"  spaced   out  ", 80, "spaced out\n"},
        {"a unbreakableword b", 5, "a\nunbreakableword\nb\n"},
    };
    // Runs of blanks collapse and outer blanks vanish. A word wider than the width, such as
    // "unbreakableword" at 5, stands alone on its line, and empty text gives no newline at all.
    for (const auto &c : cases) EXPECT_EQ(wrap_paragraph(c.text, c.width), c.wrapped) << c.text;
}

}  // namespace
