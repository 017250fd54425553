// data.cpp - reading the tests' data files.
#include "data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// Builds paths under the build's GLIFFEN_SOURCE_DIR and reads whole files of tests/data/ as binary
// text; the worked example's three files are read once, on the first call of the_worked_example,
// and shared by every later call.
std::string source_path(const std::string &relative)
{
    return std::string(GLIFFEN_SOURCE_DIR) + "/" + relative;
}

std::string data_path(const std::string &name)
{
    return source_path("tests/data/" + name);
}

std::string read_data(const std::string &name)
{
    std::ifstream in(data_path(name), std::ios::binary);
    // The check does not stop the test: an unreadable file still returns, as empty text.
    EXPECT_TRUE(in) << "cannot read " << data_path(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const worked_example &the_worked_example()
{
    static const worked_example example = {read_data("worked-example.txt"), read_data("worked-example.psf"),
                                           read_data("worked-example-psf1.psf")};
    return example;
}
