// input.h - reading an input that is told by its first bytes: the first
// bytes read (read_head), then the input handed on from its start, those
// bytes first and the rest of the descriptor after them, as a stream of
// reads (read_replayed), a stdio stream (open_replayed) or whole within a
// bound (read_whole). A pipe cannot be read twice, so the bytes looked at
// are never read again from the descriptor.
//
// Nothing here prints or throws. A read interrupted by a signal is read
// again.
#ifndef GLIFFEN_COMMON_INPUT_H
#define GLIFFEN_COMMON_INPUT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// Reads up to into.size() bytes, fewer only at the end of the input. Returns
// the count, or -1 with errno set.
ssize_t read_head(int fd, std::span<std::uint8_t> into) noexcept;

// An input read again from its start: `head`, the bytes read from it
// already (what is left of them to hand out), then `fd` from where they end.
struct replayed_input {
    std::span<const std::uint8_t> head;
    int fd = -1;
};

// Hands out up to `room` bytes as read(2) does: 0 at the end, -1 with errno.
ssize_t read_replayed(replayed_input &in, void *into, std::size_t room) noexcept;

// A stdio stream reading `in`, which must outlive it; null when the system
// cannot make one.
std::FILE *open_replayed(replayed_input &in) noexcept;

// How read_whole bounds the input and judges its start.
struct whole_limits {
    std::size_t max_bytes = 0;  // an input longer than this is too_large
    // Not null: shown the input's first `judged_bytes` (or all of it that is
    // read yet) after each read that adds to them; false refuses the input
    // there, so that endless input of the wrong kind is not read to its end.
    bool (*may_begin)(std::string_view first) = nullptr;
    std::size_t judged_bytes = 0;
};

enum class whole_status {
    read,       // `bytes` holds the input whole
    failed,     // a read failed: errno tells why
    too_large,  // past max_bytes
    refused,    // may_begin said no
};

// Reads the rest of `in` and appends it to `bytes`, as the limits say.
whole_status read_whole(replayed_input &in, std::string &bytes, const whole_limits &limits);

#endif
