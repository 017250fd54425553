// files.cpp - whole files, as the tests write them and read them back.
#include "files.h"

#include <fstream>
#include <iterator>

// Reads and writes whole files as raw bytes in binary mode, so no line ends are translated; a file
// that cannot be opened reads as empty, and each write replaces what the file held.
std::vector<std::uint8_t> read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &data)
{
    std::ofstream out(path, std::ios::binary);
    // The size is cast to std::streamsize, the signed count that write takes.
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_text(const std::filesystem::path &path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
