#include "store/line_feeds.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

LineFeeds scan_line_feeds(std::string_view text) {
    LineFeeds out;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Whether the byte before position i is a line feed; the text's start counts as one.
    bool after_feed = true;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i empty = _mm_setzero_si128();
    while (n - i >= 16) {
        // Per byte lane, a count of the line feeds seen in it (a compare gives -1 per feed):
        // summed into `out.count` before a lane can overflow.
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && n - i >= 16; ++block, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i feeds = _mm_cmpeq_epi8(bytes, feed);
            lanes = _mm_sub_epi8(lanes, feeds);
            // A feed whose byte before (in this block, or the last of the one before) is a feed.
            const __m128i before = _mm_or_si128(_mm_slli_si128(feeds, 1), after_feed ? _mm_cvtsi32_si128(0xFF) : _mm_setzero_si128());
            empty = _mm_or_si128(empty, _mm_and_si128(feeds, before));
            after_feed = p[i + 15] == '\n';
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        out.count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                     static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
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

}  // namespace corvane
