// scan - bitmap text and skipped input read fast: the drawing characters
// and stray bytes of a bitmap, and the glyph sections gliffen never
// reached. SSE2 where the build says the target has it (GLIFFEN_CHECK_SSE2).
#include <algorithm>
#include <bit>
#include <cstring>

#include "checker.h"
#if GLIFFEN_CHECK_SSE2
#include <emmintrin.h>
#endif

namespace checking {

namespace {

bool is_drawing(char ch) { return ch == DESC_PIXEL_SET || ch == DESC_PIXEL_CLEAR; }

bool is_stray(char ch) { return !is_drawing(ch) && ch != ' ' && ch != '\t' && ch != '\r'; }

// Counts the drawing characters of a text and tells whether it holds a
// stray byte: sixteen bytes at once where SSE2 is there, each lane counting
// in a byte up to 255 blocks before the lanes are summed, so that the usual
// text costs no branch per block and few instructions.
std::uint64_t count_drawing(std::string_view text, bool &has_stray)
{
    std::size_t i = 0;
    std::uint64_t drawing = 0;
    has_stray = false;
#if GLIFFEN_CHECK_SSE2
    constexpr std::size_t blocks_per_sum = 255;  // a byte lane counts no further
    const __m128i set = _mm_set1_epi8(DESC_PIXEL_SET);
    const __m128i clear = _mm_set1_epi8(DESC_PIXEL_CLEAR);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    // Tabs count as strays here, for the scalar pass to look at: they are
    // rare, and it knows they are blanks.
    const __m128i all = _mm_set1_epi8(-1);
    __m128i all_known = all;
    // One block: `fresh` marks the lanes not looked at before.
    auto take = [&](__m128i &lanes, std::size_t at, __m128i fresh) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
        __m128i draws = _mm_and_si128(fresh, _mm_or_si128(_mm_cmpeq_epi8(v, set), _mm_cmpeq_epi8(v, clear)));
        lanes = _mm_sub_epi8(lanes, draws);  // a match is -1
        __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, carriage_return));
        all_known = _mm_and_si128(all_known, _mm_or_si128(_mm_or_si128(draws, blank), _mm_andnot_si128(fresh, all)));
    };
    auto sum = [&](__m128i lanes) {
        std::uint64_t sums[2];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), _mm_sad_epu8(lanes, _mm_setzero_si128()));
        drawing += sums[0] + sums[1];
    };
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        const std::size_t blocks = std::min((text.size() - i) / 16, blocks_per_sum);
        std::size_t b = 0;
        for (; b + 2 <= blocks; b += 2, i += 32) {  // two at once: the loop costs as much as a block
            take(lanes, i, all);
            take(lanes, i + 16, all);
        }
        if (b < blocks) {
            take(lanes, i, all);
            i += 16;
        }
        sum(lanes);
    }
    if (i < text.size() && text.size() >= 16) {
        // The last bytes, as the last sixteen with those already counted
        // masked off: cheaper than a byte at a time.
        alignas(16) static constexpr std::array<char, 32> last_lanes = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const std::size_t left = text.size() - i;
        __m128i lanes = _mm_setzero_si128();
        take(lanes, text.size() - 16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(last_lanes.data() + left)));
        sum(lanes);
        i = text.size();
    }
    has_stray = _mm_movemask_epi8(all_known) != 0xFFFF;  // maybe only a tab
#endif
    for (; i < text.size(); ++i) {
        drawing += is_drawing(text[i]);
        has_stray |= is_stray(text[i]);
    }
    return drawing;
}

}  // namespace

