#include "rules/decode_data.hpp"

#include "rules/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes of v equals b (the classic zero-byte test on v ^ b).
constexpr std::uint64_t has_byte(std::uint64_t v, unsigned char b) {
    const std::uint64_t x = v ^ (ones * b);
    return (x - ones) & ~x & highs;
}

bool is_special_ascii(unsigned char c) { return c == 0 || c == '\r' || c == 0x1b; }

// Length of the longest prefix of [p, p+n) made of well-formed UTF-8 without NUL, CR and ESC
// (and without LF when stop_at_lf). Eight bytes are checked at a time while they are ASCII.
std::size_t plain_prefix(const unsigned char* p, std::size_t n, bool stop_at_lf) {
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & highs) == 0 && !has_byte(v, 0) && !has_byte(v, '\r') && !has_byte(v, 0x1b) &&
                !(stop_at_lf && has_byte(v, '\n'))) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (is_special_ascii(c) || (stop_at_lf && c == '\n')) return i;
            ++i;
            continue;
        }
        const std::size_t len = utf8::sequence_length(p + i, n - i);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

// Line feeds produced by one run of CR and LF characters (NUL and invalid bytes inside the run
// are already gone). Ordinary characters around a run take no part in the three replacement
// steps, so each run can be rewritten on its own; the steps are applied literally so that runs
// like "\r\n\r" or "\n\r\n\r" come out exactly as the sequential replacements make them.
std::size_t line_feeds_for_run(const std::string& run) {
    if (run.size() == 1 || run == "\r\n" || run == "\n\r") return 1;
    auto replace_pair = [](const std::string& in, char a, char b) {
        std::string out;
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == a && i + 1 < in.size() && in[i + 1] == b) {
                out.push_back('\n');
                ++i;
            } else {
                out.push_back(in[i]);
            }
        }
        return out;
    };
    // After both pair steps every remaining character becomes (or already is) one line feed.
    return replace_pair(replace_pair(run, '\n', '\r'), '\r', '\n').size();
}

void decode_rest(const unsigned char* p, std::size_t n, std::size_t i, std::string& out) {
    std::string run;
    while (i < n) {
        const std::size_t plain = plain_prefix(p + i, n - i, true);
        out.append(reinterpret_cast<const char*>(p + i), plain);
        i += plain;
        if (i == n) break;
        const unsigned char c = p[i];
        if (c == '\n' || c == '\r') {
            run.clear();
            while (i < n) {
                const unsigned char d = p[i];
                if (d == '\n' || d == '\r') {
                    run.push_back(static_cast<char>(d));
                    ++i;
                } else if (d == 0 || (d >= 0x80 && utf8::sequence_length(p + i, n - i) == 0)) {
                    ++i;  // removed before the line-end steps, so it does not split the run
                } else {
                    break;
                }
            }
            out.append(line_feeds_for_run(run), '\n');
        } else {
            // NUL, ESC, or the first byte of an invalid sequence: dropped. Skipping one byte of an
            // invalid sequence and looking again drops the rest of it too, since what follows is
            // continuation bytes, which never start a valid sequence.
            ++i;
        }
    }
}

}  // namespace

std::variant<std::string, DecodeError> decode_data(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t clean = plain_prefix(p, bytes.size(), false);
    if (clean == bytes.size()) return std::string(bytes);
    // Line feeds just before the first special byte may belong to a CR/LF run that starts there.
    while (clean > 0 && p[clean - 1] == '\n') --clean;
    std::string out;
    out.reserve(bytes.size());
    out.append(bytes.data(), clean);
    decode_rest(p, bytes.size(), clean, out);
    return out;
}

}  // namespace corvane
