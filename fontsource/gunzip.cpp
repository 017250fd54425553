// gunzip.cpp - gzip members inflated one after another through zlib.
#include "gunzip.h"

#include <algorithm>

namespace {

constexpr std::uint8_t gzip_magic[] = {0x1F, 0x8B};

}  // namespace

bool is_gzip(std::span<const std::uint8_t> head)
{
    return head.size() >= sizeof gzip_magic && head[0] == gzip_magic[0] && head[1] == gzip_magic[1];
}

bool is_gzip(std::string_view head)
{
    return is_gzip(std::span(reinterpret_cast<const std::uint8_t *>(head.data()), head.size()));
}

gunzip_stream::~gunzip_stream()
{
    if (open) inflateEnd(&zs);
}

gunzip_state gunzip_step(gunzip_stream &s, std::uint8_t *out, std::size_t room, std::size_t &produced,
                         bool input_ended)
{
    produced = 0;
    if (!s.open) {
        if (inflateInit2(&s.zs, 16 + MAX_WBITS) != Z_OK) return gunzip_state::out_of_memory;
        s.open = true;
    }
    for (;;) {
        if (s.member_end) {
            if (s.zs.avail_in < sizeof gzip_magic && !input_ended) return gunzip_state::need_input;
            if (s.zs.avail_in == 0) return gunzip_state::end;
            if (!is_gzip(std::span(s.zs.next_in, s.zs.avail_in)) || inflateReset(&s.zs) != Z_OK)
                return gunzip_state::trailing;
            s.member_end = false;
        }
        if (s.zs.avail_in == 0 && !input_ended) return gunzip_state::need_input;
        s.zs.next_out = out + produced;
        s.zs.avail_out = static_cast<uInt>(std::min<std::size_t>(room - produced, UINT32_MAX));
        const std::size_t before = s.zs.avail_out;
        const int status = inflate(&s.zs, Z_NO_FLUSH);
        produced += before - s.zs.avail_out;
        if (status == Z_STREAM_END) {
            s.member_end = true;
            if (produced) return gunzip_state::output;
            continue;
        }
        if (status == Z_OK || status == Z_BUF_ERROR) {
            if (produced) return gunzip_state::output;
            if (s.zs.avail_in == 0) return input_ended ? gunzip_state::cut_short : gunzip_state::need_input;
            if (status == Z_BUF_ERROR) {  // no progress with input and room
                s.detail = "corrupt data";
                return gunzip_state::damaged;
            }
            continue;
        }
        if (status == Z_MEM_ERROR) return gunzip_state::out_of_memory;
        s.detail = s.zs.msg ? s.zs.msg : "corrupt data";
        return gunzip_state::damaged;
    }
}

gunzip_state gunzip_into(std::string_view packed, std::string &out, std::size_t most, gunzip_stream &s)
{
    // zlib counts its input in 32 bits: larger input is fed in parts.
    const auto *next = reinterpret_cast<const std::uint8_t *>(packed.data());
    std::size_t left = packed.size();
    auto feed = [&] {
        const std::size_t part = std::min<std::size_t>(left, UINT32_MAX);
        s.zs.next_in = const_cast<Bytef *>(next);
        s.zs.avail_in = static_cast<uInt>(part);
        next += part;
        left -= part;
    };
    feed();
    std::uint8_t window[1 << 16];
    while (out.size() < most) {
        // Never more than `most`, and never room for more: a bomb costs
        // `most` bytes once, not the doubling past it.
        std::size_t produced = 0;
        const std::size_t room = std::min(sizeof window, most - out.size());
        const gunzip_state state = gunzip_step(s, window, room, produced, left == 0);
        if (out.size() + produced > out.capacity()) {
            // Doubling, but straight to `most` once a doubling would come
            // near it: no copy of a full buffer just past it.
            std::size_t want = std::max(out.size() + produced, 2 * out.capacity());
            if (want > most || most - want < want / 2) want = most;
            out.reserve(want);
        }
        out.append(reinterpret_cast<const char *>(window), produced);
        switch (state) {
        case gunzip_state::output:
            continue;
        case gunzip_state::need_input:
            if (s.zs.avail_in == 0) {
                feed();
            } else {  // a member's end split between two parts: join them
                const std::size_t kept = s.zs.avail_in;
                next -= kept;
                left += kept;
                feed();
            }
            continue;
        case gunzip_state::trailing:
            return gunzip_state::end;
        default:
            return state;
        }
    }
    return gunzip_state::output;
}
