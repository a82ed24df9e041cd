#include "rules/decode_data.hpp"

#include "rules/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvane {
namespace {

bool is_special_ascii(unsigned char c) { return c == 0 || c == '\r' || c == 0x1b; }

// U+2029 PARAGRAPH SEPARATOR: the text view starts a new line there, so it is a line end.
constexpr std::size_t PARAGRAPH_SEPARATOR_LEN = 3;
bool is_paragraph_separator(const unsigned char* p, std::size_t len) {
    return len == PARAGRAPH_SEPARATOR_LEN && p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0xA9;
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes of v equals b (the classic zero-byte test on v ^ b).
constexpr std::uint64_t has_byte(std::uint64_t v, unsigned char b) {
    const std::uint64_t x = v ^ (ones * b);
    return (x - ones) & ~x & highs;
}

// Offset of the first eight-byte word in [p, p+n) that holds a non-ASCII, NUL, CR or ESC byte,
// or of the last few bytes that do not fill a word.
std::size_t skip_plain_words(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (n - i >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        if ((v & highs) != 0 || has_byte(v, 0) || has_byte(v, '\r') || has_byte(v, 0x1b)) break;
        i += 8;
    }
    return i;
}

#if defined(__SSE2__)
// Looks at the flagged bytes (mask m) of the 64-byte block at i, in order. Returns true with
// `at` set to the first byte that ends the plain prefix, if there is one; otherwise false with
// `at` set to where the next block starts (past the block when a character runs over its end).
inline bool walk_flagged(const unsigned char* p, std::size_t n, std::size_t i, std::uint64_t m, std::size_t& at) {
    std::size_t next = i + 64;
    while (m != 0) {
        const std::size_t j = i + static_cast<std::size_t>(__builtin_ctzll(m));
        const std::size_t len = p[j] < 0x80 ? 0 : utf8::sequence_length(p + j, n - j);
        if (len == 0 || is_paragraph_separator(p + j, len)) {  // NUL, CR, ESC, U+2029 or invalid
            at = j;
            return true;
        }
        const std::size_t after = j + len;  // its continuation bytes are flagged too
        if (after >= next) {
            next = after;
            break;
        }
        m &= ~std::uint64_t{0} << (after - i);
    }
    at = next;
    return false;
}

// 0xFF in each byte of v that is NUL, CR or ESC; other ASCII bytes come out as 0x00 and
// non-ASCII bytes keep their top bit, so the top bits of the result flag every byte of interest.
inline __m128i flagged(__m128i v) {
    return _mm_or_si128(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1b))));
}

// Bit k set when byte k of the 64 bytes at p is non-ASCII, NUL, CR or ESC.
inline std::uint64_t flag_mask(const unsigned char* p) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    const __m128i f0 = flagged(_mm_loadu_si128(q));
    const __m128i f1 = flagged(_mm_loadu_si128(q + 1));
    const __m128i f2 = flagged(_mm_loadu_si128(q + 2));
    const __m128i f3 = flagged(_mm_loadu_si128(q + 3));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3))) == 0) return 0;
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f0))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f1))) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f2))) << 32 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f3))) << 48;
}

// The 64-byte blocks of [p, p+n), 16 bytes per vector: see plain_blocks.
bool plain_blocks_sse2(const unsigned char* p, std::size_t n, std::size_t& at) {
    std::size_t i = 0;
    while (n - i >= 64) {
        const std::uint64_t m = flag_mask(p + i);
        if (m == 0) {
            i += 64;
        } else if (walk_flagged(p, n, i, m, i)) {
            at = i;
            return true;
        }
    }
    at = i;
    return false;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_DECODE_AVX2 1
// The same with 32-byte vectors, for processors that have them (checked at run time).
__attribute__((target("avx2"))) bool plain_blocks_avx2(const unsigned char* p, std::size_t n, std::size_t& at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i esc = _mm256_set1_epi8(0x1b);
    std::size_t i = 0;
    while (n - i >= 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const __m256i f0 = _mm256_or_si256(_mm256_or_si256(v0, _mm256_cmpeq_epi8(v0, zero)),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v0, esc)));
        const __m256i f1 = _mm256_or_si256(_mm256_or_si256(v1, _mm256_cmpeq_epi8(v1, zero)),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(v1, cr), _mm256_cmpeq_epi8(v1, esc)));
        if (_mm256_movemask_epi8(_mm256_or_si256(f0, f1)) == 0) {
            i += 64;
            continue;
        }
        const std::uint64_t m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(f0))) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(f1))) << 32;
        if (walk_flagged(p, n, i, m, i)) {
            at = i;
            return true;
        }
    }
    at = i;
    return false;
}
#endif  // AVX2
#endif  // SSE2

