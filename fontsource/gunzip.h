// gunzip.h - gzip data inflated: the magic number that tells it, and one
// inflater that both the streaming PSF reader (a window at a time) and the
// whole-file readers (into a string, up to a bound) drive.
//
// gzip lets members follow one another: each is inflated in its turn. What
// follows the last member and is no member is reported (`trailing`), so
// each caller decides whether it is an error.
#ifndef GLIFFEN_FONTSOURCE_GUNZIP_H
#define GLIFFEN_FONTSOURCE_GUNZIP_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// True when the bytes start with gzip's magic number.
bool is_gzip(std::span<const std::uint8_t> head);
bool is_gzip(std::string_view head);

// One gzip input being inflated. The caller feeds `zs.next_in` and
// `zs.avail_in` (zlib's own fields) as gunzip_step asks.
struct gunzip_stream {
    z_stream zs{};
    bool open = false;        // zs is initialised
    bool member_end = false;  // a member ended; another may follow
    const char *detail = nullptr;  // gunzip_state::damaged: zlib's text or ours

    gunzip_stream() = default;
    gunzip_stream(const gunzip_stream &) = delete;
    gunzip_stream &operator=(const gunzip_stream &) = delete;
    ~gunzip_stream();
};

enum class gunzip_state {
    output,         // `produced` bytes were written
    need_input,     // feed more input, keeping what zs.avail_in still holds
    end,            // the last member ended with the input
    trailing,       // bytes that are no gzip member follow a member's end
    cut_short,      // the input ended inside a member
    damaged,        // the data is corrupt (gunzip_stream::detail says how)
    out_of_memory,
};

// Inflates into out[0..room) until some output is made or the state
// changes. `input_ended`: no more input than zs holds will come. Opens the
// stream at its first call.
gunzip_state gunzip_step(gunzip_stream &stream, std::uint8_t *out, std::size_t room, std::size_t &produced,
                         bool input_ended);

// Inflates all of `packed` into `out` (appended), or stops once `out` holds
// `most` bytes; it never holds or reserves more. Bytes after the last member are ignored. Returns
// output when it stopped at `most`, end when all came, or the failure.
gunzip_state gunzip_into(std::string_view packed, std::string &out, std::size_t most, gunzip_stream &stream);

#endif
