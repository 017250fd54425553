// data.h - the tests' data files (tests/data/) and the worked example: the
// two-glyph 8 x 4 font description and the files it converts to.
#ifndef GLIFFEN_TESTS_DATA_H
#define GLIFFEN_TESTS_DATA_H

#include <string>

// The path of a file of the source tree, e.g. "examples/ascii.txt".
std::string source_path(const std::string &relative);

// The path of a file of tests/data/.
std::string data_path(const std::string &name);

// The whole of a file of tests/data/; fails the calling test when it
// cannot be read.
std::string read_data(const std::string &name);

struct worked_example {
    std::string text;  // the description
    std::string psf2;  // what gliffen writes of it
    std::string psf1;  // what gliffen --psf1 writes of it
};

const worked_example &the_worked_example();

#endif