// Walks the whole 64-byte blocks at the front of [p, p+n) with the given scan. Returns true with
// `at` set to the first byte that ends the plain prefix if one is found there; otherwise false
// with `at` set to where the bytes left for the word-at-a-time loop start.
bool plain_blocks([[maybe_unused]] const unsigned char* p, [[maybe_unused]] std::size_t n, std::size_t& at,
                  detail::Scan scan) {
    at = 0;
    switch (scan) {
#if defined(CORVANE_DECODE_AVX2)
        case detail::Scan::Avx2:
            return plain_blocks_avx2(p, n, at);
#endif
#if defined(__SSE2__)
        case detail::Scan::Sse2:
            return plain_blocks_sse2(p, n, at);
#endif
        default:
            return false;
    }
}

detail::Scan best_scan() {
    static const detail::Scan best = [] {
        if (detail::scan_available(detail::Scan::Avx2)) return detail::Scan::Avx2;
        if (detail::scan_available(detail::Scan::Sse2)) return detail::Scan::Sse2;
        return detail::Scan::Words;
    }();
    return best;
}

// Length of the longest prefix of [p, p+n) made of well-formed UTF-8 without NUL, CR, ESC and
// U+2029.
// Line feeds are plain here. ASCII is skipped 64 bytes at a time with vector instructions (8
// without them); within a block only the flagged bytes are looked at, each multi-byte character
// once.
std::size_t plain_prefix(const unsigned char* p, std::size_t n, detail::Scan scan) {
    std::size_t i = 0;
    if (plain_blocks(p, n, i, scan)) return i;
    while (i < n) {
        i += skip_plain_words(p + i, n - i);
        if (i == n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (is_special_ascii(c)) return i;
            ++i;
            continue;
        }
        const std::size_t len = utf8::sequence_length(p + i, n - i);
        if (len == 0 || is_paragraph_separator(p + i, len)) return i;
        i += len;
    }
    return n;
}

std::size_t plain_prefix(const unsigned char* p, std::size_t n) { return plain_prefix(p, n, best_scan()); }

// Counts the line feeds that one run of CR and LF characters turns into under the three
// replacement steps "\n\r" -> "\n", then "\r\n" -> "\n", then "\r" -> "\n". Each step replaces
// non-overlapping occurrences from the left, which a left-to-right pass with one character of
// look-behind reproduces exactly; the two pair steps are chained as two such passes, and every
// character left after them is (or becomes) one line feed. Runs like "\r\n\r" or "\n\r\n\r" come
// out just as the sequential replacements make them.
class LineEndRun {
public:
    void feed(unsigned char c) {
        // First pass: "\n\r" -> "\n".
        if (held_lf_) {
            held_lf_ = false;
            if (c == '\r') {
                second('\n');
                return;
            }
            second('\n');
        }
        if (c == '\n')
            held_lf_ = true;
        else
            second('\r');
    }

    std::size_t finish() {
        if (held_lf_) second('\n');
        if (held_cr_) ++count_;
        return count_;
    }

private:
    // Second pass: "\r\n" -> "\n", over the output of the first.
    void second(char c) {
        if (held_cr_) {
            held_cr_ = false;
            ++count_;  // either the pair or the lone CR: one line feed
            if (c == '\n') return;
        }
        if (c == '\r')
            held_cr_ = true;
        else
            ++count_;
    }

    bool held_lf_ = false;
    bool held_cr_ = false;
    std::size_t count_ = 0;
};

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;

