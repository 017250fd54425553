// scratch_dir.cpp - a fresh folder for one test.
#include "scratch_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

scratch_dir::scratch_dir(const char *prefix)
{
    std::string name = testing::TempDir() + prefix + "-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error(name + ": " + std::strerror(errno));
    path = buffer.data();
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;  // a folder that cannot go is left, never a failed test
    std::filesystem::remove_all(path, ignored);
}
