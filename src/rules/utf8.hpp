#pragma once
// Small UTF-8 helpers shared by decoding and matching.

#include <cstddef>

namespace corvane::utf8 {

// Length of the well-formed UTF-8 sequence at p (at most avail bytes), or 0 when the bytes there
// do not start one: stray continuation bytes, overlong forms, surrogates, code points above
// U+10FFFF and sequences cut short all give 0.
inline std::size_t sequence_length(const unsigned char* p, std::size_t avail) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // UTF-16 surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Whether the byte continues a multi-byte character (10xxxxxx).
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Bytes to skip to get past the character that starts at p, judged by its first byte alone;
// always at least 1 so that a scan over damaged text still advances.
inline std::size_t step_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace corvane::utf8