// The next byte at or after k that decoding keeps: NUL and the bytes of invalid sequences are
// removed before escape sequences are, so they never end one.
std::size_t skip_removed(const unsigned char* p, std::size_t n, std::size_t k) {
    while (k < n && (p[k] == 0 || (p[k] >= 0x80 && utf8::sequence_length(p + k, n - k) == 0))) ++k;
    return k;
}

bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// After ESC: the introducers of control strings (OSC, DCS, SOS, PM, APC), which run to BEL or
// ESC \.
bool opens_string(unsigned char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// One past the end of the escape sequence whose ESC is at `at`. The sequence is cut (ends) at
// the first byte that cannot continue it, a line end included, which stays for the text.
std::size_t escape_end_at(const unsigned char* p, std::size_t n, std::size_t at) {
    std::size_t k = skip_removed(p, n, at + 1);
    bool intermediates = false;
    while (k < n && in_range(p[k], 0x20, 0x2f)) {
        k = skip_removed(p, n, k + 1);
        intermediates = true;
    }
    if (k >= n) return n;
    const unsigned char b = p[k];
    if (!intermediates && b == '[') {
        // CSI: parameter and intermediate bytes, then any final byte.
        k = skip_removed(p, n, k + 1);
        while (k < n && in_range(p[k], 0x20, 0x3f)) k = skip_removed(p, n, k + 1);
        return k < n && in_range(p[k], 0x40, 0x7e) ? k + 1 : k;
    }
    if (!intermediates && opens_string(b)) {
        k = skip_removed(p, n, k + 1);
        while (k < n) {
            const unsigned char c = p[k];
            if (c == BEL) return k + 1;
            if (c == ESC) {
                // ESC \ ends the string; any other escape ends it too and starts anew.
                const std::size_t next = skip_removed(p, n, k + 1);
                return next < n && p[next] == '\\' ? next + 1 : k;
            }
            if (c == '\n' || c == '\r') return k;
            std::size_t len = 1;
            if (c >= 0x80) {
                len = utf8::sequence_length(p + k, n - k);
                if (is_paragraph_separator(p + k, len)) return k;
            }
            k = skip_removed(p, n, k + len);
        }
        return n;
    }
    // Two bytes (ESC 7, ESC c, ESC M, …), or intermediates and a final byte (ESC ( B).
    return in_range(b, 0x30, 0x7e) ? k + 1 : k;
}

// The escape sequence p[at, end) as an SGR mark at `w`, when it is one: ESC [, parameters of
// digits, ';' and ':' only, final 'm'; NUL and invalid bytes inside do not count.
void note_sgr(const unsigned char* p, std::size_t at, std::size_t end, std::size_t w, SgrMarks& marks) {
    if (end - at < 3 || p[end - 1] != 'm') return;
    std::size_t k = at + 1;
    while (k < end - 1 && (p[k] == 0 || p[k] >= 0x80)) ++k;
    if (k >= end - 1 || p[k] != '[') return;
    ++k;
    bool clean = true;  // parameters only, the usual case: taken at once
    for (std::size_t j = k; j < end - 1; ++j) {
        const unsigned char d = p[j];
        if ((d >= '0' && d <= '9') || d == ';' || d == ':') continue;
        if (d != 0 && d < 0x80) return;
        clean = false;
    }
    const std::size_t begin = marks.parameters.size();
    if (clean)
        marks.parameters.append(reinterpret_cast<const char*>(p + k), end - 1 - k);
    else
        for (; k < end - 1; ++k)
            if (p[k] != 0 && p[k] < 0x80) marks.parameters += static_cast<char>(p[k]);
    marks.marks.push_back({w, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(marks.parameters.size() - begin)});
}

// Whether a byte after a line feed may change what the line feed becomes: a CR or LF joins it in
// a run, and NUL and invalid bytes are removed from between them first.
inline bool needs_work_after_lf(unsigned char b) { return b == '\n' || b == '\r' || b == 0 || b >= 0x80; }

// Moves the clean stretch s[r, r+len) down to w (w <= r). A log full of codes has a short stretch
// between every two sequences, too short for a call to memmove to pay: once the text has shrunk
// by 16 bytes or more, a stretch goes in 16-byte moves, the last of which may write past its end
// (over bytes already read, as w + 16 <= r) and read past it (within the buffer).
inline void move_down(char* s, std::size_t n, std::size_t w, std::size_t r, std::size_t len) {
    if (w == r) return;
#if defined(__SSE2__)
    if (len <= 128 && r - w >= 16 && n - r >= len + 16) {
        // Each load comes before the store that could overlap it (w < r).
        for (std::size_t i = 0; i < len; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s + w + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + r + i)));
        return;
    }
