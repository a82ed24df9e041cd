#include "rules/decode_data.hpp"

namespace corvane {
namespace {

// Length of the valid UTF-8 sequence at p, or 0 when it is invalid.
std::size_t utf8_seq_len(const unsigned char* p, std::size_t avail) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

std::variant<std::string, DecodeError> decode_data(std::string_view bytes) {
    std::string valid;
    valid.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = utf8_seq_len(p + i, bytes.size() - i);
        if (n == 0) {
            ++i;  // drop one byte of the invalid sequence and resynchronise
            continue;
        }
        if (!(n == 1 && p[i] == 0)) valid.append(bytes.substr(i, n));
        i += n;
    }
    std::string out;
    out.reserve(valid.size());
    for (std::size_t k = 0; k < valid.size(); ++k) {
        char c = valid[k];
        if (c == '\n') {
            out.push_back('\n');
            if (k + 1 < valid.size() && valid[k + 1] == '\r') ++k;
        } else if (c == '\r') {
            out.push_back('\n');
            if (k + 1 < valid.size() && valid[k + 1] == '\n') ++k;
        } else if (c != '\x1b') {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace corvane