text_scan scan_bitmap_text(std::string_view text, std::uint64_t drawn, bool complete)
{
    text_scan r{text.size()};
    bool has_stray = false;
    std::uint64_t drawing = count_drawing(text, has_stray);
    if (complete) {
        // The bytes read end at the drawn-th drawing character; usually the
        // text holds no more, and its last one is found from the end.
        if (drawing == drawn) {
            while (r.used > 0 && !is_drawing(text[r.used - 1])) --r.used;
        } else {
            std::uint64_t seen = 0;
            for (r.used = 0; seen < drawn; ++r.used) seen += is_drawing(text[r.used]);
            r.extra = static_cast<std::size_t>(drawing - drawn);
            r.first_extra = r.used;
            while (!is_drawing(text[r.first_extra])) ++r.first_extra;
        }
    }
    if (has_stray) {
        for (std::size_t i = 0; i < r.used; ++i)
            if (is_stray(text[i])) {
                r.first_stray = i;
                break;
            }
    }
    return r;
}

void section_counter::count_line(std::string_view first)
{
    if (stopped || first.empty()) return;
    if (first == DESC_STOP) {
        stopped = true;
    } else if (first.front() == DESC_SECTION_MARK) {
        ++percent_lines;
        content_after_last = false;
    } else if (!first.starts_with(DESC_COMMENT)) {
        content_after_last = true;
    }
}

void section_counter::line_end()
{
    count_line(std::string_view(start.data(), std::min(line_bytes, start.size())));
    line_bytes = 0;
}

void section_counter::take_line(const char *line, std::size_t length)
{
    if (length == 0) return;
    // Most lines open no section and are no comment: their first byte tells.
    if (line[0] != DESC_SECTION_MARK && line[0] != DESC_COMMENT[0]) {
        if (!stopped) content_after_last = true;
        return;
    }
    count_line(std::string_view(line, std::min(length, start.size())));
}

// 32 bytes at a time: the lines are short, and a call to find each one's
// end would cost more than the line.
const char *section_counter::take_whole_lines(const char *bytes, const char *end)
{
    const char *line = bytes;
#if GLIFFEN_CHECK_SSE2
    const __m128i line_feed_bytes = _mm_set1_epi8('\n');
    auto line_feeds_in = [&](const char *at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed_bytes)));
    };
    for (const char *block = bytes; block + 32 <= end && !stopped; block += 32) {
        std::uint32_t line_feeds = line_feeds_in(block) | line_feeds_in(block + 16) << 16;
        while (line_feeds) {
            const char *line_feed = block + std::countr_zero(line_feeds);
            line_feeds &= line_feeds - 1;
            take_line(line, static_cast<std::size_t>(line_feed - line));
            line = line_feed + 1;
        }
    }
#else
    (void)end;
#endif
    return line;
}

void section_counter::feed(const char *bytes, std::size_t size)
{
    const char *end = bytes + size;
    if (line_bytes == 0) bytes = take_whole_lines(bytes, end);
    while (bytes < end && !stopped) {
        const char *line_feed = static_cast<const char *>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
        const char *stop = line_feed ? line_feed : end;
        const auto length = static_cast<std::size_t>(stop - bytes);
        if (line_bytes < start.size())
            std::memcpy(start.data() + line_bytes, bytes, std::min(length, start.size() - line_bytes));
        line_bytes += length;
        if (!line_feed) return;
        line_end();
        bytes = line_feed + 1;
        if (line_bytes == 0) bytes = take_whole_lines(bytes, end);
    }
}

// The glyph sections of the whole input, where gliffen stopped on a glyph's
// Unicode text: those it read, and those it never reached, from the bytes it
// left unread and the rest of the input.
std::uint64_t count_sections(checker &c, std::FILE *in)
{
    section_counter &rest = *c.rest;
    if (!rest.counting) return c.failed_glyph + 1;  // it stopped where the input ended
    char buffer[1 << 14];
    for (std::size_t got; !rest.stopped && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) rest.feed(buffer, got);
    rest.line_end();
    // The section that failed was closed by a percent line, which opens the
    // next one when something follows it.
    return c.failed_glyph + 1 + rest.percent_lines + (rest.content_after_last ? 1 : 0);
}

}  // namespace checking