#endif
    std::memmove(s + w, s + r, len);
}

// The length of the clean stretch at r that decoding moves as it is: plain_prefix, less the line
// feeds at its end when something follows (they may open a CR/LF run with the byte after them).
inline std::size_t clean_run(const unsigned char* p, std::size_t n, std::size_t r, std::size_t plain) {
    if (r + plain < n)
        while (plain > 0 && p[r + plain - 1] == '\n') --plain;
    return plain;
}

#if defined(__SSE2__)
// The usual escape sequence of a coloured log, ESC [ parameters final, and the clean stretch after
// it, told from the 32 bytes at r (its ESC) with vector compares: a few bit operations instead of
// a look at every byte. Returns false, having done nothing, for anything else (a sequence with
// NUL, CR or non-ASCII bytes inside it, longer ones, other escapes, the buffer's last 32 bytes),
// which the general path then takes byte by byte.
inline bool csi_and_run(char* s, std::size_t n, std::size_t& r, std::size_t& w, SgrMarks* marks) {
    auto* p = reinterpret_cast<unsigned char*>(s);
    if (n - r < 32 || p[r + 1] != '[') return false;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r + 16));
    auto bits = [](__m128i lo, __m128i hi) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(lo)) | static_cast<std::uint32_t>(_mm_movemask_epi8(hi)) << 16;
    };
    // Bytes that need work (NUL, CR, ESC, non-ASCII), and parameter or intermediate bytes
    // (0x20-0x3F: top three bits 001).
    const std::uint32_t flags = bits(flagged(v0), flagged(v1));
    const __m128i top3 = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i body = _mm_set1_epi8(0x20);
    const std::uint32_t params = bits(_mm_cmpeq_epi8(_mm_and_si128(v0, top3), body), _mm_cmpeq_epi8(_mm_and_si128(v1, top3), body));
    const std::uint32_t after_params = ~params & ~std::uint32_t{3};
    if (after_params == 0) return false;
    const auto k = static_cast<std::size_t>(__builtin_ctz(after_params));  // the byte that ends them
    if (k > 30 || (flags & ((std::uint32_t{2} << k) - 2)) != 0) return false;
    const std::size_t end = in_range(p[r + k], 0x40, 0x7e) ? k + 1 : k;  // any other byte stays
    if (marks) note_sgr(p, r, r + end, w, *marks);
    // The clean stretch after it, up to the next byte that needs work.
    const std::uint32_t later = flags >> end;
    std::size_t plain;
    if (later == 0) {
        plain = 32 - end + plain_prefix(p + r + 32, n - r - 32);
    } else {
        plain = static_cast<std::size_t>(__builtin_ctz(later));
        if (p[r + end + plain] >= 0x80) plain += plain_prefix(p + r + end + plain, n - r - end - plain);
    }
    r += end;
    plain = clean_run(p, n, r, plain);
    move_down(s, n, w, r, plain);
    w += plain;
    r += plain;
    return true;
}
#endif

