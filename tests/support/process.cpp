// process.cpp - the test runner for built programs.
#include "process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

// Runs a built program in a forked child with redirected standard input, output and error, waits
// for it, and collects its status and output. Output and errors go to temporary files read back
// after the child ends, and a cross build starts the program through the GLIFFEN_EMULATOR command.
std::string built_program(const std::string &name)
{
    return std::string(GLIFFEN_BINARY_DIR) + "/" + name;
}

void exec_program(const char *program, char *const argv[])
{
#ifdef GLIFFEN_EMULATOR
    // The emulator takes the program's argv[0] from -0.
    std::vector<std::string> words;
    std::istringstream emulator(GLIFFEN_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    // The emulator's words come first, split on blanks, then -0 with the name the program sees,
    // the program's path, and the arguments from argv[1].
    words.insert(words.end(), {"-0", argv[0], program});
    std::vector<char *> full;
    for (std::string &word : words) full.push_back(word.data());
    for (char *const *arg = argv + 1; *arg; ++arg) full.push_back(*arg);
    full.push_back(nullptr);
    execvp(full[0], full.data());
#else
    execv(program, argv);
#endif
}

namespace {

std::string read_all(std::FILE *file)
{
    std::string text;
    // The child wrote through a shared descriptor, leaving the file position at its end, so
    // reading starts from the beginning.
    std::rewind(file);
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
    std::fclose(file);
    return text;
}

}  // namespace

process_result run_program(const process_request &request)
{
    std::vector<char *> argv;
    for (const std::string &arg : request.argv) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    process_result result;
    // The size counts the closing null, so below 2 there is no argv[0].
    if (!out || !err || argv.size() < 2) {
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (!request.dir.empty() && chdir(request.dir.c_str()) != 0) _exit(127);
        int in = open(request.input.c_str(), O_RDONLY);
        int to = request.output.empty() ? fileno(out)
                                        : open(request.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failed open or redirection ends the child with 127, the status a program that cannot
        // be started also gives.
        if (in < 0 || to < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0 || dup2(fileno(err), 2) < 0) _exit(127);
        if (request.in_child) request.in_child();
        exec_program(request.program.c_str(), argv.data());
        _exit(127);
    }
    if (request.while_running) request.while_running(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal gives 128 plus its number: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
}
