#include "store/byte_counts.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

#if defined(__SSE2__)
namespace {

// Counts the bytes of [p + i, p + n) in whole sixteen-byte blocks for which `select` (a
// comparison: -1 per chosen byte) chooses them, calling `block(i, chosen)` on each block first;
// leaves `i` at the first byte of the part shorter than a block.
template <class Select, class Block>
std::uint64_t count_in_blocks(const char* p, std::size_t n, std::size_t& i, Select select, Block block) {
    std::uint64_t count = 0;
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Per byte lane, the chosen bytes seen in it: summed before a lane can overflow.
        __m128i lanes = zero;
        for (int blocks = 0; blocks < 255 && n - i >= 16; ++blocks, i += 16) {
            const __m128i chosen = select(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
            block(i, chosen);
            lanes = _mm_sub_epi8(lanes, chosen);
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return count;
}

}  // namespace
#endif

LineFeeds scan_line_feeds(std::string_view text) {
    LineFeeds out;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Whether the byte before the next one looked at is a line feed; the text's start counts as one.
    bool after_feed = true;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i empty = _mm_setzero_si128();
    out.count = static_cast<std::size_t>(count_in_blocks(
        p, n, i, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, feed); },
        [&](std::size_t at, __m128i feeds) {
            // A feed whose byte before (in this block, or the last of the one before) is a feed.
            const __m128i before = _mm_or_si128(_mm_slli_si128(feeds, 1), after_feed ? _mm_cvtsi32_si128(0xFF) : _mm_setzero_si128());
            empty = _mm_or_si128(empty, _mm_and_si128(feeds, before));
            after_feed = p[at + 15] == '\n';
        }));
    out.empty_line = _mm_movemask_epi8(empty) != 0;
#endif
    for (; i < n; ++i) {
        const bool is_feed = p[i] == '\n';
        out.count += is_feed;
        out.empty_line = out.empty_line || (is_feed && after_feed);
        after_feed = is_feed;
    }
    return out;
}

std::uint64_t count_chars(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::uint64_t continuations = 0;
#if defined(__SSE2__)
    // Continuation bytes (0x80 to 0xBF) are the bytes below 0xC0 taken as signed.
    const __m128i first_lead = _mm_set1_epi8(static_cast<char>(0xC0));
    continuations = count_in_blocks(
        p, n, i, [&](__m128i bytes) { return _mm_cmplt_epi8(bytes, first_lead); }, [](std::size_t, __m128i) {});
#endif
    for (; i < n; ++i) continuations += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
    return n - continuations;
}

}  // namespace corvane