#if defined(CORVANE_DECODE_AVX2)
#define CORVANE_DECODE_VBMI2 1
// A log full of colour codes, 64 bytes at a time on processors that can pack the bytes of a
// vector by a mask (checked at run time): the CSI sequences of a block are found with a few mask
// operations and the bytes left are packed down to w in one go, instead of a move per stretch
// between two sequences. Each pass takes the longest front of the block at r that it can tell
// apart by itself: plain ASCII and line feeds, and sequences ESC [ parameters final (or cut short
// by a byte that cannot continue them) that end inside the block. It stops before anything else
// (NUL, CR, non-ASCII bytes, other escapes, a sequence running past the block), and before the
// line feeds just ahead of a byte that may join them in a line-end run, and leaves that to the
// general path. Sequence bytes: ESC, '[', parameter and intermediate bytes 0x20-0x3F, then a
// final byte 0x40-0x7E.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,lzcnt,bmi"))) void strip_escapes_vbmi2(char* s, std::size_t n,
                                                                                                   std::size_t& r,
                                                                                                   std::size_t& w) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const __m512i esc_byte = _mm512_set1_epi8(0x1b);
    const __m512i open_byte = _mm512_set1_epi8('[');
    const __m512i lf_byte = _mm512_set1_epi8('\n');
    const __m512i cr_byte = _mm512_set1_epi8('\r');
    const __m512i zero = _mm512_setzero_si512();
    while (n - r >= 64) {
        const __m512i v = _mm512_loadu_si512(p + r);
        const std::uint64_t esc = _mm512_cmpeq_epi8_mask(v, esc_byte);
        const std::uint64_t open = _mm512_cmpeq_epi8_mask(v, open_byte);
        const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, lf_byte);
        const std::uint64_t param =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8(0x1f));
        const std::uint64_t final_byte =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x40)), _mm512_set1_epi8(0x3e));
        // Bytes the general path takes: NUL, CR and non-ASCII.
        const std::uint64_t other =
            _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, zero) | _mm512_cmpeq_epi8_mask(v, cr_byte);
        // ESC [ with the room for one more byte in the block; the sequences' first parameter
        // positions; adding them to the parameter bits carries through each run of parameters to
        // the byte that ends it (a carry out of the block loses that end).
        const std::uint64_t csi = esc & (open >> 1) & (~std::uint64_t{0} >> 2);
        const std::uint64_t starts = csi << 2;
        const std::uint64_t ends = (param + starts) & ~param;
        std::uint64_t stop = (esc & ~csi) | other;
        // A sequence ended by a byte the general path passes over or takes, or by a final byte
        // in the block's last place, goes there from its ESC on: the highest ESC before that end.
        if (const std::uint64_t odd_ends = ends & (other | (final_byte & (std::uint64_t{1} << 63)))) {
            const std::uint64_t before = csi & ((odd_ends & (~odd_ends + 1)) - 1);
            stop |= std::uint64_t{1} << (63 - __builtin_clzll(before));
        }
        if (__builtin_popcountll(ends) < __builtin_popcountll(csi)) stop |= std::uint64_t{1} << (63 - __builtin_clzll(csi));
        const unsigned taken = stop == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(stop));
        // Where each sequence taken ends (one past its final byte, or at the byte that cut it),
        // and the bytes from each ESC up to there: the sum of the ranges' bit masks.
        const std::uint64_t below = taken == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << taken) - 1;
        const std::uint64_t up_to = taken >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << taken) - 1;
        const std::uint64_t past = ((ends & final_byte) << 1) | (ends & ~final_byte);
        const std::uint64_t removed = (past & up_to) - (csi & below);
        // Line feeds just before a byte that may join them in a run stay for the general path.
        unsigned end = taken;
        const bool joins = taken < 64 ? ((other >> taken) & 1) != 0 : r + 64 < n && needs_work_after_lf(p[r + 64]);
        if (joins)
            while (end > 0 && ((lf >> (end - 1)) & 1) != 0) --end;
        if (end == 0) return;
        const std::uint64_t keep = ~removed & (end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1);
        const auto kept = static_cast<unsigned>(__builtin_popcountll(keep));
        // Only the kept bytes are stored: w + kept <= r + end, so nothing still to be read is hit.
        _mm512_mask_storeu_epi8(s + w, kept == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kept) - 1,
                                _mm512_maskz_compress_epi8(keep, v));
        r += end;
        w += kept;
    }
}

bool vbmi2_available() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi2");
    return available;
}
#endif  // AVX2

