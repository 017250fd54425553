// charsets.h - console character-set files and equivalence files, as
// console-setup ships them (/usr/share/bdf2psf): code points written U+XXXX,
// '#' starting a comment that runs to the end of the line.
//
// A set file lists one symbol a line; an equivalence file lists a class of
// code points that look alike a line. Both readers take the text in memory
// and never print: a failure comes back as a message that names the line.
#ifndef GLIFFEN_IMPORT_CHARSETS_H
#define GLIFFEN_IMPORT_CHARSETS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a set file: the code points in the order given (a code point given
// twice stays where it came first). An empty result is not an error here:
// the caller knows whether the whole list of sets is empty.
// Returns an empty string on success, else "line N: what is wrong".
std::string read_set_text(std::string_view text, std::vector<std::uint32_t> &symbols);

// The most code points one class may hold: they all go on one line of a
// font description.
constexpr std::size_t max_class_size = 200;

// Reads an equivalence file: each line of two or more code points is one
// class, in the order written. A line of one code point says nothing and is
// kept as a class of one.
std::string read_equivalence_text(std::string_view text,
                                  std::vector<std::vector<std::uint32_t>> &classes);

#endif
