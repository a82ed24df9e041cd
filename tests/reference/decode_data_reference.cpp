/*
 * Builds the decoded text of raw bytes as a chain of whole-string passes: bytes that start no
 * valid UTF-8 sequence are dropped, NUL is removed, CR forms become LF, escape sequences are
 * stripped and U+2029 becomes LF. Each pass reads only the output of the one before, so the order
 * of the calls is part of the result.
 */
#include "reference/decode_data_reference.hpp"

#include "rules/utf8.hpp"

namespace corvane {
namespace {

// Replaces hits that do not overlap, from the left. For a, CR, LF, b with from CR LF, it appends
// a, then to, resumes after the hit and appends b. from must not be empty, since pos would then
// never move.
std::string replace_all(const std::string& in, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = in.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(in, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(in, pos, std::string::npos);
    return out;
}

bool between(char c, int low, int high) {
    // The cast stops bytes of 0x80 and up from comparing as negative. So UTF-8 bytes fall outside
    // every range used here, and any escape sequence ends before them.
    const auto u = static_cast<unsigned char>(c);
    return u >= low && u <= high;
}

// Removes the escape sequences of text that is valid UTF-8 without NUL or CR, one after another
// from the left, each as the grammar reads it: CSI, control strings, other escapes; a sequence
// ends early before the first character that cannot continue it (LF and U+2029 among them).
std::string remove_escape_sequences(const std::string& t) {
    const std::string paragraph = "\u2029";
    auto line_end = [&](std::size_t k) { return t[k] == '\n' || t.compare(k, paragraph.size(), paragraph) == 0; };
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '\x1b') {
            out += t[i++];
            continue;
        }
        std::size_t k = i + 1;
        while (k < t.size() && between(t[k], 0x20, 0x2f)) ++k;
        const bool intermediates = k > i + 1;
        if (k == t.size()) {
            i = k;
        } else if (!intermediates && t[k] == '[') {
            ++k;
            while (k < t.size() && between(t[k], 0x20, 0x3f)) ++k;
            // Without a final byte, the sequence ends before the byte that broke it, and that byte
            // is kept: for ESC [ 3 1 LF, ESC[31 is dropped and LF stays.
            i = k < t.size() && between(t[k], 0x40, 0x7e) ? k + 1 : k;
        } else if (!intermediates && std::string_view("]PX^_").find(t[k]) != std::string_view::npos) {
            ++k;
            while (k < t.size() && t[k] != '\x07' && t[k] != '\x1b' && !line_end(k)) ++k;
            if (k < t.size() && t[k] == '\x07') ++k;
            else if (k + 1 < t.size() && t[k] == '\x1b' && t[k + 1] == '\\') k += 2;
            i = k;
        } else {
            i = between(t[k], 0x30, 0x7e) ? k + 1 : k;
        }
    }
    return out;
}

}  // namespace

std::string decode_data_reference(std::string_view bytes) {
    std::string text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8::sequence_length(p + i, bytes.size() - i);
        // A byte that starts no valid sequence is dropped on its own, and decoding resumes at the
        // next byte.
        if (len == 0) {
            ++i;
            continue;
        }
        text.append(bytes.substr(i, len));
        i += len;
    }
    text = replace_all(text, std::string_view("\0", 1), "");
    text = replace_all(text, "\n\r", "\n");
    text = replace_all(text, "\r\n", "\n");
    text = replace_all(text, "\r", "\n");
    text = remove_escape_sequences(text);
    text = replace_all(text, "\u2029", "\n");
    return text;
}

}  // namespace corvane
