#include "kube/follow/pod_line_framer.hpp"

namespace corvane::kube {

std::string pod_label(std::string_view pod_name) {
    auto dash = pod_name.rfind('-');
    return std::string(dash == std::string_view::npos ? pod_name : pod_name.substr(dash + 1));
}

std::string pod_prefix(std::string_view pod_name) {
    std::string prefix = "[";
    prefix += pod_label(pod_name);
    prefix += "]\t";
    return prefix;
}

namespace {

// The largest cut at or below `at` that does not split a UTF-8 character (an invalid sequence
// may be cut anywhere: it is dropped by decoding either way).
std::size_t character_boundary(std::string_view text, std::size_t at) {
    std::size_t cut = at;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        auto byte = static_cast<unsigned char>(text[cut]);
        if ((byte & 0xC0) != 0x80) return cut;  // not a continuation byte: a character starts here
        --cut;
    }
    auto byte = static_cast<unsigned char>(text[cut]);
    return (byte & 0xC0) == 0xC0 ? cut : at;
}

}  // namespace

void PodLineFramer::emit(std::string& out, std::string_view line) const {
    out += prefix_;
    out += line;
    out += '\n';
}

std::string PodLineFramer::push(std::string_view chunk) {
    std::string out;
    auto last_nl = chunk.rfind('\n');
    if (last_nl == std::string_view::npos) {
        tail_.append(chunk);
    } else if (prefix_.empty()) {
        // Whole lines without a prefix: the kept tail plus the chunk up to its last line feed.
        out.reserve(tail_.size() + last_nl + 1);
        out.append(tail_);
        out.append(chunk.substr(0, last_nl + 1));
        tail_.assign(chunk.substr(last_nl + 1));
    } else {
        // Whole lines, each behind the prefix.
        out.reserve(tail_.size() + last_nl + 1 + prefix_.size() * 8);
        std::size_t start = 0;
        while (start <= last_nl) {
            auto nl = chunk.find('\n', start);
            std::string_view piece = chunk.substr(start, nl - start);
            if (!tail_.empty()) {
                tail_.append(piece);
                emit(out, tail_);
                tail_.clear();
            } else {
                emit(out, piece);
            }
            start = nl + 1;
        }
        tail_.assign(chunk.substr(last_nl + 1));
    }
    while (tail_.size() > MAX_LINE) {
        std::size_t cut = character_boundary(tail_, MAX_LINE);
        if (cut == 0) cut = MAX_LINE;
        emit(out, std::string_view(tail_).substr(0, cut));
        tail_.erase(0, cut);
    }
    return out;
}

std::string PodLineFramer::finish() {
    std::string out;
    if (!tail_.empty()) emit(out, tail_);
    tail_.clear();
    return out;
}

}  // namespace corvane::kube
