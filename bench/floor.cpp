// gliffen-bench-floor - the least any converter of a font description must
// do, for the benchmark to measure gliffen against: read the whole input
// in large blocks, count its lines (so that every byte is looked at), and
// write a file of the font's size through the same output layer as
// gliffen. Whatever gliffen takes beyond this is its own work.
//
//     gliffen-bench-floor INPUT OUTPUT BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "output.h"

namespace {

constexpr std::size_t BLOCK_SIZE = 128 * 1024;
char block[BLOCK_SIZE];

// Line feeds among `size` bytes, sixteen bytes at a time where SSE2 is.
long long count_line_feeds(const char *bytes, std::size_t size)
{
    long long count = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (size - i >= 16) {
        // Up to 255 rounds in byte-wide counters, then summed.
        __m128i counters = _mm_setzero_si128();
        for (int round = 0; round < 255 && size - i >= 16; ++round, i += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, lf));
        }
        __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i < size; ++i) count += bytes[i] == '\n';
    return count;
}

// Lines of the file open on fd (a last line without line feed counts), or
// -1 with errno set.
long long count_lines(int fd)
{
    long long lines = 0;
    bool open_line = false;
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        // One pass over the bytes, as wc -l makes: no call per line.
        lines += count_line_feeds(block, static_cast<std::size_t>(got));
        open_line = block[got - 1] != '\n';
    }
    return lines + (open_line ? 1 : 0);
}

// Writes `bytes` bytes of the block (the input's last bytes, whatever they are) to out.
bool write_bytes(std::FILE *out, unsigned long long bytes)
{
    while (bytes > 0) {
        std::size_t piece = bytes < BLOCK_SIZE ? static_cast<std::size_t>(bytes) : BLOCK_SIZE;
        if (std::fwrite(block, 1, piece, out) != piece) return false;
        bytes -= piece;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: gliffen-bench-floor INPUT OUTPUT BYTES\n");
        return 2;
    }
    char *rest = nullptr;
    unsigned long long bytes = std::strtoull(argv[3], &rest, 10);
    if (*argv[3] == '\0' || *rest != '\0') {
        std::fprintf(stderr, "gliffen-bench-floor: %s: not a byte count\n", argv[3]);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    long long lines = fd < 0 ? -1 : count_lines(fd);
    if (lines < 0) {
        std::fprintf(stderr, "gliffen-bench-floor: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    close(fd);
    output_file out;
    if (output_open(out, argv[2]) != 0) {
        std::fprintf(stderr, "gliffen-bench-floor: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    if (!write_bytes(out.stream, bytes)) {
        int error = errno;
        output_abandon(out);
        std::fprintf(stderr, "gliffen-bench-floor: %s: %s\n", argv[2], std::strerror(error));
        return 1;
    }
    if (int error = output_commit(out)) {
        std::fprintf(stderr, "gliffen-bench-floor: %s: %s\n", argv[2], std::strerror(error));
        return 1;
    }
    std::printf("%lld\n", lines);
    return 0;
}
