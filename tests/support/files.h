// files.h - whole files, as the tests write them and read them back.
#ifndef GLIFFEN_TESTS_FILES_H
#define GLIFFEN_TESTS_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The file's bytes; none when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path &path);
std::string read_text(const std::filesystem::path &path);

// Replaces the file with `data`.
void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &data);
void write_text(const std::filesystem::path &path, std::string_view text);

#endif