// Rewrites s[from, n) in place from the first byte that needs work (or the line feeds just before
// it); returns the new length. Output is never longer than input, so the write position w never
// passes the read position r and clean stretches move down.
std::size_t decode_tail_in_place(char* s, std::size_t n, std::size_t from, SgrMarks* marks, bool& escapes) {
    auto* p = reinterpret_cast<unsigned char*>(s);
    std::size_t r = from;
    std::size_t w = from;
    while (r < n) {
        const unsigned char c = p[r];
#if defined(__SSE2__)
        if (c == ESC) {
            escapes = true;
#if defined(CORVANE_DECODE_VBMI2)
            if (marks == nullptr && vbmi2_available()) {
                const std::size_t at = r;
                strip_escapes_vbmi2(s, n, r, w);
                if (r != at) continue;
            }
#endif
            if (csi_and_run(s, n, r, w, marks)) continue;
        }
#else
        if (c == ESC) escapes = true;
#endif
        if (c == '\n' && (r + 1 == n || !needs_work_after_lf(p[r + 1]))) {
            // The usual line end, a lone LF before ordinary text or an escape: it stays as it is.
            s[w++] = '\n';
            ++r;
            continue;
        }
        if (c == '\n' || c == '\r') {
            LineEndRun run;
            while (r < n) {
                const unsigned char d = p[r];
                if (d == '\n' || d == '\r') {
                    run.feed(d);
                    ++r;
                } else if (d == 0 || (d >= 0x80 && utf8::sequence_length(p + r, n - r) == 0)) {
                    ++r;  // removed before the line-end steps, so it does not split the run
                } else {
                    break;
                }
            }
            const std::size_t feeds = run.finish();
            std::memset(s + w, '\n', feeds);
            w += feeds;
        } else if (c >= 0x80 && is_paragraph_separator(p + r, utf8::sequence_length(p + r, n - r))) {
            // After the CR and LF steps: it never pairs with a CR or LF next to it.
            s[w++] = '\n';
            r += PARAGRAPH_SEPARATOR_LEN;
        } else if (c == ESC) {
            // The whole escape sequence goes, after the steps before it (so NUL and invalid
            // bytes inside do not end it, and a CR does as a line end).
            const std::size_t end = escape_end_at(p, n, r);
            if (marks) note_sgr(p, r, end, w, *marks);
            r = end;
        } else if (is_special_ascii(c) || utf8::sequence_length(p + r, n - r) == 0) {
            // NUL, or the first byte of an invalid sequence: dropped. Skipping one byte of an
            // invalid sequence and looking again drops the rest of it too, since what follows is
            // continuation bytes, which never start a valid sequence.
            ++r;
        }
        // A clean stretch up to the next byte that needs work. Line feeds at its end may open a
        // CR/LF run with that byte, so they stay for the run above.
        const std::size_t plain = clean_run(p, n, r, plain_prefix(p + r, n - r));
        move_down(s, n, w, r, plain);
        w += plain;
        r += plain;
    }
    return w;
}

}  // namespace

namespace detail {

bool scan_available(Scan scan) {
    switch (scan) {
        case Scan::Words:
            return true;
        case Scan::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case Scan::Avx2:
#if defined(CORVANE_DECODE_AVX2)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

std::size_t plain_prefix(std::string_view bytes, Scan scan) {
    if (!scan_available(scan)) scan = Scan::Words;
    return corvane::plain_prefix(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), scan);
}

std::size_t escape_end(std::string_view bytes, std::size_t at) {
    return escape_end_at(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), at);
}

}  // namespace detail

namespace {

Result<std::string> decode_noting(std::string&& bytes, SgrMarks* marks, bool& escapes) {
    escapes = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t clean = plain_prefix(p, bytes.size());
    if (clean == bytes.size()) return std::move(bytes);
    // Line feeds just before the first special byte may belong to a CR/LF run that starts there.
    while (clean > 0 && p[clean - 1] == '\n') --clean;
    bytes.resize(decode_tail_in_place(bytes.data(), bytes.size(), clean, marks, escapes));
    return std::move(bytes);
}

}  // namespace

Result<std::string> decode_data(std::string&& bytes) {
    bool escapes = false;
    return decode_noting(std::move(bytes), nullptr, escapes);
}

Result<std::string> decode_data(std::string&& bytes, SgrMarks& marks) {
    bool escapes = false;
    return decode_noting(std::move(bytes), &marks, escapes);
}

Result<std::string> decode_data(std::string&& bytes, bool& escapes) { return decode_noting(std::move(bytes), nullptr, escapes); }

Result<std::string> decode_data(std::string_view bytes) {
    return decode_data(std::string(bytes));
}

}  // namespace corvane
