// Reading an input told by its first bytes: the head read once, then the
// input handed on from its start, through a pipe as programs get it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "input.h"

namespace {

// A pipe whose writing end is fed `text` repeated until `total` bytes went
// in or the reader went away.
struct fed_pipe {
    int read_end = -1;
    std::thread writer;

    fed_pipe(std::string text, std::size_t total)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        read_end = fds[0];
        writer = std::thread([text = std::move(text), total, fd = fds[1]] {
            for (std::size_t sent = 0; sent < total;) {
                const std::size_t n = std::min(text.size(), total - sent);
                const ssize_t put = write(fd, text.data(), n);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            close(fd);
        });
    }
    ~fed_pipe()
    {
        close(read_end);
        writer.join();
    }
};

// Judges an input's first bytes as a font's: they begin "FONT", or may
// still do.
bool starts_with_font(std::string_view first)
{
    constexpr std::string_view magic = "FONT";
    return first.size() >= magic.size() ? first.starts_with(magic) : magic.starts_with(first);
}

TEST(Input, TheHeadComesFirstThenTheRestOfTheDescriptor)
{
    fed_pipe in("FONT and the rest of it", 23);
    std::uint8_t head[4];
    ASSERT_EQ(read_head(in.read_end, head), 4);
    replayed_input replayed{head, in.read_end};
    std::FILE *stream = open_replayed(replayed);
    ASSERT_NE(stream, nullptr);
    std::string all(64, '\0');
    all.resize(std::fread(all.data(), 1, all.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(all, "FONT and the rest of it");
}

TEST(Input, ReadWholeKeepsToItsBoundAndJudgesTheStart)
{
    struct read_case {
        const char *what;
        std::string text;
        std::size_t total;
        std::size_t max_bytes;
        whole_status status;
    };
    const read_case cases[] = {
        {"a short font, whole", "FONT", 4, 1 << 20, whole_status::read},
        {"a font of exactly the bound", "FONT", 1 << 20, 1 << 20, whole_status::read},
        {"one byte past the bound", "FONT", (1 << 20) + 1, 1 << 20, whole_status::too_large},
        {"endless input of the wrong kind, refused at its first block", std::string(4096, '\0'),
         std::size_t{1} << 40, std::size_t{1} << 30, whole_status::refused},
        {"a font far past the bound, stopped there", "FONT", std::size_t{1} << 40, 1 << 20,
         whole_status::too_large},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.what);
        fed_pipe in(c.text, c.total);
        std::uint8_t head[2];
        ASSERT_EQ(read_head(in.read_end, head), 2);
        replayed_input replayed{head, in.read_end};
        std::string bytes;
        const whole_status status = read_whole(replayed, bytes, {c.max_bytes, starts_with_font, 16});
        EXPECT_EQ(status, c.status);
        if (status == whole_status::read) {
            EXPECT_EQ(bytes.size(), c.total);
            EXPECT_EQ(bytes.substr(0, 4), "FONT");
        }
        // Never much more than the bound is held, whatever is on offer.
        EXPECT_LE(bytes.size(), c.max_bytes + (1 << 16));
    }
}

}  // namespace
