// gliffen-dump under hostile input, each run in a child with its address
// space limited to 256 MiB: endless non-font streams, gzip bombs, headers
// that claim gigabytes, a glyph taller than any screen. Every run must end
// with the expected message and status, leave the output name as it was
// after a failure, and stop reading a non-font stream after its first bytes.
//
// The inputs are made here and fed through a pipe by a writer process: a
// prefix, then one unit repeated, so that gigabytes cost nothing on disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip.h"
#include "psf.h"
#include "files.h"
#include "process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string dump_program = GLIFFEN_BINARY_DIR "/gliffen-dump";
constexpr rlim_t address_space_limit = rlim_t{256} << 20;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// An input stream: `prefix`, then `unit` `repeat` times, then `suffix`.
struct stream {
    bytes prefix;
    bytes unit;
    std::uint64_t repeat = 0;
    bytes suffix = {};
};


void put32(bytes &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bytes psf2_header(std::uint32_t flags, std::uint32_t length, std::uint32_t charsize, std::uint32_t height,
                  std::uint32_t width)
{
    bytes out;
    for (std::uint32_t v : {PSF2_MAGIC, 0u, 32u, flags, length, charsize, height, width}) put32(out, v);
    return out;
}

bytes filled(std::uint64_t size, std::uint8_t value) { return bytes(size, value); }

bytes random_bytes(std::size_t size)
{
    bytes out(size);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t &b : out) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        b = static_cast<std::uint8_t>(state >> 56);
    }
    return out;
}

