// input.cpp - an input's first bytes, then the input again from its start.
#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

ssize_t read_retried(int fd, void *into, std::size_t room) noexcept
{
    ssize_t got;
    do got = ::read(fd, into, room);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t replayed_cookie_read(void *cookie, char *into, std::size_t room)
{
    return read_replayed(*static_cast<replayed_input *>(cookie), into, room);
}

// Room for a regular file's bytes, so that a large font is not copied as it
// grows; a size past the bound is left to the reading to refuse.
void reserve_for(const replayed_input &in, std::string &bytes, std::size_t max_bytes)
{
    struct stat st;
    if (fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= max_bytes)
        bytes.reserve(bytes.size() + in.head.size() + static_cast<std::size_t>(st.st_size) + 1);
}

}  // namespace

ssize_t read_head(int fd, std::span<std::uint8_t> into) noexcept
{
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = read_retried(fd, into.data() + got, into.size() - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

ssize_t read_replayed(replayed_input &in, void *into, std::size_t room) noexcept
{
    if (in.head.empty()) return read_retried(in.fd, into, room);
    const std::size_t given = std::min(room, in.head.size());
    std::memcpy(into, in.head.data(), given);
    in.head = in.head.subspan(given);
    return static_cast<ssize_t>(given);
}

std::FILE *open_replayed(replayed_input &in) noexcept
{
    cookie_io_functions_t functions{};
    functions.read = replayed_cookie_read;
    return fopencookie(&in, "rb", functions);
}

whole_status read_whole(replayed_input &in, std::string &bytes, const whole_limits &limits)
{
    reserve_for(in, bytes, limits.max_bytes);
    const std::size_t start = bytes.size();
    // The head is judged with the first block read after it, as if it had
    // just been read.
    bytes.append(reinterpret_cast<const char *>(in.head.data()), in.head.size());
    in.head = {};
    char chunk[1 << 16];
    for (;;) {
        const bool judging = limits.may_begin && bytes.size() - start < limits.judged_bytes;
        const ssize_t got = read_retried(in.fd, chunk, sizeof chunk);
        if (got < 0) return whole_status::failed;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (judging && !limits.may_begin(std::string_view(bytes).substr(start, limits.judged_bytes)))
            return whole_status::refused;
        if (bytes.size() - start > limits.max_bytes) return whole_status::too_large;
        if (got == 0) return whole_status::read;
    }
}
