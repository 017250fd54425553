// scratch_dir.h - a fresh folder for one test, made under GoogleTest's
// temporary folder (each test program has its own: TEST_TMPDIR, set in
// tests/CMakeLists.txt) and removed with all it holds when the test ends.
#pragma once

#include <filesystem>

struct scratch_dir {
    std::filesystem::path path;

    // `prefix` names the folder ("<prefix>-XXXXXX"), so that one left behind
    // by a killed run says whose it was. Throws std::runtime_error when no
    // folder can be made.
    explicit scratch_dir(const char *prefix);
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    ~scratch_dir();
};