// Writes the stream to fd until it is all written or the reader is gone;
// returns the bytes written.
std::uint64_t write_stream(int fd, const stream &s)
{
    std::uint64_t written = 0;
    auto put = [&](const bytes &data) {
        std::size_t at = 0;
        while (at < data.size()) {
            ssize_t n = ::write(fd, data.data() + at, data.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
            written += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    if (!put(s.prefix)) return written;
    for (std::uint64_t i = 0; i < s.repeat; ++i)
        if (!put(s.unit)) return written;
    put(s.suffix);
    return written;
}

struct run_result {
    int status = -1;
    std::string err;
    std::uint64_t fed = 0;  // bytes the writer got into the pipe
    long peak_kib = 0;      // the program's peak resident set
};

// Runs gliffen-dump - OUTPUT with the stream on its standard input, under the
// address space limit.
run_result run_dump(const fs::path &dir, const stream &input, const std::string &output)
{
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    fs::path err_path = dir / ".stderr", fed_path = dir / ".fed";

    pid_t writer = fork();
    if (writer == 0) {
        signal(SIGPIPE, SIG_IGN);
        close(pipe_fds[0]);
        std::uint64_t fed = write_stream(pipe_fds[1], input);
        close(pipe_fds[1]);
        std::FILE *f = std::fopen(fed_path.c_str(), "w");
        if (f) {
            std::fprintf(f, "%llu", static_cast<unsigned long long>(fed));
            std::fclose(f);
        }
        _exit(0);
    }

    pid_t pid = fork();
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0) _exit(127);
        dup2(pipe_fds[0], 0);
        dup2(err, 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        rlimit limit{address_space_limit, address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
        execl(dump_program.c_str(), dump_program.c_str(), "-", output.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    run_result result;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_kib = usage.ru_maxrss;
    waitpid(writer, nullptr, 0);
    result.err = read_text(err_path);
    result.fed = std::strtoull(read_text(fed_path).c_str(), nullptr, 10);
    return result;
}

struct hostile_case {
    const char *name;
    stream input;
    int status;
    const char *err;            // standard error, whole
    std::uint64_t max_fed = 0;  // not 0: the program stops reading after this many bytes at most
};

}  // namespace

TEST(DumpHostile, BoundedMemoryAndEarlyRefusal)
{
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";

    scratch_dir scratch{"gliffen-dump-hostile"};
    const fs::path &dir = scratch.path;

    const bytes zeros_mib = filled(MiB, 0);
    const bytes gzip_zeros_mib = gzip_bytes(zeros_mib);
    const bytes gzip_a_mib = gzip_bytes(filled(MiB, 'A'));
    // 16384 glyphs of 65536 bytes: a 1 GiB bitmap, of height 0 (nothing drawn).
    const bytes gib_header = psf2_header(0, 16384, 65536, 0, 8);
    // 65536 x 65535 bytes: just under 4 GiB.
    const bytes four_gib_header = psf2_header(0, 65535, 65536, 0, 8);
    const char *not_psf = "gliffen-dump: standard input: File is not a PSF file\n";
    const char *out_of_memory = "gliffen-dump: standard input: Out of memory\n";
    const char *cut_short = "gliffen-dump: standard input: File is cut short (its glyph bitmaps end early)\n";
    const char *table_cut_short = "gliffen-dump: standard input: File is cut short (its Unicode table ends early)\n";

    const hostile_case cases[] = {
        {"zeros through a pipe (1 GiB on offer)", {{}, bytes(64 << 10, 0), 16384}, 1, not_psf, 4 * MiB},
        {"random bytes through a pipe", {{}, random_bytes(1 << 20), 1024}, 1, not_psf, 4 * MiB},
        {"text", {{}, {'%', 'P', 'S', 'F', '2', '\n'}, 1 << 24}, 1, not_psf, 4 * MiB},
        {"gzip bomb of zeros (4 GiB inflated)", {{}, gzip_zeros_mib, 4096}, 1, not_psf, 4 * MiB},
        {"plain header claiming 4 GiB, then 100 bytes", {four_gib_header, bytes(100, 0), 1}, 1, cut_short},
        {"gzip: header claiming 4 GiB, then 64 MiB of zeros",
         {gzip_bytes(four_gib_header), gzip_zeros_mib, 64}, 1, cut_short},
        {"gzip: header claiming 1 GiB, and 1 GiB of zeros: an honest font too large for the limit",
         {gzip_bytes(gib_header), gzip_zeros_mib, 1024}, 1, out_of_memory},
        // An entry keeps what a description line can show: the rest is read
        // past, and the entry never ends.
        {"gzip: a table of a billion code points for one glyph, never ended",
         {gzip_bytes(psf2_header(1, 1, 1, 1, 8)), gzip_a_mib, 1024}, 1, table_cut_short},
        {"a table entry of 200 MiB through a pipe, never ended",
         {psf2_header(1, 1, 1, 1, 8), filled(MiB, 'A'), 200}, 1, table_cut_short},
    };
    for (const hostile_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / "out.txt";
        {
            std::ofstream keep(out);
            keep << "keep me";
        }
        run_result r = run_dump(dir, c.input, out.string());
        std::cout << c.name << ": peak " << r.peak_kib << " KiB, " << r.fed << " bytes fed\n";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_text(out), "keep me");
        if (c.max_fed) {
            EXPECT_LE(r.fed, c.max_fed);
        }
    }

    // Honest fonts whose reading or writing once needed several times their
    // size: they fit the limit now.
    struct fitting_case {
        const char *name;
        stream input;
        const char *warning;  // a part of standard error
    };
    const fitting_case fitting[] = {
        {"gzip: 128 MiB of height-0 glyphs", {gzip_bytes(psf2_header(0, 2048, 65536, 0, 8)), gzip_zeros_mib, 128},
         "a font of height 0 cannot be saved"},
        {"gzip: one glyph 8 pixels wide and 2^25 rows tall",
         {gzip_bytes(psf2_header(0, 1, 1u << 25, 1u << 25, 8)), gzip_bytes(filled(MiB, 0x81)), 32}, ""},
        {"gzip: one glyph with a table entry of 100 MiB of A",
         {gzip_bytes(psf2_header(1, 1, 1, 1, 8)), gzip_a_mib, 100, gzip_bytes({0xFF})},
         "1 Unicode table entry is cut to its first 1999 values, more than a description line holds (glyph 0)"},
    };
    for (const fitting_case &c : fitting) {
        SCOPED_TRACE(c.name);
        run_result r = run_dump(dir, c.input, "/dev/null");
        std::cout << c.name << ": peak " << r.peak_kib << " KiB\n";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
}
