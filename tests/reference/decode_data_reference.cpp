#include "reference/decode_data_reference.hpp"

#include "rules/utf8.hpp"

namespace corvane {
namespace {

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

}  // namespace

std::string decode_data_reference(std::string_view bytes) {
    std::string text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8::sequence_length(p + i, bytes.size() - i);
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
    text = replace_all(text, "\x1b", "");
    text = replace_all(text, "\u2029", "\n");
    return text;
}

}  // namespace corvane
